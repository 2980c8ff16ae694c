// Renders the window's banner, assets/Gui/banner.png (1300 x 100): a strip of fractal terrain made
// from blurred noise, coloured by height, lit from the north-west, with the title in gold.
// Run once by hand:  quarlen_make_banner OUT.png [SEED]

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/blur.h"
#include "core/rng.h"

namespace {

constexpr int kWidth = 1300;
constexpr int kHeight = 100;

// Octaves of blurred noise, each rescaled to [-1, 1], the broad ones weighted most.
quarlen::DoubleGrid fractal_terrain(quarlen::Rng& rng) {
    // All the octaves draw from the one generator in turn, so their order affects the picture for
    // a given seed.
    quarlen::DoubleGrid sum(kHeight, kWidth, 0.0);
    const double sigmas[] = {24.0, 10.0, 4.0, 1.5};
    const double weights[] = {1.0, 0.45, 0.18, 0.06};
    for (int o = 0; o < 4; ++o) {
        const quarlen::DoubleGrid octave =
            quarlen::blur_gaussian(quarlen::uniform_noise(rng, kHeight, kWidth), sigmas[o]);
        const auto [lo, hi] = std::minmax_element(octave.begin(), octave.end());
        // Blurring narrows the noise's range, so each octave is stretched by its own extremes
        // before weighting: with lo 0.2 and hi 0.6, a value of 0.5 becomes 2 * 0.3 / 0.4 - 1 =
        // 0.5.
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += weights[o] * (2.0 * (octave[i] - *lo) / (*hi - *lo) - 1.0);
    }
    const auto [lo, hi] = std::minmax_element(sum.begin(), sum.end());
    // Copied out because lo and hi point into sum, whose elements the next loop overwrites.
    const double low = *lo, range = *hi - *lo;
    for (double& v : sum) v = (v - low) / range;
    return sum;
}

// Blends linearly between the two stops around h: 0.21 lies halfway from 0.00 to 0.42 and gives
// (18, 51, 96).
QColor height_colour(double h) {
    struct Stop {
        double at;
        int r, g, b;
    };
    static const Stop stops[] = {{0.00, 8, 24, 64},     {0.42, 28, 78, 128},  {0.47, 214, 198, 140},
                                 {0.52, 92, 140, 60},   {0.70, 58, 96, 42},   {0.82, 120, 102, 84},
                                 {0.93, 190, 190, 190}, {1.00, 250, 250, 250}};
    for (std::size_t i = 1; i < std::size(stops); ++i) {
        if (h > stops[i].at) continue;
        const Stop& a = stops[i - 1];
        const Stop& b = stops[i];
        const double t = (h - a.at) / (b.at - a.at);
        return QColor(int(a.r + t * (b.r - a.r)), int(a.g + t * (b.g - a.g)), int(a.b + t * (b.b - a.b)));
    }
    return QColor(250, 250, 250);
}

QImage shaded_relief(const quarlen::DoubleGrid& terrain) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const double sea = 0.45;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double h = terrain(y, x);
            // Water is flattened to sea level for the lighting only; its colour still comes from
            // the unflattened h.
            const double land = std::max(h, sea);
            // Slope toward the north-west light, from neighbouring land heights.
            const double east = std::max(terrain(y, std::min(x + 1, kWidth - 1)), sea);
            const double south = std::max(terrain(std::min(y + 1, kHeight - 1), x), sea);
            // A pixel 0.005 above both neighbours gets 1 + 18 * 0.01 = 1.18; the clamp bounds the
            // effect of steep ground.
            const double light = std::clamp(1.0 + 18.0 * ((land - east) + (land - south)), 0.55, 1.35);
            const QColor base = height_colour(h);
            image.setPixel(x, y,
                           qRgb(std::min(255, int(base.red() * light)), std::min(255, int(base.green() * light)),
                                std::min(255, int(base.blue() * light))));
        }
    }
    return image;
}

void draw_title(QImage& image) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font("DejaVu Sans", 34, QFont::Bold);
    QPainterPath path;
    path.addText(0, 0, font, "Quarlen v1.0");
    const QRectF box = path.boundingRect();
    // The text is laid out from its baseline, so the box does not start at (0, 0) and its offset
    // is subtracted: a box 700 wide with left 3 moves right by 300 - 3 = 297.
    path.translate((kWidth - box.width()) / 2 - box.left(), (kHeight - box.height()) / 2 - box.top());
    painter.setPen(QPen(QColor(20, 14, 0, 220), 4));
    // The stroke straddles the outline; filling afterwards covers its inner half and leaves a dark
    // rim about 2 pixels wide.
    painter.drawPath(path);
    painter.fillPath(path, QColor("gold"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png [SEED]\n", argv[0]);
        return 2;
    }
    // Must precede QGuiApplication, which picks its platform on construction; the final 0 keeps a
    // value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    quarlen::Rng rng(argc > 2 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1533u);
    QImage banner = shaded_relief(fractal_terrain(rng));
    draw_title(banner);
    if (!banner.save(argv[1], "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
