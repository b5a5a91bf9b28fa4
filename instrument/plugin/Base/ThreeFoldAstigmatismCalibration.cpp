// The stored three-fold astigmatism calibration.
#include "Base/ThreeFoldAstigmatismCalibration.h"
#include "Base/CalibrationStore.h"
#include "Core/CallPattern.h"

namespace Qyr::Tem::Kelvo::Base {

// Reads and writes one registry matrix, "RefCoilsToAstigmatism", under a key path derived from the
// microscope settings. The path lookup can give nothing, which the availability query reports as
// false and the getter and setter turn into an exception with the high voltage text. Getter and
// setter first take the lock for that path and then open the key from the same settings snapshot.
ThreeFoldAstigmatismCalibration::ThreeFoldAstigmatismCalibration(const MicroscopeSettings& microscopeSettings)
    : m_settings(microscopeSettings)
{
}

bool ThreeFoldAstigmatismCalibration::IsAvailable(const MicroscopeSettings& microscopeSettings)
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::ThreeFoldAstigmatismCalibration::IsAvailable", [&] {
        const auto path = CalibrationStore::GetThreeFoldAstigmatismCalibrationKeyPath(microscopeSettings);
        // Without a path the answer is false and the registry is not asked.
        return path && CalibrationStore::KeyExists(*path);
    });
}

Types::Matrix2x2 ThreeFoldAstigmatismCalibration::GetRefCoilsToAstigmatism()
{
    namespace Store = CalibrationStore;
    return RunTraced(
        L"Qyr::Tem::Kelvo::Base::ThreeFoldAstigmatismCalibration::GetRefCoilsToAstigmatism", [&] {
            const auto key = Store::GetThreeFoldAstigmatismCalibrationKeyPath(m_settings);
            if (!key)
                throw CalibrationNotAvailableException(Store::HighVoltageOutOfRangeText(m_settings.HighVoltage));
            const std::string& path = *key;
            // Held until the lambda returns, so the existence test, the opening and the read all
            // happen under one lock.
            auto lock = Store::LockKey(path);
            // Tested first, so a read never creates the key.
            if (!Store::KeyExists(path))
                throw CalibrationNotAvailableException("No calibration data available.");
            return Store::ReadMatrix2x2FromRegistry(Store::OpenThreeFoldAstigmatismCalibrationRegistryKey(m_settings), "RefCoilsToAstigmatism",
                                                    false);
        });
}

void ThreeFoldAstigmatismCalibration::SetRefCoilsToAstigmatism(const Types::Matrix2x2& matrix)
{
    namespace Store = CalibrationStore;
    RunTraced(L"Qyr::Tem::Kelvo::Base::ThreeFoldAstigmatismCalibration::SetRefCoilsToAstigmatism", [&] {
        const auto key = Store::GetThreeFoldAstigmatismCalibrationKeyPath(m_settings);
        // The same missing path raises CalibrationNotAvailableException in the getter but the
        // general KelvoException here.
        if (!key)
            throw KelvoException(Store::HighVoltageOutOfRangeText(m_settings.HighVoltage));
        const std::string& path = *key;
        auto lock = Store::LockKey(path);
        // No existence test comes first, since a first write has to work on a key that is not
        // there yet.
        Store::WriteMatrix2x2ToRegistry(Store::OpenThreeFoldAstigmatismCalibrationRegistryKey(m_settings), "RefCoilsToAstigmatism", matrix,
                                        Store::NumberForm::General);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
