// Dialog templates as resource compilers store them: the extended form
// (DIALOGEX) and the classic one. Parsing only; nothing here depends on Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/res_file.h"

namespace orvane::res {

// The predefined control classes, by the ordinals templates use for them.
enum class ControlClass { Button, Edit, Static, ListBox, ScrollBar, ComboBox, Other };

struct DialogItem {
    std::uint32_t helpId = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::int32_t id = 0;  // a 16-bit id of a classic template is sign-extended
    ResourceId windowClass;
    ResourceId title;
    std::vector<std::uint8_t> creationData;

    ControlClass Class() const;
};

struct DialogTemplate {
    bool extended = false;
    std::uint32_t helpId = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    ResourceId menu;
    ResourceId windowClass;
    std::u16string title;
    bool hasFont = false;
    std::uint16_t pointSize = 0;
    std::uint16_t weight = 0;
    bool italic = false;
    std::uint8_t charset = 0;
    std::u16string typeface;
    std::vector<DialogItem> items;
};

// False for bytes that are not a whole template of either form.
bool ParseDialogTemplate(const std::uint8_t* bytes, std::size_t size, DialogTemplate& out);

}  // namespace orvane::res
