// The main dialog: its system menu entry, the Open button, the list of the
// loaded file's depth, size and resolution, and the painting of the picture
// (or, minimised, of the icon).

#include "app/orvane_dlg.h"

#include <string>

#include "app/about_dlg.h"

BEGIN_MESSAGE_MAP(COrvaneDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_DROPFILES()
ON_BN_CLICKED(IDC_OPEN, &COrvaneDlg::OnOpen)
END_MESSAGE_MAP()

COrvaneDlg::COrvaneDlg(CWnd* pParent)
    : CDialog(IDD_ORVANE_DIALOG, pParent), m_appIcon(nullptr), m_loadStatus(-1)
{
    m_appIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

COrvaneDlg::~COrvaneDlg()
{
    // The bitmap this dialog took is its own to free; the loader frees only
    // one that nobody took.
    ReleaseScaledCopy();
    if (m_hTakenBitmap != nullptr) {
        DeleteObject(m_hTakenBitmap);
        m_hTakenBitmap = nullptr;
    }
}

void COrvaneDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

BOOL COrvaneDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // The About entry goes at the end of the system menu, below a separator.
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != nullptr) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_appIcon, TRUE);
    SetIcon(m_appIcon, FALSE);

    // Files dropped on the dialog open as if chosen with Open.
    DragAcceptFiles(TRUE);

    // A file named on the command line opens as if it had been chosen with
    // Open.
    CWinApp* pApp = AfxGetApp();
    if (pApp != nullptr) {
        CCommandLineInfo cmdInfo;
        pApp->ParseCommandLine(cmdInfo);
        if (!cmdInfo.m_strFileName.IsEmpty()) {
            SetDlgItemText(IDC_FILENAME, cmdInfo.m_strFileName);
            ShowFileInfo(cmdInfo.m_strFileName);
        }
    }

    return TRUE;
}

void COrvaneDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void COrvaneDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_appIcon);
        return;
    }

    // Only a bitmap that the most recent successful load drew is painted: a
    // load that succeeded without drawing leaves none worth showing.
    CRect picture;
    if (m_loadStatus == PSD_OK && m_loader.DrewBitmap() && PictureArea(picture)) {
        CPaintDC dc(this);
        m_hTakenBitmap = m_loader.TakeBitmap();
        // The copy scaled at the load when there is one (its size is the
        // picture's); otherwise the loader's bitmap, scaled here.
        const bool scaled = m_hScaledBitmap != nullptr && m_hScaledFrom == m_hTakenBitmap &&
                            m_scaledSize.cx == picture.Width() && m_scaledSize.cy == picture.Height();
        HDC memoryDc = CreateCompatibleDC(dc.GetSafeHdc());
        SelectObject(memoryDc, scaled ? m_hScaledBitmap : m_hTakenBitmap);
        const int sourceWidth = scaled ? picture.Width() : m_loader.m_header.width;
        const int sourceHeight = scaled ? picture.Height() : m_loader.m_header.height;
        // Shrinking averages the source cells that make up each pixel, so
        // the picture keeps its colours; the default mode would AND them
        // together and darken it. HALFTONE wants the brush origin set.
        SetStretchBltMode(dc.GetSafeHdc(), HALFTONE);
        SetBrushOrgEx(dc.GetSafeHdc(), 0, 0, nullptr);
        StretchBlt(dc.GetSafeHdc(), picture.left, picture.top, picture.Width(), picture.Height(), memoryDc, 0,
                   0, sourceWidth, sourceHeight, SRCCOPY);

        // The bitmap outlives the memory context it is still selected into.
        DeleteDC(memoryDc);
    }
    CDialog::OnPaint();
}

HCURSOR COrvaneDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_appIcon);
}

void COrvaneDlg::OnOpen()
{
    CFileDialog dlg(TRUE, _T(".psd"), nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, nullptr, 0);
    if (dlg.DoModal() != IDOK) {
        return;
    }
    OpenChosenFile(dlg.GetPathName());
}

void COrvaneDlg::OnDropFiles(HDROP hDropInfo)
{
    // With several files, the first.
    CString path;
    if (DragQueryFile(hDropInfo, 0xFFFFFFFF, nullptr, 0) >= 1) {
        const UINT length = DragQueryFile(hDropInfo, 0, nullptr, 0);
        std::string name(length + 1, '\0');
        DragQueryFile(hDropInfo, 0, &name[0], length + 1);
        path = name.c_str();
    }
    DragFinish(hDropInfo);
    if (!path.IsEmpty()) {
        OpenChosenFile(path);
    }
}

void COrvaneDlg::OpenChosenFile(const CString& path)
{
    SetDlgItemText(IDC_FILENAME, path);
    // The new path, and the dialog without the file dialog over it, are
    // painted before the load, however long it takes.
    UpdateWindow();
    ShowFileInfo(path);
}

