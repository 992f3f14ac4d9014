// window_probe: looks at another program's windows from outside, as a test
// of the running viewer needs: whether a top-level window with a given
// caption exists, the lines of a list box, the text of a control and a
// control's rectangle on the screen. Window handles, WM_GETTEXT and
// LB_GETTEXT work across processes, so the viewer itself carries no test code.
//
//   window_probe wait CAPTION SECONDS      exit 0 once the window exists
//   window_probe gone CAPTION SECONDS      exit 0 once it no longer exists
//   window_probe list CAPTION ID           the list box's lines, one a line
//   window_probe text CAPTION ID           the control's text
//   window_probe rect CAPTION ID           left top right bottom, screen pixels
//   window_probe client CAPTION            the client area: left top right bottom
//   window_probe focus CAPTION             the id of the control with the focus
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Text from another process comes back in UTF-16, whichever way the sender
// asks for it, so the probe asks in UTF-16 and prints UTF-8.
void PrintWide(const std::vector<wchar_t>& text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> narrow(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, narrow.data(), bytes, nullptr, nullptr);
    std::printf("%s\n", narrow.data());
}

HWND FindTopLevel(const char* caption)
{
    // The dialog class, so that a console or another window never matches.
    return FindWindowA("#32770", caption);
}

bool WaitFor(const char* caption, double seconds, bool present)
{
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds * 1000);
    for (;;) {
        const HWND window = FindTopLevel(caption);
        if ((window != nullptr && IsWindowVisible(window)) == present) {
            return true;
        }
        if (static_cast<LONG>(GetTickCount() - deadline) > 0) {
            return false;
        }
        Sleep(50);
    }
}

int Usage()
{
    std::fprintf(stderr, "usage: window_probe wait|gone|list|text|rect|client|focus CAPTION [ID|SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return Usage();
    }
    const std::string command = argv[1];
    const char* caption = argv[2];
    if (command == "wait" || command == "gone") {
        const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
        return WaitFor(caption, seconds, command == "wait") ? 0 : 1;
    }
    const HWND window = FindTopLevel(caption);
    if (window == nullptr) {
        std::fprintf(stderr, "window_probe: no window \"%s\"\n", caption);
        return 1;
    }
    if (command == "client") {
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        std::printf("%ld %ld %ld %ld\n", origin.x, origin.y, origin.x + client.right,
                    origin.y + client.bottom);
        return 0;
    }
    if (command == "focus") {
        // The focus belongs to the window's thread; its GUI thread information
        // tells another process where it is.
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ||
            info.hwndFocus == nullptr) {
            std::fprintf(stderr, "window_probe: no focus\n");
            return 1;
        }
        std::printf("%d\n", GetDlgCtrlID(info.hwndFocus));
        return 0;
    }
    if (argc < 4) {
        return Usage();
    }
    const HWND control = GetDlgItem(window, std::atoi(argv[3]));
    if (control == nullptr) {
        std::fprintf(stderr, "window_probe: no control %s\n", argv[3]);
        return 1;
    }
    if (command == "list") {
        const LRESULT count = SendMessageW(control, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            const LRESULT length = SendMessageW(control, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
            std::vector<wchar_t> line(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
            SendMessageW(control, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
            PrintWide(line);
        }
        return 0;
    }
    if (command == "text") {
        // WM_GETTEXT itself: GetWindowText gives only the caption of a window
        // of another process, never an edit control's text.
        std::vector<wchar_t> text(4096, L'\0');
        SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
        PrintWide(text);
        return 0;
    }
    if (command == "rect") {
        RECT rect{};
        GetWindowRect(control, &rect);
        std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
        return 0;
    }
    return Usage();
}
