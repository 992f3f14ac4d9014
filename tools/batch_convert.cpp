#include "tools/batch_convert.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "imaging/image_writers.h"
#include "imaging/thumbnail_scale.h"
#include "platform/os/parallel_for.h"
#include "platform/os/thread_count.h"
#include "psd/composite_transparency.h"
#include "psd/deep_samples.h"
#include "psd/file_sized_memory.h"
#include "psd/header_probe.h"
#include "psd/psd_image_loader.h"
#include "tools/folder_walk.h"
#include "tools/output_file.h"
#include "tools/output_identity.h"
#include "tools/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

// The input's file name without its last extension; empty when the path
// names no file ("dir/").
std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of(kSeparators);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

// How two output paths are told apart by the file system they land on.
std::string Collated(std::string path)
{
#ifdef _WIN32
    for (char& c : path) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '\\') {
            c = '/';
        }
    }
#endif
    return path;
}

std::string ClockText(double seconds)
{
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

// Everything the batch writes to stderr, from any of its threads: failures
// at once, and where stderr is a terminal, one progress line redrawn in
// place four times a second and on every finished file.
class Progress {
   public:
    Progress(std::FILE* err, std::size_t total, bool quiet)
        : m_err(err), m_total(total), m_quiet(quiet), m_live(!quiet && IsTerminal(err)), m_start(Clock::now())
    {
        if (m_live) {
            try {
                m_ticker = std::thread([this] { Tick(); });
            } catch (const std::system_error&) {
                // Redrawn on every finished file only.
            }
        }
    }
    ~Progress() { Stop(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Started(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_current = path;
    }

    // `said`: the failure or warning lines, if any; a warning is left out
    // when quiet.
    void Finished(bool converted, const std::string& said)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++(converted ? m_converted : m_failed);
        if (!said.empty() && !(converted && m_quiet)) {
            Clear();
            std::fputs(said.c_str(), m_err);
        }
        Draw();
    }

    // Ends the progress line; the summary follows unless quiet.
    void Stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped) {
                return;
            }
            m_stopped = true;
            Clear();
        }
        m_wake.notify_all();
        if (m_ticker.joinable()) {
            m_ticker.join();
        }
    }

    std::size_t Converted() const { return m_converted; }
    std::size_t Failed() const { return m_failed; }
    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - m_start).count(); }

   private:
    void Tick()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopped) {
            Draw();
            m_wake.wait_for(lock, std::chrono::milliseconds(250));
        }
    }

    // Called with the mutex held.
    void Draw()
    {
        if (!m_live || m_stopped) {
            return;
        }
        const std::size_t done = m_converted + m_failed;
        const double elapsed = Elapsed();
        std::string left = "?";
        if (done > 0) {
            left = ClockText(elapsed / static_cast<double>(done) * static_cast<double>(m_total - done));
        }
        std::string current = m_current;
        constexpr std::size_t kNameRoom = 36;
        if (current.size() > kNameRoom) {
            current = "..." + current.substr(current.size() - (kNameRoom - 3));
        }
        const std::string line = "orvane-cli: " + std::to_string(done) + "/" + std::to_string(m_total) + " " +
                                 current + ", " + ClockText(elapsed) + " elapsed, " + left + " left";
        // Spaces over what a longer line before left, then back to the
        // line's end.
        std::string shown = "\r" + line;
        if (line.size() < m_shownWidth) {
            shown +=
                std::string(m_shownWidth - line.size(), ' ') + std::string(m_shownWidth - line.size(), '\b');
        }
        m_shownWidth = line.size();
        std::fputs(shown.c_str(), m_err);
        std::fflush(m_err);
    }

    void Clear()
    {
        if (m_live && m_shownWidth > 0) {
            std::fprintf(m_err, "\r%s\r", std::string(m_shownWidth, ' ').c_str());
            std::fflush(m_err);
            m_shownWidth = 0;
        }
    }

    std::FILE* m_err;
    std::size_t m_total;
    bool m_quiet;
    bool m_live;
    Clock::time_point m_start;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_ticker;
    bool m_stopped = false;
    std::string m_current;
    std::size_t m_converted = 0;
    std::size_t m_failed = 0;
    std::size_t m_shownWidth = 0;
};

