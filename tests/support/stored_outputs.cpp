/*
 * Reduces an output to its kind, size, 64-bit checksum and small thumbnail, keeps that as a text
 * record beside a PNG, and explains how two such summaries differ. The checksum alone decides
 * whether two outputs of one kind and size match; the thumbnail only shows where and roughly how
 * much they differ. Summaries come either from data in memory or from an output file, and both
 * ways end in the same hashing and averaging code. Thumbnail pixels are read and written as raw
 * bytes, so an image has to be in the format of its kind before it gets that far.
 */
#include "tests/support/stored_outputs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <vector>

#include "core/heightmap_io.h"

namespace quarlen::test {
namespace {

// Each byte is mixed in by an exclusive or and then a multiplication that wraps modulo 2^64, so
// the result depends on byte order. Stored records hold these results: changing a constant, the
// two steps or the order in which bytes are fed makes existing records mismatch.
class Fnv1a64 {
public:
    void add(std::uint8_t byte) {
        hash_ ^= byte;
        hash_ *= 0x100000001b3ull;
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// Sixteen digits and the terminator fill the 17 characters exactly. Leading zeros are kept, so 255
// becomes 00000000000000ff.
std::string hex64(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Has to agree with channel_count: the averaging code writes that many bytes per pixel straight
// into an image of this format.
QImage::Format thumbnail_format(OutputKind kind) {
    return kind == OutputKind::heightmap ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
}
int channel_count(OutputKind kind) { return kind == OutputKind::heightmap ? 1 : 3; }
// What a value is divided by to become 8-bit (65535 / 257 = 255).
int thumbnail_divisor(OutputKind kind) { return kind == OutputKind::heightmap ? 257 : 1; }
const char* kind_name(OutputKind kind) { return kind == OutputKind::heightmap ? "heightmap" : "picture"; }

// One channel of a thumbnail pixel (grey has one, RGB three).
int thumbnail_value(const QImage& thumbnail, int x, int y, int channel) {
    // Any format but Grayscale8 is taken as three bytes per pixel, so thumbnails loaded from disk
    // are converted before they reach this.
    const int channels = thumbnail.format() == QImage::Format_Grayscale8 ? 1 : 3;
    return thumbnail.constScanLine(y)[x * channels + channel];
}

// The 8-bit thumbnail of a width x height raster: each pixel's channels are the means of
// value(x, y, channel) over a block of cells (smaller along the right and bottom edges), divided by
// the kind's divisor and rounded.
template <class Value>
QImage block_mean_thumbnail(int width, int height, OutputKind kind, Value value) {
    // Never below 1, so the divisions hold even for an empty raster, which yields a null image.
    const int block = thumbnail_block(width, height);
    // Rounding up gives a partial block its own pixel. A 1001 x 600 raster has blocks of 8 and a
    // thumbnail of 126 x 75, whose last column averages a strip one cell wide.
    const int thumb_w = (width + block - 1) / block, thumb_h = (height + block - 1) / block;
    const int channels = channel_count(kind);
    // With 16-bit samples a 32-bit sum could overflow once blocks are larger than 256 x 256, hence
    // the 64-bit sums.
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(thumb_w) * thumb_h * channels, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Row-major index of the block holding the cell: with blocks of 8 and 126 thumbnail
            // columns, cell x = 17, y = 9 falls in 1 * 126 + 2 = 128.
            const std::size_t t = static_cast<std::size_t>(y / block) * thumb_w + x / block;
            for (int c = 0; c < channels; ++c) sums[t * channels + c] += value(x, y, c);
        }
    QImage thumbnail(thumb_w, thumb_h, thumbnail_format(kind));
    for (int ty = 0; ty < thumb_h; ++ty) {
        const int rows = std::min(block, height - ty * block);
        std::uint8_t* line = thumbnail.scanLine(ty);
        for (int tx = 0; tx < thumb_w; ++tx) {
            const std::uint64_t cells = static_cast<std::uint64_t>(rows) * std::min(block, width - tx * block);
            // Averaging and scaling to 8 bits share one division, so rounding happens once. Four
            // samples summing to 100000 give a divisor of 1028 and (100000 + 514) / 1028 = 97.
            // Full-scale samples give 255, so the cast cannot wrap.
            const std::uint64_t divisor = cells * thumbnail_divisor(kind);
            for (int c = 0; c < channels; ++c) {
                const std::uint64_t sum = sums[(static_cast<std::size_t>(ty) * thumb_w + tx) * channels + c];
                line[tx * channels + c] = static_cast<std::uint8_t>((sum + divisor / 2) / divisor);
            }
        }
    }
    return thumbnail;
}

// How two thumbnails of the same size differ: the pixels with any channel apart, the largest gap
// and the smallest rectangle of thumbnail pixels holding them.
struct ThumbnailDifference {
    int pixels = 0;
    int largest = 0;
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
};

// Both images must have the same size and `channels` bytes per pixel, because the loops take their
// bounds from `expected` alone.
ThumbnailDifference compare_thumbnails(const QImage& expected, const QImage& actual, int channels) {
    ThumbnailDifference d;
    // The rectangle starts inside out, minima past the far edges and maxima at -1, so the first
    // differing pixel sets all four sides. It means nothing while `pixels` is 0.
    d.x0 = expected.width();
    d.y0 = expected.height();
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            int gap = 0;
            for (int c = 0; c < channels; ++c)
                gap = std::max(gap, std::abs(thumbnail_value(expected, x, y, c) - thumbnail_value(actual, x, y, c)));
            // The gap is the largest over the channels, so a pixel counts once however many of its
            // channels differ.
            if (gap == 0) continue;
            ++d.pixels;
            d.largest = std::max(d.largest, gap);
            d.x0 = std::min(d.x0, x), d.x1 = std::max(d.x1, x);
            d.y0 = std::min(d.y0, y), d.y1 = std::max(d.y1, y);
        }
    return d;
}

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Where and by how much the thumbnails of two same-sized outputs differ, in cells of the output.
std::string describe_thumbnail_difference(const OutputSummary& expected, const OutputSummary& actual) {
    // A stored thumbnail comes from its own PNG, so its size can disagree with the record even
    // when the recorded sizes match.
    if (expected.thumbnail.size() != actual.thumbnail.size()) return "the thumbnails differ in size";
    const int block = thumbnail_block(expected.width, expected.height);
    const std::string means = "means of " + std::to_string(block) + " x " + std::to_string(block) + " cells";
    const ThumbnailDifference d =
        compare_thumbnails(expected.thumbnail, actual.thumbnail, channel_count(expected.kind));
    // Returning here also keeps the inside-out rectangle out of the message below. One sample off
    // by 1 in an 8 x 8 block moves the thumbnail value by only 1 / (64 * 257), which rounding
    // usually hides.
    if (d.pixels == 0) return "the thumbnail (" + means + ") matches: the change is too small to move a block's mean";
    // Clips the last block to the raster: with blocks of 8 and a side of 1001, thumbnail index 2
    // ends at cell 23 and index 125 at cell 1000.
    const auto last_cell = [block](int t, int side) { return std::min((t + 1) * block, side) - 1; };
    return std::to_string(d.pixels) + " of " +
           std::to_string(expected.thumbnail.width() * expected.thumbnail.height()) + " thumbnail pixels (" + means +
           ") differ, by up to " + std::to_string(d.largest) + " of 255" + ", within rows " +
           std::to_string(d.y0 * block) + "-" + std::to_string(last_cell(d.y1, expected.height)) + " and columns " +
           std::to_string(d.x0 * block) + "-" + std::to_string(last_cell(d.x1, expected.width));
}

// record_fields reads this back line by line, so the command must not contain a line break. Keys
// and layout have to stay in step with parse_summary.
QByteArray record_text(const StoredOutput& stored) {
    const OutputSummary& s = stored.summary;
    const std::string text = "command: " + stored.command + "\nkind: " + kind_name(s.kind) +
                             "\nsize: " + size_text(s.width, s.height) + "\nchecksum: fnv1a64 " + hex64(s.checksum) +
                             "\n";
    return QByteArray::fromStdString(text);
}

// Encoding in memory lets replace_file compare the result with the file on disk before writing
// anything.
QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw std::runtime_error("cannot encode a thumbnail as PNG");
    return bytes;
}

// Writes `bytes` to `path` through a temporary file, unless the file holds them already.
bool replace_file(const QString& path, const QByteArray& bytes) {
    QFile old(path);
    // A missing or unreadable file falls through to the write. Equal content returns early and
    // leaves the file untouched.
    if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes) return false;
    QSaveFile file(path);
    // The old file is replaced only by commit(), so a failed open or a short write leaves it as it
    // was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    return true;
}

// The "key: value" lines of a record.
std::map<std::string, std::string> record_fields(const QString& path, const QByteArray& text) {
    // Each line splits at its first ": ", so a command may contain that pair itself. The empty
    // piece after the final line break is skipped, unknown keys are kept without complaint, and a
    // repeated key takes its last value.
    std::map<std::string, std::string> fields;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(": ");
        if (colon < 0)
            throw std::runtime_error(path.toStdString() + ": a line without \"key: value\": " + line.toStdString());
        fields[line.left(colon).toStdString()] = line.mid(colon + 2).toStdString();
    }
    return fields;
}

