#pragma once
// The calibration server's mode type (1 to 9) of a settings snapshot. The functions run on the
// calling thread and read the snapshot alone.

#include "Kelvo/MicroscopeSettings.h"

#include <cstdint>

namespace Qyr::Tem::Kelvo::Base {

class ModeType {
public:
    static std::int32_t GetTabulorType(const MicroscopeSettings& microscopeSettings);
    static std::int32_t GetModeTypeForStem(const MicroscopeSettings& microscopeSettings);
    static std::int32_t GetModeTypeForTem(const MicroscopeSettings& microscopeSettings);
    static std::int32_t GetModeTypeForTemImaging(const MicroscopeSettings& microscopeSettings);
    static std::int32_t GetModeTypeForTemDiffraction(const MicroscopeSettings& microscopeSettings);
};

} // namespace Qyr::Tem::Kelvo::Base
