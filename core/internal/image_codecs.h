#pragma once
// The decoders and encoders behind read_heightmap_image and write_heightmap_file. Internal to
// quarlen_core: callers use heightmap_io.h.
//
// Every decoder reads the header first, hands it to `on_header` (which logs it and may refuse the
// image) and only then decodes. What it returns is already reduced to one of the three grey sample
// types that choose the import path.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "core/byte_stream.h"
#include "core/grid.h"
#include "core/heightmap_io.h"

namespace quarlen::codec {

// The pixel layout's mode name ("L", "I;16", "RGB", ...) and the image size.
struct ImageHeader {
    std::string mode;
    int width = 0;
    int height = 0;
};

// 8-bit grey (widened8 path), 16-bit grey (native16 path) or 32-bit integer grey (normalized32 path).
using GreySamples = std::variant<Gray8Grid, Heightmap16, Int32Grid>;

// Receives the header before any pixel is decoded; throws to refuse the image.
using HeaderFn = std::function<void(const ImageHeader&)>;

// read_heightmap_image on opened bytes: the decoder is chosen by content (".r16"/".raw" by the name
// in `path`, which also names the file in messages). The fuzz target feeds it memory.
HeightmapImport read_heightmap(ByteSource& file, const std::string& path, int width, int height, const LogFn& progress);

// Each decoder reads `file` from its start; `path` only names the file in error messages.
GreySamples decode_png(ByteSource& file, const std::string& path, const HeaderFn& on_header);
GreySamples decode_tiff(ByteSource& file, const std::string& path, const HeaderFn& on_header);
GreySamples decode_jpeg(ByteSource& file, const std::string& path, const HeaderFn& on_header);
GreySamples decode_pgm(ByteSource& file, const std::string& path, const HeaderFn& on_header);
GreySamples decode_raw16(ByteSource& file, const std::string& path, const HeaderFn& on_header);
GreySamples decode_with_qt(ByteSource& file, const std::string& path, const HeaderFn& on_header);

// Heights in metres of an elevation model (NaN where it has no data), with what the file says of them.
struct ElevationSamples {
    FloatGrid heights;
    std::string driver;       // GDAL's name of the format
    CellSize cell;            // 0 x 0 when the file does not say
    bool geographic = false;  // the cell size was derived from degrees
};

// Whether GDAL reads the file: by its name (".hgt", ".hgt.zip", ".asc", ".img", ".bil", ".flt", ".dem",
// ".bt"), by its content (Erdas Imagine, ESRI or GRASS ASCII grid, binary terrain), or as a TIFF that
// carries GeoTIFF or no-data tags (other TIFFs keep the TIFF rules).
bool is_elevation_file(ByteSource& file, const std::string& path);
// A TIFF whose first directory holds GeoTIFF tags or GDAL's no-data tag.
bool is_georeferenced_tiff(ByteSource& file);
// Reads an elevation model through the GDAL module. `in_memory`: the bytes are in `file` only (no
// file at `path` for GDAL to open).
ElevationSamples decode_with_gdal(ByteSource& file, const std::string& path, bool in_memory, const HeaderFn& on_header);

// Encoders write the whole file to `out`; they throw HeightmapFileError naming `path` on failure.
void encode_png(ByteSink& out, const Heightmap16& map, const std::string& path);
void encode_tiff(ByteSink& out, const Heightmap16& map, const std::string& path);
void encode_pgm(ByteSink& out, const Heightmap16& map, const std::string& path);
void encode_raw16(ByteSink& out, const Heightmap16& map, const std::string& path);
// An 8-bit grey picture as PNG (bit depth 8, colour type 0).
void encode_png_grey8(ByteSink& out, const Gray8Grid& picture, const std::string& path);
// An 8-bit RGB picture (3 channels) as PNG.
void encode_png_rgb(ByteSink& out, const ColorImage& picture, const std::string& path);

// Throws HeightmapFileError "Cannot read '<path>': <problem>".
[[noreturn]] void fail_read(const std::string& path, const std::string& problem);
// Throws HeightmapFileError "Cannot save '<path>': <problem>".
[[noreturn]] void fail_write(const std::string& path, const std::string& problem);

// Refuses, before decoding, a file of `file_bytes` bytes when its format needs at least
// `smallest_bytes` to hold a width x height image even at its best possible compression.
void check_compressed_size(std::int64_t file_bytes, long long smallest_bytes, int width, int height,
                           const std::string& path);
// Refuses an image whose decoded samples (or one of the decoder's buffers) would take more than
// MAX_DECODED_BYTES; `what` names the buffer ("the decoded samples").
void check_decoded_bytes(long long bytes, const char* what, const std::string& path);

// ITU-R BT.601 luma of an 8-bit colour, rounded: 0.299 R + 0.587 G + 0.114 B.
inline std::uint8_t luma8(unsigned r, unsigned g, unsigned b) {
    return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// A 16-bit sample scaled to 8 bits, rounded (65535 -> 255).
inline std::uint8_t scale16to8(unsigned v) { return static_cast<std::uint8_t>((v + 128) / 257); }

// Luma of `count` pixels of interleaved 8-bit colour samples (`channels` per pixel, RGB first).
void luma_of_pixels(const std::uint8_t* pixels, std::size_t count, int channels, std::uint8_t* out);

// " (<the error>)", or nothing when there is none.
inline std::string error_suffix(const std::string& error) { return error.empty() ? error : " (" + error + ")"; }

}  // namespace quarlen::codec
