// The document's ICC profile (image resource 1039), read after the load for
// a front end that hands it on with the picture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/os/positional_read.h"

// The profile's bytes; empty where the file has none, where the block is
// too short to be a profile (its header is 128 bytes) or cannot be read.
std::vector<std::uint8_t> ReadColourProfile(const CPositionalFile& file, std::uint64_t resourceSection);
