#include "cli/outputs.h"

#include <cctype>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "cli/cli_args.h"
#include "core/atomic_file.h"
#include "core/heightmap_io.h"
#include "core/parallel.h"

namespace quarlen::cli {
namespace {

// The directory entry `path` names: its folder resolved through links (when it exists) and its file
// name. Two outputs with the same entry would overwrite each other; a link or a second hard link to
// a file is a different entry, and replacing one leaves the other alone.
std::string directory_entry(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    fs::path folder = fs::canonical(absolute.parent_path(), error);
    // canonical fails for a folder that does not exist; the tidied text then replaces it, so
    // "new/./m.png" and "new/m.png" still compare equal.
    if (error) folder = absolute.parent_path().lexically_normal();
    return (folder / absolute.filename()).string();
}

void check_extension(const Output& output) {
    if (output.named_by_command) return;
    if (output.picture) {
        if (!has_png_extension(output.path))
            throw UsageError(output.option + " '" + output.path + "': pictures are written as PNG; name a .png file");
        return;
    }
    if (const std::string problem = heightmap_name_problem(output.path); !problem.empty())
        throw UsageError(output.option + " '" + output.path + "': " + problem);
}

std::string quoted_list(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) text += (text.empty() ? "'" : ", '") + path + "'";
    return text;
}

}  // namespace

bool has_png_extension(const std::string& path) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name. Cutting the folder off
    // keeps "maps.png/out" from counting as a PNG.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "png";
}

void check_outputs(const std::vector<Output>& outputs) {
    for (const Output& output : outputs) {
        if (output.path.empty()) throw UsageError(output.option + " needs a file name");
        // A folder is named as what it is, whatever its name looks like.
        std::error_code error;
        if (std::filesystem::is_directory(output.path, error))
            throw std::runtime_error("Cannot save '" + output.path + "': " + output_path_problem(output.path));
        check_extension(output);
    }
    // Compares resolved entries rather than text, so "out.png" and "./out.png" clash.
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t j = i + 1; j < outputs.size(); ++j)
            if (directory_entry(outputs[i].path) == directory_entry(outputs[j].path))
                throw UsageError(outputs[i].option + " and " + outputs[j].option + " name the same file '" +
                                 outputs[j].path + "'");
    for (const Output& output : outputs)
        if (const std::string problem = output_path_problem(output.path); !problem.empty())
            throw std::runtime_error("Cannot save '" + output.path + "': " + problem);
}

void OutputWriter::write(const std::string& path, const std::function<void()>& write_file) {
    try {
        write_file();
    } catch (...) {
        // Always throws, so the path below is recorded only after a successful write.
        rethrow_naming_written(std::current_exception());
    }
    written_.push_back(path);
}

void OutputWriter::write_while_preparing(const std::string& path, const std::function<void()>& write_file,
                                         const std::function<void()>& prepare) {
    std::exception_ptr write_error, prepare_error;
    // Each job keeps its own failure, so that a failed write is reported before a failed preparation.
    run_side_by_side(
        [&] {
            try {
                write_file();
            } catch (...) {
                write_error = std::current_exception();
            }
        },
        [&] {
            try {
                prepare();
            } catch (...) {
                prepare_error = std::current_exception();
            }
        });
    if (write_error) rethrow_naming_written(write_error);
    written_.push_back(path);
    if (prepare_error) rethrow_naming_written(prepare_error);
}

void OutputWriter::rethrow_naming_written(const std::exception_ptr& error) const {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // With nothing written the exception keeps its type; otherwise it becomes a runtime_error
        // with the list of paths appended.
        if (written_.empty()) throw;
        throw std::runtime_error(std::string(e.what()) + " (already written: " + quoted_list(written_) + ")");
    }
}

}  // namespace quarlen::cli
