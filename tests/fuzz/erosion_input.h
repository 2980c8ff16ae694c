#pragma once
// Erosion runs made from arbitrary bytes, and what must hold after every run: shared by the erosion's
// fuzz target and the test that replays its seeds and findings in the normal build.
//
// The bytes, in order (missing bytes read as 0):
//   1 byte   the preset (its index in EROSION_PRESETS, modulo their count)
//   1 byte   the rows, 16 + byte % 113 (16 ... 128)
//   1 byte   the columns, the same way
//   1 byte   the map's shape: 0 samples from the bytes, 1 a cone, 2 a tilted plane, 3 noise (modulo 4)
//   1 byte   the threads every parallel step is given, 1 + byte % 4
//   4 bytes  the random seed (little-endian); seed % 3 also picks the instruction set (0 plain x86-64,
//            1 AVX2, 2 AVX-512, lowered to what the processor has)
//   2 bytes  for each setting of EROSION_SETTING_SPECS in its order: its place in the setting's range,
//            0 for the least, 65535 for the most (little-endian)
//   the rest the map's samples (shape 0, two bytes a sample, repeated to fill the map) or bumps added
//            to the shape, a signed byte a cell
// The droplets, the river steps and the thermal iterations are then capped (the FUZZ_MAX_ figures
// below) so that a run stays short.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/grid.h"
#include "erosion/erosion_settings.h"

namespace quarlen::test {

// The most work a run made from bytes may ask for.
inline constexpr std::int64_t FUZZ_MAX_DROPLET_STEPS = 60000;  // droplets x lifetime
inline constexpr int FUZZ_MAX_RIVER_STEPS = 6;
inline constexpr int FUZZ_MAX_THERMAL_ITERATIONS = 200;  // as the plan counts them on the map

struct ErosionCase {
    Heightmap16 map;
    erosion::ErosionSettings settings;
    std::uint32_t seed = 0;
    int threads = 1;
};

// The run the bytes describe.
ErosionCase erosion_case_from_bytes(const std::uint8_t* data, std::size_t size);

// Runs the case and returns what went wrong, or an empty string when every rule held: the run finishes
// (or refuses a brush too wide for the map with std::invalid_argument); every height is finite and
// within the scale; sea cells keep their heights; the volumes are finite (and what was carried away not
// below nothing beyond rounding); the eroded map and its masks
// have the input's size; and the run gives the same bytes on the case's threads and instruction set as
// on one thread at the processor's best.
std::string erosion_case_faults(const ErosionCase& run);

}  // namespace quarlen::test
