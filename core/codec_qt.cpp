// Every other format Qt's image plugins read (BMP, GIF, WebP, ...), through the Qt image module, which
// is opened the first time such a file is read (core/internal/qt_image_module.h).

#include "core/heightmap_io.h"
#include "core/internal/image_codecs.h"
#include "core/internal/loadable_module.h"
#include "core/internal/qt_image_module.h"

namespace quarlen::codec {
namespace {

constexpr const char* MODULE_FILE = "libquarlen_qt_images.so";

// Decoded samples in grids of the program's own storage.
class GreyGrids final : public SampleSink {
public:
    std::uint8_t* grey8(int width, int height) override {
        samples = Gray8Grid::uninitialized(height, width);
        return std::get<Gray8Grid>(samples).data();
    }
    std::uint16_t* grey16(int width, int height) override {
        samples = Heightmap16::uninitialized(height, width);
        return std::get<Heightmap16>(samples).data();
    }
    GreySamples samples;
};

}  // namespace

GreySamples decode_with_qt(ByteSource& file, const std::string& path, const HeaderFn& on_header) {
    const auto& decoder = module_function<QtDecodeFn>(MODULE_FILE, QUARLEN_QT_IMAGE_MODULE, QT_DECODE_SYMBOL);
    if (!decoder.call)
        fail_read(path,
                  "this format is read with Qt's image support, which could not be loaded (" + decoder.problem + ")");
    const HeaderFn checked_header = [&](const ImageHeader& header) {
        on_header(header);
        const long long pixels = static_cast<long long>(header.width) * header.height;
        check_compressed_size(file.size(), pixels / PIXELS_PER_BYTE_AT_BEST, header.width, header.height, path);
    };
    GreyGrids grids;
    const std::string problem = decoder.call(file, checked_header, grids);
    if (!problem.empty()) fail_read(path, problem);
    return std::move(grids.samples);
}

}  // namespace quarlen::codec
