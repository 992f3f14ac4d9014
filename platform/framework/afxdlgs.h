// The framework's common dialogs: the open-file dialog.
#pragma once

#include "platform/framework/afxwin.h"

class CFileDialog : public CDialog {
   public:
    // The arguments of MFC's CFileDialog, in its order. The filter is pairs
    // of "description|patterns|", ending with "|"; a null filter shows every
    // file. A size of 0 lets the framework choose the structure's size.
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr, DWORD dwSize = 0);

    // IDOK when the user chose a file, IDCANCEL otherwise.
    INT_PTR DoModal() override;

    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;

    OPENFILENAME m_ofn;

   private:
    static constexpr DWORD kFileNameBufferSize = 4096;

    BOOL m_bOpenFileDialog;
    std::string m_defaultExtension;
    std::string m_filter;  // with its '|' separators turned into '\0'
    char m_szFileName[kFileNameBufferSize];
    char m_szFileTitle[kFileNameBufferSize];
};
