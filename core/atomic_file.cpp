#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace quarlen {
namespace {

// The folder part of `path` ("." for a bare name).
std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Writes to a file descriptor through a buffer, so that encoders may hand over a few bytes at a
// time; keeps the error number of the first failure.
class DescriptorSink final : public ByteSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) { buffer_.reserve(BUFFER_BYTES); }

    bool write(const void* data, std::int64_t count) override {
        if (error_number_ != 0) return false;
        const auto* bytes = static_cast<const char*>(data);
        if (buffer_.size() + static_cast<std::size_t>(count) > BUFFER_BYTES) {
            if (!flush()) return false;
            if (count >= static_cast<std::int64_t>(BUFFER_BYTES)) return write_through(bytes, count);
        }
        buffer_.insert(buffer_.end(), bytes, bytes + count);
        return true;
    }

    std::string error() const override { return error_number_ != 0 ? file_error_text(error_number_) : std::string(); }

    // Writes what is buffered; false on failure.
    bool flush() {
        if (error_number_ != 0) return false;
        const bool written = write_through(buffer_.data(), static_cast<std::int64_t>(buffer_.size()));
        buffer_.clear();
        return written;
    }

    int error_number() const { return error_number_; }

private:
    static constexpr std::size_t BUFFER_BYTES = 256 * 1024;

    bool write_through(const char* data, std::int64_t count) {
        std::int64_t written = 0;
        while (written < count) {
            const ssize_t n = ::write(fd_, data + written, static_cast<std::size_t>(count - written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_number_ = n < 0 ? errno : EIO;
                return false;
            }
            written += n;
        }
        return true;
    }

    int fd_;
    int error_number_ = 0;
    std::vector<char> buffer_;
};

// A name beside the target that no other file has: "<target>.<6 random characters>".
std::string temporary_name(const std::string& path) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> counter{0};
    std::mt19937 rng(std::random_device{}() ^ (unsigned(getpid()) << 16) ^ counter.fetch_add(1));
    std::string name = path + ".";
    for (int i = 0; i < 6; ++i) name += letters[rng() % (sizeof letters - 1)];
    return name;
}

// The temporary file, created exclusively (an existing file or link at the name is never opened)
// and given the permissions of the file it will replace. Returns -1 with errno set on failure.
int create_temporary(const std::string& path, std::string& temp_path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = temporary_name(path);
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        struct stat target {};
        if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) ::fchmod(fd, target.st_mode & 07777);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// Syncs and closes the descriptor; false with errno set when either fails (a full disk may only show
// here, when delayed allocation finds no room).
bool sync_and_close(int fd) {
    // A file system that cannot sync (EINVAL, ENOTSUP) has nothing to report.
    const bool synced = ::fdatasync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const int sync_error = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced) errno = sync_error;
    return synced && closed;
}

// Fills the new file open at `fd` (named `fd_path`) with `write`, then syncs and closes it. On a
// failure the descriptor is closed, the file removed and the cause returned; "" on success.
std::string fill_new_file(int fd, const std::string& fd_path, const std::function<void(ByteSink&)>& write) {
    DescriptorSink sink(fd);
    try {
        write(sink);
        sink.flush();
    } catch (...) {
        ::close(fd);
        ::unlink(fd_path.c_str());
        if (sink.error_number() != 0) return file_error_text(sink.error_number());
        throw;
    }
    if (sink.error_number() != 0) {
        ::close(fd);
        ::unlink(fd_path.c_str());
        return file_error_text(sink.error_number());
    }
    if (!sync_and_close(fd)) {
        const int error = errno;
        ::unlink(fd_path.c_str());
        return file_error_text(error);
    }
    return {};
}

}  // namespace

std::string file_error_text(int error_number) {
    switch (error_number) {
        case ENOSPC:
            return "no space left on device";
        case EDQUOT:
            return "no space left on device (disk quota exceeded)";
        case EACCES:
        case EPERM:
            return "permission denied";
        case EISDIR:
            return "is a folder";
        case ENOENT:
            return "no such file or folder";
        case EROFS:
            return "permission denied (read-only file system)";
    }
    std::string text = std::strerror(error_number);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string file_kind_text(unsigned mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
    if (S_ISSOCK(mode)) return "it is a socket";
    return "it is a special file";
}

std::string output_path_problem(const std::string& path) {
    if (path.empty()) return "no file name given";
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0) {
        if (S_ISDIR(target.st_mode)) return "is a folder, not a file";
        if (!S_ISREG(target.st_mode)) return "not a regular file (" + file_kind_text(target.st_mode) + ")";
    }
    const std::string folder = folder_of(path);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) {
        if (errno == ENOENT) return "the folder '" + folder + "' does not exist";
        return "the folder '" + folder + "' cannot be reached (" + file_error_text(errno) + ")";
    }
    if (!S_ISDIR(dir.st_mode)) return "'" + folder + "' is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return file_error_text(errno) + " (no file can be created in '" + folder + "')";
    return {};
}

std::string write_file_atomically(const std::string& path, const std::function<void(ByteSink&)>& write) {
    std::string temp_path;
    const int fd = create_temporary(path, temp_path);
    if (fd < 0) return file_error_text(errno) + " (no file can be created in '" + folder_of(path) + "')";
    if (std::string problem = fill_new_file(fd, temp_path, write); !problem.empty()) return problem;
    if (::rename(temp_path.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp_path.c_str());
        return file_error_text(error);
    }
    return {};
}

std::string create_file_exclusively(const std::string& path, const std::function<void(ByteSink&)>& write) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return file_error_text(errno);
    return fill_new_file(fd, path, write);
}

}  // namespace quarlen
