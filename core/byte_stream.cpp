/*
 * Implements reading from memory and from a file descriptor behind one interface of position, seek
 * and read. Seeking only moves a position within 0 ... size; reading copies from there and
 * advances it. For files, read loops over read_some, which serves small requests from a 64 KiB
 * buffer and passes large ones to read_at, where the system is called. The buffer is tied to a
 * file offset, so it stays usable after a seek.
 */
#include "core/byte_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/atomic_file.h"

namespace quarlen {

bool MemorySource::seek(std::int64_t offset) {
    if (offset < 0 || offset > size_) return false;
    pos_ = offset;
    return true;
}

std::int64_t MemorySource::read(void* dst, std::int64_t count) {
    const std::int64_t n = std::clamp<std::int64_t>(size_ - pos_, 0, std::max<std::int64_t>(count, 0));
    std::memcpy(dst, data_ + pos_, static_cast<std::size_t>(n));
    pos_ += n;
    return n;
}

namespace {

// Reads are served from a buffer of this size; larger ones go straight to the caller's memory.
constexpr std::int64_t FILE_BUFFER_BYTES = 64 * 1024;

}  // namespace

FileSource::FileSource(int fd, std::int64_t size) : fd_(fd), size_(size) {}

FileSource::~FileSource() { ::close(fd_); }

bool FileSource::seek(std::int64_t offset) {
    if (offset < 0 || offset > size_) return false;
    pos_ = offset;
    return true;
}

std::int64_t FileSource::read_at(std::int64_t offset, char* dst, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        // pread leaves the descriptor's own offset alone, so pos_ is the only position to keep.
        const ssize_t got = ::pread(fd_, dst + done, static_cast<std::size_t>(count - done), offset + done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error_number_ = errno;
            return -1;
        }
        if (got == 0) break;  // the file is shorter now than when it was opened
        done += got;
    }
    return done;
}

std::int64_t FileSource::read(void* dst, std::int64_t count) {
    count = std::min(count, size_ - pos_);
    auto* out = static_cast<char*>(dst);
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t got = read_some(out + done, count - done);
        // Bytes already delivered are reported first; pos_ is past them, so the next call meets
        // the failure.
        if (got < 0) return done > 0 ? done : -1;
        if (got == 0) break;
        done += got;
    }
    return done;
}

std::int64_t FileSource::read_some(char* out, std::int64_t count) {
    const bool buffered = pos_ >= buffer_start_ && pos_ < buffer_start_ + buffer_length_;
    if (!buffered) {
        // A read of 100,000 bytes with 10,000 left in the buffer takes those first, then the other
        // 90,000 directly.
        if (count >= FILE_BUFFER_BYTES) {
            const std::int64_t got = read_at(pos_, out, count);
            if (got > 0) pos_ += got;
            return got;
        }
        buffer_.resize(FILE_BUFFER_BYTES);
        const std::int64_t got = read_at(pos_, buffer_.data(), FILE_BUFFER_BYTES);
        if (got <= 0) return got;
        buffer_start_ = pos_;
        buffer_length_ = got;
    }
    const std::int64_t n = std::min(count, buffer_start_ + buffer_length_ - pos_);
    std::memcpy(out, buffer_.data() + (pos_ - buffer_start_), static_cast<std::size_t>(n));
    pos_ += n;
    return n;
}

std::string FileSource::error() const { return error_number_ != 0 ? file_error_text(error_number_) : std::string(); }

}  // namespace quarlen
