#pragma once
// Windows that fit the screen they open on: a window whose contents want more room than the screen's
// available area (a 1366 x 768 laptop, a large scale factor) opens at the size that area holds, frame
// included, and its contents scroll or its panels follow.

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace quarlen {

// The room a window frame takes around a window's contents before the window system says (a title bar
// and thin borders, as common desktops draw them).
inline constexpr QMargins ASSUMED_FRAME{4, 32, 4, 4};

// The size of a window that wants `wanted` on a screen with the `available` area: `wanted`, or the area
// less the frame in each direction where that is smaller.
QSize size_within(QSize wanted, const QRect& available, const QMargins& frame = ASSUMED_FRAME);

// The available area (without panels and docks) of the screen `window` opens on, in its logical pixels.
QRect available_area(const QWidget& window);

// The size of a window that shows contents of the fixed size `wanted` in a scroll area: `wanted` when
// the area holds it, else what the area holds, with room for a scroll bar (`scroll_bar` pixels) beside
// or below the contents where they scroll in the other direction.
QSize scrolling_size_within(QSize wanted, const QRect& available, int scroll_bar,
                            const QMargins& frame = ASSUMED_FRAME);

// Resizes `window` to `wanted`, or to what the available area of its screen holds.
void resize_to_fit_screen(QWidget& window, QSize wanted);

}  // namespace quarlen
