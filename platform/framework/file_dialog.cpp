// CFileDialog over the system's open-file dialog.

#include <cstring>

#include "platform/framework/afxdlgs.h"
#include "platform/framework/trace_log.h"

// Wraps the system file dialogs around one OPENFILENAME that lives as long as the object. The
// constructor points that structure at the object's own buffers, DoModal lets the system fill
// them, and the getters read the path back through the offsets the system stored. They therefore
// describe a choice only after DoModal has returned IDOK.
CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd, DWORD dwSize)
    : CDialog(), m_ofn(), m_bOpenFileDialog(bOpenFileDialog), m_szFileName(), m_szFileTitle()
{
    m_pParentWnd = pParentWnd;
    m_ofn.lStructSize = dwSize != 0 ? dwSize : static_cast<DWORD>(sizeof(OPENFILENAME));
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = kFileNameBufferSize;
    m_ofn.lpstrFileTitle = m_szFileTitle;
    m_ofn.nMaxFileTitle = kFileNameBufferSize;
    m_ofn.Flags = dwFlags | OFN_EXPLORER;
    if (lpszDefExt != nullptr) {
        m_defaultExtension = lpszDefExt;
        m_ofn.lpstrDefExt = m_defaultExtension.c_str();
    }
    if (lpszFileName != nullptr) {
        // The buffer starts zeroed and its last byte is never written here, so a longer name is
        // cut but stays terminated.
        std::strncpy(m_szFileName, lpszFileName, kFileNameBufferSize - 1);
    }
    if (lpszFilter != nullptr) {
        m_filter = lpszFilter;
        for (char& c : m_filter) {
            if (c == '|') {
                c = '\0';
            }
        }
        // The system expects null-terminated strings closed by an extra null. "Text|*.txt" becomes
        // Text, null, *.txt, null, and c_str() supplies the closing null.
        m_filter.push_back('\0');
        m_ofn.lpstrFilter = m_filter.c_str();
    }
}

INT_PTR CFileDialog::DoModal()
{
    m_ofn.hwndOwner = GetSafeOwnerHwnd();
    m_ofn.hInstance = AfxGetResourceHandle();
    BOOL chosen = FALSE;
    if (m_bOpenFileDialog) {
        chosen = ::GetOpenFileNameA(&m_ofn);
    } else {
#ifdef _WIN32
        chosen = ::GetSaveFileNameA(&m_ofn);
#else
        // The window subset off Windows has no save dialog; nobody asks for one.
        chosen = FALSE;
#endif
    }
    orvane::framework::TraceEvent("open-file-dialog-closed");
    return chosen ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const
{
    return CString(m_szFileName);
}

CString CFileDialog::GetFileName() const
{
    return CString(m_szFileName + m_ofn.nFileOffset);
}

CString CFileDialog::GetFileExt() const
{
    // Offset 0 means no extension; an offset at the terminator means the name ends in a dot.
    if (m_ofn.nFileExtension == 0 || m_szFileName[m_ofn.nFileExtension] == '\0') {
        return CString();
    }
    return CString(m_szFileName + m_ofn.nFileExtension);
}
