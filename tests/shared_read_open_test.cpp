// While the loader has a file open, others may read it but not write it:
// _fsopen with _SH_DENYWR on Windows, a shared flock against exclusive ones on
// POSIX. (That an open fails while someone writes is a test of the loader's.)
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/os/shared_read_open.h"
#include "tests/support/held_for_writing.h"
#include "tests/support/psd_builder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace {

using psdtest::TempFile;
using Writer = psdtest::HeldForWriting;

TEST(SharedReadOpen, OthersMayReadButNotWriteWhileOpen)
{
    TempFile file(psdtest::Bytes{1, 2, 3});
    std::FILE* stream = OpenSharedRead(file.Path().c_str());
    ASSERT_NE(stream, nullptr);
    std::FILE* secondReader = OpenSharedRead(file.Path().c_str());
    EXPECT_NE(secondReader, nullptr);
    if (secondReader != nullptr) {
        std::fclose(secondReader);
    }
    EXPECT_FALSE(Writer(file.Path()).Holding());
    unsigned char bytes[3] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, stream), sizeof bytes);
    EXPECT_EQ(bytes[2], 3);
    std::fclose(stream);
    EXPECT_TRUE(Writer(file.Path()).Holding());
}

// A failed open says why, as the open found it: the system's error, or
// what the path is where the error alone does not tell it.
TEST(SharedReadOpen, AFailedOpenSaysWhy)
{
    using Kind = SharedReadFailure::Kind;
    TempFile file(psdtest::Bytes{1, 2, 3});
    const std::string folder = std::filesystem::path(file.Path()).parent_path().string();
    SharedReadFailure failure;
    failure.kind = Kind::kSystemError;
    std::FILE* stream = OpenSharedRead(file.Path().c_str(), &failure);
    ASSERT_NE(stream, nullptr);
    std::fclose(stream);
    EXPECT_EQ(failure.kind, Kind::kNone);

    EXPECT_EQ(OpenSharedRead((file.Path() + ".missing").c_str(), &failure), nullptr);
    EXPECT_EQ(failure.kind, Kind::kSystemError);
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_EQ(OpenSharedRead(folder.c_str(), &failure), nullptr);
    EXPECT_EQ(failure.kind, Kind::kDirectory);
    {
        const Writer writer(file.Path());
        ASSERT_TRUE(writer.Holding());
        EXPECT_EQ(OpenSharedRead(file.Path().c_str(), &failure), nullptr);
        EXPECT_EQ(failure.kind, Kind::kHeldForWriting);
#ifdef _WIN32
        EXPECT_EQ(failure.systemCode, 32u);  // ERROR_SHARING_VIOLATION
#endif
    }
#ifndef _WIN32
    const std::string fifo = file.Path() + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(OpenSharedRead(fifo.c_str(), &failure), nullptr);
    EXPECT_EQ(failure.kind, Kind::kNotRegularFile);
    std::remove(fifo.c_str());
    EXPECT_EQ(OpenSharedRead("/dev/null", &failure), nullptr);
    EXPECT_EQ(failure.kind, Kind::kNotRegularFile);
    EXPECT_EQ(OpenSharedRead((file.Path() + "/below").c_str(), &failure), nullptr);
    EXPECT_EQ(failure.kind, Kind::kSystemError);
    EXPECT_EQ(failure.error, ENOTDIR);
#endif
    // Without a place for the reason, the open is the same.
    EXPECT_EQ(OpenSharedRead(folder.c_str()), nullptr);
}

}  // namespace
