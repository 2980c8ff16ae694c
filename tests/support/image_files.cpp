/*
 * Writes and reads raw files, and builds PNG and TIFF images with a chosen depth, channel count
 * and layout. For PNG, pack turns a sample function into packed rows, and png_file wraps such rows
 * in the signature and chunks that put_chunk and put_be32 frame. TIFF images go through libtiff
 * instead: write_tiff asks its callback for one sample at a time, and write_int32_tiff is a
 * narrower entry to it. Nothing is kept between calls.
 */
#include "tests/support/image_files.h"

#include <tiffio.h>
#include <zlib.h>

#include <QFile>
#include <cstring>
#include <string>

namespace quarlen::test {

void write_file(const QString& path, const Bytes& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

void write_not_an_image(const QString& path) {
    const std::string text = "this is no image";
    write_file(path, Bytes(text.begin(), text.end()));
}

QString data_file(const QString& relative) { return QStringLiteral(QUARLEN_TEST_DATA "/") + relative; }

// A file that cannot be opened gives the same empty result as an empty file.
Bytes read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

// PNG stores integers with the highest byte first: 0x01020304 is appended as 01 02 03 04.
void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// The length counts the data alone, while the CRC covers type and data but not the length, so
// those two are joined in body first. Only the first four characters of type are used.
void put_chunk(Bytes& out, const char* type, const Bytes& data) {
    put_be32(out, std::uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put_be32(out, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// Takes unfiltered rows of equal length, laid end to end; height must not be 0 when there are any.
// The header values are not compared with the rows, and an empty palette or empty rows leaves that
// chunk out.
Bytes png_file(std::uint32_t width, std::uint32_t height, int depth, int colour_type, const Bytes& rows,
               const Bytes& palette) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(), {std::uint8_t(depth), std::uint8_t(colour_type), 0, 0, 0});
    put_chunk(out, "IHDR", ihdr);
    if (!palette.empty()) put_chunk(out, "PLTE", palette);
    if (!rows.empty()) {
        const std::size_t row_bytes = rows.size() / height;
        Bytes filtered;
        for (std::uint32_t y = 0; y < height; ++y) {
            filtered.push_back(0);  // filter type None
            filtered.insert(filtered.end(), rows.begin() + y * row_bytes, rows.begin() + (y + 1) * row_bytes);
        }
        // compress needs room for the worst case and then sets size to the length it really used,
        // so the unused tail is cut off before the chunk is written.
        uLongf size = compressBound(uLong(filtered.size()));
        Bytes compressed(size);
        compress(compressed.data(), &size, filtered.data(), uLong(filtered.size()));
        compressed.resize(size);
        put_chunk(out, "IDAT", compressed);
    }
    put_chunk(out, "IEND", {});
    return out;
}

// Samples under 8 bits fill each byte from the high end: at depth 2, the values 1, 2, 3, 0 become
// 01101100, or 0x6C. They are joined without masking, so each value must fit its depth.
Bytes pack(int width, int height, int channels, int depth, const std::function<unsigned(int, int, int)>& fn) {
    Bytes out;
    for (int y = 0; y < height; ++y) {
        unsigned acc = 0;
        int bits = 0;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = fn(x, y, c);
                if (depth == 16) {
                    out.push_back(std::uint8_t(v >> 8));
                    out.push_back(std::uint8_t(v));
                } else if (depth == 8) {
                    out.push_back(std::uint8_t(v));
                } else {
                    acc = (acc << depth) | v;
                    bits += depth;
                    if (bits == 8) out.push_back(std::uint8_t(acc)), acc = 0, bits = 0;
                }
            }
        // Each row starts on a new byte. With one channel at depth 1 and width 10, two bits are
        // left over and move up by 6, leaving zeros below them.
        if (bits > 0) out.push_back(std::uint8_t(acc << (8 - bits)));
    }
    return out;
}

bool write_tiff(const QString& path, int width, int height, const TiffLayout& layout,
                const std::function<double(int, int, int)>& value) {
    TIFF* tif = TIFFOpen(path.toStdString().c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, layout.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    const int bytes = layout.bits / 8;
    const auto store = [&](std::uint8_t* dst, double v) {
        // Always copies four bytes, so this format needs layout.bits to be 32.
        if (layout.format == SAMPLEFORMAT_IEEEFP) {
            const float f = float(v);
            std::memcpy(dst, &f, 4);
        } else if (bytes == 4) {
            // Going through int32 keeps the bit pattern of negative values, -1 becoming
            // 0xFFFFFFFF; converting a negative double straight to unsigned is undefined.
            const auto u = layout.format == SAMPLEFORMAT_INT ? std::uint32_t(std::int32_t(v)) : std::uint32_t(v);
            std::memcpy(dst, &u, 4);
        } else if (bytes == 2) {
            const auto u = std::uint16_t(v);
            std::memcpy(dst, &u, 2);
        } else {
            *dst = std::uint8_t(v);
        }
    };
    bool written = true;
    if (layout.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        // The image is a single tile, so neither side may exceed 16. Cells outside the image stay
        // zero.
        Bytes tile(16 * 16 * layout.samples * bytes, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int s = 0; s < layout.samples; ++s)
                    store(&tile[((y * 16 + x) * layout.samples + s) * bytes], value(x, y, s));
        written = TIFFWriteEncodedTile(tif, 0, tile.data(), tmsize_t(tile.size())) >= 0;
    } else {
        // With all rows in one strip, each plane is exactly one strip and p serves as the strip
        // number: three separate planes give strips 0, 1 and 2.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        const int planes = layout.separate_planes ? layout.samples : 1;
        const int per_pixel = layout.separate_planes ? 1 : layout.samples;
        for (int p = 0; p < planes && written; ++p) {
            Bytes strip(std::size_t(width) * height * per_pixel * bytes);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int s = 0; s < per_pixel; ++s)
                        store(&strip[((std::size_t(y) * width + x) * per_pixel + s) * bytes],
                              value(x, y, layout.separate_planes ? p : s));
            written = TIFFWriteEncodedStrip(tif, p, strip.data(), tmsize_t(strip.size())) >= 0;
        }
    }
    TIFFClose(tif);
    return written;
}

// A double holds every 32-bit integer exactly, so passing through the callback of write_tiff loses
// nothing.
bool write_int32_tiff(const QString& path, int width, int height, const std::function<std::int32_t(int, int)>& value) {
    TiffLayout layout;
    layout.bits = 32;
    layout.format = SAMPLEFORMAT_INT;
    return write_tiff(path, width, height, layout, [&](int x, int y, int) { return double(value(x, y)); });
}

}  // namespace quarlen::test
