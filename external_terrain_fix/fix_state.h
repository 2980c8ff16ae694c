#pragma once
// The fix window's working state: the current map, the undo snapshot and the five slider settings, and
// the operations of the window's buttons on them (the fix itself runs on a worker and delivers a new
// map). An operation that changes the map names the normalised grid whose strength preview the window
// shows for it.

#include <optional>
#include <string>
#include <variant>

#include "core/grid.h"
#include "core/heightmap_io.h"
#include "core/log.h"
#include "core/operation_result.h"
#include "core/slider_setting.h"
#include "external_terrain_fix/fix_pipeline.h"
#include "external_terrain_fix/fix_settings.h"

namespace quarlen::fix {

// A normalised grid to show as the strength preview: single precision, or double where the operation
// has one (the 32-bit import path).
using PreviewGrid = std::variant<FloatGrid, DoubleGrid>;

// What an operation did, and what the window shows for it.
struct FixUpdate {
    OperationResult result;
    std::optional<PreviewGrid> preview;  // the grid to show; none when nothing changed
    std::string closing_line;            // a line logged after the result's message; empty: none
};

struct FixState {
    std::optional<Heightmap16> generated_16bit;                      // the current map
    std::optional<Heightmap16> previous_16bit;                       // the undo snapshot, set only by the black mask
    SliderSetting mask_darkness_var{MASK_DARKNESS_SETTING.initial};  // real
    SliderSetting mask_blur_var{MASK_BLUR_SETTING.initial};          // integer
    SliderSetting beach_width_var{BEACH_WIDTH_SETTING.initial};      // real
    SliderSetting preview_strength_var{PREVIEW_STRENGTH_SETTING.initial};  // integer
    SliderSetting max_rock_var{MAX_ROCK_SETTING.initial};                  // integer

    // Takes over an imported map of CANVAS_SIZE as the current map; the snapshot stays as it is. The
    // message and closing line follow the import's kind ("16-bit heightmap uploaded: {name}" and
    // "Upload complete (16-bit, no edits)." for a 16-bit file); the preview is the import's normalised
    // grid (double precision on the 32-bit path).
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

    // The settings a fix reads, captured when it starts.
    FixSettings fix_settings() const;

    // Writes the current map as a 16-bit grey image in the format the extension of `path` names (as
    // write_heightmap_file does: .png, .tif/.tiff, .pgm, .r16/.raw). Throws std::logic_error without a
    // map and HeightmapFileError when the write fails, also for an extension that names no such format.
    void save(const std::string& path) const;
};

}  // namespace quarlen::fix