void COrvaneDlg::ShowFileInfo(CString path)
{
    m_loadStatus = m_loader.LoadFile(path);
    ReleaseSupersededBitmap();
    if (m_loadStatus != PSD_OK) {
        return;
    }

    // Scaling a large picture takes longer than a paint should (200 ms for
    // 8192 x 6144 under Wine), so it is scaled once here and each paint
    // copies the result.
    MakeScaledCopy();

    CWnd* pList = GetDlgItem(IDC_INFO_LIST);
    if (pList != nullptr) {
        pList->SendMessage(LB_RESETCONTENT);
        CString line;
        const auto addLine = [pList](const CString& text) {
            pList->SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<LPCTSTR>(text)));
        };
        line.Format(_T("Bits/pixel = %d"), m_loader.m_header.depth);
        addLine(line);
        line.Format(_T("nWidth(pixels) = %d"), m_loader.m_header.width);
        addLine(line);
        line.Format(_T("nHeight(pixels) = %d"), m_loader.m_header.height);
        addLine(line);
        addLine(CString(_T("---")));
        line.Format(_T("Horizontal Pixels/inch = %d"), m_loader.m_resolution.horizontalRes);
        addLine(line);
        line.Format(_T("Vertical Pixels/inch = %d"), m_loader.m_resolution.verticalRes);
        addLine(line);
    }

    InvalidateRect(nullptr, TRUE);
}

BOOL COrvaneDlg::PictureArea(CRect& picture) const
{
    const int w = m_loader.m_header.width;
    const int h = m_loader.m_header.height;
    CWnd* pFrame = GetDlgItem(IDC_PICTURE);
    // The scale below divides by w or h.
    if (w < 1 || h < 1 || pFrame == nullptr) {
        return FALSE;
    }
    CRect frame;
    pFrame->GetWindowRect(&frame);
    ScreenToClient(&frame);
    const int frameWidth = frame.Width();
    const int frameHeight = frame.Height();
    // The picture keeps its proportions and follows the frame: as wide as
    // the frame when at least as wide as high, else as high. A drawable
    // bitmap is small enough that these products stay within 32 bits.
    // However thin the picture, it shows: the frame's outline is drawn over
    // the picture's first row and column, so each side is at least two
    // pixels, one under the outline and one inside it.
    int destWidth = 0;
    int destHeight = 0;
    if (w >= h) {
        destWidth = frameWidth;
        destHeight = frameWidth * h / w;
    } else {
        destHeight = frameHeight;
        destWidth = frameHeight * w / h;
    }
    const int thinnest = 2;
    destWidth = destWidth < thinnest ? thinnest : destWidth;
    destHeight = destHeight < thinnest ? thinnest : destHeight;
    picture = CRect(frame.left, frame.top, frame.left + destWidth, frame.top + destHeight);
    return TRUE;
}

void COrvaneDlg::MakeScaledCopy()
{
    ReleaseScaledCopy();
    CRect picture;
    if (!m_loader.DrewBitmap() || m_loader.m_hBitmap == nullptr || !PictureArea(picture)) {
        return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.Width();
    info.bmiHeader.biHeight = picture.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP copy = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    if (copy != nullptr && from != nullptr && to != nullptr) {
        HGDIOBJ fromBefore = SelectObject(from, m_loader.m_hBitmap);
        HGDIOBJ toBefore = SelectObject(to, copy);
        SetStretchBltMode(to, HALFTONE);
        SetBrushOrgEx(to, 0, 0, nullptr);
        StretchBlt(to, 0, 0, picture.Width(), picture.Height(), from, 0, 0, m_loader.m_header.width,
                   m_loader.m_header.height, SRCCOPY);
        SelectObject(from, fromBefore);
        SelectObject(to, toBefore);
        m_hScaledBitmap = copy;
        m_hScaledFrom = m_loader.m_hBitmap;
        m_scaledSize = SIZE{picture.Width(), picture.Height()};
        copy = nullptr;
    }
    if (copy != nullptr) {
        DeleteObject(copy);
    }
    if (from != nullptr) {
        DeleteDC(from);
    }
    if (to != nullptr) {
        DeleteDC(to);
    }
}

void COrvaneDlg::ReleaseScaledCopy()
{
    if (m_hScaledBitmap != nullptr) {
        DeleteObject(m_hScaledBitmap);
        m_hScaledBitmap = nullptr;
        m_hScaledFrom = nullptr;
    }
}

void COrvaneDlg::ReleaseSupersededBitmap()
{
    // The scaled copy goes with the bitmap it was made from.
    if (m_hScaledFrom != nullptr && m_hScaledFrom != m_loader.m_hBitmap) {
        ReleaseScaledCopy();
    }
    if (m_hTakenBitmap != nullptr && m_hTakenBitmap != m_loader.m_hBitmap) {
        DeleteObject(m_hTakenBitmap);
        m_hTakenBitmap = nullptr;
    }
}