// One file through load, scaling and writing on `threads` threads; see
// ConvertPicture for `othersHeldMemory`. The output is looked at before the
// load, which it may spare.
ConversionResult ConvertOne(const BatchRequest& request, const std::string& input, const std::string& output,
                            int threads, bool fitThreads, const std::function<bool()>& othersHeldMemory)
{
    std::string error;
    OutputFile target;
    if (!target.Prepare(output, nullptr, error)) {
        ConversionResult refused;
        refused.said = "orvane-cli: " + output + ": " + error + "; nothing written\n";
        return refused;
    }
    Conversion conversion;
    conversion.kind = request.kind;
    conversion.format = request.format;
    conversion.thumbnailSize = request.thumbnailSize;
    conversion.depth = request.depth;
    conversion.background = request.background;
    conversion.loadThreads = fitThreads ? 0 : threads;
    conversion.workThreads = threads;
    return ConvertPicture(conversion, PictureInput::FromPath(input), input, target, output, othersHeldMemory);
}

// The picture's size as the file's header gives it; fields of -1 for a file
// that is not a PSD file.
PsdHeaderFields HeaderOf(const std::string& path)
{
    PsdHeaderFields header;
    if (!ProbeFileHeader(path.c_str(), header)) {
        return PsdHeaderFields{};
    }
    return header;
}

// How much work converting the file is, in pixels: the encoding of the
// picture costs the same for every colour mode and depth, and it is most of
// the work.
std::uint64_t PixelsOf(const PsdHeaderFields& header)
{
    return header.width > 0 && header.height > 0
               ? static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height)
               : 0;
}

// The threads all files running at once may use between them: a file takes
// some before it starts (waiting while none are free) and gives them back
// when it ends, so that the files together never run more threads than
// there are cores.
class ThreadBudget {
   public:
    explicit ThreadBudget(int threads) : m_free(threads) {}

    // At least one, at most `wanted`.
    int Take(int wanted)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_free > 0; });
        const int taken = std::min(wanted, m_free);
        m_free -= taken;
        return taken;
    }

    void Give(int threads)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_free += threads;
        }
        m_wake.notify_all();
    }

   private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_free;
};

// The memory the files running at once may hold between them, so that many
// large files converted together stay within the loader's memory budget: a
// file reserves what it will hold before it starts (waiting while the others
// hold too much) and gives it back when it ends. A file alone always starts,
// and the loader's own budget then decides whether it can be converted.
class MemoryAllowance {
   public:
    struct Hold {
        std::uint64_t bytes = 0;
        bool shared = false;        // another file held some when this one started
        std::uint64_t started = 0;  // the holds taken until this one, itself included
    };

    explicit MemoryAllowance(std::uint64_t bytes) : m_whole(bytes) {}

    Hold Take(std::uint64_t bytes)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [&] { return m_holders == 0 || bytes <= m_whole - std::min(m_held, m_whole); });
        m_held += bytes;
        Hold hold{bytes, m_holders > 0, ++m_started};
        ++m_holders;
        return hold;
    }

    // Whether any other file has held memory since `hold` was taken.
    bool Shared(const Hold& hold)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return hold.shared || m_started != hold.started;
    }

    void Give(const Hold& hold)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_held -= hold.bytes;
            --m_holders;
        }
        m_wake.notify_all();
    }

   private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    const std::uint64_t m_whole;
    std::uint64_t m_held = 0;
    int m_holders = 0;
    std::uint64_t m_started = 0;
};

// Whether a file's picture may hold an alpha plane, as far as its header
// tells: where it has a channel past its mode's colours, which may hold the
// transparency (a picture composed from the layers may have one too, which
// the header cannot tell), and the output keeps it (PNG) or lays it over a
// background.
bool MayHoldAlpha(const PsdHeaderFields& header, const BatchRequest& request)
{
    const int colours = ColourChannelsOf(header);
    return (request.format == ExportFormat::Png || request.background.has_value()) && colours > 0 &&
           header.channels > colours;
}

