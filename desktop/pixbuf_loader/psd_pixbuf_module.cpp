// The gdk-pixbuf loader module for Photoshop documents: the two entry points
// gdk-pixbuf looks up (fill_info, fill_vtable) and the loads they name.
//
// The one-shot load decodes a regular file on the loader's banded paths by
// reopening it through /proc/self/fd (LoadFile), the same file whatever its
// name now is, read at offsets with no copy of it; any other stream is
// gathered whole into memory (within the memory budget) and loaded there
// (LoadMemory), as orvane-cli loads standard input. (gdk-pixbuf itself hands
// the module no such stream at its start: it reads a file's first bytes to
// choose the module and cannot seek a pipe back to them; a client with a pipe
// reaches the incremental load through gdk_pixbuf_new_from_stream or a
// GdkPixbufLoader.) The incremental load gathers what it is fed and
// loads it at stop_load: the loader's stages read the file front to back but
// its banded paths need it whole, a PSD file's composite image comes last, and
// its run-length image can only be cut into rows once every row's length is
// in, so a picture drawn piece by piece as the bytes arrive would be drawn on
// one thread, many times slower. What a client sees early is the size,
// reported as soon as the 26-byte header is in.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include "desktop/pixbuf_loader/gathered_bytes.h"
#include "desktop/pixbuf_loader/load_error.h"
#include "desktop/pixbuf_loader/pixbuf_picture.h"
#include "picture/picture_service.h"
#include "psd/header_probe.h"
#include "psd/psd_image_loader.h"

