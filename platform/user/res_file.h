// Reading the standard compiled-resource (.res) format that resource
// compilers write: a run of entries, each a header naming the resource's type,
// name and language, then its data. The viewer's resources are compiled to
// this format and embedded in the program; nothing here depends on Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::res {

// A resource type or name: an ordinal, or a string (UTF-16 as stored).
struct ResourceId {
    bool isOrdinal = true;
    std::uint16_t ordinal = 0;
    std::u16string name;

    static ResourceId Ordinal(std::uint16_t value) { return ResourceId{true, value, {}}; }
    static ResourceId Name(std::u16string value) { return ResourceId{false, 0, std::move(value)}; }
    // Ordinals match ordinals; names match names without regard to ASCII case,
    // as the system's resource lookup compares them.
    bool Matches(const ResourceId& other) const;
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    std::uint16_t language = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The entries of a .res image, in file order, pointing into the image's bytes,
// which must outlive the directory. A malformed image gives false and keeps
// the entries read before the fault.
class ResourceDirectory {
   public:
    bool Parse(const std::uint8_t* bytes, std::size_t size);
    // The first entry of the type and name, of whatever language; null if none.
    const ResourceEntry* Find(const ResourceId& type, const ResourceId& name) const;
    const std::vector<ResourceEntry>& Entries() const { return m_entries; }

   private:
    std::vector<ResourceEntry> m_entries;
};

// String `id` of the string tables (block id / 16 + 1, slot id % 16); false
// when there is no such string. An empty string counts as missing, as it does
// for the system's lookup.
bool FindString(const ResourceDirectory& directory, unsigned id, std::u16string& text);

}  // namespace orvane::res
