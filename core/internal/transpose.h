#pragma once
// Transposing small square tiles of samples in vector registers, for the kernels that filter or scan
// across rows by putting neighbouring rows side by side in the lanes of a vector. Written with GCC's
// vector extensions, so each instruction set's build picks its own shuffles.

#include <cstddef>
#include <cstring>
#include <utility>

#include "core/simd.h"

// The helpers are always inlined into the kernels, so passing vectors by value has no ABI to keep.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quarlen::tiles {

// Samples of T in one cache line: the side of a tile.
template <class T>
constexpr int kLineSize = 64 / static_cast<int>(sizeof(T));

template <class V, class T>
QUARLEN_INLINE V load(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Index j of the two-source shuffle that swaps blocks of B lanes between two rows of an L x L
// transpose: the low result keeps the first block of every 2B lanes of a and takes b's, the high
// result the second blocks.
template <int L, int B, bool High>
constexpr int interleaved_lane(int j) {
    return (j & B) == 0 ? j + (High ? B : 0) : L + j - (High ? 0 : B);
}

template <int L, int B, bool High, class V, std::size_t... J>
QUARLEN_INLINE V interleave(const V& a, const V& b, std::index_sequence<J...>) {
    return __builtin_shufflevector(a, b, interleaved_lane<L, B, High>(static_cast<int>(J))...);
}

// Transposes L vectors of L lanes in registers: swaps blocks of B lanes between rows B apart, then
// of B / 2, down to single lanes.
template <int L, int B, class V>
QUARLEN_INLINE void transpose_vectors(V* rows) {
    if constexpr (B >= 1) {
        for (int i = 0; i < L; ++i) {
            if (i & B) continue;
            const V low = interleave<L, B, false>(rows[i], rows[i + B], std::make_index_sequence<L>());
            const V high = interleave<L, B, true>(rows[i], rows[i + B], std::make_index_sequence<L>());
            rows[i] = low;
            rows[i + B] = high;
        }
        transpose_vectors<L, B / 2>(rows);
    }
}

// Transposes an S x S tile (S = kLineSize<T>) with vectors of VecBytes: dst row i, column j = src row
// j, column i, converted to T. Source rows from src_rows on count as zeros; destination rows from
// dst_rows on are not written.
template <int VecBytes, class In, class T>
QUARLEN_INLINE void transpose_tile(const In* src, std::ptrdiff_t src_stride, int src_rows, T* dst,
                                   std::ptrdiff_t dst_stride, int dst_rows) {
    using V = typename VectorOf<T, VecBytes>::type;
    constexpr int L = VecBytes / static_cast<int>(sizeof(T));
    using VIn = typename VectorOf<In, L* static_cast<int>(sizeof(In))>::type;
    constexpr int S = kLineSize<T>;
    constexpr int N = S / L;
    for (int bi = 0; bi < N; ++bi)        // block row of the source
        for (int bj = 0; bj < N; ++bj) {  // block column of the source
            V rows[L];
            for (int i = 0; i < L; ++i) {
                const int r = bi * L + i;
                rows[i] = r < src_rows ? __builtin_convertvector(load<VIn>(src + r * src_stride + bj * L), V) : V{};
            }
            transpose_vectors<L, L / 2>(rows);
            for (int i = 0; i < L; ++i) {
                const int r = bj * L + i;
                if (r < dst_rows) std::memcpy(dst + r * dst_stride + bi * L, &rows[i], sizeof(V));
            }
        }
}

// transpose_tile with every row present, in a loop the compiler can see through.
template <int VecBytes, class In, class T>
QUARLEN_INLINE void transpose_whole_tile(const In* src, std::ptrdiff_t src_stride, T* dst, std::ptrdiff_t dst_stride) {
    transpose_tile<VecBytes>(src, src_stride, kLineSize<T>, dst, dst_stride, kLineSize<T>);
}

}  // namespace quarlen::tiles

#pragma GCC diagnostic pop
