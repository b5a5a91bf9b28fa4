/*
 * Sets the starting values of the level settings and builds the trait tables through which model
 * and view expose them. Both sides share the members of DisplaySettingsTraits, but the model lists
 * them in one flat table, while the view splits them between a settings table and a derived one
 * that adds the child.
 */
#include "presenters/DisplayLevels.h"

namespace Qyr::Oskel {

// Levels start automatic over no range, with a neutral gamma and the grey-scale table.
Presenter::DisplaySettingsTraits::DisplaySettingsTraits()
    : autoLevels(true)
    , autoWhiteMode(false)
    , gamma(1.0)
    , defaultGamma(1.0)
    , inverted(false)
    , outlierFraction(0.0)
    , suppressFlickering(false)
{
}
Presenter::DisplaySettingsTraits::~DisplaySettingsTraits() = default;
// Both bases, IDisplayNode and DisplaySettingsTraits, have virtual destructors, so deleting
// through either one runs this destructor.
Model::IDisplayLevels::~IDisplayLevels() = default;
View::IDisplaySettings::~IDisplaySettings() = default;
View::IDisplayLevels::~IDisplayLevels() = default;

} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// IDisplayNode has no traits to contribute, so the ten settings and the child are all listed here.
// A setting added to DisplaySettingsTraits needs an entry both here and in the
// View::IDisplaySettings table.
template <>
QYR_TRAIT_TABLE(Model::IDisplayLevels) = Traits::Bindings::MakeTable<Model::IDisplayLevels>(
    QYR_TRAIT(Model, IDisplayLevels, autoLevels), QYR_TRAIT(Model, IDisplayLevels, autoWhiteMode),
    QYR_TRAIT(Model, IDisplayLevels, manualLevels), QYR_TRAIT(Model, IDisplayLevels, levels),
    QYR_TRAIT(Model, IDisplayLevels, gamma), QYR_TRAIT(Model, IDisplayLevels, defaultGamma),
    QYR_TRAIT(Model, IDisplayLevels, inverted), QYR_TRAIT(Model, IDisplayLevels, colorLut),
    QYR_TRAIT(Model, IDisplayLevels, outlierFraction), QYR_TRAIT(Model, IDisplayLevels, suppressFlickering),
    QYR_TRAIT(Model, IDisplayLevels, child));

// Built before the table of View::IDisplayLevels, which inherits it (same translation unit).
template <>
QYR_TRAIT_TABLE(View::IDisplaySettings) = Traits::Bindings::MakeTable<View::IDisplaySettings>(
    QYR_TRAIT(View, IDisplaySettings, autoLevels), QYR_TRAIT(View, IDisplaySettings, autoWhiteMode),
    QYR_TRAIT(View, IDisplaySettings, manualLevels), QYR_TRAIT(View, IDisplaySettings, levels),
    QYR_TRAIT(View, IDisplaySettings, gamma), QYR_TRAIT(View, IDisplaySettings, defaultGamma),
    QYR_TRAIT(View, IDisplaySettings, inverted), QYR_TRAIT(View, IDisplaySettings, colorLut),
    QYR_TRAIT(View, IDisplaySettings, outlierFraction), QYR_TRAIT(View, IDisplaySettings, suppressFlickering));

// Only child is new here; the ten settings come from the base table passed as the first argument.
template <>
QYR_TRAIT_TABLE(View::IDisplayLevels) = Traits::Bindings::MakeInheritingTable<View::IDisplayLevels, View::IDisplaySettings>(
    Traits::Item<View::IDisplaySettings>::s_table, QYR_TRAIT(View, IDisplayLevels, child));
} // namespace Qyr::Oskel
