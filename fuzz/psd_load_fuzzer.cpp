// libFuzzer entry point: every input is loaded as a PSD file through the
// loader's whole load sequence, on an in-memory stream opened exactly as a
// file would be, so that the fuzzer exercises the code a user's file runs.
// A load must end with one of the loader's status codes; anything else, like
// every sanitizer report, is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "psd/psd_image_loader.h"

namespace {

bool IsStatusCode(int status)
{
    // 0, or -1 to -12 without -5, which no stage returns.
    return status == PSD_OK || (status <= PSD_ERR_OPEN && status >= PSD_ERR_COMPRESSION && status != -5);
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
    setenv("ORVANE_MAX_MEMORY_MB", "16", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Twice on one loader, as the viewer loads file after file: the second
    // load starts from whatever the first left in the fields and buffers.
    CPsdImageLoader loader;
    LoadOnce(loader, data, size, false);
    LoadOnce(loader, data, size, true);
    // From memory too, on two threads: the layer section of a file that says
    // its composite is not real is read at its place and composed in bands,
    // which a stream from fmemopen (not a regular file) never reaches.
    loader.SetThreadCount(2);
    const int status = loader.LoadMemory(data, size);
    if (!IsStatusCode(status)) {
        std::fprintf(stderr, "memory load ended with %d, not a status code\n", status);
        std::abort();
    }
    return 0;
}
