// The Qt application under the window subset, the common controls'
// initialisation, system metrics, and the program's arguments.

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "platform/user/window_internal.h"

int __argc = 0;
char** __argv = nullptr;

namespace orvane::user {

void InstallWindowDcHooks();

void EnsureApplication()
{
    static bool configured = false;
    if (QCoreApplication::instance() == nullptr) {
        // A program that did not make the application itself gets one that
        // lives as long as the process.
        static int argc = 1;
        static char name[] = "orvane";
        static char* argv[] = {name, nullptr};
        static QApplication* application = new QApplication(argc, argv);
        static_cast<void>(application);
    }
    if (!configured) {
        configured = true;
        // Only EndDialog ends a modal loop; a dialog that hides must never
        // end the others.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        InstallWindowDcHooks();
    }
}

}  // namespace orvane::user

void InitCommonControls()
{
    orvane::user::EnsureApplication();
}

int GetSystemMetrics(int index)
{
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXSCREEN:
        case SM_CYSCREEN: {
            if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
                return 0;
            }
            const QScreen* screen = QGuiApplication::primaryScreen();
            if (screen == nullptr) {
                return 0;
            }
            return index == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
        }
        default:
            return 0;
    }
}
