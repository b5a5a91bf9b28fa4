/*
 * Couples a model that sets and reports an angle and a crop mode with views that are told about
 * them. RotationModel and RotationView are the two ends that Rotation joins; the view end adds
 * typed calls, and a view also receives a child presenter and the parent's angle.
 */
#pragma once
// The rotation of a displayed image: view calls and model calls only, no traits.

#include "ExperimentExport.h"

#include "Presenter/BasePresenter.h"
#include "Presenter/Presenter.h"
#include "Types/CropMode.h"
#include "presenters/BindingTables.h"
#include "presenters/DisplayNode.h"

#include <memory>

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IRotation : public IDisplayNode
{
public:
    ~IRotation() override;
    virtual void SetRotation(double angle) = 0;
    virtual void SetMode(Types::CropMode mode) = 0;
    virtual double GetRotation() const = 0;
    virtual Types::CropMode GetMode() = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IRotation
{
public:
    virtual ~IRotation();
    virtual void SetChild(std::shared_ptr<Threading::BasePresenter> child) = 0;
    virtual void ClearChild() = 0;
    virtual void SetRotation(double angle) = 0;
    // A Types::CropMode.
    virtual void SetMode(int mode) = 0;
    // Delivered apart from SetRotation: the two angles are not added up on the way, so a view that
    // needs the total has to combine them itself.
    virtual void SetParentRotation(double angle) = 0;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IRotation);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IRotation);

namespace Qyr::Oskel::Presenter {
class EXPERIMENT_EXPORT RotationModel : public Threading::ModelSource<Model::IRotation>
{
};
class EXPERIMENT_EXPORT RotationView : public Threading::ViewSource<View::IRotation>
{
public:
    void SetChild(std::shared_ptr<Threading::BasePresenter> child);
    void ClearChild();
    void SetRotation(double angle);
    void SetMode(Types::CropMode mode);
    void SetParentRotation(double angle);
};
class EXPERIMENT_EXPORT Rotation : public Threading::Presenter<RotationModel, RotationView>
{
};
} // namespace Qyr::Oskel::Presenter
