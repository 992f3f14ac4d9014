// The resources linked into Orvane.exe, read back from the built file: the
// two dialog templates with their exact styles, fonts, sizes and controls, the
// system-menu string, the icon group, the version resource and the manifest.
// Also what kind of program the file is: 32-bit x86, GUI subsystem, and only
// the system's own DLLs imported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/windows/pe_resources.h"

#ifndef ORVANE_EXE
#error "ORVANE_EXE names the built program"
#endif

namespace {

using peres::DialogItem;
using peres::DialogTemplate;
using peres::Resources;

// Resource types are numbered in the file, and lookups here go by type number and then by id.
constexpr std::uint32_t kIcon = 3;
constexpr std::uint32_t kDialog = 5;
constexpr std::uint32_t kGroupIcon = 14;
constexpr std::uint32_t kVersion = 16;
constexpr std::uint32_t kManifest = 24;
constexpr std::uint32_t kEnglishUs = 0x0409;

// Predefined window classes appear in a template as these ordinals instead of as names.
constexpr std::uint16_t kButton = 0x0080;
constexpr std::uint16_t kEdit = 0x0081;
constexpr std::uint16_t kStatic = 0x0082;
constexpr std::uint16_t kListBox = 0x0083;

// Reads the program file on the first call and keeps the result, so the tests share one parsed
// copy and the pointers that Find returns into it stay valid between calls. If reading fails, each
// call records a failure and returns an empty set, so that the test reaches its own checks instead
// of using an empty optional.
const Resources& Program()
{
    static const std::optional<Resources> resources = peres::ReadResources(ORVANE_EXE);
    if (!resources) {
        static const Resources none;
        ADD_FAILURE() << "cannot read the resources of " << ORVANE_EXE;
        return none;
    }
    return *resources;
}

// Finds and decodes an extended dialog template. A template that is absent and one that does not
// decode both come back as nullopt, so the caller must test the result before using it.
std::optional<DialogTemplate> Dialog(std::uint32_t id)
{
    const peres::Bytes* data = Program().Find(kDialog, id);
    if (data == nullptr) {
        return std::nullopt;
    }
    return peres::DecodeDialogEx(*data);
}

// A control as a template row: class, id, text (or icon ordinal), place,
// size and style; help id and extended style are checked to be 0 apart.
struct Control {
    std::uint16_t windowClass;
    // Signed, because controls that the program does not address carry the id -1.
    std::int32_t id;
    // An ordinal title is written as # and its number, so that one string field serves both kinds
    // of title.
    std::string text;
    int x, y, cx, cy;
    std::uint32_t style;
};

// Turns a decoded item into the form of the expected rows. The About box's icon, whose title is
// the ordinal 128, gets the text "#128". The class is taken as an ordinal without a test here;
// ExpectControls checks that it is one.
Control AsControl(const DialogItem& item)
{
    std::string text = item.title.text;
    if (item.title.isOrdinal) {
        text = "#" + std::to_string(item.title.ordinal);
    }
    return {item.windowClass.ordinal, item.id, text, item.x, item.y, item.cx, item.cy, item.style};
}

// Compares all eight fields. A field added to Control must also be added to both lists here, or a
// difference in it would go unnoticed.
bool operator==(const Control& a, const Control& b)
{
    return std::tie(a.windowClass, a.id, a.text, a.x, a.y, a.cx, a.cy, a.style) ==
           std::tie(b.windowClass, b.id, b.text, b.x, b.y, b.cx, b.cy, b.style);
}

// GoogleTest prints a Control through this when two rows differ, for example: class 0x80 id 1 "OK"
// at 464,7 size 50x16 style 0x50010001. The stream is set back to decimal after each hexadecimal
// number, because the setting would otherwise stay on for whatever is printed next.
std::ostream& operator<<(std::ostream& out, const Control& c)
{
    return out << "class 0x" << std::hex << c.windowClass << std::dec << " id " << c.id << " \"" << c.text
               << "\" at " << c.x << "," << c.y << " size " << c.cx << "x" << c.cy << " style 0x" << std::hex
               << c.style << std::dec;
}

// Checks all of a template but its controls. What differs between the two dialogs comes in as
// parameters; the position, the missing menu, the standard class and the font are the same for
// both and are fixed here. No check stops the others, so one run shows each difference.
void ExpectFrame(const DialogTemplate& dialog, std::uint32_t style, std::uint32_t exStyle, int cx, int cy,
                 const std::string& title)
{
    EXPECT_EQ(dialog.helpId, 0u);
    EXPECT_EQ(dialog.style, style);
    EXPECT_EQ(dialog.exStyle, exStyle);
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, cx);
    EXPECT_EQ(dialog.cy, cy);
    EXPECT_FALSE(dialog.menu.isOrdinal);
    EXPECT_EQ(dialog.menu.text, "");  // no menu
    EXPECT_FALSE(dialog.windowClass.isOrdinal);
    EXPECT_EQ(dialog.windowClass.text, "");  // the standard dialog class
    EXPECT_EQ(dialog.title, title);
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.weight, 0);
    EXPECT_EQ(dialog.italic, 0);
    EXPECT_EQ(dialog.charset, 1);
    EXPECT_EQ(dialog.typeface, "MS Shell Dlg");
}

