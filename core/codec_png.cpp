// PNG through libpng: the header is read by hand from the fixed IHDR offsets so that the mode name and
// size are known before libpng allocates anything; decoding and encoding use libpng directly, which
// gives exact layouts (grey with alpha, bilevel, 16-bit colour) and a fast, standard 16-bit writer.

#include <png.h>
#include <zlib.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "core/heightmap_io.h"
#include "core/internal/image_codecs.h"

namespace quarlen::codec {
namespace {

// What the IHDR chunk says.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
};

std::uint32_t big_endian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

bool valid_depth(int colour_type, int depth) {
    switch (colour_type) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
    }
    return false;
}

// Signature (8 bytes), then the IHDR chunk: length 13, "IHDR", width, height, depth, colour type, ...
PngHeader read_png_header(ByteSource& file, const std::string& path) {
    const std::string head = file.peek(33);
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    // The CRC covers the chunk type and data; checking it first keeps a damaged size from being used.
    if (head.size() < 33 || big_endian32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0 ||
        crc32(0, p + 12, 17) != big_endian32(p + 29))
        fail_read(path, "the PNG file is truncated or corrupt (no valid IHDR header)");
    PngHeader h;
    h.width = big_endian32(p + 16);
    h.height = big_endian32(p + 20);
    h.bit_depth = p[24];
    h.colour_type = p[25];
    if (h.width == 0 || h.height == 0 || h.width > 0x7fffffffu || h.height > 0x7fffffffu)
        fail_read(path, "the PNG header gives an invalid image size");
    if (!valid_depth(h.colour_type, h.bit_depth))
        fail_read(path, "the PNG header gives an invalid pixel layout (colour type " + std::to_string(h.colour_type) +
                            ", bit depth " + std::to_string(h.bit_depth) + ")");
    return h;
}

const char* png_mode_name(const PngHeader& h) {
    switch (h.colour_type) {
        case 0:
            return h.bit_depth == 1 ? "1" : h.bit_depth == 16 ? "I;16" : "L";
        case 2:
            return "RGB";
        case 3:
            return "P";
        case 4:
            return "LA";
        default:
            return "RGBA";
    }
}

int png_channels(int colour_type) {
    switch (colour_type) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
    }
    return 1;  // grey, palette
}

// Deflate turns at best 2 bits into a 258-byte match: it expands at most 1032 : 1. A PNG's data
// decompresses to at least one filter byte and the packed samples of every row (interlacing only
// adds more), so a file smaller than that over 1032 cannot hold the image.
constexpr long long DEFLATE_BEST_RATIO = 1032;

long long smallest_png_data(const PngHeader& h) {
    const long long row_bytes = (static_cast<long long>(h.width) * png_channels(h.colour_type) * h.bit_depth + 7) / 8;
    return static_cast<long long>(h.height) * (1 + row_bytes) / DEFLATE_BEST_RATIO;
}

// Shared by libpng's callbacks: the bytes read or written and the first error message.
struct PngIo {
    ByteSource* source = nullptr;
    ByteSink* sink = nullptr;
    char error[256] = {};
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
    if (io->error[0] == '\0') std::snprintf(io->error, sizeof io->error, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}  // warnings (bad ancillary chunks) do not stop us

void read_from_source(png_structp png, png_bytep data, std::size_t length) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    if (!io->source->read_exactly(data, static_cast<std::int64_t>(length))) png_error(png, "the file ends too early");
}

void write_to_sink(png_structp png, png_bytep data, std::size_t length) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    if (!io->sink->write(data, static_cast<std::int64_t>(length))) png_error(png, "writing the file failed");
}

void flush_sink(png_structp) {}