// What converting a file holds at its largest, from its header, on up to
// `threads` threads: the load's share of the loader's memory budget (its
// samples, and the bitmap or the band buffers beside them), or the bitmap
// (with its alpha plane where it may have one, and its 16-bit samples where
// they are written) and the encoder's memory, for the samples a pixel it
// writes, once the load has let its buffers go.
// What the header cannot tell (colour mode data, a picture composed from the
// layers) is not counted; a file whose load runs out of memory for it among
// others is converted again alone.
std::uint64_t BytesHeldFor(const PsdHeaderFields& header, const BatchRequest& request, int threads)
{
    if (PixelsOf(header) == 0) {
        return 0;
    }
    const bool alpha = MayHoldAlpha(header, request);
    // A picture laid over a background is written opaque.
    const std::size_t samples = alpha && !request.background ? 4 : 3;
    // An export written at 16 bits holds its 16-bit samples beside the
    // bitmap, and writes two bytes a sample.
    const bool deep = request.kind == ConversionKind::Export && request.format == ExportFormat::Png &&
                      (request.depth == 16 || (request.depth != 8 && DeepColourChannels(header) > 0));
    const std::size_t sampleBytes = deep ? 2 : 1;
    const auto pictureBytes = [alpha](std::int32_t width, std::int32_t height) {
        const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        return (static_cast<std::uint64_t>(width) * 24 + 31) / 32 * 4 * static_cast<std::uint64_t>(height) +
               (alpha ? pixels : 0);
    };
    const std::uint64_t load = CPsdImageLoader::CompositeBudgetBytes(header, threads);
    const std::uint64_t bitmap = pictureBytes(header.width, header.height);
    std::uint64_t encoder = 0;
    if (request.kind == ConversionKind::Thumbnail) {
        const PictureSize size = FitWithin(header.width, header.height, request.thumbnailSize);
        encoder = pictureBytes(size.width, size.height);
        if (request.format == ExportFormat::Png) {
            encoder += PngWriterHeldBytes(size.width, size.height, samples, sampleBytes, threads);
        }
    } else if (request.format == ExportFormat::Png) {
        encoder = PngWriterHeldBytes(header.width, header.height, samples, sampleBytes, threads);
        if (deep) {
            // With their alpha as read; laid over a background, beside
            // their opaque copy.
            encoder += PixelsOf(header) * sampleBytes * (alpha ? (request.background ? 4 + 3 : 4) : 3);
        }
    }
    return std::max(load, bitmap + encoder);
}

}  // namespace

bool ExpandFolders(BatchRequest& request, std::string& error)
{
    std::vector<std::string> inputs;
    std::vector<std::string> folders;
    for (const std::string& input : request.inputs) {
        if (!request.recursive || !IsFolder(input)) {
            inputs.push_back(input);
            folders.emplace_back();
            continue;
        }
        std::vector<FoundDocument> found;
        if (!FindDocuments(input, found, error)) {
            return false;
        }
        for (FoundDocument& document : found) {
            inputs.push_back(std::move(document.path));
            folders.push_back(std::move(document.relativeFolder));
        }
    }
    request.inputs = std::move(inputs);
    request.relativeFolders = std::move(folders);
    return true;
}

bool MakeOutputFolders(const BatchRequest& request, std::string& error)
{
    std::set<std::string> made;
    for (const std::string& folder : request.relativeFolders) {
        // Each step of "a/b/" in turn: "a/", then "a/b/".
        for (std::size_t end = folder.find('/'); end != std::string::npos; end = folder.find('/', end + 1)) {
            const std::string step = folder.substr(0, end);
            if (!made.insert(step).second) {
                continue;
            }
            const std::string path = request.outputDirectory + "/" + step;
#ifdef _WIN32
            const bool fresh = CreateDirectoryA(path.c_str(), nullptr) != 0;
            const int reason = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EEXIST;
#else
            const bool fresh = mkdir(path.c_str(), 0777) == 0;
            const int reason = errno;
#endif
            if (!fresh && !IsFolder(path)) {
                error = path + ": " + std::strerror(reason);
                return false;
            }
        }
    }
    return true;
}

namespace {

// Whether anything (a file, a folder, a link, even a broken one) stands at
// `path`.
bool SomethingAt(const std::string& path)
{
#ifdef _WIN32
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
#endif
}

}  // namespace

