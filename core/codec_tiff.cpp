// TIFF through libtiff, so that 16-bit, 32-bit integer and floating-point samples are read as they
// are. Reading goes straight from the file; writing builds the file in memory, then hands it to the
// sink in one piece.

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/heightmap_io.h"
#include "core/internal/image_codecs.h"

namespace quarlen::codec {
namespace {

// ---- libtiff plumbing -------------------------------------------------------------------------------

// Keeps the first error libtiff reports; warnings are dropped.
int keep_first_error(TIFF*, void* user_data, const char* module, const char* fmt, va_list ap) {
    auto* message = static_cast<std::string*>(user_data);
    if (message->empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        *message = module && *module ? std::string(module) + ": " + text : std::string(text);
    }
    return 1;  // handled: libtiff's global handler does not print it
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* opts) const { TIFFOpenOptionsFree(opts); }
};

toff_t seek_target(toff_t offset, int whence, std::int64_t current, std::int64_t size) {
    const auto delta = static_cast<std::int64_t>(offset);  // SEEK_CUR / SEEK_END may move backwards
    switch (whence) {
        case SEEK_CUR:
            return static_cast<toff_t>(current + delta);
        case SEEK_END:
            return static_cast<toff_t>(size + delta);
        default:
            return offset;
    }
}

int no_close(thandle_t) { return 0; }
int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}

// Reading from a ByteSource.
tmsize_t source_read(thandle_t handle, void* buffer, tmsize_t size) {
    const std::int64_t got = static_cast<ByteSource*>(handle)->read(buffer, size);
    return got < 0 ? -1 : static_cast<tmsize_t>(got);
}
tmsize_t source_no_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t source_seek(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<ByteSource*>(handle);
    const toff_t target = seek_target(offset, whence, source->pos(), source->size());
    // Only the file's own bytes can be read: an offset beyond its end fails here.
    if (static_cast<std::int64_t>(target) < 0 || static_cast<std::int64_t>(target) > source->size() ||
        !source->seek(static_cast<std::int64_t>(target)))
        return static_cast<toff_t>(-1);
    return target;
}
toff_t source_size(thandle_t handle) { return static_cast<toff_t>(static_cast<ByteSource*>(handle)->size()); }

// Writing into memory. The bytes are grid storage, so a map's file reuses memory that is already
// faulted in, and are not zero-filled when the file grows.
struct MemoryFile {
    std::vector<char, GridAllocator<char>> bytes;
    std::size_t pos = 0;
};
tmsize_t memory_read(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const std::size_t n =
        file->pos < file->bytes.size() ? std::min<std::size_t>(size, file->bytes.size() - file->pos) : 0;
    std::memcpy(buffer, file->bytes.data() + file->pos, n);
    file->pos += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t memory_write(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (file->bytes.size() < file->pos) file->bytes.resize(file->pos, 0);  // a gap left by a seek holds zeros
    if (file->bytes.size() < file->pos + size) file->bytes.resize(file->pos + size);
    std::memcpy(file->bytes.data() + file->pos, buffer, size);
    file->pos += size;
    return size;
}
toff_t memory_seek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t target = seek_target(offset, whence, std::int64_t(file->pos), std::int64_t(file->bytes.size()));
    if (static_cast<std::int64_t>(target) < 0) return static_cast<toff_t>(-1);
    file->pos = static_cast<std::size_t>(target);
    return target;
}
toff_t memory_size(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }

TiffHandle open_tiff(const char* mode, thandle_t handle, std::string& errors, TIFFReadWriteProc read,
                     TIFFReadWriteProc write, TIFFSeekProc seek, TIFFSizeProc size) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_first_error, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_warning, nullptr);
    // libtiff's own buffers (compressed strips, directory arrays) stay within the read budget too.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(MAX_DECODED_BYTES));
    return TiffHandle(TIFFClientOpenExt("heightmap", mode, handle, read, write, seek, no_close, size, no_map, no_unmap,
                                        options.get()));
}

// ---- Reading ----------------------------------------------------------------------------------------

// Sample bytes as decoded; not zero-filled, since decoding writes every byte before it is read (a
// header that lies about the data fails on the first strip without touching the rest).
using SampleBytes = std::vector<std::uint8_t, GridAllocator<std::uint8_t>>;

