// The layout generators: strategy x held records -> tree, with exact weights.
#include "LayoutGenerators.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace LayoutGeneratorTests {

using namespace Qyr::Oskel::ShellLib;
using Qyr::Oskel::Types::LayoutStrategy;
namespace Dock = Qyr::Oskel::DockingArea;
using WindowsTest::Describe;

// Records named d1, d2, ... with the given priorities; a negative index in `hidden` is unused.
std::list<WidgetInfo> Records(const std::vector<int>& priorities, const std::vector<int>& hidden = {}) {
    std::list<WidgetInfo> records;
    for (std::size_t i = 0; i < priorities.size(); ++i) {
        WidgetInfo info;
        info.id = "d" + std::to_string(i + 1);
        info.name = L"Display " + std::to_wstring(i + 1);
        info.priority = priorities[i];
        info.isNew = true;
        records.push_back(info);
    }
    // The indexes count from 1, as the ids do: 2 reaches the second record and hides d2. The
    // iterator is dereferenced at once, so an index has to lie between 1 and the number of
    // records.
    for (int index : hidden) {
        std::next(records.begin(), index - 1)->visible = false;
    }
    return records;
}

// All priorities are 0 here, and in the table below only negative ones make a record secondary.
// The prioritized strategies therefore treat these records as equals. A count of 0 gives an empty
// list.
std::list<WidgetInfo> Plain(int count) { return Records(std::vector<int>(static_cast<std::size_t>(count), 0)); }

// The expected text gives a node's kind or id, then its weight in parentheses: H and V are
// splitters with their children in square brackets, T is a tab group with its members in braces,
// and "none" means that no layout came back.
struct GeneratorCase {
    const char* what;
    LayoutStrategy strategy;
    std::list<WidgetInfo> records;
    std::string expected;
};

