/*
 * Forwards each call on the presenter's view side to the view interface method of the same name
 * through Invoke, passing the arguments on unchanged. It also holds the out-of-line destructors of
 * the interface pair and one trait table per interface, built from the typeid alone because
 * neither interface has traits. No state is kept and no argument is checked here.
 */
#include "presenters/EdsDataSelection.h"

namespace Qyr::Oskel {

Model::IEdsDataSelection::~IEdsDataSelection() = default;
View::IEdsDataSelection::~IEdsDataSelection() = default;

} // namespace Qyr::Oskel

namespace Qyr::Oskel::Traits {

// The header only declares this specialization; the single definition has to stay in one source
// file, or the linker would find duplicates.
template <>
Item<Model::IEdsDataSelection>::Table Item<Model::IEdsDataSelection>::s_table(typeid(Model::IEdsDataSelection));
template <>
Item<View::IEdsDataSelection>::Table Item<View::IEdsDataSelection>::s_table(typeid(View::IEdsDataSelection));

} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

void EdsDataSelectionView::SetSegments(const Types::EdsSegmentSet& all, const Types::EdsSegmentSet& acquired,
                                       const Types::EdsSegmentSet& selected)
{
    Invoke(&View::IEdsDataSelection::SetSegments, all, acquired, selected);
}

void EdsDataSelectionView::EnableSelection()
{
    Invoke(&View::IEdsDataSelection::EnableSelection);
}

void EdsDataSelectionView::DisableSelection()
{
    Invoke(&View::IEdsDataSelection::DisableSelection);
}

void EdsDataSelectionView::EnableFrameSelection()
{
    Invoke(&View::IEdsDataSelection::EnableFrameSelection);
}

void EdsDataSelectionView::DisableFrameSelection()
{
    Invoke(&View::IEdsDataSelection::DisableFrameSelection);
}

void EdsDataSelectionView::DisableFrameRemovalAfterReduceFileSize()
{
    Invoke(&View::IEdsDataSelection::DisableFrameRemovalAfterReduceFileSize);
}

void EdsDataSelectionView::SetSelectedFrames(Imaging::range<unsigned int> frames)
{
    Invoke(&View::IEdsDataSelection::SetSelectedFrames, frames);
}

void EdsDataSelectionView::SetFrameCount(unsigned int count)
{
    Invoke(&View::IEdsDataSelection::SetFrameCount, count);
}

} // namespace Qyr::Oskel::Presenter
