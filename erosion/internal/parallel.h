#pragma once
// When a loop over a grid is worth the threads: a parallel region costs some microseconds to start and
// end, more on a busy machine, which small grids (tests, thumbnails) do not repay.

#include <cstddef>

namespace quarlen::erosion {

inline constexpr std::size_t PARALLEL_CELLS = std::size_t(1) << 16;

inline bool worth_threads(std::size_t cells) { return cells >= PARALLEL_CELLS; }

}  // namespace quarlen::erosion
