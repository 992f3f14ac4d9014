// Windows of the subset: modal dialogs made from templates, their controls,
// message sending with the dialog manager's default handling, painting into
// the dialog's back buffer, and window rectangles.

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "platform/gdi/gdi_surface.h"
#include "platform/user/dialog_template.h"
#include "platform/user/module_resources.h"
#include "platform/user/window_internal.h"

namespace {

using orvane::res::ControlClass;
using orvane::res::DialogItem;
using orvane::res::DialogTemplate;

// Handles are valid by membership here: MakeDialog and MakeControl add their records, and
// DestroyDialog erases them before deleting them.
std::unordered_set<const HWND__*>& LiveWindows()
{
    static std::unordered_set<const HWND__*> windows;
    return windows;
}

QString FromNarrow(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Static text shows '&' as the access-key mark unless SS_NOPREFIX is set;
// Qt labels do not, so the mark is taken out here ("&&" stays one '&').
QString StaticText(const std::string& text, DWORD style)
{
    const QString qtext = FromNarrow(text);
    if (style & SS_NOPREFIX) {
        return qtext;
    }
    QString plain;
    for (qsizetype i = 0; i < qtext.size(); ++i) {
        // The character after a mark is copied without being tested, which is how "&&" leaves one
        // '&': "Save && E&xit" gives "Save & Exit". A final '&' is kept.
        if (qtext[i] == QLatin1Char('&') && i + 1 < qtext.size()) {
            ++i;
        }
        plain += qtext[i];
    }
    return plain;
}

// The product is formed in 64 bits, so it cannot overflow before the division. The rounding counts
// on a positive denominator.
int MulDiv(int number, int numerator, int denominator)
{
    // Rounds half away from zero, as the Win32 MulDiv does.
    const std::int64_t product = std::int64_t{number} * numerator;
    // Half is added or taken away before the truncating division: 8 * 96 / 72 is (768 + 36) / 72 =
    // 11, and -1 * 6 / 4 is (-6 - 2) / 4 = -2.
    const std::int64_t half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

// Dialog base units and the font a template's font maps to here. The shell's
// dialog font at 8 points on a 96-dpi screen has base units of 6 x 13; other
// fonts are measured as the system measures them.
struct DialogFont {
    QFont font;
    int baseX = 6;
    int baseY = 13;
};

// The name is lowered first, so the comparison ignores case. A match makes FontOf scale fixed base
// units and not measure the font.
bool IsShellDialogFamily(const std::u16string& typeface)
{
    const QString name = QString::fromStdU16String(typeface).toLower();
    return name == QLatin1String("ms shell dlg") || name == QLatin1String("ms shell dlg 2") ||
           name == QLatin1String("ms sans serif") || name == QLatin1String("microsoft sans serif") ||
           name == QLatin1String("tahoma");
}

// Works out the font and the base units with which MapDialogRect turns template units into pixels.
// The QFontMetrics measurement needs the application object, so EnsureApplication has to run
// first.
DialogFont FontOf(const DialogTemplate& dialog)
{
    DialogFont result;
    // A template without a font, or with a size of zero, counts as 8 points.
    const int points = dialog.hasFont && dialog.pointSize != 0 ? dialog.pointSize : 8;
    result.font = QFont(QStringLiteral("DejaVu Sans"));
    result.font.setStyleHint(QFont::SansSerif);
    // The size is set in pixels for 96 dpi, so the screen's own resolution does not change the
    // layout: 8 points become 11 pixels.
    result.font.setPixelSize(MulDiv(points, 96, 72));
    if (dialog.hasFont) {
        result.font.setItalic(dialog.italic);
        if (dialog.weight >= 600) {
            result.font.setBold(true);
        }
    }
    if (dialog.hasFont && IsShellDialogFamily(dialog.typeface)) {
        // Scaled from the 8-point units: at 9 points 6 becomes 54 / 8, rounded to 7, and 13
        // becomes 117 / 8, rounded to 15.
        result.baseX = MulDiv(6, points, 8);
        result.baseY = MulDiv(13, points, 8);
        return result;
    }
    const QFontMetrics metrics(result.font);
    const int alphabet =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average width of the 52 letters, rounded: an alphabet 364 pixels wide gives 364 / 26 =
    // 14, then (14 + 1) / 2 = 7.
    result.baseX = (alphabet / 26 + 1) / 2;
    result.baseY = metrics.height();
    return result;
}

// Horizontal units are quarters of `baseX` and vertical ones eighths of `baseY`. With 6 x 13, a
// button of 50 x 14 units is 75 x 23 pixels. Position and size are rounded separately.
QRect MapDialogRect(const DialogFont& font, int x, int y, int cx, int cy)
{
    return QRect(MulDiv(x, font.baseX, 4), MulDiv(y, font.baseY, 8), MulDiv(cx, font.baseX, 4),
                 MulDiv(cy, font.baseY, 8));
}

// The id goes in the low word and the notification code in the high word. `control` may be null,
// as for Escape in a dialog that has no Cancel button.
void SendCommand(HWND dialog, int id, HWND control)
{
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// The widget of a dialog. It turns Qt's events into window messages and leaves the decisions to
// the dialog procedure and the default handling behind SendMessageA. It keeps a bare pointer to
// its record, so DestroyDialog deletes the widget before the record.
class DialogWidget final : public QDialog {
   public:
    DialogWidget(HWND window, QWidget* owner) : QDialog(owner), m_window(window)
    {
        // The paint event covers the exposed area with the back buffer, so Qt need not clear it
        // first; clearing would add flicker.
        setAttribute(Qt::WA_OpaquePaintEvent);
        auto* keyMenu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
        // The widget is both the sender's parent and the context object, so the connection ends
        // with it and the lambda cannot run on a deleted dialog.
        QObject::connect(keyMenu, &QShortcut::activated, this,
                         [this] { SendMessageA(m_window, WM_SYSCOMMAND, SC_KEYMENU, ' '); });
        auto* close = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
        QObject::connect(close, &QShortcut::activated, this,
                         [this] { SendMessageA(m_window, WM_SYSCOMMAND, SC_CLOSE, 0); });
    }

    // Escape, as the dialog manager turns it into IDCANCEL.
    void reject() override { SendCommand(m_window, IDCANCEL, GetDlgItem(m_window, IDCANCEL)); }
    // Like reject(), this does not call the base class: the dialog stays open until the procedure
    // calls EndDialog, which goes through done() and so does not come back here.
    void accept() override { SendCommand(m_window, IDOK, GetDlgItem(m_window, IDOK)); }

   protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Tells EndPaint that the result is about to be copied to the screen. Without the flag
        // EndPaint would ask for another update from inside the paint event, and painting would
        // not come to rest.
        m_window->insidePaintEvent = true;
        // WM_PAINT goes out when something was invalidated or the widget changed size. Otherwise,
        // as when another window uncovered this one, the stored picture is enough.
        if (m_window->invalid || m_window->backBuffer.size() != size()) {
            SendMessageA(m_window, WM_PAINT, 0, 0);
        }
        // Cleared here too, since a procedure may handle WM_PAINT without calling BeginPaint; the
        // next exposure would then send the message again.
        m_window->invalid = false;
        m_window->insidePaintEvent = false;
        QPainter painter(this);
        // Source and target are the same rectangle, so just the exposed part is copied, pixel for
        // pixel.
        painter.drawImage(event->rect().topLeft(), m_window->backBuffer, event->rect());
    }

    void closeEvent(QCloseEvent* event) override
    {
        // The close box is the system menu's Close; the procedure decides.
        event->ignore();
        // Unless the procedure handles a step itself, SC_CLOSE leads to WM_CLOSE and that to
        // WM_COMMAND with IDCANCEL.
        SendMessageA(m_window, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QWidget* child = childAt(event->pos());
        // A control that can take the focus, such as an edit field, keeps its own right-click
        // behaviour. Statics have no focus policy, so a click on one counts as a click on the
        // dialog.
        if (child != nullptr && child->focusPolicy() != Qt::NoFocus) {
            event->ignore();
            return;
        }
        const QPoint at = event->globalPos();
        // The screen position travels as two 16-bit halves. The default handling reads them back
        // as signed, so a point left of or above the main screen keeps its sign.
        SendMessageA(m_window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_window),
                     MAKELPARAM(at.x(), at.y()));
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

// The frame statics: an outline only, so that what the dialog paints below
// shows through, as a frame control leaves its inside alone.
class FrameWidget final : public QWidget {
   public:
    FrameWidget(QWidget* parent, QColor colour) : QWidget(parent), m_colour(colour)
    {
        // Lets clicks through to the controls or the dialog beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

   protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(m_colour);
        // One less than the size in both directions, so that the right and bottom lines stay
        // inside the widget.
        painter.drawRect(0, 0, width() - 1, height() - 1);
    }

   private:
    QColor m_colour;
};

class IconWidget final : public QWidget {
   public:
    IconWidget(QWidget* parent, QImage image) : QWidget(parent), m_image(std::move(image))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

   protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Unscaled, from the top left corner; MakeControl sizes the widget to the icon unless
        // SS_CENTERIMAGE is set.
        painter.drawImage(0, 0, m_image);
    }

   private:
    QImage m_image;
};

// Makes the push button and wires its click to the dialog. The lambda reads the id from the record
// at the time of the click, so the record has to last as long as the button can be clicked.
QWidget* MakeButton(HWND control, QWidget* dialog, HWND dialogWindow)
{
    auto* button = new QPushButton(FromNarrow(control->text), dialog);
    // With this, Enter presses the button that has the focus; the BS_DEFPUSHBUTTON one takes Enter
    // when no other button is focused.
    button->setAutoDefault(true);
    if ((control->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        button->setDefault(true);
    }
    QObject::connect(button, &QPushButton::clicked, button,
                     [dialogWindow, control] { SendCommand(dialogWindow, control->id, control); });
    return button;
}

// The caller must have filled the record's style and text, as both are read here. Ownership of the
// result goes to `dialog`.
QWidget* MakeStatic(HWND control, const DialogItem& item, QWidget* dialog, HINSTANCE instance)
{
    switch (control->style & SS_TYPEMASK) {
        case SS_ICON: {
            HICON icon = nullptr;
            // A title that is neither an ordinal nor a name leaves the icon null, and an
            // IconWidget is made all the same.
            if (item.title.isOrdinal) {
                icon = LoadIconA(instance, MAKEINTRESOURCEA(item.title.ordinal));
            } else if (!item.title.name.empty()) {
                const std::string name = orvane::user::Utf8FromUtf16(item.title.name);
                icon = LoadIconA(instance, name.c_str());
            }
            return new IconWidget(dialog, orvane::user::PrimaryImageOf(icon));
        }
        case SS_BLACKFRAME:
            return new FrameWidget(dialog, orvane::user::ColourOf(GetSysColor(COLOR_WINDOWFRAME)));
        case SS_GRAYFRAME:
        case SS_ETCHEDFRAME:
            return new FrameWidget(dialog, QColor(160, 160, 160));
        case SS_WHITEFRAME:
            return new FrameWidget(dialog, Qt::white);
        // SS_LEFT, SS_CENTER, SS_RIGHT and SS_LEFTNOWORDWRAP end here, as does a type with no case
        // of its own. The masked value is compared whole, since the types are numbers and not
        // flags.
        default: {
            auto* label = new QLabel(StaticText(control->text, control->style), dialog);
            Qt::Alignment horizontal = Qt::AlignLeft;
            if ((control->style & SS_TYPEMASK) == SS_CENTER) {
                horizontal = Qt::AlignHCenter;
            } else if ((control->style & SS_TYPEMASK) == SS_RIGHT) {
                horizontal = Qt::AlignRight;
            }
            label->setAlignment(horizontal |
                                ((control->style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
            // Text wraps unless the type forbids it or SS_CENTERIMAGE asks for one vertically
            // centred line.
            label->setWordWrap((control->style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP &&
                               !(control->style & SS_CENTERIMAGE));
            return label;
        }
    }
}

QWidget* MakeEdit(HWND control, QWidget* dialog)
{
    auto* edit = new QLineEdit(FromNarrow(control->text), dialog);
    edit->setFrame((control->style & WS_BORDER) != 0 || (control->exStyle & WS_EX_CLIENTEDGE) != 0);
    edit->setReadOnly((control->style & ES_READONLY) != 0);
    if (control->style & ES_PASSWORD) {
        edit->setEchoMode(QLineEdit::Password);
    }
    // Keeps the record's text in step with typing, so WM_GETTEXT need not ask the widget.
    // textEdited does not fire for setText(), so SetWindowTextOf writes the record itself.
    QObject::connect(edit, &QLineEdit::textEdited, edit,
                     [control](const QString& text) { control->text = text.toUtf8().toStdString(); });
    return edit;
}

QWidget* MakeListBox(HWND control, QWidget* dialog)
{
    auto* list = new QListWidget(dialog);
    list->setFrameShape((control->style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
    list->setVerticalScrollBarPolicy((control->style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                                   : Qt::ScrollBarAlwaysOff);
    // A list box shows a horizontal scroll bar only for an extent set by its
    // owner, which this subset never sets.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

// Builds the record and widget of one template item. The factories read text, style and id from
// the record, so it is filled before the switch. Qt owns the widget through the dialog; the record
// is deleted by DestroyDialog.
HWND MakeControl(const DialogItem& item, HWND dialogWindow, const DialogFont& font, HINSTANCE instance)
{
    auto* control = new HWND__;
    control->parent = dialogWindow;
    control->id = item.id;
    control->style = item.style;
    control->exStyle = item.exStyle;
    // An ordinal title is a resource number and not text, so the window text stays empty.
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
        default:
            control->kind = WindowKind::Other;
            widget = new QWidget(dialog);
            break;
    }
    QRect area = MapDialogRect(font, item.x, item.y, item.cx, item.cy);
    if (control->kind == WindowKind::Static && (item.style & SS_TYPEMASK) == SS_ICON &&
        !(item.style & SS_CENTERIMAGE)) {
        // An icon static takes the size of its icon.
        area.setSize(QSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
    }
    widget->setGeometry(area);
    widget->setEnabled(!(item.style & WS_DISABLED));
    // Before the dialog itself is shown this just notes the wish: a control with WS_VISIBLE
    // appears along with the dialog, one without it stays hidden until ShowWindow.
    widget->setVisible((item.style & WS_VISIBLE) != 0);
    if (control->kind == WindowKind::Static || control->kind == WindowKind::Other) {
        widget->setFocusPolicy(Qt::NoFocus);
    } else {
        // WS_TABSTOP lets the control be reached by Tab and by click; without it a click alone
        // gives it the focus.
        widget->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    }
    // The first control of a template is the top of the z order.
    widget->lower();
    control->widget = widget;
    // The handle goes live once the record is complete. Until then SendMessageA ignores it and
    // returns 0.
    LiveWindows().insert(control);
    return control;
}

// Makes the record, the widget and the controls but shows nothing and calls no procedure, as
// `dialogProc` is still null. The caller must pass the result to DestroyDialog in the end.
HWND MakeDialog(const DialogTemplate& dialog, HINSTANCE instance, HWND owner)
{
    auto* window = new HWND__;
    window->kind = WindowKind::Dialog;
    window->parent = owner;
    window->style = dialog.style;
    window->exStyle = dialog.exStyle;
    window->text = orvane::user::Utf8FromUtf16(dialog.title);
    LiveWindows().insert(window);

    // A null owner yields a null parent widget, and the dialog then stands alone.
    auto* widget = new DialogWidget(window, orvane::user::WidgetOf(owner));
    window->widget = widget;
    // CustomizeWindowHint switches off Qt's default title bar parts, so those shown are the ones
    // the template's style asks for below.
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
    widget->setWindowFlags(flags);
    widget->setWindowTitle(FromNarrow(window->text));
    const DialogFont font = FontOf(dialog);
    // Set on the dialog before its controls are made, so they inherit the font; the palette below
    // reaches them the same way.
    widget->setFont(font.font);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, orvane::user::DialogBackground());
    palette.setColor(QPalette::Button, orvane::user::DialogBackground());
    widget->setPalette(palette);
    // The template's position is mapped along with the size, but just the size is used below.
    const QRect client = MapDialogRect(font, dialog.x, dialog.y, dialog.cx, dialog.cy);
    if (dialog.style & WS_THICKFRAME) {
        widget->resize(client.size());
    } else {
        widget->setFixedSize(client.size());
    }
    // 32 bits a pixel, which is what the 4 bytes given to GdiCreateSurfaceDC rely on. Filling it
    // gives the dialog its background even before the first erase.
    window->backBuffer = QImage(client.size(), QImage::Format_RGB32);
    window->backBuffer.fill(orvane::user::DialogBackground());
    // With both flags set, the first paint event sends WM_PAINT, and BeginPaint then sends
    // WM_ERASEBKGND.
    window->invalid = true;
    window->eraseBackground = true;
    for (const DialogItem& item : dialog.items) {
        // Template order is kept. GetDlgItem takes the first match in it, FirstTabStop the first
        // suitable control, and the z order in MakeControl follows from it as well.
        window->children.push_back(MakeControl(item, window, font, instance));
    }
    return window;
}

// Tears down a dialog made by MakeDialog. The order matters: the procedure is told first, then the
// handles go dead, then the widget is deleted, and the dialog's record last.
void DestroyDialog(HWND window)
{
    // Called while the controls still exist, so the procedure can read them a last time. The calls
    // are direct, so no default handling follows and the results are dropped.
    if (window->dialogProc != nullptr) {
        window->dialogProc(window, WM_DESTROY, 0, 0);
        window->dialogProc(window, WM_NCDESTROY, 0, 0);
    }
    for (HWND child : window->children) {
        // Erased before the delete, so that the set does not hold the address of freed memory.
        LiveWindows().erase(child);
        delete child;
    }
    window->children.clear();
    orvane::user::DestroySystemMenu(window->systemMenu);
    // From here on SendMessageA and GetDlgItem refuse the handle, so an event raised while the
    // widget goes away does not reach the procedure.
    LiveWindows().erase(window);
    // Takes the controls' widgets with it, as they are its Qt children. If Qt has deleted the
    // widget already, the pointer is null and nothing happens.
    delete window->widget.data();
    delete window;
}

HWND FirstTabStop(HWND dialog)
{
    for (HWND child : dialog->children) {
        // The style bits are tested and not the widgets: this runs before the dialog is shown,
        // when isVisible() would still be false for its controls.
        if ((child->style & WS_TABSTOP) && (child->style & WS_VISIBLE) && !(child->style & WS_DISABLED)) {
            return child;
        }
    }
    return nullptr;
}

// The messages whose result a dialog procedure returns itself; for all
// others a procedure that handles a message returns TRUE.
bool ProcedureReturnsResult(UINT message)
{
    return message == WM_INITDIALOG || message == WM_QUERYDRAGICON;
}

LRESULT CopyText(const std::string& text, WPARAM bufferMax, LPARAM buffer)
{
    auto* out = reinterpret_cast<char*>(buffer);
    // No room even for a terminator: nothing is written.
    if (out == nullptr || bufferMax == 0) {
        return 0;
    }
    // Leaves room for the terminator: "hello" into 4 bytes copies "hel" and returns 3. The result
    // does not count the terminator.
    const std::size_t count = std::min<std::size_t>(text.size(), bufferMax - 1);
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
    return static_cast<LRESULT>(count);
}

void SetWindowTextOf(HWND window, const std::string& text)
{
    window->text = text;
    QWidget* widget = window->widget;
    if (widget == nullptr) {
        return;
    }
    // The dialog case comes first because its text is a title. Static text passes through
    // StaticText again, so a new text loses its '&' marks as the first one did.
    if (window->kind == WindowKind::Dialog) {
        widget->setWindowTitle(FromNarrow(text));
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(FromNarrow(text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(StaticText(text, window->style));
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(FromNarrow(text));
    }
}

// The record's lines are the content and the widget mirrors them, so queries are answered from the
// record even when the widget is gone. Additions and resets must change both, or the indices would
// drift apart.
LRESULT ListBoxMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* list = qobject_cast<QListWidget*>(window->widget.data());
    switch (message) {
        case LB_ADDSTRING: {
            const char* text = reinterpret_cast<const char*>(lParam);
            std::string line = text != nullptr ? text : "";
            std::size_t index = window->lines.size();
            if (window->style & LBS_SORT) {
                // The place after the last line not greater than the new one, so equal lines keep
                // their order of arrival: "b" added to "a", "b", "c" gets index 2. The comparison
                // is by bytes, which puts "B" before "a".
                index = static_cast<std::size_t>(
                    std::upper_bound(window->lines.begin(), window->lines.end(), line) -
                    window->lines.begin());
            }
            window->lines.insert(window->lines.begin() + static_cast<std::ptrdiff_t>(index), line);
            if (list != nullptr) {
                // The same index as in `lines`; the widget is not left to sort by itself.
                list->insertItem(static_cast<int>(index), FromNarrow(line));
            }
            return static_cast<LRESULT>(index);
        }
        case LB_RESETCONTENT:
            window->lines.clear();
            if (list != nullptr) {
                list->clear();
            }
            return 0;
        case LB_GETCOUNT:
            return static_cast<LRESULT>(window->lines.size());
        case LB_GETTEXTLEN:
            // The index is unsigned, so one passed as -1 is huge and ends in LB_ERR as well.
            return wParam < window->lines.size() ? static_cast<LRESULT>(window->lines[wParam].size())
                                                 : LB_ERR;
        case LB_GETTEXT: {
            if (wParam >= window->lines.size() || lParam == 0) {
                return LB_ERR;
            }
            const std::string& line = window->lines[wParam];
            // Copies the whole line and its terminator without knowing the buffer's size: the
            // caller needs LB_GETTEXTLEN plus one byte.
            std::memcpy(reinterpret_cast<char*>(lParam), line.c_str(), line.size() + 1);
            return static_cast<LRESULT>(line.size());
        }
        default:
            return 0;
    }
}

// The text messages are answered alike for the kinds of control; what is left goes to the list box
// handling, or gives 0 for other kinds.
LRESULT ControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_SETTEXT:
            SetWindowTextOf(window, lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
            return TRUE;
        case WM_GETTEXT:
            return CopyText(window->text, wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(window->text.size());
        default:
            break;
    }
    if (window->kind == WindowKind::ListBox) {
        return ListBoxMessage(window, message, wParam, lParam);
    }
    return 0;
}

// What happens to a dialog's message when its procedure did not handle it, or passed it on through
// DefWindowProcA. Several cases send further messages, which go to the procedure first again, so
// it can step in at each stage.
LRESULT DefaultDialogMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_SETICON: {
            // A value other than ICON_SMALL is taken as the big slot.
            const int slot = wParam == ICON_SMALL ? 0 : 1;
            HICON previous = window->icons[slot];
            window->icons[slot] = reinterpret_cast<HICON>(lParam);
            if (window->widget != nullptr) {
                // The big icon is preferred; the small one is shown when there is no big one.
                HICON shown = window->icons[1] != nullptr ? window->icons[1] : window->icons[0];
                window->widget->setWindowIcon(orvane::user::QIconOf(shown));
            }
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_GETICON:
            return reinterpret_cast<LRESULT>(window->icons[wParam == ICON_SMALL ? 0 : 1]);
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // Painting nothing still matters: BeginPaint clears the invalid mark and sends the
            // erase message if one is due.
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
        case WM_ICONERASEBKGND:
            // For these messages `wParam` is the device context to fill. The result 1 says the
            // background is done, so BeginPaint leaves `fErase` FALSE.
            orvane::user::FillSurface(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_3DFACE));
            return 1;
        case WM_SYSCOMMAND:
            // The low four bits do not belong to the command: 0xF063 is read as 0xF060, SC_CLOSE.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    SendMessageA(window, WM_CLOSE, 0, 0);
                    break;
                case SC_MOVE:
                    // The native window exists just once Qt has created it, and the move is handed
                    // over to the window system.
                    if (window->widget != nullptr && window->widget->windowHandle() != nullptr) {
                        window->widget->windowHandle()->startSystemMove();
                    }
                    break;
                case SC_MINIMIZE:
                    ShowWindow(window, SW_MINIMIZE);
                    break;
                case SC_RESTORE:
                    ShowWindow(window, SW_RESTORE);
                    break;
                case SC_KEYMENU:
                    if (window->widget != nullptr) {
                        // Opened from the keyboard, the menu has no mouse position, so it is
                        // placed at the dialog's top left corner.
                        orvane::user::ShowSystemMenu(window, window->widget->mapToGlobal(QPoint(0, 0)));
                    }
                    break;
                default:
                    break;
            }
            return 0;
        case WM_CONTEXTMENU:
            // The halves are made signed again: 0xFFF6 is -10, a point on a screen to the left,
            // and not 65526.
            orvane::user::ShowSystemMenu(
                window, QPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))));
            return 0;
        case WM_CLOSE:
            // A dialog closes as its Cancel button would close it.
            SendCommand(window, IDCANCEL, GetDlgItem(window, IDCANCEL));
            return 0;
        case WM_SETTEXT:
            SetWindowTextOf(window, lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
            return TRUE;
        case WM_GETTEXT:
            return CopyText(window->text, wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(window->text.size());
        default:
            return 0;
    }
}

// Hands out a device context that draws straight into the dialog's back buffer. It holds a pointer
// to the pixels, so it must be released before BeginPaint replaces the buffer after a change of
// size. A control has no buffer and gets null.
HDC ProvideWindowDc(HWND window)
{
    if (!orvane::user::IsLiveWindow(window) || window->kind != WindowKind::Dialog ||
        window->backBuffer.isNull()) {
        return nullptr;
    }
    QImage& buffer = window->backBuffer;
    return GdiCreateSurfaceDC(buffer.bits(), buffer.bytesPerLine(), buffer.width(), buffer.height(), 4);
}

int ReleaseWindowDc(HWND window, HDC dc)
{
    // The context is deleted first and regardless of the window, which may have been destroyed in
    // the meantime.
    GdiDeleteSurfaceDC(dc);
    if (orvane::user::IsLiveWindow(window) && window->widget != nullptr) {
        // Brings what was drawn to the screen. `invalid` is left alone, so the paint event copies
        // the buffer without sending a WM_PAINT that could paint over it.
        window->widget->update();
    }
    return 1;
}

}  // namespace

namespace orvane::user {

bool IsLiveWindow(HWND window)
{
    // A lookup by address that does not read the record, so it also works for a handle whose
    // record is deleted.
    return window != nullptr && LiveWindows().count(window) != 0;
}

QWidget* WidgetOf(HWND window)
{
    // Callers must still check for null: a live record can have lost its widget.
    return IsLiveWindow(window) ? window->widget.data() : nullptr;
}

QColor DialogBackground()
{
    return ColourOf(GetSysColor(COLOR_3DFACE));
}

QColor ColourOf(COLORREF colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

void FillSurface(HDC dc, COLORREF colour)
{
    // No context, or one without pixels, is passed over quietly.
    if (dc == nullptr || dc->surface.topRow == nullptr) {
        return;
    }
    const HDC__::Surface& surface = dc->surface;
    for (LONG y = 0; y < surface.height; ++y) {
        // Rows are found through the stride and not the width, since a row may be padded.
        BYTE* pixel = surface.topRow + y * surface.stride;
        for (LONG x = 0; x < surface.width; ++x, pixel += surface.bytesPerPixel) {
            // The bytes lie in the order blue, green, red. A fourth byte is set to 0xFF, as
            // Format_RGB32 expects there.
            pixel[0] = GetBValue(colour);
            pixel[1] = GetGValue(colour);
            pixel[2] = GetRValue(colour);
            if (surface.bytesPerPixel == 4) {
                pixel[3] = 0xFF;
            }
        }
    }
}

// The two functions are local to this file, so the drawing side can reach window surfaces just
// through these pointers.
void InstallWindowDcHooks()
{
    GdiSetWindowDcHooks(ProvideWindowDc, ReleaseWindowDc);
}

}  // namespace orvane::user

// Runs a modal dialog from start to end: find and parse the template, build, initialise, show,
// loop until EndDialog, destroy. Returns EndDialog's value, or -1 when the dialog could not be
// made.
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
    // Needed before MakeDialog, because neither widgets nor font measurements work without the
    // application object.
    orvane::user::EnsureApplication();
    HWND window = MakeDialog(dialog, instance, parent);
    // Set after the controls are made, so that nothing reaches the procedure before WM_INITDIALOG.
    window->dialogProc = dialogProc;
    HWND firstTabStop = FirstTabStop(window);
    // Called before the dialog is shown, so the procedure can fill the controls unseen. TRUE asks
    // for the focus to go to the first tab stop; FALSE means the procedure has set it itself.
    const INT_PTR setFocus =
        dialogProc != nullptr
            ? dialogProc(window, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), initParam)
            : TRUE;
    // The procedure may call EndDialog while initialising; the dialog is then not shown at all.
    if (!window->ended) {
        auto* widget = static_cast<DialogWidget*>(window->widget.data());
        widget->setWindowModality(Qt::ApplicationModal);
        widget->show();
        // A new dialog becomes the active window, as on Windows.
        widget->activateWindow();
        if (setFocus && firstTabStop != nullptr && firstTabStop->widget != nullptr) {
            firstTabStop->widget->setFocus(Qt::OtherFocusReason);
        }
        // Asked again because showing and focusing can run the procedure, which may end the
        // dialog. Entering exec() after that would wait for an end that has already happened.
        if (!window->ended) {
            widget->exec();
        }
    }
    // Read out before DestroyDialog deletes the record.
    const INT_PTR result = window->result;
    DestroyDialog(window);
    return result;
}

// Marks the dialog as ended and stops its loop, but frees nothing: DialogBoxParamA does that after
// exec() returns, so the procedure can go on using the handle until it returns.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    if (!orvane::user::IsLiveWindow(dialog) || dialog->kind != WindowKind::Dialog) {
        return FALSE;
    }
    // Set before done(), so that the checks in DialogBoxParamA also see an end that comes before
    // the loop has started.
    dialog->ended = true;
    dialog->result = result;
    if (auto* widget = qobject_cast<QDialog*>(dialog->widget.data())) {
        // The 0 is not the dialog's result; that is taken from the record.
        widget->done(0);
    }
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    if (!orvane::user::IsLiveWindow(dialog)) {
        return nullptr;
    }
    // With duplicate ids the first control in template order wins. A control has no children, so
    // passing one finds nothing.
    for (HWND child : dialog->children) {
        if (child->id == id) {
            return child;
        }
    }
    return nullptr;
}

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
        // With no such control the caller still gets an empty string and not whatever the buffer
        // held.
        if (buffer != nullptr && bufferMax > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(control, buffer, bufferMax));
}

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    return orvane::user::IsLiveWindow(window)
               ? static_cast<BOOL>(SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)))
               : FALSE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int bufferMax)
{
    // Keeps a negative size from becoming a huge WPARAM below.
    if (!orvane::user::IsLiveWindow(window) || bufferMax <= 0) {
        return 0;
    }
    return static_cast<int>(
        SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(bufferMax), reinterpret_cast<LPARAM>(buffer)));
}

