// The WIC decoder as Windows programs reach it: through WIC's own imaging
// factory (CreateDecoderFromFilename, CreateDecoderFromStream), which must
// choose it by the file's content, with the registration read back through
// CreateComponentInfo; every frame and odd rectangle at odd strides against
// orvane-cli export's pixels; failing files a failing HRESULT. The property
// handler as the shell's property system creates it (its registered class,
// IInitializeWithStream) for every fixture's mode and depth.
//
// The DLL must be registered when this runs (regsvr32 in the build tree).
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <windows.h>
// After windows.h:
#include <propkeydef.h>
#include <propsys.h>
#include <psapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/wic_decoder/image_property_keys.h"
#include "desktop/wic_decoder/wic_identifiers.h"
#include "psd/header_probe.h"
#include "psd/psd_image_loader.h"
#include "tests/support/com_client.h"
#include "tests/support/fixture_set.h"
#include "tests/support/psd_builder.h"

namespace {

using psdtest::Bytes;
using psdtest::ComInitialised;
using psdtest::Held;
using psdtest::MemoryStream;
using psdtest::OpenFileStream;
using psdtest::RunProgram;
using psdtest::TempFile;
using psdtest::TempFolder;
using psdtest::Wide;
using psdtest::WindowsPath;

// BGR (or, with transparency, BGRA) rows, top row first, packed.
struct Pixels {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 3;
    std::vector<BYTE> bgr;
};

// A PNG orvane-cli wrote, as WIC's 24bppBGR or, where it has alpha,
// 32bppBGRA; width 0 where it cannot be read.
Pixels ReadPng(const std::string& path)
{
    Pixels picture;
    int components = 0;
    if (stbi_info(path.c_str(), &picture.width, &picture.height, &components) == 0) {
        return {};
    }
    picture.bytesPerPixel = components == 2 || components == 4 ? 4 : 3;
    stbi_uc* rgb =
        stbi_load(path.c_str(), &picture.width, &picture.height, &components, picture.bytesPerPixel);
    if (rgb == nullptr) {
        return {};
    }
    const auto n = static_cast<std::size_t>(picture.bytesPerPixel);
    const std::size_t count =
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    picture.bgr.assign(rgb, rgb + count * n);
    for (std::size_t i = 0; i < count; ++i) {
        std::swap(picture.bgr[n * i], picture.bgr[n * i + 2]);
    }
    stbi_image_free(rgb);
    return picture;
}

// What orvane-cli export writes for the file, read back by stb_image; width
// 0 when it exits with a failure.
Pixels CliExport(const std::string& input)
{
    const std::string output = TempFolder() + "orvane-wic-" + std::to_string(GetCurrentProcessId()) + ".png";
    const std::string command =
        "\"" + WindowsPath(ORVANE_CLI_EXE) + "\" export \"" + input + "\" \"" + output + "\"";
    const long exitCode = RunProgram(command);
    if (exitCode == -1) {
        ADD_FAILURE() << "cannot run " << command;
    }
    if (exitCode != 0) {
        return {};
    }
    Pixels picture = ReadPng(output);
    std::remove(output.c_str());
    if (picture.width == 0) {
        ADD_FAILURE() << output << ": " << stbi_failure_reason();
    }
    return picture;
}

HRESULT ImagingFactory(Held<IWICImagingFactory>& factory)
{
    return CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                            __uuidof(IWICImagingFactory), reinterpret_cast<void**>(&factory));
}

// The rectangle copied at the stride, row by row, against the same
// rectangle of the expected picture; the bytes between rows must be left
// as they were.
void ExpectRectangle(IWICBitmapSource* source, const Pixels& expected, WICRect rect, UINT stride)
{
    SCOPED_TRACE("rect " + std::to_string(rect.X) + "," + std::to_string(rect.Y) + " " +
                 std::to_string(rect.Width) + "x" + std::to_string(rect.Height) + " stride " +
                 std::to_string(stride));
    constexpr BYTE kUntouched = 0xA5;
    const auto pixelBytes = static_cast<std::size_t>(expected.bytesPerPixel);
    const std::size_t rowBytes = static_cast<std::size_t>(rect.Width) * pixelBytes;
    std::vector<BYTE> buffer(static_cast<std::size_t>(stride) * static_cast<std::size_t>(rect.Height),
                             kUntouched);
    // The last row needs only its own bytes, not a whole stride.
    const UINT size = static_cast<UINT>(buffer.size() - (stride - rowBytes));
    ASSERT_EQ(source->CopyPixels(&rect, stride, size, buffer.data()), S_OK);
    for (int y = 0; y < rect.Height; ++y) {
        const BYTE* got = buffer.data() + static_cast<std::size_t>(y) * stride;
        const BYTE* want = expected.bgr.data() +
                           (static_cast<std::size_t>(rect.Y + y) * static_cast<std::size_t>(expected.width) +
                            static_cast<std::size_t>(rect.X)) *
                               pixelBytes;
        const auto differ = std::mismatch(got, got + rowBytes, want);
        ASSERT_EQ(differ.first, got + rowBytes)
            << "row " << y << " differs first at x "
            << static_cast<std::size_t>(differ.first - got) / pixelBytes << ": byte " << int{*differ.first}
            << ", not " << int{*differ.second};
        if (y + 1 < rect.Height) {
            ASSERT_TRUE(std::all_of(got + rowBytes, got + stride, [](BYTE b) { return b == kUntouched; }))
                << "padding after row " << y << " written";
        }
    }
}

