// Dialog base units and the font that a template's font maps to here.

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <cstdint>

#include "platform/user/dialog_template.h"
#include "platform/user/window_internal.h"

namespace {

using orvane::res::DialogTemplate;

int MulDiv(int number, int numerator, int denominator)
{
    // Rounds half away from zero, as the Win32 MulDiv does.
    const std::int64_t product = std::int64_t{number} * numerator;
    const std::int64_t half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

bool IsShellDialogFamily(const std::u16string& typeface)
{
    const QString name = QString::fromStdU16String(typeface).toLower();
    return name == QLatin1String("ms shell dlg") || name == QLatin1String("ms shell dlg 2") ||
           name == QLatin1String("ms sans serif") || name == QLatin1String("microsoft sans serif") ||
           name == QLatin1String("tahoma");
}

// The shell's dialog font is Tahoma. The free Tahoma that Wine draws its
// dialogs with (Debian's fonts-wine) has the same widths here, once hinted
// fully as the system hints it: the list's lines measure within a pixel of
// the Windows program's. Debian keeps it out of fontconfig's folders, as
// Wine's own, so it is registered from there; without it, the free fonts
// nearest in width stand in.
QStringList ShellDialogFamilies()
{
    static const QStringList families = [] {
        QStringList found;
        for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
                if (!found.contains(family)) {
                    found << family;
                }
            }
        }
        found << QStringLiteral("DejaVu Sans Condensed") << QStringLiteral("DejaVu Sans");
        return found;
    }();
    return families;
}

}  // namespace

namespace orvane::user {

DialogFont FontOf(const DialogTemplate& dialog)
{
    DialogFont result;
    const int points = dialog.hasFont && dialog.pointSize != 0 ? dialog.pointSize : 8;
    const bool shellFont = dialog.hasFont && IsShellDialogFamily(dialog.typeface);
    result.font = QFont(QStringLiteral("DejaVu Sans"));
    if (shellFont) {
        result.font.setFamilies(ShellDialogFamilies());
        result.font.setHintingPreference(QFont::PreferFullHinting);
    }
    result.font.setStyleHint(QFont::SansSerif);
    result.font.setPixelSize(MulDiv(points, 96, 72));
    if (dialog.hasFont) {
        result.font.setItalic(dialog.italic);
        if (dialog.weight >= 600) {
            result.font.setBold(true);
        }
    }
    if (shellFont) {
        result.baseX = MulDiv(6, points, 8);
        result.baseY = MulDiv(13, points, 8);
        return result;
    }
    const QFontMetrics metrics(result.font);
    const int alphabet =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    result.baseX = (alphabet / 26 + 1) / 2;
    result.baseY = metrics.height();
    return result;
}

QRect MapDialogRect(const DialogFont& font, int x, int y, int cx, int cy)
{
    return QRect(MulDiv(x, font.baseX, 4), MulDiv(y, font.baseY, 8), MulDiv(cx, font.baseX, 4),
                 MulDiv(cy, font.baseY, 8));
}

}  // namespace orvane::user
