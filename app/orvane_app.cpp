// Start-up: initialise the common controls and the framework, name the
// registry key, run the main dialog, and return FALSE so that the framework
// ends the program instead of entering a message loop.

#include "app/orvane_app.h"

#include "app/orvane_dlg.h"

BEGIN_MESSAGE_MAP(COrvaneApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

COrvaneApp::COrvaneApp() : CWinApp(nullptr) {}

// The one application object; the framework finds it through its module
// state.
COrvaneApp theApp;

BOOL COrvaneApp::InitInstance()
{
    InitCommonControls();
    CWinApp::InitInstance();
    SetRegistryKey(_T("Local AppWizard-Generated Applications"));

    COrvaneDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    return FALSE;
}
