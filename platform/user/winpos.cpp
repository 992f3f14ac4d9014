// Window rectangles and positions, the mapping between screen and client
// coordinates, and the monitors windows lie on.

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "platform/user/window_internal.h"

// Answers Win32 geometry calls from Qt's widgets and screens. The functions that work on a
// window's rectangle or coordinates turn the HWND into a QWidget through WidgetOf, and return
// FALSE without touching the caller's data when there is none. Rectangles go out half-open, right
// and bottom being one past the last pixel. A monitor handle is the address of a QScreen:
// MonitorFromWindow hands it out, and GetMonitorInfoA looks it up among the current screens before
// reading anything through it.
BOOL GetWindowRect(HWND window, LPRECT rect)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget == nullptr || rect == nullptr) {
        return FALSE;
    }
    // QRect::right() is the last column inside, so the RECT is built from left plus width: left 10
    // and width 100 give 110, where right() would give 109.
    QRect area;
    // A child's own geometry is relative to its parent, so its corner has to be mapped to the
    // screen; a top-level window's frame is already in screen coordinates.
    if (widget->isWindow()) {
        area = widget->frameGeometry();
    } else {
        area = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    }
    *rect = RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget == nullptr || rect == nullptr) {
        return FALSE;
    }
    *rect = RECT{0, 0, widget->width(), widget->height()};
    return TRUE;
}

BOOL ScreenToClient(HWND window, LPPOINT point)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget == nullptr || point == nullptr) {
        return FALSE;
    }
    const QPoint local = widget->mapFromGlobal(QPoint(point->x, point->y));
    *point = POINT{local.x(), local.y()};
    return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget == nullptr || point == nullptr) {
        return FALSE;
    }
    const QPoint global = widget->mapToGlobal(QPoint(point->x, point->y));
    *point = POINT{global.x(), global.y()};
    return TRUE;
}

// The insert-after window is ignored, and only SWP_NOMOVE and SWP_NOSIZE are looked at.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget == nullptr) {
        return FALSE;
    }
    // A window's position is that of its outer frame (a child's, in its
    // parent's client area), as QWidget::move takes it.
    if (!(flags & SWP_NOMOVE)) {
        widget->move(x, y);
    }
    if (!(flags & SWP_NOSIZE)) {
        // The size asked for is the outer one; the widget's is its client's.
        const QSize frame = widget->frameGeometry().size() - widget->size();
        // With a frame 8 wider and 30 taller than the widget, 400 by 300 becomes 392 by 270. A
        // size smaller than the frame stops at 0 instead of going negative.
        widget->resize(std::max(cx - frame.width(), 0), std::max(cy - frame.height(), 0));
    }
    return TRUE;
}

// A monitor is one of Qt's screens.
HMONITOR MonitorFromWindow(HWND window, DWORD flags)
{
    // Screens exist only under a QGuiApplication; the cast gives null both for no application and
    // for a plain QCoreApplication.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    QWidget* widget = orvane::user::WidgetOf(window);
    QScreen* screen = widget != nullptr ? widget->screen() : nullptr;
    // MONITOR_DEFAULTTONEAREST gets the primary screen too, as no distance is measured.
    if (screen == nullptr && flags != MONITOR_DEFAULTTONULL) {
        screen = QGuiApplication::primaryScreen();
    }
    return reinterpret_cast<HMONITOR>(screen);
}

BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info)
{
    // The caller must set cbSize before the call.
    if (info == nullptr || info->cbSize < sizeof(MONITORINFO) ||
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return FALSE;
    }
    // The handle is only compared, not dereferenced, so one whose screen has gone ends in FALSE.
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (reinterpret_cast<HMONITOR>(const_cast<QScreen*>(screen)) != monitor) {
            continue;
        }
        const auto toRect = [](const QRect& area) {
            return RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
        };
        info->rcMonitor = toRect(screen->geometry());
        info->rcWork = toRect(screen->availableGeometry());
        info->dwFlags = screen == QGuiApplication::primaryScreen() ? 1 : 0;  // MONITORINFOF_PRIMARY
        return TRUE;
    }
    return FALSE;
}
