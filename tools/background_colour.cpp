/*
 * Turns a colour typed as text into three channel bytes, trying a table of names first and then
 * six hexadecimal digits; the caller's `colour` is written only on success.
 */
#include "tools/background_colour.h"

#include <cctype>
#include <cstddef>
#include <cstdint>

namespace {

struct NamedColour {
    const char* name;
    BackgroundColour colour;
};

// Names must be in lower case here, since SameLettersInAnyCase lowers only the typed text.
constexpr NamedColour kNamedColours[] = {
    {"white", {255, 255, 255}}, {"black", {0, 0, 0}},   {"grey", {128, 128, 128}}, {"gray", {128, 128, 128}},
    {"red", {255, 0, 0}},       {"green", {0, 128, 0}}, {"blue", {0, 0, 255}},
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // The cast to unsigned char comes first because std::tolower is undefined for negative values
    // other than EOF.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

bool SameLettersInAnyCase(const std::string& text, const char* name)
{
    std::size_t i = 0;
    for (; i < text.size() && name[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != name[i]) {
            return false;
        }
    }
    // Both must end together, so neither "gre" nor "greys" matches "grey".
    return i == text.size() && name[i] == '\0';
}

}  // namespace

bool ParseBackgroundColour(const std::string& text, BackgroundColour& colour)
{
    for (const NamedColour& named : kNamedColours) {
        if (SameLettersInAnyCase(text, named.name)) {
            colour = named.colour;
            return true;
        }
    }
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    // Keeps the index 2 * k + 1 below, at most 5, inside the string.
    if (digits.size() != 6) {
        return false;
    }
    std::uint8_t channels[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const int high = HexDigit(digits[2 * k]);
        const int low = HexDigit(digits[2 * k + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // "8f" gives 8 * 16 + 15 = 143; two digits never exceed 255.
        channels[k] = static_cast<std::uint8_t>(high * 16 + low);
    }
    colour = {channels[0], channels[1], channels[2]};
    return true;
}
