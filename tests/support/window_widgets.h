#pragma once
// The widgets of the windows that the window tests look at, found by the object names the windows give
// them (or a button by its text), and the mouse as the window system drives it over the draw canvas.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <initializer_list>
#include <iterator>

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

// A stroke on `canvas`: press at the first point, move through the rest, release at the last.
inline void stroke_on(QWidget* canvas, std::initializer_list<QPointF> points) {
    auto it = points.begin();
    mouse(canvas, QEvent::MouseButtonPress, *it);
    for (++it; it != points.end(); ++it) mouse(canvas, QEvent::MouseMove, *it);
    mouse(canvas, QEvent::MouseButtonRelease, *std::prev(points.end()));
}

}  // namespace quarlen::test
