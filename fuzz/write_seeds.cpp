// Writes the fuzzer's seed corpus: every fixture of the test set as a file of
// its own in the directory given, so that fuzzing starts from inputs that
// already reach each stage and decoding branch of the loader.

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/fixture_set.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    int written = 0;
    for (const psdtest::Fixture& fixture : psdtest::FixtureSet()) {
        const std::string path = directory + "/" + fixture.name + ".psd";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(fixture.bytes.data()),
                  static_cast<std::streamsize>(fixture.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        ++written;
    }
    std::printf("%d seeds written to %s\n", written, directory.c_str());
    return 0;
}
