#pragma once
#include <functional>
#include <string>

namespace quarlen {
// Receives one log line at a time (a window's progress, or standard output in the CLI).
using LogFn = std::function<void(const std::string&)>;
}  // namespace quarlen
