/*
 * Keeps a map of images, keyed by name and kind, with the colour and mix selection of each, and
 * signals changes to them. Setters compare first, store second and emit last, so a slot reads the
 * new state and repeating the same value is silent. Slots may call back into the model, so the
 * passes that emit look entries up again instead of holding iterators. Lookups by key go through
 * Entry, which raises for an absent id.
 */
#include "Settings/MultiImageModel.h"

#include "Diagnostics/LibraryTexts.h"

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

ImageContext::ImageContext(const std::string& contextName, Types::ElementalMapType contextType,
                           const Color& contextColor, bool contextSelected)
    : name(contextName)
    , color(contextColor)
    , type(contextType)
    , selected(contextSelected)
{
}

Types::DisplayCapability ImageContext::ToDisplayCapability(Types::ElementalMapType type)
{
    // The numbering is not parallel: kind 1 maps to 16, while 2 and 3 map to 14 and 15.
    // FromDisplayCapabilities holds the inverse table, so a new kind has to be added in both.
    switch (static_cast<int>(type))
    {
    case 0:
        return Types::DisplayCapability{0};
    case 1:
        return Types::DisplayCapability{16};
    case 2:
        return Types::DisplayCapability{14};
    case 3:
        return Types::DisplayCapability{15};
    default:
        throw std::runtime_error("not supported image type");
    }
}

Types::ElementalMapType ImageContext::FromDisplayCapabilities(const std::set<Types::DisplayCapability>& capabilities)
{
    // The order decides when several capabilities are present: {14, 16} gives kind 2, because 14
    // is tested before 16.
    static const std::pair<int, int> order[] = {{0, 0}, {14, 2}, {15, 3}, {16, 1}};
    for (const auto& [capability, kind] : order)
        if (capabilities.count(Types::DisplayCapability{capability}))
            return Types::ElementalMapType{kind};
    throw std::runtime_error("not supported image type");
}

MultiImageModel::MultiImageModel(const MultiImageModel& other)
    : m_contexts(other.m_contexts)
{
}

ImageContext& MultiImageModel::Entry(const Types::ElementalMapId& id)
{
    const auto it = m_contexts.find(id);
    if (it == m_contexts.end())
        Exception::ThrowInvalidMapKey();
    return it->second;
}

const ImageContext& MultiImageModel::Entry(const Types::ElementalMapId& id) const
{
    const auto it = m_contexts.find(id);
    if (it == m_contexts.end())
        Exception::ThrowInvalidMapKey();
    return it->second;
}

void MultiImageModel::AddImageContext(const Types::ElementalMapId& id, const Color& color, bool selected)
{
    // Name and kind are taken from the key, so a new entry agrees with the id it is stored under.
    // For an existing id, try_emplace discards the given colour and selection.
    m_contexts.try_emplace(id, id.first, id.second, color, selected);
}

void MultiImageModel::RemoveImageContext(const Types::ElementalMapId& id)
{
    const auto it = m_contexts.find(id);
    if (it == m_contexts.end())
        return;
    // Emitted while the entry is still in the map, so a slot can still read its colour.
    if (it->second.selected)
        m_mixStateChanged(id, false);
    // Looked up again: the slot may have changed the entries.
    m_contexts.erase(id);
}

bool MultiImageModel::HasImageContext(const Types::ElementalMapId& id) const
{
    return m_contexts.count(id) != 0;
}

bool MultiImageModel::HasImageContext(const std::string& name) const
{
    // The name is just the first half of the key, so this scans the entries instead of using the
    // map's lookup.
    return std::any_of(m_contexts.begin(), m_contexts.end(),
                       [&](const auto& entry) { return entry.first.first == name; });
}

ImageContext MultiImageModel::GetImageContext(const Types::ElementalMapId& id) const
{
    return Entry(id);
}

const MultiImageModel::Color& MultiImageModel::GetColor(const Types::ElementalMapId& id) const
{
    return Entry(id).color;
}

void MultiImageModel::SetColor(const Types::ElementalMapId& id, const Color& color)
{
    ImageContext& entry = Entry(id);
    // An equal colour ends here, which also stops a slot that writes the same colour back from
    // looping.
    if (entry.color == color)
        return;
    entry.color = color;
    m_colorChanged(id, color);
}

bool MultiImageModel::GetSelectionState(const Types::ElementalMapId& id) const
{
    return Entry(id).selected;
}

void MultiImageModel::SetSelectionState(const Types::ElementalMapId& id, bool selected)
{
    ImageContext& entry = Entry(id);
    if (entry.selected == selected)
        return;
    entry.selected = selected;
    m_mixStateChanged(id, selected);
}

void MultiImageModel::SetSelection(const std::vector<Types::ElementalMapId>& ids)
{
    // Keys first: a slot may add or remove entries while the pass runs.
    std::vector<Types::ElementalMapId> selected;
    for (const auto& [key, entry] : m_contexts)
        if (entry.selected)
            selected.push_back(key);
    for (const auto& key : selected)
    {
        // An earlier slot may have removed or deselected this entry; it is then skipped and not
        // reported again.
        const auto it = m_contexts.find(key);
        if (it == m_contexts.end() || !it->second.selected)
            continue;
        it->second.selected = false;
        m_mixStateChanged(key, false);
    }
    for (const auto& id : ids)
    {
        ImageContext& entry = Entry(id);
        // Skips an id listed twice. An image that was selected before and is listed again has been
        // deselected above, so it reports false and then true.
        if (entry.selected)
            continue;
        entry.selected = true;
        m_mixStateChanged(id, true);
    }
}

bool MultiImageModel::operator==(const MultiImageModel& other) const
{
    // Colour and selection count as well as the keys: two models with the same images but a
    // different selection are unequal.
    return m_contexts == other.m_contexts;
}

fastsignals::connection MultiImageModel::ConnectMixStateChangedSignal(
    fastsignals::function<void(const Types::ElementalMapId&, const bool&)> slot)
{
    return m_mixStateChanged.connect(std::move(slot));
}

fastsignals::connection MultiImageModel::ConnectColorChangedSignal(
    fastsignals::function<void(const Types::ElementalMapId&, const Color&)> slot)
{
    return m_colorChanged.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
