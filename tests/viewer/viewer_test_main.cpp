// The viewer tests run in one Qt application on the offscreen platform
// unless told otherwise, so that they need no display.

#include <gtest/gtest.h>

#include <QApplication>

#include "platform/framework/afxwin.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The arguments left after those of Qt and GoogleTest are flags only,
    // so that no dialog finds a file to open on the command line.
    __argc = argc;
    __argv = argv;
    char commandLine[] = "";
    AfxWinInit(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    return RUN_ALL_TESTS();
}
