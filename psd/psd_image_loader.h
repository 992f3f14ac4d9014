// CPsdImageLoader reads one Photoshop document (PSD, version 1) at a time:
// its header, colour mode data and the image resources it understands, and
// draws its composite image into a 24-bit bitmap. Every load ends with one of
// the status codes of psd/load_status.h; the fields keep what the files
// loaded so far gave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "platform/os/shared_read_open.h"
#include "platform/win32_gdi.h"
#include "psd/composite_transparency.h"
#include "psd/decode/deep_capture.h"
#include "psd/deep_samples.h"
#include "psd/header_probe.h"
#include "psd/load_status.h"
#include "psd/owned_bitmap.h"
#include "psd/psd_records.h"

class CArrivingBytes;
class CPositionalFile;
class CPsdStream;
struct SampleLayout;

class CPsdImageLoader {
   public:
    CPsdImageLoader();
    ~CPsdImageLoader();
    CPsdImageLoader(const CPsdImageLoader&) = delete;
    CPsdImageLoader& operator=(const CPsdImageLoader&) = delete;

    // Opens the file under the shared-read rule, runs the five stages and
    // closes it again on every path. A regular file's image may be decoded
    // and drawn in bands of rows, on the calling thread alone or on several
    // threads, which start and end inside the call; every result is the
    // sequential path's.
    int LoadFile(const char* path);

    // The number of threads LoadFile and LoadMemory decode on; 1 runs the
    // banded paths on the calling thread. 0 (the default) takes
    // ORVANE_THREADS or the machine's cores.
    void SetThreadCount(int threads) { m_threadSetting = threads; }

    // For the tests and fuzzers that check the banded paths against it:
    // true makes every later load decode its image on the sequential path
    // (one pass over the stream into a full-size sample buffer), which
    // otherwise runs only where the banded paths cannot take an image.
    void ForceSequentialPath(bool force) { m_bForceSequential = force; }

    // For a front end that hands on more than the 24-bit picture: true makes
    // every later load also read the composite's transparency (where the
    // file has one, see psd/composite_transparency.h), and take the white
    // matte out of the drawn pixels where the composite was matted, so that
    // the pixels and the plane together give the document's picture. The
    // default (false) leaves every load as it is.
    void KeepTransparency(bool keep) { m_bKeepTransparency = keep; }
    // What the most recent load found of the composite's transparency: no
    // plane where it did not ask, where the file has none, or where its data
    // could not be read whole (the picture is then the drawn one, unchanged).
    const CompositeTransparency& Transparency() const { return m_transparency; }
    CompositeTransparency TakeTransparency() { return std::move(m_transparency); }
    // For a front end that writes more than 8 bits a sample: true makes
    // every later load of a 16-bit greyscale, duotone or RGB document whose
    // picture is its composite also read the composite's colour samples at
    // 16 bits (psd/deep_samples.h), with its transparency beside them where
    // the load kept some that is not opaque throughout, the matte taken out
    // as it is from the drawn pixels. Empty where the load did not ask, the
    // document has no such samples, or they could not be read whole or held;
    // the drawn picture is the same either way.
    void KeepDeepSamples(bool keep) { m_bKeepDeepSamples = keep; }
    const DeepSamples& Deep() const { return m_deepSamples; }
    // Whether the 16-bit samples are those kept as the banded paths decoded
    // the composite (the same as reading them again would give).
    bool DeepSamplesKeptFromDecode() const { return m_bDeepSamplesFromDecode; }
    DeepSamples TakeDeepSamples() { return std::move(m_deepSamples); }
    // The same for the document's ICC profile (resource 1039): true makes
    // every later load keep its bytes, handed out by TakeColourProfile
    // (empty where the file has none).
    void KeepColourProfile(bool keep) { m_bKeepColourProfile = keep; }
    std::vector<std::uint8_t> TakeColourProfile() { return std::move(m_colourProfile); }

    // The load sequence on a stream that is already open, read in order
    // from its current position on one thread, so that the stream then
    // stands where the stages left it. It is not closed here.
    int LoadStream(std::FILE* file);
    // A regular file that is already open (standard input redirected from a
    // file), read as LoadFile reads the file it opens: from the stream's
    // current position, at offsets, its image in bands on several threads;
    // every result is LoadFile's for the file. Where the stream stands
    // afterwards is not defined; it is not closed here.
    int LoadOpenFile(std::FILE* file);
    // The load sequence on a file's bytes held in memory, for a caller whose
    // file comes as a stream that cannot be read at offsets; the banded paths
    // read the bytes as LoadFile reads a regular file, and every result is
    // the one LoadFile gives for a file of those bytes. The bytes are not
    // kept after the call.
    int LoadMemory(const void* bytes, std::size_t size);
    // LoadMemory for a file's bytes while they are still arriving (standard
    // input from a pipe), loaded as they come: a read waits for the bytes it
    // needs, and a decision that needs the file's size waits for the end of
    // the input, so that every result is the one LoadMemory gives for the
    // whole input. The picture's image may be decoded in bands before its
    // last bytes have come. It returns once the load is done, which may be
    // before the input has ended; the bytes must stay where they are until
    // then. The memory budget is the one thing the complete bytes could
    // answer otherwise: a caller that holds budget for bytes still to come
    // checks the load against it (see psd/file_sized_memory.h's watch).
    int LoadArriving(const CArrivingBytes& bytes);

