// Edit controls: one line of text that the user can change.

#include <QLineEdit>

#include "platform/user/window_internal.h"

namespace orvane::user {

QWidget* MakeEdit(HWND control, QWidget* dialog)
{
    auto* edit = new QLineEdit(FromNarrow(control->text), dialog);
    edit->setFrame((control->style & WS_BORDER) != 0 || (control->exStyle & WS_EX_CLIENTEDGE) != 0);
    edit->setReadOnly((control->style & ES_READONLY) != 0);
    if (control->style & ES_PASSWORD) {
        edit->setEchoMode(QLineEdit::Password);
    }
    QObject::connect(edit, &QLineEdit::textEdited, edit,
                     [control](const QString& text) { control->text = text.toUtf8().toStdString(); });
    return edit;
}

}  // namespace orvane::user
