#pragma once
// Helpers shared by the window tests.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QWidget>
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

// The widget named `name` inside `window` (windows give the widgets they keep their names as object
// names); the test fails when there is none.
template <class T = QWidget>
T* child(const QWidget& window, const char* name) {
    T* found = window.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << "no widget " << name;
    return found;
}

// The lines of a window's log pane (`log_text`), each appended line ending in a break.
inline QStringList log_lines(const QWidget& window) {
    QStringList lines = child<QPlainTextEdit>(window, "log_text")->toPlainText().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace quarlen::test
