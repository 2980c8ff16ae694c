#pragma once
// Reading images into heightmaps and writing heightmaps to files.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/elevation.h"
#include "core/grid.h"
#include "core/log.h"

namespace quarlen {

// native16, widened8 and normalized32 are the image rules; elevation is an elevation model read with
// GDAL, its heights in metres stretched from the lowest to the highest once its holes are filled.
enum class ImportKind { native16, widened8, normalized32, elevation };
const char* import_kind_name(ImportKind kind);  // "native16", "widened8", "normalized32", "elevation"

// The result of read_heightmap_image.
struct HeightmapImport {
    std::string mode;      // the file's pixel layout: "L", "I;16", "I", "RGB", "RGBA", "P", "1", "LA", "F", "CMYK",
                           // also "I;16S" (signed 16-bit TIFF) and "YCbCr" (TIFF)
    int source_width = 0;  // the file's image size
    int source_height = 0;
    ImportKind kind = ImportKind::native16;
    Heightmap16 heightmap;                           // at the requested size
    std::variant<FloatGrid, DoubleGrid> normalized;  // DoubleGrid on the normalized32 path only

    // What an elevation model says (the elevation kind only):
    std::optional<ElevationRange> elevation;  // the heights in metres that the map's 0 and 65535 stand for
    std::optional<CellSize> source_cell;      // the file's cell size in metres (derived from degrees when
                                              // the file is in geographic coordinates), when it says
    bool cell_from_degrees = false;
    long long filled_cells = 0;  // no-data cells filled from their surroundings
    std::string format;          // GDAL's name of the file's format ("GTiff", "SRTMHGT", "AAIGrid", ...)
};

// The requested size that means the file's own: read_heightmap_image(path, KEEP_SIZE, KEEP_SIZE, ...)
// takes the image as it is, without resampling.
inline constexpr int KEEP_SIZE = 0;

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
// height with resize_lanczos (KEEP_SIZE for both: the file's own size). Elevation models (GeoTIFF, SRTM .hgt and
// .hgt.zip, ESRI .asc, Erdas .img, ...) are read with GDAL: their no-data cells are filled from their surroundings,
// their heights in metres stretched from the lowest to the highest, and a second line tells the heights and the
// cell size. Throws HeightmapFileError.
HeightmapImport read_heightmap_image(const std::string& path, int width, int height, const LogFn& progress);

// The endings of the file names read_heightmap_image reads, for the upload dialogs' filters (a file is
// told by its contents, so another name is read all the same): the images it reads without GDAL, and
// the elevation models that only GDAL reads (GeoTIFFs also end in .tif).
inline constexpr std::array<const char*, 9> IMAGE_FILE_ENDINGS{".png", ".tif", ".tiff", ".jpg", ".jpeg",
                                                               ".bmp", ".pgm", ".r16",  ".raw"};
inline constexpr std::array<const char*, 8> ELEVATION_FILE_ENDINGS{".hgt", ".hgt.zip", ".asc", ".img",
                                                                   ".bil", ".flt",     ".dem", ".bt"};

// The file name's extension after its last dot, in lower case and without the dot ("" without one).
std::string lower_extension(const std::string& path);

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

// Writes an 8-bit grey picture (a mask) as a PNG file (bit depth 8, colour type 0), whatever the name's
// extension. Atomic, as write_heightmap_file. Throws HeightmapFileError "Cannot save '<path>': <problem>".
void write_grey_png(const std::string& path, const Gray8Grid& picture);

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
