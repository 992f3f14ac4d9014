// Modal dialogs made from templates: the dialog's widget, its controls laid
// out in dialog units, the modal run and its end, and the dialog items.

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QShortcut>

#include "platform/user/dialog_template.h"
#include "platform/user/module_resources.h"
#include "platform/user/window_internal.h"

namespace {

using orvane::res::ControlClass;
using orvane::res::DialogItem;
using orvane::res::DialogTemplate;
using orvane::user::DialogFont;
using orvane::user::FontOf;
using orvane::user::FromNarrow;
using orvane::user::LiveWindows;
using orvane::user::MakeButton;
using orvane::user::MakeEdit;
using orvane::user::MakeListBox;
using orvane::user::MakeStatic;
using orvane::user::MapDialogRect;
using orvane::user::SendCommand;

// The Qt side of a dialog: it turns Qt's events into window messages, leaves the decisions to
// whoever handles them, and shows the back buffer. It does not own m_window, which has to outlive
// it.
class DialogWidget final : public QDialog {
   public:
    DialogWidget(HWND window, QWidget* owner) : QDialog(owner), m_window(window)
    {
        // The back buffer is copied over the whole exposed area, so Qt need not clear it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        auto* keyMenu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
        QObject::connect(keyMenu, &QShortcut::activated, this,
                         [this] { SendMessageA(m_window, WM_SYSCOMMAND, SC_KEYMENU, ' '); });
        auto* close = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
        QObject::connect(close, &QShortcut::activated, this,
                         [this] { SendMessageA(m_window, WM_SYSCOMMAND, SC_CLOSE, 0); });
    }

    // Escape, as the dialog manager turns it into IDCANCEL.
    void reject() override { SendCommand(m_window, IDCANCEL, GetDlgItem(m_window, IDCANCEL)); }
    // QDialog::accept is deliberately not called, here or in reject: the dialog stays open until
    // EndDialog is.
    void accept() override { SendCommand(m_window, IDOK, GetDlgItem(m_window, IDOK)); }

   protected:
    void paintEvent(QPaintEvent* event) override
    {
        m_window->insidePaintEvent = true;
        // WM_PAINT goes out only when the picture is stale or has the wrong size. A window merely
        // uncovered is redrawn from the back buffer without a message.
        if (m_window->invalid || m_window->backBuffer.size() != size()) {
            SendMessageA(m_window, WM_PAINT, 0, 0);
        }
        m_window->invalid = false;
        m_window->insidePaintEvent = false;
        // Opened only after WM_PAINT has been answered, so that the finished picture is what gets
        // copied.
        QPainter painter(this);
        painter.drawImage(event->rect().topLeft(), m_window->backBuffer, event->rect());
    }

    void closeEvent(QCloseEvent* event) override
    {
        // The close box is the system menu's Close; the procedure decides.
        event->ignore();
        SendMessageA(m_window, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // MakeControl gives statics and controls of unknown class no focus policy, so a right
        // click on them counts as one on the dialog. Controls that take focus are left out.
        QWidget* child = childAt(event->pos());
        if (child != nullptr && child->focusPolicy() != Qt::NoFocus) {
            event->ignore();
            return;
        }
        const QPoint at = event->globalPos();
        SendMessageA(m_window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_window),
                     MAKELPARAM(at.x(), at.y()));
    }

