#pragma once
// How GoogleTest prints our value types in failure messages.

#include <ostream>

#include "core/operation_result.h"

namespace quarlen {

inline void PrintTo(const OperationResult& result, std::ostream* out) {
    *out << (result.changed ? "change(\"" : "refusal(\"") << result.message << "\")";
}

}  // namespace quarlen
