/*
 * Hands the two menu commands to the model through Invoke; the trait tables are empty and the view
 * side receives no calls.
 */
#include "presenters/SegmentedStemMenu.h"

namespace Qyr::Oskel {
Model::ISegmentedStemMenu::~ISegmentedStemMenu() = default;
View::ISegmentedStemMenu::~ISegmentedStemMenu() = default;

template <>
QYR_TRAIT_TABLE(Model::ISegmentedStemMenu) = Traits::Bindings::MakeTable<Model::ISegmentedStemMenu>();
template <>
QYR_TRAIT_TABLE(View::ISegmentedStemMenu) = Traits::Bindings::MakeTable<View::ISegmentedStemMenu>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

void SegmentedStemMenuModelSource::CreateDpcSurfaceReconstruction(Types::ComputationMethod method)
{
    // The method is captured by value because the lambda can run on the worker after this function
    // has returned, when a reference would dangle.
    Invoke([method](Model::ISegmentedStemMenu& model) { model.CreateDpcSurfaceReconstruction(method); });
}

void SegmentedStemMenuModelSource::CreateDpc()
{
    Invoke([](Model::ISegmentedStemMenu& model) { model.CreateDpc(); });
}

SegmentedStemMenu::~SegmentedStemMenu() = default;

} // namespace Qyr::Oskel::Presenter
