#pragma once
// What an operation on a window's working state did, for the window to report: it changed the state,
// or it refused because the data it needs is missing (and changed nothing); and the text the window
// shows or logs for it.

#include <string>
#include <utility>

namespace quarlen {

struct OperationResult {
    bool changed = false;
    std::string message;

    static OperationResult change(std::string message) { return {true, std::move(message)}; }
    static OperationResult refusal(std::string message) { return {false, std::move(message)}; }

    bool operator==(const OperationResult&) const = default;
};

}  // namespace quarlen
