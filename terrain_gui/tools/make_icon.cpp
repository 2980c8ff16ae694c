// Renders Quarlen's application icon for the desktop's hicolor icon theme: a rounded tile showing one
// island twice, split along the diagonal, as a greyscale heightmap (upper left) and as shaded relief
// (lower right), framed in gold like the banner's title. One PNG per size, named quarlen-<size>.png.
// Run once by hand:  quarlen_make_icon OUT_FOLDER

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/blur.h"
#include "core/resample.h"
#include "core/rng.h"
#include "render/relief.h"
#include "ui/qt_image.h"

namespace {

constexpr int kSize = 512;  // drawn at this size, then resampled to each icon size
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// An island: a broad hump with a peak off its centre and a lower shoulder, roughened by blurred noise
// (two scales), sea all round.
quarlen::Heightmap16 island(quarlen::Rng& rng) {
    const auto unit_noise = [&](double sigma) {
        quarlen::DoubleGrid noise = quarlen::blur_gaussian(quarlen::uniform_noise(rng, kSize, kSize), sigma);
        const auto [lo, hi] = std::minmax_element(noise.begin(), noise.end());
        const double low = *lo, range = *hi - *lo;
        for (double& v : noise) v = (v - low) / range - 0.5;
        return noise;
    };
    const quarlen::DoubleGrid broad = unit_noise(16.0), fine = unit_noise(4.0);
    const auto hump = [](double u, double v, double spread) { return std::exp(-(u * u + v * v) / spread); };
    quarlen::Heightmap16 map(kSize, kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double u = double(x) / kSize - 0.5, v = double(y) / kSize - 0.5;
            const double land =
                0.45 * hump(u, v, 0.06) + 0.5 * hump(u + 0.08, v + 0.06, 0.012) + 0.3 * hump(u - 0.2, v - 0.14, 0.008);
            const double h = land + 0.5 * broad(y, x) * hump(u, v, 0.08) + 0.12 * fine(y, x) * land - 0.12;
            map(y, x) = static_cast<std::uint16_t>(std::clamp(h, 0.0, 1.0) * 65535.0);
        }
    }
    return map;
}

QImage grey_picture(const quarlen::Heightmap16& map) {
    QImage image(kSize, kSize, QImage::Format_RGB32);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int g = map(y, x) >> 8;
            image.setPixel(x, y, qRgb(g, g, g));
        }
    return image;
}

// The tile: heightmap above the diagonal from the top-right to the bottom-left corner, relief below,
// inside a rounded square with a dark rim and a gold edge; transparent outside.
QImage icon_tile(const QImage& grey, const QImage& relief) {
    QImage tile(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    const double margin = kSize * 0.04, radius = kSize * 0.17;
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(margin, margin, kSize - 2 * margin, kSize - 2 * margin), radius, radius);
    painter.setClipPath(rounded);
    painter.drawImage(0, 0, grey);
    QPainterPath lower_right;
    lower_right.moveTo(kSize, 0);
    lower_right.lineTo(kSize, kSize);
    lower_right.lineTo(0, kSize);
    lower_right.closeSubpath();
    painter.setClipPath(rounded.intersected(lower_right));
    painter.drawImage(0, 0, relief);
    painter.setClipPath(rounded);
    painter.setPen(QPen(QColor(20, 14, 0), kSize * 0.03));
    painter.drawLine(QPointF(kSize, 0), QPointF(0, kSize));
    painter.setClipping(false);
    painter.setPen(QPen(QColor(20, 14, 0), kSize * 0.05));
    painter.drawPath(rounded);
    painter.setPen(QPen(QColor("gold"), kSize * 0.022));
    painter.drawPath(rounded);
    return tile;
}

// The tile at size x size, resampled with premultiplied alpha so that the transparent corners do not
// darken the gold edge.
QImage resampled(const QImage& tile, int size) {
    const QImage premultiplied = tile.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    quarlen::ColorImage rgba(premultiplied.width(), premultiplied.height(), 4);
    for (int y = 0; y < rgba.height; ++y)
        std::copy_n(premultiplied.constScanLine(y), rgba.width * 4, rgba.pixels.data() + y * rgba.width * 4);
    const quarlen::ColorImage small = quarlen::resize_lanczos(rgba, size, size);
    QImage out(size, size, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < size; ++y) {
        const std::uint8_t* from = small.pixels.data() + y * size * 4;
        uchar* to = out.scanLine(y);
        for (int x = 0; x < size * 4; x += 4) {
            to[x + 3] = from[x + 3];
            for (int c = 0; c < 3; ++c) to[x + c] = std::min(from[x + c], from[x + 3]);  // colour within alpha
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_FOLDER\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    quarlen::Rng rng(1533u);
    const quarlen::Heightmap16 map = island(rng);
    const QImage relief = quarlen::to_qimage(quarlen::render::render_relief(map));
    const QImage tile = icon_tile(grey_picture(map), relief.convertToFormat(QImage::Format_RGB32));
    for (const int size : kIconSizes) {
        const QString path = QDir(argv[1]).filePath(QString("quarlen-%1.png").arg(size));
        if (!resampled(tile, size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
