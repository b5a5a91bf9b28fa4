/*
 * Answers symbol and atomic-number queries from the process-wide spectral database and keeps the
 * colours of chosen elements. Colour state lives in two maps, the colours held now and the colours
 * remembered for an element's return. Removing an element moves its colour from the first to the
 * second, and assigning consults the second before the palette. A cursor moves through the palette
 * as candidates are drawn, so an assignment depends on the calls before it.
 */
#include "Settings/Element.h"

#include "BrixDatabase/BrixDatabase.h"
#include "Strings/StringConversion.h"
#include "Widgets/ColorPalette.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace ElementDetail {
Imaging::Brix::KfactorDb Database()
{
    return Brix::BrixDatabase::Instance().GetKfactorDb();
}

std::vector<QColor> FetchPalette()
{
    std::vector<QColor> palette = Widgets::ColorPalette::DefaultMapColorPalette();
    if (palette.empty())
        throw std::logic_error("ElementColors: the element-map palette is empty");
    return palette;
}
} // namespace ElementDetail

int Element::AtomicNumber(const std::string& symbol)
{
    return ElementDetail::Database().Atomic().NumberFromSymbol(symbol);
}

int Element::AtomicNumber(const std::wstring& symbol)
{
    return AtomicNumber(Conversion::String::ToUtf8(symbol));
}

std::wstring Element::SymbolWString(int atomicNumber)
{
    return Conversion::String::FromUtf8(ElementDetail::Database().Atomic().Symbol(atomicNumber));
}

std::string Element::SymbolString(int atomicNumber)
{
    return Conversion::String::ToUtf8(SymbolWString(atomicNumber));
}

// The cursor starts on the last entry because GetNextColor advances before it reads: with 3
// colours it starts at 2 and entry 0 comes first. m_palette must stay declared before the index,
// which is computed from it.
ElementColors::ElementColors()
    : m_palette(ElementDetail::FetchPalette())
    , m_nextColorIndex(static_cast<int>(m_palette.size()) - 1)
{
}

ElementColors::ElementColors(const std::map<int, QColor>& initialColors)
    : m_palette(ElementDetail::FetchPalette())
    , m_nextColorIndex(static_cast<int>(m_palette.size()) - 1)
    , m_assignedColors(initialColors)
    , m_reservedColors(initialColors)
{
}

ElementColors::ElementColors(const ElementColors& other)
    : m_palette(ElementDetail::FetchPalette())
    , m_nextColorIndex(other.m_nextColorIndex)
    , m_assignedColors(other.m_assignedColors)
    , m_reservedColors(other.m_reservedColors)
{
}

ElementColors& ElementColors::operator=(const ElementColors& other)
{
    m_palette = other.m_palette;
    m_nextColorIndex = other.m_nextColorIndex;
    m_assignedColors = other.m_assignedColors;
    m_reservedColors = other.m_reservedColors;
    return *this;
}

const QColor& ElementColors::AssignElementColor(int atomicNumber)
{
    if (HasReservedColor(atomicNumber)) {
        const QColor reserved = GetReservedColor(atomicNumber);
        const auto held = m_assignedColors.find(atomicNumber);
        const bool heldByItself = held != m_assignedColors.end() && held->second == reserved;
        // Example with red and green: 8 takes red, 26 green, 8 is removed and 14 takes red. If 26
        // is then removed too, 8 finds red held by 14 but green free, and gets green. Had 26
        // stayed, the palette would be full and 8 would share red.
        if (!IsColorAssigned(reserved) || heldByItself || AllPaletteColorsInUse())
            return m_assignedColors[atomicNumber] = reserved;
    }
    const QColor next = GetNextFreeColor();
    return m_assignedColors[atomicNumber] = next;
}

void ElementColors::AssignElementColors(std::map<int, bool> elements)
{
    for (const auto& [atomicNumber, assign] : elements) {
        if (assign)
            AssignElementColor(atomicNumber);
        else
            RemoveElementColor(atomicNumber);
    }
}

void ElementColors::AssignMissingElementColors(const std::set<int>& elements)
{
    // The check keeps present colours: for an element that holds a colour but has none remembered,
    // AssignElementColor would pick another one, since its own counts as taken.
    for (const int atomicNumber : elements)
        if (m_assignedColors.count(atomicNumber) == 0)
            AssignElementColor(atomicNumber);
}

void ElementColors::RemoveElementColor(int atomicNumber)
{
    const auto held = m_assignedColors.find(atomicNumber);
    if (held == m_assignedColors.end())
        return;
    m_reservedColors[atomicNumber] = held->second;
    m_assignedColors.erase(held);
}

void ElementColors::UpdateColor(int atomicNumber, const QColor& color)
{
    m_assignedColors[atomicNumber] = color;
    m_reservedColors[atomicNumber] = color;
}

const QColor& ElementColors::GetElementColor(int atomicNumber) const
{
    return m_assignedColors.at(atomicNumber);
}

QColor ElementColors::GetReservedColor(int atomicNumber) const
{
    return m_reservedColors.at(atomicNumber);
}

QColor ElementColors::GetNextColor()
{
    if (++m_nextColorIndex >= static_cast<int>(m_palette.size()))
        m_nextColorIndex = 0;
    return m_palette[static_cast<std::size_t>(m_nextColorIndex)];
}

QColor ElementColors::GetNextFreeColor()
{
    QColor color = GetNextColor();
    const int start = m_nextColorIndex;
    // Stops after one full round. With 3 colours all held and start 1, it tries 1, 2, 0 and is
    // back at 1, which is returned as a shared colour; the next call starts at 2.
    while (IsColorAssigned(color)) {
        color = GetNextColor();
        if (m_nextColorIndex == start)
            break;
    }
    return color;
}

bool ElementColors::IsColorAssigned(const QColor& color) const
{
    for (const auto& [atomicNumber, held] : m_assignedColors)
        if (held == color)
            return true;
    return false;
}

bool ElementColors::AllPaletteColorsInUse() const
{
    for (const QColor& color : m_palette)
        if (!IsColorAssigned(color))
            return false;
    return true;
}

} // namespace Qyr::Oskel::DataModel
