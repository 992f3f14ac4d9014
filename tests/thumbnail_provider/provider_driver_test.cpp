// The thumbnail provider called as Explorer's thumbnail process calls it:
// CoCreateInstance of the registered class, IInitializeWithStream::Initialize
// on a file stream (SHCreateStreamOnFileEx) and on a memory stream
// (SHCreateMemStream), then IThumbnailProvider::GetThumbnail. Every
// thumbnail must be orvane-cli thumbnail's, pixel for pixel, and every file
// that orvane-cli cannot draw must give a failing HRESULT and no bitmap.
//
// The class must be registered when this runs (regsvr32 in the build tree,
// the setup program in an installed one); ORVANE_PROVIDER_DLL names the DLL
// that the registration must point at.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <windows.h>
// After windows.h:
#include <propsys.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "desktop/thumbnail_provider/provider_clsid.h"
#include "tests/support/com_client.h"
#include "tests/support/host_stopping_files.h"
#include "tests/support/picture.h"
#include "tests/support/psd_builder.h"
#include "tests/thumbnail_provider/failing_stream.h"

namespace {

using psdtest::Bytes;
using psdtest::MemoryStream;
using psdtest::OpenFileStream;
using psdtest::Picture;
using psdtest::PsdBuilder;
using psdtest::PsdHeader;
using psdtest::RunProgram;
using psdtest::TempFile;
using psdtest::TempFolder;
using psdtest::Wide;
using psdtest::WindowsPath;

// What orvane-cli thumbnail writes for the file at cx, read back by
// stb_image; width 0 when it exits with a failure.
// `alpha`, where given, receives orvane-cli's alpha (empty for an opaque
// PNG), and the colours are then premultiplied by it, as Explorer takes them.
Picture CliThumbnail(const std::string& input, UINT cx, std::vector<BYTE>* alpha = nullptr)
{
    // The process id keeps two runs of this program at the same time from writing to one PNG.
    // Within a run the same name serves each call in turn.
    const std::string output =
        TempFolder() + "orvane-provider-" + std::to_string(GetCurrentProcessId()) + ".png";
    const std::string command = "\"" + WindowsPath(ORVANE_CLI_EXE) + "\" thumbnail -s " + std::to_string(cx) +
                                " \"" + input + "\" \"" + output + "\"";
    Picture picture;
    const long exitCode = RunProgram(command);  // its complaints go nowhere
    // Exit code -1 is taken as the program not having run at all, which is a fault of the test's
    // setup and is reported here. Other non-zero codes are an answer, not an error, and add no
    // failure.
    if (exitCode == -1) {
        ADD_FAILURE() << "cannot run " << command;
    }
    // The picture is still empty here, and callers read its width 0 as "orvane-cli draws nothing".
    if (exitCode != 0) {
        return picture;
    }
    int components = 0;
    // Asking for 4 channels makes stb_image hand out RGBA whatever the PNG holds, so the step is 4
    // bytes per pixel, while `components` still reports the file's own count and so tells whether
    // it has alpha.
    stbi_uc* pixels = stbi_load(output.c_str(), &picture.width, &picture.height, &components, 4);
    // Removed before the null check, so that a PNG that does not decode is not left behind either.
    std::remove(output.c_str());
    if (pixels == nullptr) {
        ADD_FAILURE() << output << ": " << stbi_failure_reason();
        // A fresh picture, whatever stbi_load left in width and height, so that width 0 keeps its
        // one meaning.
        return {};
    }
    const bool withAlpha = components == 4 && alpha != nullptr;
    for (int i = 0; i < picture.width * picture.height; ++i) {
        const unsigned a = withAlpha ? pixels[4 * i + 3] : 255;
        // Adding 127 before the division rounds to the nearest value: c = 255 with a = 128 gives
        // (32640 + 127) / 255 = 128. With a = 255 the result is c itself, so opaque pixels pass
        // through unchanged.
        const auto premultiplied = [a](unsigned c) { return static_cast<BYTE>((c * a + 127) / 255); };
        picture.pixels.push_back(RGB(premultiplied(pixels[4 * i]), premultiplied(pixels[4 * i + 1]),
                                     premultiplied(pixels[4 * i + 2])));
        // `alpha` is filled only when the PNG has an alpha channel. ExpectSameAsCli relies on an
        // empty vector to expect WTSAT_RGB instead of WTSAT_ARGB.
        if (withAlpha) {
            alpha->push_back(static_cast<BYTE>(a));
        }
    }
    stbi_image_free(pixels);
    return picture;
}

// A provider's bitmap as a picture, after checking it is the kind Explorer
// takes: a 32-bpp DIB section, every alpha byte opaque where `alpha` is not
// given (WTSAT_RGB), and its alpha bytes into `alpha` where it is.
Picture ThumbnailPicture(HBITMAP bitmap, std::vector<BYTE>* alpha = nullptr)
{
    DIBSECTION section{};
    Picture picture;
    // GetObject fills a whole DIBSECTION, and returns its size, only for a DIB section. For a
    // device-dependent bitmap it fills just the BITMAP part and returns less.
    if (GetObject(bitmap, sizeof section, &section) != sizeof section || section.dsBm.bmBits == nullptr) {
        ADD_FAILURE() << "not a DIB section";
        return picture;
    }
    EXPECT_EQ(section.dsBmih.biBitCount, 32);
    // EXPECT_EQ records the failure but goes on, so this return is needed: the loop below steps 4
    // bytes per pixel and would misread rows of another depth.
    if (section.dsBmih.biBitCount != 32) {
        return picture;
    }
    picture.width = section.dsBm.bmWidth;
    picture.height = section.dsBm.bmHeight;
    // A negative biHeight is taken as rows stored from the top. Otherwise they are stored from the
    // bottom, and in a bitmap 3 rows high the top row, y = 0, is read from stored row 2.
    const bool topDown = section.dsBmih.biHeight < 0;
    const auto* bits = static_cast<const BYTE*>(section.dsBm.bmBits);
    int opaque = 0;
    for (int y = 0; y < picture.height; ++y) {
        const BYTE* row = bits + static_cast<std::size_t>(topDown ? y : picture.height - 1 - y) *
                                     static_cast<std::size_t>(section.dsBm.bmWidthBytes);
        for (int x = 0; x < picture.width; ++x, row += 4) {
            // The section holds blue, green, red, alpha in memory, while RGB takes red first. This
            // order makes the values comparable with those CliThumbnail builds from RGBA.
            picture.pixels.push_back(RGB(row[2], row[1], row[0]));
            // Opaque pixels are counted and checked once after the loop, so that a bitmap with
            // wrong alpha gives one failure and not one for each pixel.
            opaque += row[3] == 0xFF;
            if (alpha != nullptr) {
                alpha->push_back(row[3]);
            }
        }
    }
    if (alpha == nullptr) {
        EXPECT_EQ(opaque, picture.width * picture.height) << "alpha bytes not all opaque";
    }
    return picture;
}

// Turns the first unequal index back into coordinates for the failure message: index 301 in a
// picture 256 wide is (45, 1). Only the pixels both pictures have are compared, so a mere
// difference in size gives an empty string; the caller checks the sizes itself. The hexadecimal
// values are COLORREFs, with blue in the highest of the three bytes.
std::string FirstDifference(const Picture& got, const Picture& expected)
{
    for (std::size_t i = 0; i < got.pixels.size() && i < expected.pixels.size(); ++i) {
        if (got.pixels[i] != expected.pixels[i]) {
            char text[96];
            std::snprintf(text, sizeof text, ": first at (%d, %d): 0x%06lx, not 0x%06lx",
                          static_cast<int>(i) % got.width, static_cast<int>(i) / got.width,
                          static_cast<unsigned long>(got.pixels[i]),
                          static_cast<unsigned long>(expected.pixels[i]));
            return text;
        }
    }
    return "";
}

// Starts as a failure without a bitmap, which is what the caller sees if the provider cannot even
// be created. After a successful result the bitmap belongs to the caller, who frees it with
// DeleteObject.
struct ProviderResult {
    HRESULT result = E_FAIL;
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
};

// One provider from CoCreateInstance, initialised with the stream, asked once.
ProviderResult ThumbnailThroughCom(IStream* stream, UINT cx)
{
    ProviderResult outcome;
    IInitializeWithStream* initialize = nullptr;
    // The object is first asked for as IInitializeWithStream, since it needs its stream before it
    // can be asked for a thumbnail. The IThumbnailProvider is then queried from the same object,
    // not created anew.
    HRESULT result = CoCreateInstance(kThumbnailProviderClsid, nullptr, CLSCTX_INPROC_SERVER,
                                      __uuidof(IInitializeWithStream), reinterpret_cast<void**>(&initialize));
    if (FAILED(result)) {
        ADD_FAILURE() << "CoCreateInstance: 0x" << std::hex << result;
        return outcome;
    }
    result = initialize->Initialize(stream, STGM_READ);
    EXPECT_EQ(result, S_OK);
    IThumbnailProvider* provider = nullptr;
    result = initialize->QueryInterface(__uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider));
    // Released before the result of QueryInterface is looked at, so that both ways out give the
    // reference back. On success `provider` keeps the object alive.
    initialize->Release();
    if (FAILED(result)) {
        ADD_FAILURE() << "QueryInterface(IThumbnailProvider): 0x" << std::hex << result;
        return outcome;
    }
    outcome.bitmap = reinterpret_cast<HBITMAP>(1);  // must be cleared on failure
    outcome.result = provider->GetThumbnail(cx, &outcome.bitmap, &outcome.alpha);
    provider->Release();
    return outcome;
}

