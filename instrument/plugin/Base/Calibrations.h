#pragma once
// The instrument's calibrations: the calibration server connection, calibration contexts, the
// camera position factors of the instrument server and the calibrations kept in the registry.

#include "Base/CalibrationRecords.h"
#include "Kelvo/Calibrations.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>
#include <Tabulor/Tabulor.h>

#include <chrono>

namespace Qyr::Tem::Kelvo::Base {

class Calibrations final : public ICalibrations {
public:
    // Connects to the calibration server (waiting up to 40 x 500 ms) and refreshes it.
    Calibrations(IUnknown* server, IInstrument* instrument);
    ~Calibrations() override;

    std::shared_ptr<ICalibrationContext> CreateCurrentContext(const std::wstring& cameraName) override;
    std::shared_ptr<ICalibrationContext> CreateContext(const MicroscopeSettings& settings) override;
    MicroscopeSettings GetCurrentMicroscopeSettings(IInstrument& instrument, const std::wstring& cameraName) override;
    bool IsCameraPositionFactorAvailable(const std::wstring& cameraName) override;
    double GetCameraPositionFactor(const std::wstring& cameraName) override;
    void SetCameraPositionFactor(const std::wstring& cameraName, double positionFactor) override;
    void Reload() override;
    void SetEnergyFilterEntrancePosition(const Types::Vector2<double>& position) override;
    Types::Vector2<double> GetEnergyFilterEntrancePosition() override;
    void SetObjectiveApertureCalibrationValuesTem(const Types::Vector2<double>& values) override;
    Types::Vector2<double> GetObjectiveApertureCalibrationValuesTem() override;
    void SetObjectiveApertureCalibrationValuesEftem(const Types::Vector2<double>& values) override;
    Types::Vector2<double> GetObjectiveApertureCalibrationValuesEftem() override;
    void RemoveAllCameraPositionFactors() override;
    void SetCameraToCameraCalibration(const CameraToCameraCalibration& result, const std::wstring& cameraName) override;
    void SetObjectiveApertureRotationMatrix(const Types::Matrix2x2& matrix) override;
    Types::Matrix2x2 GetObjectiveApertureRotationMatrix() override;
    CameraToCameraCalibration GetCameraToCameraCalibration(const std::wstring& cameraName) override;
    bool IsCameraToCameraCalibrationAvailable(const std::wstring& cameraName) override;
    void SetStemIntensityForFocusedDiffractionSpot(const MicroscopeSettings& settings, double stemIntensityForFocusedDiffractionSpot) override;
    double GetStemIntensityForFocusedDiffractionSpot(const MicroscopeSettings& settings) override;
    bool IsStemIntensityForFocusedDiffractionSpotAvailable(const MicroscopeSettings& settings) override;

    std::string GetCameraToCameraCalibrationRegistryKeyPath(const std::wstring& cameraName);
    std::string GetStemIntensityForFocusedDiffractionSpotKeyPath(const MicroscopeSettings& settings);
    bool IsRegistryKeyAvailable(const std::string& key);
    void StoreResultInRegistry(const std::wstring& cameraName, const CameraToCameraCalibration& result);
    void StoreResultInDatabase(const std::wstring& cameraName, const CameraToCameraCalibration& result);

private:
    bool GetCameraPositionFactor(const std::wstring& cameraName, double& positionFactor);
    void ConnectToTabulor();
    void WaitForTabulorConnection();

    int m_connectionAttempts = 40;
    std::chrono::milliseconds m_connectionInterval{500};
    MtaComPtr<IUnknown> m_server;
    MtaComPtr<Tabulor::ICalibrationServer> m_calibrationServer;
    IInstrument* m_instrument;
};

} // namespace Qyr::Tem::Kelvo::Base
