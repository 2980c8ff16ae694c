#pragma once
// Reading images into heightmaps and writing heightmaps to files.

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/grid.h"
#include "core/log.h"

namespace quarlen {

enum class ImportKind { native16, widened8, normalized32 };
const char* import_kind_name(ImportKind kind);  // "native16", "widened8", "normalized32"

// The result of read_heightmap_image.
struct HeightmapImport {
    std::string mode;      // the file's pixel layout: "L", "I;16", "I", "RGB", "RGBA", "P", "1", "LA", "F", "CMYK",
                           // also "I;16S" (signed 16-bit TIFF) and "YCbCr" (TIFF)
    int source_width = 0;  // the file's image size
    int source_height = 0;
    ImportKind kind = ImportKind::native16;
    Heightmap16 heightmap;                           // at the requested size
    std::variant<FloatGrid, DoubleGrid> normalized;  // DoubleGrid on the normalized32 path only
};

// A failure to read or write a heightmap file; `no_variation` marks the 32-bit image whose samples are
// all equal ("Image has no variation.").
class HeightmapFileError : public std::runtime_error {
public:
    explicit HeightmapFileError(const std::string& message, bool no_variation = false)
        : std::runtime_error(message), no_variation_(no_variation) {}
    bool no_variation() const { return no_variation_; }

private:
    bool no_variation_;
};

// Largest image accepted for reading, in pixels; checked from the header before decoding.
constexpr long long MAX_IMAGE_PIXELS = 200'000'000;
// Largest buffer a reader allocates for one image: what the largest accepted image needs as 32-bit
// samples. Decoded samples, tiles and strips, and the decoders' own buffers all stay within it, so a
// header cannot make a small file cost more than an image within the cap.
constexpr long long MAX_DECODED_BYTES = MAX_IMAGE_PIXELS * 4;

// Reads the image at `path` (a regular file: pipes, devices and folders are refused unopened), sends "Original image
// mode: {mode}, size: ({w}, {h})" to `progress` once the header is read, converts it to grey and resizes it to width x
// height with resize_lanczos. Throws HeightmapFileError.
HeightmapImport read_heightmap_image(const std::string& path, int width, int height, const LogFn& progress);

// Why write_heightmap_file (force_png false) cannot write a map named `path`: its extension names
// no format that holds 16-bit grey samples. Empty when it can.
std::string heightmap_name_problem(const std::string& path);

// Writes the map as a 16-bit grey image: PNG when force_png, else by the name's extension (".png",
// ".tif"/".tiff", ".pgm", ".r16"/".raw"), letter case ignored. Atomic (core/atomic_file.h): a failed
// write leaves the target as it was. Throws HeightmapFileError naming the cause ("no space left on
// device", "permission denied", "is a folder").
void write_heightmap_file(const std::string& path, const Heightmap16& map, bool force_png);

// Writes an 8-bit RGB picture (3 channels) as a PNG file, whatever the name's extension, with the
// maps' fast settings. Atomic, as write_heightmap_file. Throws HeightmapFileError "Cannot save
// '<path>': <problem>".
void write_picture_png(const std::string& path, const ColorImage& picture);

// A picture encoded as a PNG file in memory, for write_encoded_picture: the encoding is nearly all of
// a write's cost, and this way it can run beside other work before the file is written.
struct EncodedPicture {
    std::string path;
    std::vector<std::uint8_t, GridAllocator<std::uint8_t>> bytes;
};

// Encodes `picture` as write_picture_png would write it to `path`; writes nothing. Throws
// HeightmapFileError as write_picture_png does for a picture it cannot write.
EncodedPicture encode_picture_png(const std::string& path, const ColorImage& picture);

// Writes an encoded picture to its path, atomically. Throws HeightmapFileError as write_picture_png.
void write_encoded_picture(const EncodedPicture& encoded);

// Writes the map as a new file at `path`, in the format its extension names (as write_heightmap_file
// with force_png false), readable by its owner only. Nothing may be at `path` yet: an existing file
// or link is refused ("file exists") and never written through. Throws HeightmapFileError; on failure
// nothing is left at `path`.
void create_heightmap_file(const std::string& path, const Heightmap16& map);

}  // namespace quarlen
