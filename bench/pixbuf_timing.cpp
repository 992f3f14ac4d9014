// The gdk-pixbuf module's one-shot load against the loader's own LoadFile,
// both timed in-process around the call, interleaved round by round on one
// file, with the two other ways the module could read a FILE* measured
// beside them: the file mapped into memory and handed to LoadMemory, and
// LoadStream on the stream itself (the single-threaded path); and the
// module's one-shot entry on a pipe the file is written into meanwhile (a
// stream that cannot be read at offsets, which the module gathers whole).
//
//   orvane_bench_pixbuf_timing LOADERS_CACHE FILE [ROUNDS]
//
// LOADERS_CACHE is a gdk-pixbuf loaders cache naming the module to time (the
// build tree's desktop/pixbuf_loader/loaders.cache). Prints each round's
// seconds, then the medians and the ratio of gdk_pixbuf_new_from_file to
// LoadFile. Everything a load made is freed after its clock stops.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/win32_gdi.h"
#include "psd/psd_image_loader.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each way times its load alone, from the call to its return, and frees
// what it made afterwards; a negative time when nothing was drawn.
struct Way {
    const char* name;
    std::function<double(const char*)> load;
    std::vector<double> seconds;
};

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double LoadFileWay(const char* path)
{
    CPsdImageLoader loader;
    const auto start = Clock::now();
    const bool drawn = loader.LoadFile(path) == PSD_OK && loader.DrewBitmap();
    const double took = Since(start);
    return drawn ? took : -1.0;
}

double PixbufWay(const char* path)
{
    GError* error = nullptr;
    const auto start = Clock::now();
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path, &error);
    const double took = Since(start);
    if (pixbuf == nullptr) {
        std::fprintf(stderr, "%s\n", error->message);
        g_error_free(error);
        return -1.0;
    }
    g_object_unref(pixbuf);
    return took;
}

// As the module would on the FILE* gdk-pixbuf opened: the file mapped, then
// LoadMemory.
double MappedMemoryWay(const char* path)
{
    CPsdImageLoader loader;
    const auto start = Clock::now();
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        return -1.0;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (bytes == MAP_FAILED) {
        return -1.0;
    }
    const bool drawn = loader.LoadMemory(bytes, size) == PSD_OK && loader.DrewBitmap();
    munmap(bytes, size);
    const double took = Since(start);
    return drawn ? took : -1.0;
}

double StreamWay(const char* path)
{
    CPsdImageLoader loader;
    const auto start = Clock::now();
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return -1.0;
    }
    const bool drawn = loader.LoadStream(file) == PSD_OK && loader.DrewBitmap();
    std::fclose(file);
    const double took = Since(start);
    return drawn ? took : -1.0;
}

// The module the loaders cache names, its entry points filled as gdk-pixbuf
// fills them.
GdkPixbufModule g_module{};

bool OpenModule(const char* cache)
{
    std::ifstream in(cache);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 2 && line.front() == '"' && line.back() == '"') {
            void* handle = dlopen(line.substr(1, line.size() - 2).c_str(), RTLD_NOW | RTLD_LOCAL);
            const auto fill = handle != nullptr
                                  ? reinterpret_cast<void (*)(GdkPixbufModule*)>(dlsym(handle, "fill_vtable"))
                                  : nullptr;
            if (fill != nullptr) {
                fill(&g_module);
            }
            return g_module.load != nullptr;
        }
    }
    return false;
}

double PipedModuleWay(const char* path)
{
    gchar* data = nullptr;
    gsize size = 0;
    int ends[2] = {-1, -1};
    if (!g_file_get_contents(path, &data, &size, nullptr) || pipe(ends) != 0) {
        g_free(data);
        return -1.0;
    }
    std::FILE* reader = fdopen(ends[0], "rb");
    const auto start = Clock::now();
    std::thread writer([&] {
        for (gsize at = 0; at < size;) {
            const ssize_t wrote = write(ends[1], data + at, size - at);
            if (wrote <= 0) {
                break;
            }
            at += static_cast<gsize>(wrote);
        }
        close(ends[1]);
    });
    GdkPixbuf* pixbuf = g_module.load(reader, nullptr);
    const double took = Since(start);
    writer.join();
    std::fclose(reader);
    g_free(data);
    if (pixbuf == nullptr) {
        return -1.0;
    }
    g_object_unref(pixbuf);
    return took;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: orvane_bench_pixbuf_timing LOADERS_CACHE FILE [ROUNDS]\n");
        return 2;
    }
    setenv("GDK_PIXBUF_MODULE_FILE", argv[1], 1);
    const char* path = argv[2];
    const int rounds = argc == 4 ? std::max(1, std::atoi(argv[3])) : 7;
    if (!OpenModule(argv[1])) {
        std::fprintf(stderr, "%s names no module with a one-shot load\n", argv[1]);
        return 1;
    }
    std::vector<Way> ways = {
        {"LoadFile", LoadFileWay, {}},
        {"gdk_pixbuf_new_from_file", PixbufWay, {}},
        {"mmap+LoadMemory", MappedMemoryWay, {}},
        {"LoadStream", StreamWay, {}},
        {"module load on a pipe", PipedModuleWay, {}},
    };
    // One load of each first: gdk-pixbuf reads its cache and opens the
    // module, the file comes into the page cache.
    for (Way& way : ways) {
        if (way.load(path) < 0) {
            std::fprintf(stderr, "%s: %s did not draw the picture\n", path, way.name);
            return 1;
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (Way& way : ways) {
            way.seconds.push_back(way.load(path));
        }
    }
    for (const Way& way : ways) {
        std::printf("%-26s", way.name);
        for (double s : way.seconds) {
            std::printf(" %.4f", s);
        }
        std::printf("  median %.4f\n", Median(way.seconds));
    }
    const double loadFile = Median(ways[0].seconds);
    std::printf(
        "ratio gdk_pixbuf_new_from_file / LoadFile %.2f, mmap+LoadMemory / LoadFile %.2f, "
        "LoadStream / LoadFile %.2f, module load on a pipe / LoadFile %.2f\n",
        Median(ways[1].seconds) / loadFile, Median(ways[2].seconds) / loadFile,
        Median(ways[3].seconds) / loadFile, Median(ways[4].seconds) / loadFile);
    return 0;
}