// The decoder's frame as a client reads it: one frame of the expected
// size in 24bppBGR (32bppBGRA where the export has alpha), the whole frame at a padded stride, odd rectangles
// at odd strides.
void ExpectFrame(IWICBitmapDecoder* decoder, const Pixels& expected)
{
    GUID container{};
    EXPECT_EQ(decoder->GetContainerFormat(&container), S_OK);
    EXPECT_TRUE(IsEqualGUID(container, kPsdContainerFormat)) << "another decoder was chosen";
    UINT frames = 0;
    ASSERT_EQ(decoder->GetFrameCount(&frames), S_OK);
    ASSERT_EQ(frames, 1u);
    Held<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    UINT width = 0;
    UINT height = 0;
    ASSERT_EQ(frame->GetSize(&width, &height), S_OK);
    ASSERT_EQ(static_cast<int>(width), expected.width);
    ASSERT_EQ(static_cast<int>(height), expected.height);
    WICPixelFormatGUID format{};
    ASSERT_EQ(frame->GetPixelFormat(&format), S_OK);
    EXPECT_TRUE(IsEqualGUID(
        format, expected.bytesPerPixel == 4 ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR));
    const int w = expected.width;
    const int h = expected.height;
    const int n = expected.bytesPerPixel;
    ExpectRectangle(frame.Get(), expected, {0, 0, w, h}, static_cast<UINT>((w * n + 3) & ~3));
    ExpectRectangle(frame.Get(), expected, {0, 0, w, h}, static_cast<UINT>(w * n));
    if (w > 2 && h > 2) {
        ExpectRectangle(frame.Get(), expected, {1, 1, w - 2, h - 1}, static_cast<UINT>(w * n + 7));
        ExpectRectangle(frame.Get(), expected, {w / 3, h / 2, w - w / 3 - 1, 1},
                        5u * static_cast<UINT>(w) + 1);
    }
    ExpectRectangle(frame.Get(), expected, {w - 1, h - 1, 1, 1}, static_cast<UINT>(n));
    // Outside the frame, and a buffer one byte short.
    std::vector<BYTE> buffer(static_cast<std::size_t>(w * n) * static_cast<std::size_t>(h) + 16);
    const WICRect outside = {1, 0, w, h};
    EXPECT_EQ(frame->CopyPixels(&outside, static_cast<UINT>(w * n), static_cast<UINT>(buffer.size()),
                                buffer.data()),
              E_INVALIDARG);
    EXPECT_EQ(frame->CopyPixels(nullptr, static_cast<UINT>(w * n) - 1, static_cast<UINT>(buffer.size()),
                                buffer.data()),
              E_INVALIDARG);
    EXPECT_EQ(
        frame->CopyPixels(nullptr, static_cast<UINT>(w * n), static_cast<UINT>(w * h * n - 1), buffer.data()),
        WINCODEC_ERR_INSUFFICIENTBUFFER);
    Held<IWICBitmapFrameDecode> missing;
    EXPECT_EQ(decoder->GetFrame(1, &missing), WINCODEC_ERR_FRAMEMISSING);
}

// A file's decoder as WIC chooses it from the content: by a name without
// the .psd extension, and from a memory stream.
HRESULT DecoderByName(IWICImagingFactory* factory, const std::string& path, Held<IWICBitmapDecoder>& decoder)
{
    return factory->CreateDecoderFromFilename(Wide(path).c_str(), nullptr, GENERIC_READ,
                                              WICDecodeMetadataCacheOnDemand, &decoder);
}

