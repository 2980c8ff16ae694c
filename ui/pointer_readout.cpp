#include "ui/pointer_readout.h"

#include <QEvent>
#include <QMouseEvent>

namespace quarlen {
namespace {

constexpr int kMargin = 4;  // between the line and the pane's edges

}  // namespace

PointerReadout::PointerReadout(QWidget* pane, TextAt text_at)
    : QLabel(pane), pane_(pane), text_at_(std::move(text_at)) {
    setObjectName("pointer_readout");
    setStyleSheet("#pointer_readout { background-color: rgba(0, 0, 0, 180); color: white; padding: 2px 6px; }");
    setAttribute(Qt::WA_TransparentForMouseEvents);  // the pointer acts on the picture beneath
    hide();
    pane->setMouseTracking(true);
    pane->installEventFilter(this);
}

void PointerReadout::pass_moves_from(QWidget* picture) { picture->setMouseTracking(true); }

bool PointerReadout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pane_ && event->type() == QEvent::MouseMove) {
        pointer_ = static_cast<QMouseEvent*>(event)->position();
        show_line();
    } else if (watched == pane_ && event->type() == QEvent::Leave) {
        pointer_.reset();
        show_line();
    }
    return QLabel::eventFilter(watched, event);
}

void PointerReadout::refresh() { show_line(); }

void PointerReadout::show_line() {
    const std::optional<std::string> line = pointer_ ? text_at_(*pointer_) : std::nullopt;
    if (!line) {
        clear();
        hide();
        return;
    }
    // Each mouse event comes here: only what changed is done again.
    if (const QString shown = QString::fromStdString(*line); shown != text()) {
        setText(shown);
        adjustSize();
    }
    QRect place(kMargin, pane_->height() - height() - kMargin, width(), height());
    // The pointer over the line or beside it below its top: the line goes to the top edge.
    if (pointer_->x() < place.right() + kMargin && pointer_->y() >= place.top() - kMargin) place.moveTop(kMargin);
    if (geometry() != place) setGeometry(place);
    if (isHidden()) {
        show();
        raise();
    }
}

}  // namespace quarlen
