/*
 * Opens a PE file as raw bytes, turns its headers into a section map, and uses that map to follow
 * addresses to resources, imports and exports. ReadResources and ReadImageFacts each load the file
 * and build the map with ReadLayout, since OffsetOf can translate nothing without it. The decoders
 * work separately, on one resource's bytes such as Resources::Find returns. Parsing goes through
 * Cursor, whose failed reads give zeros, so a result counts only once Ok() has been checked.
 * Failure is reported as an empty optional, not by an exception or a partial result.
 */
#include "tests/windows/pe_resources.h"

#include <fstream>
#include <iterator>
#include <tuple>

namespace peres {

namespace {

// Bounds-checked little-endian reads over a byte range; a read past the end
// sets `ok` to false and gives 0, so that decoders check once at the end.
class Cursor {
   public:
    // Keeps a reference to the bytes, so the vector must outlive the cursor and stay unchanged
    // while it is in use.
    Cursor(const Bytes& data, std::size_t offset = 0) : m_data(data), m_offset(offset) {}

    std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Take(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Take(4)); }
    // Reinterprets the 16 bits as signed, so 0xFFFF becomes -1; dialog coordinates can be
    // negative.
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }

    // A zero-terminated UTF-16 string, narrowed to ASCII ('?' for the rest).
    std::string WideString()
    {
        // Running out of data also ends the loop: the failed read gives 0, which looks like the
        // terminator, and Ok() then tells the two apart.
        std::string text;
        while (m_ok) {
            const std::uint16_t unit = U16();
            if (unit == 0) {
                break;
            }
            text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
        return text;
    }

    // The first unit decides the form: 0xFFFF announces an ordinal in the next unit, 0 means the
    // field is absent, and any other value is already the first character of a string.
    NameOrOrdinal NameOrOrd()
    {
        NameOrOrdinal name;
        const std::uint16_t first = U16();
        if (first == 0xFFFF) {
            name.isOrdinal = true;
            name.ordinal = U16();
        } else if (first != 0) {
            // Steps back over the unit just read, so that WideString sees the whole text. A failed
            // read cannot get here, as it gives 0.
            m_offset -= 2;
            name.text = WideString();
        }
        return name;
    }

    // Moves to the next multiple of four counted from `base`, so with base 0 an offset of 18
    // becomes 20 and 20 stays. No bounds are checked here; Ok() notices an offset beyond the data.
    void AlignTo4(std::size_t base)
    {
        while ((m_offset - base) % 4 != 0) {
            ++m_offset;
        }
    }
    void Skip(std::size_t bytes) { m_offset += bytes; }
    std::size_t Offset() const { return m_offset; }
    void Seek(std::size_t offset) { m_offset = offset; }
    // Skip and Seek move without a check, so the offset is tested here as well as the flag. An
    // offset equal to the size is fine: everything has been consumed. A failed read stays recorded
    // even if Seek later goes back into range.
    bool Ok() const { return m_ok && m_offset <= m_data.size(); }

   private:
    std::uint64_t Take(std::size_t bytes)
    {
        // The offset is compared with the size before the subtraction, which would otherwise wrap
        // round to a huge count. On failure the offset stays where it was.
        if (!m_ok || m_offset > m_data.size() || m_data.size() - m_offset < bytes) {
            m_ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            // The first byte is the lowest: 4D 5A in the file gives 0x5A4D.
            value |= std::uint64_t{m_data[m_offset + i]} << (8 * i);
        }
        m_offset += bytes;
        return value;
    }

    const Bytes& m_data;
    std::size_t m_offset;
    bool m_ok = true;
};

std::optional<Bytes> ReadFile(const std::string& path)
{
    // Binary mode matters on Windows, where text mode would translate line ends and shift every
    // later offset.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The virtual fields place the section in memory relative to the image base; the raw fields place
// its bytes in the file.
struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

// The parts of the PE headers that the readers need.
struct PeLayout {
    std::uint16_t machine = 0;
    std::uint16_t subsystem = 0;
    std::uint32_t exportRva = 0;
    std::uint32_t importRva = 0;
    std::uint32_t resourceRva = 0;
    std::uint32_t resourceSize = 0;
    std::vector<Section> sections;

    // The file offset of an address, or nothing outside every section's data.
    std::optional<std::size_t> OffsetOf(std::uint32_t rva, const Bytes& file) const
    {
        for (const Section& section : sections) {
            // A section can be larger in memory than in the file, or the reverse through file
            // padding, so the larger size decides whether an address belongs to it. With address
            // 0x1000, virtual size 0x300, raw size 0x200 and raw offset 0x400, RVA 0x1010 gives
            // file offset 0x410, while 0x1250 lies in the part without file bytes and gives
            // nothing.
            const std::uint64_t extent = std::max(section.virtualSize, section.rawSize);
            if (rva >= section.virtualAddress && rva - section.virtualAddress < extent) {
                const std::uint64_t into = rva - section.virtualAddress;
                if (into >= section.rawSize || section.rawOffset + into >= file.size()) {
                    return std::nullopt;
                }
                return static_cast<std::size_t>(section.rawOffset + into);
            }
        }
        return std::nullopt;
    }
};

// Follows the DOS header to the PE signature, then reads the file header, the optional header, its
// data directories and the section table. Only the last check tells whether the header and section
// reads stayed inside the file.
std::optional<PeLayout> ReadLayout(const Bytes& file)
{
    Cursor dos(file);
    if (dos.U16() != 0x5A4D) {  // "MZ"
        return std::nullopt;
    }
    // The DOS header stores the offset of the PE signature at 0x3C.
    dos.Seek(0x3C);
    const std::size_t peOffset = dos.U32();
    Cursor pe(file, peOffset);
    if (pe.U32() != 0x00004550) {  // "PE\0\0"
        return std::nullopt;
    }
    PeLayout layout;
    layout.machine = pe.U16();
    const std::uint16_t sectionCount = pe.U16();
    // Passes over the time stamp and the symbol table's offset and count, four bytes each.
    pe.Skip(12);
    const std::uint16_t optionalSize = pe.U16();
    pe.Skip(2);
    // Remembered as the base for the fixed offsets below and for finding the section table.
    const std::size_t optional = pe.Offset();
    const std::uint16_t magic = pe.U16();
    // 0x10B marks the 32-bit optional header, PE32, and 0x20B the 64-bit one, PE32+.
    if (magic != 0x10B && magic != 0x20B) {
        return std::nullopt;
    }
    const bool plus = magic == 0x20B;
    // The subsystem is at 68 in both forms: PE32+ has an image base four bytes wider but lacks the
    // four-byte BaseOfData field.
    pe.Seek(optional + 68);
    layout.subsystem = pe.U16();
    // Four stack and heap sizes before this field are eight bytes wide in PE32+ instead of four,
    // which moves the count from 92 to 108.
    pe.Seek(optional + (plus ? 108 : 92));
    const std::uint32_t directoryCount = pe.U32();
    // A directory beyond the declared count leaves its fields at 0, which the readers take as "the
    // file has none". Each entry has eight bytes, so in PE32 the resource entry, index 2, is at 96
    // + 16 = 112.
    const auto directory = [&](std::uint32_t index, std::uint32_t& rva, std::uint32_t* size) {
        if (index < directoryCount) {
            Cursor entry(file, optional + (plus ? 112 : 96) + 8 * index);
            rva = entry.U32();
            const std::uint32_t length = entry.U32();
            if (size != nullptr) {
                *size = length;
            }
        }
    };
    directory(0, layout.exportRva, nullptr);
    directory(1, layout.importRva, nullptr);
    directory(2, layout.resourceRva, &layout.resourceSize);
    // The section table starts where the optional header ends by its declared size, which depends
    // on how many directories it holds.
    Cursor table(file, optional + optionalSize);
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        // A section header has 40 bytes: an 8-byte name, the four fields read here, and 16 bytes
        // of relocation, line number and flag fields skipped below.
        table.Skip(8);
        Section section{};
        section.virtualSize = table.U32();
        section.virtualAddress = table.U32();
        section.rawSize = table.U32();
        section.rawOffset = table.U32();
        table.Skip(16);
        layout.sections.push_back(section);
    }
    if (!pe.Ok() || !table.Ok()) {
        return std::nullopt;
    }
    return layout;
}

// Walks the three levels of the resource directory (type, id, language).
bool WalkResources(const Bytes& file, const PeLayout& layout, Resources& out)
{
    const std::optional<std::size_t> base = layout.OffsetOf(layout.resourceRva, file);
    if (!base) {
        // No resource directory at all is a success with an empty result; an address that maps to
        // no file data is a failure.
        return layout.resourceRva == 0;
    }
    struct Level {
        // Calls itself once per level. Offsets in the tree count from `base`, the start of the
        // resource directory, and `path` is shared by all levels, each overwriting its own slot.
        static bool Walk(const Bytes& file, const PeLayout& layout, std::size_t base, std::uint32_t offset,
                         int depth, std::uint32_t path[3], Resources& out)
        {
            Cursor directory(file, base + offset);
            // Skips the flags, time stamp and version to reach the two entry counts.
            directory.Skip(12);
            const std::uint32_t named = directory.U16();
            const std::uint32_t numbered = directory.U16();
            if (!directory.Ok()) {
                return false;
            }
            for (std::uint32_t i = 0; i < named + numbered; ++i) {
                const std::uint32_t name = directory.U32();
                const std::uint32_t target = directory.U32();
                if (!directory.Ok()) {
                    return false;
                }
                if ((name & 0x80000000u) != 0) {
                    continue;  // named by a string
                }
                path[depth] = name;
                const bool subdirectory = (target & 0x80000000u) != 0;
                // Type and id entries must lead to a subdirectory and language entries to data.
                // This also limits the recursion to three levels, so a directory that points back
                // to itself cannot loop without end.
                if (subdirectory != (depth < 2)) {
                    return false;
                }
                if (subdirectory) {
                    if (!Walk(file, layout, base, target & 0x7FFFFFFFu, depth + 1, path, out)) {
                        return false;
                    }
                    continue;
                }
                // The data entry is found by an offset from `base`, but it gives the data's place
                // as an RVA, which has to go through the section map.
                Cursor data(file, base + target);
                const std::uint32_t rva = data.U32();
                const std::uint32_t size = data.U32();
                const std::optional<std::size_t> at = layout.OffsetOf(rva, file);
                // OffsetOf returns only offsets below the file size, so the subtraction cannot
                // wrap, whereas adding `size` to the offset might on a 32-bit build.
                if (!data.Ok() || !at || file.size() - *at < size) {
                    return false;
                }
                const auto first = file.begin() + static_cast<std::ptrdiff_t>(*at);
                // Copies the bytes, so the result doesn't depend on the file buffer. A repeated
                // type, id and language replaces the earlier entry.
                out.entries[ResourceKey{path[0], path[1], path[2]}] =
                    Bytes(first, first + static_cast<std::ptrdiff_t>(size));
            }
            return true;
        }
    };
    std::uint32_t path[3] = {};
    return Level::Walk(file, layout, *base, 0, 0, path, out);
}

// Stops at the zero byte or at the end of the file, so an unterminated name gives what is there.
std::string AsciiAt(const Bytes& file, std::size_t offset)
{
    std::string text;
    while (offset < file.size() && file[offset] != 0) {
        text.push_back(static_cast<char>(file[offset++]));
    }
    return text;
}

// A node of the version resource: key, value and children, DWORD-aligned.
struct VersionNode {
    std::string key;
    std::uint16_t valueLength = 0;
    std::uint16_t type = 0;
    std::size_t valueOffset = 0;
    std::size_t childrenOffset = 0;
    std::size_t end = 0;
};

// Reads one node without its children; `limit` is the end of its parent. For a root at 0 with the
// key "VS_VERSION_INFO", the header takes 6 bytes and the key 32 with its zero, so the value
// starts at 38 rounded up to 40; a value of 52 bytes puts the children at 92.
std::optional<VersionNode> ReadVersionNode(const Bytes& data, std::size_t offset, std::size_t limit)
{
    Cursor cursor(data, offset);
    VersionNode node;
    const std::uint16_t length = cursor.U16();
    node.valueLength = cursor.U16();
    node.type = cursor.U16();
    node.key = cursor.WideString();
    // Alignment counts from the start of the resource, not of the node.
    cursor.AlignTo4(0);
    node.valueOffset = cursor.Offset();
    // Text values count UTF-16 units, binary ones bytes.
    const std::size_t valueBytes = node.type == 1 ? 2u * node.valueLength : node.valueLength;
    cursor.Skip(valueBytes);
    cursor.AlignTo4(0);
    node.childrenOffset = cursor.Offset();
    node.end = offset + length;
    // The minimum of 6, the size of the three leading fields, also guarantees that VersionChildren
    // moves forward with each node.
    if (!cursor.Ok() || length < 6 || node.end > limit || node.valueOffset + valueBytes > node.end) {
        return std::nullopt;
    }
    // The node's length may leave out the padding after its value, so the aligned offset can pass
    // the end: with an end of 46 it would be 48. Clamping makes such a node simply childless.
    node.childrenOffset = std::min(node.childrenOffset, node.end);
    return node;
}

// Reads siblings one after another until fewer than 6 bytes remain. `ok` is only ever set to false
// here, so one flag can collect the outcome of many calls; children read before a bad one are
// still returned.
std::vector<VersionNode> VersionChildren(const Bytes& data, const VersionNode& parent, bool& ok)
{
    std::vector<VersionNode> children;
    std::size_t offset = parent.childrenOffset;
    while (offset + 6 <= parent.end) {
        const std::optional<VersionNode> child = ReadVersionNode(data, offset, parent.end);
        if (!child) {
            ok = false;
            break;
        }
        children.push_back(*child);
        offset = child->end;
        // Siblings start on a multiple of four, though a node's length need not include the
        // padding: an end of 46 leads to the next node at 48.
        while (offset % 4 != 0) {
            ++offset;
        }
    }
    return children;
}

}  // namespace