HRESULT DecoderByStream(IWICImagingFactory* factory, const Bytes& bytes, Held<IWICBitmapDecoder>& decoder)
{
    IStream* stream = MemoryStream(bytes);
    if (stream == nullptr) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result =
        factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
    stream->Release();
    return result;
}

TEST(WicDecoder, RegistrationReadsBackThroughComponentInfo)
{
    ComInitialised com;
    Held<IWICImagingFactory> factory;
    ASSERT_EQ(ImagingFactory(factory), S_OK);
    Held<IWICComponentInfo> component;
    ASSERT_EQ(factory->CreateComponentInfo(kPsdDecoderClsid, &component), S_OK);
    WICComponentType type{};
    EXPECT_EQ(component->GetComponentType(&type), S_OK);
    EXPECT_EQ(type, WICDecoder);
    wchar_t text[256] = {};
    UINT length = 0;
    EXPECT_EQ(component->GetFriendlyName(256, text, &length), S_OK);
    EXPECT_STREQ(text, L"Orvane PSD Decoder");
    GUID vendor{};
    EXPECT_EQ(component->GetVendorGUID(&vendor), S_OK);
    EXPECT_TRUE(IsEqualGUID(vendor, kOrvaneVendor));
    Held<IWICBitmapDecoderInfo> info;
    ASSERT_EQ(component->QueryInterface(__uuidof(IWICBitmapDecoderInfo), reinterpret_cast<void**>(&info)),
              S_OK);
    GUID container{};
    EXPECT_EQ(info->GetContainerFormat(&container), S_OK);
    EXPECT_TRUE(IsEqualGUID(container, kPsdContainerFormat));
    EXPECT_EQ(info->GetFileExtensions(256, text, &length), S_OK);
    EXPECT_STREQ(text, L".psd");
    EXPECT_EQ(info->GetMimeTypes(256, text, &length), S_OK);
    EXPECT_STREQ(text, L"image/vnd.adobe.photoshop");
    GUID formats[4] = {};
    UINT formatCount = 0;
    EXPECT_EQ(info->GetPixelFormats(4, formats, &formatCount), S_OK);
    ASSERT_EQ(formatCount, 2u);
    const auto listed = [&](const GUID& format) {
        return std::any_of(formats, formats + formatCount,
                           [&](const GUID& f) { return IsEqualGUID(f, format); });
    };
    EXPECT_TRUE(listed(GUID_WICPixelFormat24bppBGR));
    EXPECT_TRUE(listed(GUID_WICPixelFormat32bppBGRA));
    UINT patternCount = 0;
    UINT patternBytes = 0;
    ASSERT_EQ(info->GetPatterns(0, nullptr, &patternCount, &patternBytes), S_OK);
    ASSERT_EQ(patternCount, 1u);
    std::vector<BYTE> patternBuffer(patternBytes);
    auto* patterns = reinterpret_cast<WICBitmapPattern*>(patternBuffer.data());
    ASSERT_EQ(info->GetPatterns(patternBytes, patterns, &patternCount, &patternBytes), S_OK);
    EXPECT_EQ(patterns[0].Position.QuadPart, 0u);
    ASSERT_EQ(patterns[0].Length, 6u);
    EXPECT_TRUE(std::equal(patterns[0].Pattern, patterns[0].Pattern + 6, "8BPS\0\1"));
    EXPECT_TRUE(std::all_of(patterns[0].Mask, patterns[0].Mask + 6, [](BYTE b) { return b == 0xFF; }));
    EXPECT_FALSE(patterns[0].EndOfStream);

    // The pattern as WIC matches it against a stream's first bytes.
    const Bytes document = psdtest::FixtureSet().front().bytes;
    Bytes other = document;
    other[5] = 2;  // version 2 is the large document format, not ours
    for (const auto& [bytes, matches] : {std::pair{document, TRUE}, std::pair{other, FALSE}}) {
        IStream* stream = MemoryStream(bytes);
        ASSERT_NE(stream, nullptr);
        BOOL matched = !matches;
        EXPECT_EQ(info->MatchesPattern(stream, &matched), S_OK);
        EXPECT_EQ(matched, matches);
        stream->Release();
    }
}

