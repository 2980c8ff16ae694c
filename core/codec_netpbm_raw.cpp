// Binary PGM (P5) and headerless 16-bit little-endian heightmaps (".r16" / ".raw", the format game
// engines import).

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <vector>

#include "core/heightmap_io.h"
#include "core/internal/image_codecs.h"

namespace quarlen::codec {
namespace {

// A 16-bit sample stored in the given byte order, in host order; the same swap turns it back.
std::uint16_t swap_unless(std::endian order, std::uint16_t v) {
    // The operands widen to int, so the cast drops the bits shifted above 16: 0x1234 becomes
    // 0x3412.
    return std::endian::native == order ? v : static_cast<std::uint16_t>((v << 8) | (v >> 8));
}
std::uint16_t from_big_endian(std::uint16_t v) { return swap_unless(std::endian::big, v); }
std::uint16_t from_little_endian(std::uint16_t v) { return swap_unless(std::endian::little, v); }

// ---- PGM header ---------------------------------------------------------------------------------------

// Reads the header's fields one at a time: whitespace and '#' comments separate them.
class PgmHeaderReader {
public:
    PgmHeaderReader(ByteSource& file, const std::string& path) : file_(file), path_(path) {}

    // The next decimal field, at most `max`.
    long long number(long long max) {
        char c = skip_space_and_comments();
        if (!std::isdigit(static_cast<unsigned char>(c))) fail_read(path_, "the PGM header is corrupt");
        long long value = 0;
        while (std::isdigit(static_cast<unsigned char>(c))) {
            value = value * 10 + (c - '0');
            // Testing after each digit keeps value at or below max before the next multiplication,
            // so a long run of digits cannot overflow it.
            if (value > max) fail_read(path_, "the PGM header gives a value out of range");
            c = next();
        }
        // Exactly one whitespace byte is taken here. After the last field the next byte is already
        // a sample, and it may happen to equal a space or '#'.
        if (!std::isspace(static_cast<unsigned char>(c))) fail_read(path_, "the PGM header is corrupt");
        return value;  // the single whitespace after the last field has been consumed
    }

private:
    char next() {
        char c = 0;
        if (file_.read(&c, 1) != 1) fail_read(path_, "the PGM file is truncated");
        return c;
    }

    // Returns the first byte of the next field. That byte is already consumed, so number() must
    // start from it rather than read again.
    char skip_space_and_comments() {
        char c = next();
        while (std::isspace(static_cast<unsigned char>(c)) || c == '#') {
            if (c == '#')
                while (c != '\n' && c != '\r') c = next();
            // After a comment c holds the line end, and this steps past it.
            c = next();
        }
        return c;
    }

