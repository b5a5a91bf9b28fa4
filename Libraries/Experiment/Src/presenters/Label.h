/*
 * Declares the legend as a plain value, Types::Label, and the interface pair through which a label
 * presenter talks to its two sides. ILabelModel and ILabelView offer the same calls, one for each
 * direction. LabelViewSource wraps the view's calls, LabelModelSource adds none of its own, and
 * OverlayPresenter joins the two into Presenter::Label, a different class from Types::Label.
 */
#pragma once
// The element label of an elemental-map image: a legend of element names with their colours and
// mix states. No traits; view calls and model calls only.

#include "ExperimentExport.h"

#include "ColorLUT/ColorTypes.h"
#include "Presenter/Presenter.h"
#include "Types/ElementalMapType.h"
#include "presenters/BindingTables.h"
#include "presenters/Overlay.h"

#include <map>
#include <string>

namespace Qyr::Oskel::Types {

// Holds at most one entry for each ElementalMapId, in the order of that key and not in order of
// insertion.
class EXPERIMENT_EXPORT Label
{
public:
    // Filled by position as Entry{color, mixState}, so the order of the members matters.
    struct Entry
    {
        Imaging::rgb_type<unsigned char> color;
        bool mixState = false;
        // Label's defaulted equality compares the map and through it the entries, so it depends on
        // this operator.
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    using ElementMap = std::map<ElementalMapId, Entry>;

    // Starts empty and hidden, whereas the other constructor takes the visibility from its caller.
    Label() = default;
    Label(std::string name, ElementalMapType type, const Imaging::rgb_type<unsigned char>& color, bool mixState,
          bool visible);

    // Inserts the entry, or overwrites colour and mix state of the existing one.
    void SetElement(std::string name, ElementalMapType type, const Imaging::rgb_type<unsigned char>& color,
                    bool mixState);
    // No effect when absent.
    void RemoveElement(const std::string& name, ElementalMapType type);
    // Change an existing entry; no effect (no insertion) when absent.
    void SetColor(const std::string& name, ElementalMapType type, const Imaging::rgb_type<unsigned char>& color);
    void SetMixState(const std::string& name, ElementalMapType type, bool mixState);
    // Touches only the flag; the entries stay, so a hidden label can be shown again unchanged.
    void SetVisible(bool visible) { m_visible = visible; }
    bool IsVisible() const { return m_visible; }
    // The reference is into this label: it reflects later edits and must not outlive the object.
    const ElementMap& Elements() const { return m_elements; }

    // Visibility counts too: two labels with the same entries are unequal if only one is visible.
    friend bool operator==(const Label&, const Label&) = default;

private:
    ElementMap m_elements;
    bool m_visible = false;
};

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT ILabelModel : public IOverlay
{
public:
    ~ILabelModel() override;
    virtual void SetMixState(const std::string& name, Types::ElementalMapType type, bool mixState) = 0;
    virtual void SetColor(const std::string& name, Types::ElementalMapType type, const Imaging::rgb_type<unsigned char>& color) = 0;
    // Selection travels only as a call; Types::Label has no field that stores it.
    virtual void SetSelectedElement(const std::string& name, Types::ElementalMapType type, bool selected) = 0;
    virtual void SetVisibility(bool visible) = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT ILabelView : public IOverlay
{
public:
    ~ILabelView() override;
    virtual void SetMixState(const std::string& name, Types::ElementalMapType type, bool mixState) = 0;
    virtual void SetColor(const std::string& name, Types::ElementalMapType type,
                          const Imaging::rgb_type<unsigned char>& color) = 0;
    virtual void SetVisibility(bool visible) = 0;
    virtual void SetSelectedElement(const std::string& name, Types::ElementalMapType type, bool selected) = 0;
};
} // namespace Qyr::Oskel::View

// Stands ahead of the source classes because an explicit specialization must be declared before
// any use that would instantiate it.
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::ILabelModel);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::ILabelView);

namespace Qyr::Oskel::Presenter {
class EXPERIMENT_EXPORT LabelModelSource : public Threading::ModelSource<Model::ILabelModel>
{
};
class EXPERIMENT_EXPORT LabelViewSource : public Threading::ViewSource<View::ILabelView>
{
public:
    void SetMixState(const std::string& name, Types::ElementalMapType type, bool mixState);
    void SetColor(const std::string& name, Types::ElementalMapType type, const Imaging::rgb_type<unsigned char>& color);
    void SetVisibility(bool visible);
    void SetSelectedElement(const std::string& name, Types::ElementalMapType type, bool selected);
};
class EXPERIMENT_EXPORT Label : public OverlayPresenter<LabelModelSource, LabelViewSource>
{
};
} // namespace Qyr::Oskel::Presenter
