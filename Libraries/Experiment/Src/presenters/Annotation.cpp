/*
 * Gives the overlay and annotation interfaces their out-of-line destructors and defines one trait
 * table each for the model and view annotation.
 */
#include "presenters/Annotation.h"

namespace Qyr::Oskel {
Model::IOverlay::~IOverlay() = default;
View::IOverlay::~IOverlay() = default;
Presenter::Overlay::~Overlay() = default;
Presenter::AnnotationTraits::AnnotationTraits() = default;
Presenter::AnnotationTraits::~AnnotationTraits() = default;
Model::IAnnotation::~IAnnotation() = default;
View::IAnnotation::~IAnnotation() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// Both tables list the same inherited member; only the side in the row's name differs, as in
// "Model::IAnnotation::m_pDataPresenter".
template <>
QYR_TRAIT_TABLE(Model::IAnnotation) =
    Traits::Bindings::MakeTable<Model::IAnnotation>(QYR_TRAIT(Model, IAnnotation, m_pDataPresenter));
template <>
QYR_TRAIT_TABLE(View::IAnnotation) =
    Traits::Bindings::MakeTable<View::IAnnotation>(QYR_TRAIT(View, IAnnotation, m_pDataPresenter));
} // namespace Qyr::Oskel