    // The same source decode_pgm reads from, so its position stands at the first sample once the
    // last field is read.
    ByteSource& file_;
    const std::string& path_;
};

// Stretches samples of a PGM whose maxval is not 255 / 65535 to the full range of their type.
template <class Samples>
void stretch_to_full_range(Samples& samples, unsigned maxval, unsigned full) {
    using T = typename Samples::value_type;
    if (maxval == full) return;
    // Adding maxval / 2 rounds to nearest: with maxval 100 and full 255, sample 50 gives (12750 +
    // 50) / 100 = 128. Samples above maxval count as maxval, which keeps the result within full.
    // The largest product, 65534 * 65535, still fits 32 unsigned bits.
    for (T& v : samples) v = static_cast<T>((std::min<unsigned>(v, maxval) * full + maxval / 2) / maxval);
}

}  // namespace

GreySamples decode_pgm(ByteSource& file, const std::string& path, const HeaderFn& on_header) {
    char magic[2];
    if (!file.read_exactly(magic, 2)) fail_read(path, "the PGM file is truncated");
    PgmHeaderReader header(file, path);
    // The fields must be read in this order, width first. The limit keeps each size within int.
    const int width = static_cast<int>(header.number(0x7fffffff));
    const int height = static_cast<int>(header.number(0x7fffffff));
    const unsigned maxval = static_cast<unsigned>(header.number(65535));
    // number() accepts 0, and a zero maxval would become a divisor in stretch_to_full_range.
    if (width == 0 || height == 0 || maxval == 0) fail_read(path, "the PGM header is corrupt");
    // Samples take two bytes, high byte first, as soon as maxval exceeds 255.
    const bool sixteen_bit = maxval > 255;
    // The layout is reported before memory is taken for the samples.
    on_header({sixteen_bit ? "I;16" : "L", width, height});

    // Multiplied as size_t, since the product of two valid sizes can exceed int.
    const std::size_t count = std::size_t(width) * height;
    // Binary PGM is not compressed: the file holds every sample.
    check_compressed_size(file.size(), static_cast<long long>(count) * (sixteen_bit ? 2 : 1), width, height, path);
    if (sixteen_bit) {
        Heightmap16 map(height, width);
        if (!file.read_exactly(map.data(), std::int64_t(count * 2))) fail_read(path, "the PGM file is truncated");
        // Swapping comes before stretching, which needs the samples' real values.
        for (auto& v : map) v = from_big_endian(v);
        stretch_to_full_range(map.values(), maxval, 65535);
        return map;
    }
    Gray8Grid grey(height, width);
    if (!file.read_exactly(grey.data(), std::int64_t(count))) fail_read(path, "the PGM file is truncated");
    stretch_to_full_range(grey.values(), maxval, 255);
    return grey;
}

GreySamples decode_raw16(ByteSource& file, const std::string& path, const HeaderFn& on_header) {
    const std::int64_t bytes = file.size();
    // The side is derived from the length alone: 526338 bytes are 263169 samples, so side 513.
    const auto side = static_cast<long long>(std::llround(std::sqrt(double(bytes) / 2.0)));
    // The rounded root is confirmed in integers: 10 bytes give side 2, but 2 * 2 * 2 is 8, so the
    // file is refused. An empty file gives side 0 and is refused too.
    if (bytes % 2 != 0 || side < 1 || 2 * side * side != bytes || side > 0x7fffffff)
        fail_read(path,
                  "a .r16/.raw heightmap must hold 2 x n x n bytes (a square map of 16-bit samples), but this "
                  "file has " +
                      std::to_string(bytes) + " bytes");
    const int n = static_cast<int>(side);
    on_header({"I;16", n, n});
    Heightmap16 map(n, n);
    // The length matched exactly above, so a short read means that reading failed or the file has
    // shrunk.
    if (!file.read_exactly(map.data(), bytes))
        fail_read(path, "the file could not be read" + error_suffix(file.error()));
    for (auto& v : map) v = from_little_endian(v);
    return map;
}

namespace {

// Writes the samples of each row in the given byte order.
void write_rows(ByteSink& out, const Heightmap16& map, bool big_endian, const std::string& path) {
    // One row is converted at a time, leaving the caller's map untouched and needing no second
    // grid.
    std::vector<std::uint16_t> row(map.cols());
    for (int y = 0; y < map.rows(); ++y) {
        const std::uint16_t* src = map.row(y);
        for (int x = 0; x < map.cols(); ++x) row[x] = big_endian ? from_big_endian(src[x]) : from_little_endian(src[x]);
        if (!out.write(row.data(), std::int64_t(row.size() * 2)))
            fail_write(path, "writing the file failed" + error_suffix(out.error()));
    }
}

}  // namespace

void encode_pgm(ByteSink& out, const Heightmap16& map, const std::string& path) {
    // Columns come before rows, as decode_pgm reads them. A maxval of 65535 lets samples read back
    // unstretched.
    const std::string header = "P5\n" + std::to_string(map.cols()) + " " + std::to_string(map.rows()) + "\n65535\n";
    if (!out.write(header.data(), std::int64_t(header.size())))
        fail_write(path, "writing the file failed" + error_suffix(out.error()));
    write_rows(out, map, true, path);
}

// No size is stored, and decode_raw16 accepts only square maps.
void encode_raw16(ByteSink& out, const Heightmap16& map, const std::string& path) { write_rows(out, map, false, path); }

}  // namespace quarlen::codec
