// The shared window parts on their own: the preview planes, the fitted preview, a slider bound to a
// setting, the slider style, the log pane, the scrolling side panel, the real file dialogs' remembered
// folder, the assets' folders, and the preview's menu with its keys and the 3D view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <functional>
#include <optional>
#include <stdexcept>

#include "core/cell_readout.h"
#include "core/heightmap_io.h"
#include "core/resample.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_maps.h"
#include "tests/support/watched_pipe.h"
#include "tests/support/window_test_support.h"
#include "ui/asset_paths.h"
#include "ui/banner.h"
#include "ui/continuous_slider.h"
#include "ui/dialogs.h"
#include "ui/file_flows.h"
#include "ui/log_pane.h"
#include "ui/panel_parts.h"
#include "ui/preview_label.h"
#include "ui/preview_menu.h"
#include "ui/preview_planes.h"
#include "ui/qt_image.h"
#include "ui/screen_fit.h"
#include "ui/slider_block.h"
#include "ui/terrain_view.h"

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

        // The pointer readout places the picture where the label shows it: its corner pixels at the
        // label's corners, nothing just outside.
        const QRectF shown(label->geometry());
        const auto under = [&](double x, double y) {
            return picture_pixel_under(x, y, 300, 200, c.pane.width(), c.pane.height(), c.fitting.max_scale);
        };
        EXPECT_EQ(under(shown.left(), shown.top()), (CellIndex{0, 0}));
        EXPECT_EQ(under(shown.right() - 0.001, shown.bottom() - 0.001), (CellIndex{199, 299}));
        EXPECT_FALSE(under(shown.left() - 0.01, shown.top()));
        EXPECT_FALSE(under(shown.left(), shown.bottom()));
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
    constexpr SettingSpec spec{"Mask Blur Radius", 0, 50, 5, SettingType::integer, "Blur."};
    SliderSetting setting{spec};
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

// A window with a picture inside, its preview menu, and a map the window may hold.
class PreviewMenuTest : public ::testing::Test {
protected:
    PreviewMenuTest() {
        window.resize(300, 200);
        picture = new QWidget(&window);
        picture->setGeometry(10, 10, 200, 150);
        const PreviewMenu::Hooks hooks{.style_changed = [this] { shown_styles.push_back(menu->style()); },
                                       .current_map = [this] { return map.empty() ? nullptr : &map; }};
        menu = new PreviewMenu(&window, picture, render::ReliefOptions{}, hooks);
    }

    QImage view_picture() { return menu->terrain_view()->grab().toImage(); }

    QWidget window;
    QWidget* picture = nullptr;
    PreviewMenu* menu = nullptr;
    Heightmap16 map;
    std::vector<render::PreviewStyle> shown_styles;
};

using render::PreviewStyle;

TEST_F(PreviewMenuTest, TheMenuAndTheRKeySwitchBetweenGreyAndRelief) {
    QStringList entries;
    for (QAction* action : menu->menu()->actions()) entries << action->text();
    EXPECT_EQ(entries, QStringList({"Grey", "Relief", "", "Open 3D View"}));
    EXPECT_EQ(menu->style(), PreviewStyle::grey) << "the grey picture is the default";
    EXPECT_TRUE(test::preview_menu_entry(window, "Grey")->isChecked());

    test::right_click(picture);
    EXPECT_TRUE(menu->menu()->isVisible()) << "a right-click on the picture opens the menu";
    test::preview_menu_entry(window, "Relief")->trigger();
    menu->menu()->close();
    EXPECT_EQ(menu->style(), PreviewStyle::relief);
    test::preview_menu_entry(window, "Relief")->trigger();  // already shown: nothing to redraw
    EXPECT_EQ(shown_styles, std::vector<PreviewStyle>{PreviewStyle::relief});

    test::press_key(window, PreviewMenu::TOGGLE_KEY);
    EXPECT_EQ(menu->style(), PreviewStyle::grey);
    EXPECT_TRUE(test::preview_menu_entry(window, "Grey")->isChecked()) << "the menu shows the key's choice";
    test::press_key(window, PreviewMenu::TOGGLE_KEY);
    EXPECT_EQ(shown_styles,
              std::vector<PreviewStyle>({PreviewStyle::relief, PreviewStyle::grey, PreviewStyle::relief}));
}

