/*
 * Holds one STEM preset and carries changes between the program and the panel. A setter called by
 * the program stores the value and passes it to the view, while a request from the panel stores it
 * and, except for detectors, raises a signal. Each path first compares with the stored value and
 * returns when nothing changed, which also stops a value echoed back by the other side from going
 * round again. The value is stored before anyone is told, so a listener that reads the preset sees
 * the new state.
 */
#include "Settings/StemPresetModel.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DataModel {

namespace StemPresetModelDetail {
// The tolerance is the machine epsilon of double, so it absorbs rounding noise and is not meant to
// swallow a small deliberate edit.
bool NearlySame(double a, double b)
{
    return Imaging::AlmostEqual(a, b, 2.220446049250313e-16);
}
std::shared_ptr<Presenter::StemPreset> OrNew(std::shared_ptr<Presenter::StemPreset> presenter)
{
    return presenter ? std::move(presenter) : std::make_shared<Presenter::StemPreset>();
}
std::shared_ptr<Presenter::StemPreset> Required(std::shared_ptr<Presenter::StemPreset> presenter)
{
    // Checked while the base is being initialised, so a null presenter throws before the model is
    // attached and there is nothing to detach.
    if (!presenter)
        throw std::invalid_argument("A STEM preset model needs a presenter");
    return presenter;
}
} // namespace StemPresetModelDetail

StemPresetModel::StemPresetModel(Threading::BackgroundWorker& worker)
    : Model(std::make_shared<Presenter::StemPreset>())
{
    m_attachment = Threading::ModelSource<Model::IStemPreset>::Attach(worker, *this);
}

StemPresetModel::StemPresetModel(Threading::BackgroundWorker& worker, Types::StemPreset preset,
                                 std::shared_ptr<Presenter::StemPreset> presenter)
    : Model(StemPresetModelDetail::OrNew(std::move(presenter)))
    , m_preset(std::move(preset))
{
    m_attachment = Threading::ModelSource<Model::IStemPreset>::Attach(worker, *this);
}

StemPresetModel::StemPresetModel(Threading::BackgroundWorker& worker, std::shared_ptr<Presenter::StemPreset> presenter,
                                 std::vector<Types::StemMode> modes)
    : Model(StemPresetModelDetail::Required(std::move(presenter)))
{
    m_attachment = Threading::ModelSource<Model::IStemPreset>::Attach(worker, *this);
    m_availableStemModes.Set(std::move(modes));
}

StemPresetModel::~StemPresetModel()
{
    Threading::ModelSource<Model::IStemPreset>::Detach(m_attachment);
}

// The series size is kept while another mode is selected: with seriesSize 20, mode 2 gives 20,
// mode 1 gives 1, and going back to mode 2 gives 20 again.
int StemPresetModel::GetNbOfFrames() const
{
    return m_preset.stemMode == Types::StemMode{2} ? m_preset.seriesSize : 1;
}

fastsignals::connection StemPresetModel::ConnectPresetChanged(fastsignals::function<void()> slot)
{
    return m_presetChanged.connect(std::move(slot));
}
fastsignals::connection StemPresetModel::ConnectDosePresetChanged(fastsignals::function<void()> slot)
{
    return m_dosePresetChanged.connect(std::move(slot));
}
// Raised by SetDose, when the program supplies a dose; ConnectDosePresetChanged reports a dose
// that came in through DoseUpdateRequested.
fastsignals::connection StemPresetModel::OnDosePresetUpdated(fastsignals::function<void()> slot)
{
    return m_dosePresetUpdated.connect(std::move(slot));
}
fastsignals::connection StemPresetModel::ConnectReducedAreaChanged(fastsignals::function<void()> slot)
{
    return m_reducedAreaChanged.connect(std::move(slot));
}
fastsignals::connection StemPresetModel::ConnectDwellTimeChanged(fastsignals::function<void(const double&)> slot)
{
    return m_dwellTimeChanged.connect(std::move(slot));
}

void StemPresetModel::SetDose(std::optional<double> dose)
{
    // An empty dose is ignored and does not clear the held one; PresetUpdateRequested with a
    // preset that has no dose does.
    if (!dose)
        return;
    if (m_preset.dose && StemPresetModelDetail::NearlySame(*dose, *m_preset.dose))
        return;
    m_preset.dose = dose;
    m_dosePresetUpdated();
    View().SetDose(*dose);
}

void StemPresetModel::SetDwellTime(double time)
{
    if (StemPresetModelDetail::NearlySame(time, m_preset.dwellTime))
        return;
    m_preset.dwellTime = time;
    View().SetDwellTime(time);
}

