// Push buttons: a click goes to the dialog as WM_COMMAND with BN_CLICKED.

#include <QPushButton>

#include "platform/user/window_internal.h"

namespace orvane::user {

QWidget* MakeButton(HWND control, QWidget* dialog, HWND dialogWindow)
{
    auto* button = new QPushButton(FromNarrow(control->text), dialog);
    button->setAutoDefault(true);
    if ((control->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        button->setDefault(true);
    }
    QObject::connect(button, &QPushButton::clicked, button,
                     [dialogWindow, control] { SendCommand(dialogWindow, control->id, control); });
    return button;
}

}  // namespace orvane::user
