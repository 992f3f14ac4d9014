// The thumbnail provider in-process, as Explorer's thumbnail process runs it
// (the DLL's class factory, a file stream from SHCreateStreamOnFileEx,
// GetThumbnail), timed beside what it is made of and beside orvane-cli.exe
// thumbnail's whole process; and a loop of many thumbnails in one process
// that reports its working set and handle count as it goes.
//
//   orvane_bench_provider DLL CLI FILE [ROUNDS] [SIZE]   interleaved rounds, medians
//   orvane_bench_provider DLL --loop N FILE [SIZE]       memory and handles over N thumbnails
#include <windows.h>
// After windows.h:
#include <propsys.h>
#include <psapi.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/windows_clock.h"
#include "desktop/thumbnail_provider/provider_clsid.h"
#include "imaging/dib_view.h"
#include "imaging/thumbnail_scale.h"
#include "psd/psd_image_loader.h"
#include "tests/support/com_client.h"

namespace {

using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

// Holds one reference to the class factory without counting copies, so it is passed around by
// const reference and released exactly once, at the end of main.
struct Provider {
    IClassFactory* factory = nullptr;
    CanUnloadNow canUnload = nullptr;
};

// Loads the DLL and takes both entry points from the same module. A missing class factory ends the
// process with code 1, so callers need not test for null. The module handle is not kept or freed
// here, so canUnload still points into a loaded DLL when main calls it.
Provider LoadProvider(const char* dll)
{
    Provider provider;
    HMODULE module = nullptr;
    provider.factory = psdtest::DllClassFactory(dll, kThumbnailProviderClsid, &module);
    if (provider.factory == nullptr) {
        std::fprintf(stderr, "%s cannot be loaded or has no class factory for the provider\n", dll);
        std::exit(1);
    }
    provider.canUnload =
        reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    return provider;
}

// One thumbnail as Explorer asks for it: a fresh provider on a fresh stream.
bool Thumbnail(const Provider& provider, const std::wstring& path, UINT size)
{
    // The interface pointers and the bitmap start as null so that the cleanup below works wherever
    // the chain of calls stops.
    IStream* stream = nullptr;
    if (FAILED(psdtest::OpenFileStream(path, &stream))) {
        return false;
    }
    IInitializeWithStream* initialize = nullptr;
    IThumbnailProvider* thumbnails = nullptr;
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    // The order is COM's contract for a thumbnail handler: create, initialise with the stream,
    // then ask for the thumbnail. The first failure short-circuits the rest.
    bool made = SUCCEEDED(provider.factory->CreateInstance(nullptr, __uuidof(IInitializeWithStream),
                                                           reinterpret_cast<void**>(&initialize))) &&
                SUCCEEDED(initialize->Initialize(stream, STGM_READ)) &&
                SUCCEEDED(initialize->QueryInterface(__uuidof(IThumbnailProvider),
                                                     reinterpret_cast<void**>(&thumbnails))) &&
                SUCCEEDED(thumbnails->GetThumbnail(size, &bitmap, &alpha));
    // The caller of GetThumbnail owns the bitmap. Without this, a --loop run would gain one GDI
    // object per thumbnail and hide what the provider itself keeps.
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
    if (thumbnails != nullptr) {
        thumbnails->Release();
    }
    if (initialize != nullptr) {
        initialize->Release();
    }
    stream->Release();
    return made;
}

// The stream read whole, as the provider reads it, into memory of its own:
// the same memory each time (pages already touched), or fresh memory as the
// provider's own allocation is.
std::size_t ReadStreamWhole(const std::wstring& path, std::vector<BYTE>& bytes, bool fresh)
{
    IStream* stream = nullptr;
    if (FAILED(psdtest::OpenFileStream(path, &stream))) {
        return 0;
    }
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    // Swapping with an empty vector gives the old allocation back, which clear() would not do. The
    // resize below then has to allocate and zero-fill. With fresh false and an unchanged file
    // size, the resize does nothing.
    if (fresh) {
        std::vector<BYTE>().swap(bytes);
    }
    bytes.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
    std::size_t got = 0;
    // Reads at most 16 MiB a call, so a 40 MiB file takes requests of 16, 16 and 8 MiB if each is
    // met in full. A short read just goes round again; a failure or zero bytes ends the loop, and
    // the count returned is then less than the buffer's size.
    while (got < bytes.size()) {
        ULONG read = 0;
        const auto ask = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - got, std::size_t{16} << 20));
        if (FAILED(stream->Read(bytes.data() + got, ask, &read)) || read == 0) {
            break;
        }
        got += read;
    }
    stream->Release();
    return got;
}

