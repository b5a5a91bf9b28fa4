#include "Markers/LabelGenerator.h"
#include "Markers/LabelledObject.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <string>
#include <vector>

namespace LabelGeneratorTests {

using Qyr::Oskel::DataModel::LabelGenerator;
using Qyr::Oskel::DataModel::LabelledObject;

// Counts its label notifications.
class Item : public LabelledObject
{
public:
    Item() = default;
    explicit Item(std::wstring label) : LabelledObject(std::move(label)) {}
    int notified = 0;

private:
    void OnLabelChanged() override { ++notified; }
};

// One step of a scenario on a generator with the prefix "Position #": add item `index` (giving it
// `preset` first when not empty), remove it, or remove all; then item `index` must carry `expect`.
enum class Step { Add, AddTwice, Remove, RemoveAll, SetLabel };
struct Action
{
    Step step;
    int index;
    std::wstring value; // the preset label for Add, the new label for SetLabel
    std::wstring expect;
};
struct Scenario
{
    const char* name;
    std::vector<Action> actions;
};

TEST(LabelGenerator, ScenariosGiveTheSmallestFreeNumber)
{
    const std::vector<Scenario> scenarios = {
        {"first object gets 1", {{Step::Add, 0, L"", L"Position #1"}}},
        {"numbers 1 and 3 taken: 2, then 4",
         {{Step::Add, 0, L"Position #1", L"Position #1"},
          {Step::Add, 1, L"Position #3", L"Position #3"},
          {Step::Add, 2, L"", L"Position #2"},
          {Step::Add, 3, L"", L"Position #4"}}},
        {"a removed number is handed out again",
         {{Step::Add, 0, L"", L"Position #1"},
          {Step::Add, 1, L"", L"Position #2"},
          {Step::Add, 2, L"", L"Position #3"},
          {Step::Remove, 1, L"", L"Position #2"},
          {Step::Add, 3, L"", L"Position #2"}}},
        {"a preset label is kept even when it collides",
         {{Step::Add, 0, L"", L"Position #1"},
          {Step::Add, 1, L"Position #1", L"Position #1"},
          {Step::Add, 2, L"Position #2", L"Position #2"},
          {Step::Remove, 0, L"", L"Position #1"},
          {Step::Add, 3, L"", L"Position #3"}}},
        {"letter case counts",
         {{Step::Add, 0, L"position #1", L"position #1"}, {Step::Add, 1, L"", L"Position #1"}}},
        {"an object listed twice goes with one removal",
         {{Step::AddTwice, 0, L"", L"Position #1"},
          {Step::Remove, 0, L"", L"Position #1"},
          {Step::Add, 1, L"", L"Position #1"}}},
        {"removing all keeps labels, frees numbers",
         {{Step::Add, 0, L"", L"Position #1"},
          {Step::Add, 1, L"", L"Position #2"},
          {Step::RemoveAll, 1, L"", L"Position #2"},
          {Step::Add, 2, L"", L"Position #1"}}},
        {"SetLabel may duplicate; the generator accepts it",
         {{Step::Add, 0, L"", L"Position #1"},
          {Step::Add, 1, L"", L"Position #2"},
          {Step::SetLabel, 1, L"Position #1", L"Position #1"},
          {Step::Add, 2, L"", L"Position #2"}}},
        {"an unlisted object's label blocks nothing",
         {{Step::Add, 0, L"", L"Position #1"}, {Step::Remove, 0, L"", L"Position #1"}, {Step::Add, 1, L"", L"Position #1"}}},
    };

    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        std::deque<Item> items(8);
        LabelGenerator generator(L"Position #");
        for (const auto& action : scenario.actions) {
            Item& item = items[action.index];
            switch (action.step) {
            case Step::Add:
            case Step::AddTwice: {
                if (!action.value.empty())
                    item = Item(action.value);
                const bool preset = item.HasLabel();
                generator.AddLabelledObject(&item);
                if (action.step == Step::AddTwice)
                    generator.AddLabelledObject(&item);
                // A generated label notifies once; a preset one never.
                EXPECT_EQ(item.notified, preset ? 0 : 1);
                break;
            }
            case Step::Remove: generator.RemoveLabelledObject(&item); break;
            case Step::RemoveAll: generator.RemoveAllLabelledObjects(); break;
            case Step::SetLabel: item.SetLabel(action.value); break;
            }
            EXPECT_EQ(item.GetLabel(), action.expect);
        }
    }
}

TEST(LabelGenerator, LabelIsSetBeforeTheObjectIsListed)
{
    // A listener that adds a second object from the first one's notification: the first is not
    // listed yet, so the second one takes the same number.
    struct Reentrant : LabelledObject
    {
        LabelGenerator* generator = nullptr;
        LabelledObject* other = nullptr;
        void OnLabelChanged() override
        {
            if (other != nullptr)
                generator->AddLabelledObject(std::exchange(other, nullptr));
        }
    };
    LabelGenerator generator(L"P");
    Item second;
    Reentrant first;
    first.generator = &generator;
    first.other = &second;
    generator.AddLabelledObject(&first);
    EXPECT_EQ(first.GetLabel(), L"P1");
    EXPECT_EQ(second.GetLabel(), L"P1");
}

TEST(LabelGenerator, CopyHoldsTheSameObjects)
{
    Item a;
    LabelGenerator generator(L"#");
    generator.AddLabelledObject(&a);
    LabelGenerator copy = generator;
    Item b;
    copy.AddLabelledObject(&b);
    EXPECT_EQ(b.GetLabel(), L"#2");
    // Copying an object copies its label without a notification.
    Item c = a;
    EXPECT_EQ(c.GetLabel(), L"#1");
    EXPECT_EQ(c.notified, 1); // the count travelled with the copy, no new notification
}

} // namespace LabelGeneratorTests
