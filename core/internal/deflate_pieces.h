#pragma once
// One zlib stream compressed in pieces side by side, for the PNG writer's large pictures. libdeflate
// compresses a buffer in one call into a whole raw deflate stream whose last block is marked final, so
// its streams cannot be joined as they are. Each piece is compressed on its own (libdeflate, on the
// program's threads), then its final block is found and made an ordinary one, and an empty stored
// block is appended so that the next piece starts on a byte boundary: the ending zlib's Z_SYNC_FLUSH
// writes, as parallel gzip compressors join their pieces. The last piece keeps its final block. The
// pieces share no history (no match reaches into the piece before), which costs a few bytes per piece.
// Internal to quarlen_core.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/grid.h"

namespace quarlen::codec {

using Bytes = std::vector<std::uint8_t, GridAllocator<std::uint8_t>>;

// Where the final block of a raw deflate stream starts and where the stream's last block ends, in bits
// from the first bit of the first byte (bits are counted from the least significant of each byte).
struct FinalBlock {
    std::uint64_t header_bit = 0;  // the block's BFINAL bit
    std::uint64_t end_bit = 0;     // just after its end-of-block code (or its last stored byte)
};

// Walks the blocks of a raw deflate stream (decoding their codes, producing no output) to its final
// block. Nothing when `data` is not one complete, well-formed stream ending in its last byte.
std::optional<FinalBlock> find_final_block(const std::uint8_t* data, std::size_t size);

// Turns a whole raw deflate stream into one that more deflate data may follow: its final block made an
// ordinary one, the padding after it cleared, then an empty stored block (four or five bytes).
void make_continuable(Bytes& stream, const FinalBlock& final_block);

// The uncompressed bytes of one piece, which stay valid until the piece is compressed.
struct PieceBytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// A zlib stream of `pieces` pieces in order, compressed at libdeflate's `level`. piece(i, scratch)
// gives the bytes of piece i; it may compute them into `scratch`, a buffer of the calling thread's kept
// from one piece to the next (so a piece's bytes are made and compressed while in the cache). Several
// pieces are made at the same time, on different threads. `bytes_per_piece` estimates a piece's size
// for the thread policy. The bytes depend on the pieces' contents alone, never on the threads.
// Nothing when a piece's stream could not be joined (not expected of libdeflate's streams): the caller
// then compresses in one call. Throws std::bad_alloc when a compressor cannot be had.
std::optional<Bytes> zlib_stream_in_pieces(std::ptrdiff_t pieces, std::size_t bytes_per_piece, int level,
                                           const std::function<PieceBytes(std::ptrdiff_t, Bytes&)>& piece);

}  // namespace quarlen::codec
