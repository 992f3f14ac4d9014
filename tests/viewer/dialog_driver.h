// Driving the real viewer dialogs in-process on Qt's offscreen platform:
// running a dialog with a script inside its modal loop, answering the
// open-file dialog, reading the list back through the Win32 messages and
// grabbing what the dialog shows.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/orvane_dlg.h"

namespace viewertest {

// COrvaneDlg with its state open to the tests.
class TestableDlg : public COrvaneDlg {
   public:
    using COrvaneDlg::m_appIcon;
    using COrvaneDlg::m_hScaledBitmap;
    using COrvaneDlg::m_hScaledFrom;
    using COrvaneDlg::m_hTakenBitmap;
    using COrvaneDlg::m_loader;
    using COrvaneDlg::m_loadStatus;
};

// Runs the dialog modally as start-up does (it is the main window
// meanwhile) and runs `script` inside its modal loop; afterwards the dialog
// is closed with Cancel unless the script ended it. Returns DoModal's result.
INT_PTR RunDialog(COrvaneDlg& dialog, const std::function<void(HWND)>& script);

// The top-level widget behind a dialog window, found by its title.
QWidget* WindowTitled(const QString& title);

// Arranges for the next open-file dialog to be answered: with `typed` typed
// into its name field and Return pressed, or cancelled when `typed` is empty.
// `seen` (if given) receives whether a file dialog came up at all.
void AnswerFileDialog(const std::string& typed, bool* seen = nullptr);

// Presses the Open button with the mouse.
void ClickOpen(HWND dialog);

std::vector<std::string> ListLines(HWND dialog);
std::string FileNameField(HWND dialog);

// The dialog's client area as the screen would show it now.
QImage Grab(HWND dialog);

// The six lines a successful load lists.
std::vector<std::string> ExpectedLines(int depth, int width, int height, int horizontal, int vertical);

}  // namespace viewertest
