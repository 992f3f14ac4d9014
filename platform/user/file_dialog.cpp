// The open-file dialog: Qt's own file dialog (not the desktop's, so that it
// behaves the same everywhere and tests can drive it), set up from what the
// caller's OPENFILENAMEA asks for.

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <cstddef>
#include <cstring>

#include "platform/user/window_internal.h"

namespace {

DWORD g_lastError = 0;

constexpr DWORD kInitialisationError = 0x0002;  // CDERR_INITIALIZATION

// "Description\0pattern;pattern\0...\0\0" as Qt's "Description (pattern pattern)".
QStringList NameFilters(LPCSTR filter)
{
    QStringList filters;
    if (filter == nullptr) {
        return filters;
    }
    while (*filter != '\0') {
        const char* description = filter;
        const char* patterns = description + std::strlen(description) + 1;
        if (*patterns == '\0') {
            break;
        }
        QString joined = QString::fromUtf8(patterns);
        joined.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(description), joined);
        filter = patterns + std::strlen(patterns) + 1;
    }
    return filters;
}

}  // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA request)
{
    g_lastError = 0;
    if (request == nullptr || request->lStructSize < offsetof(OPENFILENAMEA, pvReserved) ||
        request->lpstrFile == nullptr || request->nMaxFile == 0) {
        g_lastError = kInitialisationError;
        return FALSE;
    }
    orvane::user::EnsureApplication();
    const QString title =
        request->lpstrTitle != nullptr ? QString::fromUtf8(request->lpstrTitle) : QStringLiteral("Open");
    QFileDialog dialog(orvane::user::WidgetOf(request->hwndOwner), title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((request->Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                            : QFileDialog::AnyFile);
    // The default extension is given without its dot; a leading dot is
    // forgiven. It is added below, not by Qt's default suffix, which would
    // add it to the name of an existing file too.
    QString extension = request->lpstrDefExt != nullptr ? QString::fromUtf8(request->lpstrDefExt) : QString();
    if (extension.startsWith(QLatin1Char('.'))) {
        extension.remove(0, 1);
    }
    const QStringList filters = NameFilters(request->lpstrFilter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const DWORD index = request->nFilterIndex;
        if (index >= 1 && index <= static_cast<DWORD>(filters.size())) {
            dialog.selectNameFilter(filters[static_cast<qsizetype>(index - 1)]);
        }
    }
    if (request->lpstrInitialDir != nullptr) {
        dialog.setDirectory(QString::fromUtf8(request->lpstrInitialDir));
    }
    if (request->lpstrFile[0] != '\0') {
        dialog.selectFile(QString::fromUtf8(request->lpstrFile));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return FALSE;
    }
    QString chosen = dialog.selectedFiles().constFirst();
    // As the system's dialog does: a name typed without an extension gets
    // the default one only when no file of that very name exists.
    if (!extension.isEmpty() && QFileInfo(chosen).suffix().isEmpty() && !QFileInfo::exists(chosen)) {
        chosen += QLatin1Char('.') + extension;
    }
    const QByteArray path = QFile::encodeName(chosen);
    const auto length = static_cast<std::size_t>(path.size());
    if (length + 1 > request->nMaxFile) {
        // As the system does: the size needed goes into the first two bytes.
        if (request->nMaxFile >= 2) {
            const auto needed = static_cast<WORD>(std::min<std::size_t>(length + 1, 0xFFFF));
            std::memcpy(request->lpstrFile, &needed, sizeof needed);
        }
        g_lastError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::memcpy(request->lpstrFile, path.constData(), length + 1);
    const qsizetype slash = path.lastIndexOf('/');
    const qsizetype nameStart = slash + 1;
    const qsizetype dot = path.lastIndexOf('.');
    request->nFileOffset = static_cast<WORD>(nameStart);
    request->nFileExtension = static_cast<WORD>(dot > nameStart ? dot + 1 : path.size());
    if (request->lpstrFileTitle != nullptr && request->nMaxFileTitle > 0) {
        const QByteArray name = path.mid(nameStart);
        const std::size_t count = std::min(static_cast<std::size_t>(name.size()),
                                           static_cast<std::size_t>(request->nMaxFileTitle - 1));
        std::memcpy(request->lpstrFileTitle, name.constData(), count);
        request->lpstrFileTitle[count] = '\0';
    }
    return TRUE;
}

DWORD CommDlgExtendedError()
{
    return g_lastError;
}