TEST(WicDecoder, EveryFixtureDecodesAsOrvaneCliExportsIt)
{
    ComInitialised com;
    Held<IWICImagingFactory> factory;
    ASSERT_EQ(ImagingFactory(factory), S_OK);
    for (const psdtest::Fixture& fixture : psdtest::FixtureSet()) {
        SCOPED_TRACE(fixture.name);
        // No .psd extension: WIC must go by the content.
        TempFile file(fixture.bytes, ".bin");
        const Pixels expected = CliExport(file.Path());
        ASSERT_GT(expected.width, 0) << "orvane-cli could not export it";
        {
            SCOPED_TRACE("by file name");
            Held<IWICBitmapDecoder> decoder;
            ASSERT_EQ(DecoderByName(factory.Get(), file.Path(), decoder), S_OK);
            ExpectFrame(decoder.Get(), expected);
        }
        {
            SCOPED_TRACE("by stream");
            Held<IWICBitmapDecoder> decoder;
            ASSERT_EQ(DecoderByStream(factory.Get(), fixture.bytes, decoder), S_OK);
            ExpectFrame(decoder.Get(), expected);
        }
    }
}

// Files other programs wrote (the source tree's, and other readers' test
// files where they are at hand): orvane-cli export writes them all in one
// batch; each one it drew must come through WIC, chosen by content from a
// file stream, pixel for pixel, and each one it could not draw must fail.
TEST(WicDecoder, FilesOtherProgramsWroteDecodeAsOrvaneCliExportsThem)
{
    std::vector<std::string> files;
    for (const char* folder : {ORVANE_TEST_FIXTURES, ORVANE_PEER_PSD_FILES}) {
        WIN32_FIND_DATAA found{};
        const std::string pattern = WindowsPath(std::string(folder) + "/*.psd");
        HANDLE search = FindFirstFileA(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            continue;
        }
        do {
            files.push_back(WindowsPath(std::string(folder) + "/" + found.cFileName));
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    ASSERT_FALSE(files.empty()) << "not even the source tree's files";
    const std::string out = TempFolder() + "orvane-wic-peers-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(out.c_str(), nullptr);
    // In batches, so that no command line passes Windows' limit.
    for (std::size_t first = 0; first < files.size(); first += 40) {
        // At 8 bits, as the decoder hands out its frame.
        std::string command = "\"" + WindowsPath(ORVANE_CLI_EXE) + "\" export --depth 8 -q -o \"" + out + "\"";
        for (std::size_t i = first; i < files.size() && i < first + 40; ++i) {
            command += " \"" + files[i] + "\"";
        }
        ASSERT_NE(RunProgram(command), -1) << "cannot run " << command;
    }
    ComInitialised com;
    Held<IWICImagingFactory> factory;
    ASSERT_EQ(ImagingFactory(factory), S_OK);
    int drawn = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::string name = file.substr(file.rfind('\\') + 1);
        name = name.substr(0, name.size() - 4);
        const std::string png = out + "\\" + name + ".png";
        const Pixels expected = ReadPng(png);
        DeleteFileA(png.c_str());
        IStream* stream = nullptr;
        ASSERT_EQ(OpenFileStream(Wide(file), &stream), S_OK);
        Held<IWICBitmapDecoder> decoder;
        const HRESULT result =
            factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
        stream->Release();
        if (expected.width == 0) {
            EXPECT_TRUE(FAILED(result)) << "orvane-cli drew nothing, the decoder did";
            continue;
        }
        ASSERT_EQ(result, S_OK);
        ++drawn;
        Held<IWICBitmapFrameDecode> frame;
        ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
        const int w = expected.width;
        ExpectRectangle(frame.Get(), expected, {0, 0, w, expected.height},
                        static_cast<UINT>(w * expected.bytesPerPixel + 1));
    }
    RemoveDirectoryA(out.c_str());
    std::printf("%d of %u files drawn, compared through WIC\n", drawn, static_cast<unsigned>(files.size()));
    EXPECT_GT(drawn, 0);
}

// Cut and corrupted copies of a fixture, and bytes that are no document:
// whatever WIC makes of them, a failing HRESULT and no decoder, never a
// crash. Where orvane-cli draws a cut file the decoder must draw the same.
TEST(WicDecoder, FilesThatDoNotLoadFailWithAnHresult)
{
    ComInitialised com;
    Held<IWICImagingFactory> factory;
    ASSERT_EQ(ImagingFactory(factory), S_OK);
    const psdtest::Fixture fixture = psdtest::FixtureSet().front();
    std::vector<std::pair<std::string, Bytes>> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"the signature alone", Bytes(fixture.bytes.begin(), fixture.bytes.begin() + 6)});
    cases.push_back(
        {"the header alone", Bytes(fixture.bytes.begin(), fixture.bytes.begin() + kPsdHeaderBytes)});
    cases.push_back(
        {"cut inside the resources",
         Bytes(fixture.bytes.begin(),
               fixture.bytes.begin() + static_cast<std::ptrdiff_t>(fixture.fields.resourceBlocks + 3))});
    Bytes hugeColourData = fixture.bytes;
    hugeColourData[26] = 0x7F;  // a colour data length far past the end
    cases.push_back({"colour data past the end", hugeColourData});
    Bytes badDepth = fixture.bytes;
    badDepth[22] = 0;
    badDepth[23] = 3;  // 3 bits a channel
    cases.push_back({"depth 3", badDepth});
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Held<IWICBitmapDecoder> decoder;
        const HRESULT byStream = DecoderByStream(factory.Get(), bytes, decoder);
        EXPECT_TRUE(FAILED(byStream)) << std::hex << byStream;
        EXPECT_EQ(decoder.Get(), nullptr);
        if (!bytes.empty()) {
            TempFile file(bytes);
            EXPECT_EQ(CliExport(file.Path()).width, 0) << "orvane-cli drew it";
            const HRESULT byName = DecoderByName(factory.Get(), file.Path(), decoder);
            EXPECT_TRUE(FAILED(byName)) << std::hex << byName;
        }
    }
    // Our decoder itself, given a stream that is no document.
    Held<IWICBitmapDecoder> ours;
    ASSERT_EQ(CoCreateInstance(kPsdDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICBitmapDecoder),
                               reinterpret_cast<void**>(&ours)),
              S_OK);
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    IStream* stream = MemoryStream(text);
    DWORD capability = 1;
    EXPECT_EQ(ours->QueryCapability(stream, &capability), S_OK);
    EXPECT_EQ(capability, 0u);
    EXPECT_EQ(ours->Initialize(stream, WICDecodeMetadataCacheOnDemand), WINCODEC_ERR_UNKNOWNIMAGEFORMAT);
    stream->Release();
    UINT frames = 7;
    EXPECT_EQ(ours->GetFrameCount(&frames), WINCODEC_ERR_NOTINITIALIZED);
    Held<IWICBitmapFrameDecode> frame;
    EXPECT_EQ(ours->GetFrame(0, &frame), WINCODEC_ERR_NOTINITIALIZED);
}

