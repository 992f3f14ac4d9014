// A small reader of the resources linked into a 32-bit Windows executable (a
// PE file), with decoders for the resource formats the viewer uses. It reads
// the file's bytes itself, so that tests can compare what the linker really
// put into the program with what the program is meant to carry.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace peres {

using Bytes = std::vector<std::uint8_t>;

// One resource, named by integer type, id and language.
struct ResourceKey {
    std::uint32_t type;
    std::uint32_t id;
    std::uint32_t language;
    bool operator<(const ResourceKey& other) const;
};

// Every resource with an integer type and id; resources named by string are
// left out (the viewer has none).
struct Resources {
    std::map<ResourceKey, Bytes> entries;

    // The data of a resource in any language, or null.
    const Bytes* Find(std::uint32_t type, std::uint32_t id) const;
    // The languages that a resource comes in.
    std::vector<std::uint32_t> Languages(std::uint32_t type, std::uint32_t id) const;
};

// The resources of the PE file at `path`, or nothing when it is not a PE file
// or its resource section does not hold together.
std::optional<Resources> ReadResources(const std::string& path);

// What the PE headers say about the program itself.
struct ImageFacts {
    std::uint16_t machine = 0;    // 0x014C for 32-bit x86, 0x8664 for x86-64
    std::uint16_t subsystem = 0;  // 2 for a GUI program
    std::vector<std::string> importedDlls;
    std::vector<std::string> exportedNames;  // a DLL's exports by name
};
std::optional<ImageFacts> ReadImageFacts(const std::string& path);

// A title, class or menu field of a dialog template: a string or an ordinal.
struct NameOrOrdinal {
    bool isOrdinal = false;
    std::uint16_t ordinal = 0;
    std::string text;  // the UTF-16 text narrowed to ASCII
};

struct DialogItem {
    std::uint32_t helpId = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::int32_t id = 0;
    NameOrOrdinal windowClass;
    NameOrOrdinal title;
    std::uint16_t extraBytes = 0;
};

// An extended dialog template (DLGTEMPLATEEX) with its items.
struct DialogTemplate {
    std::uint32_t helpId = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    std::string title;
    std::uint16_t pointSize = 0;
    std::uint16_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t charset = 0;
    std::string typeface;
    std::vector<DialogItem> items;
};
std::optional<DialogTemplate> DecodeDialogEx(const Bytes& data);

// String `id` from the resources (string tables hold sixteen per block), or
// nothing when its block or the string is missing.
std::optional<std::string> FindString(const Resources& resources, std::uint32_t id);

// One image of an icon group, as the group directory describes it.
struct IconGroupEntry {
    std::uint32_t width = 0;  // 0 in the directory means 256
    std::uint32_t height = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t bytes = 0;
    std::uint16_t iconId = 0;
};
std::optional<std::vector<IconGroupEntry>> DecodeIconGroup(const Bytes& data);

// What an icon image (RT_ICON) itself holds: its size and bits per pixel from
// its BITMAPINFOHEADER, whose height counts the colour and mask rows.
struct IconImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bitCount = 0;
};
std::optional<IconImage> DecodeIconImage(const Bytes& data);

// The version resource: the fixed part and every string of its string tables.
struct VersionInfo {
    std::uint32_t signature = 0;
    std::uint32_t fileVersionMs = 0, fileVersionLs = 0;
    std::uint32_t productVersionMs = 0, productVersionLs = 0;
    std::uint32_t fileFlagsMask = 0, fileFlags = 0, fileOs = 0, fileType = 0, fileSubtype = 0;
    std::map<std::string, std::map<std::string, std::string>> strings;  // table key -> name -> value
};
std::optional<VersionInfo> DecodeVersion(const Bytes& data);

}  // namespace peres
