/*
 * Carries a feature's state from its model side to its view: each FeatureView method names one
 * View::IFeature member function and hands it to Invoke with the arguments, so callers never touch
 * a view directly. Neither interface has traits, so both binding tables are made without entries.
 */
#include "presenters/Feature.h"

#include "presenters/BindingTables.h"
#include "presenters/EdsDataSelection.h"

namespace Qyr::Oskel {
Model::IFeature::~IFeature() = default;
View::IFeature::~IFeature() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

template <>
QYR_TRAIT_TABLE(Model::IFeature) = Traits::Bindings::MakeTable<Model::IFeature>();
template <>
QYR_TRAIT_TABLE(View::IFeature) = Traits::Bindings::MakeTable<View::IFeature>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

void FeatureView::SetDataSelection(std::shared_ptr<EdsDataSelection> selection)
{
    Invoke(&View::IFeature::SetDataSelection, std::move(selection));
}
void FeatureView::ShowDataSelection(bool show)
{
    Invoke(&View::IFeature::ShowDataSelection, show);
}
void FeatureView::ShowSegmentSpectra(bool show)
{
    Invoke(&View::IFeature::ShowSegmentSpectra, show);
}
void FeatureView::SetSpectraExportTags(const std::vector<std::wstring>& tags)
{
    // View::IFeature takes this vector by value, so an implementation owns the tags it receives.
    Invoke(&View::IFeature::SetSpectraExportTags, tags);
}
void FeatureView::SetFeatureReady(bool ready)
{
    Invoke(&View::IFeature::SetFeatureReady, ready);
}

} // namespace Qyr::Oskel::Presenter
