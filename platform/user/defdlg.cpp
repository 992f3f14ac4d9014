// The dialog manager's default handling of a dialog's messages: icons,
// painting, erasing, the system commands, the context menu and closing.

#include <QPoint>
#include <QWindow>

#include "platform/user/window_internal.h"

namespace orvane::user {

// Sent, not posted: the command has been handled when this returns. The control may be null, as
// for a dialog without a Cancel button; IDCANCEL then arrives as wParam 2 and lParam 0.
void SendCommand(HWND dialog, int id, HWND control)
{
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

LRESULT DefaultDialogMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_SETICON: {
            // Slot 0 is the small icon; any other wParam means slot 1.
            const int slot = wParam == ICON_SMALL ? 0 : 1;
            HICON previous = window->icons[slot];
            window->icons[slot] = reinterpret_cast<HICON>(lParam);
            if (window->widget != nullptr) {
                // The widget shows one icon only: the large one if set, else the small one.
                HICON shown = window->icons[1] != nullptr ? window->icons[1] : window->icons[0];
                window->widget->setWindowIcon(orvane::user::QIconOf(shown));
            }
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_GETICON:
            return reinterpret_cast<LRESULT>(window->icons[wParam == ICON_SMALL ? 0 : 1]);
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
        case WM_ICONERASEBKGND:
            // The 1 returned below tells the sender that the background is done.
            orvane::user::FillSurface(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_3DFACE));
            return 1;
        case WM_SYSCOMMAND:
            // Win32 keeps the low four bits of the command for itself, so 0xF062 still counts as
            // SC_CLOSE, 0xF060.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    // Sent as a message of its own, so that WM_CLOSE can be handled before the
                    // default below turns it into IDCANCEL.
                    SendMessageA(window, WM_CLOSE, 0, 0);
                    break;
                case SC_MOVE:
                    // windowHandle() is null until the widget has a native window, and then there
                    // is nothing to move.
                    if (window->widget != nullptr && window->widget->windowHandle() != nullptr) {
                        window->widget->windowHandle()->startSystemMove();
                    }
                    break;
                case SC_MINIMIZE:
                    ShowWindow(window, SW_MINIMIZE);
                    break;
                case SC_RESTORE:
                    ShowWindow(window, SW_RESTORE);
                    break;
                case SC_KEYMENU:
                    if (window->widget != nullptr) {
                        orvane::user::ShowSystemMenu(window, window->widget->mapToGlobal(QPoint(0, 0)));
                    }
                    break;
                default:
                    break;
            }
            return 0;
        case WM_CONTEXTMENU:
            // The casts to short keep the sign of points left of or above the primary screen: a
            // low word of 0xFF9C is x = -100.
            orvane::user::ShowSystemMenu(
                window, QPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))));
            return 0;
        case WM_CLOSE:
            // A dialog closes as its Cancel button would close it.
            SendCommand(window, IDCANCEL, GetDlgItem(window, IDCANCEL));
            return 0;
        default: {
            LRESULT result = 0;
            // The result counts only when WindowTextMessage says that it handled the message.
            return WindowTextMessage(window, message, wParam, lParam, result) ? result : 0;
        }
    }
}

}  // namespace orvane::user
