// The calibration tree in the registry: paths, checks, matrices, times and the per-key lock.
#include "Base/CalibrationStore.h"
#include "Core/FacadeLog.h"

#include <Keelson/Exceptions.h>
#include <Kelvo/KelvoExceptions.h>
#include <Keelson/Logging.h>
#include <Keelson/RegistryHelper.h>
#include <QyrClock/Clock.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace Qyr::Tem::Kelvo::Base::CalibrationStore {

// Builds registry paths below RootPath from microscope settings or a camera name, opens the keys
// and reads or writes matrix values in them. A high tension passes through KeyKiloVolts first; an
// empty result travels up through the path functions, and the two functions that open a key from
// settings turn it into CalibrationNotAvailableException. The helpers take no lock themselves: a
// caller takes LockKey for the full path and keeps it while it checks, creates, opens and uses the
// key. CheckConsistency and TimesNow prepare a record before it is written.
std::string HighVoltageOutOfRangeText(double highVoltage) { return "High voltage out of range: " + ValueToString(highVoltage); }

// Nearby voltages share a key: 200000 V gives 200.5 and so 200, 79600 V gives 80.1 and so 80.
std::optional<std::int32_t> KeyKiloVolts(double highVoltage)
{
    // NaN has to be caught here: both range comparisons below are false for it, so it would reach
    // the cast.
    if (!std::isfinite(highVoltage))
        return std::nullopt;
    const double kiloVolts = std::trunc(highVoltage / 1000.0 + 0.5);
    // Casting a double that the integer type cannot hold is undefined behaviour, so the range is
    // tested while the value is still a double.
    if (kiloVolts < std::numeric_limits<std::int32_t>::min() || kiloVolts > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(kiloVolts);
}

std::string ColumnElement(ColumnOperatingMode mode)
{
    switch (mode) {
    case ColumnOperatingMode::ZIV: return "ZIV";
    case ColumnOperatingMode::STEM: return "STEM";
    }
    return "?";
}

std::string ObjectiveElement(ObjectiveMode mode)
{
    switch (mode) {
    case ObjectiveMode::LM: return "LM";
    case ObjectiveMode::HM: return "HM";
    case ObjectiveMode::Lorentz: return "Lorentz";
    }
    return "?";
}

std::string ProbeElement(ProbeMode mode)
{
    switch (mode) {
    case ProbeMode::Microprobe: return "Microprobe";
    case ProbeMode::Nanoprobe: return "Nanoprobe";
    }
    return "?";
}

std::optional<std::string> StemIntensityPath(const MicroscopeSettings& settings)
{
    const auto kiloVolts = KeyKiloVolts(settings.HighVoltage);
    if (!kiloVolts)
        return std::nullopt;
    std::string path = std::to_string(*kiloVolts) + "\\" + ColumnElement(settings.ColumnOperatingMode) + "\\";
    // Lorentz has one key without a probe level: 300000 V in STEM gives 300\STEM\Zoom. LM and HM
    // both get the level, as in 300\STEM\HM\Nanoprobe.
    path += settings.ObjectiveMode == ObjectiveMode::Lorentz
                ? std::string("Zoom")
                : ObjectiveElement(settings.ObjectiveMode) + "\\" + ProbeElement(settings.ProbeMode);
    return path + "\\StemIntensityForFocusedDiffractionSpot";
}

std::optional<std::string> GetFocusStigmatorCalibrationKeyPath(const MicroscopeSettings& settings)
{
    const auto kiloVolts = KeyKiloVolts(settings.HighVoltage);
    if (!kiloVolts)
        return std::nullopt;
    std::string path = FullPath(std::to_string(*kiloVolts)) + "\\" + ColumnElement(settings.ColumnOperatingMode) + "\\" +
                       ObjectiveElement(settings.ObjectiveMode);
    // Unlike in StemIntensityPath, LM has no probe level here: 200000 V in ZIV and LM ends in
    // 200\ZIV\LM\Focus-Stigmator for either probe mode.
    if (settings.ObjectiveMode == ObjectiveMode::HM)
        path += "\\" + ProbeElement(settings.ProbeMode);
    return path + "\\Focus-Stigmator";
}

std::optional<std::string> GetThreeFoldAstigmatismCalibrationKeyPath(const MicroscopeSettings& settings)
{
    const auto kiloVolts = KeyKiloVolts(settings.HighVoltage);
    if (!kiloVolts)
        return std::nullopt;
    // The modes do not enter this path, so settings with the same rounded kilovolts share the key.
    return FullPath(std::to_string(*kiloVolts) + "\\ThreeFoldAstigmatism");
}

std::string FullPath(const std::string& relative) { return std::string(RootPath) + "\\" + relative; }

std::string CameraKeyName(const std::wstring& cameraName)
{
    // With an empty name the path would stop at the root and a record would not get a key of its
    // own.
    if (cameraName.empty())
        throw KelvoException("Camera name is empty: no calibration key can be named by it");
    std::string name;
    for (const wchar_t c : cameraName) {
        // A backslash would address a nested key, and a NUL would end the path early where it is
        // passed on as a C string.
        if (c == L'\\' || c == L'\0' || static_cast<std::uint32_t>(c) > 0xFF)
            throw KelvoException("Camera name cannot name a calibration key: it holds a backslash, a NUL or a character above U+00FF");
        name += static_cast<char>(static_cast<unsigned char>(c));
    }
    return name;
}

bool KeyExists(const std::string& fullPath)
{
    HKEY probe = nullptr;
    // Every failure to open counts as absence, so a key that exists but may not be read also gives
    // false.
    if (RegistryKey::OpenKey(LocalMachineKey.Predefined(), fullPath.c_str(), 0, ReadAccess, &probe) != ERROR_SUCCESS)
        return false;
    RegistryKey::Close(probe);
    return true;
}

RegistryKey OpenKey(const std::string& fullPath, REGSAM access)
{
    return OpenRegistryKey(LocalMachineKey.Predefined(), fullPath, 0, access);
}

RegistryKey CreateKey(const std::string& fullPath)
{
    return CreateRegistryKey(LocalMachineKey.Predefined(), fullPath, nullptr, 0, FullAccess, nullptr);
}

RegistryKey OpenFocusStigmatorCalibrationRegistryKey(const MicroscopeSettings& settings, REGSAM access)
{
    const auto path = GetFocusStigmatorCalibrationKeyPath(settings);
    if (!path)
        throw CalibrationNotAvailableException(HighVoltageOutOfRangeText(settings.HighVoltage));
    return OpenKey(*path, access);
}

RegistryKey OpenThreeFoldAstigmatismCalibrationRegistryKey(const MicroscopeSettings& settings)
{
    const auto path = GetThreeFoldAstigmatismCalibrationKeyPath(settings);
    if (!path)
        throw CalibrationNotAvailableException(HighVoltageOutOfRangeText(settings.HighVoltage));
    return CreateKey(*path);
}

// Entries stay in the table until the process ends, so the pointer taken under tableMutex remains
// valid after its release. The mutex is not recursive: a thread that holds a path must not lock it
// again. Paths are compared as exact text, so users of one key have to build its path the same
// way.
std::unique_lock<std::mutex> LockKey(const std::string& fullPath)
{
    static std::mutex tableMutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::mutex* keyMutex = nullptr;
    {
        std::lock_guard lock(tableMutex);
        auto& slot = locks[fullPath];
        if (!slot)
            slot = std::make_unique<std::mutex>();
        keyMutex = slot.get();
    }
    // The wait happens after tableMutex is released, so a long store on one path does not hold up
    // callers of other paths.
    return std::unique_lock<std::mutex>(*keyMutex);
}

// The matrix comes from four separate reads, so the caller should hold the path's lock to get
// values of one store.
Types::Matrix2x2 ReadMatrix2x2FromRegistry(const RegistryKey& key, const std::string& name, bool strict)
{
    auto read = [&](const char* suffix) {
        RegistryValue value(key, name + suffix);
        return strict ? value.ReadDoubleStrict() : value.ReadDouble();
    };
    Types::Matrix2x2 matrix;
    matrix.xx = read(".xx");
    matrix.xy = read(".xy");
    matrix.yx = read(".yx");
    matrix.yy = read(".yy");
    return matrix;
}

void WriteMatrix2x2ToRegistry(const RegistryKey& key, const std::string& name, const Types::Matrix2x2& matrix, NumberForm form)
{
    auto write = [&](const char* suffix, double number) {
        RegistryValue value(key, name + suffix);
        if (form == NumberForm::General)
            value.WriteDouble(number);
        else
            value.WriteString(FormatCalibrationDouble(number));
    };
    write(".xx", matrix.xx);
    write(".xy", matrix.xy);
    write(".yx", matrix.yx);
    write(".yy", matrix.yy);
}

// Two pairs pass: calibrated with a source other than External, and uncalibrated with External. A
// default-constructed camera or focus record is of the second kind.
void CheckConsistency(bool isCalibrated, CalibrationSource source)
{
    std::string message;
    if (isCalibrated && source == External)
        message = "'IsCalibrated' key can be true only when CalibratonSource is NOT" + EnumToString(External);
    else if (!isCalibrated && source != External)
        message = "'IsCalibrated' key can be false only when CalibratonSource is " + EnumToString(External);
    if (message.empty())
        return;
    Logging::Logger::GetInstance()->WriteError(std::wstring(L"Calibrations"), message);
    throw KelvoException(message);
}

WriteTimes TimesNow()
{
    const auto now = Clock::SystemNow();
    const Utilities::RegistryHelper helper;
    return {helper.ConvertToDateAndTimeString(now), helper.ConvertToExcelTime(now)};
}

} // namespace Qyr::Tem::Kelvo::Base::CalibrationStore
