#pragma once
// Element symbols and element colours, shared by the element settings models.
//
// Element converts between chemical symbols and atomic numbers through the atomic table of the
// process-wide spectral database; it holds no table of its own and passes the table's answers on
// (0 and "" for what the table does not know).
//
// ElementColors is the colour table of the chosen elements. Each chosen element holds one colour
// of the element-map palette; an element dropped and chosen again gets its former colour back as
// long as no other element took it meanwhile; otherwise colours are handed out in turn through the
// palette, skipping the ones that elements hold.

#include "ExperimentExport.h"

#include <QColor>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT Element
{
public:
    Element() = delete;
    static int AtomicNumber(const std::string& symbol);
    // The symbol converted from UTF-8 first; std::range_error for text that is not valid.
    static int AtomicNumber(const std::wstring& symbol);
    static std::wstring SymbolWString(int atomicNumber);
    static std::string SymbolString(int atomicNumber);
};

class EXPERIMENT_EXPORT ElementColors
{
public:
    ElementColors();
    // Every element of the map holds its colour and has it remembered.
    explicit ElementColors(const std::map<int, QColor>& initialColors);
    // The copy fetches the palette again; the assignment copies it.
    ElementColors(const ElementColors& other);
    ElementColors& operator=(const ElementColors& other);

    // The element's remembered colour when no other element holds it (or it holds it itself, or
    // every palette colour is in use); otherwise the next free palette colour. Remembered colours
    // are not changed.
    const QColor& AssignElementColor(int atomicNumber);
    // true assigns, false removes, in ascending atomic number.
    void AssignElementColors(std::map<int, bool> elements);
    // Assigns a colour to each element of the set that holds none, in ascending order.
    void AssignMissingElementColors(const std::set<int>& elements);
    // Remembers the element's colour and releases it; nothing when it holds none.
    void RemoveElementColor(int atomicNumber);
    // Sets both the element's colour and its remembered colour (also outside the palette).
    void UpdateColor(int atomicNumber, const QColor& color);

    // std::out_of_range when the element holds no colour.
    const QColor& GetElementColor(int atomicNumber) const;
    const std::map<int, QColor>& GetAssignedElements() const { return m_assignedColors; }
    bool HasReservedColor(int atomicNumber) const { return m_reservedColors.count(atomicNumber) != 0; }

private:
    // std::out_of_range when nothing is remembered for the element.
    QColor GetReservedColor(int atomicNumber) const;
    QColor GetNextColor();
    QColor GetNextFreeColor();
    bool IsColorAssigned(const QColor& color) const;
    bool AllPaletteColorsInUse() const;

    std::vector<QColor> m_palette;
    int m_nextColorIndex;
    std::map<int, QColor> m_assignedColors;
    std::map<int, QColor> m_reservedColors;
};

} // namespace Qyr::Oskel::DataModel
