#include "core/compressed_grid.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace quarlen {
namespace {

// Deflate's fastest level: the history compresses on every change of a map, while the user waits.
constexpr int COMPRESSION_LEVEL = 1;
// A plane whose sample does not shrink below this share is stored as it is: the low bytes of noisy
// terrain are close to random, and deflating them costs time and saves nothing.
constexpr std::size_t SAMPLE_BYTES = std::size_t(64) << 10;
constexpr double WORTH_COMPRESSING = 0.9;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// Byte k of every sample, for k = 0, 1, ...: the planes of low and high bytes one after the other.
std::vector<std::uint8_t> split_planes(const std::uint8_t* bytes, std::size_t count, std::size_t sample_bytes) {
    std::vector<std::uint8_t> planes(count * sample_bytes);
    for (std::size_t k = 0; k < sample_bytes; ++k) {
        std::uint8_t* plane = planes.data() + k * count;
        for (std::size_t i = 0; i < count; ++i) plane[i] = bytes[i * sample_bytes + k];
    }
    return planes;
}

void join_planes(const std::uint8_t* planes, std::uint8_t* bytes, std::size_t count, std::size_t sample_bytes) {
    for (std::size_t k = 0; k < sample_bytes; ++k) {
        const std::uint8_t* plane = planes + k * count;
        for (std::size_t i = 0; i < count; ++i) bytes[i * sample_bytes + k] = plane[i];
    }
}

std::size_t deflate_into(libdeflate_compressor* compressor, const std::uint8_t* in, std::size_t size,
                         std::vector<std::uint8_t>& out) {
    out.resize(libdeflate_deflate_compress_bound(compressor, size));
    return libdeflate_deflate_compress(compressor, in, size, out.data(), out.size());
}

// Whether deflating the plane pays, judged on four slices spread over it (its start alone may be all
// sea).
bool worth_compressing(libdeflate_compressor* compressor, const std::uint8_t* plane, std::size_t size) {
    if (size <= SAMPLE_BYTES) return true;
    const std::size_t slice = SAMPLE_BYTES / 4;
    std::vector<std::uint8_t> sample;
    for (std::size_t part = 0; part < 4; ++part) {
        const std::uint8_t* start = plane + (2 * part + 1) * (size - slice) / 8;
        sample.insert(sample.end(), start, start + slice);
    }
    std::vector<std::uint8_t> out;
    const std::size_t packed = deflate_into(compressor, sample.data(), sample.size(), out);
    return packed != 0 && static_cast<double>(packed) < WORTH_COMPRESSING * static_cast<double>(sample.size());
}

// Each plane as a one-byte kind (0 stored, 1 deflated), its length in 8 bytes, then its bytes.
void append_plane(libdeflate_compressor* compressor, const std::uint8_t* plane, std::size_t size,
                  std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> packed;
    std::size_t packed_size = 0;
    if (worth_compressing(compressor, plane, size)) packed_size = deflate_into(compressor, plane, size, packed);
    const bool deflated = packed_size != 0 && packed_size < size;
    const std::uint64_t length = deflated ? packed_size : size;
    out.push_back(deflated ? 1 : 0);
    const auto* length_bytes = reinterpret_cast<const std::uint8_t*>(&length);
    out.insert(out.end(), length_bytes, length_bytes + sizeof length);
    const std::uint8_t* payload = deflated ? packed.data() : plane;
    out.insert(out.end(), payload, payload + length);
}

[[noreturn]] void damaged() { throw std::runtime_error("a snapshot could not be restored: its data is damaged"); }

}  // namespace

std::vector<std::uint8_t> CompressedGrid::compress(const void* samples, std::size_t count, std::size_t sample_bytes) {
    if (count == 0) return {};
    const std::vector<std::uint8_t> planes =
        split_planes(static_cast<const std::uint8_t*>(samples), count, sample_bytes);
    const Compressor compressor(libdeflate_alloc_compressor(COMPRESSION_LEVEL));
    if (!compressor) throw std::bad_alloc();
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < sample_bytes; ++k)
        append_plane(compressor.get(), planes.data() + k * count, count, out);
    out.shrink_to_fit();
    return out;
}

void CompressedGrid::decompress(const std::vector<std::uint8_t>& stored, void* samples, std::size_t count,
                                std::size_t sample_bytes) {
    if (count == 0) return;  // an empty grid: its planes are empty too
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) throw std::bad_alloc();
    std::vector<std::uint8_t> planes(count * sample_bytes);
    std::size_t at = 0;
    for (std::size_t k = 0; k < sample_bytes; ++k) {
        std::uint64_t length = 0;
        if (at + 1 + sizeof length > stored.size()) damaged();
        const bool deflated = stored[at] == 1;
        std::memcpy(&length, stored.data() + at + 1, sizeof length);
        at += 1 + sizeof length;
        if (length > stored.size() - at) damaged();
        std::uint8_t* plane = planes.data() + k * count;
        if (deflated) {
            std::size_t produced = 0;
            const libdeflate_result result =
                libdeflate_deflate_decompress(decompressor.get(), stored.data() + at, length, plane, count, &produced);
            if (result != LIBDEFLATE_SUCCESS || produced != count) damaged();
        } else {
            if (length != count) damaged();
            std::memcpy(plane, stored.data() + at, count);
        }
        at += length;
    }
    join_planes(planes.data(), static_cast<std::uint8_t*>(samples), count, sample_bytes);
}

}  // namespace quarlen
