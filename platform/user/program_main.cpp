// The program's entry off Windows: makes the Qt application from the real
// arguments, keeps them where the Windows runtime keeps them, and calls the
// program's WinMain as the Windows runtime would. --version and --help are
// answered first, as every Linux program answers them, without a display.

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/user/window_internal.h"

namespace {

// The program's name as installed and the build's version (the project's).
constexpr const char* kProgramName = ORVANE_PROGRAM_NAME;
constexpr const char* kVersion = ORVANE_VERSION;

// True when argv asks only for the version or the usage, which are printed.
bool AnswerInformationRequest(int argc, char** argv)
{
    if (argc != 2) {
        return false;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", kProgramName, kVersion);
        return true;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::printf(
            "Usage: %s [FILE.psd]\n"
            "A viewer for Photoshop documents (PSD, version 1): shows the composite image and\n"
            "its depth, size and resolution. FILE is opened at start, as if chosen with Open.\n"
            "\n"
            "  --help     print this help and exit\n"
            "  --version  print the version and exit\n"
            "\n"
            "See %s(1) for more.\n",
            kProgramName, kProgramName);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (AnswerInformationRequest(argc, argv)) {
        return 0;
    }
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