// The tags that describe the first image's pixel layout.
struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 1;        // samples per pixel
    std::uint16_t extra_samples = 0;  // alpha and other non-colour samples
    std::uint16_t bits = 1;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    bool tiled = false;
    bool min_is_white = false;
    std::string mode;  // empty when the layout is not supported

    int colour_samples() const { return samples - extra_samples; }
};

std::string grey_mode(const TiffLayout& t) {
    if (t.colour_samples() != 1) return {};
    const bool uint = t.format == SAMPLEFORMAT_UINT || t.format == SAMPLEFORMAT_VOID;
    if (t.extra_samples > 0) return uint && (t.bits == 8 || t.bits == 16) ? "LA" : "";
    if (uint) {
        switch (t.bits) {
            case 1:
                return "1";
            case 2:
            case 4:
            case 8:
                return "L";
            case 16:
                return "I;16";
            case 32:
                return "I";
        }
    } else if (t.format == SAMPLEFORMAT_INT) {
        if (t.bits == 16) return "I;16S";
        if (t.bits == 32) return "I";
    } else if (t.format == SAMPLEFORMAT_IEEEFP) {
        if (t.bits == 32 || t.bits == 64) return "F";
    }
    return {};
}

std::string layout_mode(TIFF* tif, const TiffLayout& t) {
    if (t.samples > 5) return {};  // nothing we read has more than CMYK and alpha
    const bool uint8or16 =
        (t.format == SAMPLEFORMAT_UINT || t.format == SAMPLEFORMAT_VOID) && (t.bits == 8 || t.bits == 16);
    switch (t.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            return grey_mode(t);
        case PHOTOMETRIC_RGB:
            if (t.colour_samples() == 3 && uint8or16) return t.extra_samples > 0 ? "RGBA" : "RGB";
            return {};
        case PHOTOMETRIC_PALETTE: {
            std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            const bool has_map = TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) == 1;
            return has_map && t.samples == 1 && t.bits <= 8 && t.bits != 0 && (8 % t.bits) == 0 ? "P" : "";
        }
        case PHOTOMETRIC_SEPARATED: {
            std::uint16_t inkset = INKSET_CMYK;
            TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
            return inkset == INKSET_CMYK && t.colour_samples() == 4 && uint8or16 ? "CMYK" : "";
        }
        case PHOTOMETRIC_YCBCR: {
            char message[1024];
            return TIFFRGBAImageOK(tif, message) ? "YCbCr" : "";
        }
    }
    return {};
}

TiffLayout read_layout(TIFF* tif) {
    TiffLayout t;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &t.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    std::uint16_t extra_count = 0;
    std::uint16_t* extra_types = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types) == 1)
        t.extra_samples = std::min(extra_count, t.samples);
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric) != 1)
        t.photometric = t.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;  // a common omission
    t.tiled = TIFFIsTiled(tif) != 0;
    t.min_is_white = t.photometric == PHOTOMETRIC_MINISWHITE;
    t.mode = layout_mode(tif, t);
    return t;
}

std::string describe_layout(const TiffLayout& t) {
    return "photometric " + std::to_string(t.photometric) + ", " + std::to_string(t.samples) + " sample(s) of " +
           std::to_string(t.bits) + " bits, sample format " + std::to_string(t.format);
}

std::size_t row_bytes_of(const TiffLayout& t, int units) { return (std::size_t(t.width) * units * t.bits + 7) / 8; }

// Where and how one plane of samples is read: `units` samples per pixel in this plane.
struct PlaneReader {
    TIFF* tif;
    const TiffLayout& t;
    const std::string& path;
    const std::string& errors;

    [[noreturn]] void fail_decoding() const {
        fail_read(path, "the TIFF data is truncated or corrupt" + (errors.empty() ? "" : " (" + errors + ")"));
    }

    std::size_t row_bytes(int units) const { return row_bytes_of(t, units); }

