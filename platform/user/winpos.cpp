// Window rectangles and the mapping between screen and client coordinates.

#include "platform/user/window_internal.h"

BOOL GetWindowRect(HWND window, LPRECT rect)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget == nullptr || rect == nullptr) {
        return FALSE;
    }
    QRect area;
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
