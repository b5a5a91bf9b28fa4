#pragma once
// The overlay presenters (annotation, label, line and radial overlay, range and position marker)
// share the base Presenter::Overlay, through which a display finds the model and the view behind
// an overlay presenter. The model and view interfaces of every overlay derive from
// Model::IOverlay and View::IOverlay.

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IOverlay
{
public:
    virtual ~IOverlay();
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IOverlay
{
public:
    virtual ~IOverlay();
};
} // namespace Qyr::Oskel::View

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT Overlay
{
public:
    virtual ~Overlay();
    // The first attached view, or null; the presenter does not keep it alive.
    virtual View::IOverlay* GetView() = 0;
    // The attached model, or null when none is attached on a worker.
    virtual Model::IOverlay* GetModel() = 0;
};

// The one implementation of Overlay's operations for every overlay presenter: a presenter over
// the two sources with Overlay as its second base.
template <class MS, class VS>
class OverlayPresenter : public Threading::Presenter<MS, VS>, public Overlay
{
public:
    View::IOverlay* GetView() override { return this->GetViewSource().FirstView(); }
    Model::IOverlay* GetModel() override { return this->GetModelSource().GetModel(); }
};

} // namespace Qyr::Oskel::Presenter
