#include "core/internal/deflate_pieces.h"

#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "core/parallel.h"

namespace quarlen::codec {
namespace {

// ---- Reading a raw deflate stream (RFC 1951) --------------------------------------------------------

// The bits of a byte buffer from the least significant of each byte, kept 32 or more at a time in a
// 64-bit buffer. Past the end of the data it reads zeros; past_end() says when a walk went that far.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The next `count` bits (at most 32), not taken yet.
    std::uint32_t peek(int count) {
        if (available_ < 32) refill();
        return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t(1) << count) - 1));
    }
    // Takes `count` bits; a peek of at least as many came before.
    void skip(int count) {
        buffer_ >>= count;
        available_ -= count;
    }
    std::uint32_t take(int count) {
        const std::uint32_t bits = peek(count);
        skip(count);
        return bits;
    }
    // Bits taken so far.
    std::uint64_t position() const { return std::uint64_t(next_) * 8 - std::uint64_t(available_); }
    // Whether more than a few bytes' worth of zeros past the end were read: the walk has gone astray.
    bool past_end() const { return next_ > size_ + 8; }
    // Takes the bits up to the next byte boundary.
    void align() { skip(available_ % 8); }
    // Continues `bytes` bytes further on, from a byte boundary; false when that is past the end.
    bool skip_bytes(std::size_t bytes) {
        const std::uint64_t at = position() / 8 + bytes;
        if (at > size_) return false;
        next_ = static_cast<std::size_t>(at);
        buffer_ = 0;
        available_ = 0;
        return true;
    }

private:
    void refill() {
        if (next_ + 8 <= size_) {
            // Eight bytes at once; the whole bytes that fit above the bits held are taken (57 to 63 then
            // held). Bits of a byte only partly fitted are the stream's own, so or-ing them in again later
            // changes nothing.
            std::uint64_t word = 0;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&word, data_ + next_, 8);
            } else {
                for (int i = 0; i < 8; ++i) word |= std::uint64_t(data_[next_ + std::size_t(i)]) << (8 * i);
            }
            buffer_ |= word << available_;
            next_ += static_cast<std::size_t>((63 - available_) >> 3);
            available_ |= 56;
            return;
        }
        while (available_ <= 56) {
            const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
            buffer_ |= byte << available_;
            ++next_;
            available_ += 8;
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;  // the next byte to load
    std::uint64_t buffer_ = 0;
    int available_ = 0;  // bits held in buffer_
};

constexpr int MAX_CODE_BITS = 15;
constexpr int LITLEN_SYMBOLS = 288;
constexpr int DISTANCE_SYMBOLS = 32;
constexpr int CODE_LENGTH_SYMBOLS = 19;

// A walk needs no symbol's value, only how many bits it takes and what follows it. An entry holds
// the bits of a code and of the extra bits after it (a length's or a distance's) and the kind.
enum Kind : std::uint16_t { not_in_table = 0, literal = 1, length = 2, end_of_block = 3, distance = 1, invalid = 4 };
constexpr int KIND_SHIFT = 8;

constexpr std::uint16_t entry(int bits, Kind kind) {
    return static_cast<std::uint16_t>(bits | (static_cast<int>(kind) << KIND_SHIFT));
}

// Extra bits after the length symbols 257 ... 285 and the distance symbols 0 ... 29.
constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> DISTANCE_EXTRA = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

std::uint16_t litlen_entry(int symbol, int code_bits) {
    if (symbol < 256) return entry(code_bits, literal);
    if (symbol == 256) return entry(code_bits, end_of_block);
    if (symbol <= 285) return entry(code_bits + LENGTH_EXTRA[std::size_t(symbol - 257)], length);
    return entry(0, invalid);
}

std::uint16_t distance_entry(int symbol, int code_bits) {
    if (symbol < 30) return entry(code_bits + DISTANCE_EXTRA[std::size_t(symbol)], distance);
    return entry(0, invalid);
}

// A canonical Huffman code: the codes of each length, the symbols in code order, and a table by the
// next TABLE_BITS bits of the entries of the codes that short (longer ones are decoded bit by bit).
constexpr int TABLE_BITS = 10;

