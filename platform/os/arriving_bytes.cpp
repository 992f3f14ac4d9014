#include "platform/os/arriving_bytes.h"

void CArrivingBytes::Wake(bool all)
{
    const std::uint64_t arrived = m_arrived.load(std::memory_order_relaxed);
    for (Waiter** link = &m_waiters; *link != nullptr;) {
        Waiter* waiter = *link;
        if (all || waiter->end <= arrived) {
            *link = waiter->next;
            waiter->next = waiter;  // off the list
            waiter->woken.notify_one();
        } else {
            link = &waiter->next;
        }
    }
}

void CArrivingBytes::Arrived(std::uint64_t total)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_arrived.store(total, std::memory_order_release);
    // Only the readers whose bytes are there now are woken.
    Wake(false);
}

void CArrivingBytes::End(bool failed)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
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
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_arrived.load(std::memory_order_acquire) < end && !m_ended.load(std::memory_order_acquire)) {
        Waiter waiter{end, {}, m_waiters};
        m_waiters = &waiter;
        // Woken once the writer takes it off the list (spurious wake-ups
        // wait again).
        waiter.woken.wait(lock, [&] { return waiter.next == &waiter; });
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
