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
    // another, so that no superseded picture is kept (nor its scaled copy).
    void ReleaseSupersededBitmap();

    // Where the picture goes in the client area: from the frame's top-left
    // corner, scaled to the frame with its proportions kept. FALSE without
    // a frame or a picture of at least one pixel each way.
    BOOL PictureArea(CRect& picture) const;

    // The loader's bitmap scaled once to the picture's size, which paints
    // copy; made after each successful load that drew, freed with the
    // bitmap it was made from.
    void MakeScaledCopy();
    void ReleaseScaledCopy();

    HICON m_appIcon;
    int m_loadStatus;
    CPsdImageLoader m_loader;

    // The bitmap this dialog took from the loader and owns; it is the
    // loader's current one until a later load replaces that.
    HBITMAP m_hTakenBitmap = nullptr;

    HBITMAP m_hScaledBitmap = nullptr;
    HBITMAP m_hScaledFrom = nullptr;  // the bitmap the copy was made from
    SIZE m_scaledSize{0, 0};

    DECLARE_MESSAGE_MAP()
};
