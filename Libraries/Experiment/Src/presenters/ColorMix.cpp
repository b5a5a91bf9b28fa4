/*
 * Forwards view calls on a colour mix to View::IColorMix through Invoke, and turns a blend factor
 * into the white MixColor that carries it as alpha.
 */
#include "presenters/ColorMix.h"

#include <cmath>

Qyr::Oskel::View::IColorMix::~IColorMix() = default;

namespace Qyr::Oskel {

template <>
QYR_TRAIT_TABLE(View::IColorMix) = Traits::Bindings::MakeTable<View::IColorMix>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

Types::MixColor BlendColor(double factor)
{
    const double alpha = factor * 255.0;
    // Zero stays for a negative or NaN factor, because both comparisons below fail. The cast is
    // reached only strictly between 0 and 255, so it cannot overflow: 0.5 gives 127.5 and then
    // 127.
    unsigned char a = 0;
    if (alpha >= 255.0)
        a = 255;
    else if (alpha > 0.0)
        a = static_cast<unsigned char>(std::trunc(alpha));
    return Types::MixColor{255, 255, 255, a};
}

void ColorMixView::AddChild(std::shared_ptr<Threading::BasePresenter> child)
{
    Invoke(&View::IColorMix::AddChild, std::move(child));
}

void ColorMixView::SetChildOrder(std::shared_ptr<Threading::BasePresenter> child, int position)
{
    Invoke(&View::IColorMix::SetChildOrder, std::move(child), position);
}

void ColorMixView::RemoveChild(std::shared_ptr<Threading::BasePresenter> child)
{
    Invoke(&View::IColorMix::RemoveChild, std::move(child));
}

void ColorMixView::SetChildColor(std::shared_ptr<Threading::BasePresenter> child, const Types::MixColor& color)
{
    Invoke(&View::IColorMix::SetChildColor, std::move(child), color);
}

void ColorMixView::SetBlendMode(bool alpha)
{
    // Passing the bool unchanged would swap the modes, as true converts to 1.
    Invoke(&View::IColorMix::SetBlendMode, alpha ? 0 : 1);
}

} // namespace Qyr::Oskel::Presenter
