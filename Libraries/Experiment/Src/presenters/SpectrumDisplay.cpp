/*
 * Turns calls on the view sources of the spectrum display and the auxiliary display into view
 * calls by way of Invoke. Markers and the display root travel as shared pointers; positions,
 * ranges and the windowing mode go as plain values.
 */
#include "presenters/SpectrumDisplay.h"

namespace Qyr::Oskel {
Model::ISpectrumDisplay::~ISpectrumDisplay() = default;
Model::IAuxiliaryDisplay::~IAuxiliaryDisplay() = default;
View::ISpectrumDisplay::~ISpectrumDisplay() = default;
View::IAuxiliaryDisplay::~IAuxiliaryDisplay() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// The tables list no traits but still have to be defined, as the header declares one for each of
// the four interfaces.
template <>
QYR_TRAIT_TABLE(Model::ISpectrumDisplay) = Traits::Bindings::MakeTable<Model::ISpectrumDisplay>();
template <>
QYR_TRAIT_TABLE(View::ISpectrumDisplay) = Traits::Bindings::MakeTable<View::ISpectrumDisplay>();
template <>
QYR_TRAIT_TABLE(Model::IAuxiliaryDisplay) = Traits::Bindings::MakeTable<Model::IAuxiliaryDisplay>();
template <>
QYR_TRAIT_TABLE(View::IAuxiliaryDisplay) = Traits::Bindings::MakeTable<View::IAuxiliaryDisplay>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

void SpectrumDisplayView::AddBackgroundWindow(std::shared_ptr<RangeMarker> window)
{
    Invoke(&View::ISpectrumDisplay::AddBackgroundWindow, std::move(window));
}
void SpectrumDisplayView::RemoveBackgroundWindow(std::shared_ptr<RangeMarker> window)
{
    // The window is identified by its marker presenter, not by its range.
    Invoke(&View::ISpectrumDisplay::RemoveBackgroundWindow, std::move(window));
}
void SpectrumDisplayView::ClearEnergyWindows()
{
    Invoke(&View::ISpectrumDisplay::ClearEnergyWindows);
}
void SpectrumDisplayView::AddPositionMarkerAt(double position)
{
    Invoke(&View::ISpectrumDisplay::AddPositionMarkerAt, position);
}
void SpectrumDisplayView::AddEnergyWindow(const Imaging::range<double>& range)
{
    // The view takes a std::pair, so RangePair converts the range first, while the caller's
    // reference is still valid.
    Invoke(&View::ISpectrumDisplay::AddEnergyWindow, RangePair(range));
}

void AuxiliaryDisplayView::SetDisplayRoot(std::shared_ptr<Threading::BasePresenter> root)
{
    Invoke(&View::IAuxiliaryDisplay::SetDisplayRoot, std::move(root));
}
void AuxiliaryDisplayView::SetWindowingMode(Types::WindowingMode mode)
{
    Invoke(&View::IAuxiliaryDisplay::SetWindowingMode, mode);
}

} // namespace Qyr::Oskel::Presenter
