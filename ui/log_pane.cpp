#include "ui/log_pane.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/window_support.h"

namespace quarlen {
namespace {
constexpr const char* kBackground = "#111111";
}  // namespace

LogPane::LogPane(const QFont& font, QWidget* parent) : QFrame(parent) {
    setObjectName("log_frame");
    setStyleSheet(background_rule("log_frame", kBackground));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    log_text_ = new QPlainTextEdit(this);
    log_text_->setObjectName("log_text");
    log_text_->setReadOnly(true);
    log_text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_text_->setFont(font);
    log_text_->setStyleSheet(QStringLiteral("#log_text { background-color: %1; color: white; }").arg(kBackground));
    layout->addWidget(log_text_);
}

void LogPane::append_line(const QString& line) {
    QTextCursor cursor = log_text_->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line + "\n");
    log_text_->verticalScrollBar()->setValue(log_text_->verticalScrollBar()->maximum());
}

}  // namespace quarlen
