/*
 * Works modal dialogs from inside their own event loops: what has to happen while DoModal or the
 * file dialog blocks is queued on a timer beforehand, and the nested loop runs it. RunDialog
 * starts its script this way, and a script calls AnswerFileDialog before ClickOpen, because the
 * click comes back after the file dialog has been answered. The other functions read back what the
 * dialog shows, through window messages or through its Qt widget.
 */
#include "tests/viewer/dialog_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace viewertest {

INT_PTR RunDialog(COrvaneDlg& dialog, const std::function<void(HWND)>& script)
{
    CWinApp* app = AfxGetApp();
    app->m_pMainWnd = &dialog;
    // The references captured here are good only while this call is on the stack, so the script
    // has to run inside DoModal's loop.
    QTimer::singleShot(0, [&dialog, &script] {
        HWND window = dialog.m_hWnd;
        // As a user would, start once the dialog is the active window.
        if (QWidget* shown = QApplication::activeModalWidget()) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(shown));
        }
        script(window);
        if (IsWindow(window) && IsWindowVisible(window)) {
            SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
    });
    const INT_PTR result = dialog.DoModal();
    app->m_pMainWnd = nullptr;
    return result;
}

QWidget* WindowTitled(const QString& title)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == title) {
            return widget;
        }
    }
    return nullptr;
}

namespace {

// Looks for the file dialog every 10 ms until it comes up or time runs out.
void AnswerWhenShown(const std::string& typed, bool* seen, int triesLeft)
{
    auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (files == nullptr) {
        if (triesLeft > 0) {
            // Each retry carries its own copies of the text and the pointer. Starting from 300
            // tries the search lasts about three seconds, then gives up with the flag still false.
            QTimer::singleShot(10, [typed, seen, triesLeft] { AnswerWhenShown(typed, seen, triesLeft - 1); });
        }
        return;
    }
    if (seen != nullptr) {
        *seen = true;
    }
    if (typed.empty()) {
        files->reject();
        return;
    }
    auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    name->setText(QString::fromStdString(typed));
    QTest::keyClick(name, Qt::Key_Return);
    // A dialog that did not take the name would block the test forever.
    if (files->isVisible()) {
        ADD_FAILURE() << "the file dialog did not take " << typed;
        files->reject();
    }
}

}  // namespace

void AnswerFileDialog(const std::string& typed, bool* seen)
{
    if (seen != nullptr) {
        *seen = false;
    }
    // The caller's flag is written from a later timer call, so it has to live until the search
    // ends.
    QTimer::singleShot(0, [typed, seen] { AnswerWhenShown(typed, seen, 300); });
}

void ClickOpen(HWND dialog)
{
    QWidget* window = QApplication::activeModalWidget();
    // A failed ASSERT returns from this function alone; the calling script goes on.
    ASSERT_NE(window, nullptr);
    QPushButton* open = nullptr;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Open")) {
            open = button;
        }
    }
    ASSERT_NE(open, nullptr);
    ASSERT_NE(GetDlgItem(dialog, IDC_OPEN), nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
}

std::vector<std::string> ListLines(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_INFO_LIST);
    std::vector<std::string> lines;
    const auto count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const auto length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        // LB_GETTEXT writes a terminator after the text, so the three characters of "---" need
        // four bytes; the resize below cuts it off again.
        std::string line(static_cast<std::size_t>(length) + 1, '\0');
        EXPECT_EQ(
            SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data())),
            length);
        line.resize(static_cast<std::size_t>(length));
        lines.push_back(line);
    }
    return lines;
}

std::string FileNameField(HWND dialog)
{
    char text[4096];
    GetDlgItemTextA(dialog, IDC_FILENAME, text, sizeof text);
    return text;
}

QImage Grab(HWND dialog)
{
    // The handle plays no part in the search: the first visible top-level widget with this title
    // is grabbed. Converting to RGB32 gives the tests one fixed pixel layout, and a missing window
    // gives a failure and a null image.
    QWidget* window = WindowTitled(QStringLiteral("Orvane"));
    EXPECT_NE(window, nullptr);
    static_cast<void>(dialog);
    return window != nullptr ? window->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

std::vector<std::string> ExpectedLines(int depth, int width, int height, int horizontal, int vertical)
{
    return {"Bits/pixel = " + std::to_string(depth),
            "nWidth(pixels) = " + std::to_string(width),
            "nHeight(pixels) = " + std::to_string(height),
            "---",
            "Horizontal Pixels/inch = " + std::to_string(horizontal),
            "Vertical Pixels/inch = " + std::to_string(vertical)};
}

}  // namespace viewertest
