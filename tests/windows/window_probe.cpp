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
//   window_probe window CAPTION            the window's rectangle on the screen
//   window_probe workarea CAPTION          the work area of the window's monitor
//   window_probe drop CAPTION X Y FILE...  posts WM_DROPFILES as the shell would
//   window_probe invalidate CAPTION        asks for a repaint of the whole window
//   window_probe textwidth FACE POINTS TEXT...
//                                          each text's width in that font, pixels
#include <windows.h>
// After <windows.h>, which it needs.
#include <shlobj.h>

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
    std::fprintf(stderr,
                 "usage: window_probe wait|gone|list|text|rect|client|focus|window|workarea|drop CAPTION "
                 "[ID|SECONDS|X Y FILE...]\n"
                 "       window_probe textwidth FACE POINTS TEXT...\n");
    return 2;
}

// The DROPFILES block the shell hands to WM_DROPFILES: the header, then the
// paths one after another, each ending in a zero, and a zero after the last.
// It is written into the window's own process, since an HGLOBAL is a
// process's own; DragQueryFile reads a fixed block through its address.
int PostDrop(HWND window, int x, int y, int count, char** paths)
{
    std::vector<char> block(sizeof(DROPFILES), '\0');
    for (int i = 0; i < count; ++i) {
        block.insert(block.end(), paths[i], paths[i] + std::strlen(paths[i]) + 1);
    }
    block.push_back('\0');
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    header.pt = POINT{x, y};
    header.fNC = FALSE;
    header.fWide = FALSE;
    std::memcpy(block.data(), &header, sizeof header);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
    if (process == nullptr) {
        std::fprintf(stderr, "window_probe: cannot open the window's process\n");
        return 1;
    }
    void* remote = VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    const bool written = remote != nullptr &&
                         WriteProcessMemory(process, remote, block.data(), block.size(), nullptr) != FALSE;
    CloseHandle(process);
    if (!written || !PostMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0)) {
        std::fprintf(stderr, "window_probe: cannot post the drop\n");
        return 1;
    }
    return 0;
}

// Text widths as the program's dialogs measure them: the font by name at a
// size in points on this screen, with the system's own font mapping.
int TextWidths(const char* face, int points, int count, char** texts)
{
    HDC screen = GetDC(nullptr);
    const int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
    HGDIOBJ previous = SelectObject(screen, font);
    char actual[LF_FACESIZE] = "";
    GetTextFaceA(screen, sizeof actual, actual);
    for (int i = 0; i < count; ++i) {
        SIZE size{};
        GetTextExtentPoint32A(screen, texts[i], static_cast<int>(std::strlen(texts[i])), &size);
        std::printf("%ld\t%s\t%s\n", size.cx, actual, texts[i]);
    }
    SelectObject(screen, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return Usage();
    }
    const std::string command = argv[1];
    const char* caption = argv[2];
    if (command == "textwidth") {
        return argc > 4 ? TextWidths(argv[2], std::atoi(argv[3]), argc - 4, argv + 4) : Usage();
    }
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
    if (command == "window") {
        RECT rect{};
        GetWindowRect(window, &rect);
        std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
        return 0;
    }
    if (command == "workarea") {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (!GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
            std::fprintf(stderr, "window_probe: no monitor\n");
            return 1;
        }
        std::printf("%ld %ld %ld %ld\n", monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right,
                    monitor.rcWork.bottom);
        return 0;
    }
    if (command == "invalidate") {
        return InvalidateRect(window, nullptr, TRUE) ? 0 : 1;
    }
    if (command == "drop") {
        return argc > 5 ? PostDrop(window, std::atoi(argv[3]), std::atoi(argv[4]), argc - 5, argv + 5)
                        : Usage();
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