// The caller owns the returned stream and releases it. EXPECT is used because ASSERT works only in
// functions that return void, so a failure still returns and ExpectSameAsCli tests for null.
IStream* FileStream(const std::string& path)
{
    IStream* stream = nullptr;
    EXPECT_EQ(OpenFileStream(Wide(path), &stream), S_OK) << path;
    return stream;
}

// The caller releases this stream as it does FileStream's. A null one is reported here and then
// skipped by ExpectSameAsCli.
IStream* StreamOver(const Bytes& bytes)
{
    IStream* stream = MemoryStream(bytes);
    EXPECT_NE(stream, nullptr);
    return stream;
}

// The provider's thumbnails of the file at cx, on both kinds of stream,
// against orvane-cli thumbnail's.
void ExpectSameAsCli(const Bytes& file, UINT cx)
{
    SCOPED_TRACE("cx " + std::to_string(cx));
    TempFile input(file);
    std::vector<BYTE> expectedAlpha;
    // One run of orvane-cli gives the reference for both kinds of stream, so the two provider
    // results are also held equal to each other.
    const Picture expected = CliThumbnail(input.Path(), cx, &expectedAlpha);
    for (const bool onFile : {true, false}) {
        SCOPED_TRACE(onFile ? "SHCreateStreamOnFileEx" : "SHCreateMemStream");
        IStream* stream = onFile ? FileStream(input.Path()) : StreamOver(file);
        if (stream == nullptr) {
            continue;
        }
        const ProviderResult outcome = ThumbnailThroughCom(stream, cx);
        // Released ahead of the checks, because a failing ASSERT below leaves the function at
        // once.
        stream->Release();
        if (expected.width == 0) {
            EXPECT_TRUE(FAILED(outcome.result))
                << "orvane-cli draws nothing, the provider gave 0x" << std::hex << outcome.result;
            // ThumbnailThroughCom passes in a bitmap of 1, so null here shows that the provider
            // itself cleared the out-pointer when it failed.
            EXPECT_EQ(outcome.bitmap, nullptr);
        } else {
            ASSERT_EQ(outcome.result, S_OK);
            ASSERT_NE(outcome.bitmap, nullptr);
            // Alpha, premultiplied, where orvane-cli's thumbnail has it.
            const bool withAlpha = !expectedAlpha.empty();
            EXPECT_EQ(outcome.alpha, withAlpha ? WTSAT_ARGB : WTSAT_RGB);
            std::vector<BYTE> gotAlpha;
            // Without alpha, ThumbnailPicture gets a null pointer and checks that the alpha bytes
            // are opaque. `gotAlpha` then stays empty and matches the empty `expectedAlpha` on the
            // next line.
            const Picture got = ThumbnailPicture(outcome.bitmap, withAlpha ? &gotAlpha : nullptr);
            EXPECT_TRUE(gotAlpha == expectedAlpha) << "alpha differs from orvane-cli thumbnail's";
            EXPECT_EQ(got.width, expected.width);
            EXPECT_EQ(got.height, expected.height);
            EXPECT_TRUE(got == expected)
                << "pixels differ from orvane-cli thumbnail's" << FirstDifference(got, expected);
            const int longest = std::max(got.width, got.height);
            EXPECT_LE(static_cast<UINT>(longest), cx);
        }
        // Deleted only after success: a failing call that did not clear the pointer would leave
        // the marker value 1, which is no bitmap.
        if (outcome.bitmap != nullptr && SUCCEEDED(outcome.result)) {
            DeleteObject(outcome.bitmap);
        }
    }
}

