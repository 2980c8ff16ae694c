#pragma once
// The fix window's working state: the current map, the undo snapshot and the five slider settings, and
// the operations of the window's buttons on them. The fix itself runs on a worker and hands its map to
// take_fix_result. Every operation that changes the map announces it once (ChangeAnnouncer), naming
// the step and the normalised grid whose strength preview shows it.

#include <optional>
#include <string>
#include <variant>

#include "core/change_announcer.h"
#include "core/grid.h"
#include "core/heightmap_io.h"
#include "core/history.h"
#include "core/log.h"
#include "core/operation_result.h"
#include "core/slider_setting.h"
#include "external_terrain_fix/fix_pipeline.h"
#include "external_terrain_fix/fix_settings.h"

namespace quarlen::fix {

// A normalised grid to show as the strength preview: single precision, or double where the operation
// has one (the 32-bit import path).
using PreviewGrid = std::variant<FloatGrid, DoubleGrid>;

// What an operation did, and the lines the window shows for it.
struct FixUpdate {
    OperationResult result;
    std::string closing_line = {};  // a line logged after the result's message; empty: none
    std::string note = {};          // what else the window says of the new map (that it has 256 levels); empty: none
};

// A change of the map, as announced.
struct FixChange {
    std::string step;                    // its name in the history ("Upload: island.png", "Fix", "Undo")
    std::optional<PreviewGrid> preview;  // the grid to show; none when the window shows a picture of its
                                         // own for it (a fix's comparison)
};

class FixState : public ChangeAnnouncer<FixChange> {
public:
    SliderSetting mask_darkness_var{MASK_DARKNESS_SETTING};        // real
    SliderSetting mask_blur_var{MASK_BLUR_SETTING};                // integer
    SliderSetting beach_width_var{BEACH_WIDTH_SETTING};            // real
    SliderSetting preview_strength_var{PREVIEW_STRENGTH_SETTING};  // integer
    SliderSetting max_rock_var{MAX_ROCK_SETTING};                  // integer

    const std::optional<Heightmap16>& generated_16bit() const { return generated_16bit_; }  // the current map
    const std::optional<Heightmap16>& previous_16bit() const { return previous_16bit_; }    // the undo snapshot
    // The heights in metres that the samples 0 and 65535 stand for: the elevation model's when the last
    // upload was one, kept through the later changes (a fix keeps the scale); none otherwise.
    const std::optional<ElevationRange>& metre_range() const { return metre_range_; }

    // Takes over an imported map of CANVAS_SIZE as the current map; the snapshot stays as it is. The
    // message and closing line follow the import's kind ("16-bit heightmap uploaded: {name}" and
    // "Upload complete (16-bit, no edits)." for a 16-bit file); the preview is the import's normalised
    // grid (double precision on the 32-bit path). A map of 256 levels gets the note that says so and
    // names Smooth 8-bit Steps.
    FixUpdate upload(HeightmapImport imported, const std::string& name);
    // Reads the image at `path` at CANVAS_SIZE (logging its mode line) and uploads it under its file
    // name. Throws HeightmapFileError, leaving the state as it was, when reading fails.
    FixUpdate upload_file(const std::string& path, const LogFn& log);

    // Restores the snapshot, which stays ("Undo applied."; the preview is the restored map, normalised);
    // refuses without one ("Nothing to undo.").
    FixUpdate undo();

    // Records the snapshot and darkens the map's high ground with the Mask Darkness and Mask Blur
    // Radius settings, logging the settings first ("Black mask applied."; the preview is the darkened
    // grid before quantisation). Refuses without a map ("No heightmap loaded for black mask.").
    FixUpdate apply_black_mask(const LogFn& log);

    // An edit of the map by one of the window's tools (Smooth 8-bit Steps, an erosion): records the undo
    // snapshot, as the black mask does, and takes `edited` as the map, announced as `step` with
    // `preview` as the grid to show. Reports `message`.
    FixUpdate apply_edit(const std::string& step, Heightmap16 edited, PreviewGrid preview, const std::string& message);

    // The settings a fix reads, captured when it starts.
    FixSettings fix_settings() const;
    // Takes the map a fix delivered as the current map; the snapshot stays as it is. The window shows
    // the fix's comparison, so the change names no preview.
    FixUpdate take_fix_result(Heightmap16 fixed);

    // The map, compressed, for the window's history; restore() makes a snapshot's map current again as
    // the step `step` (the undo snapshot stays as it is).
    Snapshot snapshot() const;
    FixUpdate restore(const Snapshot& snapshot, const std::string& step);

    // Writes the current map as a 16-bit grey image in the format the extension of `path` names (as
    // write_heightmap_file does: .png, .tif/.tiff, .pgm, .r16/.raw). Throws std::logic_error without a
    // map and HeightmapFileError when the write fails, also for an extension that names no such format.
    void save(const std::string& path) const;

private:
    std::optional<Heightmap16> generated_16bit_;
    std::optional<Heightmap16> previous_16bit_;  // set only by the black mask
    std::optional<ElevationRange> metre_range_;
};

}  // namespace quarlen::fix
