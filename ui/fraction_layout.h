#pragma once
// Regions of a window placed by fractions of its size, as the draw window and the fix tool lay out
// their banner, panels and panes.

#include <QRect>
#include <QSize>
#include <cmath>

namespace quarlen {

// A region by fractions: left and width of the window's width, top and height of its height.
struct Fraction {
    double left, top, width, height;
};

// The pixels of a region in a window of `window`'s size. Both edges are rounded, so that regions that
// meet by their fractions meet without a gap or an overlap.
inline QRect fraction_rect(const Fraction& f, QSize window) {
    const auto px = [](double fraction, int side) { return static_cast<int>(std::lround(fraction * side)); };
    const int left = px(f.left, window.width()), top = px(f.top, window.height());
    const int right = px(f.left + f.width, window.width()), bottom = px(f.top + f.height, window.height());
    return {left, top, right - left, bottom - top};
}

}  // namespace quarlen
