// The test-only timeline of trace_log.h.

#include "platform/framework/trace_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace orvane::framework {

namespace {

// Appends timestamped lines to the file named by an environment variable, and writes nothing
// without it. The variable is read once, on first use, so later changes have no effect, and an
// empty value counts as unset. TracedPaint brackets a paint by calling TraceEvent from its
// constructor and destructor.
const char* TracePath()
{
    static const char* const path = [] {
        const char* named = std::getenv("ORVANE_TRACE_LOG");
        return named != nullptr && *named != '\0' ? named : nullptr;
    }();
    return path;
}

}  // namespace

bool TraceEnabled()
{
    return TracePath() != nullptr;
}

void TraceEvent(const char* event, HWND window)
{
    if (!TraceEnabled()) {
        return;
    }
    char caption[128] = "";
    if (window != nullptr) {
        ::GetWindowTextA(window, caption, sizeof caption);
    }
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // Closing the file after each event gets the line out at once for a reader outside the
    // process; if the file cannot be opened, the event is dropped.
    if (std::FILE* log = std::fopen(TracePath(), "a")) {
        std::fprintf(log, "%.3f %s%s%s\n", milliseconds, event, *caption != '\0' ? " " : "", caption);
        std::fclose(log);
    }
}

// For messages other than WM_PAINT the stored window is null, which silences the destructor too.
TracedPaint::TracedPaint(HWND window, UINT message) : m_window(message == WM_PAINT ? window : nullptr)
{
    if (m_window != nullptr) {
        TraceEvent("paint-begin", m_window);
    }
}

TracedPaint::~TracedPaint()
{
    if (m_window != nullptr) {
        TraceEvent("paint-end", m_window);
    }
}

}  // namespace orvane::framework
