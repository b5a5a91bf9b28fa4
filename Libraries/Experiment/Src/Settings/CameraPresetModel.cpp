/*
 * Keeps a camera preset in step between the view, the detector and the settings object of the
 * current camera mode. A request from the view usually writes one field of m_preset and calls
 * RevisePreset, which lets the mode settings adjust the whole preset, takes their result over, can
 * send it to the view and fires the values-changed signal. The DoUpdate methods mostly take values
 * over without that revision. Dose, dose rate and exposure time are tied by dose = rate * time;
 * m_preset.doseIsLeading decides whether dose or time gives way when the rate changes.
 */
#include "Settings/CameraPresetModel.h"

#include "Diagnostics/Logger.h"
#include "KELVO/KelvoException.h"

#include <boost/log/sources/record_ostream.hpp>

#include <any>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace CameraPresetDetail {

constexpr double kTolerance = 2.220446049250313e-16;

bool AlmostSame(double a, double b)
{
    return Imaging::AlmostEqual(a, b, kTolerance);
}

Logger::LoggerType& PresetLogger()
{
    static Logger::LoggerType logger = Logger::CreateLogger("CameraPresetModel");
    return logger;
}

// Set by the first model whose revision changes the correction; never cleared. Models on several
// workers revise at once: test-and-set lets exactly one of them write the warning.
std::atomic<bool> g_correctionRevisionReported{false};

Types::DoseRate InitialDoseRate()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return Types::DoseRate{nan, nan, 0.0, nan};
}

} // namespace CameraPresetDetail

CameraPresetModel::CameraPresetModel(Threading::BackgroundWorker& worker, Logic::ICameraDetector& detector)
    : Model(std::make_shared<Presenter::CameraPreset>())
    , m_detector(detector)
    , m_doseRates{CameraPresetDetail::InitialDoseRate(), CameraPresetDetail::InitialDoseRate()}
{
    m_attachment = Threading::ModelSource<Model::ICameraPreset>::Attach(worker, *this);
    // Set before the handlers are connected, so these initial values don't send a preset or fire
    // the values-changed signal.
    m_defocusStart.Set(0.0);
    m_defocusStep.Set(0.0);
    m_defocusStartConnection = m_defocusStart.Changed().connect([this](const std::any& value) {
        m_preset.defocusStart = std::any_cast<double>(value);
        OnDefocusChanged();
    });
    m_defocusStepConnection = m_defocusStep.Changed().connect([this](const std::any& value) {
        m_preset.defocusStep = std::any_cast<double>(value);
        OnDefocusChanged();
    });
    // m_modeSettings is still empty here, so this creates the first settings object although the
    // mode passed is the held one.
    UpdateAcquisitionSettings(m_preset.cameraMode);
    DoUpdateAvailableShutters();
    DoUpdateSupportedCorrectionModes();
}

CameraPresetModel::~CameraPresetModel()
{
    // Detached in the destructor body, before the members that a late request would use are
    // destroyed.
    Threading::ModelSource<Model::ICameraPreset>::Detach(m_attachment);
}

void CameraPresetModel::OnDefocusChanged()
{
    UpdateAcquisitionSettings(m_preset.cameraMode);
    View().UpdatePreset(m_preset);
    m_presetValuesChanged();
}

// Compares with ==, so it suits fields with exact equality; exposure and frame times go through
// AlmostSame instead. The member has to be written before RevisePreset, which revises m_preset as
// a whole.
template <class T>
void CameraPresetModel::ChangeAndRevise(T& member, const T& value)
{
    if (member == value)
        return;
    member = value;
    RevisePreset(true);
}