// The reference points into `fields` and is valid only as long as that map lives.
const std::string& required_field(const std::map<std::string, std::string>& fields, const std::string& key,
                                  const QString& path) {
    const auto found = fields.find(key);
    if (found == fields.end()) throw std::runtime_error(path.toStdString() + " has no \"" + key + "\" line");
    return found->second;
}

// Leaves the thumbnail null; load_stored_output fills it in from the PNG.
OutputSummary parse_summary(const std::map<std::string, std::string>& fields, const QString& path) {
    OutputSummary s;
    const std::string& kind = required_field(fields, "kind", path);
    if (kind != "heightmap" && kind != "picture")
        throw std::runtime_error(path.toStdString() + ": unknown kind " + kind);
    s.kind = kind == "heightmap" ? OutputKind::heightmap : OutputKind::picture;
    unsigned long long checksum = 0;
    // "512x256" gives 512 and 256. The literal fnv1a64 has to match too, so a record naming
    // another checksum algorithm is rejected rather than compared.
    if (std::sscanf(required_field(fields, "size", path).c_str(), "%dx%d", &s.width, &s.height) != 2 ||
        std::sscanf(required_field(fields, "checksum", path).c_str(), "fnv1a64 %16llx", &checksum) != 1)
        throw std::runtime_error(path.toStdString() + ": malformed size or checksum");
    s.checksum = checksum;
    return s;
}

}  // namespace

