#pragma once
// A named pipe that nobody writes to, watched: whoever opens it for reading waits for a writer for
// ever. After `patience_ms` the watch opens it for writing whenever someone has it open for reading,
// which ends that wait (the reader then sees the end of the file), so a test that would block there
// goes on to fail instead of hanging; reader_waited() says whether that happened.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quarlen::test {

class WatchedPipe {
public:
    WatchedPipe(const QString& path, int patience_ms) : path_(path.toStdString()) {
        created_ = ::mkfifo(path_.c_str(), 0600) == 0;
        watch_ = std::thread([this, patience_ms] { watch(patience_ms); });
    }
    ~WatchedPipe() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        watch_.join();
    }
    WatchedPipe(const WatchedPipe&) = delete;
    WatchedPipe& operator=(const WatchedPipe&) = delete;

    bool created() const { return created_; }
    bool reader_waited() const { return reader_waited_; }

private:
    void watch(int patience_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(patience_ms), [this] { return stopping_; })) return;
        while (!stopping_) {
            // Succeeds only while a reader has the pipe open.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                reader_waited_ = true;
                ::close(fd);
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; });
        }
    }

    std::string path_;
    bool created_ = false;
    std::atomic<bool> reader_waited_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread watch_;
};

}  // namespace quarlen::test