void ExpectControls(const DialogTemplate& dialog, const std::vector<Control>& expected)
{
    // Stops before the loop would index past the shorter list. The return is from this helper, not
    // from the test that called it.
    ASSERT_EQ(dialog.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DialogItem& item = dialog.items[i];
        // Checked apart because a Control keeps just the class ordinal, so the comparison below
        // could not tell a class given by name.
        EXPECT_TRUE(item.windowClass.isOrdinal) << "control " << i + 1;
        EXPECT_EQ(AsControl(item), expected[i]) << "control " << i + 1;
        EXPECT_EQ(item.helpId, 0u) << "control " << i + 1;
        EXPECT_EQ(item.exStyle, 0u) << "control " << i + 1;
        // The controls carry no creation data after their titles.
        EXPECT_EQ(item.extraBytes, 0u) << "control " << i + 1;
    }
}

// Window and control style bits, by their Windows values.
constexpr std::uint32_t kChildVisible = 0x40000000 | 0x10000000;  // WS_CHILD | WS_VISIBLE
// On a top-level window this bit and the next mean the maximize and minimize boxes. They mean tab
// stop and group here because they are applied to child controls.
constexpr std::uint32_t kTabStop = 0x00010000;
constexpr std::uint32_t kGroup = 0x00020000;
constexpr std::uint32_t kBorder = 0x00800000;

TEST(AppResources, AboutBoxTemplate)
{
    const std::optional<DialogTemplate> about = Dialog(100);
    // Must be fatal, since the lines below dereference the optional.
    ASSERT_TRUE(about) << "no extended dialog template 100";
    ExpectFrame(*about, 0x80C800C8, 0, 235, 55, "About Orvane");
    // Counted here as well as in ExpectControls, because the third item is read before that helper
    // runs.
    ASSERT_EQ(about->items.size(), 4u);
    // The second line's text is the program's own choice: take it as it is.
    const std::string secondLine = about->items[2].title.text;
    // The text read from the file goes into the expected row, so the row comparison cannot fail on
    // it. This is the one check on its content.
    EXPECT_FALSE(secondLine.empty());
    ExpectControls(*about, {
                               {kStatic, -1, "#128", 11, 17, 20, 20, kChildVisible | 0x3 /*SS_ICON*/},
                               {kStatic, -1, "Orvane Version 1.0", 40, 10, 119, 8,
                                kChildVisible | kGroup | 0x80 /*SS_NOPREFIX*/},
                               {kStatic, -1, secondLine, 40, 25, 119, 8, kChildVisible | kGroup},
                               {kButton, 1, "OK", 178, 7, 50, 16,
                                kChildVisible | kGroup | kTabStop | 0x1 /*BS_DEFPUSHBUTTON*/},
                           });
}

TEST(AppResources, MainDialogTemplate)
{
    const std::optional<DialogTemplate> main = Dialog(102);
    ASSERT_TRUE(main) << "no extended dialog template 102";
    ExpectFrame(*main, 0x90C800C8, 0x00040000, 521, 244, "Orvane");
    // The low 16 bits of a style belong to the control's class, so one value can mean several
    // things: 0x1 is BS_DEFPUSHBUTTON on a button but LBS_NOTIFY on a list box, and 0x80 is
    // SS_NOPREFIX on a static but ES_AUTOHSCROLL on an edit control.
    constexpr std::uint32_t kCentreImage = 0x200;  // SS_CENTERIMAGE
    // The bits are combined and compared whole. The list box's row, for example, comes to
    // 0x50B10101.
    ExpectControls(
        *main,
        {
            {kButton, 1, "OK", 464, 7, 50, 16, kChildVisible | kTabStop | 0x1},
            {kButton, 2, "Cancel", 464, 25, 50, 16, kChildVisible | kTabStop},
            {kButton, 1002, "Open", 7, 7, 50, 14, kChildVisible | kTabStop},
            {kStatic, -1, "File Name:", 7, 23, 51, 14, kChildVisible | kGroup | kCentreImage},
            {kEdit, 1005, "", 68, 23, 285, 14, kChildVisible | kBorder | kTabStop | 0x80 /*ES_AUTOHSCROLL*/},
            {kStatic, 1007, "", 223, 41, 225, 180, kChildVisible | kCentreImage | 0x7 /*SS_BLACKFRAME*/},
            {kListBox, 1008, "", 7, 41, 189, 113,
             kChildVisible | kBorder | kTabStop | 0x00200000 /*WS_VSCROLL*/ | 0x00100000 /*WS_HSCROLL*/ |
                 0x1 /*LBS_NOTIFY*/ | 0x100 /*LBS_NOINTEGRALHEIGHT*/},
        });
}

