#pragma once
// The base of every feature of an experiment (STEM, spectrum imaging, frame integration, ...):
// a modifiable object below the experiment that creates operations and displays. The feature
// subsystems derive from it; here it has what the experiment and its layout ask of it.

#include "ExperimentExport.h"

#include "Features/ExportableImageDescriptor.h"
#include "Modification/ModifiableObject.h"
#include "Types/LayoutStrategy.h"

#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Experiment;

class EXPERIMENT_EXPORT Feature : public ModifiableObject
{
public:
    Feature(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~Feature() override;

    Experiment& GetExperiment() const { return m_experiment; }
    Threading::BackgroundWorker& GetBackgroundWorker() const { return m_worker; }

    // The feature lets go of its inputs before it is removed.
    virtual void Disconnect();
    virtual void OnExperimentFileSizeReduced();
    virtual std::vector<ExportableImageDescriptor> GetExportableImageDescriptors();

protected:
    // Bracket the creation of a batch of displays (the window lays them out together).
    void BeginLayout(Types::LayoutStrategy strategy);
    void EndLayout();

private:
    Experiment& m_experiment;
    Threading::BackgroundWorker& m_worker;
};

// Drift-corrected frame integration; the experiment asks it whether it still runs.
class EXPERIMENT_EXPORT DcfiFeature : public Feature
{
public:
    using Feature::Feature;
    ~DcfiFeature() override;
    virtual bool IsInProgress() const;
    void SetInProgress(bool inProgress) { m_inProgress = inProgress; }

private:
    bool m_inProgress = false;
};

} // namespace Qyr::Oskel::DataModel
