#pragma once
// The base of every feature of an experiment (STEM, spectrum imaging, frame integration, ...):
// the model of its view (Model::IFeature through the feature presenter) that creates operations
// and displays through the experiment, knows the features it was derived from, and answers the
// experiment, the displays and the feature network.

#include "ExperimentExport.h"
#include "CorrelationFunction.h"

#include "Features/ExportableImageDescriptor.h"
#include "Presenter/Presenter.h"
#include "Types/LayoutStrategy.h"
#include "presenters/Feature.h"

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
class DisplayGroup;
class Experiment;
class FeatureNetwork;
class IImageOutput;
class IImageSeriesOutput;
class IOutput;
class ImageDisplay;
class IntensityProfileFeature;
class RadialProfileFeature;
struct DisplayGroupSettings;
struct IntensityProfileFeatureContext;
struct RadialProfileFeatureContext;

class EXPERIMENT_EXPORT Feature : public Threading::Model<Model::IFeature, Presenter::Feature>
{
public:
    // Makes the feature's presenter and attaches the feature to it as its model on `worker`.
    // The feature is not registered anywhere: its creator hands it to the feature network.
    Feature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent = nullptr);
    Feature(const Feature&) = delete;
    Feature& operator=(const Feature&) = delete;
    // Detaches the model first, then lets go of the parents and the presenter.
    ~Feature() override;

    Experiment& GetExperiment() const { return m_experiment; }
    Threading::BackgroundWorker& GetBackgroundWorker() const { return m_worker; }

    // The features this one was derived from (ordered by address); the first, or null.
    Feature* GetParentFeature() const;
    std::set<Feature*> GetParents() const { return m_parents; }
    bool IsChildOf(const Feature& feature) const;

    // Recreate a stored profile over one of this feature's image outputs. The base has none:
    // std::runtime_error "Feature::CreateIntensityProfile not implemented" (and the like).
    virtual IntensityProfileFeature* CreateIntensityProfile(IImageOutput* source,
                                                            IntensityProfileFeatureContext& context);
    virtual RadialProfileFeature* CreateRadialProfile(IImageOutput* source, RadialProfileFeatureContext& context);
    // std::runtime_error "Feature::GetImageDisplays not implemented" in the base.
    virtual std::vector<ImageDisplay*> GetImageDisplays() const;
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
    // The view's requests (Model::IFeature); a feature without segment spectra or spectra
    // exports does nothing.
    void ShowSegmentSpectra(bool show) override;
    void ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings) override;

    FeatureNetwork& GetFeatureNetwork();
    // The first answer of the parents, in set order, for a display that one of them produces.
    IImageOutput* GetParentImageOutput(const Display& display) const;
    IImageSeriesOutput* GetParentImageSeriesOutput(const Display& display) const;
    std::set<Feature*>& Parents() { return m_parents; }

    // Bracket the creation of a batch of displays (the window lays them out together).
    void BeginLayout(Types::LayoutStrategy strategy);
    void EndLayout();

    // A rotatable display group for `display`. Settings without a rotation get rotation 0.0, crop
    // mode 0 and, as parent rotation, the angle of the only parent when it is rotatable (else 0.0).
    virtual std::unique_ptr<DisplayGroup> CreateDisplayGroup(Experiment& experiment, ImageDisplay* display,
                                                             const DisplayGroupSettings& settings);

private:
    Experiment& m_experiment;
    Threading::BackgroundWorker& m_worker;
    std::set<Feature*> m_parents;
    Threading::ModelAttachment m_modelBinding;
};

} // namespace Qyr::Oskel::DataModel

// The processing-feature base is declared with the feature base, for the derived features that
// include this header only.
#include "Features/ProcessingFeature.h"