// Divides the longer side by THUMBNAIL_SIDE, rounding up: 128 gives 1 and 129 gives 2, which makes
// that thumbnail 65 pixels long. The result depends on the size alone, so it need not be stored.
int thumbnail_block(int width, int height) {
    return std::max(1, (std::max(width, height) + THUMBNAIL_SIDE - 1) / THUMBNAIL_SIDE);
}

// Splitting samples by shifts gives the same bytes on any processor: 0x1234 is hashed as 0x34,
// then 0x12. The dimensions are not hashed, which is why describe_difference compares sizes first.
std::uint64_t sample_checksum(const Heightmap16& map) {
    Fnv1a64 hash;
    for (const std::uint16_t v : map) {
        hash.add(static_cast<std::uint8_t>(v & 0xff));
        hash.add(static_cast<std::uint8_t>(v >> 8));
    }
    return hash.value();
}

std::uint64_t pixel_checksum(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    Fnv1a64 hash;
    for (int y = 0; y < rgb.height(); ++y) {
        const std::uint8_t* line = rgb.constScanLine(y);
        // Stops at width * 3 because QImage pads its lines to four bytes: at width 5 a line has 15
        // pixel bytes and one of padding, which must not affect the checksum.
        for (int i = 0; i < rgb.width() * 3; ++i) hash.add(line[i]);
    }
    return hash.value();
}

OutputSummary summarise_heightmap(const Heightmap16& map) {
    OutputSummary s;
    s.kind = OutputKind::heightmap;
    s.width = map.cols();
    s.height = map.rows();
    s.checksum = sample_checksum(map);
    // The grid is indexed by row and then column, the reverse of the (x, y) order the callback
    // receives.
    s.thumbnail = block_mean_thumbnail(map.cols(), map.rows(), s.kind, [&](int x, int y, int) { return map(y, x); });
    return s;
}

