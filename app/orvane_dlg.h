// The main dialog: Open picks a file, the loader reads it, the list shows its
// depth, size and resolution and the picture is painted scaled into the
// frame.
#pragma once

#include "app/framework.h"
#include "psd/psd_image_loader.h"

class COrvaneDlg : public CDialog {
   public:
    explicit COrvaneDlg(CWnd* pParent = nullptr);
    ~COrvaneDlg() override;

   protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnOpen();
    afx_msg void OnDropFiles(HDROP hDropInfo);

    // A file chosen with Open or dropped on the dialog: its path goes into
    // the field and it loads.
    void OpenChosenFile(const CString& path);

    void ShowFileInfo(CString path);

    // Frees a bitmap this dialog took from the loader once the loader holds
    // another, so that no superseded picture is kept.
    void ReleaseSupersededBitmap();

    HICON m_appIcon;
    int m_loadStatus;
    CPsdImageLoader m_loader;

    // The bitmap this dialog took from the loader and owns; it is the
    // loader's current one until a later load replaces that.
    HBITMAP m_hTakenBitmap = nullptr;

    DECLARE_MESSAGE_MAP()
};
