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

#include "core/internal/temporary_file.h"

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

// The file name part of `path` (after its last '/').
std::string name_of(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A short name for a temporary file, so that it fits in the target's folder whatever the target's
// own name: ".quarlen-" and 6 random characters.
std::string temporary_name() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> counter{0};
    std::mt19937 rng(std::random_device{}() ^ (unsigned(getpid()) << 16) ^ counter.fetch_add(1));
    std::string name = ".quarlen-";
    for (int i = 0; i < 6; ++i) name += letters[rng() % (sizeof letters - 1)];
    return name;
}

// Calls `make(name)` with fresh temporary names until one is free (it fails with EEXIST otherwise).
// Returns what `make` returned last, with errno set by it.
template <class Make>
int with_free_temporary_name(std::string& name, Make make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporary_name();
        const int result = make(name);
        if (result >= 0 || errno != EEXIST) return result;
    }
    errno = EEXIST;
    return -1;
}

// The file being written: open at `fd` in the target's folder (open at `folder_fd`), either without
// a name (O_TMPFILE: a killed process leaves nothing behind) or, where the file system has no such
// files, under a short temporary name.
struct TemporaryFile {
    int fd = -1;
    std::string name;  // empty for a file without a name

    // Removes the file: closing an unnamed one is enough.
    void discard(int folder_fd) {
        ::close(fd);
        if (!name.empty()) ::unlinkat(folder_fd, name.c_str(), 0);
    }
};

// Whether an O_TMPFILE open failed only because the system or file system has no unnamed files.
bool no_unnamed_files(int error_number) {
    return error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL;
}

// The temporary file in the folder open at `folder_fd`, given the permissions of the file it will
// replace (`target_name` in that folder). Returns fd -1 with errno set on failure.
TemporaryFile create_temporary(int folder_fd, const std::string& target_name, internal::TemporaryFileKind kind) {
    TemporaryFile file;
    if (kind == internal::TemporaryFileKind::unnamed_first)
        file.fd = ::openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (file.fd < 0 && (kind == internal::TemporaryFileKind::short_name || no_unnamed_files(errno)))
        file.fd = with_free_temporary_name(file.name, [&](const std::string& name) {
            return ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        });
    if (file.fd < 0) return file;
    struct stat target {};
    if (::fstatat(folder_fd, target_name.c_str(), &target, 0) == 0 && S_ISREG(target.st_mode))
        ::fchmod(file.fd, target.st_mode & 07777);
    return file;
}

// Gives the unnamed file open at `fd` the name `name` in the folder open at `folder_fd`; fails (EEXIST)
// when something is at that name. Through /proc/self/fd, which needs no privilege; AT_EMPTY_PATH where
// /proc is not mounted.
int link_unnamed(int fd, int folder_fd, const std::string& name) {
    const std::string fd_path = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, fd_path.c_str(), folder_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return -1;
    return ::linkat(fd, "", folder_fd, name.c_str(), AT_EMPTY_PATH);
}

// Puts the complete temporary file in the target's place. An unnamed file is linked straight to the
// target's name when that is free; otherwise it gets a short temporary name first, and that name is
// renamed over the target, which replaces whatever is there (a link included) without following it.
// Returns 0, or -1 with errno set; on failure the temporary name is removed again.
int move_into_place(TemporaryFile& file, int folder_fd, const std::string& target_name) {
    if (file.name.empty()) {
        if (link_unnamed(file.fd, folder_fd, target_name) == 0) return 0;
        if (errno != EEXIST) return -1;
        if (with_free_temporary_name(
                file.name, [&](const std::string& name) { return link_unnamed(file.fd, folder_fd, name); }) != 0) {
            file.name.clear();
            return -1;
        }
    }
    if (::renameat(folder_fd, file.name.c_str(), folder_fd, target_name.c_str()) == 0) return 0;
    const int error = errno;
    ::unlinkat(folder_fd, file.name.c_str(), 0);
    file.name.clear();
    errno = error;
    return -1;
}

// Syncs the file's data; false with errno set when that fails (a full disk may only show here, when
// delayed allocation finds no room). A file system that cannot sync (EINVAL, ENOTSUP) has nothing to
// report.
bool sync_data(int fd) { return ::fdatasync(fd) == 0 || errno == EINVAL || errno == ENOTSUP; }

