// The application framework on its own: strings, message maps routing
// commands by id and notification code, and a dialog whose template is
// missing.

#include <gtest/gtest.h>

#include <QTimer>

#include "app/framework.h"

namespace {

TEST(Framework, CStringFormatsAndLoadsStrings)
{
    CString text;
    text.Format("%s = %d", "Bits/pixel", -1);
    EXPECT_STREQ(text, "Bits/pixel = -1");
    const std::string wide(5000, 'x');
    text.Format("%s", wide.c_str());
    EXPECT_EQ(text.GetLength(), 5000);
    EXPECT_TRUE(text.LoadString(IDS_ABOUTBOX));
    EXPECT_STREQ(text, "&About Orvane...");
    EXPECT_FALSE(text.LoadString(4321));
    EXPECT_TRUE(text.IsEmpty());
}

// A dialog on the main template that counts the Open button's clicks.
class ProbeDlg : public CDialog {
   public:
    ProbeDlg() : CDialog(IDD_ORVANE_DIALOG) {}
    int m_opened = 0;

   protected:
    afx_msg void OnOpen()
    {
        ++m_opened;
        EndDialog(7);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbeDlg, CDialog)
ON_BN_CLICKED(IDC_OPEN, &ProbeDlg::OnOpen)
END_MESSAGE_MAP()

TEST(Framework, MessageMapRoutesCommandsByIdAndNotificationCode)
{
    ProbeDlg dialog;
    QTimer::singleShot(0, [&dialog] {
        HWND window = dialog.m_hWnd;
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(CWnd::FromHandlePermanent(window), &dialog);
        // Another notification from the same control, and another control's
        // click, reach no handler.
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_OPEN, 5), 0);
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_OPEN + 1, BN_CLICKED), 0);
        EXPECT_EQ(dialog.m_opened, 0);
        EXPECT_TRUE(IsWindowVisible(window));
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_OPEN, BN_CLICKED), 0);
    });
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_EQ(dialog.m_opened, 1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(Framework, DialogWithoutItsTemplateFailsWithMinusOne)
{
    CDialog dialog(4321);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(Framework, ApplicationIsFoundThroughTheModuleState)
{
    CWinApp* app = AfxGetApp();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(AfxGetModuleState()->m_pCurrentWinApp, app);
    EXPECT_EQ(AfxGetResourceHandle(), GetModuleHandleA(nullptr));
    // Without an application name of its own it goes by its program's.
    ASSERT_NE(app->m_pszAppName, nullptr);
    EXPECT_STREQ(app->m_pszAppName, "orvane_viewer_tests");
    EXPECT_STREQ(app->m_pszExeName, "orvane_viewer_tests");
    EXPECT_NE(app->LoadIcon(IDR_MAINFRAME), nullptr);
    EXPECT_EQ(app->LoadIcon(IDR_MAINFRAME), app->LoadIcon(IDR_MAINFRAME));
    EXPECT_EQ(app->LoadIcon(4321), nullptr);
}

}  // namespace
