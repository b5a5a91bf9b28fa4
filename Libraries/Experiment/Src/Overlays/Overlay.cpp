#include "Overlays/Overlay.h"

#include "Annotations/Annotation.h"
#include "presenters/Annotation.h"
#include "presenters/Label.h"

namespace Qyr::Oskel::DataModel {

Overlay::~Overlay() = default;

AnnotationOverlay::AnnotationOverlay(std::shared_ptr<Annotation> model)
    : m_model(std::move(model)), m_presenter(std::make_shared<Presenter::Annotation>())
{
}

AnnotationOverlay::~AnnotationOverlay() = default;

std::shared_ptr<Presenter::Overlay> AnnotationOverlay::GetPresenter() const
{
    return m_presenter;
}

LabelOverlay::LabelOverlay() : m_presenter(std::make_shared<Presenter::Label>()) {}

LabelOverlay::~LabelOverlay() = default;

std::shared_ptr<Presenter::Overlay> LabelOverlay::GetPresenter() const
{
    return m_presenter;
}

} // namespace Qyr::Oskel::DataModel
