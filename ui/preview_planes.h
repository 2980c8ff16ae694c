#pragma once
// A preview image split into its distinct channel planes, so that fitting it into a pane resamples each
// distinct plane once. A grey picture (R = G = B) is one plane; the fix tool's previews, grey with
// pure red (255, 0, 0) painted on, have G = B and are two. The fitted picture has exactly the pixels of
// resize_lanczos of the whole image, since every channel is filtered alike.

#include <QImage>

#include "core/grid.h"

namespace quarlen {

class PreviewPlanes {
public:
    PreviewPlanes() = default;
    explicit PreviewPlanes(const PreviewImage& image) { assign(image); }

    // Takes the planes of `image`, reusing the storage of the previous image when the size is the same
    // (a slider drag replaces the preview many times a second).
    void assign(const PreviewImage& image);

    int width() const { return width_; }
    int height() const { return height_; }

    // The image resampled to width x height with resize_lanczos, ready to show.
    QImage resized(int width, int height) const;

private:
    enum class Layout {
        grey,           // R = G = B: red_ holds the one plane
        green_is_blue,  // G = B: red_ and green_
        any,            // anything else (RGBA included): the whole image is kept
    };

    int width_ = 0;
    int height_ = 0;
    Layout layout_ = Layout::any;
    Gray8Grid red_;
    Gray8Grid green_;
    PreviewImage image_;
};

}  // namespace quarlen