// A document with an ICC profile and a JFIF thumbnail resource: the
// profile as the colour context, the thumbnail decoded by WIC's JPEG
// decoder; a document without either says so.
TEST(WicDecoder, ColourContextAndThumbnailComeFromTheResources)
{
    ComInitialised com;
    Held<IWICImagingFactory> factory;
    ASSERT_EQ(ImagingFactory(factory), S_OK);
    // A 2 x 2 JFIF picture made by WIC's own JPEG encoder.
    Bytes jpeg;
    {
        Held<IWICBitmap> bitmap;
        BYTE pixels[12] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
        ASSERT_EQ(factory->CreateBitmapFromMemory(2, 2, GUID_WICPixelFormat24bppBGR, 6, sizeof pixels, pixels,
                                                  &bitmap),
                  S_OK);
        IStream* stream = SHCreateMemStream(nullptr, 0);
        Held<IWICBitmapEncoder> encoder;
        ASSERT_EQ(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder), S_OK);
        ASSERT_EQ(encoder->Initialize(stream, WICBitmapEncoderNoCache), S_OK);
        Held<IWICBitmapFrameEncode> frame;
        ASSERT_EQ(encoder->CreateNewFrame(&frame, nullptr), S_OK);
        ASSERT_EQ(frame->Initialize(nullptr), S_OK);
        ASSERT_EQ(frame->WriteSource(bitmap.Get(), nullptr), S_OK);
        ASSERT_EQ(frame->Commit(), S_OK);
        ASSERT_EQ(encoder->Commit(), S_OK);
        STATSTG stat{};
        stream->Stat(&stat, STATFLAG_NONAME);
        jpeg.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
        const LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        ULONG read = 0;
        stream->Read(jpeg.data(), static_cast<ULONG>(jpeg.size()), &read);
        stream->Release();
    }
    Bytes thumbnail = psdtest::Be32(1);  // JFIF
    for (const std::uint32_t field : {2u, 2u, 8u, 16u, static_cast<std::uint32_t>(jpeg.size())}) {
        psdtest::AppendBe32(thumbnail, field);
    }
    psdtest::AppendBe16(thumbnail, 24);
    psdtest::AppendBe16(thumbnail, 1);
    thumbnail.insert(thumbnail.end(), jpeg.begin(), jpeg.end());
    const Bytes profile = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'I', 'C',
                           'C', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e'};
    const Bytes document = psdtest::PsdBuilder(psdtest::PsdHeader{3, 3, 4, 8, 3})
                               .Resource(psdtest::ResourceBlock(1036, thumbnail))
                               .Resource(psdtest::ResourceBlock(1039, profile))
                               .Resource(psdtest::ResolutionBlock(300, 150))
                               .RawImage(psdtest::PatternPlanes(3, 4, 3, 8))
                               .Build();
    Held<IWICBitmapDecoder> decoder;
    ASSERT_EQ(DecoderByStream(factory.Get(), document, decoder), S_OK);
    UINT contexts = 0;
    ASSERT_EQ(decoder->GetColorContexts(0, nullptr, &contexts), S_OK);
    EXPECT_EQ(contexts, 1u);
    Held<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    double dpiX = 0;
    double dpiY = 0;
    ASSERT_EQ(frame->GetResolution(&dpiX, &dpiY), S_OK);
    EXPECT_EQ(dpiX, 300.0);
    EXPECT_EQ(dpiY, 150.0);
    Held<IWICBitmapSource> small;
    ASSERT_EQ(decoder->GetThumbnail(&small), S_OK);
    UINT width = 0;
    UINT height = 0;
    ASSERT_EQ(small->GetSize(&width, &height), S_OK);
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(height, 2u);

    Held<IWICBitmapDecoder> plain;
    ASSERT_EQ(DecoderByStream(factory.Get(), psdtest::FixtureSet().front().bytes, plain), S_OK);
    contexts = 5;
    ASSERT_EQ(plain->GetColorContexts(0, nullptr, &contexts), S_OK);
    EXPECT_EQ(contexts, 0u);
    EXPECT_EQ(plain->GetThumbnail(&small), WINCODEC_ERR_CODECNOTHUMBNAIL);
}

