#include "Presenter/ShapeData.h"

namespace Qyr::Oskel::Model {

IShapeData::IShapeData()
    : m_label()
    , m_font(Types::DefaultFont)
    , m_color(Imaging::rgba_type<unsigned char>{0, 255, 0, 255})
    , m_lineWidth(2.0)
    , m_showEdgeLengths(false)
    , m_isLocked(false)
    , m_isVisible(true)
{
}

IShapeData::~IShapeData() = default;

} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {

IShapeData::IShapeData()
    : m_label()
    , m_font(Types::DefaultFont)
    , m_color(Imaging::rgba_type<unsigned char>{0, 255, 0, 255})
    , m_lineWidth(2.0)
    , m_showEdgeLengths(false)
    , m_isLocked(false)
    , m_isVisible(true)
{
}

IShapeData::~IShapeData() = default;

} // namespace Qyr::Oskel::View

namespace Qyr::Oskel::Traits {

template <>
Item<Model::IShapeData>::Table Item<Model::IShapeData>::s_table = [] {
    using I = Model::IShapeData;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, "Model::IShapeData::m_role", &I::m_role);
    Item<I>::AddTrait(t, "Model::IShapeData::m_pShapeTrait", &I::m_pShapeTrait);
    Item<I>::AddTrait(t, "Model::IShapeData::m_label", &I::m_label);
    Item<I>::AddTrait(t, "Model::IShapeData::m_font", &I::m_font);
    Item<I>::AddTrait(t, "Model::IShapeData::m_color", &I::m_color);
    Item<I>::AddTrait(t, "Model::IShapeData::m_lineWidth", &I::m_lineWidth);
    Item<I>::AddTrait(t, "Model::IShapeData::m_showEdgeLengths", &I::m_showEdgeLengths);
    Item<I>::AddTrait(t, "Model::IShapeData::m_isLocked", &I::m_isLocked);
    Item<I>::AddTrait(t, "Model::IShapeData::m_isVisible", &I::m_isVisible);
    return t;
}();

template <>
Item<View::IShapeData>::Table Item<View::IShapeData>::s_table = [] {
    using I = View::IShapeData;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, "View::IShapeData::m_role", &I::m_role);
    Item<I>::AddTrait(t, "View::IShapeData::m_pShapeTrait", &I::m_pShapeTrait);
    Item<I>::AddTrait(t, "View::IShapeData::m_label", &I::m_label);
    Item<I>::AddTrait(t, "View::IShapeData::m_font", &I::m_font);
    Item<I>::AddTrait(t, "View::IShapeData::m_color", &I::m_color);
    Item<I>::AddTrait(t, "View::IShapeData::m_lineWidth", &I::m_lineWidth);
    Item<I>::AddTrait(t, "View::IShapeData::m_showEdgeLengths", &I::m_showEdgeLengths);
    Item<I>::AddTrait(t, "View::IShapeData::m_isLocked", &I::m_isLocked);
    Item<I>::AddTrait(t, "View::IShapeData::m_isVisible", &I::m_isVisible);
    return t;
}();

} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

void ShapeDataView::NotifyDestruction()
{
    Invoke(&View::IShapeData::NotifyDestruction);
}

} // namespace Qyr::Oskel::Presenter