void CameraPresetModel::CameraModeChanged(Types::CameraMode mode)
{
    if (mode == m_preset.cameraMode)
        return;
    const auto value = static_cast<std::int32_t>(mode);
    // A value from the view: refused before a settings object is made for it.
    if (value < 0 || value > 3)
        throw std::invalid_argument("Specified CameraMode not supported");
    // Must come before cameraMode is written: UpdateAcquisitionSettings compares the two modes and
    // would otherwise keep the old mode's settings object, which the revisions below would then
    // use.
    UpdateAcquisitionSettings(mode);
    m_preset.cameraMode = mode;
    int seriesSize = 0;
    switch (value)
    {
    case 0:
        // If the flag was on, this call runs a full revision with its own view update, which
        // replaces m_preset; seriesSize is therefore held in a local and stored after the switch.
        ReduceNoiseChanged(false);
        seriesSize = 0;
        break;
    case 1:
        ShutterDuringReadoutChanged(false);
        seriesSize = 1;
        break;
    case 2:
        ReduceNoiseChanged(false);
        // Unsigned: 0 and 1 become 50, a negative size stays.
        seriesSize = static_cast<unsigned int>(m_preset.seriesSize) >= 2u ? m_preset.seriesSize : 50;
        break;
    default:
        ReduceNoiseChanged(false);
        SeriesModeChanged(Types::CameraSeriesMode{1});
        seriesSize = 0;
        break;
    }
    m_preset.seriesSize = seriesSize;
    View().UpdateSeriesSize(seriesSize);
    RevisePreset(true);
}

void CameraPresetModel::ExposureTimeChanged(double time)
{
    if (CameraPresetDetail::AlmostSame(time, m_preset.exposureTime))
        return;
    m_preset.exposureTime = time;
    // Runs on the requested time, before the revision: with a rate of 20, a time of 0.5 gives a
    // dose of 10. The view gets one preset from here and another from RevisePreset.
    UpdateDose();
    RevisePreset(true);
}

void CameraPresetModel::ExposureParametersChanged(double time, Types::ExposureType type)
{
    if (CameraPresetDetail::AlmostSame(time, m_preset.exposureTime) && type == m_preset.exposureType)
        return;
    m_preset.exposureTime = time;
    m_preset.exposureType = type;
    // The view is not sent the preset, while listeners of the values-changed signal still hear of
    // it.
    RevisePreset(false);
}

void CameraPresetModel::LimitFrameRateChanged(bool limit)
{
    ChangeAndRevise(m_preset.limitFrameRate, limit);
}

void CameraPresetModel::FrameTimeChanged(double time)
{
    if (CameraPresetDetail::AlmostSame(time, m_preset.frameTime))
        return;
    m_preset.frameTime = time;
    RevisePreset(true);
}

void CameraPresetModel::CorrectionModeChanged(Types::CameraCorrection correction)
{
    ChangeAndRevise(m_preset.correction, correction);
}

void CameraPresetModel::ShutterChanged(Types::CameraShutter shutter)
{
    // Value 2 is ignored without notice to the view.
    if (shutter == Types::CameraShutter{2})
        return;
    ChangeAndRevise(m_preset.shutter, shutter);
}

void CameraPresetModel::ShutterDuringReadoutChanged(bool shutter)
{
    if (shutter == m_preset.shutterDuringReadout)
        return;
    m_preset.shutterDuringReadout = shutter;
    m_detector.ApplyShutter(m_preset.shutter);
    RevisePreset(true);
}

void CameraPresetModel::ReadOutAreaChanged(const Imaging::rectangle<int>& area)
{
    ChangeAndRevise(m_preset.readoutArea, area);
}

void CameraPresetModel::FrameCombiningSizeChanged(int size)
{
    ChangeAndRevise(m_preset.frameCombiningSize, size);
}

void CameraPresetModel::SeriesModeChanged(Types::CameraSeriesMode mode)
{
    ChangeAndRevise(m_preset.seriesMode, mode);
}

void CameraPresetModel::SeriesSizeChanged(int size)
{
    ChangeAndRevise(m_preset.seriesSize, size);
}

void CameraPresetModel::BinningChanged(Imaging::size_2d<int> binning)
{
    ChangeAndRevise(m_preset.binning, binning);
}

void CameraPresetModel::ReduceNoiseChanged(bool reduce)
{
    ChangeAndRevise(m_preset.reduceNoise, reduce);
}

void CameraPresetModel::EnablePreRecord(bool enable)
{
    ChangeAndRevise(m_preset.preRecord, enable);
}

void CameraPresetModel::ViewBinningChanged(const Imaging::size_2d<int>& binning)
{
    ChangeAndRevise(m_preset.viewBinning, binning);
}

void CameraPresetModel::AlignFramesChanged(bool align)
{
    ChangeAndRevise(m_preset.alignFrames, align);
}

