// The controls of the three windows as a user meets them: every one says what it does, and every slider
// that quarlen-cli also takes as an option has there the range and default it has in its window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

#include "core/setting_spec.h"
#include "draw_mode/terrain_draw_app.h"
#include "external_terrain_fix/terrain_fix_app.h"
#include "terrain_gui/terrain_app.h"
#include "terrain_gui/theme.h"
#include "tests/support/cli_process.h"
#include "tests/support/window_test_support.h"
#include "tests/support/window_widgets.h"
#include "ui/continuous_slider.h"
#include "ui/window_theme.h"

namespace quarlen {
namespace {

QString number(double value) { return QString::fromStdString(setting_number(value)); }

// The text --help of `command` gives the option `flag`: its line and the lines it wraps onto.
QString option_help(const QString& command, const QString& flag) {
    const test::CliRun run = test::run_cli({command, "--help"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const QStringList lines = QString::fromStdString(run.out).split('\n');
    QString text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith("  " + flag + " ")) continue;
        text = lines[i];
        while (i + 1 < lines.size() && lines[i + 1].startsWith("    ")) text += " " + lines[++i].trimmed();
    }
    return text.simplified();
}

}  // namespace

// Every slider, button, check box and drop-down list of the three windows has a tooltip; a slider's ends with its
// range, and each entry of the draw window's tool list has its own.
TEST(ControlTips, EveryControlOfTheThreeWindowsSaysWhatItDoes) {
    TerrainApp generator(default_theme());
    draw::TerrainDrawApp draw_window(nullptr);
    TerrainFixApp fix_tool;
    const struct {
        QWidget* window;
        const char* slider;
        const char* range;
    } windows[] = {
        {&generator, "Island nodes", "Range: 1 to 250"},
        {&draw_window, "intensity_slider", "Range: 0.001 to 0.1"},
        {&fix_tool, "Beach Width (%)", "Range: 0.1 to 20"},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.window->windowTitle().toStdString());
        EXPECT_TRUE(test::child<ContinuousSlider>(*w.window, w.slider)->toolTip().endsWith(QString("\n") + w.range));
        const QList<ContinuousSlider*> sliders = w.window->findChildren<ContinuousSlider*>();
        EXPECT_GE(sliders.size(), 4);
        for (ContinuousSlider* slider : sliders) {
            SCOPED_TRACE(slider->objectName().toStdString());
            const QString tip = slider->toolTip();
            EXPECT_TRUE(tip.contains(QRegularExpression("^\\w.*\nRange: [0-9.]+ to [0-9.]+$"))) << tip.toStdString();
        }
        for (QAbstractButton* button : w.window->findChildren<QAbstractButton*>())
            EXPECT_FALSE(button->toolTip().isEmpty()) << button->text().toStdString();
        for (QComboBox* list : w.window->findChildren<QComboBox*>()) EXPECT_FALSE(list->toolTip().isEmpty());
    }
    QComboBox* tools = test::child<QComboBox>(draw_window, "tool_mode_selector");
    ASSERT_EQ(tools->count(), 5);
    for (int i = 0; i < tools->count(); ++i)
        EXPECT_FALSE(tools->itemData(i, Qt::ToolTipRole).toString().isEmpty()) << tools->itemText(i).toStdString();
}

namespace {

// How many pixels of two pictures of one widget differ clearly (by more than 96 in a channel).
int clearly_different_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::max(
                    {std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())}) > 96)
                ++count;
        }
    return count;
}

}  // namespace

