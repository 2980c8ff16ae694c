// libFuzzer target for elevation models read through GDAL: any bytes, read at 32 x 32 as a file named
// "input", so that the content picks the reader (a GeoTIFF's tags, an Erdas Imagine header, an ESRI or
// GRASS ASCII grid's first word send it to GDAL). Every input must be read or refused with
// HeightmapFileError; a crash, a sanitizer report, a leak, a time-out or an allocation beyond the
// fuzzer's limit is a finding. Seeds: tests/data/fuzz/elevation_corpus/.

#include <cstddef>
#include <cstdint>

#include "core/heightmap_io.h"
#include "core/internal/image_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quarlen::MemorySource bytes(data, static_cast<std::int64_t>(size));
    try {
        quarlen::codec::read_heightmap(bytes, "input", 32, 32, [](const std::string&) {});
    } catch (const quarlen::HeightmapFileError&) {}
    return 0;
}
