/*
 * Turns a 16-bit heightmap into the set of files a game engine's importer needs. An ExportPlan
 * drives everything: plan_export checks the settings, works out sizes and tiles and names every
 * file, and the later steps only follow it. export_for_engine then resamples and flips the map
 * once, derives each picture from that whole map and cuts it at write time, so samples on shared
 * tile edges are identical. Path lists run parallel to the plan's tiles, so index t means the same
 * tile in each. The metadata text is built from the same plan and goes out last.
 */
#include "engine_export/engine_export.h"

#include <algorithm>
#include <cstdio>

#include "core/atomic_file.h"
#include "core/heightmap_io.h"
#include "core/resample.h"
#include "engine_export/terrain_maps.h"

namespace quarlen::engine {
namespace {

// These names serve as picture names, as file suffixes and as the key by which export_for_engine
// finds a band's mask. Their order must match the order of the masks from height_band_masks, and
// each must keep the "height_" prefix that the export loop tests for.
const char* const HEIGHT_BAND_NAMES[HEIGHT_BANDS] = {"height_low", "height_mid", "height_high", "height_top"};

// Does not return, so code after a call to it can rely on the checked condition.
void refuse(const std::string& message) { throw ExportSettingsError(message); }

// The name without its extension, and the extension with its dot.
std::pair<std::string, std::string> split_extension(const std::string& path) {
    // A dot before the last slash belongs to a folder: "out.d/map" has no extension and comes back
    // whole with "". Only the last dot counts, so "maps/a.b.png" splits into "maps/a.b" and
    // ".png".
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {path, ""};
    return {path.substr(0, dot), path.substr(dot)};
}

// A single tile gets no suffix, so an untiled export keeps exactly the name the caller gave. The
// count comes from plan.tiles, which must therefore be filled before any file is named.
std::string tile_suffix(const ExportPlan& plan, const TilePlace& tile) {
    if (plan.tiles.size() == 1) return {};
    return "_x" + std::to_string(tile.x) + "_y" + std::to_string(tile.y);
}

// Paths are pushed in the order of plan.tiles; write_tiled and the metadata look them up by the
// tile's index.
TiledFiles tiled_files(const ExportPlan& plan, const std::string& name, const std::string& stem,
                       const std::string& extension) {
    TiledFiles files{name, {}};
    for (const TilePlace& tile : plan.tiles) files.paths.push_back(stem + tile_suffix(plan, tile) + extension);
    return files;
}

// `what` opens the message, so it has to read well before a number: "each tile would be 1345 is
// not a size ..." names the size that failed.
void check_size(const ExportSettings& settings, int size, const char* what) {
    if (accepts_size(settings.engine, size)) return;
    refuse(std::string(what) + " " + std::to_string(size) + " is not a size " + engine_name(settings.engine) +
           " accepts; it accepts " + accepted_sizes_text(settings.engine));
}

// The size of the whole map, and of each tile: the tiles share their edge rows and columns, so each
// is (size - 1) / count + 1 samples and must itself be a size the engine accepts.
void plan_sizes(const ExportSettings& settings, int map_rows, int map_cols, ExportPlan& plan) {
    // Size 0 means "keep the map's own size", which works only for a square map. With a size
    // given, a map of any shape is resampled to that square.
    if (settings.size == 0 && map_rows != map_cols)
        refuse("the map is " + std::to_string(map_cols) + " x " + std::to_string(map_rows) +
               "; engines take square maps: give the size");
    plan.size = settings.size == 0 ? map_cols : settings.size;
    // Passing this check also puts the size at 2 or more, so the later divisions by size - 1 are
    // never by zero.
    check_size(settings, plan.size, "the size");
    const int columns = settings.tile_columns, rows = settings.tile_rows;
    if (columns < 1 || rows < 1) refuse("there must be at least one tile");
    // Engines with a list of sizes take square tiles only.
    if (!accepted_sizes(settings.engine).empty() && columns != rows)
        refuse(std::string(engine_name(settings.engine)) + " tiles are square: give as many columns as rows, not " +
               std::to_string(columns) + "x" + std::to_string(rows));
    // The intervals between samples are divided, not the samples: 2017 has 2016 of them, so 2
    // tiles fit but 5 do not (2016 % 5 is 1). A count above size - 1 leaves a remainder too, so a
    // tile always has at least 2 samples.
    for (const int count : {columns, rows})
        if ((plan.size - 1) % count != 0)
            refuse("a map of " + std::to_string(plan.size) + " cannot be cut into " + std::to_string(count) +
                   " tiles that share their edges: " + std::to_string(plan.size) + " - 1 is not a multiple of " +
                   std::to_string(count));
    plan.tile_width = (plan.size - 1) / columns + 1;
    plan.tile_height = (plan.size - 1) / rows + 1;
    // Dividing evenly is not enough. For Unreal, 4033 in 3 columns gives 4032 / 3 + 1 = 1345,
    // which is not on its list and is refused here. A lone tile is the whole map, whose size was
    // checked above.
    if (columns > 1 || rows > 1) {
        check_size(settings, plan.tile_width, "each tile would be");
        check_size(settings, plan.tile_height, "each tile would be");
    }
    // Tiles step by width - 1, so each starts on the last column of its left neighbour. With 2017
    // in 2 columns the width is 1009: the first tile covers columns 0 to 1008, the second 1008 to
    // 2016.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            plan.tiles.push_back({x, y, x * (plan.tile_width - 1), y * (plan.tile_height - 1)});
}

// The path is checked before any writing starts. A failed write inside the callback and a problem
// returned as text both become a HeightmapFileError, the type callers of the export expect for
// file trouble.
void write_text_file(const std::string& path, const std::string& text) {
    if (const std::string problem = output_path_problem(path); !problem.empty())
        throw HeightmapFileError("Cannot save '" + path + "': " + problem);
    const std::string problem = write_file_atomically(path, [&](ByteSink& out) {
        if (!out.write(text.data(), static_cast<std::int64_t>(text.size())))
            throw HeightmapFileError("Cannot save '" + path + "': writing the file failed (" + out.error() + ")");
    });
    if (!problem.empty()) throw HeightmapFileError("Cannot save '" + path + "': " + problem);
}

// One tile's part of a grid or picture of the whole map.
template <class T>
Grid<T> cut(const Grid<T>& whole, const TilePlace& tile, const ExportPlan& plan) {
    // The grid starts uninitialized because the loop below fills every row in full. `whole` must
    // be size x size as planned, since the tile's offsets are not checked against it.
    Grid<T> part = Grid<T>::uninitialized(plan.tile_height, plan.tile_width);
    for (int r = 0; r < plan.tile_height; ++r)
        std::copy_n(whole.row(tile.first_row + r) + tile.first_column, plan.tile_width, part.row(r));
    return part;
}

ColorImage cut(const ColorImage& whole, const TilePlace& tile, const ExportPlan& plan) {
    ColorImage part(plan.tile_width, plan.tile_height, whole.channels);
    // Pixels are interleaved, so a row holds width times channels values. Note that `pixel` takes
    // the column first and the row second.
    const std::size_t row_bytes = std::size_t(plan.tile_width) * whole.channels;
    for (int r = 0; r < plan.tile_height; ++r)
        std::copy_n(whole.pixel(tile.first_column, tile.first_row + r), row_bytes, part.pixel(0, r));
    return part;
}

// Writes a picture of the whole map as one file per tile.
template <class Picture, class WriteFn>
void write_tiled(const Picture& whole, const ExportPlan& plan, const TiledFiles& files, const FileWriter& writer,
                 const WriteFn& write_one) {
    for (std::size_t t = 0; t < plan.tiles.size(); ++t) {
        const std::string& path = files.paths[t];
        // The callback captures the loop's variables and the picture by reference, so a custom
        // writer has to run it before returning and must not store it for later.
        writer(path, [&] {
            // A single tile covers everything, so the picture is written directly and no second
            // copy is made.
            if (plan.tiles.size() == 1) return write_one(path, whole);
            write_one(path, cut(whole, plan.tiles[t], plan));
        });
    }
}

// The whole map as exported: `map` itself when it is already so (no copy of a large map), else the
// resampled or flipped map kept in `storage`.
const Heightmap16& exported_map(const Heightmap16& map, const ExportSettings& settings, int size,
                                Heightmap16& storage) {
    // The result refers to either `map` or `storage`, so both must outlive its use. A flip needs
    // `storage` even when the size already fits, because the caller's map is const.
    if (map.same_shape(size, size) && !settings.flip_y) return map;
    storage = resize_lanczos(map, size, size);
    // Swaps rows from the outside in. With an odd size the middle row stays put: for 5 rows, 0
    // swaps with 4 and 1 with 3.
    if (settings.flip_y)
        for (int r = 0; r < size / 2; ++r)
            std::swap_ranges(storage.row(r), storage.row(r) + size, storage.row(size - 1 - r));
    return storage;
}

// ---- Metadata ---------------------------------------------------------------------------------------

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        // The cast matters where char is signed: bytes of 0x80 and above would be negative and be
        // taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole name is
// returned.
std::string file_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The files of a set as [{"file": ..., "x": X, "y": Y}, ...], by name (they lie beside the metadata).
std::string tile_list(const ExportPlan& plan, const TiledFiles& files, const std::string& indent) {
    // The opening bracket takes no newline of its own; the first entry brings it, and later
    // entries bring the comma. That leaves no comma after the last entry, which JSON forbids.
    std::string text = "[";
    for (std::size_t t = 0; t < plan.tiles.size(); ++t) {
        text += (t == 0 ? "\n" : ",\n") + indent + "  {\"file\": " + quoted(file_name(files.paths[t])) +
                ", \"x\": " + std::to_string(plan.tiles[t].x) + ", \"y\": " + std::to_string(plan.tiles[t].y) + "}";
    }
    return text + "\n" + indent + "]";
}

// The last return covers the headerless formats, .r16 and .raw. Extensions have been checked
// against the engine's list by the time a plan exists.
std::string heightmap_format(const std::string& path) {
    const std::string ext = lower_extension(path);
    if (ext == "png") return "16-bit grey PNG";
    if (ext == "tif" || ext == "tiff") return "16-bit grey TIFF";
    if (ext == "pgm") return "16-bit binary PGM";
    return "16-bit little-endian samples, row by row, no header";
}

// What to type into the engine's importer.
std::string engine_values(const ExportSettings& settings, const ExportPlan& plan) {
    const double range = settings.height_range_m;
    // A tile of n samples spans n - 1 cells. Using n would leave gaps between neighbouring
    // terrains, which share their edge samples.
    const double tile_world_m = plan.cell_m * (plan.tile_width - 1);
    switch (settings.engine) {
        case Engine::unreal:
            // A landscape's Z scale S puts sample v at (v - 32768) / 128 * S centimetres: 512 * S cm in
            // all, so S = range * 100 / 512; the location lifts sample 0 to the lowest height.
            return "  \"unreal\": {\n    \"scale_x\": " + number(plan.cell_m * 100) +
                   ",\n    \"scale_y\": " + number(plan.cell_m * 100) +
                   ",\n    \"scale_z\": " + number(range * 100 / 512) +
                   ",\n    \"location_z_cm\": " + number(settings.lowest_m * 100 + range * 50) +
                   ",\n    \"resolution\": " + std::to_string(plan.size) + "\n  }";
        case Engine::unity: {
            std::string text =
                "  \"unity\": {\n    \"depth\": \"Bit 16\",\n    \"byte_order\": \"Windows\",\n"
                "    \"heightmap_resolution\": " +
                std::to_string(plan.tile_width) + ",\n    \"terrain_width_m\": " + number(tile_world_m) +
                ",\n    \"terrain_length_m\": " + number(tile_world_m) +
                ",\n    \"terrain_height_m\": " + number(range) + ",\n    \"terrain_positions\": [";
            // Each terrain is offset by whole tile widths, so neighbours meet on their shared
            // samples. The width serves for z as well, because tiles for Unity are square.
            for (std::size_t t = 0; t < plan.tiles.size(); ++t)
                text += std::string(t == 0 ? "\n" : ",\n") +
                        "      {\"file\": " + quoted(file_name(plan.heightmaps.paths[t])) +
                        ", \"x_m\": " + number(plan.tiles[t].x * tile_world_m) +
                        ", \"y_m\": " + number(settings.lowest_m) +
                        ", \"z_m\": " + number(plan.tiles[t].y * tile_world_m) + "}";
            return text + "\n    ]\n  }";
        }
        case Engine::godot:
            return "  \"godot\": {\n    \"height_scale_m\": " + number(range) +
                   ",\n    \"height_offset_m\": " + number(settings.lowest_m) +
                   ",\n    \"vertex_spacing_m\": " + number(plan.cell_m) + "\n  }";
        case Engine::generic:
            break;
    }
    // The generic text stands after the switch, so it is also what an engine without a case of its
    // own would get.
    return "  \"generic\": {\n    \"metres_per_sample\": " + number(range / 65535.0) +
           ",\n    \"cell_size_m\": " + number(plan.cell_m) + "\n  }";
}

// Names every file of the plan from the heightmap's name and the tiles.
void name_files(const ExportSettings& settings, const std::string& path, const ErosionMasks& erosion,
                ExportPlan& plan) {
    // The heightmap keeps the caller's extension; the pictures are PNG whatever it is. The names
    // given to the pictures here are what export_for_engine later uses to decide what to draw.
    const auto [stem, extension] = split_extension(path);
    plan.heightmaps = tiled_files(plan, "heightmap", stem, extension);
    if (settings.normal_map) plan.pictures.push_back(tiled_files(plan, "normal", stem + "_normal", ".png"));
    if (settings.masks) {
        plan.pictures.push_back(tiled_files(plan, "slope", stem + "_slope", ".png"));
        for (const char* band : HEIGHT_BAND_NAMES)
            plan.pictures.push_back(tiled_files(plan, band, stem + "_" + band, ".png"));
        const std::pair<const char*, const FloatGrid*> given[] = {
            {"flow", erosion.flow}, {"wear", erosion.wear}, {"deposition", erosion.deposition}};
        // A null or empty erosion grid adds no picture. The export loop relies on this when it
        // dereferences these pointers.
        for (const auto& [name, grid] : given)
            if (grid && !grid->empty()) plan.pictures.push_back(tiled_files(plan, name, stem + "_" + name, ".png"));
    }
    plan.metadata = stem + ".json";
}

}  // namespace

// Must keep the order in which export_for_engine writes: heightmaps, pictures, then the metadata.
std::vector<std::string> ExportPlan::all_files() const {
    std::vector<std::string> files = heightmaps.paths;
    for (const TiledFiles& picture : pictures) files.insert(files.end(), picture.paths.begin(), picture.paths.end());
    files.push_back(metadata);
    return files;
}

ExportPlan plan_export(const ExportSettings& settings, int map_rows, int map_cols, const std::string& path,
                       const ErosionMasks& erosion) {
    // All checks come before anything is computed or written, so a refusal leaves no files behind.
    if (const std::string problem = extension_problem(settings.engine, path); !problem.empty()) refuse(problem);
    // Written as a negated comparison so that NaN is refused along with zero and negative ranges.
    if (!(settings.height_range_m > 0)) refuse("the height range must be more than 0 m");
    if (settings.world_size_km < 0) refuse("the world size must be more than 0 km");
    ExportPlan plan;
    plan_sizes(settings, map_rows, map_cols, plan);
    // A world size of 0 means one metre per cell at the exported size: 2017 samples then give a
    // world of 2016 m.
    plan.world_m = settings.world_size_km > 0 ? settings.world_size_km * 1000.0 : double(plan.size - 1);
    plan.cell_m = plan.world_m / (plan.size - 1);

    // Naming comes after plan_sizes because the tile suffixes depend on the finished tile list.
    name_files(settings, path, erosion, plan);
    return plan;
}

std::vector<std::string> export_file_names(const ExportSettings& settings, const std::string& path,
                                           const ErosionMasks& erosion) {
    ExportPlan plan;
    // Only the tiles' x and y affect names, so the offsets stay 0. Counts below 1 are raised to 1
    // here; plan_export would refuse them.
    for (int y = 0; y < std::max(settings.tile_rows, 1); ++y)
        for (int x = 0; x < std::max(settings.tile_columns, 1); ++x) plan.tiles.push_back({x, y, 0, 0});
    name_files(settings, path, erosion, plan);
    return plan.all_files();
}

ExportPlan export_for_engine(const Heightmap16& map, const ExportSettings& settings, const std::string& path,
                             const ErosionMasks& erosion, const FileWriter& writer) {
    const ExportPlan plan = plan_export(settings, map.rows(), map.cols(), path, erosion);
    const FileWriter write = writer ? writer : [](const std::string&, const std::function<void()>& w) { w(); };
    // Declared at this level because `whole` may refer to it until the metadata text is built.
    Heightmap16 storage;
    const Heightmap16& whole = exported_map(map, settings, plan.size, storage);
    const SurfaceScale scale{plan.cell_m, settings.height_range_m};

    const auto write_map = [](const std::string& file, const Heightmap16& m) { write_heightmap_file(file, m, false); };
    const auto write_rgb = [](const std::string& file, const ColorImage& p) { write_picture_png(file, p); };
    const auto write_grey = [](const std::string& file, const Gray8Grid& p) { write_grey_png(file, p); };
    write_tiled(whole, plan, plan.heightmaps, write, write_map);

    // Each picture is made when its turn comes, so that only one is held at a time.
    std::array<Gray8Grid, HEIGHT_BANDS> bands;
    for (const TiledFiles& picture : plan.pictures) {
        const std::string& name = picture.name;
        if (name == "normal") {
            // Computed on the whole map and cut afterwards, so both tiles at a seam hold the same
            // normals along it. The slope mask is handled the same way.
            write_tiled(normal_map(whole, scale, green_points_down(settings.engine)), plan, picture, write, write_rgb);
        } else if (name == "slope") {
            write_tiled(slope_mask(whole, scale), plan, picture, write, write_grey);
        } else if (name.rfind("height_", 0) == 0) {
            // One call yields all the bands, so it runs for the first band met and the others
            // reuse the result.
            if (bands[0].empty()) bands = height_band_masks(whole);
            const auto band = std::find(std::begin(HEIGHT_BAND_NAMES), std::end(HEIGHT_BAND_NAMES), name);
            write_tiled(bands[std::size_t(band - std::begin(HEIGHT_BAND_NAMES))], plan, picture, write, write_grey);
        } else {
            // Only names added by name_files get here, so the chosen pointer is set and its grid
            // is not empty. This holds because the plan was made from the same `erosion`.
            const FloatGrid& grid = name == "flow"   ? *erosion.flow
                                    : name == "wear" ? *erosion.wear
                                                     : *erosion.deposition;
            // The erosion grids come in the caller's orientation and size, so they are resized and
            // flipped here. The other pictures derive from `whole`, which already is.
            write_tiled(weight_mask(grid, plan.size, settings.flip_y), plan, picture, write, write_grey);
        }
    }
    const std::string metadata = export_metadata(settings, plan, whole);
    write(plan.metadata, [&] { write_text_file(plan.metadata, metadata); });
    return plan;
}

std::string export_metadata(const ExportSettings& settings, const ExportPlan& plan, const Heightmap16& map) {
    // Dereferencing both results needs a map with at least one sample.
    const auto [lo, hi] = std::minmax_element(map.begin(), map.end());
    // Maps 0 to the lowest height and 65535 to lowest plus range: with lowest_m 10 and a range of
    // 100, sample 65535 is 110 m.
    const auto metres = [&](double sample) { return settings.lowest_m + sample / 65535.0 * settings.height_range_m; };
    std::string text = "{\n";
    text += "  \"engine\": " + quoted(engine_name(settings.engine)) + ",\n";
    text += "  \"size\": " + std::to_string(plan.size) + ",\n";
    text += "  \"tiles\": {\"columns\": " + std::to_string(settings.tile_columns) +
            ", \"rows\": " + std::to_string(settings.tile_rows) +
            ", \"tile_width\": " + std::to_string(plan.tile_width) +
            ", \"tile_height\": " + std::to_string(plan.tile_height) + "},\n";
    text += "  \"world_size_m\": " + number(plan.world_m) + ",\n";
    text += "  \"cell_size_m\": " + number(plan.cell_m) + ",\n";
    text += "  \"height_range_m\": " + number(settings.height_range_m) + ",\n";
    text += "  \"height_of_0_m\": " + number(settings.lowest_m) + ",\n";
    text += "  \"lowest_height_m\": " + number(metres(*lo)) + ",\n";
    text += "  \"highest_height_m\": " + number(metres(*hi)) + ",\n";
    text += std::string("  \"flip_y\": ") + (settings.flip_y ? "true" : "false") + ",\n";
    text += "  \"heightmap\": {\"format\": " + quoted(heightmap_format(plan.heightmaps.paths.front())) +
            ", \"files\": " + tile_list(plan, plan.heightmaps, "  ") + "},\n";
    if (!plan.pictures.empty()) {
        text += "  \"pictures\": {";
        for (std::size_t p = 0; p < plan.pictures.size(); ++p)
            text += std::string(p == 0 ? "\n" : ",\n") + "    " + quoted(plan.pictures[p].name) + ": " +
                    tile_list(plan, plan.pictures[p], "    ");
        text += "\n  },\n";
        if (settings.normal_map)
            text += std::string("  \"normal_map_green\": ") +
                    (green_points_down(settings.engine) ? "\"down (DirectX, Y-)\"" : "\"up (OpenGL, Y+)\"") + ",\n";
    }
    // This entry has to stay last: each one before it ends with a comma, and this one does not.
    text += engine_values(settings, plan) + "\n}\n";
    return text;
}

std::string export_summary(const ExportSettings& settings, const ExportPlan& plan) {
    return "Exported for " + std::string(engine_name(settings.engine)) + ": " + std::to_string(plan.size) + " x " +
           std::to_string(plan.size) + " in " + std::to_string(plan.tiles.size()) + " tile(s) of " +
           std::to_string(plan.tile_width) + " x " + std::to_string(plan.tile_height) + ", " +
           std::to_string(plan.all_files().size()) + " files; the numbers for the importer are in " + plan.metadata;
}

}  // namespace quarlen::engine
