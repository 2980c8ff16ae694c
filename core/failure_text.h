#pragma once
// The words a user reads for a failure that reaches the boundary of a command or a window's action.

#include <exception>
#include <new>
#include <string>

namespace quarlen {

// What a user is told when the system refused the memory an action needed.
inline constexpr const char* NOT_ENOUGH_MEMORY =
    "there is not enough memory for this (the system refused to give the program more)";

// The failure's own message, except for a refused allocation, whose message ("std::bad_alloc") says
// nothing to a user.
inline std::string failure_text(const std::exception& failure) {
    if (dynamic_cast<const std::bad_alloc*>(&failure)) return NOT_ENOUGH_MEMORY;
    return failure.what();
}

}  // namespace quarlen