TEST(AppResources, TemplatesStringAndVersionAreUsEnglish)
{
    // Comparing whole lists means that the resource must exist in US English and in no other
    // language. A second translation would fail here.
    const std::vector<std::uint32_t> english{kEnglishUs};
    EXPECT_EQ(Program().Languages(kDialog, 100), english);
    EXPECT_EQ(Program().Languages(kDialog, 102), english);
    // Type 6 holds the strings, in blocks of 16. String 101 is in block 101 / 16 + 1 = 7, which
    // covers the ids 96 to 111, so the language is that of the whole block.
    EXPECT_EQ(Program().Languages(6, 101 / 16 + 1), english);
    EXPECT_EQ(Program().Languages(kVersion, 1), english);
}

TEST(AppResources, SystemMenuString)
{
    // Comparing with a filled optional makes a missing string fail as a mismatch, distinct from a
    // string that is present but empty.
    EXPECT_EQ(peres::FindString(Program(), 101), std::optional<std::string>("&About Orvane..."));
}

TEST(AppResources, IconGroupHoldsNineImages)
{
    const peres::Bytes* group = Program().Find(kGroupIcon, 128);
    ASSERT_NE(group, nullptr) << "no icon group 128";
    const auto entries = peres::DecodeIconGroup(*group);
    ASSERT_TRUE(entries);
    // Collects size and depth pairs, so the order of the entries in the group does not matter
    // here.
    std::set<std::tuple<std::int32_t, std::uint16_t>> found;
    for (const peres::IconGroupEntry& entry : *entries) {
        EXPECT_EQ(entry.width, entry.height);
        // The group holds just the directory, so each image is fetched as a resource of its own by
        // the id in its entry.
        const peres::Bytes* image = Program().Find(kIcon, entry.iconId);
        ASSERT_NE(image, nullptr) << "icon image " << entry.iconId << " is missing";
        EXPECT_EQ(image->size(), entry.bytes);
        const auto bitmap = peres::DecodeIconImage(*image);
        ASSERT_TRUE(bitmap) << "icon image " << entry.iconId;
        // The image itself must be what the directory says.
        EXPECT_EQ(bitmap->width, static_cast<std::int32_t>(entry.width));
        // The bitmap header counts the colour rows and the mask rows together, so a 48 pixel icon
        // has a stored height of 96.
        EXPECT_EQ(bitmap->height, 2 * static_cast<std::int32_t>(entry.height));  // colour and mask
        EXPECT_EQ(bitmap->bitCount, entry.bitCount);
        // The pair is taken from the image and not from its directory entry, so the final
        // comparison rests on what is really stored.
        found.insert({bitmap->width, bitmap->bitCount});
    }
    const std::set<std::tuple<std::int32_t, std::uint16_t>> wanted = {
        {48, 4}, {48, 8}, {48, 24}, {32, 4}, {32, 8}, {32, 24}, {16, 4}, {16, 8}, {16, 24}};
    // The set drops duplicates, so the count is needed too: nine entries and nine distinct pairs
    // leave no room for a repeated image.
    EXPECT_EQ(entries->size(), 9u);
    EXPECT_EQ(found, wanted);
}

TEST(AppResources, VersionIsTheProjectsInTheFixedPartAndTheStrings)
{
    const peres::Bytes* data = Program().Find(kVersion, 1);
    ASSERT_NE(data, nullptr) << "no version resource";
    const auto version = peres::DecodeVersion(*data);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->signature, 0xFEEF04BDu);
    // The expected values come from the ORVANE_VERSION macros, so a new version number needs no
    // edit in this test. MS holds the first two parts of the number and LS the last two, 16 bits
    // each.
    EXPECT_EQ(version->fileVersionMs, ORVANE_VERSION_MS);
    EXPECT_EQ(version->fileVersionLs, ORVANE_VERSION_LS);
    EXPECT_EQ(version->productVersionMs, ORVANE_VERSION_MS);
    EXPECT_EQ(version->productVersionLs, ORVANE_VERSION_LS);
    // The mask says which flag bits are valid, so a bit outside it is ignored.
    EXPECT_EQ(version->fileFlags & version->fileFlagsMask, 0u);
    EXPECT_EQ(version->fileOs, 0x00000004u);    // VOS__WINDOWS32
    EXPECT_EQ(version->fileType, 0x00000001u);  // VFT_APP
    // Without this the loop would pass with no string table to look at.
    ASSERT_FALSE(version->strings.empty());
    for (const auto& table : version->strings) {
        // English (United States), Unicode code page.
        EXPECT_EQ(table.first, "040904b0");
        // The key is looked up first because at() throws when it is absent. A missing entry is
        // compared as an empty string instead.
        EXPECT_EQ(table.second.count("FileVersion") ? table.second.at("FileVersion") : "", ORVANE_VERSION_TEXT);
        EXPECT_EQ(table.second.count("ProductVersion") ? table.second.at("ProductVersion") : "", ORVANE_VERSION_TEXT);
    }
}