// The control with the focus is marked clearly in the three windows: a focused slider and a focused
// button look unlike themselves unfocused, over a good part of their outline, in the focus colour.
TEST(ControlFocus, AFocusedSliderOrButtonLooksClearlyDifferent) {
    const struct {
        std::function<std::unique_ptr<QWidget>()> make;
        const char* slider;
        const char* button;
    } windows[] = {
        {[] { return std::make_unique<TerrainApp>(default_theme()); }, "Island nodes", "Exit"},
        {[] { return std::make_unique<draw::TerrainDrawApp>(nullptr); }, "brush_size_slider", "Undo"},
        {[] { return std::make_unique<TerrainFixApp>(); }, "Mask Darkness", "Save Heightmap"},
    };
    for (const auto& w : windows) {
        const std::unique_ptr<QWidget> window = w.make();
        SCOPED_TRACE(window->windowTitle().toStdString());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QWidget* slider = test::child<ContinuousSlider>(*window, w.slider);
        QWidget* button = test::button(*window, w.button);
        for (QWidget* control : {slider, button}) {
            SCOPED_TRACE(control->metaObject()->className());
            control->clearFocus();
            const QImage unfocused = control->grab().toImage();
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->hasFocus());
            const QImage focused = control->grab().toImage();
            const int outline = 2 * (focused.width() + focused.height());
            const int changed = clearly_different_pixels(unfocused, focused);
            EXPECT_GE(changed, std::min(outline, 2 * 20 + 2 * 16)) << "of " << outline;
            int in_focus_colour = 0;
            for (int y = 0; y < focused.height(); ++y)
                for (int x = 0; x < focused.width(); ++x)
                    in_focus_colour += focused.pixelColor(x, y) == QColor(FOCUS_COLOUR);
            EXPECT_GE(in_focus_colour, 40);
            control->clearFocus();
            EXPECT_EQ(control->grab().toImage(), unfocused) << "the mark goes with the focus";
        }
    }
}

// The same declaration makes a window's slider and the option of the commands that take it, so that
// the range and the default --help gives are those of the slider, and its help says what the tooltip
// says.
TEST(SettingDeclarations, EachSlidersOptionHasItsRangeAndDefaultInTheCommandsHelp) {
    TerrainApp generator(default_theme());
    draw::TerrainDrawApp draw_window(nullptr);
    TerrainFixApp fix_tool;
    const struct {
        QWidget* window;
        const char* slider;
        const char* flag;
        QStringList commands;
    } cases[] = {
        {&generator, "Island nodes", "--islands", {"generate"}},
        {&generator, "Mountains", "--mountains", {"generate"}},
        {&generator, "Beach %", "--beach", {"generate"}},
        {&draw_window, "Highland Max", "--highland-max", {"patch", "reshuffle"}},
        {&draw_window, "Small Hill Noise", "--hill-noise", {"patch", "reshuffle"}},
        {&draw_window, "Edge Fade Width", "--edge-fade", {"patch", "reshuffle"}},
        {&draw_window, "Beach Width", "--beach-width", {"patch", "reshuffle"}},
        {&fix_tool, "Mask Darkness", "--darkness", {"black-mask"}},
        {&fix_tool, "Mask Blur Radius", "--blur", {"black-mask"}},
        {&fix_tool, "Beach Width (%)", "--beach-width", {"fix", "preview"}},
        {&fix_tool, "Preview Strength (%)", "--strength", {"preview"}},
        {&fix_tool, "Max Rock Ratio (%)", "--max-rock", {"fix"}},
    };
    for (const auto& c : cases) {
        const ContinuousSlider* slider = test::child<ContinuousSlider>(*c.window, c.slider);
        ASSERT_NE(slider, nullptr);
        const QString description = slider->toolTip().section('\n', 0, 0);
        const QString range = "Range: " + number(slider->minimum_value()) + " to " + number(slider->maximum_value());
        const QString start = "default: " + number(slider->value()) + ".";
        for (const QString& command : c.commands) {
            SCOPED_TRACE((command + " " + c.flag).toStdString());
            const QString help = option_help(command, c.flag);
            EXPECT_TRUE(help.contains(description)) << help.toStdString();
            EXPECT_TRUE(help.contains(range)) << help.toStdString() << "\nslider: " << range.toStdString();
            EXPECT_TRUE(help.contains(start)) << help.toStdString() << "\nslider: " << start.toStdString();
        }
    }
}

}  // namespace quarlen
