// The .res entry walk and the string-table lookup.

#include "platform/user/res_file.h"

#include "platform/user/byte_reader.h"

namespace orvane::res {

namespace {

// Reads a compiled resource image into a list of entries and finds resources and strings in it.
// Parse walks the image once and records where each entry's data lies; Find searches that list in
// order, comparing ids with Matches. FindString uses Find to get a string block, then walks the
// block's length-prefixed strings.
char16_t AsciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

constexpr std::uint16_t kRtString = 6;

}  // namespace

bool ResourceId::Matches(const ResourceId& other) const
{
    if (isOrdinal != other.isOrdinal) {
        return false;
    }
    if (isOrdinal) {
        return ordinal == other.ordinal;
    }
    if (name.size() != other.name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (AsciiUpper(name[i]) != AsciiUpper(other.name[i])) {
            return false;
        }
    }
    return true;
}

bool ResourceDirectory::Parse(const std::uint8_t* bytes, std::size_t size)
{
    m_entries.clear();
    ByteReader reader(bytes, size);
    while (reader.Remaining() > 0) {
        const std::size_t start = reader.Offset();
        const std::uint32_t dataSize = reader.U32();
        const std::uint32_t headerSize = reader.U32();
        ResourceEntry entry;
        entry.type = reader.SzOrOrd();
        entry.name = reader.SzOrOrd();
        reader.AlignTo(4, start);
        reader.U32();  // data version
        reader.U16();  // memory flags
        entry.language = reader.U16();
        reader.U32();  // version
        reader.U32();  // characteristics
        // The order of the tests matters: headerSize is known to fit in what is left before it is
        // subtracted, so the limit for dataSize cannot wrap below zero. A header shorter than the
        // fields just read is refused too.
        if (!reader.Ok() || headerSize < reader.Offset() - start || headerSize > size - start ||
            dataSize > size - start - headerSize) {
            return false;
        }
        entry.data = bytes + start + headerSize;
        entry.size = dataSize;
        // The leading entry of every .res image is empty and names nothing.
        if (!(dataSize == 0 && entry.type.isOrdinal && entry.type.ordinal == 0)) {
            m_entries.push_back(entry);
        }
        // Data is padded to a multiple of four: 5 bytes take up 8, while 8 stay 8.
        const std::size_t next = start + headerSize + ((dataSize + 3u) & ~std::size_t{3});
        if (next > size) {
            return next - size < 4;  // the last entry's padding may be left out
        }
        reader.Seek(next);
    }
    return true;
}

const ResourceEntry* ResourceDirectory::Find(const ResourceId& type, const ResourceId& name) const
{
    for (const ResourceEntry& entry : m_entries) {
        if (entry.type.Matches(type) && entry.name.Matches(name)) {
            return &entry;
        }
    }
    return nullptr;
}

bool FindString(const ResourceDirectory& directory, unsigned id, std::u16string& text)
{
    if (id > 0xFFFF) {
        return false;
    }
    // Each block holds 16 strings and blocks count from 1: id 100 is in block 7, slot 4. The
    // largest id let through, 65535, gives block 4096.
    const ResourceEntry* block = directory.Find(ResourceId::Ordinal(kRtString),
                                                ResourceId::Ordinal(static_cast<std::uint16_t>(id / 16 + 1)));
    if (block == nullptr) {
        return false;
    }
    ByteReader reader(block->data, block->size);
    for (unsigned slot = 0; slot < 16; ++slot) {
        const std::uint16_t length = reader.U16();
        if (!reader.Ok()) {
            return false;
        }
        if (slot == id % 16) {
            // Once the slot is reached text is overwritten, even if the result is false because
            // the string is empty or cut short.
            text = reader.Utf16(length);
            return reader.Ok() && !text.empty();
        }
        // Lengths count UTF-16 units, hence two bytes for each. An empty slot still has its length
        // field, so the slots stay in step.
        reader.Skip(std::size_t{length} * 2);
    }
    return false;
}

}  // namespace orvane::res
