// The Win32 window subset the viewer runs on: modal dialogs built from
// templates with a dialog procedure, their controls and messages, painting,
// window rectangles, the system menu, the open-file dialog, string and icon
// resources, and the common controls' initialisation. On Windows this is
// <windows.h> with <commctrl.h> and <commdlg.h>; elsewhere it is our own
// implementation over Qt (platform/user), with the same names, types,
// constants and signatures, so that code written against it compiles
// unchanged on both.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, which these need.
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#else

#include "platform/win32_gdi.h"
#include "platform/win32_resource.h"
#include "platform/win32_types.h"

#define WINAPI
#define CALLBACK
#define APIENTRY
#define PASCAL

// Declares the window side of the API as plain C-style types, constants and functions. Handles are
// pointers to structs that are only named here, so callers can pass them around and compare them
// but not look inside, and two kinds can't be mixed up; HGLOBAL is a bare void pointer and lacks
// that check. Messages carry their data in a WPARAM and an LPARAM, which the word macros pack and
// unpack. The functions that take text exist in their narrow-character A form, and the macros at
// the end map the usual names to them.
struct HRSRC__;
typedef HRSRC__* HRSRC;
typedef void* HGLOBAL;
struct HDROP__;
typedef HDROP__* HDROP;
struct HMONITOR__;
typedef HMONITOR__* HMONITOR;

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

// Carries a 16-bit id in the value of a pointer: id 5 becomes address 5, which must not be read as
// a string. The cast to WORD keeps the upper bits clear, and that is what IS_INTRESOURCE tests.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
// Test this before treating a name or type as text. A null pointer passes as well, as id 0.
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
// The static_cast takes integers, not pointers. From 0x00030012, LOWORD gives 0x0012 and HIWORD
// 0x0003.
#define LOWORD(l) (static_cast<WORD>(static_cast<ULONG_PTR>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<ULONG_PTR>(l) >> 16) & 0xFFFF))
// The first argument is the low word. Each half is cut to a WORD first, so a negative low half
// can't spill into the high one: -1 and 2 give 0x0002FFFF. The shift is done in DWORD because a
// WORD would be promoted to a signed int.
#define MAKELONG(a, b)                                            \
    (static_cast<LONG>(static_cast<DWORD>(static_cast<WORD>(a)) | \
                       (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
// Passing through DWORD stops sign extension where WPARAM has 64 bits: a high word of 0x8000 over
// 0 gives 0x80000000.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
// Here the LONG is sign-extended, so the same words give 0xFFFFFFFF80000000 in 64 bits. LOWORD and
// HIWORD mask the extra bits off and still return 0 and 0x8000.
#define MAKELPARAM(l, h) (static_cast<LPARAM>(MAKELONG(l, h)))

// Resource types are ids in pointer form, so compare them by value, not with strcmp.
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_VERSION MAKEINTRESOURCEA(16)
#ifndef RT_MANIFEST
// One test guards both macros: where RT_MANIFEST is already defined, the next one isn't defined
// here either.
#define RT_MANIFEST MAKEINTRESOURCEA(24)
#define CREATEPROCESS_MANIFEST_RESOURCE_ID MAKEINTRESOURCEA(1)
#endif

#define WM_NULL 0x0000
#define WM_DESTROY 0x0002
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_ERASEBKGND 0x0014
#define WM_ICONERASEBKGND 0x0027
#define WM_QUERYDRAGICON 0x0037
#define WM_CONTEXTMENU 0x007B
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCDESTROY 0x0082
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_DROPFILES 0x0233

// The notification code travels in the high word of WM_COMMAND's wParam and the control's id in
// the low one; as this code is 0, a click's wParam equals the id.
#define BN_CLICKED 0

#define LB_OKAY 0
// Errors are negative while counts and indexes start at 0, so keep the result in a signed type
// such as LRESULT.
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180
#define LB_RESETCONTENT 0x0184
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B

#define ICON_SMALL 0
#define ICON_BIG 1

// These values leave the low four bits clear, since the system may use those bits in
// WM_SYSCOMMAND's wParam; mask it with 0xFFF0 before comparing.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120

// The flags with value 0 can't be tested with &. They hold when their opposites are absent:
// MF_BYCOMMAND means that MF_BYPOSITION is not set.
#define MF_BYCOMMAND 0x00000000L
#define MF_STRING 0x00000000L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXSMICON 49
#define SM_CYSMICON 50

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define GW_OWNER 4
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

// Each bit switches something off, so flags of 0 ask for both a move and a resize.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010

#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002

#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE

#define IDI_APPLICATION MAKEINTRESOURCEA(32512)

#define MAX_PATH 260

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ENABLEHOOK 0x00000020
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000
#define OFN_ENABLESIZING 0x00800000
// An error code for CommDlgExtendedError, not a bit for Flags like the values above.
#define FNERR_BUFFERTOOSMALL 0x3003

// BeginPaint fills this in, and the same structure goes to EndPaint to close the painting.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    // Pairs of description and pattern, each string ending in a null, with one more null after the
    // last pair.
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    // Used both ways: the initial name goes in and the chosen path comes out, within nMaxFile
    // characters.
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
typedef OPENFILENAMEA* LPOPENFILENAMEA;
typedef OPENFILENAMEA OPENFILENAME;

struct MONITORINFO {
    // Set to sizeof(MONITORINFO) before calling GetMonitorInfoA, which returns FALSE for anything
    // smaller.
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
typedef MONITORINFO* LPMONITORINFO;

// The program's arguments, as the Windows runtime keeps them.
extern int __argc;
extern char** __argv;

// The entry point the program defines; the runtime calls it.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

HMODULE GetModuleHandleA(LPCSTR moduleName);
// The HRSRC found here goes to LoadResource, whose result LockResource turns into a pointer to the
// bytes. SizeofResource takes the HRSRC again, not the loaded handle.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
int GetSystemMetrics(int index);
void InitCommonControls();

// Runs the dialog modally and returns the result given to EndDialog; initParam reaches the
// procedure as the lParam of WM_INITDIALOG.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC dialogProc,
                        LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferMax);
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR buffer, int bufferMax);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
BOOL ShowWindow(HWND window, int command);
HWND GetParent(HWND window);
HWND GetWindow(HWND window, UINT command);
LONG GetWindowLongA(HWND window, int index);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND window);
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL ScreenToClient(HWND window, LPPOINT point);
BOOL ClientToScreen(HWND window, LPPOINT point);
DWORD GetSysColor(int index);

HMENU GetSystemMenu(HWND window, BOOL revert);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCSTR newItem);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int bufferMax, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);

