#pragma once
// Opening files that are outside input only when they are regular files: a named pipe would block the
// open until someone writes to it, and a device such as /dev/zero never ends. Such a file is refused
// before it is opened, and checked again through the open descriptor in case it was swapped meanwhile.

#include <cstdint>
#include <string>

namespace quarlen {

// A regular file open for reading (blocking reads), or the reason it could not be opened.
struct OpenedFile {
    int fd = -1;
    std::int64_t size = 0;  // when it was opened
    std::string problem;    // "" when open: "the file does not exist", "not a regular file (it is a named
                            // pipe)", "the file cannot be opened (permission denied)", ...
};

// Opens `path` for reading if it is a regular file. The caller closes the descriptor.
OpenedFile open_regular_file(const std::string& path);

// The whole content of the regular file at `path`, at most `max_bytes` long.
struct SmallFile {
    std::string bytes;
    std::string problem;  // "" when read; else as open_regular_file's, or "the file is larger than ..."
};
SmallFile read_small_regular_file(const std::string& path, std::int64_t max_bytes);

}  // namespace quarlen