struct HuffmanCode {
    std::array<std::uint16_t, MAX_CODE_BITS + 1> count{};
    std::array<std::uint16_t, LITLEN_SYMBOLS> symbols{};
    std::array<std::uint16_t, std::size_t(1) << TABLE_BITS> entries{};
};

// Builds the code of `n` symbols' code lengths; entry_of(symbol, bits) gives the table's entries
// (none when null). False for lengths that over-subscribe the code (more codes than bit patterns).
bool build_code(HuffmanCode& code, const std::uint8_t* lengths, int n, std::uint16_t (*entry_of)(int, int)) {
    code.count.fill(0);
    for (int s = 0; s < n; ++s) ++code.count[lengths[s]];
    code.count[0] = 0;
    int left = 1;
    for (int bits = 1; bits <= MAX_CODE_BITS; ++bits) {
        left = 2 * left - code.count[std::size_t(bits)];
        if (left < 0) return false;
    }
    std::array<int, MAX_CODE_BITS + 2> first_index{};
    for (int bits = 1; bits <= MAX_CODE_BITS; ++bits)
        first_index[std::size_t(bits + 1)] = first_index[std::size_t(bits)] + code.count[std::size_t(bits)];
    for (int s = 0; s < n; ++s)
        if (lengths[s] != 0) code.symbols[std::size_t(first_index[lengths[s]]++)] = static_cast<std::uint16_t>(s);
    if (!entry_of) return true;

    // Codes are assigned in order of length, then symbol; the stream holds each code's first bit
    // lowest, so the table is indexed by the code's bits reversed.
    code.entries.fill(entry(0, not_in_table));
    unsigned next = 0;
    int index = 0;
    for (int bits = 1; bits <= MAX_CODE_BITS; ++bits, next <<= 1) {
        for (int k = 0; k < code.count[std::size_t(bits)]; ++k, ++index, ++next) {
            if (bits > TABLE_BITS) continue;
            unsigned reversed = 0;
            for (int b = 0; b < bits; ++b) reversed |= ((next >> b) & 1u) << (bits - 1 - b);
            const std::uint16_t e = entry_of(code.symbols[std::size_t(index)], bits);
            for (unsigned at = reversed; at < (1u << TABLE_BITS); at += 1u << bits) code.entries[at] = e;
        }
    }
    return true;
}

