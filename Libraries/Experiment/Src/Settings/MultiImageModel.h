#pragma once
// The images that can take part in a colour mix of one quantification context (STEM images and
// EDS and EELS element maps), each with its colour and its mix selection. A plain class used on
// the worker of its owner; no presenter.

#include "ExperimentExport.h"

#include "ColorLUT/ColorTypes.h"
#include "Types/DisplayCapability.h"
#include "Types/ElementalMapType.h"

#include <fastsignals/signal.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT ImageContext
{
public:
    using Color = Imaging::rgb_type<unsigned char>;

    ImageContext(const std::string& name, Types::ElementalMapType type, const Color& color, bool selected);

    // Kind 0 is capability 0, 1 is 16, 2 is 14, 3 is 15; std::runtime_error "not supported image
    // type" for any other kind.
    static Types::DisplayCapability ToDisplayCapability(Types::ElementalMapType type);
    // The kind of the first of the capabilities 0, 14, 15, 16 that the set holds;
    // std::runtime_error "not supported image type" when it holds none.
    static Types::ElementalMapType FromDisplayCapabilities(const std::set<Types::DisplayCapability>& capabilities);

    friend bool operator==(const ImageContext&, const ImageContext&) = default;

    std::string name;
    Color color;
    Types::ElementalMapType type;
    bool selected;
};

class EXPERIMENT_EXPORT MultiImageModel
{
public:
    using Color = ImageContext::Color;
    using Contexts = std::map<Types::ElementalMapId, ImageContext>;

    MultiImageModel() = default;

    // An existing entry is left as it is. No signal.
    void AddImageContext(const Types::ElementalMapId& id, const Color& color, bool selected);
    // A selected entry reports its deselection before it goes; an absent id does nothing.
    void RemoveImageContext(const Types::ElementalMapId& id);
    bool HasImageContext(const Types::ElementalMapId& id) const;
    // Whether any entry, of whatever kind, has the name.
    bool HasImageContext(const std::string& name) const;

    // These raise std::out_of_range "invalid map<K, T> key" for an absent id.
    ImageContext GetImageContext(const Types::ElementalMapId& id) const;
    const Contexts& GetImageContexts() const { return m_contexts; }
    const Color& GetColor(const Types::ElementalMapId& id) const;
    void SetColor(const Types::ElementalMapId& id, const Color& color);
    bool GetSelectionState(const Types::ElementalMapId& id) const;
    void SetSelectionState(const Types::ElementalMapId& id, bool selected);
    // Deselects every entry (in key order), then selects the listed ones (in list order); an
    // absent id raises after everything before it has been applied.
    void SetSelection(const std::vector<Types::ElementalMapId>& ids);

    // Equal entries in key order; signals take no part.
    bool operator==(const MultiImageModel& other) const;

    fastsignals::connection ConnectMixStateChangedSignal(
        fastsignals::function<void(const Types::ElementalMapId&, const bool&)> slot);
    fastsignals::connection ConnectColorChangedSignal(
        fastsignals::function<void(const Types::ElementalMapId&, const Color&)> slot);

private:
    // The entries only; the copy starts without connections.
    MultiImageModel(const MultiImageModel& other);

    ImageContext& Entry(const Types::ElementalMapId& id);
    const ImageContext& Entry(const Types::ElementalMapId& id) const;

    Contexts m_contexts;
    fastsignals::signal<void(const Types::ElementalMapId&, const bool&)> m_mixStateChanged;
    fastsignals::signal<void(const Types::ElementalMapId&, const Color&)> m_colorChanged;
};

} // namespace Qyr::Oskel::DataModel
