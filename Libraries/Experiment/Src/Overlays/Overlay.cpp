/*
 * Shows annotations over a display. An overlay holds one shared annotation, hands the view that
 * annotation's presenter through the trait m_pDataPresenter, and forwards its getters, setters and
 * resets to the annotation, so overlays that share one also share its state. An overlay starts
 * from data, from an existing annotation or from a presenter the view made, and only the last form
 * follows later changes of the trait. Link comes last in these constructors, because the view's
 * commands use m_annotation without checking it. The integration rectangle adds nothing but its
 * role.
 */
#include "Overlays/Overlay.h"

#include "Annotations/Annotation.h"
#include "Experiment/Experiment.h"
#include "presenters/Label.h"

#include "Threading/BackgroundWorker.h"

#include <any>

namespace Qyr::Oskel::DataModel {

Overlay::Overlay(Experiment& experiment)
    : ModifiableObject(experiment)
{
}

Overlay::~Overlay() = default;

std::unique_ptr<Overlay> Overlay::Clone() const
{
    return nullptr;
}

std::unique_ptr<Overlay> Overlay::Share() const
{
    return nullptr;
}

AnnotationOverlay::AnnotationOverlay(Experiment& experiment, Threading::BackgroundWorker& worker,
                                     const Types::Annotation& data)
    : Overlay(experiment),
      Threading::Model<Model::IAnnotation, Presenter::Annotation>(std::make_shared<Presenter::Annotation>()),
      m_experiment(experiment),
      m_worker(worker),
      m_annotation(std::make_shared<Annotation>(experiment, worker, data))
{
    // The trait is filled before linking, so the model already carries the annotation's presenter
    // when it is attached.
    m_pDataPresenter.Set(m_annotation->Presenter());
    Link();
}

AnnotationOverlay::AnnotationOverlay(Experiment& experiment, Threading::BackgroundWorker& worker,
                                     std::shared_ptr<Annotation> annotation)
    : Overlay(experiment),
      Threading::Model<Model::IAnnotation, Presenter::Annotation>(std::make_shared<Presenter::Annotation>()),
      m_experiment(experiment),
      m_worker(worker),
      m_annotation(std::move(annotation))
{
    // Refused here because the next step, like the getters and setters later, dereferences the
    // pointer unchecked.
    if (!m_annotation)
        throw std::invalid_argument("AnnotationOverlay: no annotation");
    m_pDataPresenter.Set(m_annotation->Presenter());
    Link();
}

// A null presenter is replaced by a new one, unlike a null annotation, which the constructor above
// rejects.
AnnotationOverlay::AnnotationOverlay(Experiment& experiment, Threading::BackgroundWorker& worker,
                                     std::shared_ptr<Presenter::Annotation> presenter)
    : Overlay(experiment),
      Threading::Model<Model::IAnnotation, Presenter::Annotation>(presenter ? std::move(presenter)
                                                                            : std::make_shared<Presenter::Annotation>()),
      m_experiment(experiment),
      m_worker(worker)
{
    // Connected before the first InitializeShapeData and before Link, so a data presenter that
    // arrives while linking is followed too.
    m_dataPresenterConnection = m_pDataPresenter.Changed().connect([this](const std::any&) { InitializeShapeData(); });
    InitializeShapeData();
    // Linking writes the values the view already gave the presenter, among them its data
    // presenter, which the handler above follows.
    Link();
}

AnnotationOverlay::~AnnotationOverlay()
{
    // Detached first, so that the view's commands no longer reach the overlay when its annotation
    // is released. Other holders keep the annotation alive.
    Threading::ModelSource<Model::IAnnotation>::Detach(m_attachment);
    m_dataPresenterConnection.disconnect();
    m_annotation.reset();
}

void AnnotationOverlay::Link()
{
    m_attachment = Threading::ModelSource<Model::IAnnotation>::Attach(m_worker, *this);
}

// Makes m_annotation match the data presenter in the trait. A presenter that already has an
// annotation behind it leads to sharing that annotation; one without gets a new annotation, which
// is added to the experiment; an empty trait gets a default annotation, which is not added here.
void AnnotationOverlay::InitializeShapeData()
{
    const std::shared_ptr<Presenter::ShapeData> data = m_pDataPresenter.Get();
    if (data) {
        // Also ends the nested call that the Set at the end of this method causes through the
        // change handler.
        if (m_annotation && m_annotation->Presenter() == data)
            return;
        if (auto* model = dynamic_cast<Annotation*>(data->GetModel())) {
            // Throws std::bad_weak_ptr for an annotation without a shared owner; the overlay then
            // keeps its previous annotation.
            m_annotation = model->shared_from_this();
            return;
        }
        auto annotation = std::make_shared<Annotation>(m_experiment, m_worker, data);
        m_annotation = annotation;
        m_experiment.AddAnnotation(annotation);
        return;
    }
    // The member is assigned before the trait is set: the handler then finds the presenter it
    // already holds and returns, instead of looking for another annotation.
    m_annotation = std::make_shared<Annotation>(m_experiment, m_worker);
    m_pDataPresenter.Set(m_annotation->Presenter());
}

// The copy gets an annotation of its own, built from the data, so later edits of one do not show
// in the other. The type is carried over separately. The result is a plain AnnotationOverlay even
// when called on an integration rectangle, which does not override this.
std::unique_ptr<Overlay> AnnotationOverlay::Clone() const
{
    auto copy = std::make_unique<AnnotationOverlay>(m_experiment, m_worker, m_annotation->GetData());
    copy->m_annotation->SetAnnotationType(m_annotation->GetAnnotationType());
    return copy;
}

std::unique_ptr<Overlay> AnnotationOverlay::Share() const
{
    auto shared = std::make_unique<AnnotationOverlay>(m_experiment, m_worker, m_annotation);
    m_annotation->SetAnnotationType(m_annotation->GetAnnotationType());
    return shared;
}

std::shared_ptr<Presenter::Overlay> AnnotationOverlay::GetPresenter()
{
    return Presenter();
}

// The reference points into the held annotation. Do not keep it across a change of the data
// presenter, which can replace that annotation and free it.
const Imaging::rgba_type<unsigned char>& AnnotationOverlay::GetColor() const
{
    return m_annotation->m_color.Get();
}

const std::wstring& AnnotationOverlay::GetLabel() const
{
    return m_annotation->m_label.Get();
}

const polymorphic_value<Types::OverlayRoleBase>& AnnotationOverlay::GetRole() const
{
    return m_annotation->m_role.Get();
}

const polymorphic_value<Types::Shape>& AnnotationOverlay::GetShape() const
{
    return m_annotation->m_pShapeTrait.Get();
}

bool AnnotationOverlay::IsLocked() const
{
    return m_annotation->m_isLocked.Get();
}

bool AnnotationOverlay::IsVisible() const
{
    return m_annotation->m_isVisible.Get();
}

bool AnnotationOverlay::IsShared() const
{
    const auto& role = GetRole();
    // An empty role counts as not shared; the first test also keeps the cast from dereferencing
    // it.
    return role && dynamic_cast<const Types::Overlay::SharedOverlayRole*>(&*role) != nullptr;
}

void AnnotationOverlay::SetColor(const Imaging::rgba_type<unsigned char>& color)
{
    m_annotation->m_color.Set(color);
}

void AnnotationOverlay::SetLabel(std::wstring label)
{
    m_annotation->m_label.Set(std::move(label));
}

void AnnotationOverlay::SetLocked(bool locked)
{
    m_annotation->m_isLocked.Set(locked);
}

void AnnotationOverlay::SetVisibility(bool visible)
{
    m_annotation->m_isVisible.Set(visible);
}

void AnnotationOverlay::SetRole(polymorphic_value<Types::OverlayRoleBase> role)
{
    m_annotation->m_role.Set(std::move(role));
}

void AnnotationOverlay::SetShape(polymorphic_value<Types::Shape> shape)
{
    m_annotation->m_pShapeTrait.Set(std::move(shape));
}

void AnnotationOverlay::ResetLineWidth()
{
    m_annotation->ResetLineWidth();
}

void AnnotationOverlay::ResetColor()
{
    m_annotation->ResetColor();
}

void AnnotationOverlay::ResetFont()
{
    m_annotation->ResetFont();
}

void AnnotationOverlay::ResetShowEdgeLengths()
{
    m_annotation->ResetShowEdgeLengths();
}

polymorphic_value<Types::OverlayRoleBase> IntegrationRectangleOverlay::AreaRole()
{
    return polymorphic_value<Types::OverlayRoleBase>(
        Types::Overlay::SIAreaRole(3, Imaging::rgba_type<unsigned char>{255, 255, 0, 255}));
}

IntegrationRectangleOverlay::IntegrationRectangleOverlay(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                         std::shared_ptr<Annotation> annotation)
    : AnnotationOverlay(experiment, worker, std::move(annotation))
{
    // The role is written to the annotation itself, so an annotation already shown by other
    // overlays takes the area role there as well.
    SetRole(AreaRole());
}

IntegrationRectangleOverlay::IntegrationRectangleOverlay(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                         std::shared_ptr<Presenter::Annotation> presenter)
    : AnnotationOverlay(experiment, worker, std::move(presenter))
{
    SetRole(AreaRole());
}

} // namespace Qyr::Oskel::DataModel
