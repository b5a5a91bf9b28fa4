#pragma once
// The base of every feature of an experiment (STEM, spectrum imaging, frame integration, ...):
// a modifiable object below the experiment that creates operations and displays. The feature
// subsystems derive from it; here it has what the experiment and its layout ask of it.

#include "ExperimentExport.h"
#include "CorrelationFunction.h"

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

class ImageDisplay;

// Drift-corrected frame integration; the experiment asks it whether it still runs.
class EXPERIMENT_EXPORT DcfiFeature : public Feature
{
public:
    using Feature::Feature;
    // The integration of the series an image display shows, with the drift measurement's
    // correlation function and parameter; live while the series is still acquired. The owner
    // (the feature of the display, may be null) and the display must outlive the feature.
    DcfiFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* owner, ImageDisplay& display,
                CorrelationFunction function, double parameter, bool live);
    ~DcfiFeature() override;
    virtual bool IsInProgress() const;
    void SetInProgress(bool inProgress) { m_inProgress = inProgress; }

    Feature* GetOwner() const { return m_owner; }
    ImageDisplay* GetSourceDisplay() const { return m_display; }
    CorrelationFunction GetCorrelationFunction() const { return m_function; }
    double GetParameter() const { return m_parameter; }
    bool IsLive() const { return m_live; }

private:
    bool m_inProgress = false;
    Feature* m_owner = nullptr;
    ImageDisplay* m_display = nullptr;
    CorrelationFunction m_function{};
    double m_parameter = 0.0;
    bool m_live = false;
};

} // namespace Qyr::Oskel::DataModel
