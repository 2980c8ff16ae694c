/*
 * Holds the per-engine rules that the export checks against: names, sizes, heightmap extensions
 * and the direction of the normal map's green axis. The size functions all read accepted_sizes,
 * where an empty list stands for "no fixed list" and switches them to the general minimum and
 * maximum. Likewise extension_problem both tests and words its message from accepted_extensions,
 * so a change to a list reaches the checks and the texts together.
 */
#include "engine_export/engines.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/heightmap_io.h"

namespace quarlen::engine {
namespace {

std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, so bytes of 0x80 and above go
    // through unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// ".png", or "" for a name without an extension.
std::string extension_of(const std::string& path) {
    const std::string ext = lower_extension(path);
    return ext.empty() ? ext : "." + ext;
}

}  // namespace

const char* engine_name(Engine engine) {
    switch (engine) {
        case Engine::unity:
            return "unity";
        case Engine::unreal:
            return "unreal";
        case Engine::godot:
            return "godot";
        case Engine::generic:
            break;
    }
    return "generic";
}

// "Unreal" and "UNREAL" both match, but spaces are not trimmed. An unknown name gives nullopt and
// does not fall back to generic.
std::optional<Engine> engine_from_name(const std::string& name) {
    for (const Engine e : {Engine::unity, Engine::unreal, Engine::godot, Engine::generic})
        if (lower(name) == engine_name(e)) return e;
    return std::nullopt;
}

// The lists are static, so the returned references stay valid for the whole run. Keep each list
// ascending and non-empty unless any size is meant: an empty one also lifts the square-tile rule
// in the export.
const std::vector<int>& accepted_sizes(Engine engine) {
    static const std::vector<int> unity = {33, 65, 129, 257, 513, 1025, 2049, 4097};
    static const std::vector<int> unreal = {127, 253, 505, 1009, 2017, 4033, 8129};
    static const std::vector<int> any;
    switch (engine) {
        case Engine::unity:
            return unity;
        case Engine::unreal:
            return unreal;
        default:
            return any;
    }
}

bool accepts_size(Engine engine, int size) {
    const std::vector<int>& sizes = accepted_sizes(engine);
    if (sizes.empty()) return size >= MIN_EXPORT_SIZE && size <= MAX_EXPORT_SIZE;
    return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

std::string accepted_sizes_text(Engine engine) {
    const std::vector<int>& sizes = accepted_sizes(engine);
    if (sizes.empty())
        return "any size from " + std::to_string(MIN_EXPORT_SIZE) + " to " + std::to_string(MAX_EXPORT_SIZE);
    std::string text;
    for (const int s : sizes) text += (text.empty() ? "" : ", ") + std::to_string(s);
    return text;
}

int nearest_accepted_size(Engine engine, int map_size) {
    const std::vector<int>& sizes = accepted_sizes(engine);
    if (sizes.empty()) return std::clamp(map_size, MIN_EXPORT_SIZE, MAX_EXPORT_SIZE);
    int best = sizes.front();
    for (const int s : sizes)
        if (std::abs(s - map_size) <= std::abs(best - map_size)) best = s;
    return best;
}

const std::vector<std::string>& accepted_extensions(Engine engine) {
    static const std::vector<std::string> unity = {".raw"};
    static const std::vector<std::string> unreal = {".png", ".r16"};
    static const std::vector<std::string> godot = {".r16", ".png"};
    static const std::vector<std::string> generic = {".png", ".tif", ".tiff", ".pgm", ".r16", ".raw"};
    switch (engine) {
        case Engine::unity:
            return unity;
        case Engine::unreal:
            return unreal;
        case Engine::godot:
            return godot;
        case Engine::generic:
            break;
    }
    return generic;
}

// The comparison ignores letter case because the path's extension is lowered first, so the lists
// must stay in lower case and keep their dots.
std::string extension_problem(Engine engine, const std::string& path) {
    const std::vector<std::string>& extensions = accepted_extensions(engine);
    const std::string ext = extension_of(path);
    if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) return {};
    std::string list;
    // Puts " or " before the last entry and commas between the others: ".png or .r16", or ".png,
    // .tif, .tiff, .pgm, .r16 or .raw".
    for (std::size_t i = 0; i < extensions.size(); ++i)
        list += (i == 0 ? "" : i + 1 == extensions.size() ? " or " : ", ") + extensions[i];
    return std::string(engine_name(engine)) + " heightmaps are named " + list +
           (ext.empty() ? ", and the name has no extension" : ", not " + ext);
}

bool green_points_down(Engine engine) { return engine == Engine::unreal; }

}  // namespace quarlen::engine
