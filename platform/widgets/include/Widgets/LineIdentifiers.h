#pragma once
// The markers a spectrum plot draws over its curves: X-ray lines or ionisation edges, each at an
// energy with a height and a label, grouped in a tree (an element, its families, shells and lines).
// The owner guards them (through the presenter's identifiers lock): they take no lock of their own.

#include "Widgets/WidgetsExport.h"

#include <string>
#include <vector>

namespace Qyr::Oskel::Widgets {

class WIDGETS_EXPORT LineIdentifier
{
public:
    LineIdentifier(double energy, double height, std::wstring label);

    // Energy (eV) and height, changed in place while markers merge.
    double& Energy() { return m_energy; }
    double Energy() const { return m_energy; }
    double& Height() { return m_height; }
    double Height() const { return m_height; }
    const std::wstring& Label() const { return m_label; }
    std::vector<LineIdentifier>& Children() { return m_children; }
    const std::vector<LineIdentifier>& Children() const { return m_children; }
    // Multiplies the height of this marker and of every child by the factor.
    void Scale(double factor);

private:
    double m_energy;
    double m_height;
    std::wstring m_label;
    std::vector<LineIdentifier> m_children;
};

class WIDGETS_EXPORT LineIdentifiers
{
public:
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    std::vector<LineIdentifier>& List() { return m_list; }
    const std::vector<LineIdentifier>& List() const { return m_list; }
    // Multiplies every marker's height (children included) by the factor.
    void Scale(double factor);

private:
    bool m_visible = true;
    std::vector<LineIdentifier> m_list;
};

} // namespace Qyr::Oskel::Widgets
