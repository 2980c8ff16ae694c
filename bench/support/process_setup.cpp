// Linked into every benchmark program: measures the computations with the same allocator settings
// as the quarlen and quarlen-cli programs.
#include "core/process_memory.h"

namespace {
const bool kMemoryKept = (quarlen::keep_freed_memory(), true);
}  // namespace
