/*
 * Defines the out-of-line constructor and destructors of the settings interfaces and builds one
 * trait table per side, both from the same list of three traits.
 */
#include "presenters/EdsSettings.h"

namespace Qyr::Oskel {
Presenter::EdsSettingsTraits::EdsSettingsTraits() = default;
Presenter::EdsSettingsTraits::~EdsSettingsTraits() = default;
Model::IEdsSettings::~IEdsSettings() = default;
View::IEdsSettings::~IEdsSettings() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// Side is the namespace, Model or View. A trait listed here lands in both tables, so the two sides
// cannot drift apart.
#define QYR_EDS_SETTINGS_TRAITS(Side)                                                                      \
    Traits::Bindings::MakeTable<Side::IEdsSettings>(QYR_TRAIT(Side, IEdsSettings, m_dispersion),           \
                                                    QYR_TRAIT(Side, IEdsSettings, m_segmentsSelection),    \
                                                    QYR_TRAIT(Side, IEdsSettings, m_shapingTime))
template <>
QYR_TRAIT_TABLE(Model::IEdsSettings) = QYR_EDS_SETTINGS_TRAITS(Model);
template <>
QYR_TRAIT_TABLE(View::IEdsSettings) = QYR_EDS_SETTINGS_TRAITS(View);
#undef QYR_EDS_SETTINGS_TRAITS
} // namespace Qyr::Oskel
