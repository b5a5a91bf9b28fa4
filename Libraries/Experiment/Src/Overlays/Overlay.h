#pragma once
// Overlays: what is drawn over a display and owned by it. Overlay is the base (a modifiable child
// of the experiment); AnnotationOverlay shows a shared DataModel::Annotation, which may be shown by
// several overlays at once, and is the model end of a Presenter::Annotation whose one trait hands
// the view the annotation's own presenter; IntegrationRectangleOverlay is the rectangle of a
// spectrum-image integration area.
// Everything runs on the experiment's worker thread.

#include "ExperimentExport.h"

#include "Modification/ModifiableObject.h"
#include "Presenter/PolymorphicValue.h"
#include "presenters/Annotation.h"

#include "ColorLUT/ColorTypes.h"
#include "Types/Annotation.h"
#include "Types/OverlayRole.h"

#include <fastsignals/signal.h>

#include <memory>
#include <string>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::Presenter {
class Overlay;
} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::DataModel {

class Annotation;
class Experiment;

class EXPERIMENT_EXPORT Overlay : public ModifiableObject
{
public:
    ~Overlay() override;

    // An independent copy for another display; empty unless the overlay can be copied.
    virtual std::unique_ptr<Overlay> Clone() const;
    // Another overlay over the same underlying data; empty unless the overlay can be shared.
    virtual std::unique_ptr<Overlay> Share() const;
    virtual std::shared_ptr<Presenter::Overlay> GetPresenter() = 0;

protected:
    explicit Overlay(Experiment& experiment);
};

class EXPERIMENT_EXPORT AnnotationOverlay : public Overlay,
                                            public Threading::Model<Model::IAnnotation, Presenter::Annotation>
{
public:
    // A new annotation from the data (not added to the experiment).
    AnnotationOverlay(Experiment& experiment, Threading::BackgroundWorker& worker, const Types::Annotation& data);
    // The given annotation, which stays shared with whoever else holds it.
    AnnotationOverlay(Experiment& experiment, Threading::BackgroundWorker& worker, std::shared_ptr<Annotation> annotation);
    // For a presenter the view created first: the annotation follows the presenter's data
    // presenter (see InitializeShapeData).
    AnnotationOverlay(Experiment& experiment, Threading::BackgroundWorker& worker,
                      std::shared_ptr<Presenter::Annotation> presenter);
    ~AnnotationOverlay() override;

    std::unique_ptr<Overlay> Clone() const override;
    std::unique_ptr<Overlay> Share() const override;
    std::shared_ptr<Presenter::Overlay> GetPresenter() override;

    Annotation* GetAnnotationModel() const { return m_annotation.get(); }
    std::shared_ptr<Presenter::Annotation> GetAnnotationPresenter() const { return Presenter(); }

    const Imaging::rgba_type<unsigned char>& GetColor() const;
    const std::wstring& GetLabel() const;
    const polymorphic_value<Types::OverlayRoleBase>& GetRole() const;
    const polymorphic_value<Types::Shape>& GetShape() const;
    bool IsLocked() const;
    bool IsVisible() const;
    // The role is a SharedOverlayRole.
    bool IsShared() const;

    // Each setter stores and announces the value unless it equals the held one.
    void SetColor(const Imaging::rgba_type<unsigned char>& color);
    void SetLabel(std::wstring label);
    void SetLocked(bool locked);
    void SetVisibility(bool visible);
    void SetRole(polymorphic_value<Types::OverlayRoleBase> role);
    void SetShape(polymorphic_value<Types::Shape> shape);

    // The view's commands: each restores the annotation's default.
    void ResetLineWidth() override;
    void ResetColor() override;
    void ResetFont() override;
    void ResetShowEdgeLengths() override;

private:
    void InitializeShapeData();
    void Link();

    Experiment& m_experiment;
    Threading::BackgroundWorker& m_worker;
    std::shared_ptr<Annotation> m_annotation;
    fastsignals::scoped_connection m_dataPresenterConnection;
    Threading::ModelAttachment m_attachment;
};

class EXPERIMENT_EXPORT IntegrationRectangleOverlay : public AnnotationOverlay
{
public:
    // Both give the annotation an SIAreaRole (code 3, yellow).
    IntegrationRectangleOverlay(Experiment& experiment, Threading::BackgroundWorker& worker,
                                std::shared_ptr<Annotation> annotation);
    IntegrationRectangleOverlay(Experiment& experiment, Threading::BackgroundWorker& worker,
                                std::shared_ptr<Presenter::Annotation> presenter);

    Annotation* GetRectangle() const { return GetAnnotationModel(); }

    static polymorphic_value<Types::OverlayRoleBase> AreaRole();
};

} // namespace Qyr::Oskel::DataModel
