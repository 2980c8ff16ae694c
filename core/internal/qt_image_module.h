#pragma once
// The interface of the Qt image module (libquarlen_qt_images.so): the formats that quarlen_core does
// not read itself (BMP, GIF, WebP, ...) are read with Qt's image plugins in a library that is opened
// on the first such file, so that a program reading PNG, TIFF, JPEG, PGM and raw files never loads
// Qt's image support. The module is not linked with quarlen_core: only header-only types cross the
// boundary, and the module reaches the program's code through virtual calls and `on_header` alone.

#include <cstdint>
#include <string>

#include "core/byte_stream.h"
#include "core/internal/image_codecs.h"

namespace quarlen::codec {

// The formats left to Qt have no bound of their own on how many pixels a byte of the file can stand
// for. GIF's is the tightest that is general: a 12-bit LZW code stands for at most 4096 pixels. It is
// applied to every format Qt reads (RLE BMPs, whose escape codes can skip any number of pixels,
// included: no real map is made that way).
inline constexpr long long PIXELS_PER_BYTE_AT_BEST = 4096 * 8 / 12;

// Storage for the decoded samples, allocated by the program.
class SampleSink {
public:
    virtual std::uint8_t* grey8(int width, int height) = 0;
    virtual std::uint16_t* grey16(int width, int height) = 0;

protected:
    ~SampleSink() = default;
};

// Reads `file` from its start with Qt's image plugins: calls `on_header` with the layout's mode name
// and the size as soon as the plugin knows them (before decoding when it can tell from the header),
// then fills `samples` with 8-bit grey (colour reduced to its BT.601 luma) or 16-bit grey samples.
// Returns "" or the problem that stopped it; exceptions from `on_header` pass through.
using QtDecodeFn = std::string (*)(ByteSource& file, const HeaderFn& on_header, SampleSink& samples);

// The name under which the module exports its QtDecodeFn.
inline constexpr const char* QT_DECODE_SYMBOL = "quarlen_decode_with_qt";

}  // namespace quarlen::codec