// Comparing type, then id, then language keeps all languages of one resource next to each other,
// which Find and Languages rely on.
bool ResourceKey::operator<(const ResourceKey& other) const
{
    return std::tie(type, id, language) < std::tie(other.type, other.id, other.language);
}

const Bytes* Resources::Find(std::uint32_t type, std::uint32_t id) const
{
    // Language 0 sorts first, so the search lands on the resource's lowest language. The returned
    // pointer refers into the map and is valid only while that entry exists.
    const auto it = entries.lower_bound(ResourceKey{type, id, 0});
    return it != entries.end() && it->first.type == type && it->first.id == id ? &it->second : nullptr;
}

std::vector<std::uint32_t> Resources::Languages(std::uint32_t type, std::uint32_t id) const
{
    std::vector<std::uint32_t> languages;
    for (auto it = entries.lower_bound(ResourceKey{type, id, 0});
         it != entries.end() && it->first.type == type && it->first.id == id; ++it) {
        languages.push_back(it->first.language);
    }
    return languages;
}

std::optional<Resources> ReadResources(const std::string& path)
{
    const std::optional<Bytes> file = ReadFile(path);
    if (!file) {
        return std::nullopt;
    }
    const std::optional<PeLayout> layout = ReadLayout(*file);
    Resources resources;
    if (!layout || !WalkResources(*file, *layout, resources)) {
        return std::nullopt;
    }
    return resources;
}