// The part shared by the LoadFile and LoadMemory timings. The status is tested first, so the
// bitmap is looked at only after a successful load that drew one.
bool ScaleLoaded(CPsdImageLoader& loader, int status, std::int32_t size)
{
    DibView picture;
    if (status != PSD_OK || !loader.DrewBitmap() || !ReadDib(loader.m_hBitmap, picture)) {
        return false;
    }
    const ScaledPicture scaled = ScaleByAreaAverage(picture, FitWithin(picture.width, picture.height, size));
    return scaled.size.width > 0;
}

// Returns seconds, or -1, which no real run can take, when the program exits with anything but 0.
// The paths are quoted so that spaces in them survive the command line, and the output is deleted
// only after the clock has stopped.
double RunCli(const char* cli, const char* file, UINT size)
{
    const std::string output = psdtest::TempFolder() + "orvane-bench-provider.png";
    const std::string command = "\"" + std::string(cli) + "\" thumbnail -s " + std::to_string(size) + " \"" +
                                file + "\" \"" + output + "\"";
    const double start = Now();
    const long code = psdtest::RunProgram(command);
    const double elapsed = Now() - start;
    DeleteFileA(output.c_str());
    return code == 0 ? elapsed : -1;
}

// Each round runs every variant once, so a slow spell of the machine or a warming file cache
// touches them all rather than one. Times are kept in seconds and turned into milliseconds when
// printed.
int Rounds(const Provider& provider, const char* cli, const char* file, int rounds, UINT size)
{
    const std::wstring path = psdtest::Wide(file);
    std::vector<double> inProcess, readWhole, readFresh, fromFile, fromMemory, wholeCli;
    std::vector<BYTE> bytes;
    for (int round = 0; round < rounds; ++round) {
        double start = Now();
        if (!Thumbnail(provider, path, size)) {
            std::fprintf(stderr, "%s: the provider made no thumbnail\n", file);
            return 1;
        }
        inProcess.push_back(Now() - start);

        start = Now();
        // This must come before the next reading: it leaves the buffer allocated at the file's
        // size, which the second read reuses as memory already touched.
        ReadStreamWhole(path, bytes, true);
        readFresh.push_back(Now() - start);

        start = Now();
        const std::size_t got = ReadStreamWhole(path, bytes, false);
        readWhole.push_back(Now() - start);

        {
            // The loader is constructed before the clock starts and destroyed after the time is
            // stored, so neither is measured. The same holds for the LoadMemory block below.
            CPsdImageLoader loader;
            start = Now();
            const int status = loader.LoadFile(file);
            ScaleLoaded(loader, status, static_cast<std::int32_t>(size));
            fromFile.push_back(Now() - start);
        }
        {
            CPsdImageLoader loader;
            start = Now();
            // Uses the bytes left by the second read, and passes the count really read rather than
            // the buffer's size.
            const int status = loader.LoadMemory(bytes.data(), got);
            ScaleLoaded(loader, status, static_cast<std::int32_t>(size));
            fromMemory.push_back(Now() - start);
        }
        wholeCli.push_back(RunCli(cli, file, size));
    }
    std::printf("%s, %u px, %d rounds, medians in ms:\n", file, size, rounds);
    std::printf("  provider in-process (stream read whole, LoadMemory, scale) %8.1f\n",
                1e3 * Median(inProcess));
    std::printf("    of which: the stream read whole into fresh memory        %8.1f\n",
                1e3 * Median(readFresh));
    std::printf("              the same into memory already touched           %8.1f\n",
                1e3 * Median(readWhole));
    std::printf("              LoadMemory + scale, bytes already in memory    %8.1f\n",
                1e3 * Median(fromMemory));
    std::printf("  LoadFile + scale in-process (the file's own reads)         %8.1f\n",
                1e3 * Median(fromFile));
    std::printf("  orvane-cli.exe thumbnail, whole process                    %8.1f\n",
                1e3 * Median(wholeCli));
    return 0;
}