TEST_F(PreviewMenuTest, TheThreeKeyOpensOneViewThatFollowsTheMapWhileOpen) {
    test::press_key(window, PreviewMenu::TERRAIN_VIEW_KEY);
    TerrainView* view = menu->terrain_view();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->parentWidget(), &window) << "owned by its window";
    EXPECT_FALSE(view->has_map()) << "the window has no map yet";
    view->resize(240, 135);

    map = test::island_map(120, 0.5, 40.0);
    menu->map_changed();
    ASSERT_TRUE(view->has_map());
    const QImage first = view_picture();
    map = test::island_map(120, 0.9, 55.0);
    menu->map_changed();
    const QImage second = view_picture();
    EXPECT_NE(second, first) << "the view follows the map";

    test::preview_menu_entry(window, "Open 3D View")->trigger();
    EXPECT_EQ(menu->terrain_view(), view) << "asked again, the same view is raised";

    view->close();
    map = test::island_map(120, 0.5, 40.0);
    menu->map_changed();  // a closed view is not redrawn ...
    menu->open_terrain_view();
    EXPECT_EQ(menu->terrain_view(), view);
    EXPECT_EQ(view_picture(), first) << "... and shows the current map when opened again";

    window.close();
    EXPECT_FALSE(view->isVisible()) << "the view closes with its window";
}

// The newest line of the log sits at the bottom of the pane, fully shown, and no line is scrolled out
// of view while there is room for it: after every append, either the first line is at the top or the
// newest line leaves less than one line of blank below it. Lines appended before the pane is first
// laid out are shown so too.
TEST(LogPane, TheNewestLineSitsAtTheBottomAndNothingIsHiddenNeedlessly) {
    for (const bool shown_first : {true, false}) {
        SCOPED_TRACE(shown_first ? "appended while shown" : "appended before the first layout");
        QWidget window;
        window.resize(680, 180);
        LogPane pane(QFont("DejaVu Sans", 10), &window);
        pane.setGeometry(0, 0, 680, 180);
        QPlainTextEdit* text = pane.text();
        if (shown_first) window.show();
        for (int n = 1; n <= 30; ++n) {
            pane.append_line(QString("line %1").arg(n));
            if (!shown_first) continue;
            QApplication::processEvents();
            QTextCursor end(text->document());
            end.movePosition(QTextCursor::End);
            const QRect newest = text->cursorRect(end);
            const int blank_below = text->viewport()->height() - newest.bottom() - 1;
            SCOPED_TRACE(n);
            EXPECT_GE(blank_below, 0) << "the newest line is shown whole";
            EXPECT_TRUE(text->rect().contains(text->viewport()->geometry()));
            EXPECT_TRUE(text->verticalScrollBar()->value() == 0 || blank_below < newest.height())
                << "scrolled by " << text->verticalScrollBar()->value() << " with " << blank_below
                << " px blank below the newest line";
        }
        window.show();
        QApplication::processEvents();
        QTextCursor end(text->document());
        end.movePosition(QTextCursor::End);
        const QRect newest = text->cursorRect(end);
        EXPECT_EQ(end.block().text(), "line 30");
        EXPECT_GE(text->viewport()->height() - newest.bottom() - 1, 0);
        EXPECT_LT(text->viewport()->height() - newest.bottom() - 1, newest.height());
    }
}