// The property handler as the property system makes it: its registered
// class for .psd, initialised with the file's stream, for every fixture's
// colour mode and depth.
TEST(PropertyHandler, GivesSizeDepthResolutionAndColourSpaceOfEveryFixture)
{
    ComInitialised com;
    wchar_t registered[64] = {};
    DWORD bytes = sizeof registered;
    ASSERT_EQ(
        RegGetValueW(HKEY_LOCAL_MACHINE,
                     L"Software\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.psd",
                     nullptr, RRF_RT_REG_SZ, nullptr, registered, &bytes),
        ERROR_SUCCESS);
    CLSID handler{};
    ASSERT_EQ(CLSIDFromString(registered, &handler), S_OK);
    EXPECT_TRUE(IsEqualCLSID(handler, kPsdPropertyHandlerClsid));
    for (const psdtest::Fixture& fixture : psdtest::FixtureSet()) {
        SCOPED_TRACE(fixture.name);
        PsdHeaderFields header;
        ASSERT_TRUE(ProbeHeader(fixture.bytes.data(), fixture.bytes.size(), header));
        Held<IInitializeWithStream> initialise;
        ASSERT_EQ(CoCreateInstance(handler, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IInitializeWithStream),
                                   reinterpret_cast<void**>(&initialise)),
                  S_OK);
        IStream* stream = MemoryStream(fixture.bytes);
        ASSERT_EQ(initialise->Initialize(stream, STGM_READ), S_OK);
        stream->Release();
        Held<IPropertyStore> store;
        ASSERT_EQ(initialise->QueryInterface(__uuidof(IPropertyStore), reinterpret_cast<void**>(&store)),
                  S_OK);
        const auto value = [&](const PROPERTYKEY& key) {
            PROPVARIANT got;
            PropVariantInit(&got);
            EXPECT_EQ(store->GetValue(key, &got), S_OK);
            return got;
        };
        PROPVARIANT dimensions = value(image_keys::kDimensions);
        ASSERT_EQ(dimensions.vt, VT_LPWSTR);
        EXPECT_EQ(std::wstring(dimensions.pwszVal),
                  std::to_wstring(header.width) + L" x " + std::to_wstring(header.height));
        PropVariantClear(&dimensions);
        EXPECT_EQ(value(image_keys::kHorizontalSize).ulVal, static_cast<ULONG>(header.width));
        EXPECT_EQ(value(image_keys::kVerticalSize).ulVal, static_cast<ULONG>(header.height));
        EXPECT_EQ(value(image_keys::kBitDepth).ulVal, static_cast<ULONG>(header.channels * header.depth));
        // The loader's resolution: the resource's, or 96 without one.
        CPsdImageLoader loader;
        ASSERT_EQ(loader.LoadMemory(fixture.bytes.data(), fixture.bytes.size()), PSD_OK);
        const double dpiX = loader.m_bHasResolution ? loader.m_resolution.horizontalRes : 96.0;
        const double dpiY = loader.m_bHasResolution ? loader.m_resolution.verticalRes : 96.0;
        const PROPVARIANT gotX = value(image_keys::kHorizontalResolution);
        const PROPVARIANT gotY = value(image_keys::kVerticalResolution);
        EXPECT_EQ(gotX.vt, VT_R8);
        EXPECT_NEAR(gotX.dblVal, dpiX, 1.0);
        EXPECT_NEAR(gotY.dblVal, dpiY, 1.0);
        const PROPVARIANT colour = value(image_keys::kColorSpace);
        EXPECT_EQ(colour.vt, VT_UI2);
        const bool converted = header.colourMode == 4 || header.colourMode == 7 || header.colourMode == 9;
        EXPECT_EQ(colour.uiVal,
                  converted ? image_keys::kColorSpaceUncalibrated : image_keys::kColorSpaceSrgb);
        // Read-only.
        Held<IPropertyStoreCapabilities> capabilities;
        ASSERT_EQ(store->QueryInterface(__uuidof(IPropertyStoreCapabilities),
                                        reinterpret_cast<void**>(&capabilities)),
                  S_OK);
        EXPECT_EQ(capabilities->IsPropertyWritable(image_keys::kDimensions), S_FALSE);
        EXPECT_EQ(store->SetValue(image_keys::kDimensions, dimensions), STG_E_ACCESSDENIED);
        EXPECT_EQ(store->Commit(), STG_E_ACCESSDENIED);
    }
}