    void read_strips(std::uint16_t plane, int units, std::uint8_t* dst) const {
        std::uint32_t rows_per_strip = t.height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, t.height);
        const std::uint32_t strips = (t.height + rows_per_strip - 1) / rows_per_strip;
        const std::size_t stride = row_bytes(units);
        for (std::uint32_t s = 0; s < strips; ++s) {
            const std::uint32_t first_row = s * rows_per_strip;
            const std::uint32_t rows = std::min(rows_per_strip, t.height - first_row);
            const tmsize_t expected = static_cast<tmsize_t>(rows * stride);
            const tmsize_t got = TIFFReadEncodedStrip(tif, plane * strips + s, dst + first_row * stride, expected);
            if (got < expected) fail_decoding();
        }
    }

    void read_tiles(std::uint16_t plane, int units, std::uint8_t* dst) const {
        std::uint32_t tile_w = 0, tile_h = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_w);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_h);
        const std::uint64_t tile_bytes = TIFFTileSize64(tif);
        const std::uint64_t tile_row = TIFFTileRowSize64(tif);
        if (tile_w == 0 || tile_h == 0 || tile_bytes == 0 || (std::uint64_t(tile_w) * units * t.bits) % 8 != 0)
            fail_decoding();
        std::vector<std::uint8_t> tile(tile_bytes);
        const std::size_t stride = row_bytes(units);
        for (std::uint32_t ty = 0; ty < t.height; ty += tile_h) {
            for (std::uint32_t tx = 0; tx < t.width; tx += tile_w) {
                const ttile_t index = TIFFComputeTile(tif, tx, ty, 0, plane);
                if (TIFFReadEncodedTile(tif, index, tile.data(), static_cast<tmsize_t>(tile_bytes)) < 0)
                    fail_decoding();
                const std::size_t offset = std::size_t(tx) * units * t.bits / 8;
                const std::size_t bytes = (std::size_t(std::min(tile_w, t.width - tx)) * units * t.bits + 7) / 8;
                const std::uint32_t rows = std::min(tile_h, t.height - ty);
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::memcpy(dst + (ty + r) * stride + offset, tile.data() + r * tile_row, bytes);
            }
        }
    }

    void read_plane(std::uint16_t plane, int units, std::uint8_t* dst) const {
        if (t.tiled)
            read_tiles(plane, units, dst);
        else
            read_strips(plane, units, dst);
    }
};

// Every sample of the image in contiguous (interleaved) order, rows packed as in the file.
SampleBytes read_interleaved(const PlaneReader& reader) {
    const TiffLayout& t = reader.t;
    SampleBytes data(reader.row_bytes(t.samples) * t.height);
    if (t.planar == PLANARCONFIG_CONTIG || t.samples == 1) {
        reader.read_plane(0, t.samples, data.data());
        return data;
    }
    if (t.bits % 8 != 0)
        fail_read(reader.path,
                  "unsupported TIFF layout (separate planes of " + std::to_string(t.bits) + "-bit samples)");
    const std::size_t sample_bytes = t.bits / 8;
    const std::size_t pixels = std::size_t(t.width) * t.height;
    SampleBytes plane(pixels * sample_bytes);
    for (std::uint16_t p = 0; p < t.samples; ++p) {
        reader.read_plane(p, 1, plane.data());
        for (std::size_t i = 0; i < pixels; ++i)
            std::memcpy(&data[(i * t.samples + p) * sample_bytes], &plane[i * sample_bytes], sample_bytes);
    }
    return data;
}

// An unsigned sample of 1, 2, 4, 8 or 16 bits; `index` counts samples along the row.
unsigned uint_sample(const std::uint8_t* row, std::size_t index, int bits) {
    if (bits == 8) return row[index];
    if (bits == 16) {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * index, 2);
        return v;
    }
    const std::size_t bit = index * bits;
    const int shift = 8 - bits - int(bit & 7);
    return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
}

// An unsigned sample as 8 bits: low depths stretched to 0 ... 255, 16 bits scaled down.
std::uint8_t sample8(const std::uint8_t* row, std::size_t index, int bits) {
    const unsigned v = uint_sample(row, index, bits);
    if (bits == 16) return scale16to8(v);
    if (bits == 8) return static_cast<std::uint8_t>(v);
    return static_cast<std::uint8_t>(v * 255 / ((1u << bits) - 1));
}

