#pragma once
// The base of every feature of an experiment (STEM, spectrum imaging, frame integration, ...):
// a modifiable object below the experiment that creates operations and displays. The feature
// subsystems derive from it; here it has what the experiment and its layout ask of it.

#include "ExperimentExport.h"
#include "CorrelationFunction.h"

#include "Features/ExportableImageDescriptor.h"
#include "Modification/ModifiableObject.h"
#include "Types/LayoutStrategy.h"

#include <memory>
#include <set>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::Presenter {
class FeatureMenu;
}

namespace Qyr::Oskel::DataModel {

class Display;
class Experiment;
class FeatureNetwork;
class IImageOutput;
class IImageSeriesOutput;
class IOutput;
class ImageDisplay;

class EXPERIMENT_EXPORT Feature : public ModifiableObject
{
public:
    Feature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent = nullptr);
    ~Feature() override;

    Experiment& GetExperiment() const { return m_experiment; }
    Threading::BackgroundWorker& GetBackgroundWorker() const { return m_worker; }

    // The features this one was derived from (ordered by address); the first, or null.
    Feature* GetParentFeature() const;
    std::set<Feature*> GetParents() const { return m_parents; }
    bool IsChildOf(const Feature& feature) const;

    // The image display that shows `output` when it is one of this feature's, else null.
    virtual ImageDisplay* GetImageDisplay(const IOutput* output) const;
    // The output feeding `display` when the display is one of this feature's, else null.
    virtual IImageOutput* GetImageOutput(const Display& display) const;
    virtual IImageSeriesOutput* GetImageSeriesOutput(const Display& display) const;
    // Whether one of this feature's displays shows `output`.
    virtual bool DoesOutput(const IOutput& output) const;
    virtual std::shared_ptr<Presenter::FeatureMenu> GetFeatureMenuPresenter() const;

    // The feature lets go of its inputs before it is removed.
    virtual void Disconnect();
    virtual void OnExperimentFileSizeReduced();
    virtual std::vector<ExportableImageDescriptor> GetExportableImageDescriptors();

protected:
    FeatureNetwork& GetFeatureNetwork();
    // The first answer of the parents, in set order, for a display that one of them produces.
    IImageOutput* GetParentImageOutput(const Display& display) const;
    IImageSeriesOutput* GetParentImageSeriesOutput(const Display& display) const;
    std::set<Feature*>& Parents() { return m_parents; }

    // Bracket the creation of a batch of displays (the window lays them out together).
    void BeginLayout(Types::LayoutStrategy strategy);
    void EndLayout();

private:
    Experiment& m_experiment;
    Threading::BackgroundWorker& m_worker;
    std::set<Feature*> m_parents;
};

// A feature that computes one image from the images of other features (an FFT, a crop, a
// filtered image, ...). When a parent goes, it stays as a feature of its own.
class EXPERIMENT_EXPORT ProcessingFeature : public Feature
{
public:
    using Feature::Feature;
    ~ProcessingFeature() override;

    // Forgets every parent; the feature stays in the network.
    virtual void OnDisconnect();
};

} // namespace Qyr::Oskel::DataModel
