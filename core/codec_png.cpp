// PNG: reading through libpng, writing our own. The header is read by hand from the fixed IHDR offsets
// so that the mode name and size are known before libpng allocates anything; decoding uses libpng
// directly, which gives exact layouts (grey with alpha, bilevel, 16-bit colour). Writing needs only
// one layout of each kind (16-bit grey maps, 8-bit RGB pictures) and is mostly compression, which
// libdeflate does in one pass over the whole image, or for a large picture in pieces side by side.

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "core/heightmap_io.h"
#include "core/internal/deflate_pieces.h"
#include "core/internal/image_codecs.h"
#include "core/parallel.h"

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

// Shared by libpng's callbacks: the bytes read and the first error message.
struct PngIo {
    ByteSource* source = nullptr;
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

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

bool is_chunk(const std::uint8_t* head, const char* type) { return std::memcmp(head + 4, type, 4) == 0; }

// The compressed image data of a file whose chunks before it are ones libpng reads without a
// complaint that stops it: the IDAT chunks in a row, each with a correct CRC, after ancillary chunks
// only (skipped, as they change no sample we ask for). False for anything else.
bool gather_image_data(ByteSource& file, Bytes& data) {
    if (!file.seek(33)) return false;  // past the signature and IHDR
    bool in_image_data = false;
    for (;;) {
        std::uint8_t head[8];
        if (!file.read_exactly(head, 8)) return false;
        const std::uint32_t length = big_endian32(head);
        if (length > 0x7fffffffu || static_cast<std::int64_t>(length) > file.size() - file.pos()) return false;
        if (!is_chunk(head, "IDAT")) {
            if (in_image_data) return true;  // libpng reads nothing after the image data either
            const bool critical = (head[4] & 0x20) == 0;
            if (critical || !file.seek(file.pos() + length + 4)) return false;
            continue;
        }
        in_image_data = true;
        const std::size_t at = data.size();
        data.resize(at + length);
        std::uint8_t crc[4];
        if (!file.read_exactly(data.data() + at, length) || !file.read_exactly(crc, 4)) return false;
        std::uint32_t sum = libdeflate_crc32(0, head + 4, 4);
        if (length > 0) sum = libdeflate_crc32(sum, data.data() + at, length);
        if (sum != big_endian32(crc)) return false;
    }
}

std::uint8_t paeth(std::uint8_t left, std::uint8_t up, std::uint8_t up_left) {
    const int p = int(left) + int(up) - int(up_left);
    const int pa = std::abs(p - int(left)), pb = std::abs(p - int(up)), pc = std::abs(p - int(up_left));
    if (pa <= pb && pa <= pc) return left;
    return pb <= pc ? up : up_left;
}

// The Sub filter undone for pixels of `bpp` bytes, 1 or 2: each byte is a running sum of the bytes `bpp` apart. The
// sums are carried in registers (one per byte of a pixel), so a byte need not wait for the store of the one before it.
void unfilter_sub(std::uint8_t* row, std::size_t length, std::size_t bpp) {
    if (bpp == 2) {
        std::uint8_t high = row[0], low = length > 1 ? row[1] : 0;
        for (std::size_t i = 2; i + 1 < length; i += 2) {
            high = static_cast<std::uint8_t>(high + row[i]);
            low = static_cast<std::uint8_t>(low + row[i + 1]);
            row[i] = high;
            row[i + 1] = low;
        }
        return;
    }
    std::uint8_t sum = 0;  // one byte a pixel
    for (std::size_t i = 0; i < length; ++i) {
        sum = static_cast<std::uint8_t>(sum + row[i]);
        row[i] = sum;
    }
}

// Undoes the filter of one row in place; `prior` is the row above, already unfiltered (zeros for the
// first row). False for an unknown filter type.
bool unfilter_row(int filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t length, std::size_t bpp) {
    switch (filter) {
        case 0:
            return true;
        case 1:
            unfilter_sub(row, length, bpp);
            return true;
        case 2:
            for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
            return true;
        case 3:
            for (std::size_t i = 0; i < length; ++i) {
                const int left = i >= bpp ? row[i - bpp] : 0;
                row[i] = static_cast<std::uint8_t>(row[i] + ((left + prior[i]) >> 1));
            }
            return true;
        case 4:
            for (std::size_t i = 0; i < length; ++i) {
                const std::uint8_t left = i >= bpp ? row[i - bpp] : 0;
                const std::uint8_t up_left = i >= bpp ? prior[i - bpp] : 0;
                row[i] = static_cast<std::uint8_t>(row[i] + paeth(left, prior[i], up_left));
            }
            return true;
    }
    return false;
}

// Cell units (core/parallel.h) of undoing the Sub filter of one byte and storing it.
constexpr double UNFILTER_WORK_PER_BYTE = 2;

// Largest inflated image read by decode_grey_quickly: a 1533 x 1533 map is 4.7 MB.
constexpr std::size_t QUICK_DECODE_MAX_BYTES = std::size_t(64) << 20;

// The common files, non-interlaced 8- and 16-bit grey, read without libpng: the compressed data is
// inflated by libdeflate in one call (about twice as fast as zlib's inflate, which is most of a read)
// and unfiltered here into rows of host-order samples. False, with nothing promised about `file`'s
// position, for any file it does not expect (damaged, interlaced, extra or missing image data); libpng
// then reads it with its own checks and messages.
bool decode_grey_quickly(ByteSource& file, const PngHeader& h, std::uint8_t* pixels) {
    const std::size_t bpp = static_cast<std::size_t>(h.bit_depth) / 8;
    const std::size_t row_bytes = std::size_t(h.width) * bpp;
    const std::size_t stride = row_bytes + 1;
    // The whole file and inflated image are held beside the samples; larger ones are read row by row
    // by libpng.
    if (stride * h.height > QUICK_DECODE_MAX_BYTES || file.size() > std::int64_t(QUICK_DECODE_MAX_BYTES)) return false;
    std::uint8_t ihdr[33];
    if (!file.seek(0) || !file.read_exactly(ihdr, 33)) return false;
    if (ihdr[26] != 0 || ihdr[27] != 0 || ihdr[28] != 0) return false;  // deflate, filter set 0, no interlacing
    Bytes compressed;
    // Never more than the file holds; at least a grid block, one huge page reused once freed.
    compressed.reserve(std::max(static_cast<std::size_t>(file.size()), GRID_BLOCK_MIN_BYTES));
    if (!gather_image_data(file, compressed)) return false;

    Bytes raw(stride * h.height);  // left unfilled: the inflated data fills it or the read fails
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
    if (!inflater) return false;
    // Without a length to return, libdeflate succeeds only when the data fills `raw` exactly.
    if (libdeflate_zlib_decompress(inflater.get(), compressed.data(), compressed.size(), raw.data(), raw.size(),
                                   nullptr) != LIBDEFLATE_SUCCESS)
        return false;

    // Rows filtered with None or Sub (as this program writes them) need nothing of the row above, so
    // they are undone side by side; any other filter chains each row to the one before.
    const auto filter_of = [&](std::uint32_t y) { return raw[std::size_t(y) * stride]; };
    bool rows_stand_alone = true;
    for (std::uint32_t y = 0; y < h.height && rows_stand_alone; ++y) rows_stand_alone = filter_of(y) <= 1;
    if (!rows_stand_alone) {
        const std::vector<std::uint8_t> zeros(row_bytes, 0);
        const std::uint8_t* prior = zeros.data();
        for (std::uint32_t y = 0; y < h.height; ++y) {
            std::uint8_t* row = raw.data() + std::size_t(y) * stride + 1;
            if (!unfilter_row(row[-1], row, prior, row_bytes, bpp)) return false;
            prior = row;
        }
    }
    const bool swap = bpp == 2 && std::endian::native == std::endian::little;
    parallel_for(h.height, UNFILTER_WORK_PER_BYTE * double(stride), [&](std::ptrdiff_t y0, std::ptrdiff_t y1) {
        for (std::ptrdiff_t y = y0; y < y1; ++y) {
            std::uint8_t* row = raw.data() + std::size_t(y) * stride + 1;
            if (rows_stand_alone && row[-1] == 1) unfilter_sub(row, row_bytes, bpp);
            std::uint8_t* out = pixels + std::size_t(y) * row_bytes;
            if (!swap) {
                std::memcpy(out, row, row_bytes);
                continue;
            }
            for (std::size_t i = 0; i + 1 < row_bytes; i += 2) {
                out[i] = row[i + 1];
                out[i + 1] = row[i];
            }
        }
    });
    return true;
}

// Decodes the rows of a grey file of 8 or 16 bits into samples of its own depth.
void decode_grey_rows(ByteSource& file, const std::string& path, const PngHeader& h, std::uint8_t* pixels) {
    const std::size_t row_bytes = std::size_t(h.width) * (h.bit_depth / 8);
    const std::int64_t start = file.pos();
    if (decode_grey_quickly(file, h, pixels)) return;
    if (!file.seek(start)) fail_read(path, "the file could not be read" + error_suffix(file.error()));
    decode_rows(file, path, h, 1, h.bit_depth, pixels, row_bytes);
}

}  // namespace

