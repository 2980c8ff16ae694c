#pragma once
// Helpers shared by the window tests.

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <mutex>

namespace quarlen::test {

// A gate a stand-in worker job waits at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The lines of a window's log pane (`log_text`), each appended line ending in a break.
template <class Window>
QStringList log_lines(const Window& window) {
    QStringList lines = window.log_text->toPlainText().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace quarlen::test
