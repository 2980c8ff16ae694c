#pragma once
// Expected output files kept small enough to store in the repository: a checksum of the values and a
// thumbnail of block means to look at. A heightmap counts by its 16-bit samples and a picture by its
// RGB pixels, never by the file's bytes, so a change of compression or file format alone changes
// nothing.

#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "core/grid.h"

namespace quarlen::test {

enum class OutputKind { heightmap, picture };

// An output file reduced to what is stored of it.
struct OutputSummary {
    OutputKind kind = OutputKind::heightmap;
    int width = 0;
    int height = 0;
    std::uint64_t checksum = 0;  // FNV-1a 64 of the values, row by row
    QImage thumbnail;            // 8-bit block means: grey for a heightmap, RGB for a picture
};

// An expectation as stored: the summary, and the command line that wrote the output.
struct StoredOutput {
    std::string command;
    OutputSummary summary;
};

// The longer side of a thumbnail in pixels; each pixel is the rounded mean of a square block of cells.
constexpr int THUMBNAIL_SIDE = 128;

// The side of the blocks a width x height raster's thumbnail averages.
int thumbnail_block(int width, int height);

// FNV-1a 64 of the samples as little-endian 16-bit values, row by row.
std::uint64_t sample_checksum(const Heightmap16& map);
// FNV-1a 64 of the pixels as R, G, B bytes, row by row.
std::uint64_t pixel_checksum(const QImage& picture);

OutputSummary summarise_heightmap(const Heightmap16& map);
OutputSummary summarise_picture(const QImage& picture);

// Reads an output file as a 16-bit grey heightmap at its own size or as an RGB picture. Throws
// std::runtime_error when the file cannot be read as that kind.
OutputSummary summarise_output_file(const QString& path, OutputKind kind);

// The record <dir>/<stem>.txt with its thumbnail <dir>/<stem>.thumb.png; nullopt when there is no
// record. Throws std::runtime_error when the record is malformed or its thumbnail is missing.
std::optional<StoredOutput> load_stored_output(const QString& dir, const QString& stem);

// Writes the record and its thumbnail, each to a temporary file renamed over the old one. Returns
// whether either file's content changed. Throws std::runtime_error when a write fails.
bool store_output(const QString& dir, const QString& stem, const StoredOutput& stored);

// What differs between an expected and an actual output, in a sentence or two: the kind, the size or
// the checksum, with the count, the largest difference and the place of the thumbnail pixels that
// differ. Empty when they match.
std::string describe_difference(const OutputSummary& expected, const OutputSummary& actual);

}  // namespace quarlen::test
