// The application object, the module state through which the framework
// finds it, and the entry sequence: initialisation, InitInstance, then the
// message loop or the exit handling.

#include <cstring>

#include "platform/framework/framework_state.h"

namespace {

// Keeps the current application object and the module handles in one module state and runs the
// program from start to end. The CWinApp constructor registers the object there, so it must exist
// before AfxWinMain runs. AfxWinMain then has AfxWinInit fill in handles, command line and names,
// calls InitApplication and InitInstance, and finishes through ExitInstance or Run.
std::string BaseNameWithoutExtension(const char* path)
{
    std::string name = path != nullptr ? path : "";
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    // Only the last extension goes, and a leading dot is kept: "/opt/tool.v2.exe" gives "tool.v2",
    // and ".tool" stays whole.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        name.erase(dot);
    }
    return name;
}

char g_emptyCommandLine[] = "";

}  // namespace

AFX_MODULE_STATE* AfxGetModuleState()
{
    // Created on first use, so an application object built during static initialisation can
    // already register itself. The state is complete before that object's constructor ends, so it
    // also outlives it at exit.
    static AFX_MODULE_STATE state;
    return &state;
}

CWinApp* AfxGetApp()
{
    return AfxGetModuleState()->m_pCurrentWinApp;
}

HINSTANCE AfxGetInstanceHandle()
{
    AFX_MODULE_STATE* state = AfxGetModuleState();
    return state->m_hCurrentInstanceHandle != nullptr ? state->m_hCurrentInstanceHandle
                                                      : ::GetModuleHandleA(nullptr);
}

// Falls back from the resource handle to the instance handle and then to the executable's own
// module, so a handle is available even before AfxWinInit has run.
HINSTANCE AfxGetResourceHandle()
{
    AFX_MODULE_STATE* state = AfxGetModuleState();
    return state->m_hCurrentResourceHandle != nullptr ? state->m_hCurrentResourceHandle
                                                      : AfxGetInstanceHandle();
}

LPCTSTR AfxGetAppName()
{
    return AfxGetModuleState()->m_lpszCurrentAppName;
}

CWnd* AfxGetMainWnd()
{
    CWinApp* app = AfxGetApp();
    return app != nullptr ? app->m_pMainWnd : nullptr;
}

BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE, LPTSTR lpCmdLine, int nCmdShow)
{
    AFX_MODULE_STATE* state = AfxGetModuleState();
    state->m_hCurrentInstanceHandle = hInstance;
    state->m_hCurrentResourceHandle = hInstance;
    CWinApp* app = state->m_pCurrentWinApp;
    if (app != nullptr) {
        app->m_hInstance = hInstance;
        app->m_lpCmdLine = lpCmdLine != nullptr ? lpCmdLine : g_emptyCommandLine;
        app->m_nCmdShow = nCmdShow;
        // Without a name of its own the application goes by its program file's.
        app->m_exeName = BaseNameWithoutExtension(__argc > 0 ? __argv[0] : nullptr);
        // The raw name pointers refer to text inside m_exeName and m_appName, so changing either
        // string later could leave them, and the module state's name, dangling.
        app->m_pszExeName = app->m_exeName.c_str();
        if (app->m_pszAppName == nullptr) {
            app->m_appName = app->m_exeName;
            app->m_pszAppName = app->m_appName.c_str();
        }
        state->m_lpszCurrentAppName = app->m_pszAppName;
    }
    return TRUE;
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow)
{
    CWinApp* app = AfxGetApp();
    // The order matters: AfxWinInit accepts a missing application, so the null check has to come
    // first, and InitApplication may rely on the names and handles being set.
    if (app == nullptr || !AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow) ||
        !app->InitApplication()) {
        return -1;
    }
    if (!app->InitInstance()) {
        // No message loop: the application's work is done.
        return app->ExitInstance();
    }
    return app->Run();
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName)
{
    if (lpszAppName != nullptr) {
        m_appName = lpszAppName;
        m_pszAppName = m_appName.c_str();
    }
    AfxGetModuleState()->m_pCurrentWinApp = this;
}

CWinApp::~CWinApp()
{
    AFX_MODULE_STATE* state = AfxGetModuleState();
    // An object built later replaces an earlier one as current, so only the one still registered
    // may clear the state.
    if (state->m_pCurrentWinApp == this) {
        state->m_pCurrentWinApp = nullptr;
        state->m_lpszCurrentAppName = nullptr;
    }
}

BOOL CWinApp::InitApplication()
{
    return TRUE;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

int CWinApp::Run()
{
    // The framework's windows are all modal and run their own loops; with
    // nothing left to run, the application ends as it does after a FALSE
    // InitInstance.
    return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(nIDResource));
}

HICON CWinApp::LoadIcon(LPCTSTR lpszResourceName) const
{
    return ::LoadIconA(AfxGetResourceHandle(), lpszResourceName);
}

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey)
{
    m_registryKey = lpszRegistryKey != nullptr ? lpszRegistryKey : "";
    m_pszRegistryKey = m_registryKey.c_str();
    // Takes the application name as it is at this call. If the constructor got no name, AfxWinInit
    // sets it, so InitInstance is late enough to call this.
    m_pszProfileName = m_pszAppName;
}

void CWinApp::OnHelp()
{
    // The program ships no help file; the Help command has nothing to open.
}

// Skips the program name and strips the flag sign. For "tool -x a.txt", ParseParam gets "x" with
// TRUE, FALSE and then "a.txt" with FALSE, TRUE; the final value marks the last argument.
void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo)
{
    for (int i = 1; i < __argc; ++i) {
        const char* argument = __argv[i];
#ifdef _WIN32
        const bool flag = argument[0] == '-' || argument[0] == '/';
#else
        // Off Windows a leading slash begins an absolute path, so it does not mark a flag.
        const bool flag = argument[0] == '-';
#endif
        rCmdInfo.ParseParam(flag ? argument + 1 : argument, flag ? TRUE : FALSE,
                            i + 1 == __argc ? TRUE : FALSE);
    }
}

void CCommandLineInfo::ParseParam(LPCTSTR pszParam, BOOL bFlag, BOOL)
{
    // The first plain argument becomes the file name; flags and further plain arguments are
    // ignored.
    if (!bFlag && m_strFileName.IsEmpty()) {
        m_strFileName = pszParam;
    }
}
