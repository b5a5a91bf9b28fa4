#pragma once
// A simulated camera detector for tests and the example host: a sensor, a settable detector type,
// camera modes 0-3 each with the values it accepts (exposure and frame-time limits, binnings, a
// read-out area inside the sensor, corrections, series sizes), a Revise that works out the nearest
// accepted preset, the stored dose presets, the applied shutters and the offload status. Test
// controls make Revise throw, force the revised correction and switch offload.
//
// Thread-safe: preset models on several workers may share one detector.

#include "Logic/ICameraDetector.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Qyr::Platform::HostSimulation {

// What the simulated camera accepts in one camera mode.
struct SimulatedCameraModeLimits
{
    Imaging::range<double> exposureTimes;   // seconds, both ends accepted
    Imaging::range<double> frameTimes;      // seconds, both ends accepted
    std::vector<Imaging::size_2d<int>> binnings;
    std::vector<Oskel::Types::CameraCorrection> corrections;
    Imaging::range<int> seriesSizes;        // both ends accepted
    bool supportsFractionation = false;
};

class SimulatedCameraDetector : public Oskel::Logic::ICameraDetector
{
public:
    // A 4096 x 4096 sensor named and typed "Pixlet".
    SimulatedCameraDetector();
    SimulatedCameraDetector(std::string name, Oskel::Types::DetectorType type, Imaging::size_2d<int> sensor);
    ~SimulatedCameraDetector() override;

    const std::string& GetName() const override { return m_name; }
    // The detector's own presenter, made with it: the same object on every call.
    std::shared_ptr<Oskel::Presenter::CameraDetector> GetPresenter() override;
    // Modes 0-3; std::invalid_argument for any other.
    std::unique_ptr<Oskel::Logic::ICameraModeSettings> CreateModeSettings(Oskel::Types::CameraMode mode) override;
    void StoreDosePresets(const Oskel::Types::CameraPreset& preset) override;
    void ApplyShutter(Oskel::Types::CameraShutter shutter) override;
    std::vector<Oskel::Types::CameraShutter> GetAvailableShutters() override;
    std::vector<Oskel::Types::CameraCorrection> GetSupportedCorrectionModes() override;
    std::set<Oskel::Types::CameraDetectorValue> GetDetectorValues() override;
    bool IsOffloadAvailable() override;
    Oskel::Types::DetectorType GetDetectorType() const override;
    std::optional<Oskel::Types::OffloadInfo> GetOffloadInfo() override;

    void SetDetectorType(const Oskel::Types::DetectorType& type);
    Imaging::size_2d<int> SensorSize() const { return m_sensor; }
    // The limits of modes 0-3 (std::invalid_argument for another mode).
    static const SimulatedCameraModeLimits& Limits(Oskel::Types::CameraMode mode);
    // Whether the camera accepts the preset in its own camera mode.
    bool Accepts(const Oskel::Types::CameraPreset& preset) const;
    // The nearest preset the camera accepts in the mode (the camera mode becomes that mode).
    Oskel::Types::CameraPreset Nearest(Oskel::Types::CameraMode mode, const Oskel::Types::CameraPreset& preset) const;

    // Test controls.
    // With a message, every Revise throws KelvoException with it (the mode settings keep the
    // preset they revised last); without, revisions work.
    void SetReviseFailure(std::optional<std::string> message);
    // With a value, every revision sets this correction.
    void ForceRevisedCorrection(std::optional<Oskel::Types::CameraCorrection> correction);
    void SetOffloadAvailable(bool available);
    void SetOffloadInfo(std::optional<Oskel::Types::OffloadInfo> info);
    std::vector<Oskel::Types::CameraPreset> StoredDosePresets() const;
    std::vector<Oskel::Types::CameraShutter> AppliedShutters() const;
    int ModeSettingsCreated() const;

private:
    std::shared_ptr<Oskel::Presenter::CameraDetector> m_presenter;
    class ModeSettings;
    friend class ModeSettings;

    const std::string m_name;
    const Imaging::size_2d<int> m_sensor;
    mutable std::mutex m_mutex;
    Oskel::Types::DetectorType m_type;
    std::optional<std::string> m_reviseFailure;
    std::optional<Oskel::Types::CameraCorrection> m_forcedCorrection;
    bool m_offloadAvailable = true;
    std::optional<Oskel::Types::OffloadInfo> m_offloadInfo;
    std::vector<Oskel::Types::CameraPreset> m_storedDosePresets;
    std::vector<Oskel::Types::CameraShutter> m_appliedShutters;
    int m_modeSettingsCreated = 0;
};

} // namespace Qyr::Platform::HostSimulation