// In a scrolling panel a wheel turn over a slider or a drop-down list without the focus leaves the
// setting alone and is left unaccepted, so that it goes on to the panel, which scrolls; once the
// control has the focus, the wheel changes it.
TEST(ScrollingPanel, AWheelTurnChangesAControlOnlyOnceItHasTheFocus) {
    QFrame panel;
    panel.setObjectName("panel");
    panel.resize(200, 120);
    QVBoxLayout* contents = add_scrolling_contents(&panel, "#333333");
    auto* slider = new ContinuousSlider(0.0, 10.0, 5.0);
    auto* list = new QComboBox;
    list->addItems({"brush", "eraser", "blur"});
    contents->addWidget(slider);
    contents->addWidget(list);
    contents->addSpacing(600);  // taller than the panel: it scrolls
    leave_wheel_to_panel(&panel);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    // Sends a wheel turn to the control; returns whether the control took it.
    const auto turn_wheel_over = [](QWidget* control) {
        const QPointF centre = QRectF(control->rect()).center();
        QWheelEvent wheel(centre, control->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(control, &wheel);
        return wheel.isAccepted();
    };
    const auto setting_of = [&](QWidget* control) {
        return control == slider ? slider->value() : double(list->currentIndex());
    };
    for (QWidget* control : {static_cast<QWidget*>(slider), static_cast<QWidget*>(list)}) {
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus) << "a wheel turn does not give the focus";
        panel.setFocus();
        const double before = setting_of(control);
        EXPECT_FALSE(turn_wheel_over(control));
        EXPECT_EQ(setting_of(control), before);

        control->setFocus();
        ASSERT_TRUE(control->hasFocus());
        EXPECT_TRUE(turn_wheel_over(control));
        EXPECT_NE(setting_of(control), before);
    }
}

// A setting's slider is made from its declaration: label, object name, range, start and a tooltip that
// carries the range.
TEST(SliderBlock, ASettingsSliderComesFromItsDeclaration) {
    constexpr SettingSpec blur{"Blur", 0.5, 12.0, 1.0, SettingType::real, "Softens the map."};
    constexpr SettingSpec size{"Size", 1, 200, 20, SettingType::integer, "How big.", nullptr, "", "size_slider"};
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    SliderSetting setting{blur};
    ContinuousSlider* named = add_named_slider(layout, setting, QString());
    ContinuousSlider* stretched = add_stretched_slider(layout, size, 0, QString());

    EXPECT_EQ(named->objectName(), "Blur");
    EXPECT_EQ(named->toolTip(), "Softens the map.\nRange: 0.5 to 12");
    EXPECT_EQ(named->minimum_value(), 0.5);
    EXPECT_EQ(named->maximum_value(), 12.0);
    EXPECT_EQ(named->value(), 1.0);
    ASSERT_NE(window.findChild<QLabel*>(), nullptr);
    EXPECT_EQ(window.findChild<QLabel*>()->text(), "Blur");
    named->set_value(3.5);
    EXPECT_EQ(setting.real(), 3.5) << "bound to its setting";

    EXPECT_EQ(stretched->objectName(), "size_slider");
    EXPECT_EQ(stretched->toolTip(), "How big.\nRange: 1 to 200");
    EXPECT_EQ(stretched->value(), 20.0);
}

