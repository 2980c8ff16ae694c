#pragma once
// Writing image files byte by byte for reader tests: PNGs assembled with zlib (independent of the
// libpng reader) and TIFFs of any layout with libtiff.

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace quarlen::test {

using Bytes = std::vector<std::uint8_t>;

void write_file(const QString& path, const Bytes& bytes);
// A file named like an image that holds a line of text, which no reader accepts.
void write_not_an_image(const QString& path);
// A file under tests/data in the source tree, by its path relative to that folder.
QString data_file(const QString& relative);
Bytes read_file(const QString& path);

void put_be32(Bytes& out, std::uint32_t v);
// Appends a PNG chunk (length, type, data, CRC).
void put_chunk(Bytes& out, const char* type, const Bytes& data);

// A PNG file from packed rows (`rows` holds height rows of row_bytes each, no filter bytes).
Bytes png_file(std::uint32_t width, std::uint32_t height, int depth, int colour_type, const Bytes& rows,
               const Bytes& palette = {});

// Packs one value per pixel and channel from fn(x, y, channel) into big-endian samples of `depth` bits.
Bytes pack(int width, int height, int channels, int depth, const std::function<unsigned(int, int, int)>& fn);

// The sample layout of a TIFF fixture (libtiff's tag values).
struct TiffLayout {
    int samples = 1;
    int bits = 16;
    int format = 1;       // SAMPLEFORMAT_UINT
    int photometric = 1;  // PHOTOMETRIC_MINISBLACK
    bool separate_planes = false;
    bool tiled = false;  // one 16 x 16 tile holding the whole image (at most 16 x 16)
};

// A TIFF of width x height; value(x, y, sample) gives each sample (integers, or the float value).
// Returns false when libtiff could not write it.
bool write_tiff(const QString& path, int width, int height, const TiffLayout& layout,
                const std::function<double(int, int, int)>& value);

// A single-channel 32-bit signed integer TIFF.
bool write_int32_tiff(const QString& path, int width, int height, const std::function<std::int32_t(int, int)>& value);

}  // namespace quarlen::test
