// The floor that a load of a PSD file is measured against: one read of the
// whole file into fresh memory (warm in the page cache when timed after a
// first run), then one fill of a fresh picture of the 24-bit bitmap's size.
// Nothing a loader does can take less than this.
//
//   orvane_bench_floor FILE

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane_bench_floor FILE\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::unique_ptr<unsigned char[]> contents(new unsigned char[static_cast<std::size_t>(size)]);
    const std::size_t got = std::fread(contents.get(), 1, static_cast<std::size_t>(size), file);
    std::fclose(file);
    if (got != static_cast<std::size_t>(size) || size < 26) {
        std::fprintf(stderr, "%s: short read\n", argv[1]);
        return 1;
    }
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t{contents[at]} << 24 | std::uint32_t{contents[at + 1]} << 16 |
               std::uint32_t{contents[at + 2]} << 8 | contents[at + 3];
    };
    const std::uint64_t height = be32(14);
    const std::uint64_t width = be32(18);
    const std::uint64_t stride = (width * 3 + 3) / 4 * 4;
    const std::size_t pictureBytes = static_cast<std::size_t>(stride * height);
    std::unique_ptr<unsigned char[]> picture(new unsigned char[pictureBytes]);
    std::memset(picture.get(), 0xFF, pictureBytes);
    // Keep both passes observable so that neither is optimised away.
    std::printf("%u\n", static_cast<unsigned>(contents[static_cast<std::size_t>(size) - 1] ^
                                              picture[pictureBytes / 2]));
    return 0;
}
