#pragma once
// The look flags shared by Knobset's push and tool buttons: outline, highlighted, circular and
// frameless. A plain class; the buttons expose the flags as Qt properties.

#include "Knobset/KnobsetExport.h"

namespace Ynk::Components {

class KNOBSET_EXPORT ButtonBase
{
public:
    explicit ButtonBase(bool outline = false, bool highlighted = false, bool circular = false, bool frameless = false);
    ButtonBase(const ButtonBase&) = default;
    ButtonBase(ButtonBase&&) = default;
    ButtonBase& operator=(const ButtonBase&) = default;
    ButtonBase& operator=(ButtonBase&&) = default;

    bool isOutline() const { return m_outline; }
    bool isHighlighted() const { return m_highlighted; }
    bool isCircular() const { return m_circular; }
    bool isFrameless() const { return m_frameless; }

protected:
    bool m_outline;
    bool m_highlighted;
    bool m_circular;
    bool m_frameless;
};

} // namespace Ynk::Components