// The value beside a slider of the draw and fix windows: as the setting is read (an integer truncated, a
// real rounded to its decimals), with its unit, following the slider, in a label as wide as the widest
// value of the range.
TEST(SliderBlock, TheValueBesideASliderFollowsItWithItsUnit) {
    constexpr SettingSpec darkness{.label = "Darkness",
                                   .min = 0.0,
                                   .max = 1.0,
                                   .initial = 0.3,
                                   .type = SettingType::real,
                                   .tooltip = "How dark.",
                                   .decimals = 2};
    constexpr SettingSpec share{.label = "Share (%)",
                                .min = 0,
                                .max = 300,
                                .initial = 100,
                                .type = SettingType::integer,
                                .tooltip = "How much.",
                                .unit = "%"};
    // Without decimals declared, a real setting shows a hundredth of its range.
    constexpr SettingSpec strength{
        .label = "Strength", .min = 0.0, .max = 1.0, .initial = 0.5, .type = SettingType::real, .tooltip = "How hard."};
    constexpr SettingSpec depth{.label = "Depth",
                                .min = 1.0,
                                .max = 255.0,
                                .initial = 126.0,
                                .type = SettingType::real,
                                .tooltip = "How deep."};
    constexpr SettingSpec tenth{
        .label = "Noise", .min = 0.0, .max = 0.1, .initial = 0.005, .type = SettingType::real, .tooltip = "How rough."};
    constexpr SettingSpec width{.label = "Width",
                                .min = 1,
                                .max = 100,
                                .initial = 20,
                                .type = SettingType::integer,
                                .tooltip = "How wide.",
                                .unit = "cells"};
    const struct {
        const SettingSpec& spec;
        double position;
        const char* text;
    } cases[] = {
        {darkness, 0.3, "0.30"},   {darkness, 0.776, "0.78"}, {darkness, 1.0, "1.00"},   {share, 100, "100%"},
        {share, 12.99, "12%"},     {share, 0, "0%"},          {width, 45.9, "45 cells"}, {width, 1, "1 cells"},
        {strength, 0.456, "0.46"}, {depth, 126.4, "126"},     {tenth, 0.05, "0.050"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(setting_value_text(c.spec, c.position), c.text);
    }

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    SliderSetting setting{share};
    ContinuousSlider* slider = add_named_slider(layout, setting, QString());
    window.show();
    QApplication::processEvents();
    QLabel* value = slider_value_label(slider);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->objectName(), "Share (%)_value");
    EXPECT_EQ(value->text(), "100%");
    EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance("300%"));
    const int length = slider->width();
    slider->set_value(7.5);
    EXPECT_EQ(value->text(), "7%");
    EXPECT_EQ(setting.integer(), 7);
    QApplication::processEvents();
    EXPECT_EQ(slider->width(), length) << "the slider keeps its length as the value's text changes";
}

// Tooltips of buttons and lists are set by the control's name (a button by its text), and a name that
// no control has is an error rather than a tooltip lost in silence.
TEST(ControlTips, ButtonAndListTipsAndUnknownNamesAreRefused) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QPushButton* button = add_button(layout, "Go", {0, 0, 0}, &window, [] {});
    auto* list = new QComboBox;
    list->setObjectName("shape");
    list->addItems({"circle", "square"});
    layout->addWidget(list);

    set_control_tips(window, {{"Go", "Starts it."}, {"shape", "Brush shape."}});
    EXPECT_EQ(button->toolTip(), "Starts it.");
    EXPECT_EQ(list->toolTip(), "Brush shape.");
    set_entry_tips(*list, {{"square", "Four corners."}});
    EXPECT_EQ(list->itemData(1, Qt::ToolTipRole).toString(), "Four corners.");
    EXPECT_FALSE(list->itemData(0, Qt::ToolTipRole).isValid());

    EXPECT_THROW(set_control_tips(window, {{"Missing", "?"}}), std::logic_error);
    EXPECT_THROW(set_entry_tips(*list, {{"triangle", "?"}}), std::logic_error);
}

// On a panel of the trough's own colour the track still shows: its bevelled edge is darker and lighter
// than the panel, wherever the handle is, and the handle is 20 px long.
TEST(SliderStyle, TheTrackShowsOnAPanelOfTheTroughsColour) {
    const QColor panel("#333333"), handle("#1E90FF");
    for (const double value : {0.0, 5.0, 10.0}) {
        SCOPED_TRACE(value);
        QWidget window;
        window.setStyleSheet("background-color: #333333;");
        window.resize(220, 40);
        ContinuousSlider slider(0.0, 10.0, value, &window);
        slider.setStyleSheet(slider_style_sheet(panel.name(), handle.name()));
        slider.setGeometry(8, 8, 200, slider.sizeHint().height());
        window.show();
        const test::SliderLook look = test::slider_look(slider, panel, handle);
        EXPECT_EQ(look.handle_length, 20);
        EXPECT_TRUE(look.dark_edge);
        EXPECT_TRUE(look.light_edge);
    }
}

