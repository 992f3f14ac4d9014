// Windows, menus and paint device contexts of the framework.

#include <algorithm>

#include "platform/framework/framework_state.h"

namespace orvane::framework {

// Ties CWnd and CMenu objects to system handles and moves messages from a window to its handlers.
// One shared state maps handles to attached windows, which it does not own, and to temporary
// wrappers, which it does. WindowProc sends commands through OnCommand and other messages straight
// to the message map; an unhandled message reaches Default, which flags the innermost entry on the
// shared message stack.
FrameworkState& State()
{
    static FrameworkState state;
    return state;
}

void DeleteTemporaryObjectsIfIdle()
{
    FrameworkState& state = State();
    // An outer handler may still hold a pointer from FromHandle when a nested message ends, so the
    // wrappers go only once the stack is empty. Code must not keep such a pointer beyond its
    // handler.
    if (state.messages.empty()) {
        state.temporaryWindows.clear();
        state.temporaryMenus.clear();
    }
}

}  // namespace orvane::framework

using orvane::framework::State;

CWnd::~CWnd()
{
    Detach();
}

void CWnd::Attach(HWND hWnd)
{
    m_hWnd = hWnd;
    State().permanentWindows[hWnd] = this;
}

void CWnd::Detach()
{
    if (m_hWnd != nullptr) {
        auto found = State().permanentWindows.find(m_hWnd);
        // The entry may belong to another object: a temporary wrapper is never registered here,
        // and a later Attach for the same handle replaces the earlier object.
        if (found != State().permanentWindows.end() && found->second == this) {
            State().permanentWindows.erase(found);
        }
    }
    m_hWnd = nullptr;
}

CWnd* PASCAL CWnd::FromHandlePermanent(HWND hWnd)
{
    // Uses find rather than operator[], so that asking about an unknown window adds no null entry.
    auto found = State().permanentWindows.find(hWnd);
    return found != State().permanentWindows.end() ? found->second : nullptr;
}

CWnd* PASCAL CWnd::FromHandle(HWND hWnd)
{
    if (hWnd == nullptr) {
        return nullptr;
    }
    if (CWnd* permanent = FromHandlePermanent(hWnd)) {
        return permanent;
    }
    std::unique_ptr<CWnd>& temporary = State().temporaryWindows[hWnd];
    if (temporary == nullptr) {
        temporary = std::make_unique<CWnd>();
        // Set directly rather than through Attach, which would register the wrapper as the
        // window's permanent object and route messages to it.
        temporary->m_hWnd = hWnd;
    }
    return temporary.get();
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

void CWnd::ScreenToClient(LPRECT lpRect) const
{
    POINT topLeft = {lpRect->left, lpRect->top};
    POINT bottomRight = {lpRect->right, lpRect->bottom};
    ::ScreenToClient(m_hWnd, &topLeft);
    ::ScreenToClient(m_hWnd, &bottomRight);
    *lpRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWnd::CenterWindow(CWnd* pAlternateOwner)
{
    HWND centreOver = pAlternateOwner != nullptr ? pAlternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    // A hidden or minimised owner is disregarded; the window is then centred on the work area of
    // the monitor nearest to itself.
    if (centreOver != nullptr && (!::IsWindowVisible(centreOver) || ::IsIconic(centreOver))) {
        centreOver = nullptr;
    }
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoA(
            ::MonitorFromWindow(centreOver != nullptr ? centreOver : m_hWnd, MONITOR_DEFAULTTONEAREST),
            &monitor)) {
        return;
    }
    const RECT work = monitor.rcWork;
    RECT area = work;
    if (centreOver != nullptr) {
        ::GetWindowRect(centreOver, &area);
    }
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const LONG width = window.right - window.left;
    const LONG height = window.bottom - window.top;
    LONG x = (area.left + area.right) / 2 - width / 2;
    LONG y = (area.top + area.bottom) / 2 - height / 2;
    // On the work area, its top-left corner first where it does not fit.
    x = std::max(std::min(x, work.right - width), work.left);
    // The upper limit is applied first so that the top edge wins. For a window 1200 high on a work
    // area from 0 to 1040, y starts at -80, min gives -160 and max brings it to 0.
    y = std::max(std::min(y, work.bottom - height), work.top);
    ::SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const
{
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert));
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    return reinterpret_cast<HICON>(::SendMessageA(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL,
                                                  reinterpret_cast<LPARAM>(hIcon)));
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) {
            Default();
        }
        return 0;
    }
    LRESULT result = 0;
    if (DispatchToMap(message, 0, 0, wParam, lParam, &result)) {
        return result;
    }
    return Default();
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    // The low word holds the command ID and the high word the notification code: 0x00010064 gives
    // ID 100 and code 1.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

LRESULT CWnd::Default()
{
    // Dialog procedures hand a message to the default handling by returning
    // FALSE; the framework's procedure does so once the handler is done.
    auto& messages = State().messages;
    // Outside any message there is nothing to flag, and the call has no effect.
    if (!messages.empty()) {
        messages.back()->defaultRequested = true;
    }
    return 0;
}

CMenu* PASCAL CMenu::FromHandle(HMENU hMenu)
{
    if (hMenu == nullptr) {
        return nullptr;
    }
    std::unique_ptr<CMenu>& temporary = State().temporaryMenus[hMenu];
    if (temporary == nullptr) {
        temporary = std::make_unique<CMenu>();
        temporary->m_hMenu = hMenu;
    }
    return temporary.get();
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem)
{
    return ::AppendMenuA(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

int CMenu::GetMenuItemCount() const
{
    return ::GetMenuItemCount(m_hMenu);
}

// Painting lasts as long as the object. EndPaint in the destructor needs the same window and the
// m_ps that BeginPaint filled, so both are kept as members.
CPaintDC::CPaintDC(CWnd* pWnd) : m_ps(), m_hWnd(pWnd->m_hWnd)
{
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
}
