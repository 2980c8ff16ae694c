#include "core/process_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace quarlen {

void keep_freed_memory() {
    // Blocks up to 32 MiB (the allocator's limit) come from the heap, and up to 512 MiB of free heap
    // stays mapped for the next operation.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

void limit_heap_arenas() { mallopt(M_ARENA_MAX, HEAP_ARENAS); }

namespace {

constexpr std::size_t HUGE_PAGE_BYTES = std::size_t(2) << 20;
// Freed blocks beyond this many bytes go back to the system, as the heap's trim threshold does.
constexpr std::size_t CACHE_LIMIT_BYTES = std::size_t(512) << 20;
// A cached block serves a request of at least half its length; a smaller grid gets a block of its own
// rather than tie up one that a larger grid will want.
constexpr std::size_t MAX_REUSE_SLACK = 2;

std::size_t whole_huge_pages(std::size_t bytes) {
    return (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
}

// The blocks in use (start -> mapped length) and the freed ones kept for reuse.
class GridBlocks {
public:
    void* take(std::size_t bytes) {
        const std::size_t length = whole_huge_pages(bytes);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto best = cached_.end();
            for (auto it = cached_.begin(); it != cached_.end(); ++it)
                if (it->second >= length && it->second <= length * MAX_REUSE_SLACK &&
                    (best == cached_.end() || it->second < best->second))
                    best = it;
            if (best != cached_.end()) {
                const Block block = *best;
                cached_.erase(best);
                cached_bytes_ -= block.second;
                in_use_.insert(block);
                return block.first;
            }
        }
        void* start = map_block(length, bytes);
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            in_use_.emplace(start, length);
            ++mapped_;
        } catch (...) {
            munmap(start, length);
            throw;
        }
        return start;
    }

    void give_back(void* start) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = in_use_.find(start);
        if (found == in_use_.end()) return;
        const Block block = *found;
        in_use_.erase(found);
        if (cached_bytes_ + block.second <= CACHE_LIMIT_BYTES) {
            try {
                cached_.push_back(block);
                cached_bytes_ += block.second;
                return;
            } catch (...) {}
        }
        munmap(block.first, block.second);
    }

    std::size_t mapped() {
        std::lock_guard<std::mutex> lock(mutex_);
        return mapped_;
    }

private:
    using Block = std::pair<void*, std::size_t>;

    // Maps `length` bytes starting on a huge-page boundary (one huge page more is mapped, and the
    // unaligned ends are unmapped again) and marks its huge pages for transparent huge pages. A last
    // huge page that `bytes` fills less than half stays in small pages, so a grid holds at most half a
    // huge page more resident memory than it uses, and faults at most 256 small pages in.
    static void* map_block(std::size_t length, std::size_t bytes) {
        void* mapped =
            mmap(nullptr, length + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        const auto base = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t start = (base + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
        if (start > base) munmap(mapped, start - base);
        const std::uintptr_t end = start + length;
        const std::uintptr_t mapped_end = base + length + HUGE_PAGE_BYTES;
        if (mapped_end > end) munmap(reinterpret_cast<void*>(end), mapped_end - end);
        const std::size_t huge_part = (bytes + HUGE_PAGE_BYTES / 2) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
        // Advice only: without transparent huge pages the block works in small pages.
        if (huge_part > 0) madvise(reinterpret_cast<void*>(start), huge_part, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(start);
    }

    std::mutex mutex_;
    std::map<void*, std::size_t> in_use_;
    std::vector<Block> cached_;
    std::size_t cached_bytes_ = 0;
    std::size_t mapped_ = 0;
};

// Never destroyed: grids in static storage may be freed after every other static object is gone.
GridBlocks& grid_blocks() {
    static GridBlocks* blocks = new GridBlocks;
    return *blocks;
}

// Writes one byte in every small page of a block, so that the system backs all of it now.
void fault_in(void* storage, std::size_t bytes) {
    constexpr std::size_t PAGE_BYTES = 4096;
    auto* bytes_of = static_cast<volatile unsigned char*>(storage);
    for (std::size_t at = 0; at < bytes; at += PAGE_BYTES) bytes_of[at] = 0;
}

}  // namespace

void* allocate_grid_storage(std::size_t bytes) {
    if (bytes < GRID_BLOCK_MIN_BYTES) return ::operator new(bytes);
    return grid_blocks().take(bytes);
}

void free_grid_storage(void* storage, std::size_t bytes) noexcept {
    if (!storage) return;
    if (bytes < GRID_BLOCK_MIN_BYTES) {
        ::operator delete(storage);
        return;
    }
    grid_blocks().give_back(storage);
}

void reserve_grid_storage(const std::vector<std::size_t>& sizes) {
    // Taking every block at once gives each size its own block, as grids alive together need; a block
    // that came from the cache is faulted in already, and writing it again costs next to nothing.
    std::vector<std::pair<void*, std::size_t>> taken;
    taken.reserve(sizes.size());
    try {
        for (const std::size_t bytes : sizes) {
            if (bytes < GRID_BLOCK_MIN_BYTES) continue;
            taken.emplace_back(allocate_grid_storage(bytes), bytes);
            fault_in(taken.back().first, bytes);
        }
    } catch (...) {
        for (const auto& [storage, bytes] : taken) free_grid_storage(storage, bytes);
        throw;
    }
    for (const auto& [storage, bytes] : taken) free_grid_storage(storage, bytes);
}

std::size_t grid_blocks_mapped() { return grid_blocks().mapped(); }

}  // namespace quarlen
