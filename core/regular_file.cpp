/*
 * Turns a path into an open descriptor or an in-memory copy, reporting failure as text in the
 * result. read_small_regular_file builds on open_regular_file and passes its problem text on
 * unchanged; in both, an empty problem is what marks success. The descriptor belongs to the caller
 * of open_regular_file, so the reader closes it itself.
 */
#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/atomic_file.h"

namespace quarlen {
namespace {

// The descriptor stays at -1, so a refused result leaves nothing to close.
OpenedFile refused(std::string problem) {
    OpenedFile file;
    file.problem = std::move(problem);
    return file;
}

std::string not_regular(mode_t mode) { return "not a regular file (" + file_kind_text(mode) + ")"; }

std::string cannot_open(int error_number) {
    return "the file cannot be opened (" + file_error_text(error_number) + ")";
}

}  // namespace

OpenedFile open_regular_file(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return refused("the file does not exist");
        return refused(cannot_open(errno));
    }
    if (!S_ISREG(info.st_mode)) return refused(not_regular(info.st_mode));
    // Without blocking, in case the file was swapped for a pipe after the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refused(cannot_open(errno));
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refused(not_regular(info.st_mode));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    OpenedFile file;
    file.fd = fd;
    // Taken from the descriptor, so it describes the opened file even if the path was replaced
    // after the first check.
    file.size = static_cast<std::int64_t>(info.st_size);
    return file;
}

SmallFile read_small_regular_file(const std::string& path, std::int64_t max_bytes) {
    SmallFile result;
    const OpenedFile file = open_regular_file(path);
    if (!file.problem.empty()) {
        result.problem = file.problem;
        return result;
    }
    const std::string too_large = "the file is larger than the " + std::to_string(max_bytes) + " bytes it may have";
    if (file.size > max_bytes) {
        ::close(file.fd);
        result.problem = too_large;
        return result;
    }
    // Read up to one byte past the limit: the file may have grown since it was opened.
    result.bytes.resize(static_cast<std::size_t>(max_bytes) + 1);
    std::size_t filled = 0;
    // One read may return fewer bytes than asked. With a limit of 10 the buffer holds 11: a
    // 10-byte file ends on a read of 0, while a grown one fills all 11 and is refused.
    while (filled < result.bytes.size()) {
        const ssize_t got = ::read(file.fd, result.bytes.data() + filled, result.bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) result.problem = "the file cannot be read (" + file_error_text(errno) + ")";
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(file.fd);
    if (result.problem.empty() && filled > static_cast<std::size_t>(max_bytes)) result.problem = too_large;
    // After a failure the partial content is dropped, so bytes is empty whenever problem is set.
    result.bytes.resize(result.problem.empty() ? filled : 0);
    return result;
}

}  // namespace quarlen
