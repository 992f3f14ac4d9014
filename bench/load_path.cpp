// Which decoding path LoadFile takes for each file, as orvane-cli and the
// viewer load it (the machine's threads fitted to the picture, or
// ORVANE_THREADS): one line per file, its status, then "banded" when the
// image data was decoded in bands (on one thread or several) and "sequential"
// when the sequential path decoded it.
//
//   orvane_bench_load_path FILE...

#include <cstdio>

#include "psd/psd_image_loader.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvane_bench_load_path FILE...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        CPsdImageLoader loader;
        const int status = loader.LoadFile(argv[i]);
        std::printf("%s %d %s\n", argv[i], status, loader.DecodedInBands() ? "banded" : "sequential");
    }
    return 0;
}
