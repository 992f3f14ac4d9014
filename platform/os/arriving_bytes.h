// Bytes that arrive in order into memory that stays where it is (standard
// input read from a pipe while the document is loaded), told by one writer
// to any number of readers. A reader asks for the bytes up to some offset and
// waits, without spinning, until they have arrived or the input has ended;
// either way the answer is the one the complete input would give ("are the
// first `end` bytes there?"). The writer publishes in large steps and wakes
// only the readers whose bytes are there; it must end the input on every
// path (a failed or interrupted read included), so that no reader waits for
// ever. On Windows the waits are the system's own slim lock and condition
// variables: under Wine the C++ library's (over winpthreads' semaphores) go
// through the Wine server at every wake, and slowed the reading beside them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#endif

class CArrivingBytes {
   public:
    // `data` is where the bytes arrive; it must outlive every reader.
    explicit CArrivingBytes(const unsigned char* data) : m_data(data) {}
    CArrivingBytes(const CArrivingBytes&) = delete;
    CArrivingBytes& operator=(const CArrivingBytes&) = delete;

    const unsigned char* Data() const { return m_data; }

    // For the writer: the first `total` bytes are now in place (never fewer
    // than it said before), and the input ends (nothing more comes). A
    // failed input ends too; readers then see the bytes that came.
    void Arrived(std::uint64_t total);
    void End(bool failed);

    // Whether the input holds at least `end` bytes: true as soon as they have
    // arrived, false once it ended short of them.
    bool WaitFor(std::uint64_t end) const;
    // The input's whole size, once it has ended.
    std::uint64_t WaitForEnd() const;
    // How many bytes have arrived so far (all of them once it ended).
    std::uint64_t SoFar() const { return m_arrived.load(std::memory_order_acquire); }
    bool Ended() const { return m_ended.load(std::memory_order_acquire); }
    // Whether it ended because reading failed; meaningful once it ended.
    bool Failed() const { return m_failed.load(std::memory_order_acquire); }

   private:
    // A reader waiting, on its own stack, for the bytes up to `end`.
    struct Waiter {
        std::uint64_t end = 0;
        Waiter* next = nullptr;
#ifdef _WIN32
        CONDITION_VARIABLE woken = CONDITION_VARIABLE_INIT;
#else
        std::condition_variable woken;
#endif
    };
    class CLock;
    void Wake(bool all);

    const unsigned char* m_data;
    std::atomic<std::uint64_t> m_arrived{0};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_failed{false};
#ifdef _WIN32
    mutable SRWLOCK m_lock = SRWLOCK_INIT;
#else
    mutable std::mutex m_lock;
#endif
    mutable Waiter* m_waiters = nullptr;  // under m_lock
};