// Answers the next real file dialog as a user would: notes the folder it opened in, then chooses
// `file`, or cancels when `file` is empty. Returns what `ask` returned.
// With `filter`, the user first picks that file type.
QString answer_real_dialog(const std::function<QString()>& ask, const QString& file, QString& opened_in,
                           const QString& filter = QString()) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll.stop();
        opened_in = dialog->directory().absolutePath();
        if (file.isEmpty()) return dialog->reject();
        if (!filter.isEmpty()) {
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            if (!types || types->findText(filter) < 0) {
                ADD_FAILURE() << "the file dialog offers no type " << filter.toStdString();
                return dialog->reject();
            }
            types->setCurrentIndex(types->findText(filter));
            // As a user's choice emits them.
            emit types->activated(types->currentIndex());
            emit types->textActivated(types->currentText());
        }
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

// In the real save dialog, a name typed without an extension takes the extension of the file type chosen.
TEST(FileDialogs, ANameWithoutExtensionTakesTheChosenTypes) {
    QTemporaryDir saves;
    ASSERT_TRUE(saves.isValid());
    const auto save = [&] { return dialogs().save_file(nullptr, "Save Heightmap", ".png", heightmap_save_filters()); };
    QString opened_in;
    const struct {
        QString filter;  // empty: the first, PNG
        QString saved;
    } cases[] = {{"", "out.png"},
                 {"TIFF Image (*.tif *.tiff)", "out.tif"},
                 {"PGM Image (*.pgm)", "out.pgm"},
                 {"Raw 16-bit little-endian (*.r16 *.raw)", "out.r16"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved.toStdString());
        EXPECT_EQ(answer_real_dialog(save, saves.filePath("out"), opened_in, c.filter), saves.filePath(c.saved));
    }
}

// The upload dialogs' first filter, the one they open with, shows every file a heightmap is read from:
// the images (Quarlen's own .pgm, .r16 and .raw included) and the elevation models; the next ones each
// kind alone.
TEST(FileDialogs, TheUploadFilterShowsEveryReadableFile) {
    const QStringList filters = heightmap_open_filters();
    ASSERT_GE(filters.size(), 4);
    const auto patterns = [](const QString& filter) {
        return filter.section('(', 1).section(')', 0, 0).split(' ', Qt::SkipEmptyParts);
    };
    const QStringList images{"map.png", "map.tif", "map.tiff", "photo.jpg", "photo.jpeg",
                             "old.bmp", "map.pgm", "map.r16",  "map.raw"};
    const QStringList elevation{"N45E006.hgt", "N45E006.hgt.zip", "survey.asc", "model.img",
                                "grid.bil",    "grid.flt",        "usgs.dem",   "terrain.bt"};
    for (const QString& name : images + elevation)
        EXPECT_TRUE(QDir::match(patterns(filters[0]), name)) << name.toStdString();
    for (const QString& name : images) EXPECT_TRUE(QDir::match(patterns(filters[1]), name)) << name.toStdString();
    for (const QString& name : elevation) EXPECT_TRUE(QDir::match(patterns(filters[2]), name)) << name.toStdString();
    EXPECT_TRUE(QDir::match(patterns(filters[2]), "dem.tif")) << "a GeoTIFF";
    for (const char* name : {"notes.txt", "map.png.bak", "archive.zip"})
        EXPECT_FALSE(QDir::match(patterns(filters[0]), name)) << name;
    EXPECT_EQ(filters.last(), "All files (*.*)");
}

