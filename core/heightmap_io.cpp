/*
 * Turns image and elevation files into 16-bit heightmaps, and writes maps and pictures back to
 * files. A read goes from the opened source to a decoder, which reports the header through a
 * callback that enforces the size limits; the decoded samples then take one of four conversion
 * rules. A write checks its input first, then gives an encoder the sink of an atomic or exclusive
 * file writer, except that RGB pictures are encoded in memory before their file is written.
 * Problems detected along the way are thrown as HeightmapFileError, and calls share no changing
 * state.
 */
#include "core/heightmap_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <set>

#include "core/atomic_file.h"
#include "core/conversions.h"
#include "core/internal/image_codecs.h"
#include "core/regular_file.h"
#include "core/resample.h"

namespace quarlen {

// The folder part is cut off first, so a dot in a folder name does not count: "maps.v2/terrain"
// gives "" and "maps.v2/Terrain.TIF" gives "tif". Without a slash, npos + 1 wraps to 0 and the
// whole path is taken as the name.
std::string lower_extension(const std::string& path) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes, hence the cast to unsigned char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

const char* import_kind_name(ImportKind kind) {
    switch (kind) {
        case ImportKind::native16:
            return "native16";
        case ImportKind::widened8:
            return "widened8";
        case ImportKind::normalized32:
            return "normalized32";
        case ImportKind::elevation:
            return "elevation";
    }
    // Reached only by a value outside the four enumerators, as each of them returns above.
    return "unknown";
}

namespace codec {

// Does not return: callers rely on the throw and go on without a return of their own, as if the
// condition they tested were false.
void fail_read(const std::string& path, const std::string& problem) {
    throw HeightmapFileError("Cannot read '" + path + "': " + problem);
}

void fail_write(const std::string& path, const std::string& problem) {
    throw HeightmapFileError("Cannot save '" + path + "': " + problem);
}

namespace {

// Rounds up, so a size just over a limit never prints as the limit itself: 800,000,001 bytes shows
// as "801 MB" against a cap of "800 MB".
std::string megabytes(long long bytes) { return std::to_string((bytes + 999'999) / 1'000'000) + " MB"; }

std::string kilobytes(long long bytes) { return std::to_string((bytes + 999) / 1000) + " KB"; }

}  // namespace

// The caller works out smallest_bytes for its format; a file of exactly that size passes. The
// comparison needs only the file's length, so a truncated file can be refused without decoding its
// pixels.
void check_compressed_size(std::int64_t file_bytes, long long smallest_bytes, int width, int height,
                           const std::string& path) {
    if (file_bytes >= smallest_bytes) return;
    fail_read(path, "the file is too small to hold a " + std::to_string(width) + " x " + std::to_string(height) +
                        " image: it has " + std::to_string(file_bytes) + " bytes, and even at the best compression " +
                        "of its format such an image takes at least " + kilobytes(smallest_bytes));
}

// The limit is inclusive: 200,000,000 pixels of 4 bytes make exactly 800,000,000 bytes and pass.
// `what` is the subject of the error sentence, so it must read well before "would take".
void check_decoded_bytes(long long bytes, const char* what, const std::string& path) {
    if (bytes <= MAX_DECODED_BYTES) return;
    fail_read(path, std::string(what) + " would take " + megabytes(bytes) + ", more than the " +
                        megabytes(MAX_DECODED_BYTES) + " an image may use while it is read");
}

// Reads the first three samples of each pixel and skips the others, so `channels` must be at least
// 3. With 4 channels, pixel 2 starts at byte 8 and byte 11 is ignored. `out` needs room for
// `count` bytes.
void luma_of_pixels(const std::uint8_t* pixels, std::size_t count, int channels, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = pixels + i * channels;
        out[i] = luma8(p[0], p[1], p[2]);
    }
}

}  // namespace codec

namespace {

using codec::GreySamples;
using codec::ImageHeader;

// format_of_extension maps the same two endings to raw16 for writing. Keep both lists in step, or
// a map written without a header will not be recognised by its name when read back.
bool is_raw16_name(const std::string& path) {
    const std::string ext = lower_extension(path);
    return ext == "r16" || ext == "raw";
}

// The length is passed in because some signatures contain zero bytes, where a string comparison
// would stop early. The size test comes first so that memcmp does not read past the end of a very
// short file's data.
bool starts_with(const std::string& data, const char* magic, std::size_t length) {
    return data.size() >= length && std::memcmp(data.data(), magic, length) == 0;
}

// Picks the decoder: ".r16"/".raw" by name (they have no header), everything else by content.
GreySamples decode_file(ByteSource& file, const std::string& path, const codec::HeaderFn& on_header) {
    // Tested before any signature, since raw samples may happen to begin with the same bytes as
    // another format.
    if (is_raw16_name(path)) return codec::decode_raw16(file, path, on_header);
    const std::string magic = file.peek(8);
    if (starts_with(magic, "\x89PNG\r\n\x1a\n", 8)) return codec::decode_png(file, path, on_header);
    // "II" and "MM" are TIFF's little-endian and big-endian marks; the "*" forms are classic TIFF
    // and the "+" forms BigTIFF.
    if (starts_with(magic, "II*\0", 4) || starts_with(magic, "MM\0*", 4) || starts_with(magic, "II+\0", 4) ||
        starts_with(magic, "MM\0+", 4))
        return codec::decode_tiff(file, path, on_header);
    if (starts_with(magic, "\xFF\xD8", 2)) return codec::decode_jpeg(file, path, on_header);
    // Only the binary "P5" form followed by white space is taken here; a text "P2" file falls
    // through to the Qt decoder below.
    if (magic.size() >= 3 && magic[0] == 'P' && magic[1] == '5' && std::isspace(static_cast<unsigned char>(magic[2])))
        return codec::decode_pgm(file, path, on_header);
    return codec::decode_with_qt(file, path, on_header);
}

// An image that already has the requested size is taken as it is: the decoded samples become the
// map, with no resampled copy.
HeightmapImport from_native16(Heightmap16 samples, int width, int height) {
    HeightmapImport result;
    result.kind = ImportKind::native16;
    // same_shape takes rows before columns, the reverse of the width and height order used
    // elsewhere here. With KEEP_SIZE the target equals the header's size, so an image decoded at
    // that size is moved rather than resampled.
    result.heightmap = samples.same_shape(height, width) ? std::move(samples) : resize_lanczos(samples, width, height);
    result.normalized = normalize16(result.heightmap);
    return result;
}

HeightmapImport from_grey8(const Gray8Grid& samples, int width, int height) {
    HeightmapImport result;
    result.kind = ImportKind::widened8;
    // Resampling runs on the 8-bit samples and widening comes after it; swapping the two would
    // interpolate at 16-bit precision and change the resulting heights.
    result.heightmap = widen8to16(resize_lanczos(samples, width, height));
    result.normalized = normalize16(result.heightmap);
    return result;
}

// Min-max normalisation of the resized 32-bit samples, in double precision.
HeightmapImport from_int32(const Int32Grid& samples, int width, int height) {
    const Int32Grid resized = resize_lanczos(samples, width, height);
    // The extremes are taken after resizing, because Lanczos weights can be negative and may push
    // values beyond the source's range. Measured earlier, they could leave normalised values
    // outside 0 to 1.
    const auto [lo_it, hi_it] = std::minmax_element(resized.begin(), resized.end());
    const double lo = *lo_it;
    const double hi = *hi_it;
    // The samples are integers, so this holds only when all of them are equal; it also keeps the
    // division below from dividing by zero. The `true` sets no_variation, which lets a caller tell
    // this case from other failures.
    if (hi - lo < 1e-08) throw HeightmapFileError("Image has no variation.", true);
    DoubleGrid normalized(resized.rows(), resized.cols());
    const double range = hi - lo;
    // With lo = 100 and hi = 300, a sample of 250 becomes 150 / 200 = 0.75.
    for (std::size_t i = 0; i < resized.size(); ++i) normalized[i] = (resized[i] - lo) / range;
    HeightmapImport result;
    result.kind = ImportKind::normalized32;
    result.heightmap = quantize16_trunc(normalized);
    result.normalized = std::move(normalized);
    return result;
}

// Heights in metres, their holes filled, stretched from the lowest to the highest into the 16-bit scale
// at the file's size (as the 32-bit rule does, in double precision and truncated), then resized as a
// 16-bit map.
HeightmapImport from_elevation(codec::ElevationSamples samples, int width, int height, const std::string& path) {
    FloatGrid& heights = samples.heights;
    // Must come before the minimum and maximum are taken: NaN compares false with everything and
    // would make them unreliable.
    const long long filled = fill_no_data(heights);
    const auto [lo_it, hi_it] = std::minmax_element(heights.begin(), heights.end());
    // A NaN extreme would also slip past the flatness test below, as comparisons with NaN are
    // false, and converting NaN to an integer is undefined.
    if (std::isnan(*lo_it) || std::isnan(*hi_it)) codec::fail_read(path, "every cell of the file is no-data");
    const double lo = static_cast<double>(*lo_it);
    const double hi = static_cast<double>(*hi_it);
    if (hi - lo < 1e-08) throw HeightmapFileError("Image has no variation.", true);
    Heightmap16 stretched = Heightmap16::uninitialized(heights.rows(), heights.cols());
    const double range = hi - lo;
    // The lowest height gives 0 and the highest exactly 65535. With lo = 100 and hi = 300, a
    // height of 250 gives 0.75 * 65535 = 49151.25, stored as 49151.
    for (std::size_t i = 0; i < heights.size(); ++i)
        stretched[i] = static_cast<std::uint16_t>((double(heights[i]) - lo) / range * 65535.0);
    // Releases the float heights before the resize and normalisation allocate their own grids,
    // which lowers the peak memory use.
    heights = FloatGrid();
    HeightmapImport result = from_native16(std::move(stretched), width, height);
    // from_native16 has set the kind to native16, so it has to be overwritten after that call.
    result.kind = ImportKind::elevation;
    // These are the extremes before resizing, the heights that 0 and 65535 were scaled from; a
    // resampled map need not contain either value.
    result.elevation = ElevationRange{lo, hi};
    // Both sides must be positive; otherwise source_cell stays empty and elevation_line reports
    // the cells as "of unknown size".
    if (samples.cell.x_m > 0 && samples.cell.y_m > 0) result.source_cell = samples.cell;
    result.cell_from_degrees = samples.geographic;
    result.filled_cells = filled;
    result.format = samples.driver;
    return result;
}

std::string metres_text(double metres) {
    char text[48];
    // The largest float has 39 digits before the point; with a sign, ".00", " m" and the closing
    // zero that makes 46 characters, so any finite float height fits. snprintf would cut off a
    // longer text.
    std::snprintf(text, sizeof text, "%.2f m", metres);
    return text;
}

// "Elevation model (SRTMHGT): heights 12.00 m ... 2345.00 m, cells 30.87 m x 30.87 m (from degrees),
// 120 no-data cells filled"
std::string elevation_line(const HeightmapImport& import) {
    // `elevation` is dereferenced unchecked, so this may be called only on a result of
    // from_elevation, which sets it.
    std::string line = "Elevation model (" + import.format + "): heights " + metres_text(import.elevation->lowest_m) +
                       " ... " + metres_text(import.elevation->highest_m) + ", cells ";
    if (import.source_cell) {
        line += metres_text(import.source_cell->x_m) + " x " + metres_text(import.source_cell->y_m);
        if (import.cell_from_degrees) line += " (from degrees)";
    } else {
        line += "of unknown size";
    }
    return line + ", " + std::to_string(import.filled_cells) + " no-data cells filled";
}

HeightmapImport import_samples(GreySamples samples, int width, int height) {
    // Moving the grid lets from_native16 hand the decoded buffer on as the map; the other two
    // rules build new grids and only read their samples.
    if (auto* g16 = std::get_if<Heightmap16>(&samples)) return from_native16(std::move(*g16), width, height);
    if (const auto* g8 = std::get_if<Gray8Grid>(&samples)) return from_grey8(*g8, width, height);
    return from_int32(std::get<Int32Grid>(samples), width, height);
}

std::string size_text(long long width, long long height) {
    std::string text = "(";
    text += std::to_string(width);
    text += ", ";
    text += std::to_string(height);
    text += ")";
    return text;
}

// Opens `path` for reading only if it is a regular file (core/regular_file.h).
FileSource open_heightmap_file(const std::string& path) {
    const OpenedFile file = open_regular_file(path);
    // An empty `problem` means success, so the descriptor and size are used only after this test.
    if (!file.problem.empty()) codec::fail_read(path, file.problem);
    return FileSource(file.fd, file.size);
}

}  // namespace

HeightmapImport codec::read_heightmap(ByteSource& file, const std::string& path, int width, int height,
                                      const LogFn& progress) {
    if (file.size() == 0) codec::fail_read(path, "the file is empty");
    ImageHeader header;
    // The decoders call this once they know the header. Throwing from here stops the decode, so
    // the limits apply before the pixels are read.
    const auto on_header = [&](const ImageHeader& h) {
        header = h;
        // Logged before the checks, so the log shows the size even of an image that is then
        // refused.
        if (progress) progress("Original image mode: " + h.mode + ", size: " + size_text(h.width, h.height));
        // Widened before multiplying, since 65536 x 65536 overflows an int. Against the cap of
        // 200,000,000, a 14142 x 14142 image (199,996,164 pixels) passes and a 14143 x 14143 one
        // (200,024,449) is refused.
        const long long pixels = static_cast<long long>(h.width) * h.height;
        if (h.width <= 0 || h.height <= 0) codec::fail_read(path, "the image has no pixels");
        if (pixels > MAX_IMAGE_PIXELS)
            codec::fail_read(path, "the image is " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                                       " pixels, more than the " + std::to_string(MAX_IMAGE_PIXELS / 1'000'000) +
                                       " megapixels that can be read");
    };
    // The file's own size when asked for (known once the header is read).
    const auto target_width = [&] { return width == KEEP_SIZE ? header.width : width; };
    // Each side is resolved separately, and both lambdas read `header`, so they must be called
    // only after a decoder has run; before that they would give the default header's values.
    const auto target_height = [&] { return height == KEEP_SIZE ? header.height : height; };
    HeightmapImport result;
    try {
        // Asked before the signature tests in decode_file, because a GeoTIFF starts with the same
        // bytes as an ordinary TIFF and would otherwise be decoded as a plain image.
        if (codec::is_elevation_file(file, path)) {
            const bool in_memory = dynamic_cast<MemorySource*>(&file) != nullptr;
            codec::ElevationSamples samples = codec::decode_with_gdal(file, path, in_memory, on_header);
            result = from_elevation(std::move(samples), target_width(), target_height(), path);
            if (progress) progress(elevation_line(result));
        } else {
            GreySamples samples = decode_file(file, path, on_header);
            result = import_samples(std::move(samples), target_width(), target_height());
        }
    } catch (const std::bad_alloc&) {
        // Covers the conversion and resizing as well as the decoding, so running out of memory
        // reaches the caller as a HeightmapFileError like other read problems.
        codec::fail_read(path, "there is not enough memory to read this image");
    }
    // Filled in here because the conversion rules see only samples, not the header.
    result.mode = header.mode;
    result.source_width = header.width;
    result.source_height = header.height;
    return result;
}

HeightmapImport read_heightmap_image(const std::string& path, int width, int height, const LogFn& progress) {
    FileSource file = open_heightmap_file(path);
    return codec::read_heightmap(file, path, width, height, progress);
}

namespace {

enum class FileFormat { png, tiff, pgm, raw16 };

// The format an extension names, if it is one that holds 16-bit grey samples.
std::optional<FileFormat> format_of_extension(const std::string& ext) {
    // Expects the form lower_extension returns, lower case and without a dot; ".PNG" passed as it
    // stands would match nothing.
    if (ext == "png") return FileFormat::png;
    if (ext == "tif" || ext == "tiff") return FileFormat::tiff;
    if (ext == "pgm") return FileFormat::pgm;
    if (ext == "r16" || ext == "raw") return FileFormat::raw16;
    return std::nullopt;
}

void encode(FileFormat format, ByteSink& out, const Heightmap16& map, const std::string& path) {
    // Each enumerator has its case and there is no default, so a new FileFormat needs a branch
    // here and an ending in format_of_extension.
    switch (format) {
        case FileFormat::png:
            return codec::encode_png(out, map, path);
        case FileFormat::tiff:
            return codec::encode_tiff(out, map, path);
        case FileFormat::pgm:
            return codec::encode_pgm(out, map, path);
        case FileFormat::raw16:
            return codec::encode_raw16(out, map, path);
    }
}

}  // namespace

std::string heightmap_name_problem(const std::string& path) {
    const std::string ext = lower_extension(path);
    // An empty result means the name is usable. "map.JPG" is told that .jpg files cannot hold
    // 16-bit samples, "map.xyz" that the ending names no image format, and "map" that it has no
    // extension.
    if (format_of_extension(ext)) return {};
    const std::string choices = "use .png, .tif, .tiff, .pgm, .r16 or .raw";
    if (ext.empty()) return "the name has no extension naming a file format; " + choices;
    static const std::set<std::string> picture_formats = {"jpg", "jpeg", "bmp", "gif", "webp", "ico",  "ppm",
                                                          "pbm", "xpm",  "xbm", "tga", "jp2",  "heic", "avif"};
    if (picture_formats.count(ext)) return "." + ext + " files cannot hold 16-bit grey samples; " + choices;
    return "." + ext + " names no image format; " + choices;
}

void write_heightmap_file(const std::string& path, const Heightmap16& map, bool force_png) {
    // All checks run before write_file_atomically is called, so a refused map or name never starts
    // a write.
    if (map.empty()) codec::fail_write(path, "the heightmap is empty");
    if (const std::string problem = output_path_problem(path); !problem.empty()) codec::fail_write(path, problem);
    if (!force_png)
        if (const std::string problem = heightmap_name_problem(path); !problem.empty())
            codec::fail_write(path, problem);
    // The optional can be dereferenced unchecked, since without force_png an extension that names
    // no format has already been thrown out above.
    const FileFormat format = force_png ? FileFormat::png : *format_of_extension(lower_extension(path));
    const std::string problem = write_file_atomically(path, [&](ByteSink& out) { encode(format, out, map, path); });
    if (!problem.empty()) codec::fail_write(path, problem);
}

namespace {

// Bytes kept in memory.
class VectorSink final : public ByteSink {
public:
    // Keeps a reference, so the vector must outlive the sink.
    explicit VectorSink(std::vector<std::uint8_t, GridAllocator<std::uint8_t>>& bytes) : bytes_(bytes) {}
    // Has no failure to report by its result: if the vector cannot grow, insert throws instead of
    // returning.
    bool write(const void* data, std::int64_t count) override {
        const auto* first = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), first, first + count);
        return true;
    }
    std::string error() const override { return {}; }

private:
    std::vector<std::uint8_t, GridAllocator<std::uint8_t>>& bytes_;
};

}  // namespace

void write_picture_png(const std::string& path, const ColorImage& picture) {
    // The encoding finishes first, so a picture that cannot be encoded throws before the target
    // file is involved.
    write_encoded_picture(encode_picture_png(path, picture));
}

// Encodes straight into the file's sink, unlike the RGB path, which holds the encoded bytes in
// memory first.
void write_grey_png(const std::string& path, const Gray8Grid& picture) {
    if (picture.empty()) codec::fail_write(path, "the picture is empty");
    if (const std::string problem = output_path_problem(path); !problem.empty()) codec::fail_write(path, problem);
    const std::string problem =
        write_file_atomically(path, [&](ByteSink& out) { codec::encode_png_grey8(out, picture, path); });
    if (!problem.empty()) codec::fail_write(path, problem);
}

EncodedPicture encode_picture_png(const std::string& path, const ColorImage& picture) {
    // encode_png_rgb is given only three-channel pictures, so one with another channel count is
    // refused rather than converted.
    if (picture.channels != 3) codec::fail_write(path, "a picture must be an RGB image");
    if (picture.empty()) codec::fail_write(path, "the picture is empty");
    // PNG adds one filter byte to each row, hence the height in the reservation: a 1000 x 500
    // picture reserves 1,500,000 + 500 + 4096 bytes.
    EncodedPicture encoded{path, {}};
    // Room for the pixels stored uncompressed, so the bytes are never moved as they grow; only the
    // pages written are touched.
    encoded.bytes.reserve(picture.pixels.size() + std::size_t(picture.height) + 4096);
    VectorSink sink(encoded.bytes);
    codec::encode_png_rgb(sink, picture, path);
    return encoded;
}

void write_encoded_picture(const EncodedPicture& encoded) {
    const std::string& path = encoded.path;
    // The target is checked at this point and not while encoding, so encode_picture_png can run
    // ahead without depending on the file system.
    if (const std::string problem = output_path_problem(path); !problem.empty()) codec::fail_write(path, problem);
    const std::string problem = write_file_atomically(path, [&](ByteSink& out) {
        // A failed write throws out of the callback, while problems the file writer finds itself
        // come back as text and are thrown below.
        if (!out.write(encoded.bytes.data(), static_cast<std::int64_t>(encoded.bytes.size())))
            codec::fail_write(path, "writing the file failed" + codec::error_suffix(out.error()));
    });
    if (!problem.empty()) codec::fail_write(path, problem);
}

void create_heightmap_file(const std::string& path, const Heightmap16& map) {
    if (map.empty()) codec::fail_write(path, "the heightmap is empty");
    if (const std::string problem = heightmap_name_problem(path); !problem.empty()) codec::fail_write(path, problem);
    // The name check above guarantees a format, so the optional holds a value. An existing file is
    // refused by create_file_exclusively and not by a test here, which would leave a gap between
    // testing and creating.
    const FileFormat format = *format_of_extension(lower_extension(path));
    const std::string problem = create_file_exclusively(path, [&](ByteSink& out) { encode(format, out, map, path); });
    if (!problem.empty()) codec::fail_write(path, problem);
}

}  // namespace quarlen