template <class Fn>
Gray8Grid grey8_from_pixels(const TiffLayout& t, const SampleBytes& data, std::size_t stride, Fn pixel_grey) {
    Gray8Grid grey(int(t.height), int(t.width));
    for (std::uint32_t y = 0; y < t.height; ++y) {
        const std::uint8_t* row = data.data() + y * stride;
        std::uint8_t* out = grey.row(int(y));
        for (std::uint32_t x = 0; x < t.width; ++x) out[x] = pixel_grey(row, std::size_t(x) * t.samples);
    }
    return grey;
}

// Float grey (elevation data, not 0 ... 255 values) min-max normalised to 8 bits; a constant image,
// and any NaN or infinite sample, becomes 0.
template <class F>
double float_sample(const TiffLayout& t, const SampleBytes& data, std::size_t i) {
    F v;
    std::memcpy(&v, data.data() + i * sizeof(F), sizeof(F));
    return t.min_is_white ? -double(v) : double(v);
}

template <class F>
Gray8Grid float_to_grey8(const TiffLayout& t, const SampleBytes& data) {
    const std::size_t n = std::size_t(t.width) * t.height;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = float_sample<F>(t, data, i);
        if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    }
    Gray8Grid grey(int(t.height), int(t.width));
    const double range = hi - lo;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = float_sample<F>(t, data, i);
        grey[i] = std::isfinite(v) && range > 0 ? static_cast<std::uint8_t>(std::lround((v - lo) / range * 255.0)) : 0;
    }
    return grey;
}

template <class S>
Int32Grid int_to_int32(const TiffLayout& t, const SampleBytes& data) {
    Int32Grid out(int(t.height), int(t.width));
    for (std::size_t i = 0; i < out.size(); ++i) {
        S v;
        std::memcpy(&v, data.data() + i * sizeof(S), sizeof(S));
        // Unsigned 32-bit samples move down by 2^31: order and min-max normalisation are unchanged.
        std::int32_t s =
            std::is_same_v<S, std::uint32_t> ? std::int32_t(std::int64_t(v) - 2147483648LL) : std::int32_t(v);
        out[i] = t.min_is_white ? ~s : s;  // ~s = -1 - s reverses the order without overflow
    }
    return out;
}

Heightmap16 grey16_from(const TiffLayout& t, const SampleBytes& data) {
    Heightmap16 map(int(t.height), int(t.width));
    std::memcpy(map.data(), data.data(), map.size() * 2);
    if (t.min_is_white)
        for (auto& v : map) v = static_cast<std::uint16_t>(65535 - v);
    return map;
}

GreySamples colour_to_grey(TIFF* tif, const TiffLayout& t, const SampleBytes& data, std::size_t stride) {
    const int bits = t.bits;
    if (t.mode == "RGB" || t.mode == "RGBA")
        return grey8_from_pixels(t, data, stride, [bits](const std::uint8_t* row, std::size_t i) {
            return luma8(sample8(row, i, bits), sample8(row, i + 1, bits), sample8(row, i + 2, bits));
        });
    if (t.mode == "CMYK")
        return grey8_from_pixels(t, data, stride, [bits](const std::uint8_t* row, std::size_t i) {
            const unsigned k = 255 - sample8(row, i + 3, bits);
            const auto ink = [&](unsigned c) { return ((255 - c) * k + 127) / 255; };
            return luma8(ink(sample8(row, i, bits)), ink(sample8(row, i + 1, bits)), ink(sample8(row, i + 2, bits)));
        });
    // Palette: the colour map holds 16-bit channels.
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue);
    return grey8_from_pixels(t, data, stride, [=](const std::uint8_t* row, std::size_t i) {
        const unsigned index = uint_sample(row, i, bits);
        return luma8(scale16to8(red[index]), scale16to8(green[index]), scale16to8(blue[index]));
    });
}

GreySamples grey_to_samples(const TiffLayout& t, const SampleBytes& data, std::size_t stride) {
    const int bits = t.bits;
    const bool invert = t.min_is_white;
    if (t.mode == "I;16") return grey16_from(t, data);
    if (t.mode == "I;16S") return int_to_int32<std::int16_t>(t, data);
    if (t.mode == "I")
        return t.format == SAMPLEFORMAT_INT ? int_to_int32<std::int32_t>(t, data)
                                            : int_to_int32<std::uint32_t>(t, data);
    if (t.mode == "F") return t.bits == 32 ? float_to_grey8<float>(t, data) : float_to_grey8<double>(t, data);
    // "1", "L" and "LA": the first sample of each pixel.
    return grey8_from_pixels(t, data, stride, [=](const std::uint8_t* row, std::size_t i) {
        const std::uint8_t g = sample8(row, i, bits);
        return static_cast<std::uint8_t>(invert ? 255 - g : g);
    });
}

