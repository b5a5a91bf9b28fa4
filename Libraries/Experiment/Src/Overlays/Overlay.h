#pragma once
// The overlays of an image display as the export reaches them: every overlay has a presenter;
// an annotation overlay also has its annotation model, a label overlay its label presenter. The
// least the export render needs; the display subsystem adds the rest.

#include "ExperimentExport.h"

#include <memory>

namespace Qyr::Oskel::Presenter {
class Overlay;
class Annotation;
class Label;
} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::DataModel {

class Annotation;

class EXPERIMENT_EXPORT Overlay
{
public:
    virtual ~Overlay();
    virtual std::shared_ptr<Presenter::Overlay> GetPresenter() const = 0;
};

class EXPERIMENT_EXPORT AnnotationOverlay : public Overlay
{
public:
    explicit AnnotationOverlay(std::shared_ptr<Annotation> model);
    ~AnnotationOverlay() override;
    std::shared_ptr<Presenter::Overlay> GetPresenter() const override;
    std::shared_ptr<Presenter::Annotation> GetAnnotationPresenter() const { return m_presenter; }
    std::shared_ptr<Annotation> GetAnnotationModel() const { return m_model; }

private:
    std::shared_ptr<Annotation> m_model;
    std::shared_ptr<Presenter::Annotation> m_presenter;
};

class EXPERIMENT_EXPORT LabelOverlay : public Overlay
{
public:
    LabelOverlay();
    ~LabelOverlay() override;
    std::shared_ptr<Presenter::Overlay> GetPresenter() const override;
    std::shared_ptr<Presenter::Label> GetLabelPresenter() const { return m_presenter; }

private:
    std::shared_ptr<Presenter::Label> m_presenter;
};

} // namespace Qyr::Oskel::DataModel
