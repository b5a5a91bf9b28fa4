/*
 * Passes view calls of the presenter on to the view interface: each setter hands Invoke a pointer
 * to the interface method of the same name, with its argument unchanged.
 */
#include "presenters/TrivaneSettings.h"

namespace Qyr::Oskel {
// The destructors are virtual but not pure, so they need a body even though the interfaces have no
// state. Defining them here compiles them once.
Model::ITrivaneSettings::~ITrivaneSettings() = default;
View::ITrivaneSettings::~ITrivaneSettings() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// Defines the table for the model interface that the header declares; a new interface needs both
// halves.
template <>
QYR_TRAIT_TABLE(Model::ITrivaneSettings) = Traits::Bindings::MakeTable<Model::ITrivaneSettings>();
template <>
QYR_TRAIT_TABLE(View::ITrivaneSettings) = Traits::Bindings::MakeTable<View::ITrivaneSettings>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

void TrivaneSettingsView::SetActive(bool active)
{
    Invoke(&View::ITrivaneSettings::SetActive, active);
}
void TrivaneSettingsView::SetAvailable(bool available)
{
    Invoke(&View::ITrivaneSettings::SetAvailable, available);
}
void TrivaneSettingsView::SetEnabled(bool enabled)
{
    Invoke(&View::ITrivaneSettings::SetEnabled, enabled);
}
void TrivaneSettingsView::SetComponentsRange(Imaging::range<int> range)
{
    Invoke(&View::ITrivaneSettings::SetComponentsRange, range);
}
void TrivaneSettingsView::SetComponentsCount(int count)
{
    Invoke(&View::ITrivaneSettings::SetComponentsCount, count);
}

} // namespace Qyr::Oskel::Presenter
