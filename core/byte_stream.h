#pragma once
// The bytes the image readers read from and the writers write to: a file or memory. Plain C++ and
// system calls, so that reading and writing maps loads no toolkit.

#include <cstdint>
#include <string>
#include <vector>

namespace quarlen {

// Bytes read from a position that can be moved anywhere within them.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    virtual std::int64_t size() const = 0;
    virtual std::int64_t pos() const = 0;
    // Moves to `offset`, 0 ... size(); false beyond that.
    virtual bool seek(std::int64_t offset) = 0;
    // Reads `count` bytes at the position, or fewer at the end, and moves past them: how many were
    // read, 0 at the end, -1 when reading fails before any byte was read.
    virtual std::int64_t read(void* dst, std::int64_t count) = 0;
    // What made a read fail, in the words of our messages ("" when nothing failed).
    virtual std::string error() const = 0;

    // Reads exactly `count` bytes; false when the bytes end first or reading fails.
    bool read_exactly(void* dst, std::int64_t count) {
        auto* out = static_cast<char*>(dst);
        while (count > 0) {
            const std::int64_t got = read(out, count);
            if (got <= 0) return false;
            out += got;
            count -= got;
        }
        return true;
    }

    // Up to `count` bytes from the position (fewer at the end), without moving.
    std::string peek(std::int64_t count) {
        const std::int64_t at = pos();
        std::string bytes(static_cast<std::size_t>(count), '\0');
        std::int64_t filled = 0;
        while (filled < count) {
            const std::int64_t got = read(bytes.data() + filled, count - filled);
            if (got <= 0) break;
            filled += got;
        }
        bytes.resize(static_cast<std::size_t>(filled));
        seek(at);
        return bytes;
    }
};

// Bytes held in memory elsewhere, which must outlive the source.
class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, std::int64_t size) : data_(static_cast<const char*>(data)), size_(size) {}

    std::int64_t size() const override { return size_; }
    std::int64_t pos() const override { return pos_; }
    bool seek(std::int64_t offset) override;
    std::int64_t read(void* dst, std::int64_t count) override;
    std::string error() const override { return {}; }

private:
    const char* data_;
    std::int64_t size_;
    std::int64_t pos_ = 0;
};

// A regular file open for reading, read through a buffer of its own. Owns the descriptor.
class FileSource final : public ByteSource {
public:
    // `fd` is open for reading; `size` is the file's size when it was opened.
    FileSource(int fd, std::int64_t size);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::int64_t size() const override { return size_; }
    std::int64_t pos() const override { return pos_; }
    bool seek(std::int64_t offset) override;
    std::int64_t read(void* dst, std::int64_t count) override;
    std::string error() const override;

private:
    // Reads at `offset` straight from the file; -1 on failure, with the error kept.
    std::int64_t read_at(std::int64_t offset, char* dst, std::int64_t count);
    // Reads what the buffer holds at the position, or fills it first; a large read bypasses it.
    std::int64_t read_some(char* out, std::int64_t count);

    int fd_;
    std::int64_t size_;
    std::int64_t pos_ = 0;
    int error_number_ = 0;
    std::vector<char> buffer_;
    std::int64_t buffer_start_ = 0;  // the file offset of buffer_[0]
    std::int64_t buffer_length_ = 0;
};

// Where a writer puts its bytes.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all `count` bytes; false when the system refuses them.
    virtual bool write(const void* data, std::int64_t count) = 0;
    // What made a write fail, in the words of our messages ("" when nothing failed).
    virtual std::string error() const = 0;
};

}  // namespace quarlen
