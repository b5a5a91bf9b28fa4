#pragma once
// One DPC (differential phase contrast) acquisition preset: the segment displays, two composite
// images and the detector rotation with its offset. The panel edits it (listeners hear
// PresetChanged), the program replaces it with UpdatePreset (the panel hears it). Lives on its
// BackgroundWorker.

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/DpcPreset.h"

#include <fastsignals/signal.h>

#include <memory>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT DpcPresetModel : public Threading::Model<Model::IDpcPreset, Presenter::DpcPreset>
{
public:
    explicit DpcPresetModel(Threading::BackgroundWorker& worker);
    // Panel operations already queued on the presenter run once the model is attached.
    DpcPresetModel(Threading::BackgroundWorker& worker, const std::shared_ptr<Presenter::DpcPreset>& presenter);
    DpcPresetModel(const DpcPresetModel&) = delete;
    DpcPresetModel& operator=(const DpcPresetModel&) = delete;
    ~DpcPresetModel() override;

    // A change made through the reference notifies nobody.
    Types::DpcPreset& GetPreset() { return m_preset; }
    fastsignals::connection ConnectPresetChanged(fastsignals::function<void()> slot);
    // The program's preset: a different one is taken and sent to the view; no PresetChanged.
    void UpdatePreset(const Types::DpcPreset& preset);

    // The panel's edits: each stores a change and emits PresetChanged. An index selecting a
    // composite the preset lacks raises std::out_of_range "invalid vector subscript".
    void SetSegmentDisplays(bool display) override;
    void SetDetectorRotation(double rotation) override;
    void SetDetectorRotationOffset(double offset) override;
    void SetDpcType(Types::DpcCompositeIndex index, Types::DpcType type) override;
    void SetCompositeDisplay(Types::DpcCompositeIndex index, bool display) override;
    void SetFilter(Types::DpcCompositeIndex index, bool filter) override;
    void SetGaussianHighPassSigma(Types::DpcCompositeIndex index, double sigma) override;
    void SetComposite(Types::DpcCompositeIndex index, const Types::DpcComposite& composite) override;
    void SetPreset(const Types::DpcPreset& preset) override;

private:
    Types::DpcPreset m_preset;
    fastsignals::signal<void()> m_presetChanged;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
