/*
 * Copies out the data of the first ICC profile block that the resource walk meets, returning true
 * from the callback to go on to the next block and false to stop.
 */
#include "psd/sections/colour_profile.h"

#include <new>

#include "psd/sections/resource_walk.h"

namespace {

constexpr std::int16_t kIccProfile = 1039;
constexpr std::uint32_t kProfileHeaderBytes = 128;

}  // namespace

std::vector<std::uint8_t> ReadColourProfile(const CPositionalFile& file, std::uint64_t resourceSection)
{
    std::vector<std::uint8_t> profile;
    ForEachResource(file, resourceSection, [&](std::int16_t id, std::uint64_t data, std::uint32_t size) {
        if (id != kIccProfile) {
            return true;
        }
        // The block lies whole inside the file's resource section, so its
        // size is bounded by the file's.
        if (size >= kProfileHeaderBytes && size <= file.Size()) {
            try {
                profile.resize(size);
            } catch (const std::bad_alloc&) {
                // Running out of memory counts as having no profile, so the load's picture is not
                // lost over it.
                profile.clear();
                return false;
            }
            // A failed read may have filled part of the vector, so it is emptied rather than
            // returned incomplete.
            if (!file.ReadAt(data, profile.data(), profile.size())) {
                profile.clear();
            }
        }
        // Stops even when the block was too short or unreadable; a later block with the same id is
        // not tried.
        return false;
    });
    return profile;
}
