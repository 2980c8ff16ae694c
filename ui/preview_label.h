#pragma once
// The picture in a window's centre pane: a label inside the pane that remembers the full-size picture
// and shows it fitted into the pane with fit_preview, aspect ratio kept and centred, resampled to the
// device pixels it covers (sharp at a scale factor above 1). Every fit starts from the full-size
// picture, and the picture is resampled once per fitted size: a refit to the size shown only centres it
// again.

#include <QLabel>
#include <QPixmap>
#include <optional>

#include "core/cell_readout.h"
#include "core/grid.h"
#include "core/preview.h"
#include "ui/preview_planes.h"

namespace quarlen {

// How a window fits its picture into its pane.
struct PreviewFitting {
    std::optional<double> max_scale;  // the largest enlargement; none: the picture fills the pane
    bool waits_for_layout = false;    // a pane below 2 x 2 pixels is not laid out yet: keep what is shown
};

// A label (object name "preview_label") placed in `pane`, which it measures.
class PreviewLabel : public QLabel {
    Q_OBJECT
public:
    PreviewLabel(QWidget* pane, const QString& background, PreviewFitting fitting);

    // Remembers `image` (an RGB or RGBA picture) as the full-size picture and fits it into the pane.
    void show_picture(PreviewImage image);
    // Fits the remembered picture into the pane's current size; nothing without one.
    void fit_to_pane();

    // The pixel of the full-size picture under a position in the pane's pixels, as the picture is fitted
    // there; none off the picture or without one.
    std::optional<CellIndex> picture_pixel_at(QPointF pane_position) const;

    const std::optional<PreviewImage>& full_picture() const { return full_picture_; }
    const std::optional<QPixmap>& fitted_picture() const { return fitted_picture_; }

private:
    QWidget* pane_;
    PreviewFitting fitting_;
    std::optional<PreviewImage> full_picture_;
    std::optional<QPixmap> fitted_picture_;
    // The remembered picture's channel planes, and the size (in device pixels, at the ratio) last
    // resampled from them.
    PreviewPlanes planes_;
    std::optional<PixelSize> fitted_size_;
    double fitted_ratio_ = 1.0;
};

}  // namespace quarlen
