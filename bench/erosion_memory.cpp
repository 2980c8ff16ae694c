// The peak memory of one erosion in a process of its own: reads a square .r16 map, runs the "Full" preset
// at 100 % on it and prints the map's cells and the process's peak resident memory (everything the
// process held at its height, the program and the map included). bench_erosion runs it.
//
//   quarlen_erosion_memory MAP.r16 SIZE

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/heightmap_io.h"
#include "core/process_memory.h"
#include "erosion/erosion.h"

namespace {

// A "Vm...:" line of /proc/self/status, in KiB.
long status_kib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quarlen_erosion_memory MAP.r16 SIZE\n");
        return 2;
    }
    quarlen::keep_freed_memory();  // as the programs run
    const int size = std::atoi(argv[2]);
    const quarlen::Heightmap16 map =
        quarlen::read_heightmap_image(argv[1], size, size, [](const std::string&) {}).heightmap;
    quarlen::Rng rng(1);
    const quarlen::erosion::ErosionResult result = quarlen::erosion::erode(map, {}, rng);
    std::printf("cells %zu peak_kib %ld\n", result.map.size(), status_kib("VmHWM"));
    return 0;
}
