/*
 * Keeps one preset and separates the two directions of change. UpdatePreset stores and writes to
 * the view without emitting; the setters store and emit without writing to the view, so neither
 * side gets its own change echoed from here. Both compare first, and an equal value causes no
 * notification.
 */
#include "Settings/DpcPresetModel.h"

#include "DisplayBuffers/ImagingTypes.h"

namespace Qyr::Oskel::DataModel {

namespace DpcPresetModelDetail {
bool NearlySame(double a, double b)
{
    // The tolerance is tiny, so small but real edits of an angle or sigma still count as changes.
    return Imaging::AlmostEqual(a, b, 2.220446049250313e-16);
}
} // namespace DpcPresetModelDetail

DpcPresetModel::DpcPresetModel(Threading::BackgroundWorker& worker)
    : DpcPresetModel(worker, std::make_shared<Presenter::DpcPreset>())
{
}

DpcPresetModel::DpcPresetModel(Threading::BackgroundWorker& worker, const std::shared_ptr<Presenter::DpcPreset>& presenter)
    : Model(presenter)
{
    // Runs in the body, when all members exist, because operations queued on the presenter may
    // call the setters once the model is attached.
    m_attachment = Threading::ModelSource<Model::IDpcPreset>::Attach(worker, *this);
}

DpcPresetModel::~DpcPresetModel()
{
    Threading::ModelSource<Model::IDpcPreset>::Detach(m_attachment);
}

fastsignals::connection DpcPresetModel::ConnectPresetChanged(fastsignals::function<void()> slot)
{
    return m_presetChanged.connect(std::move(slot));
}

void DpcPresetModel::UpdatePreset(const Types::DpcPreset& preset)
{
    if (!(preset != m_preset))
        return;
    m_preset = preset;
    View().UpdatePreset(m_preset);
}

void DpcPresetModel::SetSegmentDisplays(bool display)
{
    if (display == m_preset.segmentDisplays)
        return;
    m_preset.segmentDisplays = display;
    m_presetChanged();
}

void DpcPresetModel::SetDetectorRotation(double rotation)
{
    if (DpcPresetModelDetail::NearlySame(rotation, m_preset.detectorRotation))
        return;
    m_preset.detectorRotation = rotation;
    m_presetChanged();
}

void DpcPresetModel::SetDetectorRotationOffset(double offset)
{
    if (DpcPresetModelDetail::NearlySame(offset, m_preset.detectorRotationOffset))
        return;
    m_preset.detectorRotationOffset = offset;
    m_presetChanged();
}

void DpcPresetModel::SetDpcType(Types::DpcCompositeIndex index, Types::DpcType type)
{
    // This is a reference into m_preset, so the assignment below edits the held preset; a bad
    // index throws here, before any change or signal.
    auto& composite = m_preset.Composite(index);
    if (composite.dpcType == type)
        return;
    composite.dpcType = type;
    m_presetChanged();
}

void DpcPresetModel::SetCompositeDisplay(Types::DpcCompositeIndex index, bool display)
{
    auto& composite = m_preset.Composite(index);
    if (composite.display == display)
        return;
    composite.display = display;
    m_presetChanged();
}

void DpcPresetModel::SetFilter(Types::DpcCompositeIndex index, bool filter)
{
    auto& composite = m_preset.Composite(index);
    if (composite.filter == filter)
        return;
    composite.filter = filter;
    m_presetChanged();
}

void DpcPresetModel::SetGaussianHighPassSigma(Types::DpcCompositeIndex index, double sigma)
{
    auto& composite = m_preset.Composite(index);
    if (DpcPresetModelDetail::NearlySame(composite.gaussianHighPassSigma, sigma))
        return;
    composite.gaussianHighPassSigma = sigma;
    m_presetChanged();
}

void DpcPresetModel::SetComposite(Types::DpcCompositeIndex index, const Types::DpcComposite& composite)
{
    // Replaces all fields of one composite with a single signal, where the separate setters would
    // emit once per changed field.
    auto& held = m_preset.Composite(index);
    if (!(held != composite))
        return;
    held = composite;
    m_presetChanged();
}

void DpcPresetModel::SetPreset(const Types::DpcPreset& preset)
{
    if (!(preset != m_preset))
        return;
    // The view is not written here, unlike in UpdatePreset; the signal carries no value, so
    // listeners fetch the new preset through GetPreset.
    m_preset = preset;
    m_presetChanged();
}

} // namespace Qyr::Oskel::DataModel
