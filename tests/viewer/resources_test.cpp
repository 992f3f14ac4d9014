// The program's compiled resources as the window subset reads them: the two
// dialog templates, string 101, the nine icon images, the version and the
// manifest; and the reader's answers to malformed bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/resource.h"
#include "platform/user/dialog_template.h"
#include "platform/user/icon_image.h"
#include "platform/user/res_file.h"
#include "platform/win32_user.h"

namespace {

using orvane::res::ControlClass;
using orvane::res::DialogTemplate;

// Copies one resource of the running program into a vector. A resource that is not found comes
// back as an empty vector, not as a failure here, so the caller's parse or size check is what
// reports it.
std::vector<std::uint8_t> ResourceBytes(LPCSTR name, LPCSTR type)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, name, type);
    if (resource == nullptr) {
        return {};
    }
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, resource)));
    return std::vector<std::uint8_t>(data, data + SizeofResource(module, resource));
}

// Fetches dialog template id and parses it. A failed parse is recorded with EXPECT_TRUE, which
// does not stop the test, so the caller goes on with whatever the parser left in the dialog.
DialogTemplate Template(int id)
{
    const std::vector<std::uint8_t> bytes = ResourceBytes(MAKEINTRESOURCEA(id), RT_DIALOG);
    DialogTemplate dialog;
    EXPECT_TRUE(orvane::res::ParseDialogTemplate(bytes.data(), bytes.size(), dialog));
    return dialog;
}

struct ExpectedItem {
    ControlClass kind;
    int id;
    // A null pointer means that ExpectItems skips the title, as for a title that is an ordinal or
    // a text left open. An empty string is different: it demands an empty title.
    const char16_t* text;
    int x, y, cx, cy;
    // ExpectItems adds the two bits itself and then compares for equality, so a row must list the
    // remaining style bits in full.
    DWORD style;  // besides WS_CHILD | WS_VISIBLE
};

void ExpectItems(const DialogTemplate& dialog, const std::vector<ExpectedItem>& expected)
{
    // A different count ends this helper before the loop indexes both lists in step. ASSERT
    // returns from the helper alone, so the calling test carries on after it.
    ASSERT_EQ(dialog.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Adds the control's place, counted from 1, to each failure message below.
        SCOPED_TRACE("control " + std::to_string(i + 1));
        const auto& item = dialog.items[i];
        const auto& want = expected[i];
        EXPECT_EQ(item.Class(), want.kind);
        EXPECT_EQ(item.id, want.id);
        if (want.text != nullptr) {
            // The form is checked first, because a title is either an ordinal or a text and name
            // has meaning for the text form.
            EXPECT_FALSE(item.title.isOrdinal);
            EXPECT_EQ(item.title.name, want.text);
        }
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
        // An exact match, so an extra bit fails as well as a missing one. The OK button's row,
        // BS_DEFPUSHBUTTON | WS_TABSTOP, becomes 0x50010001 once the child and visible bits are
        // added.
        EXPECT_EQ(item.style, want.style | WS_CHILD | WS_VISIBLE) << std::hex << item.style;
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(item.helpId, 0u);
    }
}

