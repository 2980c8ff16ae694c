#include "core/process_memory.h"

#include <malloc.h>

namespace quarlen {

void keep_freed_memory() {
    // Blocks up to 32 MiB (the allocator's limit) come from the heap, and up to 512 MiB of free heap
    // stays mapped for the next operation.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

}  // namespace quarlen
