/*
 * Joins the two sides of the GL presenter: the constructor gives the model and view sources their
 * way back to it, and the tables list the same two traits, buffer and update image, for both
 * sides.
 */
#include "presenters/GL.h"

namespace Qyr::Oskel {

Model::IDisplayNode::~IDisplayNode() = default;
Presenter::GLTraits::GLTraits() = default;
Presenter::GLTraits::~GLTraits() = default;
Model::IGL::~IGL() = default;
View::IGL::~IGL() = default;

Presenter::GL::GL()
{
    // Plain pointers that own nothing, usable only while this presenter lives.
    GetModelSource().m_presenter = this;
    GetViewSource().m_presenter = this;
}

} // namespace Qyr::Oskel

namespace Qyr::Oskel {

template <>
QYR_TRAIT_TABLE(Model::IDisplayNode) = Traits::Bindings::MakeTable<Model::IDisplayNode>();
template <>
QYR_TRAIT_TABLE(Model::IGL) =
    Traits::Bindings::MakeTable<Model::IGL>(QYR_TRAIT(Model, IGL, m_buffer), QYR_TRAIT(Model, IGL, m_updateImage));
template <>
QYR_TRAIT_TABLE(View::IGL) =
    Traits::Bindings::MakeTable<View::IGL>(QYR_TRAIT(View, IGL, m_buffer), QYR_TRAIT(View, IGL, m_updateImage));
} // namespace Qyr::Oskel
