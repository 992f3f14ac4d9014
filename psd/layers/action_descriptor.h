// Photoshop's action descriptors, the key-value records that hold a layer's
// effects and fill settings: read whole into a small tree, every count and
// length checked against the bytes that hold it. A descriptor that does not
// hold together, nests too deeply or holds a kind of value not read here
// gives no tree at all, and its layer is drawn as its stored pixels are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DescriptorItem {
    enum class Type { kObject, kList, kNumber, kBool, kEnum, kText, kOther };
    Type type = Type::kOther;
    std::string key;                       // empty for the items of a list
    double number = 0.0;                   // doub, UntF (in its unit), long, comp
    std::uint32_t unit = 0;                // UntF's unit key ('#Prc', '#Pxl', '#Ang'), 0 otherwise
    bool flag = false;                     // bool
    std::string value;                     // enum's value, an object's class, a text's first
                                           // characters (their low bytes)
    std::vector<DescriptorItem> children;  // an object's items, a list's values

    // The item of this key among an object's items, or null.
    const DescriptorItem* Find(std::string_view name) const;
    // The number, flag or enumeration value of the item of this key, or
    // `fallback` (empty) where there is none of that kind.
    double NumberOf(std::string_view name, double fallback) const;
    bool FlagOf(std::string_view name, bool fallback) const;
    std::string_view EnumOf(std::string_view name) const;
};

// Each item takes at least 8 bytes of the data: the tree of `length` bytes
// holds at most length / 8 items.
// Reads the descriptor of `length` bytes at `data` (its class name, class
// key and items: what follows the 4-byte descriptor version) into `root`.
// False where a length runs past the data, the nesting passes a few tens of
// levels or a value's kind is not one read here.
bool ParseDescriptor(const std::uint8_t* data, std::size_t length, DescriptorItem& root);
