// The stored focus/stigmator calibration.
#include "Base/FocusStigmatorCalibration.h"
#include "Base/CalibrationStore.h"
#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"

#include <Keelson/Logging.h>

namespace Qyr::Tem::Kelvo::Base {

namespace FocusStigmatorCalibrationDetail {

namespace Store = CalibrationStore;

// The key's full path; a high tension out of range names none.
template <typename Error>
std::string RequirePath(const MicroscopeSettings& settings)
{
    // The caller picks the exception type: the reader asks for CalibrationNotAvailableException,
    // since a voltage without a key means there is nothing stored to read, while the writer asks
    // for KelvoException.
    const auto path = Store::GetFocusStigmatorCalibrationKeyPath(settings);
    if (!path)
        throw Error(Store::HighVoltageOutOfRangeText(settings.HighVoltage));
    return *path;
}

} // namespace FocusStigmatorCalibrationDetail

FocusStigmatorCalibration::FocusStigmatorCalibration(const MicroscopeSettings& microscopeSettings) : m_settings(microscopeSettings) {}

bool FocusStigmatorCalibration::IsAvailable(const MicroscopeSettings& microscopeSettings)
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::FocusStigmatorCalibration::IsAvailable", [&] {
        LogTypedParam("Qyr::Tem::Kelvo::Base::FocusStigmatorCalibration::IsAvailable", "microscopeSettings", microscopeSettings);
        const auto path = CalibrationStore::GetFocusStigmatorCalibrationKeyPath(microscopeSettings);
        // An empty path ends the test before the registry is touched, so an out-of-range voltage
        // gives false and does not throw. Only the key's existence is tested, so true does not
        // vouch for the values inside it. No lock is taken either, which is why
        // GetFocusStigmatorCalibration checks again for itself.
        return path && CalibrationStore::KeyExists(*path);
    });
}

// Reads the record in two tiers. The matrices and "RefShiftToDefocus" are required, so a failure
// there leaves the method. "Calibrated", "Source" and "Algorithm version" are optional: a
// std::runtime_error from them is logged and the result is still returned.
FocusStigmatorCalibrationResult FocusStigmatorCalibration::GetFocusStigmatorCalibration()
{
    namespace Store = CalibrationStore;
    return RunTraced(L"Qyr::Tem::Kelvo::Base::FocusStigmatorCalibration::GetFocusStigmatorCalibration", [&] {
        const std::string path = FocusStigmatorCalibrationDetail::RequirePath<CalibrationNotAvailableException>(m_settings);
        // Taken before the existence check and held to the end of the lambda, so check, open and
        // reads form one step. SetFocusStigmatorCalibration locks the same path around its writes;
        // without the lock a reader could pair a new matrix with an old one.
        auto lock = Store::LockKey(path);
        if (!Store::KeyExists(path))
            throw CalibrationNotAvailableException("No focus stigmator calibration available for the current ZIV microscope settings.");
        const RegistryKey key = Store::OpenFocusStigmatorCalibrationRegistryKey(m_settings, Store::ReadAccess);
        FocusStigmatorCalibrationResult result;
        result.CalibratedBeamTilt = Store::ReadMatrix2x2FromRegistry(key, "CalibratedBeamTilt", true);
        result.RefAstigmatismToCoils = Store::ReadMatrix2x2FromRegistry(key, "RefAstigmatismToCoils", true);
        result.RefShiftToDefocus = RegistryValue(key, "RefShiftToDefocus").ReadDoubleStrict();
        auto logger = Logging::Logger::GetInstance();
        try {
            // A key written before the flag existed holds a calibration: it counts as calibrated.
            result.IsCalibrated = RegistryValue(key, "Calibrated").ReadBool();
        } catch (const std::runtime_error&) {
            result.IsCalibrated = true;
            logger->WriteInfo(std::wstring(L"Calibrations"),
                              std::string("Error in reading isCalibrated field from registry. Setting it to true as focus stigmator "
                                          "calibration entries are available."));
        }
        // Both values share one try, so their order matters. If "Source" fails, "Algorithm
        // version" is not read and both members keep their initial values; if only the version
        // fails, the source already read stays. Exceptions other than std::runtime_error still
        // reach the caller.
        try {
            result.Source = CalibrationSourceFromString(ReadRegistryString(RegistryValue(key, "Source")));
            result.AlgorithmVersion = RegistryValue(key, "Algorithm version").ReadInt();
        } catch (const std::runtime_error& error) {
            logger->WriteInfo(std::wstring(L"Calibrations"),
                              std::string("Caught the following exception to support backward compatibility: ") + error.what());
        }
        return result;
    });
}

void FocusStigmatorCalibration::SetFocusStigmatorCalibration(const FocusStigmatorCalibrationResult& result)
{
    namespace Store = CalibrationStore;
    RunTraced(L"Qyr::Tem::Kelvo::Base::FocusStigmatorCalibration::SetFocusStigmatorCalibration", [&] {
        // All checks that can refuse the record come before the key is created: consistency, path,
        // then the source's name. A refused record therefore leaves the stored calibration as it
        // was.
        Store::CheckConsistency(result.IsCalibrated, result.Source);
        const std::string path = FocusStigmatorCalibrationDetail::RequirePath<KelvoException>(m_settings);
        const std::string source = EnumToString(result.Source);   // an unknown source fails before anything is written
        // One reading of the clock serves all three stamps, so "CalibrationDate", "Date" and
        // "Timestamp" cannot disagree when a write runs across midnight.
        const auto times = Store::TimesNow();
        auto lock = Store::LockKey(path);
        const RegistryKey key = Store::CreateKey(path);
        Store::WriteMatrix2x2ToRegistry(key, "CalibratedBeamTilt", result.CalibratedBeamTilt, Store::NumberForm::Calibration);
        Store::WriteMatrix2x2ToRegistry(key, "RefAstigmatismToCoils", result.RefAstigmatismToCoils, Store::NumberForm::Calibration);
        // Stored as formatted text, not as a binary number; GetFocusStigmatorCalibration reads it
        // back with ReadDoubleStrict, so a change of format has to suit that reader too.
        RegistryValue(key, "RefShiftToDefocus").WriteString(FormatCalibrationDouble(result.RefShiftToDefocus));
        RegistryValue(key, "Source").WriteString(source);
        RegistryValue(key, "Calibrated").WriteBool(result.IsCalibrated);
        RegistryValue(key, "Algorithm version").WriteInt(result.AlgorithmVersion);
        RegistryValue(key, "CalibrationDate").WriteString(times.date);
        RegistryValue(key, "Date").WriteString(times.date);
        RegistryValue(key, "Timestamp").WriteString(times.timestamp);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
