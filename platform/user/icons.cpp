// Icon resources: an icon group read from the module's resources, drawn with
// DrawIcon into a device context and shown as the window's icon.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <map>
#include <memory>

#include "platform/user/icon_image.h"
#include "platform/user/module_resources.h"
#include "platform/user/window_internal.h"

// Loads icon groups from a module's resources, keeps them for reuse and draws them. LoadIconA
// looks in its map first and on a miss has LoadGroup decode the group's images; the handle it
// returns points to an object the map owns, so callers must not delete it. QIconOf passes on every
// image so that Qt can choose a size, while DrawIcon and PrimaryImageOf use the primary one alone.
struct HICON__ {
    std::vector<QImage> images;  // every image of the group, ARGB32
    QImage primary;              // the SM_CXICON x SM_CYICON image of most colours
};

namespace {

// Both sides hold 0xAARRGGBB with colours not multiplied by alpha, so pixels are copied unchanged.
// DrawIcon relies on this when it applies the alpha itself.
QImage ToQImage(const orvane::res::IconImage& image)
{
    QImage result(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < image.width; ++x) {
            row[x] = image.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                static_cast<std::size_t>(x)];
        }
    }
    return result;
}

// Ordinal 14 is the type of icon groups and 3 that of single images, which the group refers to by
// id. Images that are missing or cannot be decoded are skipped; null is returned only if the group
// is unusable or no image is left.
std::unique_ptr<HICON__> LoadGroup(const orvane::res::ResourceDirectory& directory,
                                   const orvane::res::ResourceId& name)
{
    const orvane::res::ResourceEntry* group = directory.Find(orvane::res::ResourceId::Ordinal(14), name);
    std::vector<orvane::res::IconGroupEntry> entries;
    if (group == nullptr || !orvane::res::ParseIconGroup(group->data, group->size, entries)) {
        return nullptr;
    }
    auto icon = std::make_unique<HICON__>();
    int bestBits = -1;
    for (const orvane::res::IconGroupEntry& entry : entries) {
        const orvane::res::ResourceEntry* data = directory.Find(
            orvane::res::ResourceId::Ordinal(3), orvane::res::ResourceId::Ordinal(entry.iconId));
        if (data == nullptr) {
            continue;
        }
        QImage image;
        int bits = entry.bitCount;
        orvane::res::IconImage decoded;
        if (orvane::res::IsPngIcon(data->data, data->size)) {
            image = QImage::fromData(data->data, static_cast<int>(data->size), "PNG")
                        .convertToFormat(QImage::Format_ARGB32);
            // A PNG has been converted to 32-bit pixels, so it ranks as 32 bits whatever depth the
            // group entry gives.
            bits = 32;
        } else if (orvane::res::DecodeIconImage(data->data, data->size, decoded)) {
            image = ToQImage(decoded);
            // The depth in the bitmap's own header decides the ranking, not the one in the group
            // entry.
            bits = decoded.bitCount;
        }
        if (image.isNull()) {
            continue;
        }
        icon->images.push_back(image);
        // Only images of exactly the system icon size compete. With depths of 4, 32 and 8 bits the
        // second wins; between equal depths the earlier one stays, because the comparison is
        // strict.
        if (image.width() == GetSystemMetrics(SM_CXICON) && image.height() == GetSystemMetrics(SM_CYICON) &&
            bits > bestBits) {
            icon->primary = image;
            bestBits = bits;
        }
    }
    if (icon->images.empty()) {
        return nullptr;
    }
    // With no image of the system size, the first usable one is stretched to it, whatever its
    // depth or proportions.
    if (icon->primary.isNull()) {
        icon->primary = icon->images.front().scaled(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    }
    return icon;
}

}  // namespace

namespace orvane::user {

// QPixmap needs a running QGuiApplication, so the application object must exist before this is
// called with a loaded icon. A null handle gives an empty QIcon.
QIcon QIconOf(HICON icon)
{
    QIcon result;
    if (icon != nullptr) {
        for (const QImage& image : icon->images) {
            result.addPixmap(QPixmap::fromImage(image));
        }
    }
    return result;
}

QImage PrimaryImageOf(HICON icon)
{
    return icon != nullptr ? icon->primary : QImage();
}

}  // namespace orvane::user

HICON LoadIconA(HINSTANCE instance, LPCSTR name)
{
    const orvane::res::ResourceDirectory* directory = orvane::user::ModuleResources(instance);
    if (directory == nullptr || name == nullptr || (instance == nullptr && IS_INTRESOURCE(name))) {
        return nullptr;  // no stock icons here
    }
    // Icons loaded this way are shared: one object per resource for the
    // program's life, never destroyed by its users.
    static std::map<std::pair<const void*, std::u16string>, std::unique_ptr<HICON__>> loaded;
    const orvane::res::ResourceId id = orvane::user::IdFromName(name);
    // Ordinals and names share one map, so an ordinal is written as the character of that code
    // followed by a number sign: 101 becomes "e#". The directory is the other half of the key,
    // which keeps equal names in different modules apart.
    const std::u16string key =
        id.isOrdinal ? std::u16string(1, static_cast<char16_t>(id.ordinal)) + u"#" : id.name;
    auto found = loaded.find({directory, key});
    if (found != loaded.end()) {
        return found->second.get();
    }
    std::unique_ptr<HICON__> icon = LoadGroup(*directory, id);
    // A failure is not remembered, so the next call for the same name searches again.
    if (icon == nullptr) {
        return nullptr;
    }
    // The pointer is taken before the move empties icon. It stays valid because the move hands
    // over ownership without relocating the object.
    HICON handle = icon.get();
    loaded.emplace(std::make_pair(static_cast<const void*>(directory), key), std::move(icon));
    return handle;
}

// Blends the primary image onto the surface with its top left corner at x, y. Parts outside the
// surface are clipped, so negative positions are allowed, and an icon wholly outside still returns
// TRUE.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    if (dc == nullptr || icon == nullptr || dc->surface.topRow == nullptr) {
        return FALSE;
    }
    const HDC__::Surface& surface = dc->surface;
    const QImage& image = icon->primary;
    for (int row = 0; row < image.height(); ++row) {
        const int targetY = y + row;
        if (targetY < 0 || targetY >= surface.height) {
            continue;
        }
        const auto* source = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        for (int column = 0; column < image.width(); ++column) {
            const int targetX = x + column;
            const QRgb pixel = source[column];
            const int alpha = qAlpha(pixel);
            if (targetX < 0 || targetX >= surface.width || alpha == 0) {
                continue;
            }
            // The surface must hold blue, green and red in the first three bytes of a pixel; a
            // fourth byte, if there is one, is left as it was.
            BYTE* out = surface.topRow + targetY * surface.stride + targetX * surface.bytesPerPixel;
            const int colours[3] = {qBlue(pixel), qGreen(pixel), qRed(pixel)};
            for (int c = 0; c < 3; ++c) {
                // Adding 127 rounds to the nearest value. Colour 200 at alpha 129 over 100 gives
                // 38400 + 127, divided by 255 is 151, where plain division would give 150. At
                // alpha 255 the result is exactly the icon's colour.
                out[c] = static_cast<BYTE>((colours[c] * alpha + out[c] * (255 - alpha) + 127) / 255);
            }
        }
    }
    return TRUE;
}
