/*
 * Passes each rotation call on to the connected views through Invoke, and defines the empty trait
 * tables and the destructors of the two interfaces.
 */
#include "presenters/Rotation.h"

namespace Qyr::Oskel {
Model::IRotation::~IRotation() = default;
View::IRotation::~IRotation() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

template <>
QYR_TRAIT_TABLE(Model::IRotation) = Traits::Bindings::MakeTable<Model::IRotation>();
template <>
QYR_TRAIT_TABLE(View::IRotation) = Traits::Bindings::MakeTable<View::IRotation>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

void RotationView::SetChild(std::shared_ptr<Threading::BasePresenter> child)
{
    Invoke(&View::IRotation::SetChild, std::move(child));
}

void RotationView::ClearChild()
{
    Invoke(&View::IRotation::ClearChild);
}

void RotationView::SetRotation(double angle)
{
    Invoke(&View::IRotation::SetRotation, angle);
}

void RotationView::SetMode(Types::CropMode mode)
{
    // The view interface takes the mode as int, so the enum is converted here; a view has to cast
    // it back to Types::CropMode.
    Invoke(&View::IRotation::SetMode, static_cast<int>(mode));
}

void RotationView::SetParentRotation(double angle)
{
    Invoke(&View::IRotation::SetParentRotation, angle);
}

} // namespace Qyr::Oskel::Presenter
