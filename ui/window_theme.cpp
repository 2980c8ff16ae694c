#include "ui/window_theme.h"

#include <QApplication>
#include <QStyle>

namespace quarlen {

void use_plain_style() {
    if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0) QApplication::setStyle("Fusion");
}

}  // namespace quarlen
