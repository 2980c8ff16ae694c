/*
 * Stores an image as the fewest planes its colours need and scales just those. One parallel pass
 * in assign fills the red plane and finds out which channels differ; the result picks layout_, and
 * resized trusts layout_ to say which members hold the picture. In the grey layout green_ may hold
 * leftovers of earlier images, so it must not be read there.
 */
#include "ui/preview_planes.h"

#include <cstring>
#include <vector>

#include "core/parallel.h"
#include "core/resample.h"
#include "ui/qt_image.h"

namespace quarlen {

void PreviewPlanes::assign(const PreviewImage& image) {
    width_ = image.width;
    height_ = image.height;
    if (image.channels != 3) {
        layout_ = Layout::any;
        image_ = image;
        red_ = green_ = Gray8Grid();
        return;
    }
    image_ = PreviewImage();
    // Both planes get their shape before the parallel pass, since its pieces write straight into
    // the rows. A plane of the right shape keeps its old contents.
    if (!red_.same_shape(height_, width_)) red_ = Gray8Grid(height_, width_);
    if (!green_.same_shape(height_, width_)) green_ = Gray8Grid(height_, width_);
    // The green plane is written only for rows where it differs from the red one, so that a grey
    // picture costs one plane; the other rows are copied from the red plane if the green one is needed.
    std::vector<std::uint8_t> green_written(static_cast<std::size_t>(height_), 0);
    // Bit 0: some pixel has R != G; bit 1: some pixel has G != B.
    const unsigned differs = parallel_reduce(
        height_, 2 * WORK_PER_CELL * width_, 0u,
        [&](std::ptrdiff_t y0, std::ptrdiff_t y1) {
            unsigned piece = 0;
            for (int y = static_cast<int>(y0); y < y1; ++y) {
                const std::uint8_t* px = image.pixel(0, y);
                std::uint8_t* r = red_.row(y);
                unsigned row_red = 0, row_blue = 0;
                for (int x = 0; x < width_; ++x) {
                    r[x] = px[3 * x];
                    // XOR is zero exactly when two bytes are equal, and OR keeps any difference
                    // for the whole row. A pixel (255, 0, 0) gives 255 in row_red and 0 in
                    // row_blue; (90, 90, 90) gives 0 in both.
                    row_red |= unsigned(px[3 * x] ^ px[3 * x + 1]);
                    row_blue |= unsigned(px[3 * x + 1] ^ px[3 * x + 2]);
                }
                if (row_red != 0) {
                    std::uint8_t* g = green_.row(y);
                    for (int x = 0; x < width_; ++x) g[x] = px[3 * x + 1];
                    // Each row has a byte of its own, so pieces running at the same time never
                    // write the same element.
                    green_written[static_cast<std::size_t>(y)] = 1;
                }
                piece |= (row_red != 0 ? 1u : 0u) | (row_blue != 0 ? 2u : 0u);
            }
            return piece;
        },
        [](unsigned x, unsigned y) { return x | y; });
    const bool red_differs = (differs & 1u) != 0, blue_differs = (differs & 2u) != 0;
    // G != B anywhere needs the whole image, whatever red does: differs 2 or 3 ends here, 1 takes
    // the two planes and 0 the single one.
    if (blue_differs) {
        layout_ = Layout::any;
        red_ = green_ = Gray8Grid();
        image_ = image;
    } else if (red_differs) {
        layout_ = Layout::green_is_blue;
        // An unmarked row has R = G throughout, but its green row was not written in this pass and
        // may still show the previous image, so red is copied over it.
        for (int y = 0; y < height_; ++y)
            if (!green_written[static_cast<std::size_t>(y)])
                std::memcpy(green_.row(y), red_.row(y), static_cast<std::size_t>(width_));
    } else {
        layout_ = Layout::grey;  // green_ is kept for the next image
    }
}

QImage PreviewPlanes::resized(int width, int height) const {
    switch (layout_) {
        case Layout::grey: {
            const Gray8Grid grey = resize_lanczos(red_, width, height);
            QImage out(width, height, QImage::Format_Grayscale8);
            // Copied row by row because QImage pads its lines to a multiple of 4 bytes: a grey row
            // 5 pixels wide takes 8.
            for (int y = 0; y < height; ++y) std::memcpy(out.scanLine(y), grey.row(y), static_cast<std::size_t>(width));
            return out;
        }
        case Layout::green_is_blue: {
            const Gray8Grid red = resize_lanczos(red_, width, height);
            const Gray8Grid green = resize_lanczos(green_, width, height);
            QImage out(width, height, QImage::Format_RGB888);
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* r = red.row(y);
                const std::uint8_t* g = green.row(y);
                std::uint8_t* px = out.scanLine(y);
                for (int x = 0; x < width; ++x) {
                    px[3 * x] = r[x];
                    // Blue equals green in this layout, so the one filtered plane fills both
                    // channels.
                    px[3 * x + 1] = px[3 * x + 2] = g[x];
                }
            }
            return out;
        }
        case Layout::any:
            break;
    }
    return to_qimage(resize_lanczos(image_, width, height));
}

}  // namespace quarlen
