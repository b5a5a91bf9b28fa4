#pragma once
// The colour look-up table with which a grey-value image is shown: one of six built-in palettes,
// or a ramp from black to one colour. The value is small and copied freely; the built-in palettes
// are built once when the library loads.

#include "CommonExport.h"
#include "ColorLUT/ColorTypes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Qyr::Oskel::Types {

enum class ColorLutType : std::int32_t {
    Grayscale = 0,
    Cubehelix = 1,
    Fire = 2,
    Spectrum = 3,
    Threshold = 4,
    Temperature = 5,
};

class COMMON_EXPORT ColorLUT {
public:
    using Entry = Imaging::rgba_type<unsigned char>;

    static const std::map<ColorLutType, std::wstring> NamesMap;

    ColorLUT();
    explicit ColorLUT(ColorLutType type);
    explicit ColorLUT(Imaging::rgb_type<unsigned char> color);
    ColorLUT(const ColorLUT&) = default;
    ColorLUT(ColorLUT&&) = default;
    ColorLUT& operator=(const ColorLUT&) = default;
    ColorLUT& operator=(ColorLUT&&) = default;

    bool operator==(const ColorLUT& other) const;
    bool operator!=(const ColorLUT& other) const;

    std::optional<ColorLutType> GetColorLutType() const;
    bool IsFromSingleColor() const;
    // 256 entries black to the colour for a single-colour table, else a copy of the built-in
    // palette; a type without a palette throws std::out_of_range "invalid map<K, T> key".
    std::vector<Entry> GetPalette() const;

    Imaging::rgb_type<unsigned char> color{};   // meaningful only when fromSingleColor
    bool fromSingleColor = false;
    ColorLutType type = ColorLutType::Grayscale;
};

} // namespace Qyr::Oskel::Types
