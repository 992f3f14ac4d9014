#include "tools/interrupt_cleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Enough for one output per thread of any batch the tool runs.
constexpr int kSlots = 64;

// Each slot holds a name that stays allocated while the slot is published,
// so that the handler reads it without allocating or locking.
std::atomic<char*> g_slots[kSlots];

void RemoveHeldFiles()
{
    for (std::atomic<char*>& slot : g_slots) {
        if (char* path = slot.load()) {
#ifdef _WIN32
            DeleteFileA(path);  // the file is open with FILE_SHARE_DELETE
#else
            unlink(path);
#endif
        }
    }
}

extern "C" void OnInterrupt(int signalNumber)
{
    RemoveHeldFiles();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void InstallHandlers()
{
#ifdef _WIN32
    const int signals[] = {SIGINT, SIGTERM, SIGBREAK};
    for (const int signalNumber : signals) {
        void (*previous)(int) = std::signal(signalNumber, OnInterrupt);
        if (previous == SIG_IGN) {
            std::signal(signalNumber, SIG_IGN);
        }
    }
#else
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (const int signalNumber : signals) {
        struct sigaction current {};
        if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;  // nohup, or a background job's SIGINT: leave it ignored
        }
        struct sigaction handler {};
        handler.sa_handler = OnInterrupt;
        sigemptyset(&handler.sa_mask);
        sigaction(signalNumber, &handler, nullptr);
    }
#endif
}

}  // namespace

bool HoldForInterruptCleanup(const std::string& path, int& slot)
{
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
    char* copy = new char[path.size() + 1];
    std::memcpy(copy, path.c_str(), path.size() + 1);
    for (int i = 0; i < kSlots; ++i) {
        char* empty = nullptr;
        if (g_slots[i].compare_exchange_strong(empty, copy)) {
            slot = i;
            return true;
        }
    }
    delete[] copy;
    slot = -1;
    return false;
}

void ReleaseInterruptCleanup(int slot)
{
    if (slot >= 0 && slot < kSlots) {
        delete[] g_slots[slot].exchange(nullptr);
    }
}
