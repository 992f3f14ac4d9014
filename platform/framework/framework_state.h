// The framework's own bookkeeping, shared by its source files: which object
// belongs to which window, the temporary wrappers made by FromHandle, and the
// message being handled, for Default().
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/framework/afxwin.h"

namespace orvane::framework {

struct CurrentMessage {
    HWND hWnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool defaultRequested = false;
};

struct FrameworkState {
    std::map<HWND, CWnd*> permanentWindows;
    std::map<HWND, std::unique_ptr<CWnd>> temporaryWindows;
    std::map<HMENU, std::unique_ptr<CMenu>> temporaryMenus;
    std::vector<CurrentMessage*> messages;  // innermost last
};

FrameworkState& State();

// Drops the temporary wrappers once no handler can still hold one.
void DeleteTemporaryObjectsIfIdle();

}  // namespace orvane::framework