bool BatchOutputPaths(const BatchRequest& request, std::vector<std::string>& outputs, std::string& error)
{
    if (!IsFolder(request.outputDirectory)) {
        error = request.outputDirectory + " is not a directory";
        return false;
    }
    const char* extension = request.format == ExportFormat::Bmp ? ".bmp" : ".png";
    std::string directory = request.outputDirectory;
    if (directory.empty() || std::string(kSeparators).find(directory.back()) == std::string::npos) {
        directory += '/';
    }
    outputs.clear();
    std::set<std::string> taken;
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
        const std::string& input = request.inputs[i];
        const std::string name = NameOf(input);
        if (name.empty()) {
            error = input + " names no file";
            return false;
        }
        const std::string folder = i < request.relativeFolders.size() ? request.relativeFolders[i] : "";
        const std::string output = directory + folder + name + extension;
        const auto [at, fresh] = taken.insert(Collated(output));
        if (!fresh) {
            const auto first = std::find_if(outputs.begin(), outputs.end(),
                                            [&](const std::string& other) { return Collated(other) == *at; });
            error = request.inputs[static_cast<std::size_t>(first - outputs.begin())] + " and " + input +
                    " would both write " + output;
            return false;
        }
        outputs.push_back(output);
    }
    // Names that differ may still reach one file: a link to another input's
    // output, or a folder named two ways.
    std::map<OutputIdentity, std::size_t> reached;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        OutputIdentity identity;
        if (!IdentityOfOutput(outputs[i], identity)) {
            continue;
        }
        const auto [at, fresh] = reached.emplace(identity, i);
        if (!fresh) {
            error = request.inputs[at->second] + " and " + request.inputs[i] +
                    " would both write one file: " + outputs[at->second] + " and " + outputs[i] +
                    " are the same";
            return false;
        }
    }
    return true;
}

namespace {

// The inputs to convert, by index; with -n, the inputs whose outputs exist
// are told of first and left out, counted in `skipped`.
std::vector<std::size_t> InputsToConvert(const BatchRequest& request, const std::vector<std::string>& outputs,
                                         std::FILE* err, std::size_t& skipped)
{
    std::vector<std::size_t> converting;
    skipped = 0;
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
        if (request.noClobber && SomethingAt(outputs[i])) {
            ++skipped;
            if (!request.quiet) {
                std::fputs(("orvane-cli: " + request.inputs[i] + ": skipped, " + outputs[i] + " exists\n").c_str(),
                           err);
            }
            continue;
        }
        converting.push_back(i);
    }
    return converting;
}

struct QueuedFile {
    std::uint64_t pixels = 0;
    std::size_t index = 0;  // of the input
    PsdHeaderFields header;
};

// The largest files first, so that the run does not end waiting on a big
// file started late while the other cores idle.
std::vector<QueuedFile> LargestFirst(const BatchRequest& request, const std::vector<std::size_t>& converting)
{
    std::vector<QueuedFile> queue;
    for (const std::size_t i : converting) {
        QueuedFile file;
        file.header = HeaderOf(request.inputs[i]);
        file.pixels = PixelsOf(file.header);
        file.index = i;
        queue.push_back(file);
    }
    std::stable_sort(queue.begin(), queue.end(),
                     [](const QueuedFile& a, const QueuedFile& b) { return a.pixels > b.pixels; });
    return queue;
}

// ConvertOne, with what it throws said as the file's failure: running out of
// memory while other files held some asks for the file to be converted
// again alone.
ConversionResult ConvertCaught(const BatchRequest& request, const std::string& input, const std::string& output,
                               int threads, bool fitThreads, const std::function<bool()>& othersHeldMemory)
{
    ConversionResult result;
    try {
        result = ConvertOne(request, input, output, threads, fitThreads, othersHeldMemory);
    } catch (const std::bad_alloc&) {
        result.retry = othersHeldMemory && othersHeldMemory();
        result.said = "orvane-cli: " + input + ": out of memory; nothing written\n";
    } catch (const std::exception& problem) {
        result.said = "orvane-cli: " + input + ": " + problem.what() + "; nothing written\n";
    }
    return result;
}

// The files not yet finished, by whose pixels the cores are shared out, and
// the files to be converted again alone at the end.
class WorkLeft {
   public:
    WorkLeft(std::uint64_t pixels, std::size_t files) : m_pixels(pixels), m_files(files) {}

    // A file's share of the cores is its share of the pixels still to
    // convert: one thread each in a long list of small files, all of them
    // for one file alone, most of them for one big file among small ones,
    // which then does not finish long after them.
    int ThreadsWanted(std::uint64_t pixels, int cores)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_files > 1 && m_pixels > 0) {
            const double share = static_cast<double>(pixels) / static_cast<double>(m_pixels);
            return std::clamp(static_cast<int>(share * cores + 0.5), 1, cores);
        }
        return m_files > 1 ? 1 : cores;
    }

    // `retry`: the file's load ran out of memory while others held some.
    void Finished(std::uint64_t pixels, std::size_t index, bool retry)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_pixels -= pixels;
        --m_files;
        if (retry) {
            m_again.push_back(index);
        }
    }

    // Once every worker has ended: the files to convert again, in the order
    // they ran.
    const std::vector<std::size_t>& Again() const { return m_again; }

   private:
    std::mutex m_mutex;
    std::uint64_t m_pixels;
    std::size_t m_files;
    std::vector<std::size_t> m_again;
};

