#include "render/orbit_camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarlen::render {
namespace {

constexpr double YAW_DEGREES_PER_PIXEL = 0.4;
constexpr double PITCH_DEGREES_PER_PIXEL = 0.3;
constexpr double ZOOM_RATIO_PER_STEP = 0.85;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

OrbitCamera clamped(const OrbitCamera& camera) {
    OrbitCamera c = camera;
    c.yaw = std::fmod(c.yaw, 360.0);
    if (c.yaw < 0.0) c.yaw += 360.0;
    if (c.yaw >= 360.0) c.yaw = 0.0;  // a tiny negative yaw wraps to 360 exactly
    c.pitch = std::clamp(c.pitch, MIN_PITCH, MAX_PITCH);
    c.distance = std::clamp(c.distance, MIN_DISTANCE, MAX_DISTANCE);
    c.target_x = std::clamp(c.target_x, -MAX_TARGET_OFFSET, MAX_TARGET_OFFSET);
    c.target_y = std::clamp(c.target_y, -MAX_TARGET_OFFSET, MAX_TARGET_OFFSET);
    return c;
}

OrbitCamera orbited(const OrbitCamera& camera, double dx, double dy) {
    OrbitCamera c = camera;
    c.yaw += dx * YAW_DEGREES_PER_PIXEL;
    c.pitch += dy * PITCH_DEGREES_PER_PIXEL;
    return clamped(c);
}

OrbitCamera zoomed(const OrbitCamera& camera, double steps) {
    OrbitCamera c = camera;
    c.distance *= std::pow(ZOOM_RATIO_PER_STEP, steps);
    return clamped(c);
}

OrbitCamera panned(const OrbitCamera& camera, double dx, double dy, int view_height) {
    // World units per screen pixel at the target's depth; a pixel up the screen covers more ground
    // the flatter the view, by 1 / sin(pitch).
    const double per_pixel =
        2.0 * camera.distance * std::tan(radians(VERTICAL_FIELD_OF_VIEW) / 2.0) / std::max(view_height, 1);
    const double yaw = radians(camera.yaw);
    const double along = dy * per_pixel / std::sin(radians(std::max(camera.pitch, MIN_PITCH)));
    const double across = dx * per_pixel;
    OrbitCamera c = camera;
    // Right on screen is (cos yaw, -sin yaw) on the ground, ahead is (sin yaw, cos yaw).
    c.target_x += -across * std::cos(yaw) + along * std::sin(yaw);
    c.target_y += across * std::sin(yaw) + along * std::cos(yaw);
    return clamped(c);
}

}  // namespace quarlen::render
