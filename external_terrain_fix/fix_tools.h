#pragma once
// Every tool of the fix window beside its own buttons, in the order the window builds them. X(name)
// stands for the tool that `make_<name>_tool(window)` makes, defined in the tool's own file. A new
// tool is its own files and one line here.

#include <memory>

#include "external_terrain_fix/fix_tool.h"

#define QUARLEN_FIX_TOOLS(X) \
    X(deterrace)             \
    X(erosion)               \
    X(export)

namespace quarlen {

#define QUARLEN_DECLARE_FIX_TOOL(name) FixTool* make_##name##_tool(QObject* window);
QUARLEN_FIX_TOOLS(QUARLEN_DECLARE_FIX_TOOL)
#undef QUARLEN_DECLARE_FIX_TOOL

}  // namespace quarlen
