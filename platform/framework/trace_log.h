// A timeline for tests that look at the running program from outside. When
// the environment variable ORVANE_TRACE_LOG names a file, the framework
// appends a line to it for each paint of a dialog ("paint-begin CAPTION",
// "paint-end CAPTION") and for each return from the open-file dialog
// ("open-file-dialog-closed"), each line starting with the milliseconds of
// a steady clock. Without the variable nothing is written or timed.
#pragma once

#include "platform/framework/afxwin.h"

namespace orvane::framework {

bool TraceEnabled();
void TraceEvent(const char* event, HWND window = nullptr);

// Marks the begin and the end of the handling of a WM_PAINT.
class TracedPaint {
   public:
    TracedPaint(HWND window, UINT message);
    ~TracedPaint();
    TracedPaint(const TracedPaint&) = delete;
    TracedPaint& operator=(const TracedPaint&) = delete;

   private:
    HWND m_window;
};

}  // namespace orvane::framework
