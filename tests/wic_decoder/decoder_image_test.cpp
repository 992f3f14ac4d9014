// The decoder DLL as a file: built for the toolchain's machine, exporting
// the four entry points COM and regsvr32 look up by name and nothing else,
// and importing only the system's own DLLs (the C and C++ runtimes are
// linked in), so that it loads on any Windows as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "tests/windows/pe_resources.h"

TEST(WicDecoderImage, ExportsTheComEntryPointsAndImportsOnlySystemDlls)
{
    const auto facts = peres::ReadImageFacts(ORVANE_WIC_DECODER_DLL_FILE);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->machine, sizeof(void*) == 8 ? 0x8664 : 0x014C);
    std::vector<std::string> exports = facts->exportedNames;
    std::sort(exports.begin(), exports.end());
    EXPECT_EQ(exports, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                                 "DllUnregisterServer"}));
    const std::set<std::string> system = {"KERNEL32.DLL", "USER32.DLL",       "GDI32.DLL",  "ADVAPI32.DLL",
                                          "SHELL32.DLL",  "OLE32.DLL",        "MSVCRT.DLL", "SHLWAPI.DLL",
                                          "PROPSYS.DLL",  "WINDOWSCODECS.DLL"};
    EXPECT_FALSE(facts->importedDlls.empty());
    for (std::string dll : facts->importedDlls) {
        std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::toupper(c); });
        EXPECT_EQ(system.count(dll), 1u) << dll << " is not one of the system's own DLLs";
    }
}
