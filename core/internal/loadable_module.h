#pragma once
// Opening the libraries that quarlen_core loads on first use (the Qt image module, the GDAL module):
// looked for beside the running program, then where the build put them, opened once and kept open.

#include <mutex>
#include <string>

namespace quarlen::codec {

// The address of `symbol` in the module `file_name` (beside the program) or at `build_path`, or
// nullptr with `problem` saying why neither could be opened.
void* find_module_symbol(const char* file_name, const char* build_path, const char* symbol, std::string& problem);

// A module's function of type Fn, or the reason it cannot be had.
template <class Fn>
struct ModuleFunction {
    Fn call = nullptr;
    std::string problem;
};

// The module's function, looked up the first time it is asked for (one module per function type).
template <class Fn>
const ModuleFunction<Fn>& module_function(const char* file_name, const char* build_path, const char* symbol) {
    static std::once_flag opened;
    static ModuleFunction<Fn> found;
    std::call_once(opened, [&] {
        found.call = reinterpret_cast<Fn>(find_module_symbol(file_name, build_path, symbol, found.problem));
    });
    return found;
}

}  // namespace quarlen::codec
