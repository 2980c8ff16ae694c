#pragma once
// A window's long job on a worker thread. The worker reads only what was captured for it; everything it
// does to the window (log lines, progress, results, button states, a failure's dialog) is posted to the
// UI thread, which runs the posted tasks one by one in the order posted. Nothing reaches a window that
// has closed, and a running job never keeps the program alive.

#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/log.h"

class QObject;

namespace quarlen {

// What a job's worker uses to reach its window. Used on the worker thread.
class JobChannel {
public:
    // Queues `task` for the UI thread, after everything posted before it; dropped once the window is gone.
    void post(std::function<void()> task) const;
    // A log line, handed to the job's on_log on the UI thread.
    void log(const std::string& line) const;
    // The same as a LogFn, for computations that take one.
    LogFn log_function() const;
    // Whether the window asked the job to stop (JobHandle::cancel).
    bool cancelled() const { return cancel_->load(std::memory_order_relaxed); }
    // The flag itself, for computations that poll it.
    const std::atomic<bool>* cancel_flag() const { return cancel_.get(); }

private:
    friend class JobRunner;
    JobChannel(QPointer<QObject> window, std::function<void(const QString&)> on_log,
               std::shared_ptr<std::atomic<bool>> cancel)
        : window_(std::move(window)), on_log_(std::move(on_log)), cancel_(std::move(cancel)) {}

    QPointer<QObject> window_;
    std::function<void(const QString&)> on_log_;
    std::shared_ptr<std::atomic<bool>> cancel_;
};

// What the UI thread does around a job. Every hook is optional and runs on the UI thread.
struct JobHooks {
    const char* what = "Job";                         // names the job in a failure's trace on standard error
    std::function<void()> on_start = {};              // the job's first posted task
    std::function<void(const QString&)> on_log = {};  // each log line
    std::function<void(const QString& message)> on_failure = {};  // after the trace, when the work threw
    std::function<void()> on_finish = {};                         // the job's last posted task, whatever happened
};

// Lets the window ask a running job to stop; the job sees it through JobChannel::cancelled.
class JobHandle {
public:
    JobHandle() = default;
    // Whether it refers to a job (a window resets its handle when the job has ended).
    explicit operator bool() const { return cancel_ != nullptr; }
    void cancel() const {
        if (cancel_) cancel_->store(true, std::memory_order_relaxed);
    }

private:
    friend class JobRunner;
    explicit JobHandle(std::shared_ptr<std::atomic<bool>> cancel) : cancel_(std::move(cancel)) {}
    std::shared_ptr<std::atomic<bool>> cancel_;
};

// Starts `work` on a detached worker thread for `window` (call on the UI thread). The worker posts
// on_start first and on_finish last; when `work` throws, its message is printed to standard error as
// "<what> failed: <message>" and on_failure gets it ("Unknown error" for a throw of something else).
JobHandle run_worker_job(QObject* window, JobHooks hooks, std::function<void(const JobChannel&)> work);

}  // namespace quarlen
