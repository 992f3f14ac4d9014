// The window's system menu. Window managers on Linux offer no system menu a
// program can extend, so the dialog's is ours: the usual Move and Close, then
// whatever the program appends, shown as a popup on Alt+Space or a
// right-click in the dialog's background.

#include <QMenu>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "platform/user/window_internal.h"

namespace {

// Keeps system menus as plain lists of items and builds a Qt popup from the list each time one is
// shown. GetSystemMenu creates a dialog's menu on first request and stores it in
// window->systemMenu; AppendMenuA extends it, and ShowSystemMenu sends the chosen item's id to the
// window as WM_SYSCOMMAND. LiveMenus holds the addresses of the existing menus, and a handle is
// looked up there before it is read through, so a null or unknown one is refused.
struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::string text;
};

}  // namespace

struct HMENU__ {
    std::vector<MenuItem> items;
};

namespace {

std::unordered_set<const HMENU__*>& LiveMenus()
{
    static std::unordered_set<const HMENU__*> menus;
    return menus;
}

bool IsLiveMenu(HMENU menu)
{
    return menu != nullptr && LiveMenus().count(menu) != 0;
}

HMENU MakeSystemMenu()
{
    auto* menu = new HMENU__;
    menu->items.push_back(MenuItem{MF_STRING, SC_MOVE, "&Move"});
    menu->items.push_back(MenuItem{MF_STRING, SC_CLOSE, "&Close\tAlt+F4"});
    LiveMenus().insert(menu);
    return menu;
}

// The result points into the items vector, so it holds only until the menu is next changed or
// destroyed. By position, separators count; by id they are passed over, and the first of several
// equal ids wins.
const MenuItem* ItemOf(HMENU menu, UINT item, UINT flags)
{
    if (!IsLiveMenu(menu)) {
        return nullptr;
    }
    if (flags & MF_BYPOSITION) {
        return item < menu->items.size() ? &menu->items[item] : nullptr;
    }
    for (const MenuItem& candidate : menu->items) {
        if (!(candidate.flags & MF_SEPARATOR) && candidate.id == item) {
            return &candidate;
        }
    }
    return nullptr;
}

}  // namespace

namespace orvane::user {

void DestroySystemMenu(HMENU menu)
{
    if (IsLiveMenu(menu)) {
        LiveMenus().erase(menu);
        delete menu;
    }
}

void ShowSystemMenu(HWND window, const QPoint& globalPosition)
{
    QWidget* widget = WidgetOf(window);
    HMENU menu = GetSystemMenu(window, FALSE);
    if (widget == nullptr || menu == nullptr) {
        return;
    }
    QMenu popup(widget);
    for (const MenuItem& item : menu->items) {
        if (item.flags & MF_SEPARATOR) {
            popup.addSeparator();
            continue;
        }
        QAction* action = popup.addAction(QString::fromUtf8(item.text.c_str()));
        action->setData(QVariant::fromValue<qulonglong>(item.id));
        action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    }
    QAction* chosen = popup.exec(globalPosition);
    // exec runs its own event loop until the popup closes, and the window may be destroyed in that
    // time, so it is checked again before the message is sent.
    if (chosen != nullptr && IsLiveWindow(window)) {
        SendMessageA(window, WM_SYSCOMMAND, static_cast<WPARAM>(chosen->data().toULongLong()), 0);
    }
}

}  // namespace orvane::user

// Reverting deletes the menu with its appended items and returns null; the next call without
// revert builds a fresh one with Move and Close. Handles obtained before a revert must not be used
// after it.
HMENU GetSystemMenu(HWND window, BOOL revert)
{
    if (!orvane::user::IsLiveWindow(window) || window->kind != WindowKind::Dialog ||
        !(window->style & WS_SYSMENU)) {
        return nullptr;
    }
    if (revert) {
        orvane::user::DestroySystemMenu(window->systemMenu);
        window->systemMenu = nullptr;
        return nullptr;
    }
    if (window->systemMenu == nullptr) {
        window->systemMenu = MakeSystemMenu();
    }
    return window->systemMenu;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCSTR newItem)
{
    if (!IsLiveMenu(menu) || (flags & MF_POPUP)) {
        return FALSE;
    }
    MenuItem item;
    item.flags = flags;
    item.id = (flags & MF_SEPARATOR) ? 0 : idNewItem;
    if (!(flags & MF_SEPARATOR) && newItem != nullptr) {
        item.text = newItem;
    }
    menu->items.push_back(item);
    return TRUE;
}

int GetMenuItemCount(HMENU menu)
{
    return IsLiveMenu(menu) ? static_cast<int>(menu->items.size()) : -1;
}

// With one separator appended after Move and Close, position 2 gives 0 and position 3 gives -1 as
// a UINT.
UINT GetMenuItemID(HMENU menu, int position)
{
    if (!IsLiveMenu(menu) || position < 0 || static_cast<std::size_t>(position) >= menu->items.size()) {
        return static_cast<UINT>(-1);
    }
    const MenuItem& item = menu->items[static_cast<std::size_t>(position)];
    return (item.flags & MF_SEPARATOR) ? 0 : static_cast<UINT>(item.id);
}

// With no buffer the full length is returned, so a caller can size one. Otherwise the text is cut
// to leave room for the terminator: "&Move" with bufferMax 4 gives "&Mo" and returns 3.
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int bufferMax, UINT flags)
{
    const MenuItem* found = ItemOf(menu, item, flags);
    if (found == nullptr) {
        return 0;
    }
    if (buffer == nullptr || bufferMax <= 0) {
        return static_cast<int>(found->text.size());
    }
    const std::size_t count = std::min(found->text.size(), static_cast<std::size_t>(bufferMax - 1));
    std::memcpy(buffer, found->text.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    const MenuItem* found = ItemOf(menu, item, flags);
    return found != nullptr ? found->flags : static_cast<UINT>(-1);
}
