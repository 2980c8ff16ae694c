/*
 * Reads one set of bytes through a FileSource and a MemorySource, both driven as a plain
 * ByteSource, and compares each result with the vector the bytes came from. The helpers build that
 * vector and put it on disk in a temporary folder. A second test covers peeking and refused seeks
 * on the file source alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_stream.h"

using namespace quarlen;

namespace {

// 300 000 bytes that differ from their neighbours, so a read from the wrong place shows.
std::vector<char> numbered_bytes() {
    std::vector<char> bytes(300'000);
    // Without i / 251 the pattern would repeat every 256 bytes and hide a read that is off by that
    // much. With it, byte 0 is 0 and byte 256 is 1.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

FileSource open_source(const QTemporaryDir& dir, const std::vector<char>& bytes) {
    const std::string path = dir.filePath("bytes").toStdString();
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(out);
    return FileSource(::open(path.c_str(), O_RDONLY), static_cast<std::int64_t>(bytes.size()));
}

}  // namespace

// Reads must give exactly the bytes asked for wherever they fall against the file buffer: the
// decoders (libtiff above all) take a short read for a damaged file.
TEST(FileSource, ReadsTheBytesAskedForWhereverTheyFall) {
    const QTemporaryDir dir;
    const std::vector<char> bytes = numbered_bytes();
    FileSource file = open_source(dir, bytes);
    MemorySource memory(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    struct Case {
        const char* name;
        std::int64_t offset;
        std::int64_t count;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"a few bytes at the start", 0, 8, 8},
        {"across the end of the buffer", 65'000, 6'000, 6'000},
        {"larger than the buffer, from inside it", 1'000, 200'000, 200'000},
        {"past the end", 299'990, 100, 10},
        {"at the end", 300'000, 10, 0},
    };
    for (ByteSource* source : {static_cast<ByteSource*>(&file), static_cast<ByteSource*>(&memory)}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            // Fill the file's buffer around another place first.
            ASSERT_TRUE(source->seek(k.offset > 70'000 ? 0 : 150'000));
            char one;
            ASSERT_EQ(source->read(&one, 1), 1);
            ASSERT_TRUE(source->seek(k.offset));
            std::vector<char> got(static_cast<std::size_t>(k.count));
            ASSERT_EQ(source->read(got.data(), k.count), k.expected);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + k.expected, bytes.begin() + k.offset));
            // The position moves by the bytes delivered, not by the bytes asked for: 299'990 plus
            // 10 gives 300'000.
            EXPECT_EQ(source->pos(), k.offset + k.expected);
        }
    }
}

TEST(FileSource, PeekLeavesThePositionAndSeekStaysInsideTheFile) {
    const QTemporaryDir dir;
    const std::vector<char> bytes = numbered_bytes();
    FileSource file = open_source(dir, bytes);
    ASSERT_TRUE(file.seek(299'996));
    // Just four bytes remain at 299'996, so a peek of 8 returns those four.
    EXPECT_EQ(file.peek(8), std::string(bytes.end() - 4, bytes.end()));
    EXPECT_EQ(file.pos(), 299'996);
    // Seeking to 300'000, the end itself, is allowed in the test above; one further is refused,
    // and a refused seek leaves the position alone.
    EXPECT_FALSE(file.seek(300'001));
    EXPECT_FALSE(file.seek(-1));
    EXPECT_EQ(file.pos(), 299'996);
    EXPECT_EQ(file.error(), "");
}
