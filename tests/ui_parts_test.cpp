// The shared window parts on their own: the preview planes, the fitted preview and a slider bound to a
// setting.

#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <stdexcept>

#include "core/resample.h"
#include "ui/continuous_slider.h"
#include "ui/preview_label.h"
#include "ui/preview_planes.h"
#include "ui/qt_image.h"
#include "ui/slider_block.h"

namespace quarlen {
namespace {

PreviewImage patterned_picture(int width, int height) {
    PreviewImage image(width, height, 3);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
    return image;
}

// Resampling the distinct planes gives the pixels of resampling the whole picture, whatever its layout.
TEST(PreviewPlanes, ResampleAsTheWholePictureWould) {
    const struct {
        const char* name;
        int channels;
        std::function<void(std::uint8_t*, int, int)> paint;  // pixel, x, y; starts grey
    } cases[] = {
        {"grey", 3, [](std::uint8_t*, int, int) {}},
        {"grey with red in a few rows", 3,
         [](std::uint8_t* p, int x, int y) {
             if (y % 17 == 3 && x % 5 == 0) p[0] = 255, p[1] = p[2] = 0;
         }},
        {"any colour", 3, [](std::uint8_t* p, int x, int) { p[2] = static_cast<std::uint8_t>(x * 3); }},
        {"with alpha", 4, [](std::uint8_t* p, int x, int) { p[3] = static_cast<std::uint8_t>(255 - x); }},
    };
    PreviewPlanes planes;  // reused, as a window reuses its planes from picture to picture
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewImage image(90, 60, c.channels);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                std::uint8_t* p = image.pixel(x, y);
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>((x * 7 + y * 13 + x * y) % 256);
                if (c.channels == 4) p[3] = 255;
                c.paint(p, x, y);
            }
        planes.assign(image);
        const QImage expected = to_qimage(resize_lanczos(image, 41, 33));
        EXPECT_EQ(planes.resized(41, 33).convertToFormat(expected.format()), expected);
    }
}

TEST(PreviewLabel, FitsTheRememberedPictureIntoItsPaneCentred) {
    const struct {
        const char* name;
        PreviewFitting fitting;
        QSize pane;
        QRect expected;  // none: nothing shown
    } cases[] = {
        {"enlarged at most twice", {2.0, false}, {700, 500}, {50, 50, 600, 400}},
        {"enlarged to fill", {std::nullopt, false}, {700, 500}, {0, 17, 700, 466}},
        {"shrunk", {2.0, false}, {150, 150}, {0, 25, 150, 100}},
        {"a pane not laid out is fitted all the same", {2.0, false}, {1, 1}, {0, 0, 1, 1}},
        {"a pane not laid out keeps what is shown", {std::nullopt, true}, {1, 1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget pane;
        pane.resize(c.pane);
        auto* label = new PreviewLabel(&pane, "#111111", c.fitting);
        const PreviewImage picture = patterned_picture(300, 200);
        label->show_picture(picture);
        ASSERT_TRUE(label->full_picture().has_value());
        EXPECT_EQ(*label->full_picture(), picture);
        if (c.expected.isNull()) {
            EXPECT_FALSE(label->fitted_picture().has_value());
            continue;
        }
        EXPECT_EQ(label->geometry(), c.expected);
        EXPECT_EQ(label->fitted_picture()->toImage().convertToFormat(QImage::Format_RGB888),
                  to_qimage(resize_lanczos(picture, c.expected.width(), c.expected.height())));
    }
}

// A refit to the size shown only centres the picture again; another size resamples the full picture.
TEST(PreviewLabel, ResamplesOncePerFittedSize) {
    QWidget pane;
    pane.resize(400, 300);
    auto* label = new PreviewLabel(&pane, "#111111", {std::nullopt, true});
    label->show_picture(patterned_picture(200, 200));
    const qint64 first = label->fitted_picture()->cacheKey();

    pane.resize(500, 300);  // the same fitted size, 300 x 300, further right
    label->fit_to_pane();
    EXPECT_EQ(label->fitted_picture()->cacheKey(), first);
    EXPECT_EQ(label->geometry(), QRect(100, 0, 300, 300));

    pane.resize(200, 300);
    label->fit_to_pane();
    EXPECT_NE(label->fitted_picture()->cacheKey(), first);
    EXPECT_EQ(label->geometry(), QRect(0, 50, 200, 200));

    label->show_picture(patterned_picture(200, 200));  // a new picture is resampled even at the same size
    const qint64 again = label->fitted_picture()->cacheKey();
    label->show_picture(PreviewImage());  // an empty picture is ignored
    EXPECT_EQ(label->fitted_picture()->cacheKey(), again);
}

TEST(SliderBlock, AMovementStoresThePositionThenRunsTheActionGuarded) {
    QWidget group;
    ContinuousSlider slider(0.0, 50.0, 5.0, &group);
    slider.setObjectName("Mask Blur Radius");
    SliderSetting setting{5.0};
    double seen = -1;
    bind_setting(&slider, setting, [&] {
        seen = setting.position;
        throw std::runtime_error("redraw failed");
    });
    testing::internal::CaptureStderr();
    slider.set_value(12.9);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_DOUBLE_EQ(setting.position, 12.9);
    EXPECT_EQ(setting.integer(), 12);
    EXPECT_DOUBLE_EQ(seen, 12.9) << "the action sees the new position";
    EXPECT_EQ(printed, "Mask Blur Radius failed: redraw failed\n");
}

}  // namespace
}  // namespace quarlen
