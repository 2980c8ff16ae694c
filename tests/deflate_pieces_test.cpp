// Joining whole deflate streams into one zlib stream, as the PNG writer does with its large pictures:
// the final block found in streams of every block type that zlib writes, the joined streams inflated
// by zlib (independent of the code under test), and the pieced zlib stream the same on any threads.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/internal/deflate_pieces.h"
#include "tests/support/code_paths.h"

using namespace quarlen;
using codec::Bytes;

namespace {

// Data that deflate codes in different ways: incompressible bytes (stored blocks), long runs of a
// few values (long matches) and words (short matches and literals).
Bytes sample(const std::string& kind, std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes data(size);
    static const char* const words[] = {"ridge ", "valley ", "beach ", "peak ", "sea "};
    for (std::size_t i = 0; i < size;) {
        if (kind == "random") {
            data[i++] = static_cast<std::uint8_t>(rng());
        } else if (kind == "runs") {
            const std::uint8_t value = static_cast<std::uint8_t>(rng() % 3);
            for (std::size_t run = 1 + rng() % 2000; run > 0 && i < size; --run) data[i++] = value;
        } else {
            for (const char* w = words[rng() % 5]; *w && i < size; ++w) data[i++] = static_cast<std::uint8_t>(*w);
        }
    }
    return data;
}

// A raw deflate stream of `data` written by zlib.
Bytes zlib_deflate_raw(const Bytes& data, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<std::uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// `stream` inflated by zlib (window_bits -15: raw deflate, 15: zlib with its Adler-32 checked), or
// nothing unless it ends exactly at its last byte.
std::optional<Bytes> zlib_inflate(const Bytes& stream, int window_bits, std::size_t expected_size) {
    z_stream z{};
    if (inflateInit2(&z, window_bits) != Z_OK) return std::nullopt;
    Bytes out(expected_size + 64);
    z.next_in = const_cast<std::uint8_t*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DeflatePieces, AnyStreamMadeContinuableIsFollowedByTheNext) {
    const struct {
        const char* name;
        int level, strategy;
    } writers[] = {
        {"stored blocks", 0, Z_DEFAULT_STRATEGY},
        {"fixed codes", 6, Z_FIXED},
        {"dynamic codes", 9, Z_DEFAULT_STRATEGY},
        {"Huffman codes only", 6, Z_HUFFMAN_ONLY},
        {"run lengths", 6, Z_RLE},
    };
    const struct {
        const char* kind;
        std::size_t size;
    } contents[] = {{"random", 150'000}, {"runs", 400'000}, {"words", 300'000}, {"words", 1}, {"words", 0}};
    for (const auto& writer : writers)
        for (const auto& content : contents) {
            SCOPED_TRACE(std::string(writer.name) + ", " + content.kind + " x " + std::to_string(content.size));
            const Bytes first = sample(content.kind, content.size, 1);
            const Bytes second = sample("words", 5000, 2);
            Bytes stream = zlib_deflate_raw(first, writer.level, writer.strategy);

            const std::optional<codec::FinalBlock> final_block = codec::find_final_block(stream.data(), stream.size());
            ASSERT_TRUE(final_block);
            EXPECT_LT(final_block->header_bit, final_block->end_bit);
            EXPECT_EQ((final_block->end_bit + 7) / 8, stream.size());

            codec::make_continuable(stream, *final_block);
            const std::optional<Bytes> back = zlib_inflate(
                joined(stream, zlib_deflate_raw(second, 6, Z_DEFAULT_STRATEGY)), -15, first.size() + second.size());
            ASSERT_TRUE(back);
            EXPECT_TRUE(*back == joined(first, second));
        }
}

TEST(DeflatePieces, WhatIsNotOneWholeStreamIsRefused) {
    const Bytes whole = zlib_deflate_raw(sample("words", 20'000, 3), 9, Z_DEFAULT_STRATEGY);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"nothing", {}},
        {"cut short", Bytes(whole.begin(), whole.end() - 1)},
        {"a byte after the end", joined(whole, {0})},
        {"a second stream after the end", joined(whole, whole)},
        {"the reserved block type", {0x07}},
        {"a stored length without its complement", {0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'}},
        {"a stored block longer than the data", {0x01, 0x05, 0x00, 0xfa, 0xff, 'a', 'b'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(codec::find_final_block(c.bytes.data(), c.bytes.size()));
    }
}

TEST(DeflatePieces, PiecesMakeOneZlibStreamWhateverTheThreads) {
    // Pieces of every kind of content and of uneven sizes, one of them empty.
    const std::vector<Bytes> pieces = {sample("words", 300'000, 4),
                                       sample("random", 70'000, 5),
                                       {},
                                       sample("runs", 500'000, 6),
                                       sample("words", 17, 7)};
    Bytes all;
    for (const Bytes& p : pieces) all = joined(all, p);

    std::optional<Bytes> first;
    for (const int threads : test::pinned_thread_counts()) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const test::ThreadCount pinned(threads);
        const std::optional<Bytes> stream = codec::zlib_stream_in_pieces(
            static_cast<std::ptrdiff_t>(pieces.size()), 300'000, 1, [&](std::ptrdiff_t i, Bytes& scratch) {
                // Made in the thread's scratch, as the PNG writer filters its rows.
                scratch = pieces[static_cast<std::size_t>(i)];
                return codec::PieceBytes{scratch.data(), scratch.size()};
            });
        ASSERT_TRUE(stream);
        const std::optional<Bytes> back = zlib_inflate(*stream, 15, all.size());
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back == all);
        if (!first) first = stream;
        EXPECT_TRUE(*stream == *first) << "the bytes differ from those on one thread";
    }
}

}  // namespace
