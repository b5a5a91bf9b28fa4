#pragma once
// FeatureMenu: the common base of the presenters behind a feature's own menu, as
// Feature::GetFeatureMenuPresenter hands them to the host. A feature with commands of its own
// derives its menu presenter from it; a feature without a menu answers an empty pointer.

#include "ExperimentExport.h"

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT FeatureMenu
{
public:
    virtual ~FeatureMenu() = default;

protected:
    FeatureMenu() = default;
    FeatureMenu(const FeatureMenu&) = default;
    FeatureMenu& operator=(const FeatureMenu&) = default;
};

} // namespace Qyr::Oskel::Presenter