    // Files dragged from elsewhere, once the window accepts them
    // (DragAcceptFiles): dropped, they reach the procedure as WM_DROPFILES,
    // posted as the shell posts it, so that the drop ends first.
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Qt asks on entering, on moving and on dropping, so each handler makes the same test; a
        // drag without local files is not accepted.
        if (!orvane::user::LocalFilesOf(event->mimeData()).empty()) {
            event->acceptProposedAction();
        }
    }

    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (!orvane::user::LocalFilesOf(event->mimeData()).empty()) {
            event->acceptProposedAction();
        }
    }

    void dropEvent(QDropEvent* event) override
    {
        std::vector<std::string> files = orvane::user::LocalFilesOf(event->mimeData());
        if (files.empty()) {
            return;
        }
        event->acceptProposedAction();
        // This point is relative to the dialog, whereas WM_CONTEXTMENU above carries a screen
        // position.
        const QPoint at = event->position().toPoint();
        HDROP drop = orvane::user::MakeDrop(std::move(files), POINT{at.x(), at.y()});
        HWND window = m_window;
        QMetaObject::invokeMethod(
            this,
            [window, drop] {
                if (orvane::user::IsLiveWindow(window)) {
                    SendMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
                }
            },
            Qt::QueuedConnection);
    }

    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange) {
            // Minimising and restoring repaint the whole client area.
            InvalidateRect(m_window, nullptr, TRUE);
        }
        QDialog::changeEvent(event);
    }

   private:
    HWND m_window;
};

