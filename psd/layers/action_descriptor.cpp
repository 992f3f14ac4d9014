// Reading action descriptors with checked lengths.

#include "psd/layers/action_descriptor.h"

#include <cstring>

namespace {

// No effects or fill descriptor nests nearly this deep.
constexpr int kMaxDepth = 24;

// A forward-only cursor over big-endian bytes it does not own. Once m_failed is set it stays set
// and Bytes refuses every later request, so a caller may make several reads in a row and test
// Failed() once at the end.
class CDescriptorReader {
   public:
    CDescriptorReader(const std::uint8_t* data, std::size_t length) : m_data(data), m_left(length) {}

    bool Failed() const { return m_failed; }

    bool Bytes(std::size_t count, const std::uint8_t*& at)
    {
        // The count is compared with what is left before the pointer moves, so m_data cannot pass
        // the end. On failure `at` keeps the caller's value.
        if (m_failed || count > m_left) {
            m_failed = true;
            return false;
        }
        at = m_data;
        m_data += count;
        m_left -= count;
        return true;
    }
    std::uint32_t U32()
    {
        const std::uint8_t* at = nullptr;
        // 0 is also a valid number, so a caller that must tell the two apart has to ask Failed().
        if (!Bytes(4, at)) {
            return 0;
        }
        // Each byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted
        // by 24 would not fit a signed int. Bytes 00 00 01 02 give 258.
        return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
    }
    std::uint64_t U64()
    {
        const std::uint64_t high = U32();
        return high << 32 | U32();
    }
    double Double()
    {
        const std::uint64_t bits = U64();
        double value = 0.0;
        // The bits are already assembled into an integer, so the host's byte order does not
        // matter: 3F F0 and six zero bytes give 1.0.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    bool Skip(std::uint64_t count)
    {
        const std::uint8_t* at = nullptr;
        return count <= m_left && Bytes(static_cast<std::size_t>(count), at);
    }
    // A key or class id: a length, then that many characters, or four
    // characters where the length is 0.
    std::string Key()
    {
        std::uint32_t length = U32();
        if (length == 0) {
            length = 4;
        }
        const std::uint8_t* at = nullptr;
        if (length > m_left || !Bytes(length, at)) {
            m_failed = true;
            return {};
        }
        return std::string(reinterpret_cast<const char*>(at), length);
    }
    // A Unicode string's first characters (the low byte of each of its
    // first 64 UTF-16 units, a terminating 0 dropped): enough for the ids
    // that name a pattern.
    std::string Text()
    {
        constexpr std::uint32_t kKept = 64;
        const std::uint32_t units = U32();
        const std::uint8_t* at = nullptr;
        // The doubling is done in 64 bits: a count of 0x80000000 would wrap to 0 in 32 bits and
        // pass the check. All units are consumed, though at most 64 are kept, so the next read
        // starts after the string.
        if (m_failed || std::uint64_t{units} * 2 > m_left || !Bytes(std::size_t{units} * 2, at)) {
            m_failed = true;
            return {};
        }
        std::string text;
        for (std::uint32_t i = 0; i < units && i < kKept; ++i) {
            text.push_back(static_cast<char>(at[2 * i + 1]));
        }
        while (!text.empty() && text.back() == '\0') {
            text.pop_back();
        }
        return text;
    }
    // A Unicode string: a count of UTF-16 units, then the units (not kept).
    bool SkipUnicode()
    {
        const std::uint64_t units = U32();
        return !m_failed && Skip(units * 2);
    }

   private:
    const std::uint8_t* m_data;
    std::size_t m_left;
    bool m_failed = false;
};

// Declared ahead because objects and values read each other recursively.
bool ReadObject(CDescriptorReader& reader, DescriptorItem& object, int depth);

bool ReadTypedValue(CDescriptorReader& reader, std::uint32_t type, DescriptorItem& item, int depth)
{
    // Bounds the recursion, and so the stack that hostile or damaged nesting could use; lists and
    // objects each add a level.
    if (depth > kMaxDepth) {
        return false;
    }
    // Packs a key as U32 reads it, first character highest: "doub" becomes 0x646F7562.
    auto four = [](const char(&key)[5]) {
        return std::uint32_t(std::uint8_t(key[0])) << 24 | std::uint32_t(std::uint8_t(key[1])) << 16 |
               std::uint32_t(std::uint8_t(key[2])) << 8 | std::uint32_t(std::uint8_t(key[3]));
    };
    if (type == four("Objc") || type == four("GlbO")) {
        item.type = DescriptorItem::Type::kObject;
        return ReadObject(reader, item, depth + 1);
    }
    if (type == four("VlLs")) {
        item.type = DescriptorItem::Type::kList;
        const std::uint32_t count = reader.U32();
        // Every value takes at least its 4-byte type, so a count past what
        // the bytes hold fails on the way.
        for (std::uint32_t i = 0; i < count && !reader.Failed(); ++i) {
            DescriptorItem value;
            const std::uint32_t valueType = reader.U32();
            // List values have no key, so `value.key` stays empty and Find cannot usefully look
            // them up by name.
            if (reader.Failed() || !ReadTypedValue(reader, valueType, value, depth + 1)) {
                return false;
            }
            item.children.push_back(std::move(value));
        }
        return !reader.Failed();
    }
    if (type == four("doub")) {
        item.type = DescriptorItem::Type::kNumber;
        item.number = reader.Double();
    } else if (type == four("UntF")) {
        item.type = DescriptorItem::Type::kNumber;
        item.unit = reader.U32();
        item.number = reader.Double();
    } else if (type == four("long")) {
        item.type = DescriptorItem::Type::kNumber;
        // Goes through a signed 32-bit type to keep the sign: FFFFFFFF gives -1, not 4294967295.
        item.number = static_cast<double>(static_cast<std::int32_t>(reader.U32()));
    } else if (type == four("comp")) {
        item.type = DescriptorItem::Type::kNumber;
        // Beyond 2^53 a double no longer holds every integer, so very large values are rounded.
        item.number = static_cast<double>(static_cast<std::int64_t>(reader.U64()));
    } else if (type == four("bool")) {
        const std::uint8_t* at = nullptr;
        item.type = DescriptorItem::Type::kBool;
        // Bytes must succeed before `at` is read, as it is still null otherwise.
        item.flag = reader.Bytes(1, at) && at[0] != 0;
    } else if (type == four("enum")) {
        item.type = DescriptorItem::Type::kEnum;
        // Not stored, but it must be read to bring the cursor to the value.
        reader.Key();  // the enumeration's type
        item.value = reader.Key();
    } else if (type == four("TEXT")) {
        item.type = DescriptorItem::Type::kText;
        item.value = reader.Text();
    } else if (type == four("type") || type == four("GlbC")) {
        reader.SkipUnicode();
        item.value = reader.Key();
    } else if (type == four("tdta") || type == four("alis") || type == four("Pth ")) {
        reader.Skip(reader.U32());
    } else if (type == four("UnFl")) {
        reader.U32();  // the unit
        reader.Skip(std::uint64_t{reader.U32()} * 8);
    } else {
        // An unknown kind gives no length to step over, so the position of the next item is lost
        // and the whole parse has to stop.
        return false;  // references and object arrays are not read
    }
    return !reader.Failed();
}

// Fills in the type, class and items but leaves `object.key` alone, since the caller has already
// set it for a nested object.
bool ReadObject(CDescriptorReader& reader, DescriptorItem& object, int depth)
{
    if (depth > kMaxDepth || !reader.SkipUnicode()) {
        return false;
    }
    object.type = DescriptorItem::Type::kObject;
    object.value = reader.Key();
    const std::uint32_t count = reader.U32();
    for (std::uint32_t i = 0; i < count && !reader.Failed(); ++i) {
        DescriptorItem item;
        item.key = reader.Key();
        const std::uint32_t type = reader.U32();
        // Passes its own depth on unchanged, because ReadTypedValue adds the level when it enters
        // an object or a list. With the root at 0, an object at depth 24 is still read and one
        // inside it is refused.
        if (reader.Failed() || !ReadTypedValue(reader, type, item, depth)) {
            return false;
        }
        object.children.push_back(std::move(item));
    }
    return !reader.Failed();
}

}  // namespace

// Searches direct children only, in file order, so the first of two equal keys wins. The pointer
// refers into `children` and is invalid once that vector changes or the tree goes away.
const DescriptorItem* DescriptorItem::Find(std::string_view name) const
{
    for (const DescriptorItem& child : children) {
        if (child.key == name) {
            return &child;
        }
    }
    return nullptr;
}

double DescriptorItem::NumberOf(std::string_view name, double fallback) const
{
    const DescriptorItem* item = Find(name);
    // The unit is not looked at: a percentage and a pixel count come back alike, so a caller that
    // cares must check `unit` through Find.
    return item != nullptr && item->type == Type::kNumber ? item->number : fallback;
}

bool DescriptorItem::FlagOf(std::string_view name, bool fallback) const
{
    const DescriptorItem* item = Find(name);
    return item != nullptr && item->type == Type::kBool ? item->flag : fallback;
}

std::string_view DescriptorItem::EnumOf(std::string_view name) const
{
    const DescriptorItem* item = Find(name);
    // The view points into the child's own string and must not outlive the tree.
    return item != nullptr && item->type == Type::kEnum ? std::string_view(item->value) : std::string_view();
}

bool ParseDescriptor(const std::uint8_t* data, std::size_t length, DescriptorItem& root)
{
    CDescriptorReader reader(data, length);
    // ReadObject appends to `children`, so a reused root has to be emptied first.
    root = DescriptorItem();
    if (!ReadObject(reader, root, 0)) {
        // Drops the items read before the failure, so a caller never sees half a tree. Bytes left
        // over after a complete object are not an error.
        root = DescriptorItem();
        return false;
    }
    return true;
}
