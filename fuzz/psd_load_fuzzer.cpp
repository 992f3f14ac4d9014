// libFuzzer entry point: every input is loaded as a PSD file through the
// loader's whole load sequence, on an in-memory stream opened exactly as a
// file would be, so that the fuzzer exercises the code a user's file runs.
// A load must end with one of the loader's status codes, and its layer
// composition within the work its file allows; anything else, like every
// sanitizer report, is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/work_check.h"
#include "psd/psd_image_loader.h"

namespace {

bool IsStatusCode(int status)
{
    // 0, or -1 to -12 without -5, which no stage returns.
    return status == PSD_OK || (status <= PSD_ERR_OPEN && status >= PSD_ERR_COMPRESSION && status != -5);
}

// What the input's last byte steers (a PSD file's bytes after its image
// data are never read, so it can without changing what is loaded): the
// thread count, 1 for seven inputs in eight and 2 to 4 for those whose last
// byte is 7 modulo 8; and how many times the stream is loaded before the
// bytes in memory: twice when the byte is 0 modulo 4, once when 1, else not.
int LastByte(const std::uint8_t* data, std::size_t size)
{
    return size > 0 ? data[size - 1] : 0;
}

int ThreadsFromInput(const std::uint8_t* data, std::size_t size)
{
    const int last = LastByte(data, size);
    return last % 8 == 7 ? 2 + (last / 8) % 3 : 1;
}

int StreamLoads(const std::uint8_t* data, std::size_t size)
{
    const int last = LastByte(data, size) % 4;
    return last == 0 ? 2 : (last == 1 ? 1 : 0);
}

// A caller's taken bitmap is the caller's to delete; the loader deletes the
// ones nobody took.
void LoadOnce(CPsdImageLoader& loader, const std::uint8_t* data, std::size_t size, bool take)
{
    // fmemopen refuses an empty buffer; an empty file is one byte of nothing.
    static const std::uint8_t kNothing = 0;
    std::FILE* stream =
        fmemopen(const_cast<std::uint8_t*>(size > 0 ? data : &kNothing), size > 0 ? size : 1, "rb");
    if (stream == nullptr) {
        std::abort();
    }
    if (size == 0) {
        std::fgetc(stream);  // consume the placeholder so the stream is empty
    }
    const int status = loader.LoadStream(stream);
    std::fclose(stream);
    if (!IsStatusCode(status)) {
        std::fprintf(stderr, "load ended with %d, not a status code\n", status);
        std::abort();
    }
    AbortIfWorkPastBound(loader, "stream load");
    if (take) {
        if (HBITMAP bitmap = loader.TakeBitmap(); bitmap != nullptr) {
            DeleteObject(bitmap);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The memory budget, not the fuzzer's RSS limit, is what must bound a
    // hostile file: keep it well below -rss_limit_mb.
    setenv("ORVANE_MAX_MEMORY_MB", "4", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Most inputs load on the calling thread alone (1 still runs the banded
    // paths, there), so that no thread is started for them; one in eight
    // goes to 2 to 4 threads, so that the workers' own paths stay fuzzed.
    CPsdImageLoader loader;
    loader.SetThreadCount(ThreadsFromInput(data, size));
    // Loads follow each other on one loader, as the viewer loads file after
    // file: each starts from whatever the one before left in the fields and
    // buffers, and takes its bitmap or leaves it to the loader. Each input
    // is loaded at least once, from memory below; half of them first from a
    // stream too, once or twice, so that a load's time goes to more inputs.
    const int streamLoads = StreamLoads(data, size);
    for (int i = 0; i < streamLoads; ++i) {
        LoadOnce(loader, data, size, i == streamLoads - 1);
    }
    // From memory: the layer section of a file that says its composite is
    // not real is read at its place and composed in bands, which a stream
    // from fmemopen (not a regular file) never reaches. This load also keeps
    // the composite's transparency, as the front ends ask for it: the
    // channel's signs, its plane read at its place and the matte taken out;
    // and, as PNG export asks, a 16-bit document's samples read again at
    // their depth with the transparency beside them.
    loader.KeepTransparency(true);
    loader.KeepDeepSamples(true);
    const int status = loader.LoadMemory(data, size);
    if (!IsStatusCode(status)) {
        std::fprintf(stderr, "memory load ended with %d, not a status code\n", status);
        std::abort();
    }
    AbortIfWorkPastBound(loader, "memory load");
    const CompositeTransparency& transparency = loader.Transparency();
    if (transparency.Present() &&
        transparency.alpha.size() !=
            static_cast<std::size_t>(transparency.width) * static_cast<std::size_t>(transparency.height)) {
        std::fprintf(stderr, "a transparency plane of %zu bytes for %d x %d pixels\n",
                     transparency.alpha.size(), transparency.width, transparency.height);
        std::abort();
    }
    const DeepSamples& deep = loader.Deep();
    if (deep.Present() && (deep.channels < 1 || deep.channels > 4 ||
                           deep.Size() != deep.RowBytes() * static_cast<std::size_t>(deep.height) ||
                           deep.width != loader.m_header.width || deep.height != loader.m_header.height)) {
        std::fprintf(stderr, "16-bit samples of %zu bytes for %d x %d pixels of %d channels\n", deep.Size(),
                     deep.width, deep.height, deep.channels);
        std::abort();
    }
    // Samples the banded paths kept as they decoded are exactly those the
    // sequential path's load reads again after it.
    if (loader.DeepSamplesKeptFromDecode()) {
        CPsdImageLoader plain;
        plain.ForceSequentialPath(true);
        plain.KeepTransparency(true);
        plain.KeepDeepSamples(true);
        const int plainStatus = plain.LoadMemory(data, size);
        const DeepSamples& read = plain.Deep();
        if (plainStatus != status || read.Size() != deep.Size() || read.channels != deep.channels ||
            std::memcmp(read.Data(), deep.Data(), deep.Size()) != 0) {
            std::fprintf(stderr, "16-bit samples kept from the decode differ from those read again\n");
            std::abort();
        }
    }
    return 0;
}
