// The stb_image peer of the side-by-side benchmark: one stbi_load of the file,
// as an application using stb_image would load it.
//
//   orvane_stb_peer FILE

#include <cstdio>

#include <stb/stb_image.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane_stb_peer FILE\n");
        return 2;
    }
    int width = 0;
    int height = 0;
    int components = 0;
    stbi_uc* pixels = stbi_load(argv[1], &width, &height, &components, 3);
    if (pixels == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[1], stbi_failure_reason());
        return 1;
    }
    std::printf("%d x %d\n", width, height);
    stbi_image_free(pixels);
    return 0;
}