GreySamples decode_png(ByteSource& file, const std::string& path, const HeaderFn& on_header) {
    const PngHeader h = read_png_header(file, path);
    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height);
    on_header({png_mode_name(h), width, height});
    check_compressed_size(file.size(), smallest_png_data(h), width, height, path);

    // The grey layouts the readers meet most, read into storage they fill completely.
    if (h.colour_type == 0 && h.bit_depth == 16) {
        Heightmap16 map = Heightmap16::uninitialized(height, width);
        decode_grey_rows(file, path, h, reinterpret_cast<std::uint8_t*>(map.data()));
        return map;
    }
    if (h.colour_type == 0 || h.colour_type == 4) {
        Gray8Grid grey = Gray8Grid::uninitialized(height, width);
        if (h.colour_type == 0 && h.bit_depth == 8)
            decode_grey_rows(file, path, h, grey.data());
        else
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
    int bytes_per_pixel = 1;
    const std::uint8_t* first_row = nullptr;
    std::size_t row_bytes = 0;
};

// Rows y0 ... y1 - 1 as PNG stores them before compression, into `out` (their first byte): each a
// filter-type byte, then its bytes (16-bit samples big-endian) with the Sub filter, every byte less the
// same byte of the pixel to its left. On terrain Sub gives the smallest files of the single filters at
// the same speed; choosing a filter per row costs about 1.7 times as much for a larger file.
void sub_filter_rows(const PngRows& picture, int y0, int y1, std::uint8_t* out) {
    const std::size_t stride = picture.row_bytes + 1;
    const bool swap = picture.bit_depth == 16 && std::endian::native == std::endian::little;
    std::vector<std::uint8_t> row(swap ? picture.row_bytes : 0);
    const int bpp = picture.bytes_per_pixel;
    for (int y = y0; y < y1; ++y, out += stride) {
        const std::uint8_t* src = picture.first_row + static_cast<std::size_t>(y) * picture.row_bytes;
        if (swap) {
            for (std::size_t i = 0; i + 1 < picture.row_bytes; i += 2) {
                row[i] = src[i + 1];
                row[i + 1] = src[i];
            }
            src = row.data();
        }
        out[0] = 1;  // Sub
        for (int i = 0; i < bpp && i < static_cast<int>(picture.row_bytes); ++i) out[1 + i] = src[i];
        for (std::size_t i = bpp; i < picture.row_bytes; ++i)
            out[1 + i] = static_cast<std::uint8_t>(src[i] - src[i - bpp]);
    }
}