// Calls the handling directly and returns when it is done; nothing is queued. A control answers by
// itself, while a dialog's procedure is asked first and the default handling follows if it
// declines.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!orvane::user::IsLiveWindow(window)) {
        return 0;
    }
    if (window->kind != WindowKind::Dialog) {
        return ControlMessage(window, message, wParam, lParam);
    }
    if (window->dialogProc != nullptr) {
        const INT_PTR handled = window->dialogProc(window, message, wParam, lParam);
        if (ProcedureReturnsResult(message)) {
            // The answer to WM_INITDIALOG is returned even when it is 0, so no default handling
            // follows it. For WM_QUERYDRAGICON a 0 means no icon was given, and the default is
            // asked.
            if (handled != 0 || message == WM_INITDIALOG) {
                return handled;
            }
        } else if (handled != 0) {
            // The procedure's TRUE means just "handled" and is not the message's result, so the
            // sender gets 0.
            return 0;
        }
        // The procedure may have destroyed the window, and the default handling would then read a
        // deleted record.
        if (!orvane::user::IsLiveWindow(window)) {
            return 0;
        }
    }
    return DefaultDialogMessage(window, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!orvane::user::IsLiveWindow(window)) {
        return 0;
    }
    // Skips the dialog procedure, so a procedure can call this for a message it is handling
    // without being entered again.
    return window->kind == WindowKind::Dialog ? DefaultDialogMessage(window, message, wParam, lParam)
                                              : ControlMessage(window, message, wParam, lParam);
}

