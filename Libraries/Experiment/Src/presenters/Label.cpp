/*
 * Implements the legend value Types::Label and the view calls of the label presenter. The value
 * keeps its entries in a map keyed by element name and map type together, and its methods change
 * only that map. LabelViewSource passes each call on through Invoke to the ILabelView method of
 * the same name. The two halves are not linked here: editing a Types::Label sends nothing to a
 * view.
 */
#include "presenters/Label.h"

namespace Qyr::Oskel {
Model::ILabelModel::~ILabelModel() = default;
View::ILabelView::~ILabelView() = default;

Types::Label::Label(std::string name, ElementalMapType type, const Imaging::rgb_type<unsigned char>& color,
                    bool mixState, bool visible)
    : m_visible(visible)
{
    m_elements.emplace(ElementalMapId(std::move(name), type), Entry{color, mixState});
}

void Types::Label::SetElement(std::string name, ElementalMapType type, const Imaging::rgb_type<unsigned char>& color,
                              bool mixState)
{
    // Replaces the whole entry: an existing one with mixState true becomes false if false is
    // passed. emplace would keep the old entry.
    m_elements.insert_or_assign(ElementalMapId(std::move(name), type), Entry{color, mixState});
}

void Types::Label::RemoveElement(const std::string& name, ElementalMapType type)
{
    m_elements.erase(ElementalMapId(name, type));
}

void Types::Label::SetColor(const std::string& name, ElementalMapType type, const Imaging::rgb_type<unsigned char>& color)
{
    // find is used because operator[] would insert an entry for an unknown element. The mix state
    // is left as it was.
    if (const auto it = m_elements.find(ElementalMapId(name, type)); it != m_elements.end())
        it->second.color = color;
}

void Types::Label::SetMixState(const std::string& name, ElementalMapType type, bool mixState)
{
    if (const auto it = m_elements.find(ElementalMapId(name, type)); it != m_elements.end())
        it->second.mixState = mixState;
}
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// Both tables are empty, and no base table is passed although the interfaces derive from IOverlay.
template <>
QYR_TRAIT_TABLE(Model::ILabelModel) = Traits::Bindings::MakeTable<Model::ILabelModel>();
template <>
QYR_TRAIT_TABLE(View::ILabelView) = Traits::Bindings::MakeTable<View::ILabelView>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

void LabelViewSource::SetMixState(const std::string& name, Types::ElementalMapType type, bool mixState)
{
    Invoke(&View::ILabelView::SetMixState, name, type, mixState);
}

void LabelViewSource::SetColor(const std::string& name, Types::ElementalMapType type,
                               const Imaging::rgb_type<unsigned char>& color)
{
    Invoke(&View::ILabelView::SetColor, name, type, color);
}

void LabelViewSource::SetVisibility(bool visible)
{
    Invoke(&View::ILabelView::SetVisibility, visible);
}

void LabelViewSource::SetSelectedElement(const std::string& name, Types::ElementalMapType type, bool selected)
{
    Invoke(&View::ILabelView::SetSelectedElement, name, type, selected);
}

} // namespace Qyr::Oskel::Presenter