// The header is given in PsdHeader's order, channels, height, width, depth, colour mode, so {1,
// 200, 300, 8, 1} is 300 wide and 200 high. The height comes before the width, which is easy to
// swap when adding a case.
Bytes Image(PsdHeader header, bool runLength, const Bytes& colourData = {})
{
    PsdBuilder builder(header);
    if (!colourData.empty()) {
        builder.ColourData(colourData);
    }
    const psdtest::Planes planes =
        psdtest::PatternPlanes(header.channels, header.width, header.height, header.depth);
    return runLength ? builder.RunLengthImage(planes).Build() : builder.RawImage(planes).Build();
}

// 768 bytes make 256 entries of three. The conversion keeps the low byte: i = 36 gives 255 and i =
// 37 gives 262 - 256 = 6. As 7 is odd, a stretch of 256 bytes holds each value once, and the three
// such stretches are alike.
Bytes ColourTable()
{
    Bytes table(768);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return table;
}

// No expected pictures are stored: orvane-cli is the reference in each case. Twelve files at two
// bounds on two kinds of stream make 48 provider thumbnails.
TEST(ProviderThumbnails, EveryColourModeAndDepthAsOrvaneCliDrawsIt)
{
    struct Case {
        const char* name;
        Bytes file;
    };
    // 300 x 200, so that every bound below shrinks it.
    const Case cases[] = {
        {"grey 8 raw", Image({1, 200, 300, 8, 1}, false)},
        {"grey 16 run-length", Image({1, 200, 300, 16, 1}, true)},
        {"indexed", Image({1, 200, 300, 8, 2}, false, ColourTable())},
        {"duotone", Image({1, 200, 300, 8, 8}, true, Bytes(40, 7))},
        {"rgb 8 run-length", Image({3, 200, 300, 8, 3}, true)},
        {"rgb 16 raw", Image({3, 200, 300, 16, 3}, false)},
        {"rgba 8 run-length", Image({4, 200, 300, 8, 3}, true)},
        {"cmyk 8 raw", Image({4, 200, 300, 8, 4}, false)},
        {"cmyk 16 run-length", Image({4, 200, 300, 16, 4}, true)},
        {"multichannel 8", Image({2, 200, 300, 8, 7}, false)},
        {"lab 8 run-length", Image({3, 200, 300, 8, 9}, true)},
        {"lab 16 raw", Image({3, 200, 300, 16, 9}, false)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (const UINT cx : {256u, 37u}) {
            ExpectSameAsCli(test.file, cx);
        }
    }
}

// The thin shapes push the short side below one pixel, where rounding could lose it: 4000 x 10 in
// 256 scales its 10 rows by 0.064 to 0.64, and 1 x 300 in 64 scales its single column to about
// 0.21.
TEST(ProviderThumbnails, ShapesAndBoundsAsOrvaneCliFitsThem)
{
    struct Case {
        const char* name;
        Bytes file;
        UINT cx;
    };
    const Case cases[] = {
        {"1 x 1 in 256: never enlarged", Image({3, 1, 1, 8, 3}, false), 256},
        {"5 x 3 in 1", Image({3, 3, 5, 8, 3}, true), 1},
        {"1 x 300 in 64", Image({3, 300, 1, 8, 3}, false), 64},
        {"300 x 1 in 64", Image({3, 1, 300, 8, 3}, true), 64},
        {"4000 x 10 in 256: one row", Image({1, 10, 4000, 8, 1}, false), 256},
        {"257 x 255 in 256", Image({3, 255, 257, 8, 3}, true), 256},
        {"300 x 200 in 4096: never enlarged", Image({3, 200, 300, 8, 3}, false), 4096},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ExpectSameAsCli(test.file, test.cx);
    }
}

// Whether a file draws nothing is decided by orvane-cli and not by this list. If it drew one of
// them, ExpectSameAsCli would compare the two pictures instead.
TEST(ProviderThumbnails, FilesThatDrawNothingFailWithoutABitmap)
{
    // Three planes of 5 x 3 bytes make 45 bytes of raw image data, and dropping the last leaves
    // 44.
    Bytes shortRaw = Image({3, 3, 5, 8, 3}, false);
    shortRaw.pop_back();  // loads with PSD_OK and draws nothing
    struct Case {
        const char* name;
        Bytes file;
    };
    // The two built by hand hold little: the ZIP case has the compression method 2 and no data
    // after it, and the 30000 x 30000 case is only a claim in the header. That claim comes to
    // 30000 * 30000 * 4 * 2 = 7.2 billion bytes, while the file itself stays tiny.
    const Case cases[] = {
        {"not a PSD file", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"empty", Bytes{}},
        {"cut in the header", Bytes{'8', 'B', 'P', 'S', 0, 1, 0}},
        {"1-bit bitmap", Image({1, 8, 8, 1, 0}, false)},
        {"ZIP compressed", PsdBuilder({3, 3, 5, 8, 3}).ImageData(psdtest::Be16(2)).Build()},
        {"raw image one byte short: undrawn", shortRaw},
        // More than the provider's memory budget (at most 1 GiB) allows.
        {"claims 30000 x 30000 x 4 channels of 16 bits", PsdBuilder({4, 30000, 30000, 16, 3}).Build()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ExpectSameAsCli(test.file, 256);
    }
}

// Files that once stopped Explorer's thumbnail process for good or kept it
// busy far beyond their size: each ends (the test's timeout fails one that
// does not) with orvane-cli's thumbnail, or a failing HRESULT where
// orvane-cli draws nothing.
TEST(ProviderThumbnails, FilesThatOnceStoppedTheirHostEndWithTheirThumbnail)
{
    struct Case {
        const char* name;
        Bytes file;
        bool white;  // the white composite: the layers refused
    };
    const Case cases[] = {
        {"a ZIP mask reaching above its layer", psdtest::ZipMaskAboveItsLayer(), false},
        {"a thousand empty full-canvas hue layers", psdtest::ThousandEmptyHueLayers(), true},
        {"2 GiB of colour mode data claimed in 62 bytes", psdtest::ColourDataClaiming2GiB(), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ExpectSameAsCli(test.file, 256);
        // ExpectSameAsCli keeps its pictures to itself, so orvane-cli is run once more to look at
        // the colours.
        TempFile input(test.file);
        const Picture cli = CliThumbnail(input.Path(), 256);
        const bool allWhite = std::all_of(cli.pixels.begin(), cli.pixels.end(),
                                          [](COLORREF pixel) { return pixel == RGB(255, 255, 255); });
        // all_of is true for an empty range, so a file that draws nothing must be ruled out first.
        // `white` is therefore false both for a thumbnail with other colours and for no thumbnail
        // at all.
        EXPECT_EQ(!cli.pixels.empty() && allWhite, test.white);
    }
}

TEST(ProviderThumbnails, AStreamThatFailsMidwayGivesItsErrorAndNoBitmap)
{
    // The points of failure are the very start, just past the 26-byte PSD header, the middle, and
    // the last byte. The error must be the read fault itself, not some general failure, so that
    // the caller learns that the stream broke and not the file.
    const Bytes file = Image({3, 200, 300, 8, 3}, true);
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{30}, file.size() / 2, file.size() - 1}) {
        SCOPED_TRACE("fails at byte " + std::to_string(failAt));
        auto* stream = new CFailingStream(file, failAt);
        const ProviderResult outcome = ThumbnailThroughCom(stream, 256);
        stream->Release();
        EXPECT_EQ(outcome.result, STG_E_READFAULT);
        EXPECT_EQ(outcome.bitmap, nullptr);
    }
    // The same stream class that does not fail: the thumbnail comes.
    auto* stream = new CFailingStream(file, file.size());
    const ProviderResult outcome = ThumbnailThroughCom(stream, 256);
    stream->Release();
    EXPECT_EQ(outcome.result, S_OK);
    if (outcome.bitmap != nullptr && SUCCEEDED(outcome.result)) {
        DeleteObject(outcome.bitmap);
    }
}

// One provider is taken through its states in order: no stream, initialised, a second Initialize
// refused, size 0 refused, then two thumbnails. The later steps also show that the refusals before
// them left the object usable.
TEST(ProviderThumbnails, ZeroSizeRepeatedInitialiseAndMissingStream)
{
    IThumbnailProvider* provider = nullptr;
    ASSERT_EQ(CoCreateInstance(kThumbnailProviderClsid, nullptr, CLSCTX_INPROC_SERVER,
                               __uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider)),
              S_OK);
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
    WTS_ALPHATYPE alpha = WTSAT_RGB;
    EXPECT_TRUE(FAILED(provider->GetThumbnail(256, &bitmap, &alpha))) << "no stream yet";
    EXPECT_EQ(bitmap, nullptr);
    IInitializeWithStream* initialize = nullptr;
    ASSERT_EQ(
        provider->QueryInterface(__uuidof(IInitializeWithStream), reinterpret_cast<void**>(&initialize)),
        S_OK);
    const Bytes file = Image({3, 3, 5, 8, 3}, true);
    IStream* stream = StreamOver(file);
    EXPECT_EQ(initialize->Initialize(stream, STGM_READ), S_OK);
    // A provider takes one stream in its life, and even the same stream again is refused.
    EXPECT_EQ(initialize->Initialize(stream, STGM_READ), HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
    // The test gives up its own reference before asking for thumbnails, so the calls below work
    // only if the provider holds one of its own.
    stream->Release();
    initialize->Release();
    bitmap = reinterpret_cast<HBITMAP>(1);
    EXPECT_TRUE(FAILED(provider->GetThumbnail(0, &bitmap, &alpha))) << "cx 0";
    EXPECT_EQ(bitmap, nullptr);
    // Asked twice, it reads the stream from the start again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(provider->GetThumbnail(4, &bitmap, &alpha), S_OK);
        const Picture got = ThumbnailPicture(bitmap);
        // 5 x 3 fitted into 4 gives the width 4 and a height of 3 * 4 / 5 = 2.4, drawn as 2 rows.
        EXPECT_EQ(got.width, 4);
        EXPECT_EQ(got.height, 2);
        // Each call hands over a bitmap of its own, so each round frees the one it got.
        DeleteObject(bitmap);
    }
    provider->Release();
}

