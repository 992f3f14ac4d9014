// The loader object: construction, destruction, handing out the bitmap, the
// shared big-endian rule, and the load sequence that runs the five stages.

#include "psd/psd_image_loader.h"

#include "platform/os/arriving_bytes.h"
#include "platform/os/positional_read.h"
#include "platform/os/shared_read_open.h"
#include "platform/os/thread_count.h"
#include "psd/sections/colour_profile.h"
#include "psd/file_sized_memory.h"
#include "psd/sections/big_endian.h"
#include "psd/sections/psd_stream.h"

CPsdImageLoader::CPsdImageLoader()
{
    // ResetResourceState releases whatever name it finds, so the pointer has to be null before the
    // call.
    m_resource.name = nullptr;
    ResetResourceState(m_resource);
}

CPsdImageLoader::~CPsdImageLoader()
{
    // A bitmap that was handed out belongs to its taker; deleting it here as well would free it
    // twice.
    if (m_hBitmap != nullptr && !m_bCurrentBitmapTaken) {
        DeleteObject(m_hBitmap);
    }
    if (m_colourData.length > 0) {
        ReleaseFileSized(m_colourData.data);
    }
    m_colourData.data = nullptr;
    ReleaseFileSized(m_resource.name);
    m_resource.name = nullptr;
}

HBITMAP CPsdImageLoader::TakeBitmap()
{
    m_bBitmapTaken = true;
    m_bCurrentBitmapTaken = true;
    return m_hBitmap;
}

// Gives an empty owner unless the latest load drew: a load clears m_bDrewBitmap first, so a failed
// one cannot pass off an earlier picture as its own.
COwnedBitmap CPsdImageLoader::TakePicture()
{
    // A bitmap already handed out has an owner: it is not handed out twice.
    if (!m_bDrewBitmap || m_hBitmap == nullptr || m_bCurrentBitmapTaken) {
        return COwnedBitmap();
    }
    return COwnedBitmap(TakeBitmap());
}

std::int32_t CPsdImageLoader::ReadBigEndian(const BYTE* bytes, int count)
{
    return FoldBigEndian(bytes, count);
}

void CPsdImageLoader::ResetResourceState(ResourceBlockState& resource)
{
    resource.length = -1;
    for (BYTE& typeByte : resource.type) {
        typeByte = 0;
    }
    resource.id = -1;
    ReleaseFileSized(resource.name);
    resource.name = nullptr;
    resource.size = -1;
}

namespace {

// Runs one stage; an exception leaving it (in practice a failed allocation)
// ends the load with the stage's own status code.
template <typename Stage>
bool RunGuarded(Stage stage, int failureStatus, int& status)
{
    // A stage that returns false and one that throws end alike; on success status is left as the
    // caller set it.
    try {
        if (!stage()) {
            status = failureStatus;
            return false;
        }
        return true;
    } catch (...) {
        status = failureStatus;
        return false;
    }
}

}  // namespace

int CPsdImageLoader::RunStages(CPsdStream& stream)
{
    int status = PSD_OK;
    SectionOffsets sections;
    // The chain stops at the first stage that fails, so no later one reads from a stream left
    // partway.
    if (!RunGuarded([&] { return ParseHeader(stream, m_header); }, PSD_ERR_HEADER, status) ||
        !RunGuarded([&] { return ParseColourData(stream, m_colourData); }, PSD_ERR_COLOUR_DATA, status) ||
        !RunGuarded(
            [&] {
                // Offsets count from where the load began and are taken before the parser moves
                // the stream on. A load starting at file byte 100 with resources at 30 finds them
                // at 130.
                sections.resources = stream.Consumed();
                return ParseResourceBlocks(stream, m_resource);
            },
            PSD_ERR_RESOURCES, status)) {
        return status;
    }
    // Where the layer section starts, for a file whose composite is not real.
    const std::uint64_t layerSection = stream.Consumed();
    sections.layers = layerSection;
    SkipLayerSection(stream);
    sections.imageData = stream.Consumed();
    // Has to come before decoding, which is when samples are caught, and after the offsets are
    // known, since the alpha channel is looked for through them.
    PlanDeepCapture(sections);
    try {
        status = DecodeImageData(stream);
    } catch (...) {
        status = PSD_ERR_IMAGE_DATA;
    }
    // Only a flag of 0 sends the picture to the layers; the -1 set before the stages keeps the
    // composite. The attempt does not change status, so the load stays PSD_OK even if composing
    // fails.
    if (status == PSD_OK && m_bDrewBitmap && m_mergedDataFlag == 0) {
        ComposePictureFromLayers(layerSection);
    }
    if (status == PSD_OK && m_bDrewBitmap && m_bKeepTransparency) {
        // Runs after composing because it uses the layers' coverage instead of the composite when
        // m_bPictureFromLayers is set.
        ReadTransparency(sections);
    }
    if (status == PSD_OK && m_bDrewBitmap && m_bKeepDeepSamples && !m_bPictureFromLayers) {
        // The transparency found just above decides the alpha channel here, so the two steps
        // cannot be swapped.
        ReadDeepSamplesOfComposite(sections);
    }
    m_deepCapture.Reset();
    if (status == PSD_OK && m_bDrewBitmap && m_bKeepColourProfile && m_loadStart >= 0) {
        const CPositionalFile input = Input();
        if (input.Valid()) {
            m_colourProfile = ReadColourProfile(input, static_cast<std::uint64_t>(m_loadStart) + sections.resources);
        }
    }
    return status;
}

