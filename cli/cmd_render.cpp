// quarlen-cli render: a map as shaded relief or as a 3D view, written as an RGB PNG.

#include <string>
#include <utility>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "core/heightmap_io.h"
#include "render/relief.h"
#include "render/terrain_scene.h"
#include "terrain_gui/generation.h"

namespace quarlen::cli {
namespace {

// Used twice: as the size of a 3D picture when none is given, and in the help text of --width and
// --height.
constexpr int DEFAULT_3D_WIDTH = 1280;
constexpr int DEFAULT_3D_HEIGHT = 720;
constexpr double MAX_PICTURE_SIDE = 4096;
// The sun stays above the horizon: at 0 degrees its light would run parallel to flat ground and
// not light it.
constexpr double MIN_SUN_ALTITUDE = 1.0;
constexpr double MAX_EXAGGERATION = 50.0;

// The picture's settings, which only this command has.
constexpr SettingSpec WIDTH_SETTING{"Width",
                                    1,
                                    MAX_PICTURE_SIDE,
                                    0,
                                    SettingType::integer,
                                    "The picture's width in pixels, given together with --height.",
                                    "--width",
                                    "W"};
// The default of 0 lies below the minimum of 1 and is not a usable size. picture_size passes the
// real fallback to integer_or, and size_option replaces the default shown in the help.
constexpr SettingSpec HEIGHT_SETTING{"Height",
                                     1,
                                     MAX_PICTURE_SIDE,
                                     0,
                                     SettingType::integer,
                                     "The picture's height in pixels, given together with --width.",
                                     "--height",
                                     "H"};
// Both ends are accepted and mean the same direction. Counted clockwise from north, 90 is light
// from the east and 270 from the west.
constexpr SettingSpec AZIMUTH_SETTING{"Sun azimuth",
                                      0.0,
                                      360.0,
                                      render::DEFAULT_SUN_AZIMUTH,
                                      SettingType::real,
                                      "Where the sunlight comes from, in degrees clockwise from north (up the map).",
                                      "--azimuth",
                                      "DEG"};
constexpr SettingSpec ALTITUDE_SETTING{"Sun altitude",
                                       MIN_SUN_ALTITUDE,
                                       90.0,
                                       render::DEFAULT_SUN_ALTITUDE,
                                       SettingType::real,
                                       "The sun's height above the horizon, in degrees.",
                                       "--altitude",
                                       "DEG"};
// With a rise of 0.1, exaggeration 1 stands the full height scale a tenth of the map's width high,
// and 3 makes it 0.3. Changing the constant stops the build here until the help text below is
// reworded.
static_assert(render::FULL_SCALE_RISE == 0.1, "the help of --exaggeration speaks of tenths of the map's width");
constexpr SettingSpec EXAGGERATION_SETTING{
    "Exaggeration",    0.0,
    MAX_EXAGGERATION,  render::DEFAULT_EXAGGERATION,
    SettingType::real, "Vertical exaggeration: the full height scale stands this many tenths of the map's width high.",
    "--exaggeration",  "Z"};
// The range covers a full turn either way, so -90 and 270 name the same heading.
constexpr SettingSpec YAW_SETTING{"Yaw",
                                  -360.0,
                                  360.0,
                                  render::DEFAULT_YAW,
                                  SettingType::real,
                                  "3d only: the camera's direction, in degrees clockwise from north.",
                                  "--yaw",
                                  "DEG"};
// The limits are the renderer's own constants, so the option's accepted range follows them when
// they change.
constexpr SettingSpec PITCH_SETTING{"Pitch",           render::MIN_PITCH,
                                    render::MAX_PITCH, render::DEFAULT_PITCH,
                                    SettingType::real, "3d only: how far the camera looks down, in degrees.",
                                    "--pitch",         "DEG"};
constexpr SettingSpec DISTANCE_SETTING{
    "Distance",           render::MIN_DISTANCE,
    render::MAX_DISTANCE, render::DEFAULT_DISTANCE,
    SettingType::real,    "3d only: the camera's distance from the map's centre, in map widths.",
    "--distance",         "D"};

// The view decides the default picture size and whether the camera options are allowed.
enum class View { relief, three_d };

// There is no default view, and the match is exact: "3D" with a capital letter is refused.
View view_option(const ParsedArgs& parsed) {
    const auto view = parsed.get("--view");
    if (!view) throw UsageError("missing --view relief|3d");
    if (*view == "relief") return View::relief;
    if (*view == "3d") return View::three_d;
    throw UsageError("--view takes relief or 3d, not '" + *view + "'");
}

// The letter case of the extension does not matter, so OUT.PNG passes while OUT.tif is a usage
// error.
std::string png_output(const ParsedArgs& parsed) {
    const std::string output = parsed.required("-o");
    if (!has_png_extension(output))
        throw UsageError("the picture is written as PNG; name the output .png, not '" + output + "'");
    return output;
}

// Shared by both views: the relief is drawn with these options directly, and the 3D view hands
// them to its scene. Picture size is left out because its fallback depends on the view.
render::ReliefOptions relief_options(const ParsedArgs& parsed) {
    render::ReliefOptions options;
    options.sun_azimuth = parsed.real(AZIMUTH_SETTING);
    options.sun_altitude = parsed.real(ALTITUDE_SETTING);
    options.exaggeration = parsed.real(EXAGGERATION_SETTING);
    return options;
}

// --width and --height go together; without them, `fallback`.
std::pair<int, int> picture_size(const ParsedArgs& parsed, std::pair<int, int> fallback) {
    // The two differ exactly when one is given alone. Otherwise --width 800 on its own would be
    // paired with the fallback height, such as 720 in 3D, and change the picture's proportions
    // unasked.
    if (parsed.has("--width") != parsed.has("--height")) throw UsageError("--width and --height go together");
    return {parsed.integer_or(WIDTH_SETTING, fallback.first), parsed.integer_or(HEIGHT_SETTING, fallback.second)};
}

// Called for the 3D view only; for relief, refuse_camera_options_for_relief turns the same three
// options away.
render::OrbitCamera camera_options(const ParsedArgs& parsed) {
    render::OrbitCamera camera;
    camera.yaw = parsed.real(YAW_SETTING);
    camera.pitch = parsed.real(PITCH_SETTING);
    camera.distance = parsed.real(DISTANCE_SETTING);
    return camera;
}

// A camera option given with relief is an error rather than being ignored, so the user learns that
// it would have had no effect.
void refuse_camera_options_for_relief(const ParsedArgs& parsed) {
    for (const char* name : {"--yaw", "--pitch", "--distance"})
        if (parsed.has(name)) throw UsageError(std::string(name) + " applies to --view 3d only");
}

// The output name, view and sun settings are settled first, so mistakes in them are reported
// before the map is read. The two views then part, because relief takes its default size from the
// loaded map and 3D has a fixed one.
int run(const ParsedArgs& parsed) {
    const std::string output = png_output(parsed);
    const View view = view_option(parsed);
    const render::ReliefOptions relief = relief_options(parsed);
    // With --keep-size the map is drawn at its own size (and the relief is that size by default).
    const int size = parsed.has("--keep-size") ? KEEP_SIZE : generation::CANVAS_SIZE;

    if (view == View::relief) {
        refuse_camera_options_for_relief(parsed);
        // The same test as in picture_size, made early: here that function can run only after the
        // read, since its fallback is the map's own size. Without this line a lone --width would
        // be reported only after loading the map.
        if (parsed.has("--width") != parsed.has("--height")) throw UsageError("--width and --height go together");
        const Heightmap16 map = read_heightmap_image(parsed.positional[0], size, size, stdout_log()).heightmap;
        // Columns give the width and rows the height. A map of 2000 columns and 1000 rows read
        // with --keep-size is drawn 2000 x 1000 unless a size is given.
        const auto [width, height] = picture_size(parsed, {map.cols(), map.rows()});
        write_picture_png(output, render::render_relief(map, relief, width, height));
        return 0;
    }
    // The fallback does not depend on the map, so size and camera are both checked before the
    // read.
    const auto [width, height] = picture_size(parsed, {DEFAULT_3D_WIDTH, DEFAULT_3D_HEIGHT});
    const render::OrbitCamera camera = camera_options(parsed);
    const Heightmap16 map = read_heightmap_image(parsed.positional[0], size, size, stdout_log()).heightmap;
    // The scene takes the map and the sun settings; the camera and picture size come in only at
    // the render call.
    const render::TerrainScene scene(map, relief);
    render::SceneRenderer renderer;
    write_picture_png(output, renderer.render(scene, camera, width, height, render::MeshDetail::still));
    return 0;
}

// An option of the picture's size, whose default depends on the view.
OptionSpec size_option(const SettingSpec& setting, int relief_default, int three_d_default) {
    OptionSpec option = setting_option(setting);
    // Replaces the default text, which would otherwise come from a setting whose default is 0. For
    // --width the second part reads "1280 for 3d", for --height "720 for 3d".
    option.default_text =
        std::to_string(relief_default) + " for relief, " + std::to_string(three_d_default) + " for 3d";
    // Both size options share group 1 and the camera options share group 2.
    option.group = 1;
    return option;
}

OptionSpec camera_option(const SettingSpec& setting) {
    OptionSpec option = setting_option(setting);
    option.group = 2;
    return option;
}

}  // namespace

const CommandSpec& render_command() {
    // A compile-time constant, so building the static spec's texts once, on the first call, is
    // enough for later calls.
    const int size = generation::CANVAS_SIZE;
    static const CommandSpec command{
        "render",
        "draws the map as shaded relief or in 3D, as an RGB PNG",
        {"IN"},
        {{"-o", "OUT.png", "The picture, written as an 8-bit RGB PNG (other extensions are refused).", nullptr, true},
         {"--view", "relief|3d",
          "relief: the map from above, heights tinted (blue water, sand at the coast, green, brown, grey rock, snow) "
          "and shaded by the sun; 3d: the map as a surface in perspective under a sky.",
          nullptr, true},
         size_option(WIDTH_SETTING, size, DEFAULT_3D_WIDTH),
         size_option(HEIGHT_SETTING, size, DEFAULT_3D_HEIGHT),
         setting_option(AZIMUTH_SETTING),
         setting_option(ALTITUDE_SETTING),
         setting_option(EXAGGERATION_SETTING),
         camera_option(YAW_SETTING),
         camera_option(PITCH_SETTING),
         camera_option(DISTANCE_SETTING),
         switch_option("--keep-size", "Draws IN at its own size instead of " + std::to_string(size) + " x " +
                                          std::to_string(size) + "; the relief is then that size by default.")},
        run,
        "IN is read as the other commands read it, at " + std::to_string(size) + " x " + std::to_string(size) +
            " unless --keep-size. The same input and options always give the same picture.\n"};
    return command;
}

}  // namespace quarlen::cli