BOOL IsWindow(HWND window)
{
    return orvane::user::IsLiveWindow(window) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    return widget != nullptr && widget->isVisible() ? TRUE : FALSE;
}

BOOL IsIconic(HWND window)
{
    // isMinimized() is asked of top-level widgets alone, so a control gives FALSE.
    QWidget* widget = orvane::user::WidgetOf(window);
    return widget != nullptr && widget->isWindow() && widget->isMinimized() ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int command)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget == nullptr) {
        return FALSE;
    }
    // The earlier state is the result, so it is read before the widget changes.
    const BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
    switch (command) {
        case SW_HIDE:
            widget->hide();
            break;
        case SW_MINIMIZE:
            widget->showMinimized();
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
            widget->showNormal();
            break;
        default:
            widget->show();
            break;
    }
    return wasVisible;
}

HWND GetParent(HWND window)
{
    return orvane::user::IsLiveWindow(window) ? window->parent : nullptr;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL erase)
{
    // A null window means all dialogs: each live one is marked by a call of its own, while
    // controls are passed over.
    if (window == nullptr) {
        for (const HWND__* live : LiveWindows()) {
            if (live->kind == WindowKind::Dialog) {
                InvalidateRect(const_cast<HWND>(live), nullptr, erase);
            }
        }
        return TRUE;
    }
    if (!orvane::user::IsLiveWindow(window)) {
        return FALSE;
    }
    // The whole client area is repainted whatever the rectangle: painting
    // more than was invalidated is always allowed.
    if (window->kind == WindowKind::Dialog) {
        window->invalid = true;
        // A pending erase is kept: a call with `erase` FALSE does not cancel an earlier one with
        // TRUE.
        window->eraseBackground = window->eraseBackground || erase != FALSE;
    }
    if (window->widget != nullptr) {
        // Only schedules a paint event, so several calls in a row end in one repaint. UpdateWindow
        // is the one that does not wait.
        window->widget->update();
    }
    return TRUE;
}

