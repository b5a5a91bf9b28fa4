#pragma once
// The rendering of a complex-valued image: the next node of the display chain and the rendering
// mode, as traits on both sides.

#include "ExperimentExport.h"

#include "Presenter/BasePresenter.h"
#include "Presenter/Presenter.h"
#include "Types/ComplexRenderingMode.h"
#include "presenters/BindingTables.h"

#include <memory>

namespace Qyr::Oskel::Presenter {
class EXPERIMENT_EXPORT DisplayComplexImageTraits
{
public:
    DisplayComplexImageTraits();
    virtual ~DisplayComplexImageTraits();
    Traits::Trait<std::shared_ptr<Threading::BasePresenter>> m_child;
    Traits::Trait<Types::ComplexRenderingMode> m_renderingMode;
};
} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IDisplayComplexImage : public Presenter::DisplayComplexImageTraits
{
public:
    ~IDisplayComplexImage() override;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IDisplayComplexImage : public Presenter::DisplayComplexImageTraits
{
public:
    ~IDisplayComplexImage() override;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IDisplayComplexImage);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IDisplayComplexImage);

namespace Qyr::Oskel::Presenter {
class EXPERIMENT_EXPORT DisplayComplexImageModel : public Threading::ModelSource<Model::IDisplayComplexImage>
{
};
class EXPERIMENT_EXPORT DisplayComplexImageView : public Threading::ViewSource<View::IDisplayComplexImage>
{
};
class EXPERIMENT_EXPORT DisplayComplexImage
    : public Threading::Presenter<DisplayComplexImageModel, DisplayComplexImageView>
{
};
} // namespace Qyr::Oskel::Presenter