TEST(LayoutGeneratorTest, EachStrategyArrangesTheVisibleRecords) {
    // The weights are compared as text with 17 significant digits, so the rounding of double
    // shows. 1 - 0.66 prints as 0.33999999999999997, while a literal 0.34 would print as
    // 0.34000000000000002 and fail, although both look equal when rounded.
    const std::string s = "0.33999999999999997";   // 1 - 0.66
    const std::string h = "0.16999999999999998";   // half of it
    // Several strategies appear with too few, just enough and too many records. Two horizontal
    // gives nothing for one record, a cell each for two, and for four it puts d2, d3 and d4 as
    // tabs into the last cell. The six-display strategy with two at the bottom differs: its
    // surplus d7 and d8 join d1. Hidden records are normally skipped, but a single display with
    // both hidden still yields an empty tab group, unlike an empty list, and zig-zag inserts
    // hidden ones as well.
    const std::vector<GeneratorCase> cases = {
        {"single, one", LayoutStrategy::SingleDisplay, Plain(1), "d1(1)"},
        {"single, three tabbed", LayoutStrategy::SingleDisplay, Plain(3), "T(1){d1(1),d2(1),d3(1)}"},
        {"single, both hidden", LayoutStrategy::SingleDisplay, Records({0, 0}, {1, 2}), "T(1){}"},
        {"single, nothing held", LayoutStrategy::SingleDisplay, Plain(0), "none"},
        {"two horizontal, one", LayoutStrategy::TwoDisplayHorizontal, Plain(1), "none"},
        {"two horizontal, two", LayoutStrategy::TwoDisplayHorizontal, Plain(2), "H(1)[d1(0.5),d2(0.5)]"},
        {"two horizontal, four", LayoutStrategy::TwoDisplayHorizontal, Plain(4),
         "H(1)[d1(0.5),T(0.5){d2(1),d3(1),d4(1)}]"},
        {"two horizontal, hidden left out", LayoutStrategy::TwoDisplayHorizontal, Records({0, 0, 0}, {2}),
         "H(1)[d1(0.5),d3(0.5)]"},
        {"two vertical", LayoutStrategy::TwoDisplayVertical, Plain(2), "V(1)[d1(0.76000000000000001),d2(0.23999999999999999)]"},
        {"three left", LayoutStrategy::ThreeDisplay1L2R, Plain(3),
         "H(1)[d1(0.66000000000000003),V(" + s + ")[d2(0.5),d3(0.5)]]"},
        {"three left, four", LayoutStrategy::ThreeDisplay1L2R, Plain(4),
         "H(1)[d1(0.66000000000000003),V(" + s + ")[d2(0.5),T(0.5){d3(1),d4(1)}]]"},
        {"three bottom", LayoutStrategy::ThreeDisplay2T1B, Plain(3),
         "V(1)[H(0.76000000000000001)[d1(0.5),d2(0.5)],d3(0.23999999999999999)]"},
        {"three top", LayoutStrategy::ThreeDisplay1T2B, Plain(3),
         "V(1)[d1(0.66000000000000003),H(" + s + ")[d2(0.5),d3(0.5)]]"},
        {"four", LayoutStrategy::FourDisplayGrid, Plain(4), "V(1)[H(0.5)[d1(0.5),d2(0.5)],H(0.5)[d3(0.5),d4(0.5)]]"},
        {"five left", LayoutStrategy::FiveDisplay1L4R, Plain(5),
         "H(1)[d1(0.66000000000000003),V(" + s + ")[H(0.25)[d2(" + h + "),d3(" + h + ")],H(0.25)[d4(" + h + "),d5(" + h +
             ")]]]"},
        {"six, five", LayoutStrategy::SixDisplayGrid, Plain(5), "none"},
        {"six, eight", LayoutStrategy::SixDisplayGrid, Plain(8),
         "V(1)[H(0.5)[d1(0.33333333333333331),d2(0.33333333333333331),d3(0.33333333333333331)],"
         "H(0.5)[d4(0.33333333333333331),d5(0.33333333333333331),T(0.33333333333333331){d6(1),d7(1),d8(1)}]]"},
        {"prioritized, secondaries in a column", LayoutStrategy::Prioritized, Records({5, 3, -1, 2, -2}),
         "H(1)[d1(1),V(1)[d2(1),d4(1)],V(1)[d3(1),d5(1)]]"},
        {"prioritized, five equal", LayoutStrategy::Prioritized, Plain(5), "H(1)[V(1)[d1(1),d3(1),d5(1)],V(1)[d2(1),d4(1)]]"},
        {"prioritized, one", LayoutStrategy::Prioritized, Plain(1), "d1(1)"},
        {"prioritized, one and a secondary", LayoutStrategy::Prioritized, Records({0, -1}), "H(1)[d1(1),d2(1)]"},
        {"prioritized, only secondaries", LayoutStrategy::Prioritized, Records({-1, -2}), "V(1)[d1(1),d2(1)]"},
        {"prioritized, none", LayoutStrategy::Prioritized, Plain(0), "none"},
        {"prioritized by priority", LayoutStrategy::Prioritized, Records({1, 4}), "H(1)[d2(1),d1(1)]"},
        {"dpc, three", LayoutStrategy::PrioritizedDpc, Plain(3),
         "V(1)[d3(" + s + "),H(0.66000000000000003)[d1(0.66000000000000003),d2(0.66000000000000003)]]"},
        {"dpc, one", LayoutStrategy::PrioritizedDpc, Plain(1), "d1(1)"},
        {"six 2 bottom, five", LayoutStrategy::SixDisplay4T2B, Plain(5), "none"},
        {"six 2 bottom, six", LayoutStrategy::SixDisplay4T2B, Plain(6),
         "V(1)[H(" + s + ")[d3(" + s + "),d4(" + s + "),d5(" + s + "),d6(" + s +
             ")],H(0.66000000000000003)[d1(0.66000000000000003),d2(0.66000000000000003)]]"},
        {"six 2 bottom, eight", LayoutStrategy::SixDisplay4T2B, Plain(8),
         "V(1)[H(" + s + ")[d3(" + s + "),d4(" + s + "),d5(" + s + "),d6(" + s +
             ")],H(0.66000000000000003)[T(1){d1(0.66000000000000003),d7(0.66000000000000003),d8(0.66000000000000003)},"
             "d2(0.66000000000000003)]]"},
        {"zig-zag, three new", LayoutStrategy::ZigZag, Plain(3), "H(1)[T(1){d1(1)},V(1)[T(1){d2(1)},T(1){d3(1)}]]"},
        {"zig-zag, seven new fill two columns", LayoutStrategy::ZigZag, Plain(7),
         "H(1)[V(1)[T(1){d1(1)},T(1){d4(1)},T(1){d5(1)}],V(1)[T(1){d2(1)},T(1){d3(1)},T(1){d6(1)},T(1){d7(1)}]]"},
        {"zig-zag, hidden new inserted too", LayoutStrategy::ZigZag, Records({0, 0}, {2}), "H(1)[T(1){d1(1)},T(1){d2(1)}]"},
    };
    // Each row is copied because GenerateLayout changes the records it is given, and the table
    // itself is const.
    for (auto row : cases) {
        SCOPED_TRACE(row.what);
        // Every row starts from an empty tree. This matters for zig-zag, which builds on the
        // current content: here each cell in its result comes from the row's own records.
        Dock::LayoutTree current;
        const auto node = GenerateLayout(row.strategy, current, row.records);
        EXPECT_EQ(Describe(node.get()), row.expected);
        // Records marks all entries as new, so this shows that the flag is cleared for every one
        // of them, including hidden records and those in rows that end in "none".
        for (const WidgetInfo& info : row.records) {
            EXPECT_FALSE(info.isNew) << info.id;
        }
    }
}