void CameraPresetModel::FractionationModeChanged(Types::FractionationMode mode)
{
    ChangeAndRevise(m_preset.fractionationMode, mode);
}

void CameraPresetModel::StoreFractionsChanged(bool store)
{
    ChangeAndRevise(m_preset.storeFractions, store);
}

void CameraPresetModel::NumberOfFractionsChanged(int count)
{
    ChangeAndRevise(m_preset.numberOfFractions, count);
}

void CameraPresetModel::StoreFlicksetFormatChanged(bool store)
{
    ChangeAndRevise(m_preset.storeFlicksetFormat, store);
}

void CameraPresetModel::IntegrationModeChanged(Types::CameraIntegrationMode mode)
{
    if (mode == m_preset.integrationMode)
        return;
    m_preset.integrationMode = mode;
    RevisePreset(true);
    // Picks the held rate for the new mode and brings dose or time in line. Runs after the
    // revision, so it uses the integration mode the settings have left in m_preset.
    UpdateDoseRate(m_doseRates[0], m_doseRates[1], m_lastDoseRateParameter, DoseUpdate::Keep);
}

void CameraPresetModel::DoseChanged(double dose)
{
    // Exact: a NaN on either side counts as a change.
    if (dose == m_preset.dose)
        return;
    m_preset.dose = dose;
    RecalculateExpTimeForDoseRate();
}

void CameraPresetModel::DoseIsLeadingChanged(bool leading)
{
    // Takes effect at the next UpdateDoseRate; nothing is recalculated now.
    m_preset.doseIsLeading = leading;
}

void CameraPresetModel::PresetChanged(const Types::CameraPreset& preset)
{
    // Comes before the assignment, while m_preset still holds the old mode to compare with.
    UpdateAcquisitionSettings(preset.cameraMode);
    m_preset = preset;
    RevisePreset(true);
}

void CameraPresetModel::OffloadInfoRequested()
{
    m_offloadInfoRequested();
}

// Unlike PresetChanged, takes the preset as it is, without Revise.
void CameraPresetModel::DoUpdatePreset(const Types::CameraPreset& preset, bool show)
{
    UpdateAcquisitionSettings(preset.cameraMode);
    m_preset = preset;
    if (show)
        View().UpdatePreset(m_preset);
    m_presetValuesChanged();
}

void CameraPresetModel::DoUpdateSeriesSize(int size)
{
    m_preset.seriesSize = size;
    View().UpdateSeriesSize(size);
}

void CameraPresetModel::DoUpdateAvailableShutters() const
{
    Presenter()->GetViewSource().UpdateAvailableShutters(m_detector.GetAvailableShutters());
}

void CameraPresetModel::DoUpdateSupportedCorrectionModes() const
{
    Presenter()->GetViewSource().UpdateSupportedCorrectionModes(m_detector.GetSupportedCorrectionModes());
}

void CameraPresetModel::DoUpdateOffloadStatus(const Types::OffloadInfo& info)
{
    if (!info.active && (m_preset.storeFractions || m_preset.storeFlicksetFormat))
    {
        // Both flags are cleared before the one revision, so neither the settings nor the view see
        // a half-changed pair.
        m_preset.storeFractions = false;
        m_preset.storeFlicksetFormat = false;
        RevisePreset(true);
    }
    View().UpdateOffloadStatus(info);
}

void CameraPresetModel::UpdateDoseRate(const Types::DoseRate& rate0, const Types::DoseRate& rate1, double parameter,
                                       DoseUpdate update)
{
    // IntegrationModeChanged passes the held elements themselves; the braces copy both values
    // before anything is overwritten.
    m_doseRates = {rate0, rate1};
    m_lastDoseRateParameter = parameter;
    Types::DoseRate active;
    switch (static_cast<std::int32_t>(m_preset.integrationMode))
    {
    case 0:
        active = rate0;
        break;
    case 1:
        active = rate1;
        break;
    default:
        throw std::invalid_argument("Unknown camera integration mode.");
    }
    m_preset.doseRateParameter = parameter;
    m_preset.doseRate = active;
    // With the dose leading, the time gives way: dose 40 at rate 20 asks for time 2, and at rate
    // 10 for time 4.
    if (m_preset.doseIsLeading)
    {
        RecalculateExpTimeForDoseRate();
        return;
    }
    // This update still derives the dose from the time; from the next one on the dose is held.
    // UpdateDose clears the flag again if the dose is NaN.
    if (update == DoseUpdate::MakeDoseLeading)
        m_preset.doseIsLeading = true;
    UpdateDose();
}