// Builds one control from its template record. The handle's id, style and text are filled in first
// because the Make functions read them, as MakeButton does for its caption. The widget is a Qt
// child of the dialog's widget and dies with it; the handle belongs to the dialog's children list
// and is deleted by DestroyDialog.
HWND MakeControl(const DialogItem& item, HWND dialogWindow, const DialogFont& font, HINSTANCE instance)
{
    auto* control = new HWND__;
    control->parent = dialogWindow;
    control->id = item.id;
    control->style = item.style;
    control->exStyle = item.exStyle;
    // An ordinal title names a resource and is no text, so the control's text is left alone;
    // MakeStatic receives the whole item and can look there.
    if (!item.title.isOrdinal) {
        control->text = orvane::user::Utf8FromUtf16(item.title.name);
    }
    QWidget* dialog = dialogWindow->widget;
    QWidget* widget = nullptr;
    switch (item.Class()) {
        case ControlClass::Button:
            control->kind = WindowKind::Button;
            widget = MakeButton(control, dialog, dialogWindow);
            break;
        case ControlClass::Static:
            control->kind = WindowKind::Static;
            widget = MakeStatic(control, item, dialog, instance);
            break;
        case ControlClass::Edit:
            control->kind = WindowKind::Edit;
            widget = MakeEdit(control, dialog);
            break;
        case ControlClass::ListBox:
            control->kind = WindowKind::ListBox;
            widget = MakeListBox(control, dialog);
            break;
        // An unknown class still gets an empty widget, so that the item keeps its place and
        // GetDlgItem finds it.
        default:
            control->kind = WindowKind::Other;
            widget = new QWidget(dialog);
            break;
    }
    QRect area = MapDialogRect(font, item.x, item.y, item.cx, item.cy);
    // Only the size changes, to 32 by 32 from GetSystemMetrics; the corner stays where the
    // template put it. With SS_CENTERIMAGE the template's rectangle stands.
    if (control->kind == WindowKind::Static && (item.style & SS_TYPEMASK) == SS_ICON &&
        !(item.style & SS_CENTERIMAGE)) {
        // An icon static takes the size of its icon.
        area.setSize(QSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
    }
    widget->setGeometry(area);
    widget->setEnabled(!(item.style & WS_DISABLED));
    // The explicit hide matters: Qt would otherwise show the child together with its dialog.
    widget->setVisible((item.style & WS_VISIBLE) != 0);
    if (control->kind == WindowKind::Static || control->kind == WindowKind::Other) {
        widget->setFocusPolicy(Qt::NoFocus);
    } else {
        // Without WS_TABSTOP a click still gives the control focus, but Tab passes it by.
        widget->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    }
    // The first control of a template is the top of the z order.
    widget->lower();
    control->widget = widget;
    LiveWindows().insert(control);
    return control;
}

// Builds the dialog without showing it: handle, widget, frame, font, size, back buffer, and the
// controls last, since they need the dialog's widget and font. DialogBoxParamA attaches the
// procedure afterwards, and DestroyDialog frees everything made here.
HWND MakeDialog(const DialogTemplate& dialog, HINSTANCE instance, HWND owner)
{
    auto* window = new HWND__;
    window->kind = WindowKind::Dialog;
    window->parent = owner;
    window->style = dialog.style;
    window->exStyle = dialog.exStyle;
    window->text = orvane::user::Utf8FromUtf16(dialog.title);
    // Live before its widget exists, because the widget's handlers pass this handle to functions
    // such as GetDlgItem, which answer null for one that is not live.
    LiveWindows().insert(window);

    auto* widget = new DialogWidget(window, orvane::user::WidgetOf(owner));
    window->widget = widget;
    // CustomizeWindowHint drops Qt's default title bar parts, so that the frame has just those the
    // style asks for.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (dialog.style & WS_CAPTION) {
        flags |= Qt::WindowTitleHint;
    }
    if (dialog.style & WS_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (dialog.style & WS_MINIMIZEBOX) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if (dialog.style & WS_MAXIMIZEBOX) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    // Done before the dialog is shown, as setWindowFlags hides a visible widget.
    widget->setWindowFlags(flags);
    widget->setWindowTitle(FromNarrow(window->text));
    const DialogFont font = FontOf(dialog);
    widget->setFont(font.font);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, orvane::user::DialogBackground());
    palette.setColor(QPalette::Button, orvane::user::DialogBackground());
    widget->setPalette(palette);
    const QRect client = MapDialogRect(font, dialog.x, dialog.y, dialog.cx, dialog.cy);
    // The template measures the client area, and Qt's sizes leave out the frame too, so no
    // correction is needed. Without WS_THICKFRAME the user cannot resize the dialog.
    if (dialog.style & WS_THICKFRAME) {
        widget->resize(client.size());
    } else {
        widget->setFixedSize(client.size());
    }
    // Where the template puts it: on the owner's client area, or else on the
    // screen; the framework may move it once it is made.
    QPoint origin = client.topLeft();
    // With the owner's corner at (200, 150) on the screen and a template position of (10, 20) in
    // pixels, the dialog goes to (210, 170).
    if (QWidget* ownerWidget = orvane::user::WidgetOf(owner)) {
        origin += ownerWidget->mapToGlobal(QPoint(0, 0));
    }
    widget->move(origin);
    window->backBuffer = QImage(client.size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    window->backBuffer.fill(orvane::user::DialogBackground());
    // Without this the first paintEvent would find a back buffer of the right size and send no
    // WM_PAINT.
    window->invalid = true;
    window->eraseBackground = true;
    // The list keeps the template's order, which decides the first match in FirstTabStop and
    // GetDlgItem.
    for (const DialogItem& item : dialog.items) {
        window->children.push_back(MakeControl(item, window, font, instance));
    }
    return window;
}

// The order matters: the procedure hears its last two messages while the controls and handles
// still exist, and the window's own handle goes last because the widget refers to it until
// deleted. The procedure is called directly, so no default handling follows these messages.
void DestroyDialog(HWND window)
{
    if (window->dialogProc != nullptr) {
        window->dialogProc(window, WM_DESTROY, 0, 0);
        window->dialogProc(window, WM_NCDESTROY, 0, 0);
    }
    for (HWND child : window->children) {
        LiveWindows().erase(child);
        delete child;
    }
    window->children.clear();
    orvane::user::DestroySystemMenu(window->systemMenu);
    LiveWindows().erase(window);
    // Takes the controls' widgets with it, as they are its Qt children.
    delete window->widget.data();
    delete window;
}

// Judges by the style bits stored in the handles, not by the widgets' present state. Null when no
// control is a visible, enabled tab stop.
HWND FirstTabStop(HWND dialog)
{
    for (HWND child : dialog->children) {
        if ((child->style & WS_TABSTOP) && (child->style & WS_VISIBLE) && !(child->style & WS_DISABLED)) {
            return child;
        }
    }
    return nullptr;
}

}  // namespace