// One batch's files on its workers: each worker takes the next file of the
// queue, holds its memory and threads while converting it, and gives them
// back.
class BatchRun {
   public:
    BatchRun(const BatchRequest& request, const std::vector<std::string>& outputs, std::vector<QueuedFile> queue,
             std::FILE* err)
        : m_request(request),
          m_outputs(outputs),
          m_queue(std::move(queue)),
          m_setting(ThreadsSetting()),
          m_cores(ThreadsToUse(m_setting)),
          m_progress(err, m_queue.size(), request.quiet),
          m_budget(m_cores),
          m_memory(FileSizedBudgetBytes()),
          m_left(AllPixels(m_queue), m_queue.size())
    {
    }

    // On up to `jobs` workers (a worker that cannot be made leaves the files
    // to the others), then the files that ran out of memory among others,
    // each alone with every thread, as it would be converted by itself.
    void Run(int jobs)
    {
        RunOnThreads(jobs, [this](int /*worker*/) { TakeFiles(); });
        for (const std::size_t index : m_left.Again()) {
            const std::string& input = m_request.inputs[index];
            m_progress.Started(input);
            const ConversionResult result =
                ConvertCaught(m_request, input, m_outputs[index], m_cores, m_setting == 0, nullptr);
            m_progress.Finished(result.converted, result.said);
        }
        m_progress.Stop();
    }

    // The files converted and failed, and the time taken.
    const Progress& Tally() const { return m_progress; }

   private:
    static std::uint64_t AllPixels(const std::vector<QueuedFile>& queue)
    {
        std::uint64_t pixels = 0;
        for (const QueuedFile& file : queue) {
            pixels += file.pixels;
        }
        return pixels;
    }

    void TakeFiles()
    {
        for (std::size_t taken = m_next++; taken < m_queue.size(); taken = m_next++) {
            const QueuedFile& file = m_queue[taken];
            const std::string& input = m_request.inputs[file.index];
            const int wanted = m_left.ThreadsWanted(file.pixels, m_cores);
            // Memory first, then threads: a file waiting for memory holds no
            // thread that the files ahead of it could use.
            const MemoryAllowance::Hold hold = m_memory.Take(BytesHeldFor(file.header, m_request, wanted));
            const int threads = m_budget.Take(wanted);
            m_progress.Started(input);
            const ConversionResult result =
                ConvertCaught(m_request, input, m_outputs[file.index], threads, threads == m_cores && m_setting == 0,
                              [&] { return m_memory.Shared(hold); });
            m_budget.Give(threads);
            m_memory.Give(hold);
            m_left.Finished(file.pixels, file.index, result.retry);
            if (!result.retry) {
                m_progress.Finished(result.converted, result.said);
            }
        }
    }

    const BatchRequest& m_request;
    const std::vector<std::string>& m_outputs;
    const std::vector<QueuedFile> m_queue;
    const int m_setting;
    const int m_cores;
    Progress m_progress;
    ThreadBudget m_budget;
    MemoryAllowance m_memory;
    WorkLeft m_left;
    std::atomic<std::size_t> m_next{0};
};

void TellSummary(const Progress& progress, std::size_t skipped, std::FILE* err)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", progress.Elapsed());
    const std::string skippedPart = skipped > 0 ? std::to_string(skipped) + " skipped, " : "";
    const std::string summary = "orvane-cli: " + std::to_string(progress.Converted()) + " converted, " +
                                skippedPart + std::to_string(progress.Failed()) + " failed, " + seconds + " s\n";
    std::fputs(summary.c_str(), err);
}

}  // namespace

int RunBatch(const BatchRequest& request, const std::vector<std::string>& outputs, std::FILE* err)
{
    std::size_t skipped = 0;
    const std::vector<std::size_t> converting = InputsToConvert(request, outputs, err, skipped);
    const int askedJobs = request.jobs > 0 ? request.jobs : MachineThreads();
    const std::size_t jobs =
        std::min<std::size_t>(converting.size(), static_cast<std::size_t>(std::min(askedJobs, kMaxBatchJobs)));
    BatchRun run(request, outputs, LargestFirst(request, converting), err);
    run.Run(static_cast<int>(jobs));
    if (!request.quiet) {
        TellSummary(run.Tally(), skipped, err);
    }
    return run.Tally().Failed() > 0 ? 1 : 0;
}
