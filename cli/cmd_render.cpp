// quarlen-cli render: a map as shaded relief or as a 3D view, written as an RGB PNG.

#include <sstream>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "core/heightmap_io.h"
#include "render/relief.h"
#include "render/terrain_scene.h"
#include "terrain_gui/generation.h"

namespace quarlen::cli {
namespace {

// The 3D picture's size when neither --width nor --height is given; the help text prints the same
// constants.
constexpr int DEFAULT_3D_WIDTH = 1280;
constexpr int DEFAULT_3D_HEIGHT = 720;
// Bounds both sides of the picture in either view, and is small enough for the casts to int in
// picture_size.
constexpr long long MAX_PICTURE_SIDE = 4096;
constexpr double MIN_SUN_ALTITUDE = 1.0;
constexpr double MAX_EXAGGERATION = 50.0;

enum class View { relief, three_d };

// There is no default view: a missing --view and an unknown word are both usage errors. The match
// is exact, so "3D" is refused.
View view_option(const ParsedArgs& parsed) {
    const auto view = parsed.get("--view");
    if (!view) throw UsageError("missing --view relief|3d");
    if (*view == "relief") return View::relief;
    if (*view == "3d") return View::three_d;
    throw UsageError("--view takes relief or 3d, not '" + *view + "'");
}

// Refuses other extensions before the map is read. The test ignores case, so "map.PNG" passes.
std::string png_output(const ParsedArgs& parsed) {
    const std::string output = required_option(parsed, "-o");
    if (!has_png_extension(output))
        throw UsageError("the picture is written as PNG; name the output .png, not '" + output + "'");
    return output;
}

// Each field is its own fallback, so an absent option leaves the default of ReliefOptions in
// place. Both views use the result.
render::ReliefOptions relief_options(const ParsedArgs& parsed) {
    render::ReliefOptions options;
    options.sun_azimuth = real_option(parsed, "--azimuth", options.sun_azimuth, 0.0, 360.0);
    options.sun_altitude = real_option(parsed, "--altitude", options.sun_altitude, MIN_SUN_ALTITUDE, 90.0);
    options.exaggeration = real_option(parsed, "--exaggeration", options.exaggeration, 0.0, MAX_EXAGGERATION);
    return options;
}

// --width and --height go together; without them, `fallback`.
std::pair<int, int> picture_size(const ParsedArgs& parsed, std::pair<int, int> fallback) {
    // The two differ when exactly one option is given. Past this line both sides come from the
    // user or both from the fallback, never a mix such as 800 x 720.
    if (parsed.has("--width") != parsed.has("--height")) throw UsageError("--width and --height go together");
    return {static_cast<int>(int_option(parsed, "--width", fallback.first, 1, MAX_PICTURE_SIDE)),
            static_cast<int>(int_option(parsed, "--height", fallback.second, 1, MAX_PICTURE_SIDE))};
}

// Starts from the defaults of OrbitCamera. The pitch and distance limits are the constants that
// the help text prints, so the two cannot drift apart.
render::OrbitCamera camera_options(const ParsedArgs& parsed) {
    render::OrbitCamera camera;
    camera.yaw = real_option(parsed, "--yaw", camera.yaw, -360.0, 360.0);
    camera.pitch = real_option(parsed, "--pitch", camera.pitch, render::MIN_PITCH, render::MAX_PITCH);
    camera.distance = real_option(parsed, "--distance", camera.distance, render::MIN_DISTANCE, render::MAX_DISTANCE);
    return camera;
}

// The relief view never builds a camera, so these options would have no effect there; an error
// tells the user so.
void refuse_camera_options_for_relief(const ParsedArgs& parsed) {
    for (const char* name : {"--yaw", "--pitch", "--distance"})
        if (parsed.has(name)) throw UsageError(std::string(name) + " applies to --view 3d only");
}

}  // namespace

// main prints this text after the summary for "render --help". Numbers taken from constants follow
// them when they change, but literal limits, such as 0 ... 360 for --azimuth, 90 for --altitude
// and -360 ... 360 for --yaw, must be kept in step by hand with relief_options and camera_options.
std::string render_details() {
    std::ostringstream text;
    text << "\nIN is read as the other commands read it, at " << generation::CANVAS_SIZE << " x "
         << generation::CANVAS_SIZE << ".\n"
         << "  -o OUT.png            the picture, written as an 8-bit RGB PNG (other extensions are refused)\n"
         << "  --view relief         the map from above: heights tinted (blue water, sand at the coast, green,\n"
         << "                        brown, grey rock, snow) and shaded by the sun; the map's size by default\n"
         << "                        (" << generation::CANVAS_SIZE << " x " << generation::CANVAS_SIZE << ")\n"
         << "  --view 3d             the map as a surface in perspective under a sky; " << DEFAULT_3D_WIDTH << " x "
         << DEFAULT_3D_HEIGHT << " by default\n"
         << "  --width W --height H  the picture's size in pixels, 1 ... " << MAX_PICTURE_SIDE << ", given together\n"
         << "  --azimuth DEG         where the sunlight comes from, degrees clockwise from north (up the map),\n"
         << "                        0 ... 360 (default " << render::DEFAULT_SUN_AZIMUTH << ")\n"
         << "  --altitude DEG        the sun's height above the horizon, " << MIN_SUN_ALTITUDE << " ... 90 (default "
         << render::DEFAULT_SUN_ALTITUDE << ")\n"
         << "  --exaggeration Z      vertical exaggeration, 0 ... " << MAX_EXAGGERATION << " (default "
         << render::DEFAULT_EXAGGERATION << "): the full height scale\n"
         << "                        stands " << render::FULL_SCALE_RISE << " x Z of the map's width\n"
         << "  --yaw DEG             3d only: the camera's direction, degrees clockwise from north, -360 ... 360\n"
         << "                        (default " << render::DEFAULT_YAW << ")\n"
         << "  --pitch DEG           3d only: how far the camera looks down, " << render::MIN_PITCH << " ... "
         << render::MAX_PITCH << " (default " << render::DEFAULT_PITCH << ")\n"
         << "  --distance D          3d only: the camera's distance from the map's centre in map widths,\n"
         << "                        " << render::MIN_DISTANCE << " ... " << render::MAX_DISTANCE << " (default "
         << render::DEFAULT_DISTANCE << ")\n"
         << "The same input and options always give the same picture.\n";
    return text.str();
}

// Reads the map only after the output name, view, shading, size and camera options have passed, so
// a usage error costs no reading or rendering. Each view then has its own path to
// write_picture_png.
int run_render(const Args& args) {
    const ParsedArgs parsed = parse_args(args, {"-o", "--view", "--width", "--height", "--azimuth", "--altitude",
                                                "--exaggeration", "--yaw", "--pitch", "--distance"});
    expect_positional(parsed, 1);
    const std::string output = png_output(parsed);
    const View view = view_option(parsed);
    const render::ReliefOptions relief = relief_options(parsed);
    const int size = generation::CANVAS_SIZE;

    if (view == View::relief) {
        // parse_args accepts the camera options for either view because it does not interpret
        // --view, so the choice is narrowed here.
        refuse_camera_options_for_relief(parsed);
        // Without a size the picture matches the grid the map is read at; with --width 800
        // --height 600 it is rendered at 800 x 600 instead.
        const auto [width, height] = picture_size(parsed, {size, size});
        const Heightmap16 map = read_heightmap_image(parsed.positional[0], size, size, stdout_log()).heightmap;
        write_picture_png(output, render::render_relief(map, relief, width, height));
        return 0;
    }
    const auto [width, height] = picture_size(parsed, {DEFAULT_3D_WIDTH, DEFAULT_3D_HEIGHT});
    const render::OrbitCamera camera = camera_options(parsed);
    const Heightmap16 map = read_heightmap_image(parsed.positional[0], size, size, stdout_log()).heightmap;
    // The scene is built from the map and the relief options, so the sun and the exaggeration
    // apply in 3D too. The camera and the picture size enter only at the render call.
    const render::TerrainScene scene(map, relief);
    render::SceneRenderer renderer;
    write_picture_png(output, renderer.render(scene, camera, width, height, render::MeshDetail::still));
    return 0;
}

}  // namespace quarlen::cli