// Asks libpng for rows of `channels` samples of `depth` bits: grey16 stays 16-bit (host byte order),
// everything else becomes 8-bit grey (1 channel) or 8-bit RGB (3 channels), alpha dropped.
void set_read_transforms(png_structp png, const PngHeader& h) {
    if (h.bit_depth == 16) {
        if (h.colour_type == 0) {
            if constexpr (std::endian::native == std::endian::little) png_set_swap(png);
        } else {
            png_set_scale_16(png);
        }
    }
    if (h.colour_type == 0 && h.bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (h.colour_type == 3) png_set_palette_to_rgb(png);
    png_set_strip_alpha(png);
    png_set_interlace_handling(png);
}

// libpng reports errors by longjmp, so this function holds no object with a destructor; buffers
// belong to the caller. Returns false with io.error set on failure.
bool run_png_decode(PngIo& io, const PngHeader& h, int channels, int depth, png_bytep* rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, on_png_error, on_png_warning);
    if (!png) {
        std::snprintf(io.error, sizeof io.error, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(io.error, sizeof io.error, "libpng could not start");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &io, read_from_source);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);  // the size was checked against our own limit
    png_read_info(png, info);
    if (png_get_image_width(png, info) != h.width || png_get_image_height(png, info) != h.height)
        png_error(png, "the header changed while reading");
    set_read_transforms(png, h);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != channels || png_get_bit_depth(png, info) != depth)
        png_error(png, "unexpected pixel layout after conversion");
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void decode_rows(ByteSource& file, const std::string& path, const PngHeader& h, int channels, int depth,
                 std::uint8_t* pixels, std::size_t row_bytes) {
    std::vector<png_bytep> rows(h.height);
    for (std::uint32_t y = 0; y < h.height; ++y) rows[y] = pixels + y * row_bytes;
    PngIo io;
    io.source = &file;
    if (!run_png_decode(io, h, channels, depth, rows.data()))
        fail_read(path, std::string("the PNG data is truncated or corrupt (") + io.error + ")");
}

}  // namespace

GreySamples decode_png(ByteSource& file, const std::string& path, const HeaderFn& on_header) {
    const PngHeader h = read_png_header(file, path);
    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height);
    on_header({png_mode_name(h), width, height});
    check_compressed_size(file.size(), smallest_png_data(h), width, height, path);

    if (h.colour_type == 0 && h.bit_depth == 16) {
        Heightmap16 map(height, width);
        decode_rows(file, path, h, 1, 16, reinterpret_cast<std::uint8_t*>(map.data()), std::size_t(width) * 2);
        return map;
    }
    if (h.colour_type == 0 || h.colour_type == 4) {
        Gray8Grid grey(height, width);
        decode_rows(file, path, h, 1, 8, grey.data(), std::size_t(width));
        return grey;
    }
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    decode_rows(file, path, h, 3, 8, rgb.data(), std::size_t(width) * 3);
    Gray8Grid grey(height, width);
    luma_of_pixels(rgb.data(), grey.size(), 3, grey.data());
    return grey;
}

namespace {

// What an encoder writes: `height` rows of `row_bytes` bytes, 16-bit samples in host byte order.
struct PngRows {
    int width = 0;
    int height = 0;
    int bit_depth = 8;
    int colour_type = PNG_COLOR_TYPE_GRAY;
    const std::uint8_t* first_row = nullptr;
    std::size_t row_bytes = 0;
};

// Fast settings: deflate level 1 and the Sub filter on every row. Deflate is nearly all of the cost;
// on terrain, Sub gives the smallest files of the single filters at the same speed, and letting
// libpng try every filter per row costs about 1.7 times as much for a larger file.
bool run_png_encode(PngIo& io, const PngRows& picture) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, on_png_error, on_png_warning);
    if (!png) {
        std::snprintf(io.error, sizeof io.error, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(io.error, sizeof io.error, "libpng could not start");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &io, write_to_sink, flush_sink);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 picture.bit_depth, picture.colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    // PNG samples are big-endian.
    if (picture.bit_depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    for (int y = 0; y < picture.height; ++y) png_write_row(png, picture.first_row + y * picture.row_bytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void encode(ByteSink& out, const PngRows& picture, const std::string& path) {
    PngIo io;
    io.sink = &out;
    if (!run_png_encode(io, picture)) fail_write(path, std::string(io.error) + error_suffix(out.error()));
}

}  // namespace

void encode_png(ByteSink& out, const Heightmap16& map, const std::string& path) {
    encode(out,
           {map.cols(), map.rows(), 16, PNG_COLOR_TYPE_GRAY, reinterpret_cast<const std::uint8_t*>(map.data()),
            std::size_t(map.cols()) * 2},
           path);
}

void encode_png_rgb(ByteSink& out, const ColorImage& picture, const std::string& path) {
    encode(
        out,
        {picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, picture.pixels.data(), std::size_t(picture.width) * 3},
        path);
}

}  // namespace quarlen::codec