// The shell's own ways to a file's properties, as Explorer's Details pane
// takes them: SHGetPropertyStoreFromParsingName, which finds the handler
// through its registration for .psd, and PSGetPropertyValue on the
// handler through the property's description. Where this Wine cannot do
// one (Wine 8 answers E_NOTIMPL to the first), the test is skipped with
// the HRESULT; the handler is then tested through its class above.
TEST(PropertyHandler, ThroughTheShellsPropertyStoreOfTheFile)
{
    ComInitialised com;
    const psdtest::Fixture fixture = psdtest::FixtureSet().front();
    PsdHeaderFields header;
    ASSERT_TRUE(ProbeHeader(fixture.bytes.data(), fixture.bytes.size(), header));
    TempFile file(fixture.bytes);
    Held<IPropertyStore> store;
    const HRESULT made =
        SHGetPropertyStoreFromParsingName(Wide(WindowsPath(file.Path())).c_str(), nullptr, GPS_DEFAULT,
                                          __uuidof(IPropertyStore), reinterpret_cast<void**>(&store));
    if (FAILED(made)) {
        GTEST_SKIP() << "SHGetPropertyStoreFromParsingName: 0x" << std::hex << made;
    }
    PROPVARIANT width;
    PropVariantInit(&width);
    ASSERT_EQ(store->GetValue(image_keys::kHorizontalSize, &width), S_OK);
    EXPECT_EQ(width.vt, VT_UI4);
    EXPECT_EQ(width.ulVal, static_cast<ULONG>(header.width));
}

TEST(PropertyHandler, ThroughPSGetPropertyValue)
{
    ComInitialised com;
    const psdtest::Fixture fixture = psdtest::FixtureSet().front();
    PsdHeaderFields header;
    ASSERT_TRUE(ProbeHeader(fixture.bytes.data(), fixture.bytes.size(), header));
    Held<IPropertyDescription> description;
    const HRESULT described = PSGetPropertyDescription(
        image_keys::kVerticalSize, __uuidof(IPropertyDescription), reinterpret_cast<void**>(&description));
    if (FAILED(described)) {
        GTEST_SKIP() << "PSGetPropertyDescription(System.Image.VerticalSize): 0x" << std::hex << described;
    }
    Held<IInitializeWithStream> initialise;
    ASSERT_EQ(CoCreateInstance(kPsdPropertyHandlerClsid, nullptr, CLSCTX_INPROC_SERVER,
                               __uuidof(IInitializeWithStream), reinterpret_cast<void**>(&initialise)),
              S_OK);
    IStream* stream = MemoryStream(fixture.bytes);
    ASSERT_EQ(initialise->Initialize(stream, STGM_READ), S_OK);
    stream->Release();
    Held<IPropertyStore> store;
    ASSERT_EQ(initialise->QueryInterface(__uuidof(IPropertyStore), reinterpret_cast<void**>(&store)), S_OK);
    PROPVARIANT height;
    PropVariantInit(&height);
    ASSERT_EQ(PSGetPropertyValue(store.Get(), description.Get(), &height), S_OK);
    EXPECT_EQ(height.ulVal, static_cast<ULONG>(header.height));
}

