#include <stdexcept>

#include "commands.h"

namespace quarlen::cli {

int run_info(const Args&) { throw std::runtime_error("this command is not available yet"); }

}  // namespace quarlen::cli