fastsignals::connection CameraPresetModel::ConnectPresetValuesChangedSignal(fastsignals::function<void()> slot)
{
    return m_presetValuesChanged.connect(std::move(slot));
}

fastsignals::connection CameraPresetModel::ConnectOffloadInfoRequested(fastsignals::function<void()> slot)
{
    return m_offloadInfoRequested.connect(std::move(slot));
}

void CameraPresetModel::RevisePreset(bool show)
{
    // A KelvoException is logged and not passed on: the preset the settings object holds is taken
    // over below in either case. Other exceptions leave m_preset as the caller set it.
    try
    {
        m_modeSettings->Revise(m_preset);
    }
    catch (const KELVO::KelvoException& error)
    {
        BOOST_LOG_SEV(CameraPresetDetail::PresetLogger(), Logger::error)
            << "Failed to revise camera settings: " << error.what();
    }
    Types::CameraPreset revised = m_modeSettings->GetPreset();
    if (revised.correction != m_preset.correction &&
        !CameraPresetDetail::g_correctionRevisionReported.exchange(true))
    {
        m_revisionMessage = std::string("Camera correction is revised from ") +
                            Types::CameraCorrectionName(m_preset.correction) + " to " +
                            Types::CameraCorrectionName(revised.correction);
        BOOST_LOG_SEV(CameraPresetDetail::PresetLogger(), Logger::warning) << m_revisionMessage;
    }
    // The held shutter wins over whatever the settings object returns.
    revised.shutter = m_preset.shutter;
    // The revised preset is a copy, so it outlives the settings object this may replace. The call
    // precedes the assignment because it compares with the old mode.
    UpdateAcquisitionSettings(revised.cameraMode);
    m_preset = std::move(revised);
    if (show)
        View().UpdatePreset(m_preset);
    m_presetValuesChanged();
}

void CameraPresetModel::UpdateAcquisitionSettings(Types::CameraMode mode)
{
    if (m_modeSettings && mode == m_preset.cameraMode)
        return;
    m_modeSettings = m_detector.CreateModeSettings(mode);
    View().UpdateAcquisitionSettings(m_modeSettings->GetAcquisitionSettings());
}

void CameraPresetModel::UpdateDose()
{
    m_preset.dose = m_preset.doseRate.rate * m_preset.exposureTime;
    // An unknown rate is NaN and makes the dose NaN; such a dose can't lead, as no time can be
    // derived from it.
    if (std::isnan(m_preset.dose))
        m_preset.doseIsLeading = false;
    StoreDosePresets();
    View().UpdatePreset(m_preset);
}

void CameraPresetModel::RecalculateExpTimeForDoseRate()
{
    const double rate = m_preset.doseRate.rate;
    if (std::isnan(rate))
    {
        UpdateDose();
        return;
    }
    // Dividing by zero would give an infinite or NaN time, so the held time stays.
    if (rate == 0.0)
        return;
    UpdateExposureTime(m_preset.dose / rate);
}

void CameraPresetModel::UpdateExposureTime(double time)
{
    if (CameraPresetDetail::AlmostSame(time, m_preset.exposureTime))
        return;
    m_preset.exposureTime = time;
    RevisePreset(true);
}

void CameraPresetModel::StoreDosePresets()
{
    m_detector.StoreDosePresets(m_preset);
}

CameraPresetModel* GetCameraPresetModel(const Presenter::CameraPreset& presenter)
{
    // Null when the presenter's model is absent or of another type.
    return dynamic_cast<CameraPresetModel*>(presenter.GetModel());
}

Types::CameraMode GetPresetCameraMode(const Presenter::CameraPreset& presenter)
{
    const CameraPresetModel* model = GetCameraPresetModel(presenter);
    if (!model)
        throw std::runtime_error("The camera preset presenter has no camera preset model");
    return model->GetPreset().cameraMode;
}

} // namespace Qyr::Oskel::DataModel