void StemPresetModel::SetScanSize(Imaging::size_2d<unsigned int> size)
{
    if (size == m_preset.scanResolution)
        return;
    m_preset.scanResolution = size;
    View().SetScanSize(size);
}

void StemPresetModel::StemModeUpdateRequested(Types::StemMode mode)
{
    if (mode == m_preset.stemMode)
        return;
    m_preset.stemMode = mode;
    m_presetChanged();
}

void StemPresetModel::DetectorUpdateRequested(const std::set<Types::DetectorType>& detectors)
{
    // Element by element in set order.
    if (std::equal(detectors.begin(), detectors.end(), m_preset.detectors.begin(), m_preset.detectors.end()))
        return;
    m_preset.detectors = detectors;
}

void StemPresetModel::SeriesSizeUpdateRequested(int size)
{
    if (size == m_preset.seriesSize)
        return;
    m_preset.seriesSize = size;
    m_presetChanged();
}

void StemPresetModel::SeriesModeUpdateRequested(Types::StemSeriesMode mode)
{
    if (mode == m_preset.seriesMode)
        return;
    m_preset.seriesMode = mode;
    m_presetChanged();
}

void StemPresetModel::ScanSizeUpdateRequested(Imaging::size_2d<unsigned int> size)
{
    if (size == m_preset.scanResolution)
        return;
    m_preset.scanResolution = size;
    m_presetChanged();
}

// Two signals follow: the general one first, then the one that carries the time itself. A change
// through SetDwellTime raises neither.
void StemPresetModel::DwellTimeUpdateRequested(double time)
{
    if (StemPresetModelDetail::NearlySame(time, m_preset.dwellTime))
        return;
    m_preset.dwellTime = time;
    m_presetChanged();
    m_dwellTimeChanged(time);
}

void StemPresetModel::DoseUpdateRequested(double dose)
{
    // NaN stands for a missing dose. It is unequal to every number in IEEE arithmetic, so a first
    // requested dose is not taken for an unchanged one.
    const double held = m_preset.dose.value_or(std::numeric_limits<double>::quiet_NaN());
    if (StemPresetModelDetail::NearlySame(dose, held))
        return;
    m_preset.dose = dose;
    m_dosePresetChanged();
}

void StemPresetModel::DefocusStartUpdateRequested(double start)
{
    if (StemPresetModelDetail::NearlySame(start, m_preset.defocusStart))
        return;
    m_preset.defocusStart = start;
    m_presetChanged();
}

void StemPresetModel::DefocusStepUpdateRequested(double step)
{
    if (StemPresetModelDetail::NearlySame(step, m_preset.defocusStep))
        return;
    m_preset.defocusStep = step;
    m_presetChanged();
}

void StemPresetModel::ScanAreaUpdateRequested(const Imaging::rectangle<double>& area)
{
    if (m_preset.reducedArea)
    {
        const auto& held = *m_preset.reducedArea;
        if (StemPresetModelDetail::NearlySame(area.left, held.left) &&
            StemPresetModelDetail::NearlySame(area.top, held.top) &&
            StemPresetModelDetail::NearlySame(area.right, held.right) &&
            StemPresetModelDetail::NearlySame(area.bottom, held.bottom))
            return;
    }
    m_preset.reducedArea = area;
    m_reducedAreaChanged();
}

void StemPresetModel::MainsLockSynchronizationUpdateRequested(bool synchronize)
{
    if (synchronize == m_preset.mainsLockSynchronization)
        return;
    m_preset.mainsLockSynchronization = synchronize;
    m_presetChanged();
}

void StemPresetModel::SiScanSettingsUpdateRequested(const Types::SIScanSettings& settings)
{
    if (settings == m_preset.siScanSettings)
        return;
    m_preset.siScanSettings = settings;
    m_presetChanged();
}

// Replaces everything at once and raises just the general signal, even when the dose, dwell time
// or reduced area differ; the signals for those stay silent.
void StemPresetModel::PresetUpdateRequested(const Types::StemPreset& preset)
{
    if (preset == m_preset)
        return;
    m_preset = preset;
    m_presetChanged();
}

StemPresetModel* GetStemPresetModel(Presenter::StemPreset& presenter)
{
    // A presenter without a model also ends in null, since dynamic_cast of a null pointer gives
    // null.
    return dynamic_cast<StemPresetModel*>(presenter.GetModel());
}

StemPresetModel* GetStemPresetModel(const std::shared_ptr<Presenter::StemPreset>& presenter)
{
    return presenter ? GetStemPresetModel(*presenter) : nullptr;
}

} // namespace Qyr::Oskel::DataModel