// The manifest's text with the XML declaration and all white space gone.
std::string Squeezed(const peres::Bytes& data)
{
    std::string text(data.begin(), data.end());
    // rfind with position 0 tests just the start of the text. The three bytes are the UTF-8 byte
    // order mark, which must go first, or the XML declaration would not be found at the start.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    if (text.rfind("<?xml", 0) == 0) {
        text.erase(0, text.find("?>") + 2);
    }
    // Spaces between attributes go too, so <assembly manifestVersion="1.0"> becomes
    // <assemblymanifestVersion="1.0">, and the text searched for below must contain no spaces. The
    // unsigned char parameter matters: isspace is undefined for negative values, which bytes above
    // 127 could become as plain char.
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
               text.end());
    return text;
}

TEST(AppResources, ManifestIsAnEmptyAssembly)
{
    const peres::Bytes* data = Program().Find(kManifest, 1);
    ASSERT_NE(data, nullptr) << "no manifest of type 24, id 1";
    const std::string squeezed = Squeezed(*data);
    // One assembly element of manifest version 1.0, with nothing inside it.
    const std::string open = "<assembly";
    // The element must come first, so a comment or another element ahead of it fails. It is fatal
    // because the positions below are counted from this tag.
    ASSERT_EQ(squeezed.rfind(open, 0), 0u) << squeezed;
    const std::size_t tagEnd = squeezed.find('>');
    ASSERT_NE(tagEnd, std::string::npos);
    const std::string attributes = squeezed.substr(open.size(), tagEnd - open.size());
    EXPECT_NE(attributes.find("manifestVersion=\"1.0\""), std::string::npos) << attributes;
    // An empty element can be written in two ways. In <assembly .../> the slash is the last
    // character before the closing bracket, so it ends up at the end of attributes.
    const bool selfClosed = !attributes.empty() && attributes.back() == '/';
    // What follows the opening tag must be nothing for the short form and exactly the end tag for
    // the long one, so any child element, text or comment fails.
    EXPECT_EQ(squeezed.substr(tagEnd + 1), selfClosed ? "" : "</assembly>") << squeezed;
}

// Compares import names in upper case, because Windows ignores case in DLL names and the import
// table may spell them either way. A name added to the set must therefore be in upper case. An
// empty list fails, so that an import table that yielded no names does not pass as a clean one.
void ExpectOnlySystemDlls(const std::vector<std::string>& imported)
{
    const std::set<std::string> system = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL",    "COMCTL32.DLL",
                                          "COMDLG32.DLL", "MSVCRT.DLL", "ADVAPI32.DLL", "SHELL32.DLL",
                                          "OLE32.DLL",    "SHLWAPI.DLL"};
    EXPECT_FALSE(imported.empty());
    // Takes each name by value, since it is changed to upper case in place and the caller's list
    // is const.
    for (std::string dll : imported) {
        std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::toupper(c); });
        EXPECT_EQ(system.count(dll), 1u) << dll << " is not one of the system's own DLLs";
    }
}

TEST(AppResources, IsA32BitGuiProgramUsingOnlySystemDlls)
{
    const auto facts = peres::ReadImageFacts(ORVANE_EXE);
    ASSERT_TRUE(facts);
    // Checked on the built file, so a 64-bit build fails here whatever the build settings say.
    EXPECT_EQ(facts->machine, 0x014C);  // IMAGE_FILE_MACHINE_I386
    EXPECT_EQ(facts->subsystem, 2);     // IMAGE_SUBSYSTEM_WINDOWS_GUI
    ExpectOnlySystemDlls(facts->importedDlls);
}

#ifdef ORVANE_CLI_EXE
// zlib is linked in statically: no zlib1.dll to ship beside it.
TEST(AppResources, OrvaneCliIsA32BitConsoleProgramUsingOnlySystemDlls)
{
    const auto facts = peres::ReadImageFacts(ORVANE_CLI_EXE);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->machine, 0x014C);  // IMAGE_FILE_MACHINE_I386
    // The console subsystem is what sets this program apart from Orvane.exe, which must have 2.
    // Machine type and allowed DLLs are the same for both.
    EXPECT_EQ(facts->subsystem, 3);     // IMAGE_SUBSYSTEM_WINDOWS_CUI
    ExpectOnlySystemDlls(facts->importedDlls);
}
#endif

}  // namespace
