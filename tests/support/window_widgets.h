#pragma once
// The widgets of the windows that the window tests look at, found by the object names the windows give
// them (or a button by its text), and the mouse as the window system drives it over the draw canvas.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <initializer_list>
#include <iterator>
#include <optional>

#include "tests/support/window_test_support.h"

namespace quarlen::test {

inline QLabel* status_label(const QWidget& window) { return child<QLabel>(window, "status_label"); }
inline QPlainTextEdit* log_text(const QWidget& window) { return child<QPlainTextEdit>(window, "log_text"); }
inline QWidget* log_frame(const QWidget& window) { return child<QWidget>(window, "log_frame"); }
inline QFrame* left_frame(const QWidget& window) { return child<QFrame>(window, "left_frame"); }
inline QFrame* center_frame(const QWidget& window) { return child<QFrame>(window, "center_frame"); }
inline QLabel* preview_label(const QWidget& window) { return child<QLabel>(window, "preview_label"); }
inline QFrame* right_sidebar(const QWidget& window) { return child<QFrame>(window, "right_sidebar"); }
inline QWidget* right_content(const QWidget& window) { return child<QWidget>(window, "right_content"); }

// The button of the window with this text; the test fails when there is none.
inline QPushButton* button(const QWidget& window, const QString& text) {
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Clicks the button with this text.
inline void press(const QWidget& window, const QString& text) {
    QTest::mouseClick(button(window, text), Qt::LeftButton);
}

// A window's title as the window system shows it: the modified mark "[*]" becomes "*" while the window
// has unsaved changes, and nothing otherwise.
inline QString shown_title(const QWidget& window) {
    QString title = window.windowTitle();
    return title.replace("[*]", window.isWindowModified() ? "*" : "");
}

// Where a widget lies in its window.
inline QRect geometry_in_window(const QWidget& window, const QWidget* widget) {
    return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
}

// A mouse event on `canvas` as the window system sends it: motion carries the held button.
inline void mouse(QWidget* canvas, QEvent::Type type, QPointF pos) {
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, canvas->mapToGlobal(pos), changed, held, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
}

// The pointer moving over `pane` at `at` (in the pane's pixels) without a button held, as the window
// system sends it: to the widget under the pointer (a picture inside the pane, or the pane).
inline void hover_over(QWidget* pane, QPointF at) {
    QWidget* under = pane->childAt(at.toPoint());
    if (!under) under = pane;
    const QPointF local = under->mapFrom(pane, at);
    QMouseEvent event(QEvent::MouseMove, local, under->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(under, &event);
}

// The pointer leaving `pane`.
inline void pointer_leaves(QWidget* pane) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pane, &leave);
}

// The window's pointer readout ("pointer_readout") and the line it shows: empty while it is hidden.
inline QLabel* pointer_readout(const QWidget& window) { return child<QLabel>(window, "pointer_readout"); }
inline QString readout_line(const QWidget& window) {
    QLabel* readout = pointer_readout(window);
    return readout && readout->isVisible() ? readout->text() : QString();
}

// The sample (0 ... 65535) and the metres, when given, of a readout line "x 412, y 80: 32768 (1204.5 m)";
// the sample is -1 for a line of another form.
struct ReadoutValues {
    int col = -1, row = -1, sample = -1;
    std::optional<double> metres;
};
inline ReadoutValues readout_values(const QString& line) {
    static const QRegularExpression form(R"(^x (\d+), y (\d+): (\d+)(?: \((-?\d+\.\d) m\))?$)");
    const QRegularExpressionMatch match = form.match(line);
    if (!match.hasMatch()) return {};
    ReadoutValues values{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), {}};
    if (match.hasCaptured(4)) values.metres = match.captured(4).toDouble();
    return values;
}

// An ESRI ASCII grid (an elevation model) of 4 x 3 cells from 100 m to 140 m, one without data.
inline void write_survey_grid(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 30\nNODATA_value -9999\n"
        "100 110 120 130\n105 -9999 125 135\n110 120 130 140\n");
}

// A stroke on `canvas`: press at the first point, move through the rest, release at the last.
inline void stroke_on(QWidget* canvas, std::initializer_list<QPointF> points) {
    auto it = points.begin();
    mouse(canvas, QEvent::MouseButtonPress, *it);
    for (++it; it != points.end(); ++it) mouse(canvas, QEvent::MouseMove, *it);
    mouse(canvas, QEvent::MouseButtonRelease, *std::prev(points.end()));
}

}  // namespace quarlen::test
