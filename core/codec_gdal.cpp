// Elevation models through the GDAL module, which is opened the first time such a file is read
// (core/internal/gdal_module.h), and the choice of which files go there.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "core/heightmap_io.h"
#include "core/internal/gdal_module.h"
#include "core/internal/image_codecs.h"
#include "core/internal/loadable_module.h"

namespace quarlen::codec {
namespace {

constexpr const char* MODULE_FILE = "libquarlen_gdal.so";

// Receives the decoded heights. The decoder asks for width by height and gets a pointer into the
// grid, whose memory is uninitialised, so it must write every cell. Another call replaces the grid
// and ends the earlier pointer's validity.
class HeightGrid final : public HeightSink {
public:
    float* heights(int width, int height) override {
        grid = FloatGrid::uninitialized(height, width);
        return grid.data();
    }
    FloatGrid grid;
};

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ends_with(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Names of the formats that only GDAL reads here.
bool has_elevation_name(const std::string& path) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken
    // as the name.
    const std::string name = lower(path.substr(path.find_last_of('/') + 1));
    for (const char* ext : ELEVATION_FILE_ENDINGS)
        if (ends_with(name, ext)) return true;
    return false;
}

// Contents that only GDAL reads here: Erdas Imagine, ESRI and GRASS ASCII grids, binary terrain.
bool has_elevation_content(ByteSource& file) {
    const std::string head = file.peek(32);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (head.rfind("EHFA_HEADER_TAG", 0) == 0 || head.rfind("binterr", 0) == 0) return true;
    std::size_t start = 0;
    while (start < head.size() && std::isspace(static_cast<unsigned char>(head[start]))) ++start;
    // Nine characters are enough for the longest keywords compared below. start is at most
    // head.size(), so substr cannot throw even when the head is empty or all blanks.
    const std::string word = lower(head.substr(start, 9));
    return word.rfind("ncols", 0) == 0 || word.rfind("nrows", 0) == 0 || word.rfind("xllcorner", 0) == 0 ||
           word.rfind("xllcenter", 0) == 0 || word.rfind("north:", 0) == 0;
}

// Builds the value from its most significant byte down, so little-endian input is walked
// backwards: bytes 2B 00 give 43. The caller makes sure that at + size lies within bytes and that
// size is at most 8.
std::uint64_t read_unsigned(const std::string& bytes, std::size_t at, int size, bool little_endian) {
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + (little_endian ? size - 1 - i : i)]);
        v = (v << 8) | byte;
    }
    return v;
}

// The tags that make a TIFF an elevation model: GeoTIFF's pixel scale, tie points, transformation and
// geo keys, and GDAL's no-data value.
bool is_geo_tag(std::uint64_t tag) {
    return tag == 33550 || tag == 33922 || tag == 34264 || tag == 34735 || tag == 42113;
}

// Bounds the buffer that a count taken from the file can ask for: at 20 bytes an entry, 81920
// bytes.
constexpr std::uint64_t MAX_SCANNED_TAGS = 4096;

}  // namespace

// Looks through the tags of the first directory only, and leaves the file at the position where it
// found it. Data too short for a header, or a directory offset outside the file, gives false.
bool is_georeferenced_tiff(ByteSource& file) {
    const std::string head = file.peek(16);
    if (head.size() < 8 || !(head.rfind("II", 0) == 0 || head.rfind("MM", 0) == 0)) return false;
    const bool little = head[0] == 'I';
    const bool big_tiff = read_unsigned(head, 2, 2, little) == 43;
    // A BigTIFF keeps its 8-byte directory offset in bytes 8 to 15, where a classic file has 4
    // bytes at 4.
    if (big_tiff && head.size() < 16) return false;
    const std::uint64_t ifd = big_tiff ? read_unsigned(head, 8, 8, little) : read_unsigned(head, 4, 4, little);
    const int count_size = big_tiff ? 8 : 2;
    const int entry_size = big_tiff ? 20 : 12;
    const std::int64_t at = file.pos();
    bool found = false;
    // The offset is compared while still unsigned, so a huge one is refused before the cast could
    // turn it negative.
    if (ifd > 0 && ifd < static_cast<std::uint64_t>(file.size()) && file.seek(static_cast<std::int64_t>(ifd))) {
        const std::string count_bytes = file.peek(count_size);
        if (count_bytes.size() == static_cast<std::size_t>(count_size)) {
            const std::uint64_t count = std::min(read_unsigned(count_bytes, 0, count_size, little), MAX_SCANNED_TAGS);
            // peek did not move the position, so the count has to be stepped over here.
            file.seek(static_cast<std::int64_t>(ifd) + count_size);
            const std::string entries = file.peek(static_cast<std::int64_t>(count) * entry_size);
            // Each entry begins with its 2-byte tag, so a last entry cut short by the end of the
            // file still counts if its tag is whole.
            for (std::size_t e = 0; e + 2 <= entries.size() && !found; e += entry_size)
                found = is_geo_tag(read_unsigned(entries, e, 2, little));
        }
    }
    file.seek(at);
    return found;
}

// The name is tried first because it needs no reading. The other tests restore the position, so
// whichever decoder is chosen starts where the file stood.
bool is_elevation_file(ByteSource& file, const std::string& path) {
    return has_elevation_name(path) || has_elevation_content(file) || is_georeferenced_tiff(file);
}

ElevationSamples decode_with_gdal(ByteSource& file, const std::string& path, bool in_memory,
                                  const HeaderFn& on_header) {
    const auto& decoder = module_function<GdalDecodeFn>(MODULE_FILE, QUARLEN_GDAL_MODULE, GDAL_DECODE_SYMBOL);
    if (!decoder.call)
        fail_read(path, "elevation models are read with GDAL, which could not be loaded (" + decoder.problem + ")");
    ElevationFacts facts;
    // Runs inside the decoder's call and reads facts by reference, so the module must have filled
    // in the byte bounds before it calls this. The header is reported first, so the caller learns
    // the size even of a file the checks then refuse. Widening before the product matters: 50000 x
    // 50000 cells already exceed an int.
    const HeaderFn checked_header = [&](const ImageHeader& header) {
        on_header(header);
        check_compressed_size(file.size(), facts.smallest_file_bytes, header.width, header.height, path);
        check_decoded_bytes(facts.largest_block_bytes, "one block of the file", path);
        check_decoded_bytes(static_cast<long long>(header.width) * header.height * 4, "the heights", path);
    };
    HeightGrid grid;
    // GDAL is given an absolute path, so that no name is taken for its open syntaxes ("GTIFF_DIR:1:x.tif").
    std::error_code error;
    // For data in memory the path is only a name and stays as given. The overload with an error
    // code does not throw on a system error; the call below then falls back to the original path.
    const std::filesystem::path absolute =
        in_memory ? std::filesystem::path(path) : std::filesystem::absolute(path, error);
    const std::string problem =
        decoder.call(error ? path : absolute.string(), file, in_memory, checked_header, grid, facts);
    // Has to precede the return, since after a failure the grid may be empty or partly written.
    if (!problem.empty()) fail_read(path, problem);
    return {std::move(grid.grid), facts.driver, CellSize{facts.cell_x_m, facts.cell_y_m}, facts.geographic};
}

}  // namespace quarlen::codec
