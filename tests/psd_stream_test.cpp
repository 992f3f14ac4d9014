// The loader's stream reads, skips and seeks exactly as the equivalent
// single-byte reads would: the same bytes consumed and delivered, and end of
// file showing only once a read has tried to go past the last byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "psd/sections/psd_stream.h"
#include "tests/support/psd_builder.h"

using namespace psdtest;

namespace {

Bytes Counting(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    return bytes;
}

// Both kinds of stream the loader meets: a regular file, which long skips
// pass over by seeking, and (off Windows) an in-memory stream, which they read.
template <typename Check>
void ForEachStream(const Bytes& contents, Check check)
{
    TempFile file(contents);
    std::FILE* regular = std::fopen(file.Path().c_str(), "rb");
    ASSERT_NE(regular, nullptr);
    check(regular, "regular file");
    std::fclose(regular);
#ifndef _WIN32
    Bytes copy = contents;
    std::FILE* memory = fmemopen(copy.data(), copy.size(), "rb");
    ASSERT_NE(memory, nullptr);
    check(memory, "memory stream");
    std::fclose(memory);
#endif
}

TEST(PsdStream, ReadingExactlyTheRestDoesNotYetShowTheEnd)
{
    ForEachStream(Counting(10), [](std::FILE* file, const char* kind) {
        CPsdStream stream(file);
        BYTE bytes[10] = {};
        EXPECT_TRUE(stream.ReadItem(bytes, 10)) << kind;
        EXPECT_FALSE(stream.AtEnd()) << kind;
        EXPECT_EQ(bytes[9], static_cast<BYTE>(9 * 13 + 1)) << kind;
        EXPECT_EQ(stream.ReadByte(), -1) << kind;
        EXPECT_TRUE(stream.AtEnd()) << kind;
    });
}

TEST(PsdStream, AnItemCutShortCountsForNothingButItsBytesArrive)
{
    ForEachStream(Counting(3), [](std::FILE* file, const char* kind) {
        CPsdStream stream(file);
        BYTE bytes[4] = {0, 0, 0, 0xAA};
        EXPECT_FALSE(stream.ReadItem(bytes, 4)) << kind;
        EXPECT_TRUE(stream.AtEnd()) << kind;
        EXPECT_EQ(bytes[2], 27) << kind;
        EXPECT_EQ(bytes[3], 0xAA) << kind;
    });
}

TEST(PsdStream, SkipsMatchSingleByteReads)
{
    const std::size_t size = 600 * 1024;  // more than the stream buffers at once
    const Bytes contents = Counting(size);
    const std::uint64_t skips[] = {0,        1,    1000,     256 * 1024,      size - 5,
                                   size - 1, size, size + 1, 5'000'000'000ULL};
    for (std::uint64_t skip : skips) {
        ForEachStream(contents, [&](std::FILE* file, const char* kind) {
            CPsdStream stream(file);
            ASSERT_EQ(stream.ReadByte(), contents[0]);  // start inside the buffer
            const std::uint64_t expected = std::min<std::uint64_t>(skip, size - 1);
            EXPECT_EQ(stream.SkipBytes(skip), expected) << kind << " " << skip;
            EXPECT_EQ(stream.AtEnd(), skip > size - 1) << kind << " " << skip;
            const int next = stream.ReadByte();
            EXPECT_EQ(next, 1 + skip < size ? contents[static_cast<std::size_t>(1 + skip)] : -1)
                << kind << " " << skip;
        });
    }
}

TEST(PsdStream, ASeekPastTheEndShowsNothingUntilTheNextRead)
{
    ForEachStream(Counting(100), [](std::FILE* file, const char* kind) {
        CPsdStream stream(file);
        stream.SeekForward(40);
        EXPECT_EQ(stream.ReadByte(), Counting(100)[40]) << kind;
        stream.SeekForward(1000);
        EXPECT_FALSE(stream.AtEnd()) << kind;
        EXPECT_EQ(stream.ReadByte(), -1) << kind;
        EXPECT_TRUE(stream.AtEnd()) << kind;
    });
}

TEST(PsdStream, LongReadsDeliverWhatThereIs)
{
    const Bytes contents = Counting(700 * 1024);
    ForEachStream(contents, [&](std::FILE* file, const char* kind) {
        CPsdStream stream(file);
        Bytes out(800 * 1024, 0);
        EXPECT_EQ(stream.ReadBytes(out.data(), 10), 10u);
        EXPECT_EQ(stream.ReadBytes(out.data() + 10, out.size() - 10), contents.size() - 10) << kind;
        EXPECT_TRUE(stream.AtEnd()) << kind;
        EXPECT_TRUE(std::equal(contents.begin(), contents.end(), out.begin())) << kind;
    });
}

}  // namespace