// The registered server's path in this process's registry view.
std::wstring RegisteredServer()
{
    wchar_t path[MAX_PATH] = {};
    // The size is in bytes and one character short of the array, so the last element stays zero
    // and ends the string.
    DWORD bytes = sizeof path - sizeof(wchar_t);
    const std::wstring key = std::wstring(L"CLSID\\") + kThumbnailProviderClsidText + L"\\InprocServer32";
    // HKEY_CLASSES_ROOT merges the user's classes over the machine's, so a per-user registration
    // would be the one found. The null value name reads the key's default value. A path too long
    // for the buffer also counts as an error and gives an empty string, which callers take as not
    // registered.
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &bytes) !=
        ERROR_SUCCESS) {
        return {};
    }
    return path;
}

// Used for paths, class ids and other registry text, which Windows compares without regard to
// case.
std::wstring Lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

TEST(ProviderRegistration, NamesTheDllAsAnApartmentServerAndTheThumbnailHandlerOfPsd)
{
    const std::wstring server = RegisteredServer();
    ASSERT_FALSE(server.empty()) << "the provider's class is not registered";
    // Without the variable the path goes unchecked, and the rest of the test still runs.
    if (const char* expected = std::getenv("ORVANE_PROVIDER_DLL")) {
        EXPECT_EQ(Lower(server), Lower(Wide(WindowsPath(expected))));
    }
    wchar_t value[64] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    const std::wstring server32 =
        std::wstring(L"CLSID\\") + kThumbnailProviderClsidText + L"\\InprocServer32";
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, server32.c_str(), L"ThreadingModel", RRF_RT_REG_SZ, nullptr,
                           value, &bytes),
              ERROR_SUCCESS);
    // This program's main thread is a single-threaded apartment, so COM creates an "Apartment"
    // class directly in it and the tests call the object without a proxy in between.
    EXPECT_STREQ(value, L"Apartment");
    for (const wchar_t* handler :
         {L".psd\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}",
          L"SystemFileAssociations\\.psd\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}"}) {
        // RegGetValueW overwrites `bytes` with the size it returned, so it is set again before
        // each read. Left at the 20 bytes of "Apartment" with its terminator, it would be too
        // small for a class id.
        bytes = sizeof value - sizeof(wchar_t);
        ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, handler, nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes),
                  ERROR_SUCCESS);
        EXPECT_EQ(Lower(value), Lower(kThumbnailProviderClsidText));
    }
}

