#pragma once
// The draw window's working state and the operations its buttons, its canvas and quarlen-cli run on
// it. Every operation that changes the state reports what it did and the status text that the window
// shows (and prints).

#include <optional>
#include <string>

#include "core/change_announcer.h"
#include "core/grid.h"
#include "core/heightmap_io.h"
#include "core/history.h"
#include "core/operation_result.h"
#include "core/rng.h"
#include "draw_mode/brush.h"
#include "draw_mode/terrain_synthesis.h"

namespace quarlen::draw {

constexpr int CANVAS_SIZE = 800;  // rows and columns of every grid of the draw window
constexpr int SAVE_SIZE = 1533;   // the saved map is enlarged to this size

// Reshuffle constants.
constexpr double reshuffle_random_sigma = 6.0;  // blur of the random field
constexpr double reshuffle_strength = 0.9;      // depth of the random modulation
constexpr double max_shading_cap = 0.95;        // upper limit of the modulated painting
constexpr float DRAWN_THRESHOLD = 0.001f;       // a painting cell above it counts as drawn
constexpr float INTERIOR_THRESHOLD = 0.5f;      // a cell of the 0/1 shape above it is inside
constexpr double INTERIOR_BOOST = 0.6;          // extra blend weight inside the shape
constexpr double FLAT_RANGE = 1e-08;            // a min-max range not above it counts as flat
constexpr double SHAPE_WIDEN_SIGMA = 3.0;
constexpr double SHAPE_SOFTEN_SIGMA = 12.0;
constexpr double FINAL_SMOOTH_SIGMA = 4.0;

// Status texts of the refusals.
inline constexpr const char* NOTHING_DRAWN = "Draw something first.";
inline constexpr const char* NOTHING_TO_RESHUFFLE = "Nothing to reshuffle.";
inline constexpr const char* NOTHING_TO_UNDO = "Nothing to undo.";

// A change of the window's state, as announced.
struct DrawChange {
    std::string step;  // its name in the history ("Upload: island.png", "Stroke", "Patch", "Undo")
    bool map = false;  // whether the map (generated_16bit) changed, not only the painting
};

// Grids that hold double precision in the blend or on the 32-bit import path are stored here rounded
// to single precision; generated_16bit is always quantised from the unrounded grid. Every operation
// that changes the state announces it once (ChangeAnnouncer); a stamp, which only edits the overlay
// during a stroke, is announced with the stroke's commit.
class DrawState : public ChangeAnnouncer<DrawChange> {
public:
    const Heightmap16& generated_16bit() const { return generated_16bit_; }               // the map Save writes
    const std::optional<Heightmap16>& previous_16bit() const { return previous_16bit_; }  // the one undo snapshot
    const FloatGrid& draw_overlay() const { return draw_overlay_; }    // what the canvas shows; strokes edit it
    const FloatGrid& paint_shading() const { return paint_shading_; }  // the committed painting, patch input
    const BoolMask& draw_mask() const { return draw_mask_; }           // cells that count as drawn
    const std::optional<FloatGrid>& mask_for_reshuffle() const { return mask_for_reshuffle_; }  // the shape reshuffled
    // The heights in metres that the samples 0 and 65535 stand for: the elevation model's when the last
    // upload was one, kept through the later changes; none otherwise.
    const std::optional<ElevationRange>& metre_range() const { return metre_range_; }
    // Strokes committed since the map was last made from the painting (patch, reshuffle) or uploaded:
    // the map does not show them.
    int strokes_since_terrain() const { return strokes_since_terrain_; }

    // Takes over an imported map (800 x 800) as map, undo snapshot, overlay and painting.
    // Reports "Heightmap uploaded: {name}".
    OperationResult upload(const HeightmapImport& imported, const std::string& name);
    // Reads the image at `path` at 800 x 800 (logging its mode line to `progress`) and uploads it under
    // its file name. Throws HeightmapFileError and leaves the state as it was when reading fails.
    OperationResult upload_file(const std::string& path, const LogFn& progress);

    // One brush event on the overlay; returns the cells it may have changed (for a partial redraw).
    CellRect stamp(const BrushEvent& event) { return stamp_brush(draw_overlay_, event); }

    // The mouse events of a stroke on the overlay: the press starts it with one stamp; each drag event
    // stamps from the stroke's previous event (stamp_stroke_segment, which with Continuous Stroke fills
    // the way between them). Each returns the cells it may have changed.
    CellRect stroke_press(const BrushEvent& event);
    CellRect stroke_drag(const BrushEvent& event);

    // Mouse release: commits the overlay as the painting. Reports "Stroke applied.".
    OperationResult commit();

    // Replaces the map by terrain made from the committed painting (or the overlay when the painting
    // is empty). Refuses with "Draw something first." when nothing is drawn: no cell of the mask and
    // none of the painting.
    OperationResult patch(const TerrainSettings& settings, Rng& rng);

    // Blends terrain from a randomly modulated copy of the painting into the map inside a softened
    // version of the painted shape, then smooths the whole map. Refuses with "Nothing to reshuffle."
    // when there is no shape.
    OperationResult reshuffle(const TerrainSettings& settings, Rng& rng);

    // Restores the undo snapshot (it stays, so undo can repeat). Refuses with "Nothing to undo." without
    // one.
    OperationResult undo();

    // The map, the overlay, the painting and the masks, compressed, for the window's history; restore()
    // makes a snapshot's state current again as the step `step` (the undo snapshot stays as it is).
    Snapshot snapshot() const;
    OperationResult restore(const Snapshot& snapshot, const std::string& step);

    // Writes generated_16bit enlarged to 1533 x 1533 (format by the path's extension).
    // Returns "Saved heightmap: {file name} (1533x1533 16-bit)". Throws HeightmapFileError.
    std::string save(const std::string& path) const;

private:
    Heightmap16 generated_16bit_{CANVAS_SIZE, CANVAS_SIZE, 0};
    std::optional<Heightmap16> previous_16bit_;
    FloatGrid draw_overlay_{CANVAS_SIZE, CANVAS_SIZE, 0.0f};
    FloatGrid paint_shading_{CANVAS_SIZE, CANVAS_SIZE, 0.0f};
    BoolMask draw_mask_{CANVAS_SIZE, CANVAS_SIZE, 0};
    std::optional<FloatGrid> mask_for_reshuffle_;
    int strokes_since_terrain_ = 0;
    std::optional<BrushEvent> stroke_previous_;  // the stroke's last event, until its release
    std::optional<ElevationRange> metre_range_;
};

// generated_16bit enlarged from 800 x 800 to 1533 x 1533 with Lanczos resampling, as saved.
Heightmap16 enlarge_for_save(const Heightmap16& map);

}  // namespace quarlen::draw