// Runs a dialog from template to destruction and returns only when it is over. A module without
// resources, a null or unknown template name, a template that does not parse or a parent that is
// not live gives -1 before any window is made. Otherwise the answer is the window's result, which
// EndDialog sets.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC dialogProc,
                        LPARAM initParam)
{
    const orvane::res::ResourceDirectory* directory = orvane::user::ModuleResources(instance);
    if (directory == nullptr || templateName == nullptr ||
        (parent != nullptr && !orvane::user::IsLiveWindow(parent))) {
        return -1;
    }
    const orvane::res::ResourceEntry* entry =
        directory->Find(orvane::res::ResourceId::Ordinal(5), orvane::user::IdFromName(templateName));
    DialogTemplate dialog;
    if (entry == nullptr || !orvane::res::ParseDialogTemplate(entry->data, entry->size, dialog)) {
        return -1;
    }
    // Widgets need a QApplication, so this has to come before MakeDialog.
    orvane::user::EnsureApplication();
    HWND window = MakeDialog(dialog, instance, parent);
    window->dialogProc = dialogProc;
    HWND firstTabStop = FirstTabStop(window);
    // Sent before the dialog is shown, so the procedure can fill the controls unseen. TRUE asks
    // for the focus to go to the first tab stop; FALSE means that the procedure has placed it
    // itself.
    const INT_PTR setFocus =
        dialogProc != nullptr
            ? dialogProc(window, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), initParam)
            : TRUE;
    // A procedure may call EndDialog during WM_INITDIALOG; such a dialog is never shown.
    if (!window->ended) {
        auto* widget = static_cast<DialogWidget*>(window->widget.data());
        widget->setWindowModality(Qt::ApplicationModal);
        widget->show();
        // A new dialog becomes the active window, as on Windows.
        widget->activateWindow();
        if (setFocus && firstTabStop != nullptr && firstTabStop->widget != nullptr) {
            firstTabStop->widget->setFocus(Qt::OtherFocusReason);
        }
        // Showing and focusing can run the procedure, which may end the dialog. Its done() would
        // come before exec() and could not stop a loop begun later, hence the second test.
        if (!window->ended) {
            widget->exec();
        }
    }
    // Copied first, as DestroyDialog deletes the window that holds it.
    const INT_PTR result = window->result;
    DestroyDialog(window);
    return result;
}

// Only marks the dialog as ended and stops its loop. DialogBoxParamA destroys it after exec()
// returns, so the procedure may go on using the handle after this call.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    if (!orvane::user::IsLiveWindow(dialog) || dialog->kind != WindowKind::Dialog) {
        return FALSE;
    }
    dialog->ended = true;
    dialog->result = result;
    if (auto* widget = qobject_cast<QDialog*>(dialog->widget.data())) {
        // Calls done() because DialogWidget's accept and reject would send a command instead. The
        // 0 goes unused: the real result travels in the window.
        widget->done(0);
    }
    return TRUE;
}

// Searches the dialog's direct children; where ids repeat, the first in the template wins.
HWND GetDlgItem(HWND dialog, int id)
{
    if (!orvane::user::IsLiveWindow(dialog)) {
        return nullptr;
    }
    for (HWND child : dialog->children) {
        if (child->id == id) {
            return child;
        }
    }
    return nullptr;
}

// A dialog answers 0, just as a handle that is not live does.
int GetDlgCtrlID(HWND window)
{
    return orvane::user::IsLiveWindow(window) && window->kind != WindowKind::Dialog ? window->id : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr
               ? static_cast<BOOL>(SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)))
               : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferMax)
{
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) {
        // The caller finds an empty string rather than old contents; a bufferMax of 0 has no room
        // even for the terminator.
        if (buffer != nullptr && bufferMax > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(control, buffer, bufferMax));
}
