/*
 * Simulates a camera's control side: it keeps a table of limits per camera mode and fits presets
 * to them. CreateModeSettings gives a settings object for one mode, which refers back to the
 * detector; its Revise runs a preset through Nearest and keeps the result for GetPreset. Accepts
 * tests a preset against the same limits without changing it. Tests can make Revise fail or force
 * a correction, and can read back the shutters and dose presets the camera was given. The
 * detector's mutex guards this changeable state, while the limits and sensor size are read without
 * it.
 */
#include "HostSimulation/SimulatedCameraDetector.h"

#include "HostSimulation/CameraDetectorPresenter.h"

#include "KELVO/KelvoException.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace Qyr::Platform::HostSimulation {

namespace SimulatedCameraDetail {

using Oskel::Types::CameraCorrection;
using Oskel::Types::CameraMode;

// The limits of the four modes, indexed by the mode's numeric value, so the order of the entries
// must follow the enumeration. The table is built once, on first use, and references into it stay
// valid afterwards.
const std::array<SimulatedCameraModeLimits, 4>& AllLimits()
{
    static const std::array<SimulatedCameraModeLimits, 4> limits = [] {
        const std::vector<CameraCorrection> all{CameraCorrection::DarkAndGain, CameraCorrection::Dark,
                                                CameraCorrection::None};
        std::array<SimulatedCameraModeLimits, 4> l;
        // Viewing: short exposures, no series.
        l[0] = {{1e-3, 1.0}, {1e-3, 1.0}, {{1, 1}, {2, 2}, {4, 4}, {8, 8}}, all, {0, 0}, false};
        // Single acquisition: one frame.
        l[1] = {{1e-3, 100.0}, {1e-3, 10.0}, {{1, 1}, {2, 2}, {4, 4}}, all, {1, 1}, false};
        // Series acquisition: up to 1000 frames, dose fractions.
        l[2] = {{1e-2, 50.0}, {1e-2, 10.0}, {{1, 1}, {2, 2}}, all, {1, 1000}, true};
        // Continuous series: no fixed size.
        l[3] = {{1e-2, 10.0}, {1e-2, 1.0}, {{1, 1}, {2, 2}, {4, 4}}, all, {0, 0}, false};
        return l;
    }();
    return limits;
}

// Turns a mode into a table index. A value outside 0 to 3, which a cast can produce, throws here
// instead of indexing past the table.
std::size_t ModeIndex(CameraMode mode)
{
    const auto value = static_cast<std::int32_t>(mode);
    if (value < 0 || value > 3)
        throw std::invalid_argument("The simulated camera has no camera mode " + std::to_string(value));
    return static_cast<std::size_t>(value);
}

// NaN is handled first because std::clamp would hand it back: its comparisons with NaN are all
// false. Infinities need no such care and end at the nearer limit.
double ClampTime(double value, const Imaging::range<double>& limits)
{
    if (std::isnan(value))
        return limits.minimum;
    return std::clamp(value, limits.minimum, limits.maximum);
}

// Both ends are included. NaN fails both comparisons, so Accepts refuses a preset with a NaN time.
bool InRange(double value, const Imaging::range<double>& limits)
{
    return value >= limits.minimum && value <= limits.maximum;
}

template <class T>
bool Contains(const std::vector<T>& values, const T& value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace SimulatedCameraDetail

// The settings of one camera mode: revises presets into that mode.
class SimulatedCameraDetector::ModeSettings : public Oskel::Logic::ICameraModeSettings
{
public:
    // Keeps a reference to the detector, which must therefore outlive the settings object. Until
    // the first Revise, GetPreset returns a default preset that carries just the mode.
    ModeSettings(SimulatedCameraDetector& detector, Oskel::Types::CameraMode mode)
        : m_detector(detector)
        , m_mode(mode)
    {
        m_preset.cameraMode = mode;
    }

    // Replaces the held preset by the nearest one this mode takes. The given preset's own mode is
    // overridden, and when a failure is set the previous result stays.
    void Revise(const Oskel::Types::CameraPreset& preset) override
    {
        std::optional<std::string> failure;
        std::optional<Oskel::Types::CameraCorrection> forced;
        {
            // Both test settings are copied in one locked step, and the lock is dropped before the
            // throw and the revision.
            std::lock_guard lock(m_detector.m_mutex);
            failure = m_detector.m_reviseFailure;
            forced = m_detector.m_forcedCorrection;
        }
        if (failure)
            throw Oskel::KELVO::KelvoException(*failure, "SimulatedCameraDetector::Revise");
        m_preset = m_detector.Nearest(m_mode, preset);
        // Applied after Nearest so that the forced correction has the last word over the one asked
        // for.
        if (forced)
            m_preset.correction = *forced;
    }

    Oskel::Types::CameraPreset GetPreset() override { return m_preset; }

    // Describes what the mode offers, from the same limits that Revise and Accepts use, so offered
    // values and accepted ones agree.
    Oskel::Types::CameraAcquisitionSettings GetAcquisitionSettings() override
    {
        const auto& limits = Limits(m_mode);
        const auto sensor = m_detector.m_sensor;
        Oskel::Types::CameraAcquisitionSettings settings;
        settings.binnings = limits.binnings;
        settings.correctionModes = limits.corrections;
        settings.shutters = m_detector.GetAvailableShutters();
        // Areas are left, top, right, bottom and centred on the sensor. For 4096 x 4096, "Half" is
        // 1024 to 3072 and "Quarter" 1536 to 2560 on both axes: the names speak of the side
        // length, not of the surface. Multiplying before dividing keeps the integer rounding
        // small.
        settings.readOutAreas = {
            {"Full", {0, 0, sensor.width, sensor.height}},
            {"Half", {sensor.width / 4, sensor.height / 4, sensor.width * 3 / 4, sensor.height * 3 / 4}},
            {"Quarter", {sensor.width * 3 / 8, sensor.height * 3 / 8, sensor.width * 5 / 8, sensor.height * 5 / 8}},
        };
        settings.exposureTimes = limits.exposureTimes;
        settings.seriesSizes = limits.seriesSizes;
        settings.minimumFrameTime = limits.frameTimes.minimum;
        settings.supportsFractionation = limits.supportsFractionation;
        return settings;
    }

private:
    SimulatedCameraDetector& m_detector;
    const Oskel::Types::CameraMode m_mode;
    Oskel::Types::CameraPreset m_preset;
};

// Dereferences the result of the lookup, so the detector type "Pixlet" must be known before a
// default camera is made.
SimulatedCameraDetector::SimulatedCameraDetector()
    : SimulatedCameraDetector("Pixlet", *Oskel::Types::DetectorType::FindByName("Pixlet"), {4096, 4096})
{
}

// A sensor side of zero or less is refused, because Nearest clamps to 0 up to the side and falls
// back to the whole sensor, which must not be empty.
SimulatedCameraDetector::SimulatedCameraDetector(std::string name, Oskel::Types::DetectorType type,
                                                 Imaging::size_2d<int> sensor)
    : m_name(std::move(name))
    , m_sensor(sensor)
    , m_type(std::move(type))
{
    if (sensor.width <= 0 || sensor.height <= 0)
        throw std::invalid_argument("The simulated camera's sensor needs a positive size");
    m_presenter = std::make_shared<Oskel::Presenter::CameraDetector>();
}

SimulatedCameraDetector::~SimulatedCameraDetector() = default;

// The same presenter is returned on each call, shared with the caller.
std::shared_ptr<Oskel::Presenter::CameraDetector> SimulatedCameraDetector::GetPresenter()
{
    return m_presenter;
}

std::unique_ptr<Oskel::Logic::ICameraModeSettings> SimulatedCameraDetector::CreateModeSettings(Oskel::Types::CameraMode mode)
{
    // Called just for its exception: an unknown mode is refused before the counter goes up, so the
    // count covers accepted modes.
    SimulatedCameraDetail::ModeIndex(mode);
    {
        std::lock_guard lock(m_mutex);
        ++m_modeSettingsCreated;
    }
    return std::make_unique<ModeSettings>(*this, mode);
}

// Presets are recorded as given, without being fitted to the limits, and repeated ones are kept.
void SimulatedCameraDetector::StoreDosePresets(const Oskel::Types::CameraPreset& preset)
{
    std::lock_guard lock(m_mutex);
    m_storedDosePresets.push_back(preset);
}

// Records the shutter for AppliedShutters; a repeated shutter is recorded again.
void SimulatedCameraDetector::ApplyShutter(Oskel::Types::CameraShutter shutter)
{
    std::lock_guard lock(m_mutex);
    m_appliedShutters.push_back(shutter);
}

std::vector<Oskel::Types::CameraShutter> SimulatedCameraDetector::GetAvailableShutters()
{
    return {Oskel::Types::CameraShutter::PreSpecimen, Oskel::Types::CameraShutter::PostSpecimen,
            Oskel::Types::CameraShutter::Both};
}

std::vector<Oskel::Types::CameraCorrection> SimulatedCameraDetector::GetSupportedCorrectionModes()
{
    return {Oskel::Types::CameraCorrection::DarkAndGain, Oskel::Types::CameraCorrection::Dark,
            Oskel::Types::CameraCorrection::None};
}

// The values come back as a set, so their order does not tell width from height.
std::set<Oskel::Types::CameraDetectorValue> SimulatedCameraDetector::GetDetectorValues()
{
    // The sensor's width and height and the number of camera modes.
    return {Oskel::Types::CameraDetectorValue{m_sensor.width}, Oskel::Types::CameraDetectorValue{m_sensor.height},
            Oskel::Types::CameraDetectorValue{4}};
}

bool SimulatedCameraDetector::IsOffloadAvailable()
{
    std::lock_guard lock(m_mutex);
    return m_offloadAvailable;
}

// Read under the mutex because SetDetectorType can replace the type at any time.
Oskel::Types::DetectorType SimulatedCameraDetector::GetDetectorType() const
{
    std::lock_guard lock(m_mutex);
    return m_type;
}

std::optional<Oskel::Types::OffloadInfo> SimulatedCameraDetector::GetOffloadInfo()
{
    std::lock_guard lock(m_mutex);
    return m_offloadInfo;
}

void SimulatedCameraDetector::SetDetectorType(const Oskel::Types::DetectorType& type)
{
    std::lock_guard lock(m_mutex);
    m_type = type;
}

// Returns a reference into the static table, valid for the rest of the program; throws
// std::invalid_argument for an unknown mode.
const SimulatedCameraModeLimits& SimulatedCameraDetector::Limits(Oskel::Types::CameraMode mode)
{
    return SimulatedCameraDetail::AllLimits()[SimulatedCameraDetail::ModeIndex(mode)];
}

// True when the preset fits its own mode's limits as it stands. Such a preset passes through
// Nearest for that mode unchanged, and whatever Nearest returns is accepted here, so a limit added
// to one of the two belongs in the other as well.
bool SimulatedCameraDetector::Accepts(const Oskel::Types::CameraPreset& p) const
{
    const auto mode = static_cast<std::int32_t>(p.cameraMode);
    // Tested before Limits, which would throw for such a mode; here the answer is simply false.
    if (mode < 0 || mode > 3)
        return false;
    const auto& limits = Limits(p.cameraMode);
    const auto& area = p.readoutArea;
    return SimulatedCameraDetail::InRange(p.exposureTime, limits.exposureTimes) &&
           SimulatedCameraDetail::InRange(p.frameTime, limits.frameTimes) &&
           SimulatedCameraDetail::Contains(limits.binnings, p.binning) &&
           SimulatedCameraDetail::Contains(limits.binnings, p.viewBinning) &&
           SimulatedCameraDetail::Contains(limits.corrections, p.correction) && p.seriesSize >= limits.seriesSizes.minimum &&
           p.seriesSize <= limits.seriesSizes.maximum && area.left >= 0 && area.top >= 0 && area.left < area.right &&
           area.top < area.bottom && area.right <= m_sensor.width && area.bottom <= m_sensor.height &&
           p.numberOfFractions >= 0 && p.frameCombiningSize >= 0 &&
           (limits.supportsFractionation || !p.storeFractions);
}

// Moves each limited field to the closest value the mode allows. It takes no lock, since it reads
// just the limits and the sensor size.
Oskel::Types::CameraPreset SimulatedCameraDetector::Nearest(Oskel::Types::CameraMode mode,
                                                            const Oskel::Types::CameraPreset& preset) const
{
    const auto& limits = Limits(mode);
    Oskel::Types::CameraPreset p = preset;
    p.cameraMode = mode;
    p.exposureTime = SimulatedCameraDetail::ClampTime(p.exposureTime, limits.exposureTimes);
    p.frameTime = SimulatedCameraDetail::ClampTime(p.frameTime, limits.frameTimes);
    // Distance is the difference in width plus that in height. In the viewing mode, 3 x 3 lies 4
    // from 1 x 1 and 2 from both 2 x 2 and 4 x 4; the strict comparison keeps the earlier entry, 2
    // x 2.
    const auto nearestBinning = [&](Imaging::size_2d<int> wanted) {
        auto best = limits.binnings.front();
        // Negative means that nothing has been compared yet, so the first binning is taken
        // whatever its distance.
        long bestDistance = -1;
        for (const auto& b : limits.binnings)
        {
            const long distance = std::labs(static_cast<long>(b.width) - wanted.width) +
                                  std::labs(static_cast<long>(b.height) - wanted.height);
            if (bestDistance < 0 || distance < bestDistance)
            {
                best = b;
                bestDistance = distance;
            }
        }
        return best;
    };
    p.binning = nearestBinning(p.binning);
    p.viewBinning = nearestBinning(p.viewBinning);
    // The last entry of the list is the fallback, which is None in every mode's list.
    if (!SimulatedCameraDetail::Contains(limits.corrections, p.correction))
        p.correction = limits.corrections.back();
    // Asking for 5000 frames gives 1000 in series acquisition, 1 in single acquisition and 0 in
    // the two modes whose range is 0 to 0.
    p.seriesSize = std::clamp(p.seriesSize, limits.seriesSizes.minimum, limits.seriesSizes.maximum);
    // The read-out area is cut to the sensor; nothing left of it means the whole sensor.
    auto& area = p.readoutArea;
    area.left = std::clamp(area.left, 0, m_sensor.width);
    area.right = std::clamp(area.right, 0, m_sensor.width);
    area.top = std::clamp(area.top, 0, m_sensor.height);
    area.bottom = std::clamp(area.bottom, 0, m_sensor.height);
    // On a 4096 x 4096 sensor, left -100 and right 5000 become 0 and 4096. Left 5000 and right
    // 6000 both become 4096, which leaves no width, so the whole sensor is used. Swapped edges end
    // the same way.
    if (area.left >= area.right || area.top >= area.bottom)
        area = {0, 0, m_sensor.width, m_sensor.height};
    p.numberOfFractions = std::max(p.numberOfFractions, 0);
    p.frameCombiningSize = std::max(p.frameCombiningSize, 0);
    if (!limits.supportsFractionation)
        p.storeFractions = false;
    return p;
}

// Takes effect at the next Revise, also for settings objects made earlier, since they ask the
// detector each time. An empty optional ends the failures.
void SimulatedCameraDetector::SetReviseFailure(std::optional<std::string> message)
{
    std::lock_guard lock(m_mutex);
    m_reviseFailure = std::move(message);
}

// Overrides the correction in later revisions until it is called with an empty optional; presets
// already revised keep theirs.
void SimulatedCameraDetector::ForceRevisedCorrection(std::optional<Oskel::Types::CameraCorrection> correction)
{
    std::lock_guard lock(m_mutex);
    m_forcedCorrection = correction;
}

void SimulatedCameraDetector::SetOffloadAvailable(bool available)
{
    std::lock_guard lock(m_mutex);
    m_offloadAvailable = available;
}

// Independent of SetOffloadAvailable: neither call changes what the other one set.
void SimulatedCameraDetector::SetOffloadInfo(std::optional<Oskel::Types::OffloadInfo> info)
{
    std::lock_guard lock(m_mutex);
    m_offloadInfo = std::move(info);
}

// Returns a copy made under the lock, so the caller can go through it while more presets are being
// stored.
std::vector<Oskel::Types::CameraPreset> SimulatedCameraDetector::StoredDosePresets() const
{
    std::lock_guard lock(m_mutex);
    return m_storedDosePresets;
}

std::vector<Oskel::Types::CameraShutter> SimulatedCameraDetector::AppliedShutters() const
{
    std::lock_guard lock(m_mutex);
    return m_appliedShutters;
}

int SimulatedCameraDetector::ModeSettingsCreated() const
{
    std::lock_guard lock(m_mutex);
    return m_modeSettingsCreated;
}

} // namespace Qyr::Platform::HostSimulation