TEST(ProgramResources, MainDialogTemplateHasEveryStyleSizeFontAndControl)
{
    const DialogTemplate dialog = Template(IDD_ORVANE_DIALOG);
    EXPECT_TRUE(dialog.extended);
    EXPECT_EQ(dialog.style, 0x90C800C8u);
    EXPECT_EQ(dialog.exStyle, 0x00040000u);
    EXPECT_EQ(dialog.helpId, 0u);
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    // Sizes and positions in a dialog template are in dialog units, which scale with the dialog's
    // font, not in pixels.
    EXPECT_EQ(dialog.cx, 521);
    EXPECT_EQ(dialog.cy, 244);
    EXPECT_EQ(dialog.title, u"Orvane");
    // An ordinal of 0 is accepted as meaning no menu. An ordinal other than 0 fails here, and a
    // named menu fails on the next line.
    EXPECT_FALSE(dialog.menu.isOrdinal && dialog.menu.ordinal != 0);
    EXPECT_TRUE(dialog.menu.name.empty());
    EXPECT_TRUE(dialog.windowClass.name.empty());
    EXPECT_TRUE(dialog.hasFont);
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.weight, 0);
    EXPECT_FALSE(dialog.italic);
    EXPECT_EQ(dialog.charset, 1);
    EXPECT_EQ(dialog.typeface, u"MS Shell Dlg");
    // Rows stand in template order, which is also the order Windows uses for tabbing and for
    // WS_GROUP groups, so swapping two controls fails even if each one is otherwise unchanged.
    // BS_PUSHBUTTON, SS_LEFT and ES_LEFT are 0 and are written for the reader.
    ExpectItems(
        dialog,
        {
            {ControlClass::Button, IDOK, u"OK", 464, 7, 50, 16, BS_DEFPUSHBUTTON | WS_TABSTOP},
            {ControlClass::Button, IDCANCEL, u"Cancel", 464, 25, 50, 16, BS_PUSHBUTTON | WS_TABSTOP},
            {ControlClass::Button, 1002, u"Open", 7, 7, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
            {ControlClass::Static, -1, u"File Name:", 7, 23, 51, 14, SS_LEFT | SS_CENTERIMAGE | WS_GROUP},
            {ControlClass::Edit, 1005, u"", 68, 23, 285, 14,
             ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
            {ControlClass::Static, 1007, u"", 223, 41, 225, 180, SS_BLACKFRAME | SS_CENTERIMAGE},
            {ControlClass::ListBox, 1008, nullptr, 7, 41, 189, 113,
             LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP},
        });
}

TEST(ProgramResources, AboutBoxTemplateHasItsIconTextsAndButton)
{
    const DialogTemplate dialog = Template(IDD_ABOUTBOX);
    EXPECT_TRUE(dialog.extended);
    // Differs from the main dialog's 0x90C800C8 by the bit 0x10000000, WS_VISIBLE, which this
    // template does not set.
    EXPECT_EQ(dialog.style, 0x80C800C8u);
    EXPECT_EQ(dialog.exStyle, 0u);
    EXPECT_EQ(dialog.cx, 235);
    EXPECT_EQ(dialog.cy, 55);
    EXPECT_EQ(dialog.title, u"About Orvane");
    EXPECT_EQ(dialog.typeface, u"MS Shell Dlg");
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.charset, 1);
    ExpectItems(dialog, {
                            {ControlClass::Static, -1, nullptr, 11, 17, 20, 20, SS_ICON},
                            {ControlClass::Static, -1, u"Orvane Version 1.0", 40, 10, 119, 8,
                             SS_LEFT | SS_NOPREFIX | WS_GROUP},
                            {ControlClass::Static, -1, nullptr, 40, 25, 119, 8, SS_LEFT | WS_GROUP},
                            {ControlClass::Button, IDOK, u"OK", 178, 7, 50, 16,
                             BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
                        });
    // The table passes a null text for the icon control because its title is a number. That number
    // is checked here: it must name the program's icon group.
    const auto& icon = dialog.items[0].title;
    EXPECT_TRUE(icon.isOrdinal);
    EXPECT_EQ(icon.ordinal, IDR_MAINFRAME);
    // The wording of the second line is left open, but it must not be empty.
    EXPECT_FALSE(dialog.items[2].title.name.empty());
}

TEST(ProgramResources, String101IsTheAboutEntryAndLoadStringTruncates)
{
    char text[64];
    // LoadStringA returns the characters copied without the terminator: the text below has 16.
    EXPECT_EQ(LoadStringA(GetModuleHandleA(nullptr), IDS_ABOUTBOX, text, sizeof text), 16);
    EXPECT_STREQ(text, "&About Orvane...");
    char small[5];
    // A buffer of 5 leaves room for 4 characters and the terminator, so the text is cut to "&Abo"
    // and the result is 4, not the full length of 16.
    EXPECT_EQ(LoadStringA(GetModuleHandleA(nullptr), IDS_ABOUTBOX, small, sizeof small), 4);
    EXPECT_STREQ(small, "&Abo");
    // Strings 100 and 102 share 101's block but do not exist.
    for (UINT missing : {100u, 102u, 9999u}) {
        // Puts a character in the buffer first, so that the empty string seen afterwards must have
        // been written by the failed call and is not left from an earlier one. 9999 lies in a
        // different block from 101, so a missing block is tried as well as a missing string.
        text[0] = 'x';
        EXPECT_EQ(LoadStringA(GetModuleHandleA(nullptr), missing, text, sizeof text), 0) << missing;
        EXPECT_EQ(text[0], '\0');
    }
}

TEST(ProgramResources, IconGroupHoldsNineImagesOfThreeSizesAndDepths)
{
    const std::vector<std::uint8_t> group = ResourceBytes(MAKEINTRESOURCEA(IDR_MAINFRAME), RT_GROUP_ICON);
    std::vector<orvane::res::IconGroupEntry> entries;
    ASSERT_TRUE(orvane::res::ParseIconGroup(group.data(), group.size(), entries));
    // The loops below take nine entries by a running index, so any other count must stop the test
    // here.
    ASSERT_EQ(entries.size(), 9u);
    std::size_t index = 0;
    // The order of the entries is part of the check: sizes from large to small and, within a size,
    // depths from low to high. Index 4, for example, must be the 32 pixel image with 8 bits.
    for (int size : {48, 32, 16}) {
        for (int bits : {4, 8, 24}) {
            SCOPED_TRACE(std::to_string(size) + " px, " + std::to_string(bits) + " bits");
            const auto& entry = entries[index++];
            EXPECT_EQ(entry.width, size);
            EXPECT_EQ(entry.height, size);
            EXPECT_EQ(entry.bitCount, bits);
            // The directory keeps the colour count in one byte. 4 bits give 16 colours, while the
            // 256 of 8 bits do not fit and are written as 0, as are deeper images.
            EXPECT_EQ(entry.colourCount, bits == 4 ? 16 : 0);
            // The group holds just the directory. The pixels are in a separate RT_ICON resource,
            // found through the entry's iconId.
            const std::vector<std::uint8_t> image = ResourceBytes(MAKEINTRESOURCEA(entry.iconId), RT_ICON);
            EXPECT_EQ(image.size(), entry.bytes);
            orvane::res::IconImage decoded;
            ASSERT_TRUE(orvane::res::DecodeIconImage(image.data(), image.size(), decoded));
            EXPECT_EQ(decoded.width, size);
            // The decoder reports the visible height. The stored bitmap header counts the colour
            // rows and the mask rows together, which is twice this.
            EXPECT_EQ(decoded.height, size);
            EXPECT_EQ(decoded.bitCount, bits);
            // The artwork is a tile: opaque in the middle, clear at the corner.
            const auto middle = static_cast<std::size_t>(size / 2 * size + size / 2);
            // Pixels lie row after row, so the centre of a 48 pixel image is at 24 * 48 + 24 =
            // 1176. The shift by 24 leaves the alpha byte: 0xFF is opaque and 0 is clear.
            EXPECT_EQ(decoded.argb[middle] >> 24, 0xFFu);
            EXPECT_EQ(decoded.argb[0] >> 24, 0u);
        }
    }
}

TEST(ProgramResources, VersionIs1_0_0_4AndManifestIsAnEmptyAssembly)
{
    const std::vector<std::uint8_t> version = ResourceBytes(MAKEINTRESOURCEA(1), RT_VERSION);
    // The fixed part follows the "VS_VERSION_INFO" key, aligned to 4 bytes.
    const std::size_t fixed = (6 + 2 * 16 + 3) & ~std::size_t{3};
    // Three 16-bit words (6 bytes) and the key of 15 letters plus terminator (32 bytes) make 38,
    // which rounds up to 40. The fixed part is 52 bytes long, so at least 92 are needed before the
    // copy below.
    ASSERT_GE(version.size(), fixed + 52);
    std::uint32_t words[13];
    // Copying the bytes avoids reading 32-bit values through a pointer into a byte buffer, which
    // need not be aligned for them.
    std::memcpy(words, version.data() + fixed, sizeof words);
    // The signature also proves the offset: had the fixed part been looked for in the wrong place,
    // this value would not match.
    EXPECT_EQ(words[0], 0xFEEF04BDu);
    // Each version number is split over two words, with two 16-bit parts in each: 0x00010000 is 1
    // and 0, and 0x00000004 in the next is 0 and 4, giving 1.0.0.4.
    EXPECT_EQ(words[2], 0x00010000u);  // file version 1.0
    EXPECT_EQ(words[3], 0x00000004u);  // .0.4
    EXPECT_EQ(words[4], 0x00010000u);  // product version 1.0
    EXPECT_EQ(words[5], 0x00000004u);
    EXPECT_EQ(words[7], 0u);           // no file flags
    EXPECT_EQ(words[8], 0x00000004u);  // 32-bit Windows
    EXPECT_EQ(words[9], 0x00000001u);  // an application

    // 24 is the resource type of a manifest, and 1 is the id under which a program carries its
    // own.
    const std::vector<std::uint8_t> manifest = ResourceBytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    const std::string text(manifest.begin(), manifest.end());
    EXPECT_NE(text.find("<assembly"), std::string::npos);
    EXPECT_NE(text.find("manifestVersion=\"1.0\""), std::string::npos);
    // A dependency element is how a manifest asks for other assemblies, such as a newer version of
    // the common controls, so none may appear.
    EXPECT_EQ(text.find("dependency"), std::string::npos);
}

TEST(ResourceReader, NamesMatchWithoutCaseAndOrdinalsOnlyOrdinals)
{
    using orvane::res::ResourceId;
    EXPECT_TRUE(ResourceId::Name(u"Static").Matches(ResourceId::Name(u"STATIC")));
    // A name that is merely a prefix of the other does not match.
    EXPECT_FALSE(ResourceId::Name(u"Static").Matches(ResourceId::Name(u"Statics")));
    EXPECT_TRUE(ResourceId::Ordinal(5).Matches(ResourceId::Ordinal(5)));
    // The name "5" and the number 5 are different ids, even though they print alike.
    EXPECT_FALSE(ResourceId::Ordinal(5).Matches(ResourceId::Name(u"5")));
    EXPECT_EQ(FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999), RT_DIALOG), nullptr);
    // Only the program's own module is known here.
    static char notAModule;
    // The About box exists in the program, so a null result here can come from the module handle
    // alone.
    EXPECT_EQ(
        FindResourceA(reinterpret_cast<HMODULE>(&notAModule), MAKEINTRESOURCEA(IDD_ABOUTBOX), RT_DIALOG),
        nullptr);
}

