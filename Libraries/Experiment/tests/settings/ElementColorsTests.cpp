/*
 * Tests how elements are given colours from the default map palette, how a dropped element's
 * colour is remembered, and what happens once the whole palette is in use. Each table row builds a
 * colour table from an initial map, runs one action on it and compares the complete map of held
 * colours. Expected colours are looked up in the palette by index, so the rows depend on its order
 * and not on particular colours.
 */
#include "Settings/Element.h"
#include "Widgets/ColorPalette.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ElementColorsTesting {

using Qyr::Oskel::DataModel::Element;
using Qyr::Oskel::DataModel::ElementColors;

const std::vector<QColor>& Palette()
{
    return Qyr::Oskel::Widgets::ColorPalette::DefaultMapColorPalette();
}

TEST(Element, SymbolsAndNumbersComeFromTheAtomicTable)
{
    EXPECT_EQ(Element::AtomicNumber(std::string("Fe")), 26);
    EXPECT_EQ(Element::AtomicNumber(std::wstring(L"Ni")), 28);
    EXPECT_EQ(Element::SymbolString(26), "Fe");
    EXPECT_EQ(Element::SymbolWString(8), L"O");
    // What the table does not know passes through unchanged.
    EXPECT_EQ(Element::AtomicNumber(std::string("PC1")), 0);
    EXPECT_EQ(Element::SymbolString(200), "");
}

TEST(ElementColorsPalette, IsNonEmptyAndDistinct)
{
    // The rows further down read entries 0 to 3, so fewer than four would index past the end.
    // Distinct entries matter too, because two equal ones would blur which entry an element
    // received.
    ASSERT_GE(Palette().size(), 4u);
    for (std::size_t i = 0; i < Palette().size(); ++i)
        for (std::size_t j = i + 1; j < Palette().size(); ++j)
            EXPECT_NE(Palette()[i], Palette()[j]) << i << " " << j;
}

struct Row {
    const char* name;
    std::map<int, QColor> initial;
    std::function<void(ElementColors&)> act;
    // Expected colour of each element afterwards (absent: holds none).
    std::function<std::map<int, QColor>()> expected;
};

TEST(ElementColors, HandsOutRemembersAndSharesColours)
{
    const auto p = [](std::size_t i) { return Palette()[i]; };
    const std::size_t n = Palette().size();
    const QColor outside(1, 2, 3);
    const Row rows[] = {
        {"palette order for new elements", {},
         [](ElementColors& c) {
             c.AssignElementColor(26);
             c.AssignElementColor(28);
             // Order of assignment decides, not atomic number: 8 comes last and therefore gets
             // entry 2.
             c.AssignElementColor(8);
         },
         [&] { return std::map<int, QColor>{{26, p(0)}, {28, p(1)}, {8, p(2)}}; }},
        {"a dropped element gets its colour back", {},
         [](ElementColors& c) {
             c.AssignElementColor(26);
             c.AssignElementColor(28);
             c.RemoveElementColor(26);
             c.AssignElementColor(26);
         },
         [&] { return std::map<int, QColor>{{26, p(0)}, {28, p(1)}}; }},
        {"a colour taken meanwhile gives the next free one", {},
         [](ElementColors& c) {
             c.AssignElementColor(26);
             c.RemoveElementColor(26);
             // Element 28 takes the very entry remembered for 26, so 26 finds it in use and moves
             // on to entry 1.
             c.UpdateColor(28, Palette()[0]);
             c.AssignElementColor(26);
         },
         [&] { return std::map<int, QColor>{{26, p(1)}, {28, p(0)}}; }},
        {"every colour in use: the remembered one is shared, else the next after the last", {},
         [n](ElementColors& c) {
             c.AssignElementColor(100);
             c.RemoveElementColor(100);   // remembers palette entry 0
             for (std::size_t i = 0; i < n; ++i)
                 c.AssignElementColor(static_cast<int>(i) + 1);
             c.AssignElementColor(100);
             // Element 101 has nothing remembered. The last new element took entry 0, so the next
             // in turn is entry 1, shared with element 1.
             c.AssignElementColor(101);
         },
         [&] {
             // With a palette of four, elements 1, 2, 3 and 4 hold entries 1, 2, 3 and 0.
             std::map<int, QColor> m;
             // Entry 0 went to 100 first, so element 1 got entry 1 and so on; the last new element
             // wrapped to entry 0.
             for (std::size_t i = 0; i < n; ++i)
                 m[static_cast<int>(i) + 1] = p((i + 1) % n);
             m[100] = p(0);
             m[101] = p(1);
             return m;
         }},
        {"removing an element without a colour changes nothing", {},
         [](ElementColors& c) { c.RemoveElementColor(26); }, [] { return std::map<int, QColor>{}; }},
        {"initial map held and remembered; the next new element skips a held entry 0",
         {{26, Palette()[0]}, {28, QColor(1, 2, 3)}},
         [](ElementColors& c) {
             // Colours from the initial map are remembered like assigned ones, so 28 gets its own
             // colour back even though the palette lacks it.
             c.RemoveElementColor(28);
             c.AssignElementColor(28);
             c.AssignElementColor(8);
         },
         [&] { return std::map<int, QColor>{{26, p(0)}, {28, outside}, {8, p(1)}}; }},
        {"a colour outside the palette is kept and does not count as used", {},
         [](ElementColors& c) {
             c.UpdateColor(26, QColor(1, 2, 3));
             c.AssignElementColor(28);
         },
         [&] { return std::map<int, QColor>{{26, outside}, {28, p(0)}}; }},
        {"a map assigns and removes in ascending order", {{8, Palette()[0]}},
         [](ElementColors& c) { c.AssignElementColors({{8, false}, {26, true}, {28, true}}); },
         [&] { return std::map<int, QColor>{{26, p(0)}, {28, p(1)}}; }},
        {"missing colours only for elements without one", {{26, Palette()[3]}},
         [](ElementColors& c) { c.AssignMissingElementColors({26, 28}); },
         [&] { return std::map<int, QColor>{{26, p(3)}, {28, p(0)}}; }},
    };
    // In the row that assigns from a map, ascending order matters: 8 is dropped first, which frees
    // entry 0 for 26 and leaves entry 1 for 28. Assigning 26 first would have found entry 0 taken.
    for (const Row& row : rows) {
        ElementColors colors(row.initial);
        row.act(colors);
        // Comparing the whole map also catches an element that holds a colour it should not.
        EXPECT_EQ(colors.GetAssignedElements(), row.expected()) << row.name;
    }
}

TEST(ElementColors, RemembersAfterDifferentAssignmentAndCopies)
{
    ElementColors colors;
    colors.UpdateColor(26, QColor(1, 2, 3));
    colors.RemoveElementColor(26);
    // Remembered and held are separate states: after removal the colour is still reserved, yet
    // asking for the element's colour throws.
    EXPECT_TRUE(colors.HasReservedColor(26));
    EXPECT_THROW(colors.GetElementColor(26), std::out_of_range);

    ElementColors copy(colors);
    // The copy brings the remembered colours along; otherwise 26 would receive a palette entry
    // here.
    EXPECT_EQ(copy.AssignElementColor(26), QColor(1, 2, 3));
    EXPECT_TRUE(colors.GetAssignedElements().empty());   // the copy is independent
    ElementColors assigned;
    assigned = copy;
    EXPECT_EQ(assigned.GetElementColor(26), QColor(1, 2, 3));
    // The next new colour continues where the copied table left off.
    EXPECT_EQ(assigned.AssignElementColor(28), Palette()[0]);
}

} // namespace ElementColorsTesting
