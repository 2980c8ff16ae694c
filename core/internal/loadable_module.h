#pragma once
// Opening the libraries that quarlen_core loads on first use (the Qt image module, the GDAL module):
// looked for beside the running program, then where the build put them, opened once and kept open.

#include <string>

namespace quarlen::codec {

// The address of `symbol` in the module `file_name` (beside the program) or at `build_path`, or
// nullptr with `problem` saying why neither could be opened.
void* find_module_symbol(const char* file_name, const char* build_path, const char* symbol, std::string& problem);

}  // namespace quarlen::codec