BOOL UpdateWindow(HWND window)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget == nullptr) {
        return FALSE;
    }
    // Paints at once and not on the next turn of the event loop, so pending WM_PAINT work is done
    // before this returns if the widget is visible.
    widget->repaint();
    return TRUE;
}

// Prepares the back buffer, opens a device context on it and sends the erase message if one is
// due. Each successful call needs an EndPaint, which deletes the context.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint)
{
    if (paint == nullptr) {
        return nullptr;
    }
    // Cleared before the checks, so that after a failure `hdc` is null and EndPaint turns the
    // structure down.
    std::memset(paint, 0, sizeof *paint);
    if (!orvane::user::IsLiveWindow(window) || window->kind != WindowKind::Dialog ||
        window->widget == nullptr) {
        return nullptr;
    }
    const QSize size = window->widget->size();
    // Must come before the context is made, as that points into the buffer's pixels. The old
    // picture is dropped, so the whole area is marked for painting.
    if (window->backBuffer.size() != size) {
        window->backBuffer = QImage(size, QImage::Format_RGB32);
        window->backBuffer.fill(orvane::user::DialogBackground());
        window->invalid = true;
    }
    QImage& buffer = window->backBuffer;
    paint->hdc = GdiCreateSurfaceDC(buffer.bits(), buffer.bytesPerLine(), buffer.width(), buffer.height(), 4);
    // With nothing invalid `rcPaint` stays empty; otherwise it is the whole client area, since
    // InvalidateRect keeps no smaller rectangle.
    if (window->invalid) {
        paint->rcPaint = RECT{0, 0, buffer.width(), buffer.height()};
    }
    // Remembered and cleared before the message goes out, so a BeginPaint made while it is being
    // handled does not erase a second time.
    const bool erase = window->eraseBackground;
    window->invalid = false;
    window->eraseBackground = false;
    if (erase) {
        paint->fErase =
            SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) != 0 ? FALSE : TRUE;
    }
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    if (paint == nullptr || paint->hdc == nullptr) {
        // Turns away what a failed BeginPaint leaves behind.
        return FALSE;
    }
    GdiDeleteSurfaceDC(paint->hdc);
    // A paint sent outside the widget's own paint event still has to reach
    // the screen.
    if (orvane::user::IsLiveWindow(window) && !window->insidePaintEvent && window->widget != nullptr) {
        window->widget->update();
    }
    return TRUE;
}