    // Why the most recent LoadFile could not open its file (PSD_ERR_OPEN), as
    // the open found it; kind kNone after any other load.
    const SharedReadFailure& OpenFailure() const { return m_openFailure; }

    // Hands out the target bitmap; from then on the caller owns it.
    HBITMAP TakeBitmap();
    // Hands out the picture the most recent load drew, owned: empty (and the
    // bitmap, if any, left to the loader) when it drew none, and when the
    // bitmap was handed out already.
    COwnedBitmap TakePicture();

    // Whether the most recent load made a bitmap and drew its picture into it.
    bool DrewBitmap() const { return m_bDrewBitmap; }
    // Whether the most recent load was refused (PSD_ERR_HEADER) because the
    // file is a large document (PSB, version 2) rather than a PSD file.
    bool RefusedLargeDocument() const { return m_bLargeDocument; }

    // Where the most recent load left its input: the bytes it consumed from
    // where it started, and whether a read had met the end of the file.
    std::uint64_t BytesConsumed() const { return m_bytesConsumed; }
    bool SawEndOfFile() const { return m_bSawEndOfFile; }
    // Whether the most recent load's image was decoded by the banded paths
    // (on one thread or several) rather than by the sequential path.
    bool DecodedInBands() const { return m_bDecodedInBands; }

    // Where the most recent load's picture came from: true when the file said
    // that its composite image is not real (the version info's "has real
    // merged data" byte is 0) and the picture was composed from its layers.
    bool PictureFromLayers() const { return m_bPictureFromLayers; }
    // The layers the most recent load found in its layer section; -1 when the
    // section was not read (every file with a real composite) or not readable.
    int LayerCount() const { return m_layerCount; }
    // Why the most recent load did not compose its picture from the layers
    // although its composite is not real (LayerProblem::kNone otherwise), and
    // the same in plain words (null otherwise).
    LayerProblem LayerProblemFound() const { return m_layerProblem; }
    const char* LayerProblemReason() const { return LayerProblemText(m_layerProblem); }
    // The work the most recent load's layer composition took, and the most
    // that its file may take, in one measure (about a pixel blended a unit,
    // ZIP channel bytes inflated counted too); both 0 where no layers were
    // composed. A composition whose work would pass the bound is refused
    // before it starts, so a load whose CompositionWork() exceeds its
    // CompositionWorkBound() has cost more than its file allows.
    std::uint64_t CompositionWork() const { return m_compositionWork; }
    std::uint64_t CompositionWorkBound() const { return m_compositionWorkBound; }

    // The most of the memory budget (psd/file_sized_memory.h) that drawing
    // the composite image of a file with this header takes at once on up to
    // `threads` threads: the samples the image data stage holds or is
    // charged for, and beside them the bitmap, which must fit when it is
    // made, or the band buffers that come after it. Colour mode data, image
    // resources and a picture composed from the layers come on top; the
    // header does not tell them. 0 for a header without a picture.
    static std::uint64_t CompositeBudgetBytes(const PsdHeaderFields& header, int threads);

    static std::int32_t ReadBigEndian(const BYTE* bytes, int count);

    HBITMAP m_hBitmap = nullptr;
    bool m_bBitmapTaken = false;
    PsdHeaderFields m_header;
    ColourTableBlock m_colourData;
    std::int16_t m_indexedColourCount = -1;
    std::int16_t m_transparentIndex = -1;
    ResourceBlockState m_resource;
    std::int32_t m_globalAngle = 30;
    ResolutionFields m_resolution;
    bool m_bHasResolution = false;
    LegacyImageFields m_legacyInfo;
    bool m_bHasLegacyInfo = false;
    DisplayFields m_display;
    bool m_bHasDisplayInfo = false;
    ThumbnailFields m_thumbnail;
    bool m_bHasThumbnail = false;
    bool m_bCopyrighted = false;
    // The version info's "has real merged data" byte: -1 without the block.
    int m_mergedDataFlag = -1;

   private:
    bool ParseHeader(CPsdStream& stream, PsdHeaderFields& header);
    bool ParseColourData(CPsdStream& stream, ColourTableBlock& colourData);
    bool ParseResourceBlocks(CPsdStream& stream, ResourceBlockState& resource);
    bool SkipLayerSection(CPsdStream& stream);
    int DecodeImageData(CPsdStream& stream);