void CPsdImageLoader::ResetLoadResults()
{
    m_bDrewBitmap = false;
    m_bLargeDocument = false;
    m_bDecodedInBands = false;
    m_bPictureFromLayers = false;
    m_layerCount = -1;
    m_layerProblem = LayerProblem::kNone;
    m_compositionWork = 0;
    m_compositionWorkBound = 0;
    m_transparency = CompositeTransparency();
    m_layerCoverage.Release();
    m_deepSamples = DeepSamples();
    m_deepCapture.Reset();
    m_bDeepSamplesFromDecode = false;
    m_colourProfile.clear();
}

int CPsdImageLoader::LoadFrom(CPsdStream& stream)
{
    ResetLoadResults();
    // A 0 left from an earlier file could send the next one to its layers.
    m_mergedDataFlag = -1;
    const int status = RunStages(stream);
    m_bytesConsumed = stream.Consumed();
    m_bSawEndOfFile = stream.AtEnd();
    return status;
}

void CPsdImageLoader::ChooseThreads()
{
    // A count that is set is kept exactly; the machine's own is fitted to
    // each picture's size.
    const int setting = m_threadSetting > 0 ? m_threadSetting : ThreadsSetting();
    // With m_threadSetting at 4 the setting is 4 and no fitting follows; at 0 ThreadsSetting()
    // decides, and only a 0 from there turns fitting on.
    m_threads = ThreadsToUse(setting);
    m_bFitThreadsToPicture = setting == 0;
}

void CPsdImageLoader::BeginInput(std::FILE* file, const BYTE* bytes, std::size_t size, bool bandsAllowed,
                                 const CArrivingBytes* arriving)
{
    m_arriving = arriving;
    m_inputFile = file;
    m_memoryBytes = bytes;
    m_memorySize = size;
    // ftell gives -1 for a stream without a position, such as a pipe; the later reads of
    // transparency, deep samples and profile by position are then skipped.
    m_loadStart = file != nullptr ? std::ftell(file) : 0;
    m_bBandsAllowed = bandsAllowed && !m_bForceSequential;
}

// Drops the borrowed pointers, since the caller may free what they lead to once the load returns.
void CPsdImageLoader::EndInput()
{
    m_arriving = nullptr;
    m_inputFile = nullptr;
    m_memoryBytes = nullptr;
    m_memorySize = 0;
    m_loadStart = -1;
    m_bBandsAllowed = false;
    m_threads = 1;
    m_bFitThreadsToPicture = false;
}

CPositionalFile CPsdImageLoader::Input() const
{
    // Asked first because an arriving load also sets m_memoryBytes, with size 0, and would
    // otherwise be taken for empty memory.
    if (m_arriving != nullptr) {
        return CPositionalFile(*m_arriving);
    }
    if (m_inputFile == nullptr) {
        return CPositionalFile(m_memoryBytes, m_memorySize);
    }
    return CPositionalFile(m_inputFile);
}

int CPsdImageLoader::LoadStream(std::FILE* file)
{
    // A caller's stream is read through to the end of the stages only; the
    // banded paths would leave it at another position.
    m_threads = 1;
    m_openFailure = SharedReadFailure();
    BeginInput(file, nullptr, 0, false);
    CPsdStream stream(file);
    const int status = LoadFrom(stream);
    EndInput();
    return status;
}

int CPsdImageLoader::LoadFile(const char* path)
{
    std::FILE* file = OpenSharedRead(path, &m_openFailure);
    if (file == nullptr) {
        // LoadFrom is not reached on this path, so the last load's results have to be cleared
        // here.
        ResetLoadResults();
        m_bytesConsumed = 0;
        m_bSawEndOfFile = false;
        return PSD_ERR_OPEN;
    }
    const int status = LoadOpened(file);
    std::fclose(file);
    return status;
}

int CPsdImageLoader::LoadOpenFile(std::FILE* file)
{
    m_openFailure = SharedReadFailure();
    return LoadOpened(file);
}

int CPsdImageLoader::LoadOpened(std::FILE* file)
{
    ChooseThreads();
    BeginInput(file, nullptr, 0, true);
    CPsdStream stream(file);
    const int status = LoadFrom(stream);
    EndInput();
    return status;
}

int CPsdImageLoader::LoadMemory(const void* bytes, std::size_t size)
{
    const auto* data = static_cast<const BYTE*>(bytes);
    m_openFailure = SharedReadFailure();
    ChooseThreads();
    // A null pointer gets size 0 whatever the caller passed, and the stream below takes that size
    // from m_memorySize, so this call has to come first.
    BeginInput(nullptr, data, data != nullptr ? size : 0, true);
    CPsdStream stream(data, m_memorySize);
    const int status = LoadFrom(stream);
    EndInput();
    return status;
}

int CPsdImageLoader::LoadArriving(const CArrivingBytes& bytes)
{
    m_openFailure = SharedReadFailure();
    ChooseThreads();
    BeginInput(nullptr, bytes.Data(), 0, true, &bytes);
    CPsdStream stream(bytes);
    const int status = LoadFrom(stream);
    EndInput();
    return status;
}
