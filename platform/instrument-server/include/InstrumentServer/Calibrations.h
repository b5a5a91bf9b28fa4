#pragma once
// The simulated calibration server (Tabulor) and the instrument's camera position factors: the
// calibration table, the reference frame's maps and their test controls (see the README).

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <map>
#include <string>

namespace Qyr::InstrumentServer {

// The lookup arguments of one calibration. The display value matches within a relative
// tolerance of 1e-6.
struct CalibrationKey {
    std::wstring camera;
    std::int32_t modeType = 1;
    double displayValue = 0;
    std::int32_t lensSeries = 1;   // 1 normal, 2 energy-filtered
    std::int32_t lorentz = 1;      // 2 in Lorentz mode
    std::int32_t kiloVolts = 300;
};

struct CalibrationEntry {
    std::int32_t status = 2;                                  // for every calibration type ...
    std::map<std::int32_t, std::int32_t> statusByType;        // ... unless one is given here
    std::array<std::int32_t, 6> date{2024, 1, 15, 10, 30, 0};  // year, month, day, hour, minute, second
    std::array<double, 2> pixelSize{1e-9, 1e-9};               // metres per pixel at the specimen
    double rotation = 0;                                       // radians
    // a11, a12, a13, a21, a22, a23: camera pixels to the reference frame (metres at the specimen).
    std::array<double, 6> referenceMatrix{1e-9, 0, 0, 0, 1e-9, 0};
};

// The entry the seeds or the controls give for the key now (the server's own answers change at
// its next refresh only).
std::optional<CalibrationEntry> FindCalibration(const CalibrationKey& key);
// Adds or changes an entry, or removes it (also a seeded one).
void SetCalibration(const CalibrationKey& key, const CalibrationEntry& entry);
void RemoveCalibration(const CalibrationKey& key);
// The reference matrix the server hands out without a camera (STEM), and the screen camera's
// reference size (pixels; 0 makes the scaling undefined).
void SetStemReferenceMatrix(const std::array<double, 6>& matrix);
void SetVistrelReferenceSize(std::int32_t width, std::int32_t height);
// The server reports its connection this long after it was created; negative: never.
void SetCalibrationServerConnectDelay(std::chrono::nanoseconds delay);

// The quantities of the column and the linear map (xx, yx, xy, yy; applied as
// (xx x + yx y, xy x + yy y)) from the reference frame to each one's logical value, and from the
// logical to the physical value; the stigmators map coils to physical values.
enum class CalibrationQuantity {
    BeamShift, BeamTilt, ImageShift, DiffractionShift, StageShift, StageTilt, AlignBeamShift,
    CondenserStigmator, ObjectiveStigmator, DiffractionStigmator
};
using QuantityMatrix = std::array<double, 4>;
QuantityMatrix ReferenceToLogical(CalibrationQuantity quantity);
QuantityMatrix LogicalToPhysical(CalibrationQuantity quantity);
void SetQuantityMaps(CalibrationQuantity quantity, const QuantityMatrix& referenceToLogical, const QuantityMatrix& logicalToPhysical);

// The position factor kept for a camera name, if any.
std::optional<double> PositionFactor(const std::wstring& camera);

} // namespace Qyr::InstrumentServer
