// What the files of the Qt-backed window subset share: the window record
// behind an HWND, and the helpers that reach across files. Only platform/user
// includes this.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/win32_user.h"

enum class WindowKind { Dialog, Button, Static, Edit, ListBox, Other };

struct HWND__ {
    WindowKind kind = WindowKind::Other;
    QPointer<QWidget> widget;
    HWND parent = nullptr;  // a control's dialog; a dialog's owner
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;  // the window text, in this platform's 8-bit form (UTF-8)

    // Dialogs. The back buffer is the window's client surface: paint device
    // contexts draw into it and the widget shows it, so that what was painted
    // stays until it is painted over, as on a window's screen area.
    DLGPROC dialogProc = nullptr;
    QImage backBuffer;
    bool invalid = false;
    bool eraseBackground = false;
    bool insidePaintEvent = false;
    bool ended = false;
    INT_PTR result = 0;
    HMENU systemMenu = nullptr;
    HICON icons[2] = {nullptr, nullptr};  // ICON_SMALL, ICON_BIG
    std::vector<HWND> children;

    // List boxes: the lines exactly as added.
    std::vector<std::string> lines;
};

namespace orvane::res {
struct DialogItem;
struct DialogTemplate;
}  // namespace orvane::res

namespace orvane::user {

// Creates the QApplication when the program has not, and sets up what the
// subset needs of it. Every entry point that makes widgets calls it.
void EnsureApplication();

bool IsLiveWindow(HWND window);
QWidget* WidgetOf(HWND window);

// COLOR_3DFACE: the dialog background.
QColor DialogBackground();
QColor ColourOf(COLORREF colour);

// The system menu as a popup at a point on the screen; the chosen entry goes
// to the window as WM_SYSCOMMAND.
void ShowSystemMenu(HWND window, const QPoint& globalPosition);
void DestroySystemMenu(HMENU menu);

QIcon QIconOf(HICON icon);
// The image DrawIcon draws: the icon's SM_CXICON-sized image.
QImage PrimaryImageOf(HICON icon);

// Fills a device context's whole surface with one colour.
void FillSurface(HDC dc, COLORREF colour);

// Every window made and not yet destroyed (win.cpp).
std::unordered_set<const HWND__*>& LiveWindows();

// Window text: this platform's 8-bit form (UTF-8) as Qt's, a copy into a
// caller's buffer as WM_GETTEXT makes it, and a new text shown by the widget.
QString FromNarrow(const std::string& text);
LRESULT CopyText(const std::string& text, WPARAM bufferMax, LPARAM buffer);
void SetWindowTextOf(HWND window, const std::string& text);
// The window-text messages (WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH), which
// dialogs and controls answer alike: whether `message` is one, and its result.
bool WindowTextMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// A control's own handling of a message (message.cpp), and the dialog
// manager's default handling of a dialog's (defdlg.cpp).
LRESULT ControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefaultDialogMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_COMMAND with BN_CLICKED from control `id` to the dialog.
void SendCommand(HWND dialog, int id, HWND control);

// Dialog base units and the font a template's font maps to here. The shell's
// dialog font at 8 points on a 96-dpi screen has base units of 6 x 13; other
// fonts are measured as the system measures them (dialog_font.cpp).
struct DialogFont {
    QFont font;
    int baseX = 6;
    int baseY = 13;
};
DialogFont FontOf(const orvane::res::DialogTemplate& dialog);
QRect MapDialogRect(const DialogFont& font, int x, int y, int cx, int cy);

// The controls' widgets, one file each, as the system's control classes.
QWidget* MakeButton(HWND control, QWidget* dialog, HWND dialogWindow);
QWidget* MakeStatic(HWND control, const orvane::res::DialogItem& item, QWidget* dialog, HINSTANCE instance);
QString StaticText(const std::string& text, DWORD style);
QWidget* MakeEdit(HWND control, QWidget* dialog);
QWidget* MakeListBox(HWND control, QWidget* dialog);
LRESULT ListBoxMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Dropped files (drop.cpp): the local files a drag carries, in this
// platform's 8-bit form, and the HDROP that hands them to WM_DROPFILES.
std::vector<std::string> LocalFilesOf(const QMimeData* data);
HDROP MakeDrop(std::vector<std::string> files, POINT point);

}  // namespace orvane::user
