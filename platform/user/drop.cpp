// Files dropped on a window, as the shell hands them over: a window that
// accepts them gets WM_DROPFILES with an HDROP, from which DragQueryFileA
// reads the files and which DragFinish releases.

#include <QFile>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/user/window_internal.h"

struct HDROP__ {
    std::vector<std::string> files;
    POINT point;  // where they were dropped, in the window's client area
};

namespace {

std::unordered_set<const HDROP__*>& LiveDrops()
{
    static std::unordered_set<const HDROP__*> drops;
    return drops;
}

HDROP__* DropOf(HDROP drop)
{
    return LiveDrops().count(drop) != 0 ? drop : nullptr;
}

}  // namespace

namespace orvane::user {

std::vector<std::string> LocalFilesOf(const QMimeData* data)
{
    std::vector<std::string> files;
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            files.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
        }
    }
    return files;
}

HDROP MakeDrop(std::vector<std::string> files, POINT point)
{
    auto* drop = new HDROP__{std::move(files), point};
    LiveDrops().insert(drop);
    return drop;
}

}  // namespace orvane::user

void DragAcceptFiles(HWND window, BOOL accept)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget != nullptr && widget->isWindow()) {
        widget->setAcceptDrops(accept != FALSE);
    }
}

UINT DragQueryFileA(HDROP drop, UINT file, LPSTR buffer, UINT bufferMax)
{
    const HDROP__* files = DropOf(drop);
    if (files == nullptr) {
        return 0;
    }
    if (file == 0xFFFFFFFF) {
        return static_cast<UINT>(files->files.size());
    }
    if (file >= files->files.size()) {
        return 0;
    }
    const std::string& path = files->files[file];
    if (buffer == nullptr || bufferMax == 0) {
        // The length without the terminating zero.
        return static_cast<UINT>(path.size());
    }
    const std::size_t count = std::min<std::size_t>(path.size(), bufferMax - 1);
    std::memcpy(buffer, path.data(), count);
    buffer[count] = '\0';
    return static_cast<UINT>(count);
}

void DragFinish(HDROP drop)
{
    if (DropOf(drop) != nullptr) {
        LiveDrops().erase(drop);
        delete drop;
    }
}
