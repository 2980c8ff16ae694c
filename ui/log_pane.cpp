#include "ui/log_pane.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

#include "ui/window_support.h"

namespace quarlen {
namespace {

constexpr const char* kBackground = "#111111";
constexpr int kSpaceLeft = 4;  // between the pane's edge and the text
constexpr int kSpaceAbove = 4;
constexpr int kSpaceBelow = 2;

// The log's text pane. A plain text pane scrolls by whole lines and shows a line only when a pixel is
// left below it, so the rows of a viewport beyond the last whole line stay blank while the first line
// is scrolled away. The viewport is therefore made a whole number of lines tall, plus that pixel; the
// rest of the pane's height lies below it as margin. The space around the text is given by viewport
// margins rather than the document's margin, which the pane drops above the first line shown once it
// scrolls.
class LogText : public QPlainTextEdit {
public:
    explicit LogText(QWidget* parent) : QPlainTextEdit(parent) { document()->setDocumentMargin(0); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fit_viewport_to_lines();
    }

private:
    // The height the pane gives one line of text in its font (a laid-out line, rounded up).
    int line_height() const {
        QTextDocument probe;
        probe.setDefaultFont(font());
        probe.setDocumentMargin(0);
        auto* layout = new QPlainTextDocumentLayout(&probe);
        probe.setDocumentLayout(layout);
        probe.setPlainText("X");
        return std::max(1, qCeil(layout->blockBoundingRect(probe.firstBlock()).height()));
    }

    void fit_viewport_to_lines() {
        const int line = line_height();
        const int room = contentsRect().height() - kSpaceAbove - kSpaceBelow;
        const int lines = std::max(1, (room - 1) / line);
        const int spare = std::max(0, room - (lines * line + 1));
        setViewportMargins(kSpaceLeft, kSpaceAbove, 0, kSpaceBelow + spare);
    }
};

}  // namespace

LogPane::LogPane(const QFont& font, QWidget* parent) : QFrame(parent) {
    setObjectName("log_frame");
    setStyleSheet(background_rule("log_frame", kBackground));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    log_text_ = new LogText(this);
    log_text_->setObjectName("log_text");
    log_text_->setReadOnly(true);
    log_text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_text_->setFont(font);
    log_text_->setStyleSheet(QStringLiteral("#log_text { background-color: %1; color: white; }").arg(kBackground));
    layout->addWidget(log_text_);

    // The scroll range is worked out again whenever the pane is laid out or resized; a pane that showed
    // its end keeps showing it, so lines appended before the first layout are not scrolled past.
    QScrollBar* scroll = log_text_->verticalScrollBar();
    connect(scroll, &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (follows_end_) log_text_->verticalScrollBar()->setValue(maximum);
    });
    connect(scroll, &QScrollBar::valueChanged, this,
            [this](int value) { follows_end_ = value == log_text_->verticalScrollBar()->maximum(); });
}

// Every line is a paragraph of its own, the line break standing between it and the next: no empty
// paragraph trails the newest line, which therefore sits at the bottom of the pane once it is full.
void LogPane::append_line(const QString& line) {
    QTextCursor cursor(log_text_->document());
    cursor.movePosition(QTextCursor::End);
    if (!log_text_->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(line);
    follows_end_ = true;
    log_text_->verticalScrollBar()->setValue(log_text_->verticalScrollBar()->maximum());
}

}  // namespace quarlen
