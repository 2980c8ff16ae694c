#pragma once
// A grid kept compressed, for a history of snapshots: its bytes are regrouped by significance (every
// first byte of the samples, then every second, ...), which makes smooth terrain compress well, then
// deflated. Restoring gives back the grid sample for sample.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/grid.h"

namespace quarlen {

class CompressedGrid {
public:
    template <class T>
    explicit CompressedGrid(const Grid<T>& grid) : rows_(grid.rows()), cols_(grid.cols()), sample_bytes_(sizeof(T)) {
        deflated_ = compress(grid.data(), grid.size(), sizeof(T));
    }

    // The grid as it was compressed; T must be the type it was made from.
    template <class T>
    Grid<T> restore() const {
        if (sizeof(T) != static_cast<std::size_t>(sample_bytes_))
            throw std::logic_error("a compressed grid restored as another sample type");
        Grid<T> grid = Grid<T>::uninitialized(rows_, cols_);
        decompress(deflated_, grid.data(), grid.size(), sizeof(T));
        return grid;
    }

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // The memory it holds.
    std::size_t stored_bytes() const { return deflated_.size() + sizeof(*this); }
    // Whether it holds the same samples as `other` (same shape, type and bytes).
    bool same_as(const CompressedGrid& other) const {
        return rows_ == other.rows_ && cols_ == other.cols_ && sample_bytes_ == other.sample_bytes_ &&
               deflated_ == other.deflated_;
    }

private:
    static std::vector<std::uint8_t> compress(const void* samples, std::size_t count, std::size_t sample_bytes);
    static void decompress(const std::vector<std::uint8_t>& deflated, void* samples, std::size_t count,
                           std::size_t sample_bytes);

    int rows_;
    int cols_;
    int sample_bytes_;
    std::vector<std::uint8_t> deflated_;
};

}  // namespace quarlen
