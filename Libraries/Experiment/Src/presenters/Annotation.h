#pragma once
// An annotation drawn on an image display. Its one trait hands the view the presenter of the
// annotation's shape data, to which the view binds a shape-data view of its own.

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "Presenter/ShapeData.h"
#include "presenters/BindingTables.h"
#include "presenters/Overlay.h"

#include <memory>

namespace Qyr::Oskel::Presenter {
class EXPERIMENT_EXPORT AnnotationTraits
{
public:
    AnnotationTraits();
    virtual ~AnnotationTraits();
    Traits::Trait<std::shared_ptr<ShapeData>> m_pDataPresenter;
};
} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IAnnotation : public IOverlay, public Presenter::AnnotationTraits
{
public:
    ~IAnnotation() override;
    virtual void ResetLineWidth() = 0;
    virtual void ResetColor() = 0;
    virtual void ResetFont() = 0;
    virtual void ResetShowEdgeLengths() = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IAnnotation : public IOverlay, public Presenter::AnnotationTraits
{
public:
    ~IAnnotation() override;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IAnnotation);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IAnnotation);

namespace Qyr::Oskel::Presenter {
class EXPERIMENT_EXPORT AnnotationModelSource : public Threading::ModelSource<Model::IAnnotation>
{
};
class EXPERIMENT_EXPORT AnnotationViewSource : public Threading::ViewSource<View::IAnnotation>
{
};
class EXPERIMENT_EXPORT Annotation : public OverlayPresenter<AnnotationModelSource, AnnotationViewSource>
{
};
} // namespace Qyr::Oskel::Presenter