TEST(LayoutGeneratorTest, ZigZagKeepsTheCurrentTreeAndRejectsUnknownContent) {
    // No new display: the current top node comes back unchanged and the tree is left without it.
    Dock::LayoutTree current;
    auto top = std::make_unique<Dock::SplitterNode>(1.0, Qt::Vertical);
    top->AddChild(std::make_unique<Dock::WidgetNode>(0.3, nullptr, "a"));
    top->AddChild(std::make_unique<Dock::WidgetNode>(0.7, nullptr, "b"));
    current.SetRoot(std::move(top));
    // The records are called d1 and d2 while the tree holds a and b. With the new flag taken away,
    // neither record may show up in the result, although neither has a cell in the tree.
    auto records = Plain(2);
    for (auto& info : records) {
        info.isNew = false;
    }
    auto node = GenerateLayout(LayoutStrategy::ZigZag, current, records);
    EXPECT_EQ(Describe(node.get()), "V(1)[a(0.29999999999999999),b(0.69999999999999996)]");
    EXPECT_TRUE(current.root->children.empty());

    // A vertical top node gets the new display to its right.
    current.SetRoot(std::move(node));
    // Only d2 is marked, so d1 stays out of the tree. The old vertical node becomes the left child
    // with its weight of 1 untouched, under a new horizontal node.
    records.back().isNew = true;
    node = GenerateLayout(LayoutStrategy::ZigZag, current, records);
    EXPECT_EQ(Describe(node.get()), "H(1)[V(1)[a(0.29999999999999999),b(0.69999999999999996)],T(1){d2(1)}]");

    // The column with fewer cells takes the new display, at the mean weight of its children; among
    // single cells an odd count moves on to the later one.
    Dock::LayoutTree columns;
    // The left column has two cells and the right one three, so f goes left with the weight (0.25
    // + 0.75) / 2 = 0.5. The weights of a and b are not scaled down, and the column then adds up
    // to 1.5. The cells on the right weigh 1.0, so a mean taken from the wrong column would show.
    auto h = std::make_unique<Dock::SplitterNode>(1.0, Qt::Horizontal);
    auto left = std::make_unique<Dock::SplitterNode>(0.5, Qt::Vertical);
    left->AddChild(std::make_unique<Dock::WidgetNode>(0.25, nullptr, "a"));
    left->AddChild(std::make_unique<Dock::WidgetNode>(0.75, nullptr, "b"));
    auto right = std::make_unique<Dock::SplitterNode>(0.5, Qt::Vertical);
    for (const char* id : {"c", "d", "e"}) {
        right->AddChild(std::make_unique<Dock::WidgetNode>(1.0, nullptr, id));
    }
    h->AddChild(std::move(left));
    h->AddChild(std::move(right));
    columns.SetRoot(std::move(h));
    ZigZagLayoutGenerator generator;
    // InsertWidget is called directly and changes the tree in place, which is why the whole tree
    // is described here and not a returned node.
    generator.InsertWidget(columns, "f", nullptr);
    EXPECT_EQ(Describe(columns), "H(1)[V(0.5)[a(0.25),b(0.75),T(0.5){f(1)}],V(0.5)[c(1),d(1),e(1)]]");
    Dock::LayoutTree singles;
    // Both columns are single cells, so c joins the later one. Cell b is wrapped in a vertical
    // splitter that takes over its weight of 0.6, and b and the new tab group each get 0.6 inside
    // it.
    auto row = std::make_unique<Dock::SplitterNode>(1.0, Qt::Horizontal);
    row->AddChild(std::make_unique<Dock::WidgetNode>(0.4, nullptr, "a"));
    row->AddChild(std::make_unique<Dock::WidgetNode>(0.6, nullptr, "b"));
    singles.SetRoot(std::move(row));
    generator.InsertWidget(singles, "c", nullptr);
    EXPECT_EQ(Describe(singles), "H(1)[a(0.40000000000000002),V(0.59999999999999998)[b(0.59999999999999998),T(0.59999999999999998){c(1)}]]");

    // A root with another kind of node on top is not a layout the generator knows.
    struct Odd : Dock::RootNode {};
    Dock::LayoutTree odd;
    odd.SetRoot(std::make_unique<Odd>());
    // EXPECT_THROW checks the type alone. The inner handler compares the message and then throws
    // again; without that second throw the macro would see no exception and fail.
    EXPECT_THROW(
        {
            try {
                generator.InsertWidget(odd, "x", nullptr);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Cannot add widget to layout. Unknown layout content.");
                throw;
            }
        },
        std::runtime_error);
}

TEST(LayoutGeneratorTest, OnlyTheThirteenStrategiesHaveAGenerator) {
    // The valid values run from 0 to 12 without a gap, so 13 is the first one past the end. A
    // strategy added to the enumeration needs a generator and a change to both limits here.
    for (int value = 0; value <= 12; ++value) {
        EXPECT_NE(CreateLayoutGenerator(static_cast<LayoutStrategy>(value)), nullptr) << value;
    }
    EXPECT_EQ(CreateLayoutGenerator(static_cast<LayoutStrategy>(13)), nullptr);
    auto records = Plain(2);
    Dock::LayoutTree current;
    // An unknown strategy gives a null layout and no exception, yet the records still lose their
    // new flag, just as they do for a known strategy that finds too few of them.
    EXPECT_EQ(GenerateLayout(static_cast<LayoutStrategy>(-1), current, records), nullptr);
    EXPECT_FALSE(records.front().isNew);
}

} // namespace LayoutGeneratorTests