// The process's handles as the system's handle table lists them, for Wine,
// whose GetProcessHandleCount answers 0 (as its GDI object count does).
// The entry's layout is SYSTEM_HANDLE_TABLE_ENTRY_INFO's; its first two
// 16-bit fields read as one 32-bit process id for ids below 65536.
long HandleTableCount()
{
    struct Entry {
        ULONG processId;
        BYTE objectType;
        BYTE flags;
        USHORT handle;
        PVOID object;
        ACCESS_MASK access;
    };
    // The system writes count entries in a row after the header; the array of one only marks where
    // they begin. Natural alignment places them at offset 8 in a 64-bit build.
    struct Table {
        ULONG count;
        Entry entries[1];
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) {
        return -1;
    }
    // The table covers the whole system and its size is not known beforehand, so the buffer starts
    // at 1 MiB and doubles to 2, 4 and so on until the call fits. Other failures return -1, which
    // cannot be mistaken for a count.
    std::vector<BYTE> buffer(std::size_t{1} << 20);
    for (;;) {
        ULONG needed = 0;
        const LONG status = query(16 /* SystemHandleInformation */, buffer.data(),
                                  static_cast<ULONG>(buffer.size()), &needed);
        if (status == static_cast<LONG>(0xC0000004)) {  // STATUS_INFO_LENGTH_MISMATCH
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0) {
            return -1;
        }
        break;
    }
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    long count = 0;
    for (ULONG i = 0; i < table->count; ++i) {
        // The comparison adds 1 for an entry of this process and 0 for another's.
        count += table->entries[i].processId == GetCurrentProcessId();
    }
    return count;
}

void Report(int done, double started)
{
    // The extended structure is needed for PrivateUsage, and the size passed tells the call which
    // of the two it is filling. The memory is read before HandleTableCount allocates its buffer,
    // so that buffer is not in the figures of the same line.
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                         sizeof memory);
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    std::printf(
        "%6d thumbnails  %7.1f s  working set %8.1f MiB  private %8.1f MiB  handles %5lu (table %5ld)  GDI "
        "%lu\n",
        done, Now() - started, static_cast<double>(memory.WorkingSetSize) / 1048576.0,
        static_cast<double>(memory.PrivateUsage) / 1048576.0, static_cast<unsigned long>(handles),
        HandleTableCount(), static_cast<unsigned long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)));
    // Flushed so that progress shows during a long run even when the output goes to a file or
    // pipe.
    std::fflush(stdout);
}

int Loop(const Provider& provider, int count, const char* file, UINT size)
{
    const std::wstring path = psdtest::Wide(file);
    const double started = Now();
    // The baseline before the first thumbnail, against which later growth is judged.
    Report(0, started);
    for (int done = 1; done <= count; ++done) {
        if (!Thumbnail(provider, path, size)) {
            std::fprintf(stderr, "%s: the provider made no thumbnail\n", file);
            return 1;
        }
        // Early reports separate one-time start-up costs from steady growth. With a count of 250
        // the lines are 0, 1, 10, 100, 200 and 250.
        if (done == 1 || done == 10 || done % 100 == 0 || done == count) {
            Report(done, started);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs(
            "usage: orvane_bench_provider DLL CLI FILE [ROUNDS] [SIZE]\n"
            "       orvane_bench_provider DLL --loop N FILE [SIZE]\n",
            stderr);
        return 2;
    }
    // Declared before the provider is loaded, so its destructor runs last, after the factory has
    // been released.
    psdtest::ComInitialised com(COINIT_APARTMENTTHREADED);
    const Provider provider = LoadProvider(argv[1]);
    int result = 0;
    if (std::string(argv[2]) == "--loop") {
        result = Loop(provider, std::atoi(argv[3]), argv[4],
                      argc > 5 ? static_cast<UINT>(std::atoi(argv[5])) : 256);
    } else {
        result = Rounds(provider, argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 5,
                        argc > 5 ? static_cast<UINT>(std::atoi(argv[5])) : 256);
    }
    // The last reference held here must go before the DLL is asked, since a live factory may keep
    // it in use. S_OK then means that the DLL counts nothing outstanding. The answer is only
    // printed and does not change the exit code.
    provider.factory->Release();
    std::printf("DllCanUnloadNow after the last release: %s\n",
                provider.canUnload() == S_OK ? "S_OK" : "S_FALSE");
    return result;
}
