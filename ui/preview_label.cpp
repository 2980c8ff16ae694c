/*
 * Keeps a full-size picture and shows a resampled copy of it centred in the pane. A new picture
 * fills the channel planes and drops the cached size, then goes through the same fit that a
 * changed pane size needs. That fit places the label in the pane's pixels but resamples in device
 * pixels.
 */
#include "ui/preview_label.h"

#include <algorithm>
#include <cmath>

#include "ui/window_support.h"

namespace quarlen {

PreviewLabel::PreviewLabel(QWidget* pane, const QString& background, PreviewFitting fitting)
    : QLabel(pane), pane_(pane), fitting_(fitting) {
    setObjectName("preview_label");
    setStyleSheet(background_rule("preview_label", background));
    setGeometry(0, 0, 0, 0);
}

void PreviewLabel::show_picture(PreviewImage image) {
    if (image.empty()) return;
    planes_.assign(image);
    // Without this, a new picture that fits at the old size and ratio would leave the old pixmap
    // showing.
    fitted_size_.reset();
    full_picture_ = std::move(image);
    fit_to_pane();
}

void PreviewLabel::fit_to_pane() {
    if (!full_picture_) return;
    const int pane_w = pane_->width();
    const int pane_h = pane_->height();
    if (fitting_.waits_for_layout && (pane_w < 2 || pane_h < 2)) return;
    const PixelRect placed =
        fitted_placement(full_picture_->width, full_picture_->height, pane_w, pane_h, fitting_.max_scale);
    // Resampled to the device pixels the label covers, so that a scale factor above 1 shows it sharp.
    const double ratio = devicePixelRatioF();
    // A placed width of 333 at ratio 1.5 gives 499.5, rounded to 500; the floor of 1 avoids an
    // empty image.
    const PixelSize size{std::max(1, int(std::lround(placed.width * ratio))),
                         std::max(1, int(std::lround(placed.height * ratio)))};
    if (fitted_size_ != size || fitted_ratio_ != ratio) {
        QImage fitted = planes_.resized(size.width, size.height);
        fitted.setDevicePixelRatio(ratio);
        fitted_picture_ = QPixmap::fromImage(std::move(fitted));
        setPixmap(*fitted_picture_);
        fitted_size_ = size;
        fitted_ratio_ = ratio;
    }
    setGeometry(placed.x, placed.y, placed.width, placed.height);
}

std::optional<CellIndex> PreviewLabel::picture_pixel_at(QPointF pane_position) const {
    if (!full_picture_) return std::nullopt;
    // Takes the same scale limit as the fit, so that positions match the picture shown.
    return picture_pixel_under(pane_position.x(), pane_position.y(), full_picture_->width, full_picture_->height,
                               pane_->width(), pane_->height(), fitting_.max_scale);
}

}  // namespace quarlen
