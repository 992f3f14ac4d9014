// Message sending: to a dialog's procedure first and then to the dialog
// manager's default handling, or to a control's own handling.

#include "platform/user/window_internal.h"

namespace {

// The messages whose result a dialog procedure returns itself; for all
// others a procedure that handles a message returns TRUE.
bool ProcedureReturnsResult(UINT message)
{
    return message == WM_INITDIALOG || message == WM_QUERYDRAGICON;
}

}  // namespace

namespace orvane::user {

LRESULT ControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (WindowTextMessage(window, message, wParam, lParam, result)) {
        return result;
    }
    if (window->kind == WindowKind::ListBox) {
        return ListBoxMessage(window, message, wParam, lParam);
    }
    return 0;
}

}  // namespace orvane::user

using orvane::user::ControlMessage;
using orvane::user::DefaultDialogMessage;

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!orvane::user::IsLiveWindow(window)) {
        return 0;
    }
    if (window->kind != WindowKind::Dialog) {
        return ControlMessage(window, message, wParam, lParam);
    }
    if (window->dialogProc != nullptr) {
        const INT_PTR handled = window->dialogProc(window, message, wParam, lParam);
        if (ProcedureReturnsResult(message)) {
            if (handled != 0 || message == WM_INITDIALOG) {
                return handled;
            }
        } else if (handled != 0) {
            return 0;
        }
        if (!orvane::user::IsLiveWindow(window)) {
            return 0;
        }
    }
    return DefaultDialogMessage(window, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!orvane::user::IsLiveWindow(window)) {
        return 0;
    }
    return window->kind == WindowKind::Dialog ? DefaultDialogMessage(window, message, wParam, lParam)
                                              : ControlMessage(window, message, wParam, lParam);
}
