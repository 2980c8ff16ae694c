/*
 * Resolves a symbol from the first of two candidate paths that opens and exports it, gathering a
 * reason for the caller along the way.
 */
#include "core/internal/loadable_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace quarlen::codec {
namespace {

// The folder of the running program, with its final '/' ("" when the system does not say).
std::string program_folder() {
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no terminator, so the length alone bounds the text.
    if (length <= 0) return {};
    const std::string path(exe, static_cast<std::size_t>(length));
    return path.substr(0, path.find_last_of('/') + 1);
}

}  // namespace

void* find_module_symbol(const char* file_name, const char* build_path, const char* symbol, std::string& problem) {
    problem.clear();
    for (const std::string& candidate : {program_folder() + file_name, std::string(build_path)}) {
        // RTLD_NOW makes unresolved functions fail here, not at a later call.
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            if (problem.empty()) problem = ::dlerror();
            continue;
        }
        // An earlier candidate's failure may remain in `problem`, so only the pointer tells
        // success.
        if (void* found = ::dlsym(module, symbol)) return found;
        problem = candidate + " has no " + symbol;
    }
    return nullptr;
}

}  // namespace quarlen::codec
