#pragma once

namespace quarlen {

// Keeps freed grids inside the process instead of handing them back to the system: a map is 5 to
// 19 MB, and every operation allocates several, so with the allocator's defaults each operation would
// fault all its memory in again (about a third of a generation's time). Call once at start-up.
void keep_freed_memory();

}  // namespace quarlen
