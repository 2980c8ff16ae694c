// Reading and writing a 1533 x 1533 16-bit grey PNG heightmap, and reading a colour JPEG of it, beside
// Qt's own codecs for reference.

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/heightmap_io.h"
#include "external_terrain_fix/fix_previews.h"

using namespace quarlen;

namespace {

constexpr int SIZE = 1533;

// Island-like terrain: six octaves of value noise, the lowest third cut to sea level (0), so the file
// has flat sea, smooth slopes and fine detail as a real heightmap does.
Heightmap16 terrain() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> height(std::size_t(SIZE) * SIZE, 0.0);
    double amplitude = 1.0;
    for (int cells = 4; cells <= 128; cells *= 2, amplitude *= 0.5) {
        std::vector<double> lattice(std::size_t(cells + 1) * (cells + 1));
        for (double& v : lattice) v = uniform(rng);
        const double step = double(cells) / SIZE;
        for (int y = 0; y < SIZE; ++y) {
            const double fy = y * step;
            const int iy = int(fy);
            const double ty = fy - iy;
            for (int x = 0; x < SIZE; ++x) {
                const double fx = x * step;
                const int ix = int(fx);
                const double tx = fx - ix;
                const auto at = [&](int j, int i) { return lattice[std::size_t(j) * (cells + 1) + i]; };
                const double top = at(iy, ix) * (1 - tx) + at(iy, ix + 1) * tx;
                const double bottom = at(iy + 1, ix) * (1 - tx) + at(iy + 1, ix + 1) * tx;
                height[std::size_t(y) * SIZE + x] += amplitude * (top * (1 - ty) + bottom * ty);
            }
        }
    }
    const auto [lo, hi] = std::minmax_element(height.begin(), height.end());
    const double sea = *lo + (*hi - *lo) / 3.0;
    Heightmap16 map(SIZE, SIZE);
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = std::uint16_t(std::max(0.0, (height[i] - sea) / (*hi - sea)) * 65535.0);
    return map;
}

const Heightmap16& sample_map() {
    static const Heightmap16 map = terrain();
    return map;
}

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

void BM_WritePng(benchmark::State& state) {
    const std::string path = scratch().filePath("write.png").toStdString();
    for (auto _ : state) write_heightmap_file(path, sample_map(), false);
    state.counters["file_MB"] = double(QFileInfo(QString::fromStdString(path)).size()) / 1e6;
}
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond);

void BM_ReadPng(benchmark::State& state) {
    const std::string path = scratch().filePath("read.png").toStdString();
    write_heightmap_file(path, sample_map(), false);
    for (auto _ : state) {
        HeightmapImport result = read_heightmap_image(path, SIZE, SIZE, {});
        benchmark::DoNotOptimize(result.heightmap.data());
    }
}
BENCHMARK(BM_ReadPng)->Unit(benchmark::kMillisecond);

QImage as_qimage(const Heightmap16& map) {
    QImage image(map.cols(), map.rows(), QImage::Format_Grayscale16);
    for (int y = 0; y < map.rows(); ++y) std::memcpy(image.scanLine(y), map.row(y), std::size_t(map.cols()) * 2);
    return image;
}

// Reference: Qt's PNG writer at its default settings.
void BM_WritePngQtDefault(benchmark::State& state) {
    const QImage image = as_qimage(sample_map());
    const QString path = scratch().filePath("qt.png");
    for (auto _ : state) image.save(path, "PNG");
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_WritePngQtDefault)->Unit(benchmark::kMillisecond);

// Reference: Qt's PNG reader on the file our writer makes.
void BM_ReadPngQt(benchmark::State& state) {
    const std::string path = scratch().filePath("read.png").toStdString();
    write_heightmap_file(path, sample_map(), false);
    for (auto _ : state) {
        QImage image(QString::fromStdString(path));
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ReadPngQt)->Unit(benchmark::kMillisecond);

// A colour JPEG of the map (quality 90, as photographs and exported maps usually are).
std::string jpeg_file() {
    const std::string path = scratch().filePath("read.jpg").toStdString();
    if (!QFileInfo::exists(QString::fromStdString(path)))
        as_qimage(sample_map()).convertToFormat(QImage::Format_RGB32).save(QString::fromStdString(path), "JPEG", 90);
    return path;
}

// JPEG through libjpeg-turbo, strict about corrupt data, reduced to grey and taken as `widened8`.
void BM_ReadJpeg(benchmark::State& state) {
    const std::string path = jpeg_file();
    for (auto _ : state) {
        HeightmapImport result = read_heightmap_image(path, SIZE, SIZE, {});
        benchmark::DoNotOptimize(result.heightmap.data());
    }
}
BENCHMARK(BM_ReadJpeg)->Unit(benchmark::kMillisecond);

// Reference: Qt's JPEG reader (what read JPEG before), decoding only.
void BM_ReadJpegQt(benchmark::State& state) {
    const QString path = QString::fromStdString(jpeg_file());
    for (auto _ : state) {
        QImage image(path);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ReadJpegQt)->Unit(benchmark::kMillisecond);

// The fix's comparison picture (3066 x 1788 RGB) of the map against a lowered copy: grey halves and a
// coloured strip of the changes, the largest picture the programs write.
const PreviewImage& comparison_picture() {
    static const PreviewImage picture = [] {
        Heightmap16 lowered = sample_map();
        for (auto& v : lowered) v = static_cast<std::uint16_t>(v - v / 16);
        return fix::_build_comparison_preview(sample_map(), lowered);
    }();
    return picture;
}

// RGB pictures through libpng with the maps' fast settings (deflate level 1, Sub filter).
void BM_WritePictureComparison(benchmark::State& state) {
    const std::string path = scratch().filePath("comparison.png").toStdString();
    for (auto _ : state) write_picture_png(path, comparison_picture());
    state.counters["file_MB"] = double(QFileInfo(QString::fromStdString(path)).size()) / 1e6;
}
BENCHMARK(BM_WritePictureComparison)->Unit(benchmark::kMillisecond);

// Reference: Qt's PNG writer at its default settings (how pictures were written before).
void BM_WritePictureComparisonQt(benchmark::State& state) {
    const PreviewImage& picture = comparison_picture();
    QImage image(picture.width, picture.height, QImage::Format_RGB888);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(image.scanLine(y), picture.pixel(0, y), std::size_t(picture.width) * 3);
    const QString path = scratch().filePath("comparison-qt.png");
    for (auto _ : state) image.save(path, "PNG");
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_WritePictureComparisonQt)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // Qt's image plugins need an application object
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