BOOL GetOpenFileNameA(LPOPENFILENAMEA openFileName);
DWORD CommDlgExtendedError();

// Files dropped on a window that accepts them, as the shell hands them over.
void DragAcceptFiles(HWND window, BOOL accept);
UINT DragQueryFileA(HDROP drop, UINT file, LPSTR buffer, UINT bufferMax);
// Ends the use of a handle received with WM_DROPFILES, so make the DragQueryFileA calls first.
void DragFinish(HDROP drop);

// Being macros, these replace the name wherever it appears later, a class's own method called
// LoadString or SendMessage included.
#define LoadString LoadStringA
#define LoadIcon LoadIconA
#define FindResource FindResourceA
#define GetModuleHandle GetModuleHandleA
#define DialogBoxParam DialogBoxParamA
#define SetDlgItemText SetDlgItemTextA
#define GetDlgItemText GetDlgItemTextA
#define SetWindowText SetWindowTextA
#define GetWindowText GetWindowTextA
#define SendMessage SendMessageA
#define DefWindowProc DefWindowProcA
#define AppendMenu AppendMenuA
#define GetMenuString GetMenuStringA
#define GetOpenFileName GetOpenFileNameA
#define GetWindowLong GetWindowLongA
#define GetMonitorInfo GetMonitorInfoA
#define DragQueryFile DragQueryFileA

#endif  // _WIN32
