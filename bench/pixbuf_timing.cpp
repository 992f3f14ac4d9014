// The gdk-pixbuf module's one-shot load against the loader's own LoadFile,
// both timed in-process around the call, interleaved round by round on one
// file, with the two other ways the module could read a FILE* measured
// beside them: the file mapped into memory and handed to LoadMemory, and
// LoadStream on the stream itself (the single-threaded path).
//
//   orvane_bench_pixbuf_timing LOADERS_CACHE FILE [ROUNDS]
//
// LOADERS_CACHE is a gdk-pixbuf loaders cache naming the module to time (the
// build tree's desktop/pixbuf_loader/loaders.cache). Prints each round's
// seconds, then the medians and the ratio of gdk_pixbuf_new_from_file to
// LoadFile. Everything a load made is freed after its clock stops.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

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
    std::vector<Way> ways = {
        {"LoadFile", LoadFileWay, {}},
        {"gdk_pixbuf_new_from_file", PixbufWay, {}},
        {"mmap+LoadMemory", MappedMemoryWay, {}},
        {"LoadStream", StreamWay, {}},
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
        "LoadStream / LoadFile %.2f\n",
        Median(ways[1].seconds) / loadFile, Median(ways[2].seconds) / loadFile,
        Median(ways[3].seconds) / loadFile);
    return 0;
}
