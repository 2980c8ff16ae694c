// libFuzzer target for the heightmap reader: any bytes, read at 32 x 32 twice: once under a name
// whose extension is the format the first bytes announce ("input.png", "input.tif", ...), as a user's
// file would be named, and once as "input.r16", since the headerless raw reader is picked by the
// name's extension alone and so takes any bytes. Every input must be read or refused with
// HeightmapFileError; a crash, a sanitizer report, a leak, a time-out or an allocation beyond the
// fuzzer's limit is a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/heightmap_io.h"
#include "core/internal/image_codecs.h"

namespace {

// The file name a file with these first bytes would have: its format's usual extension, or none for
// bytes that announce no format the reader knows by content (those go to Qt's plugins).
std::string name_by_content(const std::uint8_t* data, std::size_t size) {
    const auto starts_with = [&](const char* magic, std::size_t length) {
        return size >= length && std::memcmp(data, magic, length) == 0;
    };
    if (starts_with("\x89PNG", 4)) return "input.png";
    if (starts_with("II*\0", 4) || starts_with("MM\0*", 4) || starts_with("II+\0", 4) || starts_with("MM\0+", 4))
        return "input.tif";
    if (starts_with("\xFF\xD8", 2)) return "input.jpg";
    if (starts_with("P5", 2)) return "input.pgm";
    if (starts_with("BM", 2)) return "input.bmp";
    if (starts_with("GIF8", 4)) return "input.gif";
    return "input";
}

void read_as(const std::uint8_t* data, std::size_t size, const std::string& name) {
    quarlen::MemorySource bytes(data, static_cast<std::int64_t>(size));
    try {
        quarlen::codec::read_heightmap(bytes, name, 32, 32, [](const std::string&) {});
    } catch (const quarlen::HeightmapFileError&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    read_as(data, size, name_by_content(data, size));
    read_as(data, size, "input.r16");
    return 0;
}