// A missing import or export directory leaves its list empty, but one that can't be followed makes
// the whole call give nothing.
std::optional<ImageFacts> ReadImageFacts(const std::string& path)
{
    const std::optional<Bytes> file = ReadFile(path);
    if (!file) {
        return std::nullopt;
    }
    const std::optional<PeLayout> layout = ReadLayout(*file);
    if (!layout) {
        return std::nullopt;
    }
    ImageFacts facts;
    facts.machine = layout->machine;
    facts.subsystem = layout->subsystem;
    if (layout->exportRva != 0) {
        const std::optional<std::size_t> exports = layout->OffsetOf(layout->exportRva, *file);
        if (!exports) {
            return std::nullopt;
        }
        // The number of names is at offset 24 of the export directory; the address of the function
        // table is skipped to reach the name table's address at 32.
        Cursor directory(*file, *exports + 24);
        const std::uint32_t nameCount = directory.U32();
        directory.Skip(4);
        const std::uint32_t namesRva = directory.U32();
        const std::optional<std::size_t> names = layout->OffsetOf(namesRva, *file);
        // A DLL that exports by ordinal only may have no name table, so a missing one matters only
        // when names are counted.
        if (!directory.Ok() || (nameCount != 0 && !names)) {
            return std::nullopt;
        }
        for (std::uint32_t i = 0; i < nameCount; ++i) {
            // The name table holds 4-byte RVAs, each leading to a zero-terminated name elsewhere
            // in the file.
            Cursor entry(*file, *names + 4 * std::size_t{i});
            const std::optional<std::size_t> name = layout->OffsetOf(entry.U32(), *file);
            if (!entry.Ok() || !name) {
                return std::nullopt;
            }
            facts.exportedNames.push_back(AsciiAt(*file, *name));
        }
    }
    if (layout->importRva == 0) {
        return facts;
    }
    const std::optional<std::size_t> imports = layout->OffsetOf(layout->importRva, *file);
    if (!imports) {
        return std::nullopt;
    }
    // Import descriptors are 20 bytes each, with the DLL name's RVA at offset 12. There is no
    // count: a zero name address ends the list, and running off the file is a failure.
    for (std::size_t entry = *imports;; entry += 20) {
        Cursor descriptor(*file, entry);
        descriptor.Skip(12);
        const std::uint32_t nameRva = descriptor.U32();
        if (!descriptor.Ok()) {
            return std::nullopt;
        }
        if (nameRva == 0) {
            break;
        }
        const std::optional<std::size_t> name = layout->OffsetOf(nameRva, *file);
        if (!name) {
            return std::nullopt;
        }
        facts.importedDlls.push_back(AsciiAt(*file, *name));
    }
    return facts;
}

