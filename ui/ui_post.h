#pragma once
// Handing work from a worker thread to the UI thread.

#include <QObject>
#include <QPointer>
#include <functional>

namespace quarlen {

// Queues `task` to run on the UI thread, in the order posted, if `target` still exists by then.
// Safe from any thread, also while the program ends (posting stops once end_ui_posting has run).
// Create the QPointer on the UI thread (when the job starts) and hand copies to the worker.
void post_to_ui(const QPointer<QObject>& target, std::function<void()> task);

// Called by main() once the event loop has ended: later posts are dropped.
void end_ui_posting();

}  // namespace quarlen
