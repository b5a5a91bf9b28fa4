/*
 * Both interfaces derive from one traits class, so model and view each carry their own three
 * values with the same defaults, and neither adds a method beyond its destructor. The trait tables
 * declared after them cover those members, and the presenter classes at the end only combine the
 * two sources.
 */
#pragma once
// The EDS acquisition settings and their view: traits only (dispersion, the selected detector
// segments, shaping time).

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "Presenter/Traits.h"
#include "Types/EdsSegmentType.h"
#include "presenters/BindingTables.h"

#include <set>

namespace Qyr::Oskel::Presenter {
class EXPERIMENT_EXPORT EdsSettingsTraits
{
public:
    EdsSettingsTraits();
    virtual ~EdsSettingsTraits();

    // Electronvolts per channel.
    Traits::Trait<double> m_dispersion{0.0};
    // The default selection is not empty: it holds the segments with the enumeration values 1 and
    // 2, while the two numeric traits start at zero.
    Traits::Trait<std::set<Types::EdsSegmentType>> m_segmentsSelection{
        std::set<Types::EdsSegmentType>{Types::EdsSegmentType{1}, Types::EdsSegmentType{2}}};
    // Seconds.
    Traits::Trait<double> m_shapingTime{0.0};
};
} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IEdsSettings : public Presenter::EdsSettingsTraits
{
public:
    ~IEdsSettings() override;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IEdsSettings : public Presenter::EdsSettingsTraits
{
public:
    ~IEdsSettings() override;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IEdsSettings);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IEdsSettings);

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT EdsSettingsModel : public Threading::ModelSource<Model::IEdsSettings>
{
};

class EXPERIMENT_EXPORT EdsSettingsView : public Threading::ViewSource<View::IEdsSettings>
{
};

class EXPERIMENT_EXPORT EdsSettings : public Threading::Presenter<EdsSettingsModel, EdsSettingsView>
{
};

} // namespace Qyr::Oskel::Presenter
