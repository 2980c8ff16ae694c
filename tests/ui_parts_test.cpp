// The shared window parts on their own: the preview planes, the fitted preview, a slider bound to a
// setting, and the real file dialogs' remembered folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <stdexcept>

#include "core/resample.h"
#include "ui/asset_paths.h"
#include "ui/continuous_slider.h"
#include "ui/dialogs.h"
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

// Answers the next real file dialog as a user would: notes the folder it opened in, then chooses
// `file`, or cancels when `file` is empty. Returns what `ask` returned.
QString answer_real_dialog(const std::function<QString()>& ask, const QString& file, QString& opened_in) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll.stop();
        opened_in = dialog->directory().absolutePath();
        if (file.isEmpty()) return dialog->reject();
        // Typed into the name field as a user would (selectFile depends on the folder's listing, which
        // the dialog reads in the background).
        auto* name_field = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!name_field) {
            ADD_FAILURE() << "the file dialog has no name field";
            return dialog->reject();
        }
        name_field->setText(file);
        dialog->QDialog::accept();  // not QFileDialog::accept, which would ask about the name
    });
    poll.start(10);
    return ask();
}

// The real dialogs (settings in the test run's own folder, see test_main.cpp) start in the folder of
// the file last chosen in any of them, also one remembered by an earlier run; a cancel changes nothing.
TEST(FileDialogs, StartInTheFolderLastUsed) {
    QTemporaryDir earlier, maps, saves;
    ASSERT_TRUE(earlier.isValid() && maps.isValid() && saves.isValid());
    QFile existing(maps.filePath("map.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    Dialogs& real = dialogs();
    const auto open = [&] { return real.open_file(nullptr, "Select Heightmap", {"All files (*)"}); };
    const auto save = [&] { return real.save_file(nullptr, QString(), ".png", {"PNG (*.png)"}); };

    remember_dialog_folder(earlier.filePath("old.png"));  // as an earlier run left it
    QString opened_in;
    EXPECT_EQ(answer_real_dialog(open, maps.filePath("map.png"), opened_in), maps.filePath("map.png"));
    EXPECT_EQ(opened_in, earlier.path());
    EXPECT_EQ(last_dialog_folder(), maps.path());

    EXPECT_EQ(answer_real_dialog(save, saves.filePath("out"), opened_in), saves.filePath("out.png"));
    EXPECT_EQ(opened_in, maps.path()) << "a save dialog starts where the open dialog left off";

    EXPECT_TRUE(answer_real_dialog(open, QString(), opened_in).isEmpty());
    EXPECT_EQ(opened_in, saves.path());
    EXPECT_EQ(last_dialog_folder(), saves.path()) << "a cancel keeps the folder";

    ASSERT_TRUE(QDir(saves.path()).removeRecursively());
    EXPECT_TRUE(last_dialog_folder().isEmpty()) << "a folder that is gone is forgotten";
}

// The working directory's assets come first; the installed data folder serves when it has none.
TEST(AssetPaths, TheWorkingDirectoryComesBeforeTheInstalledFolder) {
    QTemporaryDir work, installed;
    ASSERT_TRUE(work.isValid() && installed.isValid());
    const QString banner = "assets/Gui/banner.png";
    const QStringList folders{work.path(), installed.path()};
    EXPECT_FALSE(asset_base_folder(banner, folders).has_value());

    ASSERT_TRUE(QDir(installed.path()).mkpath("assets/Gui"));
    QFile installed_banner(installed.filePath(banner));
    ASSERT_TRUE(installed_banner.open(QIODevice::WriteOnly));
    installed_banner.close();
    EXPECT_EQ(asset_base_folder(banner, folders), installed.path());

    ASSERT_TRUE(QDir(work.path()).mkpath("assets/Gui"));
    QFile own_banner(work.filePath(banner));
    ASSERT_TRUE(own_banner.open(QIODevice::WriteOnly));
    own_banner.close();
    EXPECT_EQ(asset_base_folder(banner, folders), work.path());
    EXPECT_FALSE(asset_base_folder("assets/Advert.xml", folders).has_value());
}

}  // namespace
}  // namespace quarlen
