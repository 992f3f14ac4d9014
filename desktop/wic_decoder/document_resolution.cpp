#include "desktop/wic_decoder/document_resolution.h"

#include <cstdint>

namespace {

// The whole part and the field after it, whose high half is the fraction.
double FixedPoint(std::int16_t whole, std::int32_t tail)
{
    const auto fraction = static_cast<std::uint32_t>(tail) >> 16;
    return static_cast<double>(static_cast<std::uint16_t>(whole)) + fraction / 65536.0;
}

}  // namespace

DocumentResolution ResolutionOf(const CPsdImageLoader& loader)
{
    DocumentResolution resolution;
    if (loader.m_bHasResolution) {
        const double x = FixedPoint(loader.m_resolution.horizontalRes, loader.m_resolution.horizontalTail);
        const double y = FixedPoint(loader.m_resolution.verticalRes, loader.m_resolution.verticalTail);
        // A resource that says nothing usable leaves the default.
        if (x > 0.0 && y > 0.0) {
            resolution.dpiX = x;
            resolution.dpiY = y;
        }
    }
    return resolution;
}
