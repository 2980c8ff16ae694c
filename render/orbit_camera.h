#pragma once
// The camera of the 3D view: it circles a target point on the map, looking down at it.
//
// World space: the map lies in the horizontal plane, centred on the origin, its larger side 1 long;
// x grows east (along the map's columns), y north (towards row 0), z up. The map's heights stand on
// it as FULL_SCALE_RISE x exaggeration for the full scale (render/relief.h).

namespace quarlen::render {

constexpr double DEFAULT_YAW = 25.0;
constexpr double DEFAULT_PITCH = 38.0;
constexpr double DEFAULT_DISTANCE = 1.2;
constexpr double MIN_PITCH = 5.0;   // just above the horizon
constexpr double MAX_PITCH = 89.0;  // straight down would leave "up" on screen undefined
constexpr double MIN_DISTANCE = 0.05;
constexpr double MAX_DISTANCE = 8.0;
constexpr double MAX_TARGET_OFFSET = 0.5;        // the target stays over the map (half its larger side)
constexpr double VERTICAL_FIELD_OF_VIEW = 45.0;  // degrees

struct OrbitCamera {
    double yaw = DEFAULT_YAW;            // degrees clockwise from looking north; 90 looks east
    double pitch = DEFAULT_PITCH;        // degrees the view looks down from the horizontal
    double distance = DEFAULT_DISTANCE;  // from the target, in units of the map's larger side
    double target_x = 0.0;               // the target's east offset from the map's centre
    double target_y = 0.0;               // the target's north offset from the map's centre

    bool operator==(const OrbitCamera&) const = default;
};

// The camera with its yaw wrapped into [0, 360), pitch and distance clamped to their ranges and the
// target kept over the map.
OrbitCamera clamped(const OrbitCamera& camera);

// How the mouse moves the camera, in screen pixels of a view `view_height` pixels high. Each result
// is clamped.
// The map turns with the mouse as if held: dragging right carries its near side to the right (the camera
// circles to the left); dragging down tips its far side towards the viewer (the camera rises).
OrbitCamera orbited(const OrbitCamera& camera, double dx, double dy);
// Positive steps (a wheel turned away from the user) move the camera closer, each by a fixed ratio.
OrbitCamera zoomed(const OrbitCamera& camera, double steps);
// The ground at the target follows the mouse.
OrbitCamera panned(const OrbitCamera& camera, double dx, double dy, int view_height);

}  // namespace quarlen::render
