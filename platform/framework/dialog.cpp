// Modal dialogs: the framework's dialog procedure, which binds the dialog
// object to its window and routes every message through the object's
// message map, and CDialog's own handlers.

#include "platform/framework/framework_state.h"
#include "platform/framework/trace_log.h"

using orvane::framework::CurrentMessage;
using orvane::framework::State;

namespace {

// The messages for which a dialog procedure returns the result itself rather
// than TRUE for "handled".
bool ProcedureReturnsResult(UINT message)
{
    return message == WM_QUERYDRAGICON;
}

// After WM_INITDIALOG a modal dialog is centred, as the framework does for
// a dialog that its handler did not show or move and that is no child:
// over its owner, or over the work area without one.
void CentreAfterInitDialog(CDialog* dialog, const RECT& before)
{
    HWND window = dialog->GetSafeHwnd();
    if (!::IsWindow(window) || (::GetWindowLongA(window, GWL_STYLE) & (WS_CHILD | WS_VISIBLE)) != 0) {
        return;
    }
    RECT after{};
    ::GetWindowRect(window, &after);
    if (after.left != before.left || after.top != before.top) {
        return;
    }
    dialog->CenterWindow();
}

// Keeps the message being handled on the framework's stack for Default().
class MessageScope {
   public:
    explicit MessageScope(CurrentMessage& message) { State().messages.push_back(&message); }
    ~MessageScope()
    {
        State().messages.pop_back();
        orvane::framework::DeleteTemporaryObjectsIfIdle();
    }
    MessageScope(const MessageScope&) = delete;
    MessageScope& operator=(const MessageScope&) = delete;
};

}  // namespace

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CurrentMessage current{hWnd, message, wParam, lParam, false};
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CDialog*>(lParam);
        dialog->Attach(hWnd);
        RECT before{};
        ::GetWindowRect(hWnd, &before);
        MessageScope scope(current);
        const BOOL focusDefault = dialog->OnInitDialog();
        CentreAfterInitDialog(dialog, before);
        return focusDefault;
    }
    CWnd* window = CWnd::FromHandlePermanent(hWnd);
    if (window == nullptr) {
        return FALSE;
    }
    LRESULT result = 0;
    {
        MessageScope scope(current);
        const orvane::framework::TracedPaint traced(hWnd, message);
        result = window->WindowProc(message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        // The window is gone: the application no longer has it as its main
        // window, and the object no longer refers to it.
        CWinApp* app = AfxGetApp();
        if (app != nullptr && app->m_pMainWnd == window) {
            app->m_pMainWnd = nullptr;
        }
        window->Detach();
        return FALSE;
    }
    if (current.defaultRequested) {
        return FALSE;
    }
    return ProcedureReturnsResult(message) ? static_cast<INT_PTR>(result) : TRUE;
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCE(nIDTemplate)), m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

HWND CDialog::GetSafeOwnerHwnd() const
{
    if (m_pParentWnd != nullptr) {
        return m_pParentWnd->GetSafeHwnd();
    }
    CWnd* main = AfxGetMainWnd();
    if (main != nullptr && main != this) {
        return main->GetSafeHwnd();
    }
    return nullptr;
}

INT_PTR CDialog::DoModal()
{
    const INT_PTR result = ::DialogBoxParamA(AfxGetResourceHandle(), m_lpszTemplateName, GetSafeOwnerHwnd(),
                                             AfxDlgProc, reinterpret_cast<LPARAM>(this));
    // Also when the window could not be made or never saw WM_NCDESTROY.
    CWinApp* app = AfxGetApp();
    if (m_hWnd != nullptr && app != nullptr && app->m_pMainWnd == this && !::IsWindow(m_hWnd)) {
        app->m_pMainWnd = nullptr;
    }
    if (m_hWnd != nullptr && !::IsWindow(m_hWnd)) {
        Detach();
    }
    return result;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange exchange(this, bSaveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE)) {
        return;
    }
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode)
{
    if (CWnd::OnCmdMsg(nID, nCode)) {
        return TRUE;
    }
    // Commands the dialog does not handle go on to the application.
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(nID, nCode);
}
