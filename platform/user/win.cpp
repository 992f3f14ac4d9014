// Window records behind HWNDs: which handles are live, their widgets,
// visibility, the minimised state, owners, and the window text.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/user/window_internal.h"

namespace orvane::user {

// The set is built on the first call and shared by later ones. It holds the records' addresses
// without owning them: whoever deletes a record must erase it here first, or the handle would
// still pass as live.
std::unordered_set<const HWND__*>& LiveWindows()
{
    static std::unordered_set<const HWND__*> windows;
    return windows;
}

QString FromNarrow(const std::string& text)
{
    // The length is passed along, so a zero byte inside the text does not end it early.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

LRESULT CopyText(const std::string& text, WPARAM bufferMax, LPARAM buffer)
{
    auto* out = reinterpret_cast<char*>(buffer);
    if (out == nullptr || bufferMax == 0) {
        return 0;
    }
    // One byte is kept for the terminator: a 5-byte text with `bufferMax` 4 copies 3 bytes and
    // returns 3. The check above keeps `bufferMax - 1` from wrapping round at zero.
    const std::size_t count = std::min<std::size_t>(text.size(), bufferMax - 1);
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
    return static_cast<LRESULT>(count);
}

void SetWindowTextOf(HWND window, const std::string& text)
{
    // The record is set before the widget is looked at, so the text can be read back even when the
    // widget is gone.
    window->text = text;
    QWidget* widget = window->widget;
    if (widget == nullptr) {
        return;
    }
    // A dialog shows its text as the title; for controls the widget's Qt type decides. A widget of
    // another type, such as a frame or a list box, shows nothing new and the text stays in the
    // record.
    if (window->kind == WindowKind::Dialog) {
        widget->setWindowTitle(FromNarrow(text));
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(FromNarrow(text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(StaticText(text, window->style));
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(FromNarrow(text));
    }
}

// `result` is written just when the function returns true; on false the caller goes on with its
// own handling.
bool WindowTextMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
        case WM_SETTEXT:
            SetWindowTextOf(window, lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
            result = TRUE;
            return true;
        case WM_GETTEXT:
            result = CopyText(window->text, wParam, lParam);
            return true;
        case WM_GETTEXTLENGTH:
            result = static_cast<LRESULT>(window->text.size());
            return true;
        default:
            return false;
    }
}

bool IsLiveWindow(HWND window)
{
    // The handle is looked up by its address before anything reads through it, so a handle whose
    // record was deleted can be asked about.
    return window != nullptr && LiveWindows().count(window) != 0;
}

QWidget* WidgetOf(HWND window)
{
    // Null can also come back for a live window: the QPointer clears itself when Qt deletes the
    // widget.
    return IsLiveWindow(window) ? window->widget.data() : nullptr;
}

}  // namespace orvane::user

using orvane::user::FromNarrow;

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    // Sent as a message and not set directly, so that a dialog's procedure sees WM_SETTEXT first.
    return orvane::user::IsLiveWindow(window)
               ? static_cast<BOOL>(SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)))
               : FALSE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int bufferMax)
{
    // A negative size has to stop here, as the cast to WPARAM below would turn it into a huge one.
    if (!orvane::user::IsLiveWindow(window) || bufferMax <= 0) {
        return 0;
    }
    return static_cast<int>(
        SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(bufferMax), reinterpret_cast<LPARAM>(buffer)));
}

BOOL IsWindow(HWND window)
{
    return orvane::user::IsLiveWindow(window) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    return widget != nullptr && widget->isVisible() ? TRUE : FALSE;
}

BOOL IsIconic(HWND window)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    // A control is not a top-level widget and so does not count as minimised.
    return widget != nullptr && widget->isWindow() && widget->isMinimized() ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int command)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget == nullptr) {
        return FALSE;
    }
    // Read before the command runs, because the result tells the earlier state and not the new
    // one.
    const BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
    switch (command) {
        case SW_HIDE:
            widget->hide();
            break;
        case SW_MINIMIZE:
            widget->showMinimized();
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
            widget->showNormal();
            break;
        // Commands not listed show the window in whatever state it has.
        default:
            widget->show();
            break;
    }
    return wasVisible;
}

HWND GetParent(HWND window)
{
    return orvane::user::IsLiveWindow(window) ? window->parent : nullptr;
}

HWND GetWindow(HWND window, UINT command)
{
    if (!orvane::user::IsLiveWindow(window) || command != GW_OWNER) {
        return nullptr;
    }
    // A dialog's parent here is its owner; a control has none.
    return window->kind == WindowKind::Dialog ? window->parent : nullptr;
}

LONG GetWindowLongA(HWND window, int index)
{
    if (!orvane::user::IsLiveWindow(window)) {
        return 0;
    }
    switch (index) {
        case GWL_STYLE: {
            // WS_VISIBLE tells whether the window is shown now.
            DWORD style = window->style & ~static_cast<DWORD>(WS_VISIBLE);
            // The style bits in the record date from the window's making, so the widget is asked.
            // A control inside a hidden dialog counts as not visible.
            if (window->widget != nullptr && window->widget->isVisible()) {
                style |= WS_VISIBLE;
            }
            return static_cast<LONG>(style);
        }
        case GWL_EXSTYLE:
            return static_cast<LONG>(window->exStyle);
        default:
            return 0;
    }
}
