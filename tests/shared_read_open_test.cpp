// While the loader has a file open, others may read it but not write it:
// _fsopen with _SH_DENYWR on Windows, a shared flock against exclusive ones on
// POSIX. (That an open fails while someone writes is a test of the loader's.)
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/os/shared_read_open.h"
#include "tests/support/psd_builder.h"

#ifdef _WIN32
#include <share.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

using psdtest::TempFile;

#ifdef _WIN32

// A writer as another program would be one: the file open for writing.
class Writer {
   public:
    explicit Writer(const std::string& path) : m_stream(_fsopen(path.c_str(), "r+b", _SH_DENYNO)) {}
    ~Writer()
    {
        if (m_stream != nullptr) {
            std::fclose(m_stream);
        }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    bool Writing() const { return m_stream != nullptr; }

   private:
    std::FILE* m_stream;
};

#else

// A writer that plays by the advisory rule: it holds an exclusive flock.
class Writer {
   public:
    explicit Writer(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CLOEXEC))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Writer()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    bool Writing() const { return m_fd >= 0; }

   private:
    int m_fd;
};

#endif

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
    EXPECT_FALSE(Writer(file.Path()).Writing());
    unsigned char bytes[3] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, stream), sizeof bytes);
    EXPECT_EQ(bytes[2], 3);
    std::fclose(stream);
    EXPECT_TRUE(Writer(file.Path()).Writing());
}

}  // namespace
