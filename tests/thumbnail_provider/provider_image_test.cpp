// The thumbnail provider DLL as a file: built for the toolchain's machine,
// exporting the five entry points COM and regsvr32 look up by name (the
// fifth, DllInstall, registers for the current user alone) and nothing
// else, and importing only the system's own DLLs (the C and C++ runtimes
// are linked in), so that it loads on any Windows as it is; and
// its version resource, the project's version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "tests/windows/pe_resources.h"

TEST(ProviderImage, ExportsTheComEntryPointsAndImportsOnlySystemDlls)
{
    const auto facts = peres::ReadImageFacts(ORVANE_PROVIDER_DLL_FILE);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->machine, sizeof(void*) == 8 ? 0x8664 : 0x014C);
    std::vector<std::string> exports = facts->exportedNames;
    std::sort(exports.begin(), exports.end());
    EXPECT_EQ(exports, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllInstall",
                                                 "DllRegisterServer", "DllUnregisterServer"}));
    const std::set<std::string> system = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL",  "ADVAPI32.DLL",
                                          "SHELL32.DLL",  "OLE32.DLL",  "MSVCRT.DLL", "SHLWAPI.DLL"};
    EXPECT_FALSE(facts->importedDlls.empty());
    for (std::string dll : facts->importedDlls) {
        std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::toupper(c); });
        EXPECT_EQ(system.count(dll), 1u) << dll << " is not one of the system's own DLLs";
    }
}

TEST(ProviderImage, VersionResourceIsTheProjectsForADll)
{
    const auto resources = peres::ReadResources(ORVANE_PROVIDER_DLL_FILE);
    ASSERT_TRUE(resources);
    const peres::Bytes* data = resources->Find(16, 1);  // RT_VERSION
    ASSERT_NE(data, nullptr) << "no version resource";
    const auto version = peres::DecodeVersion(*data);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->fileVersionMs, ORVANE_VERSION_MS);
    EXPECT_EQ(version->fileVersionLs, ORVANE_VERSION_LS);
    EXPECT_EQ(version->fileType, 0x00000002u);  // VFT_DLL
    ASSERT_FALSE(version->strings.empty());
    for (const auto& table : version->strings) {
        EXPECT_EQ(table.second.count("FileVersion") ? table.second.at("FileVersion") : "",
                  ORVANE_VERSION_TEXT);
        EXPECT_EQ(table.second.count("OriginalFilename") ? table.second.at("OriginalFilename") : "",
                  "OrvaneThumbnailProvider.dll");
    }
}