void put_big_endian32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// One chunk: length, type, data, CRC of type and data.
void write_chunk(ByteSink& out, const char* type, const std::uint8_t* data, std::size_t length,
                 const std::string& path) {
    std::uint8_t head[8];
    put_big_endian32(head, static_cast<std::uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    std::uint8_t crc[4];
    std::uint32_t sum = libdeflate_crc32(0, head + 4, 4);
    if (length > 0) sum = libdeflate_crc32(sum, data, length);  // a null pointer would restart the sum
    put_big_endian32(crc, sum);
    if (!out.write(head, 8) || !out.write(data, static_cast<std::int64_t>(length)) || !out.write(crc, 4))
        fail_write(path, "writing the file failed" + error_suffix(out.error()));
}

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The filtered rows as one zlib stream, with libdeflate at level 1: about twice as fast as zlib at
// its level 1, for a slightly smaller file. Deflate is nearly all of a write's cost.
Bytes compressed(const Bytes& filtered, const std::string& path) {
    const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(1));
    if (!compressor) throw std::bad_alloc();
    Bytes packed(libdeflate_zlib_compress_bound(compressor.get(), filtered.size()));
    const std::size_t size =
        libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(), packed.data(), packed.size());
    if (size == 0) fail_write(path, "the image could not be compressed");
    packed.resize(size);
    return packed;
}