OutputSummary summarise_picture(const QImage& picture) {
    // The thumbnail callback below reads three raw bytes per pixel, so the conversion has to come
    // first.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    OutputSummary s;
    s.kind = OutputKind::picture;
    s.width = rgb.width();
    s.height = rgb.height();
    s.checksum = pixel_checksum(rgb);
    s.thumbnail = block_mean_thumbnail(rgb.width(), rgb.height(), s.kind,
                                       [&](int x, int y, int c) { return rgb.constScanLine(y)[x * 3 + c]; });
    return s;
}

OutputSummary summarise_output_file(const QString& path, OutputKind kind) {
    if (kind == OutputKind::picture) {
        const QImage picture(path);
        if (picture.isNull()) throw std::runtime_error("cannot read " + path.toStdString() + " as a picture");
        return summarise_picture(picture);
    }
    // Read at the file's own size, so that the samples come back as stored, without resampling.
    const QSize size = QImageReader(path).size();
    if (!size.isValid()) throw std::runtime_error("cannot read the size of " + path.toStdString());
    const HeightmapImport import = read_heightmap_image(path.toStdString(), size.width(), size.height(), nullptr);
    // Other sample types are refused, so that a checksum always describes 16-bit samples.
    if (import.mode != "I;16")
        throw std::runtime_error(path.toStdString() + " holds " + import.mode + " samples, not 16-bit grey (I;16)");
    return summarise_heightmap(import.heightmap);
}

// A record that cannot be opened means there is no expectation yet, which is an ordinary result.
// Once it opens, any problem with it or its thumbnail throws.
std::optional<StoredOutput> load_stored_output(const QString& dir, const QString& stem) {
    const QString record_path = QDir(dir).filePath(stem + ".txt");
    QFile record(record_path);
    if (!record.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto fields = record_fields(record_path, record.readAll());
    StoredOutput stored;
    stored.command = required_field(fields, "command", record_path);
    stored.summary = parse_summary(fields, record_path);
    const QString thumbnail_path = QDir(dir).filePath(stem + ".thumb.png");
    const QImage thumbnail(thumbnail_path);
    if (thumbnail.isNull()) throw std::runtime_error("cannot read the thumbnail " + thumbnail_path.toStdString());
    // The PNG loader picks its own pixel format, while the comparison reads raw bytes in the
    // kind's format.
    stored.summary.thumbnail = thumbnail.convertToFormat(thumbnail_format(stored.summary.kind));
    return stored;
}

bool store_output(const QString& dir, const QString& stem, const StoredOutput& stored) {
    // Both writes get a statement of their own: joined directly by ||, a changed record would skip
    // the thumbnail. If the second write throws, the new record is already in place.
    const bool record_changed = replace_file(QDir(dir).filePath(stem + ".txt"), record_text(stored));
    const bool thumbnail_changed =
        replace_file(QDir(dir).filePath(stem + ".thumb.png"), png_bytes(stored.summary.thumbnail));
    return record_changed || thumbnail_changed;
}

// The order matters: checksums are comparable only for the same kind and size, and the thumbnail
// text relies on both. With equal checksums the thumbnails are not looked at.
std::string describe_difference(const OutputSummary& expected, const OutputSummary& actual) {
    if (expected.kind != actual.kind)
        return std::string("a ") + kind_name(actual.kind) + ", expected a " + kind_name(expected.kind);
    if (expected.width != actual.width || expected.height != actual.height)
        return "size " + size_text(actual.width, actual.height) + ", expected " +
               size_text(expected.width, expected.height);
    if (expected.checksum == actual.checksum) return {};
    const char* values = expected.kind == OutputKind::heightmap ? "samples" : "pixels";
    return std::string("the ") + values + " differ (checksum " + hex64(actual.checksum) + ", expected " +
           hex64(expected.checksum) + "); " + describe_thumbnail_difference(expected, actual);
}

}  // namespace quarlen::test