// YCbCr (often JPEG-compressed) through libtiff's own conversion to RGBA.
Gray8Grid read_ycbcr(const PlaneReader& reader) {
    const TiffLayout& t = reader.t;
    std::vector<std::uint32_t> raster(std::size_t(t.width) * t.height);
    if (!TIFFReadRGBAImageOriented(reader.tif, t.width, t.height, raster.data(), ORIENTATION_TOPLEFT,
                                   /*stop_on_error=*/1))
        reader.fail_decoding();
    Gray8Grid grey(int(t.height), int(t.width));
    for (std::size_t i = 0; i < raster.size(); ++i)
        grey[i] = luma8(TIFFGetR(raster[i]), TIFFGetG(raster[i]), TIFFGetB(raster[i]));
    return grey;
}

// The fewest bytes of strip or tile data that can hold `decoded` bytes of samples under the file's
// compression, or 0 when the scheme has no useful bound (LZMA, ZSTD, WebP, ...: the pixel cap and
// the read budget limit those).
long long smallest_tiff_data(TIFF* tif, const TiffLayout& t, long long decoded) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    switch (compression) {
        case COMPRESSION_NONE:
            return decoded;
        case COMPRESSION_PACKBITS:
            return decoded / 64;  // a 2-byte run gives at most 128 bytes
        case COMPRESSION_LZW:
            return decoded / 4096;  // above the real limit: a 12-bit code stands for at most about 4000 bytes
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return decoded / 1032;  // deflate's limit: 2 bits for a 258-byte match
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG:  // at least one bit for each 8 x 8 block of the full-resolution plane
            return (static_cast<long long>(t.width) + 7) / 8 * ((static_cast<long long>(t.height) + 7) / 8) / 8;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            return t.height / 8;  // at least one bit for each row
    }
    return 0;
}

// Refuses, before any sample is decoded, what the image's header asks for beyond what it can hold
// or what reading it may cost: too little data for its compression, more decoded bytes than the
// budget, or tiles larger than the image needs (a 16 x 16 image with 32768 x 32768 tiles).
void check_tiff_costs(TIFF* tif, const TiffLayout& t, std::int64_t file_bytes, const std::string& path) {
    const long long decoded = static_cast<long long>(row_bytes_of(t, t.samples)) * t.height;
    check_decoded_bytes(decoded, "the decoded samples", path);
    check_compressed_size(file_bytes, smallest_tiff_data(tif, t, decoded), int(t.width), int(t.height), path);
    if (t.tiled) {
        // Tiles may overhang the image; one that is larger than the whole image and above 16 MB is
        // not what any writer makes.
        constexpr long long LARGEST_OVERSIZED_TILE = 16LL << 20;
        const long long tile = static_cast<long long>(TIFFTileSize64(tif));
        if (tile > std::max(decoded, LARGEST_OVERSIZED_TILE)) {
            std::uint32_t tile_w = 0, tile_h = 0;
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_w);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_h);
            fail_read(path, "the TIFF tiles (" + std::to_string(tile_w) + " x " + std::to_string(tile_h) +
                                ") are far larger than the " + std::to_string(t.width) + " x " +
                                std::to_string(t.height) + " image");
        }
    }
}

// ---- The strip or tile lists as the file has them -----------------------------------------------------
//
// libtiff makes up for damage on its own: a strip list shorter than the image needs is padded with
// zeros (strips at offset 0: the header read as samples), a longer one is cut, byte counts that look
// wrong are replaced by estimates, and a changed RowsPerStrip is taken at its word. A file like that
// does not hold together, and what it shows is not its samples; so the first directory's lists are
// read here as they are written, and checked against the image's size.

constexpr std::uint16_t TAG_ROWS_PER_STRIP = 278;
constexpr std::uint16_t TAG_STRIP_OFFSETS = 273;
constexpr std::uint16_t TAG_STRIP_BYTE_COUNTS = 279;
constexpr std::uint16_t TAG_TILE_OFFSETS = 324;
constexpr std::uint16_t TAG_TILE_BYTE_COUNTS = 325;

