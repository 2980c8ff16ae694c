#pragma once
// Creating and replacing files safely: the content goes into a temporary file in the target's folder
// (a file without a name where the file system has them, so that a killed process leaves nothing
// behind; else one created exclusively under a short name, never through a link), which is synced
// and put in the target's place only once it is complete. Failures are named by their cause ("no
// space left on device", "permission denied").

#include <functional>
#include <string>

#include "core/byte_stream.h"

namespace quarlen {

// An operating-system error number in the words our messages use: "no space left on device",
// "permission denied", "is a folder", ...; the system's own text, in lower case, for the others.
std::string file_error_text(int error_number);

// What a file that is not a regular file is, from its stat mode: "it is a folder", "it is a named
// pipe", "it is a device", ...
std::string file_kind_text(unsigned mode);

// Why no file can be created or replaced at `path`, found without writing anything: it names a
// folder or something else that is not a regular file, its folder is missing, is not a folder or
// cannot be written, or the file name or the whole path is longer than the file system allows.
// Empty when the file can be written.
std::string output_path_problem(const std::string& path);

// Writes the file at `path`: `write` fills the sink it is given, which is a new temporary file in
// the target's folder (with the permissions of the file it replaces); then it is synced and linked
// in at `path` (when nothing is there) or renamed over it, which replaces a link at `path` without
// following it. Every name the file system accepts can be written: the temporary file's name, if it
// needs one, is short and its own. Returns "" on success. When the system refuses any step, returns the cause
// (file_error_text); the target stays as it was and no temporary file is left. An exception from
// `write` that no system failure explains is passed on, also with the temporary file removed.
std::string write_file_atomically(const std::string& path, const std::function<void(ByteSink&)>& write);

// Creates a new file at `path`, readable and writable by its owner only, and fills it with `write`.
// The name must be free: an existing file or link there is neither opened nor replaced ("file
// exists"), so nothing reached through a link is ever written. Returns "" on success, or the cause
// as write_file_atomically does; on failure nothing is left at `path`.
std::string create_file_exclusively(const std::string& path, const std::function<void(ByteSink&)>& write);

}  // namespace quarlen
