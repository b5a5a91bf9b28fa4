#pragma once
// The GL image presenter: the pipeline's GL image node hands its shared display buffer and its
// update record to the GL views at the end of every display chain. Traits only.

#include "ExperimentExport.h"

#include "DisplayBuffers/SharedBuffer.h"
#include "DisplayBuffers/UpdateImage.h"
#include "Presenter/Presenter.h"
#include "presenters/BindingTables.h"
#include "presenters/DisplayNode.h"

#include <memory>

namespace Qyr::Oskel::Presenter {

class GL;

// The traits both sides declare.
class EXPERIMENT_EXPORT GLTraits
{
public:
    GLTraits();
    virtual ~GLTraits();
    Traits::Trait<std::shared_ptr<Types::SharedBuffer>> m_buffer;
    Traits::Trait<Types::UpdateImage> m_updateImage;
};

} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IGL : public IDisplayNode, public Presenter::GLTraits
{
public:
    ~IGL() override;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IGL : public Presenter::GLTraits
{
public:
    ~IGL() override;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IGL);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IGL);

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT GLModel : public Threading::ModelSource<Model::IGL>
{
public:
    GL* m_presenter = nullptr;   // the presenter that holds this source
};

class EXPERIMENT_EXPORT GLView : public Threading::ViewSource<View::IGL>
{
public:
    GL* m_presenter = nullptr;   // the presenter that holds this source
};

class EXPERIMENT_EXPORT GL : public Threading::Presenter<GLModel, GLView>
{
public:
    GL();
};

} // namespace Qyr::Oskel::Presenter
