#pragma once
// The calibration tree the plug-in keeps in the registry: its root, the key paths built from a
// settings snapshot or a camera name, the checks that keep a bad high tension or camera name from
// naming a key, the matrix values, the consistency rule of a stored result, the write times, and
// the per-key lock that keeps a read from mixing old and new values of a running store.

#include "Base/RegistryKey.h"
#include "Base/SharedTypes.h"
#include "Kelvo/MicroscopeSettings.h"
#include "Kelvo/Types.h"

#include <mutex>
#include <optional>
#include <string>

namespace Qyr::Tem::Kelvo::Base::CalibrationStore {

inline constexpr const char* RootPath = "SOFTWARE\\Wow6432Node\\Qyr\\Strongbin\\UserData\\tem\\System\\Calibrations";
inline constexpr REGSAM ReadAccess = 0x20019;
inline constexpr REGSAM FullAccess = 0xF003F;

// "High voltage out of range: " and the value.
std::string HighVoltageOutOfRangeText(double highVoltage);
// The kilovolts of a key name (volts / 1000 + 0.5, truncated), or none for a high tension that
// is not finite or whose kilovolts do not fit a 32-bit integer.
std::optional<std::int32_t> KeyKiloVolts(double highVoltage);
// "ZIV"/"STEM", "LM"/"HM"/"Lorentz", "Microprobe"/"Nanoprobe"; "?" for other values.
std::string ColumnElement(ColumnOperatingMode mode);
std::string ObjectiveElement(ObjectiveMode mode);
std::string ProbeElement(ProbeMode mode);

// The STEM-intensity path below the root, or none for a high tension out of range.
std::optional<std::string> StemIntensityPath(const MicroscopeSettings& settings);
// The full key paths (the root, "\" and the path below it), or none for a high tension out of
// range.
std::optional<std::string> GetFocusStigmatorCalibrationKeyPath(const MicroscopeSettings& settings);
std::optional<std::string> GetThreeFoldAstigmatismCalibrationKeyPath(const MicroscopeSettings& settings);
// The root, "\" and the relative path.
std::string FullPath(const std::string& relative);

// The key name of a camera: each character's low byte. An empty name, or one holding "\", a NUL
// or a character above U+00FF, is refused with KelvoException.
std::string CameraKeyName(const std::wstring& cameraName);

// Whether the key opens with read access.
bool KeyExists(const std::string& fullPath);
RegistryKey OpenKey(const std::string& fullPath, REGSAM access);
RegistryKey CreateKey(const std::string& fullPath);

// The key of the snapshot's focus/stigmator calibration opened with `access`, and of its three-fold
// astigmatism calibration created or opened with full access. A high tension out of range names
// no key: CalibrationNotAvailableException.
RegistryKey OpenFocusStigmatorCalibrationRegistryKey(const MicroscopeSettings& settings, REGSAM access);
RegistryKey OpenThreeFoldAstigmatismCalibrationRegistryKey(const MicroscopeSettings& settings);

// The lock of one key path, held by a store and by a read of it.
std::unique_lock<std::mutex> LockKey(const std::string& fullPath);

// The four values name.xx, name.xy, name.yx, name.yy.
Types::Matrix2x2 ReadMatrix2x2FromRegistry(const RegistryKey& key, const std::string& name, bool strict);
enum class NumberForm { General, Calibration };
void WriteMatrix2x2ToRegistry(const RegistryKey& key, const std::string& name, const Types::Matrix2x2& matrix, NumberForm form);

// "'IsCalibrated' key can be true only when CalibratonSource is NOTExternal" and its pair:
// logged as an error under "Calibrations" and thrown as KelvoException.
void CheckConsistency(bool isCalibrated, CalibrationSource source);

// "Date" and "Timestamp" of one reading of the clock.
struct WriteTimes {
    std::string date;
    std::string timestamp;
};
WriteTimes TimesNow();

} // namespace Qyr::Tem::Kelvo::Base::CalibrationStore

namespace Qyr::Tem::Kelvo {
// The calibration number text of the store (the toolkit's 15-digit text).
inline std::string FormatCalibrationNumber(double value) { return FormatCalibrationDouble(value); }
} // namespace Qyr::Tem::Kelvo
