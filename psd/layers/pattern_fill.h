// Patterns as Photoshop keeps them in a document (the 'Patt', 'Pat2' and
// 'Pat3' blocks after the layers: each pattern's id, size, colour mode and
// its pixels in a virtual memory array list of channels), and the paint of
// a pattern fill or overlay: the pattern tiled from an origin, shifted by
// its phase and scaled.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "psd/layers/layer_bytes.h"
#include "psd/layers/layer_paint.h"
#include "psd/layers/layer_records.h"

struct DescriptorItem;

// One pattern's pixels: red, green, blue and coverage, 0..1, rows top first.
struct PatternImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;
};

class CPatternLibrary {
   public:
    // Patterns wider or taller than this, or of more pixels, are not drawn.
    static constexpr int kMaxSide = 8192;
    static constexpr std::int64_t kMaxPixels = std::int64_t{2} << 20;

    CPatternLibrary(const CLayerBytes& file, const LayerSectionInfo& section) : m_file(file), m_section(section) {}

    // The RGB pattern of this id from the section's pattern blocks, decoded
    // on first use and charged to `section`'s budget; null where there is
    // none, it does not decode, or it is of another colour mode or too big.
    std::shared_ptr<const PatternImage> Find(std::string_view id, LayerSectionInfo& section);

   private:
    std::shared_ptr<const PatternImage> Decode(std::uint64_t offset, std::uint64_t end, int width, int height) const;

    const CLayerBytes& m_file;
    const LayerSectionInfo& m_section;
    std::map<std::string, std::shared_ptr<const PatternImage>, std::less<>> m_decoded;
};

class CPatternPaint final : public CLayerPaint {
   public:
    // Reads a pattern fill's or overlay's settings ('Ptrn' naming the
    // pattern by 'Idnt', 'Scl ', 'phase') with the pattern tiled from
    // (originX, originY); false where the pattern is not in `patterns`.
    bool Read(const DescriptorItem& settings, double originX, double originY, CPatternLibrary& patterns,
              LayerSectionInfo& section);

    void PaintRow(int x, int y, int width, int planes, float* const* colour, float* alpha) const override;
    std::uint64_t WorkPerPixel() const override { return 2; }

   private:
    std::shared_ptr<const PatternImage> m_image;
    double m_originX = 0.0;
    double m_originY = 0.0;
    double m_scale = 1.0;
};