// Every truncation of a real template, icon group and icon image is refused
// (or, for the directory, reported) without reading past the bytes given.
TEST(ResourceReader, TruncatedBytesAreRefusedNotOverread)
{
    const std::vector<std::uint8_t> dialog = ResourceBytes(MAKEINTRESOURCEA(IDD_ORVANE_DIALOG), RT_DIALOG);
    for (std::size_t size = 0; size < dialog.size() - 3; ++size) {
        // Each prefix is copied into a vector of its own instead of passing a smaller size for the
        // full buffer, so a read past the end leaves the vector's data and a memory checker can
        // notice it.
        std::vector<std::uint8_t> cut(dialog.begin(), dialog.begin() + static_cast<std::ptrdiff_t>(size));
        DialogTemplate parsed;
        EXPECT_FALSE(orvane::res::ParseDialogTemplate(cut.data(), cut.size(), parsed)) << size;
    }
    const std::vector<std::uint8_t> group = ResourceBytes(MAKEINTRESOURCEA(IDR_MAINFRAME), RT_GROUP_ICON);
    for (std::size_t size = 0; size < group.size(); ++size) {
        std::vector<orvane::res::IconGroupEntry> entries;
        std::vector<std::uint8_t> cut(group.begin(), group.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(orvane::res::ParseIconGroup(cut.data(), cut.size(), entries)) << size;
    }
    const std::vector<std::uint8_t> icon = ResourceBytes(MAKEINTRESOURCEA(1), RT_ICON);
    ASSERT_FALSE(icon.empty());
    // The bitmap header is 40 bytes long: 39 cuts it one byte short, 41 leaves it whole with
    // almost nothing after it, and half the size ends amid the image data.
    for (std::size_t size : {std::size_t{0}, std::size_t{39}, std::size_t{41}, icon.size() / 2}) {
        std::vector<std::uint8_t> cut(icon.begin(), icon.begin() + static_cast<std::ptrdiff_t>(size));
        orvane::res::IconImage decoded;
        EXPECT_FALSE(orvane::res::DecodeIconImage(cut.data(), cut.size(), decoded)) << size;
    }
    // A header that claims a huge icon asks for no buffer.
    std::vector<std::uint8_t> huge = icon;
    const std::uint32_t side = 1u << 30;
    // Offset 4 is the width field of the bitmap header. At 4 bytes a pixel, one row of 2^30 pixels
    // would take 2^32 bytes, which wraps to 0 in 32-bit arithmetic, so the width must be refused
    // before a size is worked out from it.
    std::memcpy(huge.data() + 4, &side, 4);
    orvane::res::IconImage decoded;
    EXPECT_FALSE(orvane::res::DecodeIconImage(huge.data(), huge.size(), decoded));

    // A .res image whose entry claims more bytes than there are.
    std::vector<std::uint8_t> res(32, 0);
    // Both fields are little-endian 32-bit values. The header uses up all 32 bytes, so none of the
    // 255 claimed data bytes is there.
    res[0] = 0xFF;  // data size 255, header size 32
    res[4] = 32;
    orvane::res::ResourceDirectory directory;
    EXPECT_FALSE(directory.Parse(res.data(), res.size()));
    // The refused entry must not be left in the list either.
    EXPECT_TRUE(directory.Entries().empty());
}

TEST(ResourceReader, ClassicTemplateWithSixteenBitIdsParses)
{
    // DIALOG 0,0,10,20 "T" with one button, id -1, class 0x80, text "B".
    std::vector<std::uint8_t> bytes = {
        0x00, 0x00, 0xC0, 0x80,                          // style WS_POPUP | WS_CAPTION | 0x... low bits 0
        0x00, 0x00, 0x00, 0x00,                          // ex style
        0x01, 0x00,                                      // one item
        0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x14, 0x00,  // x, y, cx, cy
        0x00, 0x00,                                      // no menu
        0x00, 0x00,                                      // standard class
        'T',  0x00, 0x00, 0x00,                          // title "T"
        0x00, 0x00,                                      // pad to 4
        0x00, 0x00, 0x01, 0x50,                          // item style
        0x00, 0x00, 0x00, 0x00,                          // item ex style
        0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00,  // x, y, cx, cy
        0xFF, 0xFF,                                      // id -1
        0xFF, 0xFF, 0x80, 0x00,                          // class Button
        'B',  0x00, 0x00, 0x00,                          // text "B"
        0x00, 0x00,                                      // no creation data
    };
    DialogTemplate dialog;
    ASSERT_TRUE(orvane::res::ParseDialogTemplate(bytes.data(), bytes.size(), dialog));
    // An extended template starts with the 16-bit words 1 and 0xFFFF. This one starts with its
    // style, and that is how the two formats are told apart.
    EXPECT_FALSE(dialog.extended);
    EXPECT_EQ(dialog.cx, 10);
    EXPECT_EQ(dialog.cy, 20);
    EXPECT_EQ(dialog.title, u"T");
    // Item records start on 4-byte boundaries. The header with its title takes 26 bytes, so the
    // button starts at 28, and a reader that ignored the two bytes of padding would misread all
    // its fields.
    ASSERT_EQ(dialog.items.size(), 1u);
    // The classic format stores the id in 16 bits, so 0xFFFF has to be sign-extended to -1 and not
    // read as 65535.
    EXPECT_EQ(dialog.items[0].id, -1);
    // In the class field 0xFFFF announces an ordinal, and the next word, 0x0080, is the predefined
    // button class.
    EXPECT_EQ(dialog.items[0].Class(), ControlClass::Button);
    EXPECT_EQ(dialog.items[0].title.name, u"B");
    EXPECT_EQ(dialog.items[0].cy, 4);
}

}  // namespace
