#pragma once
// The files a quarlen-cli run writes: all checked before any work starts, then written one after
// another; a failure after some were written says which ones.

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace quarlen::cli {

// One file a run writes. A map is written in the format its extension names (.png, .tif, .tiff,
// .pgm, .r16, .raw); a picture is an RGB PNG and must be named .png.
struct Output {
    std::string option;  // "-o", "--comparison", ...
    std::string path;
    bool picture = false;
    bool named_by_command = false;  // a name the command made itself (an export's tiles, masks, metadata),
                                    // whose extension it has chosen or checked: no extension rule here
};

// Whether the file name ends in ".png", letter case ignored.
bool has_png_extension(const std::string& path);

// Checks a run's outputs before any work: a name whose extension its kind cannot be written in, or
// two outputs naming the same file, are usage errors (UsageError); an output whose folder is missing
// or cannot be written, or that names a folder, fails with "Cannot save '<path>': <problem>".
void check_outputs(const std::vector<Output>& outputs);

// Writes a run's outputs in order and remembers the ones written, so that a failure names them.
class OutputWriter {
public:
    // Runs `write_file`, which writes `path`. When it throws after earlier outputs were written, the
    // error (std::runtime_error) is its message followed by the files already written.
    void write(const std::string& path, const std::function<void()>& write_file);

    // Writes `path` as write() does while `prepare` readies a later output on a second thread (when one
    // is free; `prepare`'s own parallel loops share the threads left free).
    // `prepare` writes no file. An error of write_file is thrown first; one of `prepare` is thrown
    // after `path` is written, as the error of a later output.
    void write_while_preparing(const std::string& path, const std::function<void()>& write_file,
                               const std::function<void()>& prepare);

private:
    [[noreturn]] void rethrow_naming_written(const std::exception_ptr& error) const;

    std::vector<std::string> written_;
};

}  // namespace quarlen::cli
