#pragma once
// The interface of the GDAL module (libquarlen_gdal.so): elevation models (GeoTIFF, SRTM .hgt and
// .hgt.zip, ESRI ASCII grids, Erdas Imagine, ...) are read with GDAL in a library that is opened the
// first time such a file is read, so that a program reading the other formats never loads GDAL and
// the hundred libraries it brings. As with the Qt image module, only header-only types cross the
// boundary.

#include <cstdint>
#include <string>

#include "core/byte_stream.h"
#include "core/internal/image_codecs.h"

namespace quarlen::codec {

// What an elevation file says besides its heights.
struct ElevationFacts {
    std::string driver;        // GDAL's short name of the format ("GTiff", "SRTMHGT", "AAIGrid", ...)
    double cell_x_m = 0.0;     // the distance between two cells along a row, in metres; 0 when unknown
    double cell_y_m = 0.0;     // ... and down a column
    bool geographic = false;   // the cells are given in degrees: the metres are derived from them
    bool has_no_data = false;  // the file names a no-data value
    // Known once the file is open, before `on_header` is called, for the program's checks there:
    long long smallest_file_bytes = 0;  // the fewest bytes that can hold the declared cells in this format
    long long largest_block_bytes = 0;  // what one block of the file takes decoded (GDAL reads block by block)
};

// Storage for the heights, allocated by the program: heights in metres (the file's scale, offset and
// unit applied), row by row; a no-data cell holds NaN.
class HeightSink {
public:
    virtual float* heights(int width, int height) = 0;

protected:
    ~HeightSink() = default;
};

// Reads the elevation file `path` with the formats GDAL is allowed to open here. When `in_memory`,
// the bytes come from `file` (the fuzz target, the tests) and `path` only gives the file's name;
// otherwise GDAL opens `path` itself (a regular file, checked before) and may read its sidecars
// (".prj", ".aux", ".hdr") but nothing else. Fills the facts, then calls `on_header` with the sample
// type's name and the size before any height is read (the program refuses the file there when its
// size, its bytes or its blocks are beyond the limits), then fills `sink`. Returns "" or the problem that stopped it;
// exceptions from `on_header` pass through.
using GdalDecodeFn = std::string (*)(const std::string& path, ByteSource& file, bool in_memory,
                                     const HeaderFn& on_header, HeightSink& sink, ElevationFacts& facts);

// The name under which the module exports its GdalDecodeFn.
inline constexpr const char* GDAL_DECODE_SYMBOL = "quarlen_decode_with_gdal";

// The least a file in a compressed format GDAL reads must hold: as for the formats Qt reads, no real
// elevation model stores more than a 12-bit LZW code's 4096 / 1.5 cells in one byte.
inline constexpr long long CELLS_PER_BYTE_AT_BEST = 4096 * 8 / 12;

}  // namespace quarlen::codec
