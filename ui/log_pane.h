#pragma once
// The log pane of the generator and fix windows: a frame (object name "log_frame") filled by a
// read-only scrolling text pane (object name "log_text"), white text on #111111 with a vertical scroll
// bar always shown. The window places the frame.

#include <QFrame>

class QFont;
class QPlainTextEdit;

namespace quarlen {

class LogPane : public QFrame {
    Q_OBJECT
public:
    LogPane(const QFont& font, QWidget* parent);

    // Appends `line` on a line of its own at the end and scrolls so that it is visible at the bottom. The
    // pane is read-only to the user; the append does not change that.
    void append_line(const QString& line);

    QPlainTextEdit* text() const { return log_text_; }

private:
    QPlainTextEdit* log_text_;
    bool follows_end_ = true;  // the pane shows its end, and keeps doing so when its size changes
};

}  // namespace quarlen