std::optional<DialogTemplate> DecodeDialogEx(const Bytes& data)
{
    Cursor cursor(data);
    // Both reads depend on || going left to right: version 1 first, then the 0xFFFF signature that
    // sets the extended form apart.
    if (cursor.U16() != 1 || cursor.U16() != 0xFFFF) {
        return std::nullopt;  // not an extended template
    }
    DialogTemplate dialog;
    dialog.helpId = cursor.U32();
    dialog.exStyle = cursor.U32();
    dialog.style = cursor.U32();
    const std::uint16_t itemCount = cursor.U16();
    dialog.x = cursor.I16();
    dialog.y = cursor.I16();
    dialog.cx = cursor.I16();
    dialog.cy = cursor.I16();
    // These three fields vary in length, so they must be read in this order. The title has no
    // ordinal form.
    dialog.menu = cursor.NameOrOrd();
    dialog.windowClass = cursor.NameOrOrd();
    dialog.title = cursor.WideString();
    constexpr std::uint32_t kSetFont = 0x40;  // DS_SETFONT, also part of DS_SHELLFONT
    // The font fields exist only when this bit is set; reading them regardless would shift every
    // item after them.
    if ((dialog.style & kSetFont) != 0) {
        dialog.pointSize = cursor.U16();
        dialog.weight = cursor.U16();
        dialog.italic = cursor.U8();
        dialog.charset = cursor.U8();
        dialog.typeface = cursor.WideString();
    }
    for (std::uint16_t i = 0; i < itemCount && cursor.Ok(); ++i) {
        // Each item starts on a 4-byte boundary, and the variable-length text before it can end
        // off one.
        cursor.AlignTo4(0);
        DialogItem item;
        item.helpId = cursor.U32();
        item.exStyle = cursor.U32();
        item.style = cursor.U32();
        item.x = cursor.I16();
        item.y = cursor.I16();
        item.cx = cursor.I16();
        item.cy = cursor.I16();
        // Extended templates store a 32-bit id; the signed type turns 0xFFFFFFFF into -1, the
        // usual id of static controls.
        item.id = static_cast<std::int32_t>(cursor.U32());
        item.windowClass = cursor.NameOrOrd();
        item.title = cursor.NameOrOrd();
        item.extraBytes = cursor.U16();
        // The control's creation data is stepped over, and only its size is kept.
        cursor.Skip(item.extraBytes);
        dialog.items.push_back(item);
    }
    if (!cursor.Ok()) {
        return std::nullopt;
    }
    return dialog;
}