// One directory entry: its type, value count and where its values are.
struct DirectoryEntry {
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::int64_t values_at = 0;  // the file offset of the values (inside the entry when they fit)
};

// The first directory's entries for the tags above, read with the file's byte order, in classic TIFF
// and BigTIFF.
class FirstDirectory {
public:
    FirstDirectory(ByteSource& file, const std::string& path) : file_(file), path_(path) {
        if (!file.seek(0)) fail_structure("its header cannot be read");
        const std::string head = file.peek(16);
        big_endian_ = head.size() >= 2 && head[0] == 'M';
        big_tiff_ = number(head, 2, 2) == 43;
        const std::int64_t directory = static_cast<std::int64_t>(big_tiff_ ? number(head, 8, 8) : number(head, 4, 4));
        const int count_bytes = big_tiff_ ? 8 : 2;
        const int entry_bytes = big_tiff_ ? 20 : 12;
        const std::uint64_t entries = read_number(directory, count_bytes);
        if (entries > 65535) fail_structure("its directory claims " + std::to_string(entries) + " entries");
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::int64_t at = directory + count_bytes + static_cast<std::int64_t>(i) * entry_bytes;
            const auto tag = static_cast<std::uint16_t>(read_number(at, 2));
            if (tag != TAG_ROWS_PER_STRIP && tag != TAG_STRIP_OFFSETS && tag != TAG_STRIP_BYTE_COUNTS &&
                tag != TAG_TILE_OFFSETS && tag != TAG_TILE_BYTE_COUNTS)
                continue;
            DirectoryEntry entry;
            entry.type = static_cast<std::uint16_t>(read_number(at + 2, 2));
            entry.count = read_number(at + 4, big_tiff_ ? 8 : 4);
            const std::int64_t value_field = at + (big_tiff_ ? 12 : 8);
            const std::uint64_t bytes = entry.count * type_bytes(entry.type);
            entry.values_at = bytes <= std::uint64_t(big_tiff_ ? 8 : 4)
                                  ? value_field
                                  : static_cast<std::int64_t>(read_number(value_field, big_tiff_ ? 8 : 4));
            entries_[tag] = entry;
        }
    }

    const DirectoryEntry* find(std::uint16_t tag) const {
        const auto it = entries_.find(tag);
        return it == entries_.end() ? nullptr : &it->second;
    }

    // The entry's values (SHORT, LONG or LONG8); nothing for another type, which libtiff refuses.
    std::optional<std::vector<std::uint64_t>> values(const DirectoryEntry& entry) {
        const std::uint64_t size = type_bytes(entry.type);
        if (entry.type != TIFF_SHORT && entry.type != TIFF_LONG && entry.type != TIFF_LONG8) return std::nullopt;
        if (entry.values_at < 0 || entry.count > static_cast<std::uint64_t>(file_.size()) / size ||
            entry.values_at + static_cast<std::int64_t>(entry.count * size) > file_.size())
            fail_structure("a list of strips or tiles runs past the end of the file");
        std::vector<std::uint64_t> result(entry.count);
        std::string bytes(entry.count * size, '\0');
        if (!file_.seek(entry.values_at) || !file_.read_exactly(bytes.data(), std::int64_t(bytes.size())))
            fail_structure("a list of strips or tiles cannot be read");
        for (std::uint64_t i = 0; i < entry.count; ++i) result[i] = number(bytes, i * size, int(size));
        return result;
    }

    [[noreturn]] void fail_structure(const std::string& problem) const {
        fail_read(path_, "the TIFF file does not hold together: " + problem);
    }

