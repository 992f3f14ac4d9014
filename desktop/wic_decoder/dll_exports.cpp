// The DLL's two classes (the WIC decoder, the property handler), the keys
// and values that register them and make .psd a picture to Windows, and its
// entry points: what COM and regsvr32 call by name.
//
// Registration is for every user only: Windows reads property handlers
// from HKEY_LOCAL_MACHINE alone, so the DLL has no per-user form.
#include <windows.h>

#include "desktop/com/com_server.h"
#include "desktop/com/module_lifetime.h"
#include "desktop/com/provider_memory.h"
#include "desktop/wic_decoder/psd_bitmap_decoder.h"
#include "desktop/wic_decoder/psd_property_store.h"
#include "desktop/wic_decoder/registry_values.h"
#include "desktop/wic_decoder/wic_identifiers.h"
#include "orvane_version.h"

namespace {

#define ORVANE_WIDE2(text) L##text
#define ORVANE_WIDE(text) ORVANE_WIDE2(text)

#define DECODER_KEY L"Software\\Classes\\CLSID\\{1214140a-9939-48e1-b34b-caa120cba9db}"
// WIC's decoders category (CATID_WICBitmapDecoders): an instance key for
// every decoder WIC may choose from.
#define DECODER_INSTANCE                                         \
    L"CLSID\\{7ed96837-96f0-4812-b211-f13c24117ed3}\\Instance\\" \
    L"{1214140a-9939-48e1-b34b-caa120cba9db}"
#define PSD_ASSOCIATIONS L"Software\\Classes\\SystemFileAssociations\\.psd"

const wchar_t* const kDecoderNamedBy[] = {DECODER_INSTANCE, nullptr};
const wchar_t* const kPropertyHandlerNamedBy[] = {nullptr};

const ComClass kClasses[] = {
    {&kPsdDecoderClsid, L"Orvane PSD decoder", L"Both", &CreateComObject<CPsdBitmapDecoder>, kDecoderNamedBy},
    {&kPsdPropertyHandlerClsid, L"Orvane PSD property handler", L"Both", &CreateComObject<CPsdPropertyStore>,
     kPropertyHandlerNamedBy},
};

const ComServerClasses kServer = {kClasses, sizeof kClasses / sizeof kClasses[0]};

// "8BPS" and version 1, every bit compared.
const BYTE kSignature[] = {0x38, 0x42, 0x50, 0x53, 0x00, 0x01};
const BYTE kSignatureMask[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr wchar_t kMimeType[] = L"image/vnd.adobe.photoshop";
constexpr wchar_t kVersion[] = ORVANE_WIDE(ORVANE_VERSION_TEXT);

RegistryValue Text(const wchar_t* key, const wchar_t* name, const wchar_t* text)
{
    return {key, name, REG_SZ, text, 0, nullptr, 0};
}

RegistryValue Number(const wchar_t* key, const wchar_t* name, DWORD number)
{
    return {key, name, REG_DWORD, nullptr, number, nullptr, 0};
}

RegistryValue Binary(const wchar_t* key, const wchar_t* name, const BYTE* bytes, DWORD size)
{
    return {key, name, REG_BINARY, nullptr, 0, bytes, size};
}

RegistryValue Key(const wchar_t* key)
{
    return {key, nullptr, REG_NONE, nullptr, 0, nullptr, 0};
}

const RegistryValue kValues[] = {
    // The decoder as WIC's documented layout describes it, by which
    // CreateDecoderFromFilename and CreateDecoderFromStream choose it: by
    // the signature pattern, then by extension and MIME type.
    Text(L"Software\\Classes\\" DECODER_INSTANCE, L"CLSID", kPsdDecoderClsidText),
    Text(L"Software\\Classes\\" DECODER_INSTANCE, L"FriendlyName", L"Orvane PSD Decoder"),
    Text(DECODER_KEY, L"FriendlyName", L"Orvane PSD Decoder"),
    Text(DECODER_KEY, L"Author", L"The Orvane developers"),
    Text(DECODER_KEY, L"Description", L"Photoshop documents (PSD, version 1), their composite picture"),
    Text(DECODER_KEY, L"Vendor", kOrvaneVendorText),
    Text(DECODER_KEY, L"Version", kVersion),
    Text(DECODER_KEY, L"SpecVersion", L"1.0.0.0"),
    Text(DECODER_KEY, L"ColorManagementVersion", L"1.0.0.0"),
    Text(DECODER_KEY, L"ContainerFormat", kPsdContainerFormatText),
    Text(DECODER_KEY, L"FileExtensions", L".psd"),
    Text(DECODER_KEY, L"MimeTypes", kMimeType),
    Number(DECODER_KEY, L"SupportAnimation", 0),
    Number(DECODER_KEY, L"SupportChromakey", 0),
    Number(DECODER_KEY, L"SupportLossless", 1),
    Number(DECODER_KEY, L"SupportMultiframe", 0),
    Key(DECODER_KEY L"\\Formats\\{6fddc324-4e03-4bfe-b185-3d77768dc90c}"),  // 24bppBGR
    Key(DECODER_KEY L"\\Formats\\{6fddc324-4e03-4bfe-b185-3d77768dc90f}"),  // 32bppBGRA
    Number(DECODER_KEY L"\\Patterns\\0", L"Position", 0),
    Number(DECODER_KEY L"\\Patterns\\0", L"Length", sizeof kSignature),
    Binary(DECODER_KEY L"\\Patterns\\0", L"Pattern", kSignature, sizeof kSignature),
    Binary(DECODER_KEY L"\\Patterns\\0", L"Mask", kSignatureMask, sizeof kSignatureMask),
    Number(DECODER_KEY L"\\Patterns\\0", L"EndOfStream", 0),

    // The property handler for .psd, which the Details pane, tooltips and
    // the preview pane's details read.
    Text(L"Software\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.psd", nullptr,
         kPsdPropertyHandlerClsidText),
    Text(PSD_ASSOCIATIONS, L"FullDetails",
         L"prop:System.PropGroup.Image;System.Image.Dimensions;System.Image.HorizontalSize;"
         L"System.Image.VerticalSize;System.Image.HorizontalResolution;System.Image.VerticalResolution;"
         L"System.Image.BitDepth;System.Image.ColorSpace;System.PropGroup.FileSystem;System.ItemNameDisplay;"
         L"System.ItemType;System.ItemFolderPathDisplay;System.Size;System.DateCreated;System.DateModified"),
    Text(PSD_ASSOCIATIONS, L"PreviewDetails",
         L"prop:*System.Image.Dimensions;*System.Size;System.Image.BitDepth;System.DateModified"),
    Text(PSD_ASSOCIATIONS, L"InfoTip", L"prop:System.ItemType;System.Image.Dimensions;System.Size"),

    // A picture in Windows' sense: its perceived type and MIME type, the
    // kind Explorer's search and libraries group it under, and the shell's
    // picture preview handler (Windows Photo Viewer's, which draws through
    // WIC) for the preview pane; and Photo Viewer's list of the types it
    // opens, which puts it under "Open with".
    Text(L"Software\\Classes\\.psd", L"Content Type", kMimeType),
    Text(L"Software\\Classes\\.psd", L"PerceivedType", L"image"),
    Text(L"Software\\Classes\\MIME\\Database\\Content Type\\image/vnd.adobe.photoshop", L"Extension",
         L".psd"),
    Text(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap", L".psd", L"picture"),
    Text(PSD_ASSOCIATIONS L"\\ShellEx\\{8895b1c6-b41f-4c1c-a562-0d564250836f}", nullptr,
         L"{ffe2a43c-56b9-4bf5-9a79-cc6d4285608a}"),
    Text(L"Software\\Microsoft\\Windows Photo Viewer\\Capabilities\\FileAssociations", L".psd",
         L"PhotoViewer.FileAssoc.Tiff"),
};

constexpr std::size_t kValueCount = sizeof kValues / sizeof kValues[0];

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
        SetModuleInstance(instance);
        DisableThreadLibraryCalls(instance);
        SetProviderMemoryBudget();
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return ServerGetClassObject(kServer, clsid, riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return ServerCanUnloadNow();
}

STDAPI DllRegisterServer()
{
    HRESULT result = ServerRegister(kServer);
    if (SUCCEEDED(result)) {
        result = WriteRegistryValues(HKEY_LOCAL_MACHINE, kValues, kValueCount);
        if (FAILED(result)) {
            ServerUnregister(kServer);
        }
    }
    return result;
}

STDAPI DllUnregisterServer()
{
    const HRESULT values = RemoveRegistryValues(HKEY_LOCAL_MACHINE, kValues, kValueCount);
    const HRESULT classes = ServerUnregister(kServer);
    return FAILED(values) ? values : classes;
}
