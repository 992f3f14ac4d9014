// stb_image's implementation, compiled once for the builds that have only its
// header (Windows; Debian has it as the library libstb).
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
