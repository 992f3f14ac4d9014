// Dialog base units and the font that a template's font maps to here.

#include <QFontMetrics>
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

}  // namespace

namespace orvane::user {

DialogFont FontOf(const DialogTemplate& dialog)
{
    DialogFont result;
    const int points = dialog.hasFont && dialog.pointSize != 0 ? dialog.pointSize : 8;
    result.font = QFont(QStringLiteral("DejaVu Sans"));
    result.font.setStyleHint(QFont::SansSerif);
    result.font.setPixelSize(MulDiv(points, 96, 72));
    if (dialog.hasFont) {
        result.font.setItalic(dialog.italic);
        if (dialog.weight >= 600) {
            result.font.setBold(true);
        }
    }
    if (dialog.hasFont && IsShellDialogFamily(dialog.typeface)) {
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
