#pragma once
// The focus/stigmator calibration stored in the registry for one settings snapshot.

#include "Base/CalibrationRecords.h"
#include "Kelvo/Calibrations.h"

namespace Qyr::Tem::Kelvo::Base {

class FocusStigmatorCalibration final : public IFocusStigmatorCalibration {
public:
    // Copies the snapshot; reads nothing.
    explicit FocusStigmatorCalibration(const MicroscopeSettings& microscopeSettings);
    // Whether the snapshot's key exists (false for a high tension that names no key).
    static bool IsAvailable(const MicroscopeSettings& microscopeSettings);
    FocusStigmatorCalibrationResult GetFocusStigmatorCalibration() override;
    // The consistency rule, then both matrices, "RefShiftToDefocus", "Source", "Calibrated",
    // "Algorithm version", "CalibrationDate", "Date" and "Timestamp".
    void SetFocusStigmatorCalibration(const FocusStigmatorCalibrationResult& result);

private:
    MicroscopeSettings m_settings;
};

} // namespace Qyr::Tem::Kelvo::Base