// Filtered rows from this many bytes on are compressed in pieces of about PIECE_BYTES side by side
// (core/internal/deflate_pieces.h); smaller ones in one call. The comparison picture (3066 x 1788 RGB,
// 16.4 MB) is cut into 32 pieces, 0.24 % larger than in one call; a 1533 x 1533 map (4.7 MB) stays
// whole: joining its pieces would cost about 40 % more work (walking the codes of its noisy low bytes),
// and the commands that write it beside a picture keep two threads busy already. The cut depends on
// the image's size alone, so the bytes are the same on any number of threads.
constexpr std::size_t PIECED_FROM_BYTES = std::size_t(8) << 20;
constexpr std::size_t PIECE_BYTES = std::size_t(512) << 10;

// Cell units (core/parallel.h) of filtering one byte.
constexpr double FILTER_WORK_PER_BYTE = 2;

// The picture's rows filtered and compressed into one zlib stream.
Bytes compressed_rows(const PngRows& picture, const std::string& path) {
    const std::size_t stride = picture.row_bytes + 1;
    const std::size_t filtered_bytes = stride * static_cast<std::size_t>(picture.height);
    if (filtered_bytes >= PIECED_FROM_BYTES) {
        const int rows_per_piece = static_cast<int>(std::max<std::size_t>(1, PIECE_BYTES / stride));
        const int pieces = (picture.height + rows_per_piece - 1) / rows_per_piece;
        std::optional<Bytes> stream = zlib_stream_in_pieces(
            pieces, stride * static_cast<std::size_t>(rows_per_piece), 1, [&](std::ptrdiff_t p, Bytes& scratch) {
                const int y0 = static_cast<int>(p) * rows_per_piece;
                const int y1 = std::min(picture.height, y0 + rows_per_piece);
                scratch.resize(static_cast<std::size_t>(y1 - y0) * stride);
                sub_filter_rows(picture, y0, y1, scratch.data());
                return PieceBytes{scratch.data(), scratch.size()};
            });
        if (stream) return std::move(*stream);
    }
    Bytes filtered(filtered_bytes);  // every byte is written
    parallel_for(picture.height, FILTER_WORK_PER_BYTE * double(stride), [&](std::ptrdiff_t y0, std::ptrdiff_t y1) {
        sub_filter_rows(picture, static_cast<int>(y0), static_cast<int>(y1),
                        filtered.data() + static_cast<std::size_t>(y0) * stride);
    });
    return compressed(filtered, path);
}

// Writes the PNG file: signature, IHDR, the compressed rows in IDAT chunks of at most 1 MiB, IEND.
void encode(ByteSink& out, const PngRows& picture, const std::string& path) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!out.write(signature, 8)) fail_write(path, "writing the file failed" + error_suffix(out.error()));
    std::uint8_t header[13];
    put_big_endian32(header, static_cast<std::uint32_t>(picture.width));
    put_big_endian32(header + 4, static_cast<std::uint32_t>(picture.height));
    header[8] = static_cast<std::uint8_t>(picture.bit_depth);
    header[9] = static_cast<std::uint8_t>(picture.colour_type);
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, no interlacing
    write_chunk(out, "IHDR", header, sizeof header, path);
    const Bytes data = compressed_rows(picture, path);
    constexpr std::size_t IDAT_CHUNK_BYTES = std::size_t(1) << 20;
    for (std::size_t at = 0; at < data.size(); at += IDAT_CHUNK_BYTES)
        write_chunk(out, "IDAT", data.data() + at, std::min(IDAT_CHUNK_BYTES, data.size() - at), path);
    write_chunk(out, "IEND", nullptr, 0, path);
}

}  // namespace

void encode_png(ByteSink& out, const Heightmap16& map, const std::string& path) {
    encode(out,
           {map.cols(), map.rows(), 16, PNG_COLOR_TYPE_GRAY, 2, reinterpret_cast<const std::uint8_t*>(map.data()),
            std::size_t(map.cols()) * 2},
           path);
}

void encode_png_grey8(ByteSink& out, const Gray8Grid& picture, const std::string& path) {
    encode(out,
           {picture.cols(), picture.rows(), 8, PNG_COLOR_TYPE_GRAY, 1, picture.data(), std::size_t(picture.cols())},
           path);
}

void encode_png_rgb(ByteSink& out, const ColorImage& picture, const std::string& path) {
    encode(out,
           {picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, 3, picture.pixels.data(),
            std::size_t(picture.width) * 3},
           path);
}

}  // namespace quarlen::codec