std::optional<std::string> FindString(const Resources& resources, std::uint32_t id)
{
    constexpr std::uint32_t kStringType = 6;
    // Block numbers start at 1: string 100 is in block 100 / 16 + 1 = 7, at index 100 % 16 = 4.
    // Find picks the lowest language when there are several.
    const Bytes* block = resources.Find(kStringType, id / 16 + 1);
    if (block == nullptr) {
        return std::nullopt;
    }
    Cursor cursor(*block);
    // Strings carry a length and no terminator, so reaching one means reading all those before it
    // in the block.
    for (std::uint32_t index = 0; index < 16; ++index) {
        const std::uint16_t length = cursor.U16();
        std::string text;
        for (std::uint16_t i = 0; i < length; ++i) {
            const std::uint16_t unit = cursor.U16();
            text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
        if (!cursor.Ok()) {
            return std::nullopt;
        }
        if (index == id % 16) {
            // An unused slot is stored with length 0, so an empty string can't be told from a
            // missing one.
            return length == 0 ? std::nullopt : std::optional<std::string>(text);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<IconGroupEntry>> DecodeIconGroup(const Bytes& data)
{
    Cursor cursor(data);
    // The reserved word must be 0, and type 1 means icons; cursor groups have type 2.
    if (cursor.U16() != 0 || cursor.U16() != 1) {
        return std::nullopt;
    }
    const std::uint16_t count = cursor.U16();
    std::vector<IconGroupEntry> entries;
    for (std::uint16_t i = 0; i < count; ++i) {
        IconGroupEntry entry;
        const std::uint8_t width = cursor.U8();
        const std::uint8_t height = cursor.U8();
        entry.width = width == 0 ? 256 : width;
        entry.height = height == 0 ? 256 : height;
        cursor.Skip(2);  // colour count, reserved
        cursor.Skip(2);  // planes
        entry.bitCount = cursor.U16();
        entry.bytes = cursor.U32();
        // In a resource the entry ends with the id of the icon image's own resource, where an .ico
        // file has a file offset; entries are therefore 14 bytes, not 16.
        entry.iconId = cursor.U16();
        entries.push_back(entry);
    }
    if (!cursor.Ok()) {
        return std::nullopt;
    }
    return entries;
}

std::optional<IconImage> DecodeIconImage(const Bytes& data)
{
    Cursor cursor(data);
    if (cursor.U32() != 40) {
        return std::nullopt;  // not a BITMAPINFOHEADER (a PNG image, say)
    }
    IconImage image;
    image.width = static_cast<std::int32_t>(cursor.U32());
    // A 32 by 32 icon gives 64 here, as the height is passed on as stored.
    image.height = static_cast<std::int32_t>(cursor.U32());
    cursor.Skip(2);
    image.bitCount = cursor.U16();
    if (!cursor.Ok()) {
        return std::nullopt;
    }
    return image;
}

std::optional<VersionInfo> DecodeVersion(const Bytes& data)
{
    const std::optional<VersionNode> root = ReadVersionNode(data, 0, data.size());
    // 52 bytes is the size of VS_FIXEDFILEINFO, which the reads below take field by field, leaving
    // out its date.
    if (!root || root->key != "VS_VERSION_INFO" || root->valueLength < 52) {
        return std::nullopt;
    }
    VersionInfo info;
    Cursor fixed(data, root->valueOffset);
    info.signature = fixed.U32();
    fixed.Skip(4);  // structure version
    info.fileVersionMs = fixed.U32();
    info.fileVersionLs = fixed.U32();
    info.productVersionMs = fixed.U32();
    info.productVersionLs = fixed.U32();
    info.fileFlagsMask = fixed.U32();
    info.fileFlags = fixed.U32();
    info.fileOs = fixed.U32();
    info.fileType = fixed.U32();
    info.fileSubtype = fixed.U32();
    // Shared by the nested loops below, so a broken node at any level rejects the whole resource
    // after the walk.
    bool ok = fixed.Ok();
    for (const VersionNode& block : VersionChildren(data, *root, ok)) {
        // Other blocks, such as VarFileInfo with its translation list, hold no strings to collect.
        if (block.key != "StringFileInfo") {
            continue;
        }
        for (const VersionNode& table : VersionChildren(data, block, ok)) {
            for (const VersionNode& entry : VersionChildren(data, table, ok)) {
                Cursor value(data, entry.valueOffset);
                // With no value, the value offset may already be that of the next entry, whose
                // header would be read as text. Otherwise the text runs to its zero. A repeated
                // name in a table keeps the last value.
                info.strings[table.key][entry.key] = entry.valueLength == 0 ? "" : value.WideString();
            }
        }
    }
    if (!ok) {
        return std::nullopt;
    }
    return info;
}

}  // namespace peres