using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

TEST(ProviderRegistration, CanUnloadOnlyWithNothingAliveOrLockedAndKnowsOnlyItsClass)
{
    // COM loads the DLL on first use and keeps it loaded here.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(kThumbnailProviderClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // GetModuleHandleW adds no reference to the DLL, so nothing is freed here. It finds the DLL
    // because the factory taken above made COM load it.
    HMODULE dll = GetModuleHandleW(RegisteredServer().c_str());
    ASSERT_NE(dll, nullptr);
    // The step through void* keeps compilers from warning about a cast between unlike function
    // types.
    const auto canUnload =
        reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    const auto getClass =
        reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    ASSERT_NE(canUnload, nullptr);
    ASSERT_NE(getClass, nullptr);

    EXPECT_EQ(canUnload(), S_FALSE) << "a class factory is alive";
    IThumbnailProvider* provider = nullptr;
    ASSERT_EQ(
        factory->CreateInstance(nullptr, __uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider)),
        S_OK);
    // The lock is taken while the factory is alive and outlives it. From here the three things
    // that keep the server busy, the factory, the provider and the lock, are taken away one at a
    // time with a check after each step.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(canUnload(), S_FALSE) << "a provider is alive and the server locked";
    provider->Release();
    EXPECT_EQ(canUnload(), S_FALSE) << "the server is locked";
    // The first factory is gone, so another is fetched to undo the lock. That this works shows
    // that the lock is counted for the whole server and not for one factory object.
    ASSERT_EQ(CoGetClassObject(kThumbnailProviderClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    // S_OK only gives leave to unload. COM acts on it when CoFreeUnusedLibraries is called, which
    // this test does not do, so `canUnload` and `getClass` can still be called below.
    EXPECT_EQ(canUnload(), S_OK) << "after the last release and unlock";

    // A thumbnail made and released leaves nothing alive either.
    const Bytes file = Image({3, 3, 5, 8, 3}, true);
    IStream* stream = StreamOver(file);
    const ProviderResult outcome = ThumbnailThroughCom(stream, 4);
    stream->Release();
    ASSERT_EQ(outcome.result, S_OK);
    DeleteObject(outcome.bitmap);
    EXPECT_EQ(canUnload(), S_OK);

    const CLSID unknown = {0x12345678, 0x1234, 0x5678, {0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78}};
    void* object = reinterpret_cast<void*>(1);
    // The interface asked for is one that the known class does give, so the refusal can only be
    // due to the class id.
    EXPECT_EQ(getClass(unknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(getClass(kThumbnailProviderClsid, IID_IClassFactory, &object), S_OK);
    ASSERT_NE(object, nullptr);
    // DllGetClassObject returned a reference, and the last check would find the server still in
    // use if it were kept.
    static_cast<IClassFactory*>(object)->Release();
    EXPECT_EQ(canUnload(), S_OK);
}

// IUnknown's rules, as COM states them, for the provider and its factory:
// one identity whichever interface is asked, the interfaces it has and no
// others, null out-pointers on failure, counts that go up and down by one.
TEST(ProviderObjects, FollowIUnknownsRulesForTheProviderAndItsFactory)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(kThumbnailProviderClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    IUnknown* factoryIdentity = nullptr;
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&factoryIdentity)), S_OK);
    // A single object has one IUnknown pointer, so comparing the addresses is COM's own test of
    // identity.
    EXPECT_EQ(factoryIdentity, static_cast<IUnknown*>(factory));
    factoryIdentity->Release();
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->QueryInterface(__uuidof(IThumbnailProvider), &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // Any non-null outer object asks for aggregation, and the factory is simply at hand.
    // IID_IUnknown is the one interface that may be asked for when aggregating, so the refusal
    // concerns aggregation alone.
    IUnknown* outer = factory;
    none = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &none), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(none, nullptr);
    none = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    IThumbnailProvider* provider = nullptr;
    ASSERT_EQ(
        factory->CreateInstance(nullptr, __uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider)),
        S_OK);
    // The provider must live on without the factory that made it.
    factory->Release();
    IInitializeWithStream* initialize = nullptr;
    ASSERT_EQ(
        provider->QueryInterface(__uuidof(IInitializeWithStream), reinterpret_cast<void**>(&initialize)),
        S_OK);
    IUnknown* fromProvider = nullptr;
    IUnknown* fromInitialize = nullptr;
    ASSERT_EQ(provider->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromProvider)), S_OK);
    ASSERT_EQ(initialize->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromInitialize)), S_OK);
    // The two interface pointers may have different addresses within one object, so only their
    // IUnknown pointers can be compared.
    EXPECT_EQ(fromProvider, fromInitialize) << "one identity";
    IThumbnailProvider* back = nullptr;
    ASSERT_EQ(initialize->QueryInterface(__uuidof(IThumbnailProvider), reinterpret_cast<void**>(&back)),
              S_OK);
    EXPECT_EQ(back, provider);
    // Given back before the counts are checked, or they would all be one higher.
    back->Release();
    none = reinterpret_cast<void*>(1);
    EXPECT_EQ(provider->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(provider->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Four references now: the provider's, initialize's and the two
    // identities'; AddRef and Release say the count after them.
    EXPECT_EQ(provider->AddRef(), 5u);
    EXPECT_EQ(provider->Release(), 4u);
    fromProvider->Release();
    fromInitialize->Release();
    initialize->Release();
    // Zero also shows that the failed QueryInterface calls above left no reference behind.
    EXPECT_EQ(provider->Release(), 0u);
}

using Install = HRESULT(STDAPICALLTYPE*)(BOOL, PCWSTR);

// The default value of a key under HKEY_CURRENT_USER\Software\Classes, or
// "(missing)".
std::wstring UserClassesDefault(const std::wstring& key, const wchar_t* name = nullptr)
{
    wchar_t value[MAX_PATH] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + key).c_str(), name, RRF_RT_REG_SZ, nullptr,
                     value, &bytes) != ERROR_SUCCESS) {
        // The parentheses make a missing key plain in a failure message, and the text equals none
        // of the values the test expects.
        return L"(missing)";
    }
    // Returned in lower case, so expected values must be written or passed through Lower in the
    // same way. That is why the test compares with "apartment" and not "Apartment".
    return Lower(value);
}

