#pragma once
// The game engines a map is exported for, and what each accepts: heightmap sizes, file formats and
// the normal map's green-axis convention.

#include <optional>
#include <string>
#include <vector>

namespace quarlen::engine {

enum class Engine { unity, unreal, godot, generic };

// "unity", "unreal", "godot", "generic".
const char* engine_name(Engine engine);
// The engine of a name as engine_name writes it, letter case ignored.
std::optional<Engine> engine_from_name(const std::string& name);

// The heightmap sizes (samples along each side) the engine accepts, smallest first; empty when it
// accepts any size. Unity: 2^n + 1 from 33 to 4097 (TerrainData.heightmapResolution). Unreal: the
// landscape sizes its technical guide recommends (127, 253, 505, 1009, 2017, 4033, 8129). Godot's
// terrain add-ons and the generic export: any.
const std::vector<int>& accepted_sizes(Engine engine);
bool accepts_size(Engine engine, int size);
// "33, 65, 129, 257, 513, 1025, 2049, 4097", or "any size from 2 to 8193".
std::string accepted_sizes_text(Engine engine);
// The size an export takes by default for a map of `map_size`: the accepted size nearest to it (the
// larger of two as near), or the map's own size when any is accepted.
int nearest_accepted_size(Engine engine, int map_size);

// The sizes every export stays within.
inline constexpr int MIN_EXPORT_SIZE = 2;
inline constexpr int MAX_EXPORT_SIZE = 8193;

// The heightmap file extensions the engine imports, the first being what its importer expects by
// default: Unity ".raw" (16-bit little-endian, no header); Unreal ".png" (16-bit grey) or ".r16";
// Godot ".r16" or ".png"; generic every 16-bit format Quarlen writes.
const std::vector<std::string>& accepted_extensions(Engine engine);
// Why a heightmap named `path` cannot be exported for the engine (its extension is not one the engine
// imports, with the list); empty when it can.
std::string extension_problem(Engine engine, const std::string& path);

// Whether the engine reads a tangent-space normal map's green channel as pointing down the texture
// (DirectX, "Y-": Unreal) rather than up it (OpenGL, "Y+": Unity, Godot and the generic export).
bool green_points_down(Engine engine);

}  // namespace quarlen::engine
