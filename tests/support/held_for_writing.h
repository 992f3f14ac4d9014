// A file held for writing as another program would hold it, for the tests of
// the shared-read rule: open for writing on Windows, and on POSIX open with an
// exclusive flock, as a writer that plays by the advisory rule holds it.
#pragma once

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <share.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace psdtest {

#ifdef _WIN32

class HeldForWriting {
   public:
    explicit HeldForWriting(const std::string& path) : m_stream(_fsopen(path.c_str(), "r+b", _SH_DENYNO)) {}
    ~HeldForWriting()
    {
        if (m_stream != nullptr) {
            std::fclose(m_stream);
        }
    }
    HeldForWriting(const HeldForWriting&) = delete;
    HeldForWriting& operator=(const HeldForWriting&) = delete;
    bool Holding() const { return m_stream != nullptr; }

   private:
    std::FILE* m_stream;
};

#else

class HeldForWriting {
   public:
    explicit HeldForWriting(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CLOEXEC))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~HeldForWriting()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    HeldForWriting(const HeldForWriting&) = delete;
    HeldForWriting& operator=(const HeldForWriting&) = delete;
    bool Holding() const { return m_fd >= 0; }

   private:
    int m_fd;
};

#endif

}  // namespace psdtest
