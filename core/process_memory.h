#pragma once
// How the process gets and keeps the memory of its grids. A map is 2 to 19 MB and every operation
// makes several, so two costs dominate a short run: faulting fresh memory in page by page, and
// handing freed memory back to the system only to fault it in again on the next operation.

#include <cstddef>
#include <vector>

namespace quarlen {

// Keeps freed heap memory inside the process instead of handing it back to the system. Call once at
// start-up.
void keep_freed_memory();

// How many heap arenas the threads of the process share. Each arena beyond the first reserves tens of
// megabytes of address space, and by default a process gets one per thread up to eight per core: on
// a machine with many cores that alone passes an address-space limit (ulimit -v) that a run on a
// small machine meets easily. A fixed number makes such limits behave the same on every machine.
inline constexpr int HEAP_ARENAS = 2;

// Bounds the heap to HEAP_ARENAS arenas. Call once at start-up, before any thread starts.
void limit_heap_arenas();

// Storage of at least GRID_BLOCK_MIN_BYTES is a grid block: a mapping aligned to the 2 MiB of a huge
// page, whose whole huge pages are backed by transparent huge pages (one fault per 2 MiB instead of
// 512), and which goes to a process-wide cache when freed, so that the next grid of the same or a
// smaller size reuses memory that is already faulted in. Smaller storage comes from the heap.
inline constexpr std::size_t GRID_BLOCK_MIN_BYTES = std::size_t(2) << 20;

// Storage for `bytes` bytes, aligned for any grid element; throws std::bad_alloc.
void* allocate_grid_storage(std::size_t bytes);
// Gives back storage from allocate_grid_storage(bytes), with the same `bytes`.
void free_grid_storage(void* storage, std::size_t bytes) noexcept;

// Makes sure the cache holds blocks for grids of these sizes alive at the same time, faulted in, so
// that an operation which makes them later finds its memory ready: a window calls it while it waits
// for its first click, since fresh memory costs a fresh process more than the work itself. Sizes
// below GRID_BLOCK_MIN_BYTES need nothing. Throws std::bad_alloc when the memory cannot be had.
void reserve_grid_storage(const std::vector<std::size_t>& sizes);

// How many grid blocks the process has mapped so far (blocks served from the cache not counted).
std::size_t grid_blocks_mapped();

}  // namespace quarlen