private:
    static std::uint64_t type_bytes(std::uint16_t type) {
        switch (type) {
            case TIFF_SHORT:
                return 2;
            case TIFF_LONG:
                return 4;
            case TIFF_LONG8:
                return 8;
        }
        return 1;
    }

    std::uint64_t number(const std::string& bytes, std::uint64_t at, int size) const {
        if (at + size > bytes.size()) fail_structure("its header is cut short");
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[at + (big_endian_ ? i : size - 1 - i)]);
            v = (v << 8) | byte;
        }
        return v;
    }

    std::uint64_t read_number(std::int64_t at, int size) {
        std::string bytes(static_cast<std::size_t>(size), '\0');
        if (at < 0 || !file_.seek(at) || !file_.read_exactly(bytes.data(), size))
            fail_structure("its directory runs past the end of the file");
        return number(bytes, 0, size);
    }

    ByteSource& file_;
    const std::string& path_;
    bool big_endian_ = false;
    bool big_tiff_ = false;
    std::map<std::uint16_t, DirectoryEntry> entries_;
};

// Whether a PackBits stream of `bytes` decodes to exactly `decoded` bytes using every byte: data that
// is not PackBits (raw samples with the flag set) runs past its end or stops in the middle.
bool packbits_fits(const std::vector<std::uint8_t>& bytes, std::uint64_t decoded) {
    std::uint64_t in = 0, out = 0;
    while (in < bytes.size()) {
        const auto header = static_cast<std::int8_t>(bytes[in++]);
        if (header >= 0) {  // a literal run of header + 1 bytes
            in += std::uint64_t(header) + 1;
            out += std::uint64_t(header) + 1;
        } else if (header != -128) {  // one byte repeated 1 - header times; -128 does nothing
            in += 1;
            out += std::uint64_t(1 - header);
        }
    }
    return in == bytes.size() && out == decoded;
}

// Checks that the strips or tiles the file lists are the ones its image needs: as many as its size,
// RowsPerStrip (or tile size) and planes call for, each inside the file and not empty, uncompressed
// ones holding all their samples, and PackBits ones decoding to exactly their samples.
void check_tiff_structure(TIFF* tif, const TiffLayout& t, ByteSource& file, const std::string& path) {
    FirstDirectory directory(file, path);
    const std::uint64_t planes = t.planar == PLANARCONFIG_SEPARATE ? t.samples : 1;
    std::uint64_t expected = 0;
    std::uint64_t rows_per_strip = t.height;
    if (t.tiled) {
        std::uint32_t tile_w = 0, tile_h = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_w);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_h);
        if (tile_w == 0 || tile_h == 0) directory.fail_structure("its tiles have no size");
        expected =
            (std::uint64_t(t.width) + tile_w - 1) / tile_w * ((std::uint64_t(t.height) + tile_h - 1) / tile_h) * planes;
    } else {
        if (const DirectoryEntry* entry = directory.find(TAG_ROWS_PER_STRIP)) {
            const auto value = entry->count == 1 ? directory.values(*entry) : std::nullopt;
            if (!value || value->at(0) == 0) directory.fail_structure("its RowsPerStrip is not one positive number");
            rows_per_strip = std::min<std::uint64_t>(value->at(0), t.height);
        }
        expected = (t.height + rows_per_strip - 1) / rows_per_strip * planes;
    }
    const char* unit = t.tiled ? "tile" : "strip";
    const auto listed = [&](std::uint16_t tag, const char* what) {
        const DirectoryEntry* entry = directory.find(tag);
        const std::uint64_t count = entry ? entry->count : 0;
        if (count != expected)
            directory.fail_structure("it lists " + std::to_string(count) + " " + what + ", but its " +
                                     std::to_string(t.width) + " x " + std::to_string(t.height) + " image" +
                                     (t.tiled ? "" : " in strips of " + std::to_string(rows_per_strip) + " rows") +
                                     " needs " + std::to_string(expected));
        check_decoded_bytes(static_cast<long long>(count * 8), "the list of strips or tiles", path);
        auto values = directory.values(*entry);
        if (!values) directory.fail_structure(std::string("its ") + what + " are not whole numbers");
        return *values;
    };
    const std::vector<std::uint64_t> offsets =
        listed(t.tiled ? TAG_TILE_OFFSETS : TAG_STRIP_OFFSETS, t.tiled ? "tile offsets" : "strip offsets");
    const std::vector<std::uint64_t> byte_counts = listed(t.tiled ? TAG_TILE_BYTE_COUNTS : TAG_STRIP_BYTE_COUNTS,
                                                          t.tiled ? "tile byte counts" : "strip byte counts");

    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const std::uint64_t strips_per_plane = expected / planes;
    for (std::uint64_t i = 0; i < expected; ++i) {
        const std::string which = std::string(unit) + " " + std::to_string(i + 1);
        if (byte_counts[i] == 0) directory.fail_structure(which + " has no data");
        if (offsets[i] > std::uint64_t(file.size()) || byte_counts[i] > std::uint64_t(file.size()) - offsets[i])
            directory.fail_structure(which + " runs past the end of the file");
        const std::uint64_t rows =
            t.tiled ? 0 : std::min<std::uint64_t>(rows_per_strip, t.height - (i % strips_per_plane) * rows_per_strip);
        const std::uint64_t decoded = t.tiled ? TIFFTileSize64(tif) : TIFFVStripSize64(tif, std::uint32_t(rows));
        if (compression == COMPRESSION_NONE && byte_counts[i] < decoded)
            directory.fail_structure(which + " holds " + std::to_string(byte_counts[i]) + " bytes, but its " +
                                     std::to_string(decoded) + " bytes of samples are stored uncompressed");
        if (compression == COMPRESSION_PACKBITS) {
            std::vector<std::uint8_t> packed(byte_counts[i]);
            if (!file.seek(std::int64_t(offsets[i])) ||
                !file.read_exactly(packed.data(), std::int64_t(packed.size())) || !packbits_fits(packed, decoded))
                directory.fail_structure(which + " is marked as PackBits-compressed but is not PackBits data for " +
                                         std::to_string(decoded) + " bytes of samples");
        }
    }
}

}  // namespace

