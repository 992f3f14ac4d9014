// Writes the fuzzer's seed corpus: every fixture of the test set and every
// layered seed as a file of its own in the directory given, so that fuzzing
// starts from inputs that already reach each stage and decoding branch of
// the loader, and the layer composer's costly and delicate cases.

#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz/layer_seeds.h"
#include "tests/support/fixture_set.h"

namespace {

bool WriteSeed(const std::string& path, const psdtest::Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    int written = 0;
    for (const psdtest::Fixture& fixture : psdtest::FixtureSet()) {
        if (!WriteSeed(directory + "/" + fixture.name + ".psd", fixture.bytes)) {
            return 1;
        }
        ++written;
    }
    for (const LayerSeed& seed : LayerSeeds()) {
        if (!WriteSeed(directory + "/layers-" + seed.name + ".psd", seed.bytes)) {
            return 1;
        }
        ++written;
    }
    std::printf("%d seeds written to %s\n", written, directory.c_str());
    return 0;
}
