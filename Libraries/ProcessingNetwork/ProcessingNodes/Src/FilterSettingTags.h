#pragma once
// The tags of the settings that the image filters and the FFT operation keep in their
// OperationSettings records (SettingItem.h shows the form). Each tag's description is the matching
// SettingDescriptions function.
//
// Value types:
// - the sigmas, the Wiener values and the tapering are doubles;
// - the kernel size is a signed 32-bit integer (the filters and the factory compute with it); the
//   tag also takes an unsigned int, which is how the described default (3u) and older settings hold
//   it, and any value outside the int range is not taken;
// - the windowing mode is a choice kept as an int; it takes an int or a WindowingMode.

#include "SettingItem.h"

#include "presenters/OperationSettings.h"

#include <any>
#include <cstdint>
#include <limits>
#include <optional>

namespace Qyr::Oskel::Types {

namespace FftSettings {
struct WindowingModeTag
{
    using ValueType = int;
    static constexpr bool IsChoice = true;
    static SettingDescription Description() { return SettingDescriptions::WindowingMode(); }
    static std::optional<int> Accept(const std::any& value)
    {
        if (const auto* mode = std::any_cast<WindowingMode>(&value))
            return static_cast<int>(*mode);
        return std::nullopt;
    }
};
struct TaperingTag
{
    using ValueType = double;
    static SettingDescription Description() { return SettingDescriptions::Tapering(); }
};
} // namespace FftSettings

namespace BlurKernelFilterSettings {
struct SigmaTag
{
    using ValueType = double;
    static SettingDescription Description() { return SettingDescriptions::BlurSigma(); }
};
} // namespace BlurKernelFilterSettings

namespace HighPassFilterSettings {
struct SigmaTag
{
    using ValueType = double;
    static SettingDescription Description() { return SettingDescriptions::HighPassSigma(); }
};
} // namespace HighPassFilterSettings

namespace MeanKernelFilterSettings {
struct KernelSizeTag
{
    using ValueType = std::int32_t;
    static SettingDescription Description() { return SettingDescriptions::KernelSize(); }
    static std::optional<std::int32_t> Accept(const std::any& value)
    {
        if (const auto* size = std::any_cast<unsigned int>(&value))
            if (*size <= static_cast<unsigned int>(std::numeric_limits<std::int32_t>::max()))
                return static_cast<std::int32_t>(*size);
        return std::nullopt;
    }
};
} // namespace MeanKernelFilterSettings

namespace WienerFilterSettings {
struct EdgeSmoothingTag
{
    using ValueType = double;
    static SettingDescription Description() { return SettingDescriptions::EdgeSmoothing(); }
};
struct HighestFrequencyTag
{
    using ValueType = double;
    static SettingDescription Description() { return SettingDescriptions::HighestFrequency(); }
};
} // namespace WienerFilterSettings

} // namespace Qyr::Oskel::Types