GreySamples decode_tiff(ByteSource& file, const std::string& path, const HeaderFn& on_header) {
    std::string errors;
    const TiffHandle tif = open_tiff("rm", &file, errors, source_read, source_no_write, source_seek, source_size);
    if (!tif) fail_read(path, "not a valid TIFF file" + (errors.empty() ? "" : " (" + errors + ")"));
    const TiffLayout layout = read_layout(tif.get());
    if (layout.width == 0 || layout.height == 0 || layout.width > 0x7fffffffu || layout.height > 0x7fffffffu)
        fail_read(path, "the TIFF header gives an invalid image size");
    if (layout.mode.empty()) fail_read(path, "unsupported TIFF pixel layout (" + describe_layout(layout) + ")");
    on_header({layout.mode, int(layout.width), int(layout.height)});
    check_tiff_costs(tif.get(), layout, file.size(), path);
    check_tiff_structure(tif.get(), layout, file, path);

    const PlaneReader reader{tif.get(), layout, path, errors};
    if (layout.mode == "YCbCr") return read_ycbcr(reader);
    const SampleBytes data = read_interleaved(reader);
    const std::size_t stride = reader.row_bytes(layout.samples);
    if (layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_MINISWHITE)
        return grey_to_samples(layout, data, stride);
    return colour_to_grey(tif.get(), layout, data, stride);
}

// ---- Writing ----------------------------------------------------------------------------------------

void encode_tiff(ByteSink& out, const Heightmap16& map, const std::string& path) {
    MemoryFile memory;
    // The samples and room for the header and directory: the file is never copied to grow.
    memory.bytes.reserve(std::size_t(map.cols()) * map.rows() * 2 + 64 * 1024);
    std::string errors;
    {
        const TiffHandle tif = open_tiff("w", &memory, errors, memory_read, memory_write, memory_seek, memory_size);
        if (!tif) fail_write(path, "libtiff could not start (" + errors + ")");
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(map.cols()));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(map.rows()));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(1));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(16));
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, std::uint16_t(SAMPLEFORMAT_UINT));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_MINISBLACK));
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(t, TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_NONE));
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        std::vector<std::uint16_t> row(map.cols());
        for (int y = 0; y < map.rows(); ++y) {
            std::copy(map.row(y), map.row(y) + map.cols(), row.begin());  // libtiff may swap bytes in place
            if (TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0) != 1)
                fail_write(path, "libtiff failed (" + errors + ")");
        }
        if (TIFFFlush(t) != 1) fail_write(path, "libtiff failed (" + errors + ")");
    }
    if (!out.write(memory.bytes.data(), std::int64_t(memory.bytes.size())))
        fail_write(path, "writing the file failed" + error_suffix(out.error()));
}

}  // namespace quarlen::codec