// Decodes the symbol whose code begins `bits` (the next MAX_CODE_BITS bits of the stream) bit by
// bit; its code's length in `code_bits`. -1 for a pattern that is no code.
int decode_slowly(std::uint32_t bits, const HuffmanCode& code, int& code_bits) {
    int value = 0, first = 0, index = 0;
    for (int n = 1; n <= MAX_CODE_BITS; ++n) {
        value |= static_cast<int>((bits >> (n - 1)) & 1u);
        const int count = code.count[std::size_t(n)];
        if (value - first < count) {
            code_bits = n;
            return code.symbols[std::size_t(index + value - first)];
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return -1;
}

// Takes the next symbol's code and returns the symbol.
int take_symbol(BitReader& in, const HuffmanCode& code) {
    int code_bits = 0;
    const int symbol = decode_slowly(in.peek(MAX_CODE_BITS), code, code_bits);
    if (symbol >= 0) in.skip(code_bits);
    return symbol;
}

// The entry of the next symbol. One from the table still has its code to take; one from the slow path
// has had it taken and holds only the extra bits after it.
inline std::uint16_t next_entry(BitReader& in, const HuffmanCode& code, std::uint16_t (*entry_of)(int, int)) {
    const std::uint16_t e = code.entries[in.peek(TABLE_BITS)];
    if (e != entry(0, not_in_table)) [[likely]]
        return e;
    const int symbol = take_symbol(in, code);
    return symbol < 0 ? entry(0, invalid) : entry_of(symbol, 0);
}

// The two codes of a block: fixed (type 1) or read from the block's header (type 2).
struct BlockCodes {
    HuffmanCode litlen;
    HuffmanCode distance;
};

const BlockCodes& fixed_codes() {
    static const BlockCodes codes = [] {
        BlockCodes c;
        std::array<std::uint8_t, LITLEN_SYMBOLS> lengths{};
        for (int s = 0; s < LITLEN_SYMBOLS; ++s) lengths[std::size_t(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        build_code(c.litlen, lengths.data(), LITLEN_SYMBOLS, litlen_entry);
        lengths.fill(5);
        build_code(c.distance, lengths.data(), DISTANCE_SYMBOLS, distance_entry);
        return c;
    }();
    return codes;
}

// Reads a dynamic block's code lengths and builds its codes; false for a malformed header.
bool read_dynamic_codes(BitReader& in, BlockCodes& codes) {
    const int litlen_count = static_cast<int>(in.take(5)) + 257;
    const int distance_count = static_cast<int>(in.take(5)) + 1;
    const int code_length_count = static_cast<int>(in.take(4)) + 4;
    if (litlen_count > 286 || distance_count > 30) return false;

    static constexpr std::array<std::uint8_t, CODE_LENGTH_SYMBOLS> ORDER = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, CODE_LENGTH_SYMBOLS> code_lengths{};
    for (int i = 0; i < code_length_count; ++i)
        code_lengths[ORDER[std::size_t(i)]] = static_cast<std::uint8_t>(in.take(3));
    HuffmanCode length_code;
    if (!build_code(length_code, code_lengths.data(), CODE_LENGTH_SYMBOLS, nullptr)) return false;

    // Both codes' lengths in one run (a repeat may cross from one to the other).
    std::array<std::uint8_t, 286 + 30> lengths{};
    const int total = litlen_count + distance_count;
    for (int i = 0; i < total;) {
        const int symbol = take_symbol(in, length_code);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[std::size_t(i++)] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        int repeat = 0;
        if (symbol == 16) {
            if (i == 0) return false;
            value = lengths[std::size_t(i - 1)];
            repeat = 3 + static_cast<int>(in.take(2));
        } else if (symbol == 17) {
            repeat = 3 + static_cast<int>(in.take(3));
        } else {
            repeat = 11 + static_cast<int>(in.take(7));
        }
        if (i + repeat > total) return false;
        for (; repeat > 0; --repeat) lengths[std::size_t(i++)] = value;
    }
    if (lengths[256] == 0) return false;  // no end-of-block code
    return build_code(codes.litlen, lengths.data(), litlen_count, litlen_entry) &&
           build_code(codes.distance, lengths.data() + litlen_count, distance_count, distance_entry);
}

// Walks the symbols of a Huffman-coded block to just after its end-of-block code. The reader is
// worked on in a copy of its own, which the compiler keeps in registers.
bool walk_symbols(BitReader& reader, const BlockCodes& codes) {
    BitReader in = reader;
    for (;;) {
        std::uint16_t e = next_entry(in, codes.litlen, litlen_entry);
        in.skip(e & 0xff);
        const int kind = e >> KIND_SHIFT;
        if (kind == literal) {
            if (in.past_end()) return false;
            continue;
        }
        if (kind == end_of_block) break;
        if (kind != length) return false;
        e = next_entry(in, codes.distance, distance_entry);
        if ((e >> KIND_SHIFT) != distance) return false;
        in.skip(e & 0xff);
        if (in.past_end()) return false;
    }
    reader = in;
    return true;
}

}  // namespace

std::optional<FinalBlock> find_final_block(const std::uint8_t* data, std::size_t size) {
    BitReader in(data, size);
    BlockCodes dynamic;
    for (;;) {
        const std::uint64_t header = in.position();
        const bool final = in.take(1) != 0;
        switch (in.take(2)) {
            case 0: {  // stored: LEN and its complement on a byte boundary, then LEN bytes
                in.align();
                const std::uint32_t stored = in.take(16);
                if ((in.take(16) ^ 0xffffu) != stored || !in.skip_bytes(stored)) return std::nullopt;
                break;
            }
            case 1:
                if (!walk_symbols(in, fixed_codes())) return std::nullopt;
                break;
            case 2:
                if (!read_dynamic_codes(in, dynamic) || !walk_symbols(in, dynamic)) return std::nullopt;
                break;
            default:
                return std::nullopt;
        }
        const std::uint64_t end = in.position();
        if (end > std::uint64_t(size) * 8) return std::nullopt;
        if (final) {
            if ((end + 7) / 8 != size) return std::nullopt;  // bytes after the stream
            return FinalBlock{header, end};
        }
    }
}

void make_continuable(Bytes& stream, const FinalBlock& final_block) {
    stream[final_block.header_bit / 8] &= static_cast<std::uint8_t>(~(1u << (final_block.header_bit % 8)));
    const unsigned used = static_cast<unsigned>(final_block.end_bit % 8);
    if (used != 0) stream[final_block.end_bit / 8] &= static_cast<std::uint8_t>((1u << used) - 1);
    // The empty stored block: BFINAL 0 and BTYPE 00 in the free bits (a byte more when fewer than three
    // are free), padding to the byte boundary, then LEN 0 and its complement.
    if (used == 0 || used > 5) stream.push_back(0);
    for (const std::uint8_t b : {0x00, 0x00, 0xff, 0xff}) stream.push_back(b);
}

namespace {

// Cell units (core/parallel.h) of compressing one byte at libdeflate's fast levels: about 2 ns.
constexpr double DEFLATE_WORK_PER_BYTE = 20;

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// What each thread that compresses pieces keeps: its libdeflate compressor and the pieces' scratch.
struct Compressor {
    explicit Compressor(int level) : compressor(libdeflate_alloc_compressor(level)) {
        if (!compressor) throw std::bad_alloc();
    }
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
    Bytes scratch;
};

struct CompressedPiece {
    Bytes bytes;
    std::uint32_t adler = 1;
    std::size_t uncompressed = 0;
    bool joinable = true;
};

// The zlib header (RFC 1950): deflate with a 32 KiB window, the level hint as libdeflate gives it.
std::array<std::uint8_t, 2> zlib_header(int level) {
    const unsigned hint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (hint << 6);
    header |= 31 - header % 31;
    return {static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header)};
}

}  // namespace

std::optional<Bytes> zlib_stream_in_pieces(std::ptrdiff_t pieces, std::size_t bytes_per_piece, int level,
                                           const std::function<PieceBytes(std::ptrdiff_t, Bytes&)>& piece) {
    std::vector<CompressedPiece> compressed(static_cast<std::size_t>(pieces));
    PerThread<Compressor> compressors(level);
    parallel_for(
        pieces, DEFLATE_WORK_PER_BYTE * double(bytes_per_piece), [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
            Compressor& own = compressors.local();
            libdeflate_compressor* compressor = own.compressor.get();
            for (std::ptrdiff_t i = begin; i < end; ++i) {
                const PieceBytes in = piece(i, own.scratch);
                CompressedPiece& out = compressed[static_cast<std::size_t>(i)];
                out.bytes.resize(libdeflate_deflate_compress_bound(compressor, in.size));
                const std::size_t size =
                    libdeflate_deflate_compress(compressor, in.data, in.size, out.bytes.data(), out.bytes.size());
                out.bytes.resize(size);
                out.adler = libdeflate_adler32(1, in.data, in.size);
                out.uncompressed = in.size;
                if (size == 0) {
                    out.joinable = false;
                } else if (i + 1 < pieces) {
                    const std::optional<FinalBlock> final_block = find_final_block(out.bytes.data(), size);
                    if (final_block)
                        make_continuable(out.bytes, *final_block);
                    else
                        out.joinable = false;
                }
            }
        });

    std::size_t total = 2 + 4;
    for (const CompressedPiece& p : compressed) {
        if (!p.joinable) return std::nullopt;
        total += p.bytes.size();
    }
    Bytes stream;
    stream.reserve(total);
    const std::array<std::uint8_t, 2> header = zlib_header(level);
    stream.insert(stream.end(), header.begin(), header.end());
    uLong adler = 1;
    for (const CompressedPiece& p : compressed) {
        stream.insert(stream.end(), p.bytes.begin(), p.bytes.end());
        adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.uncompressed));
    }
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    return stream;
}

}  // namespace quarlen::codec