// The busy cursor shows while an upload reads its file, and is gone before a failure's dialog opens and
// after a read that worked.
TEST(FileFlows, TheBusyCursorShowsWhileAFileIsRead) {
    const auto cursor_now = [] {
        return QApplication::overrideCursor() ? std::optional(QApplication::overrideCursor()->shape()) : std::nullopt;
    };
    std::optional<Qt::CursorShape> while_reading;
    EXPECT_TRUE(load_heightmap(
        nullptr, "map.png", [](const QString&) {}, [&] { while_reading = cursor_now(); }));
    EXPECT_EQ(while_reading, Qt::WaitCursor);
    EXPECT_FALSE(cursor_now().has_value());

    QStringList reported;
    std::optional<Qt::CursorShape> at_failure;
    struct CursorAtError : test::RecordingDialogs {
        std::function<void()> on_error;
        void error(QWidget* parent, const QString& title, const QString& text) override {
            on_error();
            RecordingDialogs::error(parent, title, text);
        }
    } dialogs_at_error;
    dialogs_at_error.on_error = [&] { at_failure = cursor_now(); };
    EXPECT_FALSE(load_heightmap(
        nullptr, "bad.png", [&](const QString& line) { reported << line; },
        [&] {
            while_reading = cursor_now();
            throw HeightmapFileError("not an image");
        }));
    EXPECT_EQ(while_reading, Qt::WaitCursor);
    EXPECT_EQ(at_failure, std::nullopt) << "the dialog is not shown under the busy cursor";
    EXPECT_EQ(reported, QStringList{"Upload failed with exception."});
    ASSERT_EQ(dialogs_at_error.errors.size(), 1u);
    EXPECT_EQ(dialogs_at_error.errors[0].title, "Upload Error");
    EXPECT_FALSE(cursor_now().has_value());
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

// A banner that is a named pipe or a device is not opened: the strip shows the fallback text at once.
TEST(Banner, APipeOrADeviceInTheImagesPlaceGivesTheTextBanner) {
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    ASSERT_TRUE(QDir().mkpath("assets/Gui"));
    const BannerLook look{.fallback_text = "Quarlen",
                          .background = "#000000",
                          .text_colour = "#FFFFFF",
                          .image_alignment = Qt::AlignCenter,
                          .text_alignment = Qt::AlignCenter};
    {
        const test::WatchedPipe pipe(BannerLabel::IMAGE_PATH, 3000);
        ASSERT_TRUE(pipe.created());
        const BannerLabel banner(look, nullptr);
        EXPECT_FALSE(banner.banner_photo().has_value());
        EXPECT_EQ(banner.text(), "Quarlen");
        EXPECT_FALSE(pipe.reader_waited()) << "the banner opened the pipe and waited for a writer";
    }
    QFile::remove(BannerLabel::IMAGE_PATH);
    ASSERT_TRUE(QFile::link("/dev/zero", BannerLabel::IMAGE_PATH));
    const BannerLabel banner(look, nullptr);
    EXPECT_FALSE(banner.banner_photo().has_value());
    QDir::setCurrent(previous);
}

// The size a window takes on a screen: what it wants where the available area (less the frame) holds
// it, else what the area holds; contents in a scroll area get room for the bar of the direction that
// scrolls, so that they do not also scroll the other way for want of that bar's width.
TEST(ScreenFit, AWindowTakesWhatTheAvailableAreaHolds) {
    const QMargins frame{4, 32, 4, 4};
    const QSize wanted(1300, 900);
    const struct {
        QRect area;
        QSize plain, scrolling;
    } cases[] = {
        {{0, 0, 1920, 1040}, {1300, 900}, {1300, 900}},  // a desktop: room to spare
        {{0, 0, 1308, 936}, {1300, 900}, {1300, 900}},   // just room
        {{0, 0, 1366, 740}, {1300, 704}, {1314, 704}},   // a laptop: it scrolls down, the bar beside it
        {{0, 24, 1300, 876}, {1292, 840}, {1292, 840}},  // scale factor 2 on 2600 x 1800, a top panel
        {{0, 0, 1200, 2000}, {1192, 900}, {1192, 914}},  // narrow: it scrolls across, the bar below
        {{0, 0, 1310, 1200}, {1300, 900}, {1300, 900}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.width() << " x " << c.area.height());
        EXPECT_EQ(size_within(wanted, c.area, frame), c.plain);
        EXPECT_EQ(scrolling_size_within(wanted, c.area, 14, frame), c.scrolling);
    }
}

}  // namespace
}  // namespace quarlen
