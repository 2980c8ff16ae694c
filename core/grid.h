#pragma once
// Two-dimensional rasters stored row by row, and the 8-bit colour image used for previews.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/process_memory.h"

namespace quarlen {

// The allocator of grid and image storage. Large storage comes from process_memory's grid blocks
// (huge pages, reused once freed). New elements are left default-initialised (so plain numbers are
// not zeroed) unless a value is given: grids that a computation overwrites completely skip the
// zero-fill.
template <class T>
struct GridAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = GridAllocator<U>;
    };
    GridAllocator() = default;
    template <class U>
    GridAllocator(const GridAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocate_grid_storage(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { free_grid_storage(p, n * sizeof(T)); }

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const GridAllocator<U>&) const noexcept {
        return true;
    }
};

// A rows x cols grid in contiguous row-major storage; element (r, c) is row r (y), column c (x).
template <class T>
class Grid {
public:
    using value_type = T;
    using Storage = std::vector<T, GridAllocator<T>>;

    Grid() = default;
    Grid(int rows, int cols, T fill = T{})
        : rows_(rows), cols_(cols), data_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), fill) {}

    // A grid whose cells hold no particular value yet, for results that write every cell.
    static Grid uninitialized(int rows, int cols) {
        Grid grid;
        grid.rows_ = rows;
        grid.cols_ = cols;
        grid.data_.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
        return grid;
    }

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    std::size_t size() const { return data_.size(); }
    bool empty() const { return data_.empty(); }
    bool same_shape(int rows, int cols) const { return rows_ == rows && cols_ == cols; }
    template <class U>
    bool same_shape(const Grid<U>& other) const {
        return rows_ == other.rows() && cols_ == other.cols();
    }

    T& operator()(int r, int c) { return data_[index(r, c)]; }
    const T& operator()(int r, int c) const { return data_[index(r, c)]; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

    T* row(int r) { return data_.data() + static_cast<std::size_t>(r) * cols_; }
    const T* row(int r) const { return data_.data() + static_cast<std::size_t>(r) * cols_; }
    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }
    Storage& values() { return data_; }
    const Storage& values() const { return data_; }

    auto begin() { return data_.begin(); }
    auto end() { return data_.end(); }
    auto begin() const { return data_.begin(); }
    auto end() const { return data_.end(); }

    bool operator==(const Grid& other) const = default;

private:
    std::size_t index(int r, int c) const { return static_cast<std::size_t>(r) * cols_ + c; }

    int rows_ = 0;
    int cols_ = 0;
    Storage data_;
};

using Heightmap16 = Grid<std::uint16_t>;  // 0 ... 65535, the stored map
using FloatGrid = Grid<float>;            // normalised heights, single precision
using DoubleGrid = Grid<double>;          // distance and noise fields
using BoolMask = Grid<std::uint8_t>;      // 1 where a comparison holds, else 0
using Gray8Grid = Grid<std::uint8_t>;     // 8-bit grey samples
using Int32Grid = Grid<std::int32_t>;     // 32-bit integer grey samples

// An 8-bit colour image, pixels interleaved row by row: 3 channels (RGB) or 4 (RGBA).
struct ColorImage {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<std::uint8_t, GridAllocator<std::uint8_t>> pixels;

    ColorImage() = default;
    ColorImage(int w, int h, int ch = 3, std::uint8_t fill = 0)
        : width(w),
          height(h),
          channels(ch),
          pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(ch), fill) {}

    bool empty() const { return pixels.empty(); }
    std::uint8_t* pixel(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels; }
    const std::uint8_t* pixel(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    }
    bool operator==(const ColorImage& other) const = default;
};

// What a window shows in its centre pane: an 8-bit RGB image (grey previews have R = G = B).
using PreviewImage = ColorImage;

}  // namespace quarlen
