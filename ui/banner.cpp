/*
 * Chooses between picture and text once, in the constructor; a failed load leaves the optional
 * pixmap empty, which is how banner_photo() tells callers that the text is showing.
 */
#include "ui/banner.h"

#include <QFont>

#include "ui/asset_paths.h"
#include "ui/qt_image.h"
#include "ui/window_support.h"

namespace quarlen {

BannerLabel::BannerLabel(const BannerLook& look, QWidget* parent) : QLabel(parent) {
    setObjectName("banner_label");
    if (const auto image = load_scaled_image(asset_path(IMAGE_PATH), IMAGE_WIDTH, IMAGE_HEIGHT)) {
        banner_photo_ = QPixmap::fromImage(*image);
        setPixmap(*banner_photo_);
        setAlignment(look.image_alignment);
        setStyleSheet(background_rule("banner_label", look.background));
    } else {
        setText(look.fallback_text);
        setFont(QFont("Arial", 24, QFont::Bold));
        setAlignment(look.text_alignment);
        // The margins apply above and below only, so a text_space of 10 reserves 20 pixels of
        // height.
        setContentsMargins(0, look.text_space, 0, look.text_space);
        setStyleSheet(label_rule("banner_label", look.background, look.text_colour));
    }
}

}  // namespace quarlen
