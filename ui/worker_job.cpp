#include "ui/worker_job.h"

#include <QObject>
#include <exception>
#include <iostream>
#include <thread>

#include "core/failure_text.h"
#include "ui/ui_post.h"
#include "ui/window_support.h"

namespace quarlen {

void JobChannel::post(std::function<void()> task) const { post_to_ui(window_, std::move(task)); }

void JobChannel::log(const std::string& line) const {
    if (!on_log_) return;
    post([on_log = on_log_, text = QString::fromStdString(line)] { on_log(text); });
}

LogFn JobChannel::log_function() const {
    return [this](const std::string& line) { log(line); };
}

// Builds the channel and runs the work with its hooks around it, on the worker thread.
class JobRunner {
public:
    static JobHandle start(QObject* window, JobHooks hooks, std::function<void(const JobChannel&)> work) {
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        JobChannel channel(QPointer<QObject>(window), hooks.on_log, cancel);
        std::thread([channel = std::move(channel), hooks = std::move(hooks), work = std::move(work)] {
            run(channel, hooks, work);
        }).detach();
        return JobHandle(cancel);
    }

private:
    // A hook posted as a task of its own, guarded so that its failure is printed and the window stays usable.
    static void post_hook(const JobChannel& channel, const char* what, std::function<void()> hook) {
        if (hook) channel.post([what, hook = std::move(hook)] { guarded(what, hook); });
    }

    // The trace names the failure as it was thrown; the dialog's text is `message`.
    static void report_failure(const JobChannel& channel, const JobHooks& hooks, const std::string& trace,
                               const QString& message) {
        std::cerr << hooks.what << " failed: " << trace << std::endl;
        if (hooks.on_failure)
            post_hook(channel, hooks.what, [on_failure = hooks.on_failure, message] { on_failure(message); });
    }

    static void run(const JobChannel& channel, const JobHooks& hooks,
                    const std::function<void(const JobChannel&)>& work) {
        post_hook(channel, hooks.what, hooks.on_start);
        try {
            work(channel);
        } catch (const std::exception& e) {
            report_failure(channel, hooks, e.what(), QString::fromStdString(failure_text(e)));
        } catch (...) {
            report_failure(channel, hooks, "unknown error", "Unknown error");
        }
        post_hook(channel, hooks.what, hooks.on_finish);
    }
};

JobHandle run_worker_job(QObject* window, JobHooks hooks, std::function<void(const JobChannel&)> work) {
    return JobRunner::start(window, std::move(hooks), std::move(work));
}

}  // namespace quarlen
