/*
 * Supplies what all features share: the attachment to the presenter, the set of parents, layout
 * bracketing and a default display group. The default answers do nothing, return null or empty, or
 * throw where a derived feature has to provide the function. DoesOutput and the parent lookups go
 * through virtual getters, so overriding those getters changes their results too.
 */
#include "Features/Feature.h"

#include "Experiment/Experiment.h"
#include "Displays/ImageDisplay.h"
#include "Features/IRotatable.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/DisplayGroup.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

Feature::Feature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent)
    : Threading::Model<Model::IFeature, Presenter::Feature>(std::make_shared<Presenter::Feature>())
    , m_experiment(experiment)
    , m_worker(worker)
{
    m_modelBinding = Threading::ModelSource<Model::IFeature>::Attach(worker, *this);
    // A null parent is not stored, because the parent lookups dereference each entry unchecked.
    // Code that adds entries through Parents() must keep to this. The pointers do not keep the
    // parents alive.
    if (parent)
        m_parents.insert(parent);
}

Feature::~Feature()
{
    Threading::ModelSource<Model::IFeature>::Detach(m_modelBinding);
    m_parents.clear();
}

void Feature::ShowSegmentSpectra(bool)
{
}

void Feature::ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings&)
{
}

Feature* Feature::GetParentFeature() const
{
    // With several parents the choice depends on their addresses, not on the order in which they
    // were added.
    return m_parents.empty() ? nullptr : *m_parents.begin();
}

bool Feature::IsChildOf(const Feature& feature) const
{
    // The set holds non-const pointers, so the cast is needed for the search only; the feature is
    // not changed. Only direct parents count: a grandparent gives false.
    return m_parents.count(const_cast<Feature*>(&feature)) != 0;
}

IntensityProfileFeature* Feature::CreateIntensityProfile(IImageOutput*, IntensityProfileFeatureContext&)
{
    throw std::runtime_error("Feature::CreateIntensityProfile not implemented");
}

RadialProfileFeature* Feature::CreateRadialProfile(IImageOutput*, RadialProfileFeatureContext&)
{
    throw std::runtime_error("Feature::CreateRadialProfile not implemented");
}

std::vector<ImageDisplay*> Feature::GetImageDisplays() const
{
    throw std::runtime_error("Feature::GetImageDisplays not implemented");
}

ImageDisplay* Feature::GetImageDisplay(const IOutput*) const
{
    return nullptr;
}

IImageOutput* Feature::GetImageOutput(const Display&) const
{
    return nullptr;
}

IImageSeriesOutput* Feature::GetImageSeriesOutput(const Display&) const
{
    return nullptr;
}

bool Feature::DoesOutput(const IOutput& output) const
{
    // Relies on the virtual lookup, so a feature that overrides GetImageDisplay for an output
    // needs no override here.
    return GetImageDisplay(&output) != nullptr;
}

std::shared_ptr<Presenter::FeatureMenu> Feature::GetFeatureMenuPresenter() const
{
    return {};
}

FeatureNetwork& Feature::GetFeatureNetwork()
{
    return m_experiment.GetFeatureNetwork();
}

IImageOutput* Feature::GetParentImageOutput(const Display& display) const
{
    // Stops at the first parent with a non-null answer. Null means that no parent knows the
    // display or that there are no parents.
    for (Feature* parent : m_parents)
        if (IImageOutput* output = parent->GetImageOutput(display))
            return output;
    return nullptr;
}

IImageSeriesOutput* Feature::GetParentImageSeriesOutput(const Display& display) const
{
    for (Feature* parent : m_parents)
        if (IImageSeriesOutput* output = parent->GetImageSeriesOutput(display))
            return output;
    return nullptr;
}

void Feature::Disconnect()
{
}

void Feature::OnExperimentFileSizeReduced()
{
}

std::vector<ExportableImageDescriptor> Feature::GetExportableImageDescriptors()
{
    return {};
}

// Must be paired with EndLayout on every path, including exceptions, since no scope object closes
// the bracket.
void Feature::BeginLayout(Types::LayoutStrategy strategy)
{
    m_experiment.GetDisplayLayout().Begin(strategy);
}

void Feature::EndLayout()
{
    m_experiment.GetDisplayLayout().End();
}

std::unique_ptr<DisplayGroup> Feature::CreateDisplayGroup(Experiment& experiment, ImageDisplay* display,
                                                          const DisplayGroupSettings& settings)
{
    if (!display)
        throw std::invalid_argument("Feature::CreateDisplayGroup: no display");
    DisplayGroupSettings copy = settings;
    // A rotation that is already set passes through unchanged. Otherwise a single rotatable parent
    // at angle 0.3 gives {0.0, 0, 0.3}. With two parents there is no single angle to follow, so
    // the parent rotation stays 0.0.
    if (!copy.rotation) {
        double angle = 0.0;
        if (m_parents.size() == 1)
            if (const auto* rotatable = dynamic_cast<const IRotatable*>(*m_parents.begin()))
                angle = rotatable->GetRotationAngle();
        copy.rotation = RotationSettings{0.0, Types::CropMode{0}, angle};
    }
    return std::make_unique<RotatableDisplayGroup>(experiment, *display, copy);
}

} // namespace Qyr::Oskel::DataModel
