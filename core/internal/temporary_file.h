#pragma once
// How write_file_atomically (core/atomic_file.h) makes its temporary file. Internal to quarlen_core:
// the tests choose the kind, so that the fallback for file systems without unnamed files is run too.

#include <functional>
#include <string>

#include "core/byte_stream.h"

namespace quarlen::internal {

enum class TemporaryFileKind {
    unnamed_first,  // a file without a name (O_TMPFILE), or a short name where the file system has none
    short_name,     // always the short name (".quarlen-" and 6 random characters)
};

// write_file_atomically with the temporary file of the given kind.
std::string write_file_atomically(const std::string& path, const std::function<void(ByteSink&)>& write,
                                  TemporaryFileKind kind);

}  // namespace quarlen::internal