// .psd a picture to Windows, read back through the shell's own
// association queries: its perceived type and MIME type, and the preview
// handler the preview pane would load for it; the kind is read from its
// key, which no API of Wine's reads.
TEST(WicDecoder, RegistrationMakesPsdAPicture)
{
    PERCEIVED perceived = PERCEIVED_TYPE_UNSPECIFIED;
    PERCEIVEDFLAG flags = 0;
    wchar_t text[128] = {};
    DWORD length = sizeof text;
    const HRESULT perceivedResult = AssocGetPerceivedType(L".psd", &perceived, &flags, nullptr);
    if (perceivedResult == E_NOTIMPL) {
        // Wine 8's shell answers E_NOTIMPL: the value it would read.
        ASSERT_EQ(
            RegGetValueW(HKEY_CLASSES_ROOT, L".psd", L"PerceivedType", RRF_RT_REG_SZ, nullptr, text, &length),
            ERROR_SUCCESS);
        EXPECT_STREQ(text, L"image");
    } else {
        ASSERT_EQ(perceivedResult, S_OK);
        EXPECT_EQ(perceived, PERCEIVED_TYPE_IMAGE);
    }
    length = 128;
    ASSERT_EQ(AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_CONTENTTYPE, L".psd", nullptr, text, &length), S_OK);
    EXPECT_STREQ(text, L"image/vnd.adobe.photoshop");
    length = 128;
    const HRESULT preview = AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_SHELLEXTENSION, L".psd",
                                              L"{8895b1c6-b41f-4c1c-a562-0d564250836f}", text, &length);
    if (SUCCEEDED(preview)) {
        EXPECT_EQ(_wcsicmp(text, L"{ffe2a43c-56b9-4bf5-9a79-cc6d4285608a}"), 0) << text;
    } else {
        // Wine's shell reads no SystemFileAssociations: the key itself.
        length = sizeof text;
        ASSERT_EQ(
            RegGetValueW(HKEY_CLASSES_ROOT,
                         L"SystemFileAssociations\\.psd\\ShellEx\\{8895b1c6-b41f-4c1c-a562-0d564250836f}",
                         nullptr, RRF_RT_REG_SZ, nullptr, text, &length),
            ERROR_SUCCESS);
        EXPECT_EQ(_wcsicmp(text, L"{ffe2a43c-56b9-4bf5-9a79-cc6d4285608a}"), 0) << text;
    }
    length = sizeof text;
    ASSERT_EQ(
        RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap",
                     L".psd", RRF_RT_REG_SZ, nullptr, text, &length),
        ERROR_SUCCESS);
    EXPECT_STREQ(text, L"picture");
}

// One process decoding the same document 1000 times, through WIC, whole
// frame each time: its private bytes and handle count after the last must
// be where they were after the first hundred.
TEST(WicDecoder, MemoryAndHandlesStayFlatOverAThousandDecodes)
{
    ComInitialised com;
    Held<IWICImagingFactory> factory;
    ASSERT_EQ(ImagingFactory(factory), S_OK);
    const psdtest::Fixture fixture = psdtest::FixtureSet().front();
    const auto decodeOnce = [&] {
        Held<IWICBitmapDecoder> decoder;
        ASSERT_EQ(DecoderByStream(factory.Get(), fixture.bytes, decoder), S_OK);
        Held<IWICBitmapFrameDecode> frame;
        ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
        UINT width = 0;
        UINT height = 0;
        frame->GetSize(&width, &height);
        std::vector<BYTE> pixels(static_cast<std::size_t>(width) * height * 3);
        ASSERT_EQ(frame->CopyPixels(nullptr, width * 3, static_cast<UINT>(pixels.size()), pixels.data()),
                  S_OK);
    };
    const auto usage = [] {
        PROCESS_MEMORY_COUNTERS_EX counters{};
        counters.cb = sizeof counters;
        GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters);
        DWORD handles = 0;
        GetProcessHandleCount(GetCurrentProcess(), &handles);
        return std::pair<SIZE_T, DWORD>{counters.PrivateUsage, handles};
    };
    for (int i = 0; i < 100; ++i) {
        decodeOnce();
    }
    const auto before = usage();
    for (int i = 0; i < 900; ++i) {
        decodeOnce();
    }
    const auto after = usage();
    EXPECT_LE(after.first, before.first + (256u << 10))
        << "private bytes grew by " << (after.first - before.first);
    EXPECT_LE(after.second, before.second + 2) << "handles grew";
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
