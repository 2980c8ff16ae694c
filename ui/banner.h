#pragma once
// The banner strip at the top of every window: the image assets/Gui/banner.png (looked up under the
// working directory, then in the installed data folder) scaled to 1300 x 100, or, when it cannot be opened, decoded or
// scaled, the window's title text in Arial 24 bold.

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <optional>

namespace quarlen {

// How a window shows its banner; each window has its own.
struct BannerLook {
    QString fallback_text;          // shown when there is no image
    QString background;             // behind the image or the text
    QString text_colour;            // of the fallback text
    Qt::Alignment image_alignment;  // of the image in the strip
    Qt::Alignment text_alignment;   // of the fallback text in the strip
    int text_space = 0;             // space above and below the fallback text
};

// A label (object name "banner_label") that fills the banner strip; the window places it.
class BannerLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr const char* IMAGE_PATH = "assets/Gui/banner.png";
    static constexpr int IMAGE_WIDTH = 1300;  // the image keeps this size whatever the strip's size
    static constexpr int IMAGE_HEIGHT = 100;

    BannerLabel(const BannerLook& look, QWidget* parent);

    // The scaled banner image while it is shown; none when the fallback text is shown.
    const std::optional<QPixmap>& banner_photo() const { return banner_photo_; }

private:
    std::optional<QPixmap> banner_photo_;
};

}  // namespace quarlen
