/*
 * Defines the special members and trait tables that let the model and view interfaces of a complex
 * image expose the same two traits, child and rendering mode.
 */
#include "presenters/DisplayComplexImage.h"

namespace Qyr::Oskel {
Presenter::DisplayComplexImageTraits::DisplayComplexImageTraits() = default;
Presenter::DisplayComplexImageTraits::~DisplayComplexImageTraits() = default;
Model::IDisplayComplexImage::~IDisplayComplexImage() = default;
View::IDisplayComplexImage::~IDisplayComplexImage() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// Both tables name the inherited members through their own interface, so a trait added to
// DisplayComplexImageTraits needs an entry in each.
template <>
QYR_TRAIT_TABLE(Model::IDisplayComplexImage) = Traits::Bindings::MakeTable<Model::IDisplayComplexImage>(
    QYR_TRAIT(Model, IDisplayComplexImage, m_child), QYR_TRAIT(Model, IDisplayComplexImage, m_renderingMode));
template <>
QYR_TRAIT_TABLE(View::IDisplayComplexImage) = Traits::Bindings::MakeTable<View::IDisplayComplexImage>(
    QYR_TRAIT(View, IDisplayComplexImage, m_child), QYR_TRAIT(View, IDisplayComplexImage, m_renderingMode));
} // namespace Qyr::Oskel
