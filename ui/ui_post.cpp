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
            if (target) task();
        },
        Qt::QueuedConnection);
}

void end_ui_posting() {
    std::lock_guard<std::mutex> lock(g_post_mutex);
    g_posting_open = false;
}

}  // namespace quarlen
