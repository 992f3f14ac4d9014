// What the files of the Qt-backed window subset share: the window record
// behind an HWND, and the helpers that reach across files. Only platform/user
// includes this.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <string>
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

}  // namespace orvane::user
