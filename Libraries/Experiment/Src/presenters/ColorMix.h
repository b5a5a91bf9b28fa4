#pragma once
// The colour mix: a display node that composes its child display nodes (each identified by its
// presenter) into one colour-mixed picture. The model side is the generic display node (no
// traits, no operations); the view side takes view calls only.

#include "ExperimentExport.h"

#include "ColorLUT/ColorTypes.h"
#include "Presenter/BasePresenter.h"
#include "Presenter/Presenter.h"
#include "presenters/BindingTables.h"
#include "presenters/DisplayNode.h"

#include <memory>

namespace Qyr::Oskel::Types {
// The colour through which a child is mixed: red, green and blue are always 255, alpha carries
// the blend factor.
using MixColor = Imaging::rgba_type<unsigned char>;
} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IColorMix
{
public:
    virtual ~IColorMix();
    virtual void AddChild(std::shared_ptr<Threading::BasePresenter> child) = 0;
    // Moves a child to a position in the drawing order (no model calls it yet).
    virtual void SetChildOrder(std::shared_ptr<Threading::BasePresenter> child, int position) = 0;
    virtual void RemoveChild(std::shared_ptr<Threading::BasePresenter> child) = 0;
    virtual void SetChildColor(std::shared_ptr<Threading::BasePresenter> child, const Types::MixColor& color) = 0;
    // 1 additive, 0 alpha blending.
    virtual void SetBlendMode(int mode) = 0;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IColorMix);

namespace Qyr::Oskel::Presenter {

// White with the alpha of a blend factor: trunc(factor × 255), limited to 0..255 (NaN gives 0).
EXPERIMENT_EXPORT Types::MixColor BlendColor(double factor);
// Opaque white.
inline constexpr Types::MixColor OpaqueWhite{255, 255, 255, 255};

class EXPERIMENT_EXPORT ColorMixModel : public Threading::ModelSource<Model::IDisplayNode>
{
};

class EXPERIMENT_EXPORT ColorMixView : public Threading::ViewSource<View::IColorMix>
{
public:
    void AddChild(std::shared_ptr<Threading::BasePresenter> child);
    void SetChildOrder(std::shared_ptr<Threading::BasePresenter> child, int position);
    void RemoveChild(std::shared_ptr<Threading::BasePresenter> child);
    void SetChildColor(std::shared_ptr<Threading::BasePresenter> child, const Types::MixColor& color);
    // `alpha` true for alpha blending: the view receives its negation as the mode (0 or 1).
    void SetBlendMode(bool alpha);
};

class EXPERIMENT_EXPORT ColorMix : public Threading::Presenter<ColorMixModel, ColorMixView>
{
};

} // namespace Qyr::Oskel::Presenter
