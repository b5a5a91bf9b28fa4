#include "Presenter/ShapeData.h"

#include <array>

namespace Qyr::Oskel::Presenter {

ShapeDataTraits::ShapeDataTraits()
    : m_label()
    , m_font(Types::DefaultFont)
    , m_color(Imaging::rgba_type<unsigned char>{0, 255, 0, 255})
    , m_lineWidth(2.0)
    , m_showEdgeLengths(false)
    , m_isLocked(false)
    , m_isVisible(true)
{
}

ShapeDataTraits::~ShapeDataTraits() = default;

} // namespace Qyr::Oskel::Presenter

Qyr::Oskel::Model::IShapeData::~IShapeData() = default;
Qyr::Oskel::View::IShapeData::~IShapeData() = default;

namespace Qyr::Oskel::Traits {

namespace ShapeDataTables {
// One side's table; the names are the side's qualified registration literals, in member order.
template <class I>
TraitTable<I> Build(const std::array<const char*, 9>& names)
{
    using T = Presenter::ShapeDataTraits;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, names[0], &T::m_role);
    Item<I>::AddTrait(t, names[1], &T::m_pShapeTrait);
    Item<I>::AddTrait(t, names[2], &T::m_label);
    Item<I>::AddTrait(t, names[3], &T::m_font);
    Item<I>::AddTrait(t, names[4], &T::m_color);
    Item<I>::AddTrait(t, names[5], &T::m_lineWidth);
    Item<I>::AddTrait(t, names[6], &T::m_showEdgeLengths);
    Item<I>::AddTrait(t, names[7], &T::m_isLocked);
    Item<I>::AddTrait(t, names[8], &T::m_isVisible);
    return t;
}
} // namespace ShapeDataTables

template <>
Item<Model::IShapeData>::Table Item<Model::IShapeData>::s_table = ShapeDataTables::Build<Model::IShapeData>(
    {"Model::IShapeData::m_role", "Model::IShapeData::m_pShapeTrait", "Model::IShapeData::m_label",
     "Model::IShapeData::m_font", "Model::IShapeData::m_color", "Model::IShapeData::m_lineWidth",
     "Model::IShapeData::m_showEdgeLengths", "Model::IShapeData::m_isLocked", "Model::IShapeData::m_isVisible"});

template <>
Item<View::IShapeData>::Table Item<View::IShapeData>::s_table = ShapeDataTables::Build<View::IShapeData>(
    {"View::IShapeData::m_role", "View::IShapeData::m_pShapeTrait", "View::IShapeData::m_label",
     "View::IShapeData::m_font", "View::IShapeData::m_color", "View::IShapeData::m_lineWidth",
     "View::IShapeData::m_showEdgeLengths", "View::IShapeData::m_isLocked", "View::IShapeData::m_isVisible"});

} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

void ShapeDataView::NotifyDestruction()
{
    Invoke(&View::IShapeData::NotifyDestruction);
}

} // namespace Qyr::Oskel::Presenter
