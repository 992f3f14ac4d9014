// Walks a dialog template: the header, the optional font, then the items,
// each starting on a four-byte boundary.

#include "platform/user/dialog_template.h"

#include "platform/user/byte_reader.h"

namespace orvane::res {

namespace {

// Turns the bytes of a dialog resource into a DialogTemplate and sorts its items into control
// classes. ParseDialogTemplate makes one forward pass with a single ByteReader, so the order and
// width of the reads are the format itself: a field read too many or too few shifts everything
// behind it. The extended and classic forms share this pass and branch where their layouts differ.
// Class() works later, on an item already parsed.
constexpr std::uint32_t kDsSetFont = 0x40;

}  // namespace

// A class given by name is looked up in kNamed and then resolved as its ordinal, so the switch is
// the one place that picks the result: u"EDIT" becomes 0x0081 and then Edit. Unlisted names and
// ordinals give Other.
ControlClass DialogItem::Class() const
{
    if (!windowClass.isOrdinal) {
        // The predefined classes may also be named, in any case.
        static const struct {
            const char16_t* name;
            std::uint16_t ordinal;
        } kNamed[] = {{u"BUTTON", 0x0080},  {u"EDIT", 0x0081},      {u"STATIC", 0x0082},
                      {u"LISTBOX", 0x0083}, {u"SCROLLBAR", 0x0084}, {u"COMBOBOX", 0x0085}};
        for (const auto& named : kNamed) {
            if (windowClass.Matches(ResourceId::Name(named.name))) {
                // The method is const, so the ordinal goes into a copy; the second call then takes
                // the switch and the recursion ends there.
                DialogItem byOrdinal = *this;
                byOrdinal.windowClass = ResourceId::Ordinal(named.ordinal);
                return byOrdinal.Class();
            }
        }
        return ControlClass::Other;
    }
    switch (windowClass.ordinal) {
        case 0x0080:
            return ControlClass::Button;
        case 0x0081:
            return ControlClass::Edit;
        case 0x0082:
            return ControlClass::Static;
        case 0x0083:
            return ControlClass::ListBox;
        case 0x0084:
            return ControlClass::ScrollBar;
        case 0x0085:
            return ControlClass::ComboBox;
        default:
            return ControlClass::Other;
    }
}

bool ParseDialogTemplate(const std::uint8_t* bytes, std::size_t size, DialogTemplate& out)
{
    out = DialogTemplate{};
    ByteReader reader(bytes, size);
    const std::uint16_t version = reader.U16();
    const std::uint16_t signature = reader.U16();
    out.extended = version == 1 && signature == 0xFFFF;
    std::uint16_t itemCount = 0;
    if (out.extended) {
        out.helpId = reader.U32();
        out.exStyle = reader.U32();
        out.style = reader.U32();
    } else {
        // A classic template has no version or signature: the four bytes just read are its style,
        // so they are read again from the start.
        reader.Seek(0);
        out.style = reader.U32();
        out.exStyle = reader.U32();
    }
    itemCount = reader.U16();
    out.x = reader.S16();
    out.y = reader.S16();
    out.cx = reader.S16();
    out.cy = reader.S16();
    out.menu = reader.SzOrOrd();
    out.windowClass = reader.SzOrOrd();
    out.title = reader.Sz();
    if (out.style & kDsSetFont) {
        out.hasFont = true;
        out.pointSize = reader.U16();
        // A classic template stores no weight, italic or charset, so these keep their zero
        // defaults.
        if (out.extended) {
            out.weight = reader.U16();
            out.italic = reader.U8() != 0;
            out.charset = reader.U8();
        }
        out.typeface = reader.Sz();
    }
    // A template that ends early stops the loop, but the item being read is still appended, so the
    // items are complete only when the function returns true.
    for (std::uint16_t i = 0; i < itemCount && reader.Ok(); ++i) {
        reader.AlignTo(4);
        DialogItem item;
        if (out.extended) {
            item.helpId = reader.U32();
            item.exStyle = reader.U32();
            item.style = reader.U32();
        } else {
            item.style = reader.U32();
            item.exStyle = reader.U32();
        }
        item.x = reader.S16();
        item.y = reader.S16();
        item.cx = reader.S16();
        item.cy = reader.S16();
        // The id is 32 bits wide in the extended form and 16 in the classic one. Through S16 a
        // classic 0xFFFF becomes -1, the same value as an extended 0xFFFFFFFF.
        item.id = out.extended ? static_cast<std::int32_t>(reader.U32()) : reader.S16();
        item.windowClass = reader.SzOrOrd();
        item.title = reader.SzOrOrd();
        const std::uint16_t extra = reader.U16();
        for (std::uint16_t b = 0; b < extra && reader.Ok(); ++b) {
            item.creationData.push_back(reader.U8());
        }
        out.items.push_back(std::move(item));
    }
    return reader.Ok();
}

}  // namespace orvane::res