namespace {

// The outcome of a load as a pixbuf of `asked` (the picture's own size when
// nothing else was asked), or null with `error` set.
GdkPixbuf* FinishLoad(const CPsdImageLoader& loader, PictureLoad load, const PictureSize* asked,
                      GError** error)
{
    if (load.outcome == PictureOutcome::LoadFailed || load.outcome == PictureOutcome::NothingDrawn) {
        SetLoadError(error, load.status, loader.m_header.width, loader.m_header.height);
        return nullptr;
    }
    if (!load.Drawn()) {
        SetLoadError(error, 0, 0, 0);
        return nullptr;
    }
    const PictureSize picture{loader.m_header.width, loader.m_header.height};
    const PictureSize size = asked != nullptr ? ShrunkSize(picture, *asked) : picture;
    // The profile the picture's colours are in (the picture service keeps an
    // RGB document's RGB profile and a greyscale document's grey one, none
    // where the colours were converted), as gdk-pixbuf's PNG and JPEG loaders
    // give an embedded one: base64 in the "icc-profile" option, a grey
    // profile with the RGB pixbuf its grey becomes, as they give it too.
    const DibView& view = load.picture.View();
    gchar* profile =
        view.colourProfile != nullptr ? g_base64_encode(view.colourProfile, view.colourProfileSize) : nullptr;
    GdkPixbuf* pixbuf = PixbufFromPicture(std::move(load.picture), size, error);
    if (pixbuf != nullptr && profile != nullptr) {
        gdk_pixbuf_set_option(pixbuf, "icc-profile", profile);
    }
    g_free(profile);
    // The resolution in whole dots per inch, as gdk-pixbuf's PNG loader
    // gives pHYs.
    if (pixbuf != nullptr && loader.m_bHasResolution && loader.m_resolution.horizontalRes > 0 &&
        loader.m_resolution.verticalRes > 0) {
        gdk_pixbuf_set_option(pixbuf, "x-dpi", std::to_string(loader.m_resolution.horizontalRes).c_str());
        gdk_pixbuf_set_option(pixbuf, "y-dpi", std::to_string(loader.m_resolution.verticalRes).c_str());
    }
    return pixbuf;
}

// Whether `file` is a regular file read from its start, which LoadFile can
// reopen by its descriptor.
bool IsRegularFileAtStart(std::FILE* file)
{
    struct stat status {};
    return std::ftell(file) == 0 && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

GdkPixbuf* LoadOneShot(std::FILE* file, GError** error)
{
    CPsdImageLoader loader;
    loader.KeepTransparency(true);
    loader.KeepColourProfile(true);
    PictureLoad load;
    if (IsRegularFileAtStart(file)) {
        load = LoadPicture(loader, PictureInput::FromPath("/proc/self/fd/" + std::to_string(fileno(file))));
        // Without /proc: the same file read from the stream, at offsets too.
        if (load.status == PSD_ERR_OPEN) {
            load = LoadPicture(loader, PictureInput::FromStream(file));
        }
        return FinishLoad(loader, std::move(load), nullptr, error);
    }
    // A stream that cannot be read at offsets (a pipe): gathered whole, so
    // that it loads as a file of the same bytes does, its layer section at
    // its place included, as the incremental load gathers what it is fed.
    CGatheredBytes bytes;
    if (!bytes.AppendRest(file)) {
        SetMemoryError(error, "the file's bytes");
        return nullptr;
    }
    load = LoadPicture(loader, PictureInput::FromMemory(bytes.Data(), bytes.Size()));
    bytes.Release();
    return FinishLoad(loader, std::move(load), nullptr, error);
}

// One incremental load: the client's callbacks and what it was fed so far.
// It ends only at stop_load. A client that drops its GdkPixbufLoader without
// closing it leaves it behind with the gathered bytes and their charge to
// the memory budget, which later loads in the process then miss: gdk-pixbuf
// only warns ("finalized without calling gdk_pixbuf_loader_close() - this is
// not allowed") and calls nothing of the module, whose interface has no
// finalizer. Nothing the module is handed can carry the context's end
// either: the callbacks' user_data is an opaque pointer, not promised to be
// the GdkPixbufLoader or any object a weak reference or qdata could be tied
// to, and the only objects the module makes, the pixbufs, reach the loader
// at stop_load, when the context ends anyway (handing one out earlier, at
// the first increment, would change what "area-prepared" gives clients and
// hold a second picture-sized block beside the bitmap).
struct IncrementalLoad {
    GdkPixbufModuleSizeFunc sizeFunc = nullptr;
    GdkPixbufModulePreparedFunc preparedFunc = nullptr;
    GdkPixbufModuleUpdatedFunc updatedFunc = nullptr;
    gpointer userData = nullptr;
    CGatheredBytes bytes;
    bool sizeReported = false;
    PictureSize asked;  // valid once sizeReported
};

// Once the header is in, tells the client the picture's size and learns the
// size it wants; false with `error` set for a stream that is no version-1
// Photoshop document, which need not be gathered further.
bool ReportSize(IncrementalLoad& load, GError** error)
{
    if (load.sizeReported || load.bytes.Size() < kPsdHeaderBytes) {
        return true;
    }
    PsdHeaderFields header;
    if (!ProbeHeader(load.bytes.Data(), load.bytes.Size(), header)) {
        SetLoadError(error, PSD_ERR_HEADER, 0, 0);
        return false;
    }
    if (header.width <= 0 || header.height <= 0) {
        return true;  // the load says what is wrong with it
    }
    load.sizeReported = true;
    load.asked = {header.width, header.height};
    if (load.sizeFunc != nullptr) {
        load.sizeFunc(&load.asked.width, &load.asked.height, load.userData);
    }
    return true;
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error)
{
    auto* load = new (std::nothrow) IncrementalLoad;
    if (load == nullptr) {
        SetMemoryError(error, "the load");
        return nullptr;
    }
    load->sizeFunc = sizeFunc;
    load->preparedFunc = preparedFunc;
    load->updatedFunc = updatedFunc;
    load->userData = userData;
    return load;
}

gboolean LoadIncrement(gpointer context, const guchar* buffer, guint size, GError** error)
{
    auto* load = static_cast<IncrementalLoad*>(context);
    // A client that asked for no pixels (0 x 0, as gdk_pixbuf_get_file_info
    // does) needs nothing more gathered.
    if (load->sizeReported && (load->asked.width <= 0 || load->asked.height <= 0)) {
        return TRUE;
    }
    if (!load->bytes.Append(buffer, size)) {
        SetMemoryError(error, "the file's bytes");
        return FALSE;
    }
    return ReportSize(*load, error) ? TRUE : FALSE;
}

gboolean StopLoad(gpointer context, GError** error)
{
    std::unique_ptr<IncrementalLoad> load(static_cast<IncrementalLoad*>(context));
    if (load->sizeReported && (load->asked.width <= 0 || load->asked.height <= 0)) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                    "Photoshop document: no picture was asked for (size %d x %d)", load->asked.width,
                    load->asked.height);
        return FALSE;
    }
    GdkPixbuf* pixbuf = nullptr;
    {
        CPsdImageLoader loader;
        loader.KeepTransparency(true);
        loader.KeepColourProfile(true);
        PictureLoad drawn =
            LoadPicture(loader, PictureInput::FromMemory(load->bytes.Data(), load->bytes.Size()));
        // The gathered file is not needed for the reordering and scaling.
        load->bytes.Release();
        pixbuf = FinishLoad(loader, std::move(drawn), load->sizeReported ? &load->asked : nullptr, error);
    }
    if (pixbuf == nullptr) {
        return FALSE;
    }
    // GdkPixbufLoader gives its client a picture only after "prepared"; the
    // whole picture is there at once, so one update covers it.
    if (load->preparedFunc != nullptr) {
        load->preparedFunc(pixbuf, nullptr, load->userData);
    }
    if (load->updatedFunc != nullptr) {
        load->updatedFunc(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                          load->userData);
    }
    g_object_unref(pixbuf);
    return TRUE;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module)
{
    module->load = LoadOneShot;
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info)
{
    // "8BPS" and the version, 1, as two big-endian bytes: a zero ('z') and a one.
    static GdkPixbufModulePattern signature[] = {
        {const_cast<gchar*>("8BPSx\001"), const_cast<gchar*>("    z "), 100},
        {nullptr, nullptr, 0},
    };
    static const gchar* mimeTypes[] = {"image/vnd.adobe.photoshop", "image/x-photoshop",
                                       "application/x-photoshop", nullptr};
    static const gchar* extensions[] = {"psd", nullptr};

    info->name = const_cast<gchar*>("psd");
    info->signature = signature;
    info->description = const_cast<gchar*>("Adobe Photoshop document");
    info->mime_types = const_cast<gchar**>(mimeTypes);
    info->extensions = const_cast<gchar**>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    // As the package's copyright file says: no free licence has been chosen.
    info->license = const_cast<gchar*>("proprietary");
}

}  // extern "C"
