/*
 * Computes window sizes that a screen area can hold. The two size functions are pure arithmetic on
 * the area they are given; available_area is what looks up the screen.
 */
#include "ui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <climits>

namespace quarlen {

QSize size_within(QSize wanted, const QRect& available, const QMargins& frame) {
    const QSize room = available.marginsRemoved(frame).size();
    // At least 1 pixel stays each way, even when the frame is larger than the area.
    return {std::min(wanted.width(), std::max(room.width(), 1)), std::min(wanted.height(), std::max(room.height(), 1))};
}

QSize scrolling_size_within(QSize wanted, const QRect& available, int scroll_bar, const QMargins& frame) {
    const QSize room = size_within(QSize(INT_MAX, INT_MAX), available, frame);
    bool scrolls_down = wanted.height() > room.height();
    const bool scrolls_across = wanted.width() + (scrolls_down ? scroll_bar : 0) > room.width();
    // A bar across takes height and may force the other bar: with room 500 x 400 and a 10 px bar,
    // contents of 600 x 395 scroll across, and 395 + 10 > 400 makes them scroll down too.
    scrolls_down = scrolls_down || (scrolls_across && wanted.height() + scroll_bar > room.height());
    return {std::min(room.width(), wanted.width() + (scrolls_down ? scroll_bar : 0)),
            std::min(room.height(), wanted.height() + (scrolls_across ? scroll_bar : 0))};
}

QRect available_area(const QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), window.size());
}

void resize_to_fit_screen(QWidget& window, QSize wanted) { window.resize(size_within(wanted, available_area(window))); }

}  // namespace quarlen
