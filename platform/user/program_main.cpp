// The program's entry off Windows: makes the Qt application from the real
// arguments, keeps them where the Windows runtime keeps them, and calls the
// program's WinMain as the Windows runtime would.

#include <QApplication>
#include <string>

#include "platform/user/window_internal.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("orvane"));
    __argc = argc;
    __argv = argv;
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (!commandLine.empty()) {
            commandLine += ' ';
        }
        const std::string argument = argv[i];
        const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
        commandLine += quote ? "\"" + argument + "\"" : argument;
    }
    orvane::user::EnsureApplication();
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
