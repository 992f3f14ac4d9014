// List boxes: their lines, kept exactly as added, and the LB_ messages.

#include <QListWidget>
#include <algorithm>
#include <cstring>

#include "platform/user/window_internal.h"

namespace orvane::user {

// Builds the Qt widget for a list box and answers the LB_ messages sent to it. The strings live in
// window->lines, and the widget, when there is one, mirrors them: adding and clearing change both,
// so a row has the same index in each. Counts, lengths and texts are read from window->lines
// alone, so they work without a widget.
QWidget* MakeListBox(HWND control, QWidget* dialog)
{
    auto* list = new QListWidget(dialog);
    list->setFrameShape((control->style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
    list->setVerticalScrollBarPolicy((control->style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                                   : Qt::ScrollBarAlwaysOff);
    // A list box shows a horizontal scroll bar only for an extent set by its
    // owner, which this subset never sets.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

LRESULT ListBoxMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* list = qobject_cast<QListWidget*>(window->widget.data());
    switch (message) {
        case LB_ADDSTRING: {
            const char* text = reinterpret_cast<const char*>(lParam);
            std::string line = text != nullptr ? text : "";
            std::size_t index = window->lines.size();
            // Without LBS_SORT the line goes at the end. With it, upper_bound compares bytes, so
            // capitals come before small letters, and an equal line goes after those already
            // there: "Banana" added to "Apple", "apple" gets index 1.
            if (window->style & LBS_SORT) {
                index = static_cast<std::size_t>(
                    std::upper_bound(window->lines.begin(), window->lines.end(), line) -
                    window->lines.begin());
            }
            window->lines.insert(window->lines.begin() + static_cast<std::ptrdiff_t>(index), line);
            if (list != nullptr) {
                list->insertItem(static_cast<int>(index), FromNarrow(line));
            }
            return static_cast<LRESULT>(index);
        }
        case LB_RESETCONTENT:
            window->lines.clear();
            if (list != nullptr) {
                list->clear();
            }
            return 0;
        case LB_GETCOUNT:
            return static_cast<LRESULT>(window->lines.size());
        case LB_GETTEXTLEN:
            return wParam < window->lines.size() ? static_cast<LRESULT>(window->lines[wParam].size())
                                                 : LB_ERR;
        // The caller's buffer must hold the length from LB_GETTEXTLEN plus one: for "Lena" 5 bytes
        // are copied, terminator included, and 4 is returned.
        case LB_GETTEXT: {
            if (wParam >= window->lines.size() || lParam == 0) {
                return LB_ERR;
            }
            const std::string& line = window->lines[wParam];
            std::memcpy(reinterpret_cast<char*>(lParam), line.c_str(), line.size() + 1);
            return static_cast<LRESULT>(line.size());
        }
        default:
            return 0;
    }
}

}  // namespace orvane::user
