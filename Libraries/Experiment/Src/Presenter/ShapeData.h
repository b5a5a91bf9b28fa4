#pragma once
// The shape data of an annotation: the model side (implemented by DataModel::Annotation), the view
// side (implemented by the display's annotation overlays) and their presenter.

#include "ExperimentExport.h"

#include "ColorLUT/ColorTypes.h"
#include "Presenter/PolymorphicValue.h"
#include "Presenter/Presenter.h"
#include "Presenter/Traits.h"
#include "Types/Font.h"
#include "Types/OverlayRole.h"
#include "Types/Shape.h"

#include <string>

namespace Qyr::Oskel::Presenter {

// The traits both sides of the shape data declare, with the values new shape data starts with.
class EXPERIMENT_EXPORT ShapeDataTraits
{
public:
    ShapeDataTraits();
    virtual ~ShapeDataTraits();

    Traits::Trait<polymorphic_value<Types::OverlayRoleBase>> m_role;
    Traits::Trait<polymorphic_value<Types::Shape>> m_pShapeTrait;
    Traits::Trait<std::wstring> m_label;
    Traits::Trait<Types::Font> m_font;
    Traits::Trait<Imaging::rgba_type<unsigned char>> m_color;
    Traits::Trait<double> m_lineWidth;
    Traits::Trait<bool> m_showEdgeLengths;
    Traits::Trait<bool> m_isLocked;
    Traits::Trait<bool> m_isVisible;
};

} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::Model {

class EXPERIMENT_EXPORT IShapeData : public Presenter::ShapeDataTraits
{
public:
    ~IShapeData() override;
};

} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {

class EXPERIMENT_EXPORT IShapeData : public Presenter::ShapeDataTraits
{
public:
    ~IShapeData() override;
    // The annotation behind the view is about to go away.
    virtual void NotifyDestruction() = 0;
};

} // namespace Qyr::Oskel::View

namespace Qyr::Oskel::Traits {
template <>
EXPERIMENT_EXPORT Item<Model::IShapeData>::Table Item<Model::IShapeData>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IShapeData>::Table Item<View::IShapeData>::s_table;
} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT ShapeDataModel : public Threading::ModelSource<Model::IShapeData>
{
};

class EXPERIMENT_EXPORT ShapeDataView : public Threading::ViewSource<View::IShapeData>
{
public:
    void NotifyDestruction();
};

class EXPERIMENT_EXPORT ShapeData : public Threading::Presenter<ShapeDataModel, ShapeDataView>
{
};

// The names the annotation binding gives the two sources.
using ShapeDataModelSource = ShapeDataModel;
using ShapeDataViewSource = ShapeDataView;

} // namespace Qyr::Oskel::Presenter