// Syncs and closes the descriptor; false with errno set when either fails.
bool sync_and_close(int fd) {
    const bool synced = sync_data(fd);
    const int sync_error = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced) errno = sync_error;
    return synced && closed;
}

// Fills the file open at `fd` with `write` and writes out what is buffered. Returns the cause of a
// system failure, or "" on success; an exception from `write` that no system failure explains is
// passed on. The descriptor stays open either way.
std::string fill(int fd, const std::function<void(ByteSink&)>& write) {
    DescriptorSink sink(fd);
    try {
        write(sink);
        sink.flush();
    } catch (...) {
        if (sink.error_number() != 0) return file_error_text(sink.error_number());
        throw;
    }
    if (sink.error_number() != 0) return file_error_text(sink.error_number());
    return {};
}

// Fills the new file open at `fd` (named `fd_path`) with `write`, then syncs and closes it. On a
// failure the descriptor is closed, the file removed and the cause returned; "" on success.
std::string fill_new_file(int fd, const std::string& fd_path, const std::function<void(ByteSink&)>& write) {
    std::string problem;
    try {
        problem = fill(fd, write);
    } catch (...) {
        ::close(fd);
        ::unlink(fd_path.c_str());
        throw;
    }
    if (problem.empty() && !sync_and_close(fd)) {
        problem = file_error_text(errno);
        fd = -1;
    }
    if (problem.empty()) return {};
    if (fd >= 0) ::close(fd);
    ::unlink(fd_path.c_str());
    return problem;
}

// Closes a descriptor when it goes out of scope.
struct ClosedAtEnd {
    int fd;
    ~ClosedAtEnd() {
        if (fd >= 0) ::close(fd);
    }
};

// Why no file can be named `path` in `folder` (its folder), whatever is done: the file name or the
// whole path is longer than the file system allows. Empty when the lengths fit.
std::string name_length_problem(const std::string& path, const std::string& folder) {
    const std::size_t name_bytes = name_of(path).size();
    const long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name_max > 0 && name_bytes > static_cast<std::size_t>(name_max))
        return "the file name is too long (" + std::to_string(name_bytes) + " bytes; the file system allows " +
               std::to_string(name_max) + ")";
    // PATH_MAX counts the terminating zero byte.
    const long path_max = ::pathconf(folder.c_str(), _PC_PATH_MAX);
    if (path_max > 0 && path.size() >= static_cast<std::size_t>(path_max))
        return "the path is too long (" + std::to_string(path.size()) + " bytes; the system allows " +
               std::to_string(path_max - 1) + ")";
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
    return name_length_problem(path, folder);
}

std::string write_file_atomically(const std::string& path, const std::function<void(ByteSink&)>& write) {
    return internal::write_file_atomically(path, write, internal::TemporaryFileKind::unnamed_first);
}

std::string internal::write_file_atomically(const std::string& path, const std::function<void(ByteSink&)>& write,
                                            TemporaryFileKind kind) {
    const std::string folder = folder_of(path);
    const std::string name = name_of(path);
    const ClosedAtEnd folder_fd{::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    const auto cannot_create = [&] { return file_error_text(errno) + " (no file can be created in '" + folder + "')"; };
    if (folder_fd.fd < 0) return cannot_create();
    TemporaryFile file = create_temporary(folder_fd.fd, name, kind);
    if (file.fd < 0) return cannot_create();
    std::string problem;
    try {
        problem = fill(file.fd, write);
    } catch (...) {
        file.discard(folder_fd.fd);
        throw;
    }
    if (problem.empty() && (!sync_data(file.fd) || move_into_place(file, folder_fd.fd, name) != 0))
        problem = file_error_text(errno);
    if (!problem.empty()) {
        file.discard(folder_fd.fd);
        return problem;
    }
    // The data is synced and in place: a late failure to close cannot undo that.
    ::close(file.fd);
    return {};
}

std::string create_file_exclusively(const std::string& path, const std::function<void(ByteSink&)>& write) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return file_error_text(errno);
    return fill_new_file(fd, path, write);
}

}  // namespace quarlen
