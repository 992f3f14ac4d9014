#include "platform/os/arriving_bytes.h"

// The list of waiters and the ends they wait for, held for one change.
class CArrivingBytes::CLock {
   public:
#ifdef _WIN32
    explicit CLock(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
    ~CLock() { ReleaseSRWLockExclusive(&m_lock); }
    // Until `waiter` is taken off the list (spurious wake-ups wait again).
    void Wait(Waiter& waiter)
    {
        while (waiter.next != &waiter) {
            SleepConditionVariableSRW(&waiter.woken, &m_lock, INFINITE, 0);
        }
    }
    static void Wake(Waiter& waiter) { WakeConditionVariable(&waiter.woken); }

   private:
    SRWLOCK& m_lock;
#else
    explicit CLock(std::mutex& lock) : m_lock(lock) {}
    void Wait(Waiter& waiter)
    {
        waiter.woken.wait(m_lock, [&] { return waiter.next == &waiter; });
    }
    static void Wake(Waiter& waiter) { waiter.woken.notify_one(); }

   private:
    std::unique_lock<std::mutex> m_lock;
#endif
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;
};

void CArrivingBytes::Wake(bool all)
{
    const std::uint64_t arrived = m_arrived.load(std::memory_order_relaxed);
    for (Waiter** link = &m_waiters; *link != nullptr;) {
        Waiter* waiter = *link;
        if (all || waiter->end <= arrived) {
            *link = waiter->next;
            waiter->next = waiter;  // off the list
            CLock::Wake(*waiter);
        } else {
            link = &waiter->next;
        }
    }
}

void CArrivingBytes::Arrived(std::uint64_t total)
{
    const CLock lock(m_lock);
    m_arrived.store(total, std::memory_order_release);
    // Only the readers whose bytes are there now are woken.
    Wake(false);
}

void CArrivingBytes::End(bool failed)
{
    const CLock lock(m_lock);
    m_failed.store(failed, std::memory_order_release);
    m_ended.store(true, std::memory_order_release);
    Wake(true);
}

bool CArrivingBytes::WaitFor(std::uint64_t end) const
{
    // The common case, bytes that are there already, takes no lock.
    if (m_arrived.load(std::memory_order_acquire) >= end) {
        return true;
    }
    CLock lock(m_lock);
    if (m_arrived.load(std::memory_order_acquire) < end && !m_ended.load(std::memory_order_acquire)) {
        Waiter waiter;
        waiter.end = end;
        waiter.next = m_waiters;
        m_waiters = &waiter;
        lock.Wait(waiter);
    }
    return m_arrived.load(std::memory_order_acquire) >= end;
}

std::uint64_t CArrivingBytes::WaitForEnd() const
{
    if (!m_ended.load(std::memory_order_acquire)) {
        WaitFor(UINT64_MAX);
    }
    return m_arrived.load(std::memory_order_acquire);
}