    bool ReadResourceData(CPsdStream& stream, std::int64_t size, std::int64_t& count);
    int LoadFrom(CPsdStream& stream);
    // LoadFile's load of the file it opened, and LoadOpenFile's.
    int LoadOpened(std::FILE* file);
    // The thread count for one load: the set one, ORVANE_THREADS, or the
    // machine's, fitted to the picture.
    void ChooseThreads();
    int RunStages(CPsdStream& stream);
    int DecodeRaw(CPsdStream& stream);
    int DecodeRunLength(CPsdStream& stream);
    // The banded paths: the status when they decoded the image, nothing when
    // they did not take it. They take it only when they can tell in advance
    // that they give exactly what DecodeRaw and DecodeRunLength give; where
    // that turns out not to hold on the way, they undo what they made and
    // give nothing, the stream still untouched, so that those run instead.
    std::optional<int> DecodeRawInBands(CPsdStream& stream);
    std::optional<int> DecodeRunLengthInBands(CPsdStream& stream);
    // The threads the banded paths draw this load's picture on.
    int PictureThreads() const;
    // Whether the banded paths may read this load's input at offsets.
    bool HasBandInput() const { return m_bBandsAllowed; }
    // A reader of the whole input at known offsets, for the time of one read
    // (for the banded paths and the layer section): the bytes in memory, or
    // the file being read when it is a regular one.
    CPositionalFile Input() const;
    // The start and end of one load's input: the file read (or, where it is
    // null, the bytes in memory) and whether the banded paths may read it.
    void BeginInput(std::FILE* file, const BYTE* bytes, std::size_t size, bool bandsAllowed,
                    const CArrivingBytes* arriving = nullptr);
    void EndInput();
    // What a load reports of itself, cleared as it starts.
    void ResetLoadResults();
    // The common end of both paths: the white target bitmap of the image's
    // size and resolution, then the picture drawn into it.
    int FinishImage(const BYTE* samples, const SampleLayout& layout);
    // `fillWhite` false leaves the pixels as the system gives them, for a
    // caller that sets every one of them.
    int MakeTargetBitmap(bool fillWhite = true);

    void CreateTargetBitmap(std::int32_t width, std::int32_t height, std::int32_t xPelsPerMeter,
                            std::int32_t yPelsPerMeter, std::uint16_t bitCount, bool fillWhite = true);
    void ReplaceBitmap(HBITMAP bitmap);
    bool RenderPixels(const BYTE* buffer, const SampleLayout& layout);

    void ResetResourceState(ResourceBlockState& resource);

    // After the image data stage drew the composite: composes the picture
    // from the layer section whose length field lies at `sectionOffset` of
    // the file being read, when the file says its composite is not real.
    void ComposePictureFromLayers(std::uint64_t sectionOffset);
    // After the picture is drawn, where the caller asked: its transparency
    // read, and the matte taken out of the pixels.
    void ReadTransparency(const SectionOffsets& sections);
    // Before the image data stage, where the caller asked for the 16-bit
    // samples: which channels the banded paths keep as they decode.
    void PlanDeepCapture(const SectionOffsets& sections);
    // After the transparency, where the caller asked: the composite's
    // 16-bit samples, those the decode kept where they are the ones asked
    // for, and otherwise read again.
    void ReadDeepSamplesOfComposite(const SectionOffsets& sections);

    // Whether the bitmap now in m_hBitmap has been handed out. m_bBitmapTaken
    // stays set once any bitmap was taken; this tells about the current one,
    // so that a bitmap nobody took is never leaked.
    bool m_bCurrentBitmapTaken = false;
    bool m_bDrewBitmap = false;
    bool m_bLargeDocument = false;
    std::uint64_t m_bytesConsumed = 0;
    bool m_bSawEndOfFile = false;
    bool m_bDecodedInBands = false;

    int m_threadSetting = 0;
    bool m_bForceSequential = false;
    // During a load: the threads to decode on, the input (the file read, or
    // the bytes in memory), where in it the load started, for reading the
    // layer section at its place afterwards, and whether the banded paths
    // may read it at offsets.
    int m_threads = 1;
    bool m_bFitThreadsToPicture = false;  // the count is the machine's, not set
    std::FILE* m_inputFile = nullptr;     // null for the bytes in memory
    const BYTE* m_memoryBytes = nullptr;
    std::size_t m_memorySize = 0;
    const CArrivingBytes* m_arriving = nullptr;  // bytes in memory still arriving
    std::int64_t m_loadStart = -1;
    bool m_bBandsAllowed = false;

    bool m_bPictureFromLayers = false;
    bool m_bKeepTransparency = false;
    CompositeTransparency m_transparency;
    // The coverage of a picture composed from the layers, kept for
    // ReadTransparency where the caller asked for it.
    CAlphaPlane m_layerCoverage;
    bool m_bKeepDeepSamples = false;
    DeepSamples m_deepSamples;
    // The 16-bit samples as the banded paths decode the composite, where
    // they are asked for (PlanDeepCapture).
    CDeepCapture m_deepCapture;
    bool m_bDeepSamplesFromDecode = false;
    bool m_bKeepColourProfile = false;
    std::vector<std::uint8_t> m_colourProfile;
    int m_layerCount = -1;
    LayerProblem m_layerProblem = LayerProblem::kNone;
    SharedReadFailure m_openFailure;
    std::uint64_t m_compositionWork = 0;
    std::uint64_t m_compositionWorkBound = 0;
};
