#pragma once
// The font of an annotation's or a shape's text. The data model stores, compares and hands fonts
// on; the display libraries render them. Equality compares family, size and the three flags.

#include "ExperimentExport.h"

#include <cstdint>
#include <string>

namespace Qyr::Oskel::Types {

struct EXPERIMENT_EXPORT Font {
    bool firstFlag : 1 = false;
    bool secondFlag : 1 = false;
    bool thirdFlag : 1 = false;
    std::int32_t weight = 0;
    double size = 0.0;
    std::string family;
    std::string secondName;

    // weight and secondName take no part; a NaN size equals nothing.
    bool operator==(const Font& other) const;
    bool operator!=(const Font& other) const { return !(*this == other); }
};

// The family text, as constant-initialised data: every copy of DefaultFontFamily and DefaultFont
// is built from it, so no copy depends on another source file being initialised first.
inline constexpr char DefaultFontFamilyText[] = "Segoe UI";

inline const std::string DefaultFontFamily = DefaultFontFamilyText;

// The initial font of new shape data; an annotation whose font equals it reports no font.
// One copy per source file, all equal.
const Font DefaultFont{true, false, false, 50, 12.0, DefaultFontFamilyText, {}};

} // namespace Qyr::Oskel::Types