// Opens the key instead of reading its default value, since a key such as .psd may exist only to
// hold others and have no value.
bool UserClassesHas(const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + key).c_str(), 0, KEY_READ, &handle) !=
        ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(handle);
    return true;
}

// Registration for the current user alone, as `regsvr32 /n /i:user` asks
// for it: the same keys under HKEY_CURRENT_USER, and their removal, which
// leaves another program's handler and the machine's registration alone.
TEST(ProviderPerUserRegistration, WritesTheSameKeysUnderTheUsersClassesAndRemovesOnlyItsOwn)
{
    // Read before the per-user install, while the merged view still shows the machine's entry, and
    // compared again at the end.
    const std::wstring server = RegisteredServer();
    ASSERT_FALSE(server.empty()) << "the provider's class is not registered";
    // Loaded directly so that DllInstall can be called as regsvr32 calls it. FreeLibrary at the
    // end gives this reference back.
    HMODULE dll = LoadLibraryW(server.c_str());
    ASSERT_NE(dll, nullptr);
    const auto install =
        reinterpret_cast<Install>(reinterpret_cast<void*>(GetProcAddress(dll, "DllInstall")));
    ASSERT_NE(install, nullptr);
    const std::wstring clsid = Lower(kThumbnailProviderClsidText);
    const std::wstring classKey = L"CLSID\\" + clsid;
    const std::wstring typeHandler = L".psd\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
    const std::wstring anyHandler =
        L"SystemFileAssociations\\.psd\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
    // These two stop the test before it writes anything if the user already has such keys, because
    // the uninstall below would remove them. They also make the later check that .psd is gone mean
    // something.
    ASSERT_FALSE(UserClassesHas(classKey)) << "registered for the user before the test";
    ASSERT_FALSE(UserClassesHas(L".psd"));

    // An unknown argument must be refused before a key is written, which the next line checks.
    EXPECT_EQ(install(TRUE, L"somewhere"), E_INVALIDARG);
    EXPECT_FALSE(UserClassesHas(classKey));

    ASSERT_EQ(install(TRUE, L"user"), S_OK);
    EXPECT_EQ(UserClassesDefault(classKey), L"orvane psd thumbnail provider");
    EXPECT_EQ(UserClassesDefault(classKey + L"\\InprocServer32"), Lower(server));
    EXPECT_EQ(UserClassesDefault(classKey + L"\\InprocServer32", L"ThreadingModel"), L"apartment");
    EXPECT_EQ(UserClassesDefault(typeHandler), clsid);
    EXPECT_EQ(UserClassesDefault(anyHandler), clsid);

    // Another program took over one handler entry since: it stays.
    const wchar_t other[] = L"{12345678-1234-5678-9abc-def012345678}";
    // REG_SZ data is measured in bytes with its terminator, and sizeof the array gives just that:
    // 39 characters of 2 bytes, 78 in all.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + anyHandler).c_str(), nullptr,
                              REG_SZ, other, sizeof other),
              ERROR_SUCCESS);
    // Capitals on purpose: the argument is accepted whatever its case.
    EXPECT_EQ(install(FALSE, L"USER"), S_OK);
    EXPECT_FALSE(UserClassesHas(classKey));
    EXPECT_FALSE(UserClassesHas(L".psd")) << "the keys above the handler, left empty, go too";
    EXPECT_EQ(UserClassesDefault(anyHandler), Lower(other));
    // With the user's class key gone, the merged view falls back to the machine's entry, which
    // must be the one read at the start.
    EXPECT_EQ(Lower(RegisteredServer()), Lower(server)) << "the machine's registration stays";
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\SystemFileAssociations\\.psd");
    // RegDeleteKeyW refuses a key that still has subkeys, so entries for other file types under it
    // stay.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Classes\\SystemFileAssociations");  // if left empty
    // Removing what is not there is no failure.
    EXPECT_EQ(install(FALSE, L"user"), S_OK);
    FreeLibrary(dll);
}

}  // namespace

int main(int argc, char** argv)
{
    // Takes GoogleTest's own options, such as a filter, out of the arguments before the tests run.
    testing::InitGoogleTest(&argc, argv);
    // The tests run on this thread and call COM from it, so the apartment must exist before the
    // first of them and end only after the last.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fputs("CoInitializeEx failed\n", stderr);
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