// Gives screen coordinates: for a dialog with its frame and title bar, for a control its own area.
BOOL GetWindowRect(HWND window, LPRECT rect)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget == nullptr || rect == nullptr) {
        return FALSE;
    }
    QRect area;
    if (widget->isWindow()) {
        area = widget->frameGeometry();
    } else {
        area = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    }
    *rect = RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget == nullptr || rect == nullptr) {
        return FALSE;
    }
    *rect = RECT{0, 0, widget->width(), widget->height()};
    return TRUE;
}

// Changes the point in place, and leaves it as it was when the call fails. ClientToScreen does the
// reverse.
BOOL ScreenToClient(HWND window, LPPOINT point)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget == nullptr || point == nullptr) {
        return FALSE;
    }
    const QPoint local = widget->mapFromGlobal(QPoint(point->x, point->y));
    *point = POINT{local.x(), local.y()};
    return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget == nullptr || point == nullptr) {
        return FALSE;
    }
    const QPoint global = widget->mapToGlobal(QPoint(point->x, point->y));
    *point = POINT{global.x(), global.y()};
    return TRUE;
}

DWORD GetSysColor(int index)
{
    switch (index) {
        case COLOR_WINDOW:
            return RGB(255, 255, 255);
        case COLOR_WINDOWFRAME:
            return RGB(100, 100, 100);
        case COLOR_3DFACE:
            return RGB(240, 240, 240);
        // Other indices give black, with no sign that the colour is not known here.
        default:
            return RGB(0, 0, 0);
    }
}
