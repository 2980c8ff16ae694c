// Binary PGM (P5) and headerless 16-bit little-endian heightmaps (".r16" / ".raw", the format game
// engines import).

#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "core/heightmap_io.h"
#include "core/internal/image_codecs.h"

namespace quarlen::codec {
namespace {

// ---- PGM header ---------------------------------------------------------------------------------------

// Reads the header's fields one at a time: whitespace and '#' comments separate them.
class PgmHeaderReader {
public:
    PgmHeaderReader(QIODevice& file, const std::string& path) : file_(file), path_(path) {}

    // The next decimal field, at most `max`.
    long long number(long long max) {
        char c = skip_space_and_comments();
        if (!std::isdigit(static_cast<unsigned char>(c))) fail_read(path_, "the PGM header is corrupt");
        long long value = 0;
        while (std::isdigit(static_cast<unsigned char>(c))) {
            value = value * 10 + (c - '0');
            if (value > max) fail_read(path_, "the PGM header gives a value out of range");
            c = next();
        }
        if (!std::isspace(static_cast<unsigned char>(c))) fail_read(path_, "the PGM header is corrupt");
        return value;  // the single whitespace after the last field has been consumed
    }

private:
    char next() {
        char c = 0;
        if (!file_.getChar(&c)) fail_read(path_, "the PGM file is truncated");
        return c;
    }

    char skip_space_and_comments() {
        char c = next();
        while (std::isspace(static_cast<unsigned char>(c)) || c == '#') {
            if (c == '#')
                while (c != '\n' && c != '\r') c = next();
            c = next();
        }
        return c;
    }

    QIODevice& file_;
    const std::string& path_;
};

// Stretches samples of a PGM whose maxval is not 255 / 65535 to the full range of their type.
template <class Samples>
void stretch_to_full_range(Samples& samples, unsigned maxval, unsigned full) {
    using T = typename Samples::value_type;
    if (maxval == full) return;
    for (T& v : samples) v = static_cast<T>((std::min<unsigned>(v, maxval) * full + maxval / 2) / maxval);
}

}  // namespace

GreySamples decode_pgm(QIODevice& file, const std::string& path, const HeaderFn& on_header) {
    char magic[2];
    if (!read_exactly(file, magic, 2)) fail_read(path, "the PGM file is truncated");
    PgmHeaderReader header(file, path);
    const int width = static_cast<int>(header.number(0x7fffffff));
    const int height = static_cast<int>(header.number(0x7fffffff));
    const unsigned maxval = static_cast<unsigned>(header.number(65535));
    if (width == 0 || height == 0 || maxval == 0) fail_read(path, "the PGM header is corrupt");
    const bool sixteen_bit = maxval > 255;
    on_header({sixteen_bit ? "I;16" : "L", width, height});

    const std::size_t count = std::size_t(width) * height;
    // Binary PGM is not compressed: the file holds every sample.
    check_compressed_size(file.size(), static_cast<long long>(count) * (sixteen_bit ? 2 : 1), width, height, path);
    if (sixteen_bit) {
        Heightmap16 map(height, width);
        if (!read_exactly(file, map.data(), qint64(count * 2))) fail_read(path, "the PGM file is truncated");
        for (auto& v : map) v = qFromBigEndian(v);
        stretch_to_full_range(map.values(), maxval, 65535);
        return map;
    }
    Gray8Grid grey(height, width);
    if (!read_exactly(file, grey.data(), qint64(count))) fail_read(path, "the PGM file is truncated");
    stretch_to_full_range(grey.values(), maxval, 255);
    return grey;
}

GreySamples decode_raw16(QIODevice& file, const std::string& path, const HeaderFn& on_header) {
    const qint64 bytes = file.size();
    const auto side = static_cast<long long>(std::llround(std::sqrt(double(bytes) / 2.0)));
    if (bytes % 2 != 0 || side < 1 || 2 * side * side != bytes || side > 0x7fffffff)
        fail_read(path,
                  "a .r16/.raw heightmap must hold 2 x n x n bytes (a square map of 16-bit samples), but this "
                  "file has " +
                      std::to_string(bytes) + " bytes");
    const int n = static_cast<int>(side);
    on_header({"I;16", n, n});
    Heightmap16 map(n, n);
    if (!read_exactly(file, map.data(), bytes))
        fail_read(path, "the file could not be read" + device_error_suffix(file));
    for (auto& v : map) v = qFromLittleEndian(v);
    return map;
}

namespace {

// Writes the samples of each row in the given byte order.
void write_rows(QIODevice& out, const Heightmap16& map, bool big_endian, const std::string& path) {
    std::vector<std::uint16_t> row(map.cols());
    for (int y = 0; y < map.rows(); ++y) {
        const std::uint16_t* src = map.row(y);
        for (int x = 0; x < map.cols(); ++x) row[x] = big_endian ? qToBigEndian(src[x]) : qToLittleEndian(src[x]);
        const qint64 size = qint64(row.size() * 2);
        if (out.write(reinterpret_cast<const char*>(row.data()), size) != size)
            fail_write(path, "writing the file failed" + device_error_suffix(out));
    }
}

}  // namespace

void encode_pgm(QIODevice& out, const Heightmap16& map, const std::string& path) {
    const std::string header = "P5\n" + std::to_string(map.cols()) + " " + std::to_string(map.rows()) + "\n65535\n";
    if (out.write(header.data(), qint64(header.size())) != qint64(header.size()))
        fail_write(path, "writing the file failed" + device_error_suffix(out));
    write_rows(out, map, true, path);
}

void encode_raw16(QIODevice& out, const Heightmap16& map, const std::string& path) {
    write_rows(out, map, false, path);
}

}  // namespace quarlen::codec
