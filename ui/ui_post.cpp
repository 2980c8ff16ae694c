#include "ui/ui_post.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <mutex>

namespace quarlen {
namespace {
std::mutex g_post_mutex;
bool g_posting_open = true;
}  // namespace

void post_to_ui(const QPointer<QObject>& target, std::function<void()> task) {
    std::lock_guard<std::mutex> lock(g_post_mutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (!g_posting_open || !app) return;
    QMetaObject::invokeMethod(
        app,
        [target, task = std::move(task)]() {
            // Qt's event queue already orders this run after the post, but through a lock that
            // ThreadSanitizer cannot see (Qt is not instrumented). The posting thread holds
            // g_post_mutex until the task is queued, so taking it here states that order in a form the
            // sanitizer checks; it is free by now in all but the rarest case.
            { std::lock_guard<std::mutex> handed_over(g_post_mutex); }
            if (target) task();
        },
        Qt::QueuedConnection);
}

void end_ui_posting() {
    std::lock_guard<std::mutex> lock(g_post_mutex);
    g_posting_open = false;
}

}  // namespace quarlen
