/*
 * Checks how MultiImageModel keeps image entries keyed by name and kind, and when it reports a
 * change of selection or colour. Each model test builds its own model, changes it and reads back
 * entries or collected signals. Signals arrive within the call that causes them, so the tests
 * compare right afterwards without waiting. The conversions between map kinds and display
 * capabilities are checked on ImageContext alone.
 */
#include "Settings/MultiImageModel.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace MultiImageModelTesting {

using namespace Qyr::Oskel;
using DataModel::ImageContext;
using DataModel::MultiImageModel;
using Types::DisplayCapability;
using Types::ElementalMapId;
using Types::ElementalMapType;
using Color = MultiImageModel::Color;

// The two "Fe" ids differ in their kind alone, which shows that the kind is part of the key.
const ElementalMapId FeEds{"Fe", ElementalMapType::EdsElement};
const ElementalMapId FeEels{"Fe", ElementalMapType::EelsElement};
const ElementalMapId Haadf{"HAADF", ElementalMapType::StemDetector};
const ElementalMapId O{"O", ElementalMapType::EdsElement};
const Color Red{255, 0, 0};
const Color Blue{0, 0, 255};

// Records the mix-state signal as "name/kind=state".
struct MixLog {
    // The handler captures this, so the log must stay where it was built. Selecting O, whose kind
    // has the value 2, adds "O/2=1".
    explicit MixLog(MultiImageModel& model)
    {
        connection = model.ConnectMixStateChangedSignal([this](const ElementalMapId& id, const bool& state) {
            entries.push_back(id.first + "/" + std::to_string(static_cast<int>(id.second)) + "=" + (state ? "1" : "0"));
        });
    }
    // Tests declare the log after the model, so it disconnects while the model still exists.
    ~MixLog() { connection.disconnect(); }
    std::vector<std::string> entries;
    fastsignals::connection connection;
};

TEST(MultiImageModel, CapabilityConversions)
{
    struct Row {
        int kind;
        int capability;
    };
    for (const Row row : {Row{0, 0}, Row{1, 16}, Row{2, 14}, Row{3, 15}}) {
        EXPECT_EQ(ImageContext::ToDisplayCapability(ElementalMapType{row.kind}), DisplayCapability{row.capability})
            << row.kind;
        EXPECT_EQ(ImageContext::FromDisplayCapabilities({DisplayCapability{row.capability}}), ElementalMapType{row.kind})
            << row.capability;
    }
    // With several capabilities, 16 gives way: alone it means kind 1, but next to 14, 15 or 0 the
    // other one decides, so {14, 16} gives kind 2. The set is sorted, so the order of writing has
    // no influence.
    struct SetRow {
        std::set<DisplayCapability> capabilities;
        int kind;
    };
    for (const auto& row : {SetRow{{DisplayCapability{14}, DisplayCapability{16}}, 2},
                            SetRow{{DisplayCapability{16}, DisplayCapability{15}}, 3},
                            SetRow{{DisplayCapability{16}, DisplayCapability{0}}, 0}})
        EXPECT_EQ(ImageContext::FromDisplayCapabilities(row.capabilities), ElementalMapType{row.kind}) << row.kind;

    // The values just outside the valid kinds 0 to 3. Reaching ADD_FAILURE means that the
    // conversion returned instead of throwing.
    for (int kind : {-1, 4}) {
        try {
            ImageContext::ToDisplayCapability(ElementalMapType{kind});
            ADD_FAILURE() << kind;
        }
        catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "not supported image type");
        }
    }
    EXPECT_THROW(ImageContext::FromDisplayCapabilities({DisplayCapability{2}, DisplayCapability{5}}), std::runtime_error);
    EXPECT_THROW(ImageContext::FromDisplayCapabilities({}), std::runtime_error);
}

TEST(MultiImageModel, TwoKindsUnderOneName)
{
    MultiImageModel model;
    model.AddImageContext(FeEds, Red, false);
    model.AddImageContext(FeEels, Blue, true);
    EXPECT_EQ(model.GetImageContexts().size(), 2u);
    EXPECT_EQ(model.GetColor(FeEds), Red);
    EXPECT_EQ(model.GetColor(FeEels), Blue);
    // The lookup by name holds as long as one kind is left under it; the lookup by id needs the
    // exact kind.
    EXPECT_TRUE(model.HasImageContext("Fe"));
    model.RemoveImageContext(FeEds);
    EXPECT_TRUE(model.HasImageContext("Fe"));
    EXPECT_FALSE(model.HasImageContext(FeEds));
    model.RemoveImageContext(FeEels);
    EXPECT_FALSE(model.HasImageContext("Fe"));
}

TEST(MultiImageModel, AddingAnExistingEntryKeepsIt)
{
    MultiImageModel model;
    MixLog log(model);
    int colors = 0;
    auto c = model.ConnectColorChangedSignal([&](const ElementalMapId&, const Color&) { ++colors; });
    model.AddImageContext(O, Red, true);
    // The second add changes neither colour nor state: the entry remains red and selected.
    model.AddImageContext(O, Blue, false);
    EXPECT_EQ(model.GetImageContext(O), ImageContext("O", ElementalMapType::EdsElement, Red, true));
    // Setting the colour it already has is silent; the change to Blue is the one that counts.
    model.SetColor(O, Red);
    EXPECT_EQ(colors, 0);
    model.SetColor(O, Blue);
    EXPECT_EQ(colors, 1);
    // Adding an entry as selected doesn't fire the mix-state signal, although removing a selected
    // one does.
    EXPECT_TRUE(log.entries.empty());
    c.disconnect();
}

TEST(MultiImageModel, MissingKeysRaiseTheMapKeyError)
{
    MultiImageModel model;
    model.AddImageContext(O, Red, false);
    // The setters are among the calls that must throw: SetColor and SetSelectionState don't create
    // an entry for an absent id, which the size check at the end confirms.
    const std::vector<std::function<void()>> reads = {
        [&] { model.GetImageContext(Haadf); }, [&] { model.GetColor(Haadf); },
        [&] { model.GetSelectionState(Haadf); }, [&] { model.SetColor(Haadf, Red); },
        [&] { model.SetSelectionState(Haadf, true); },
    };
    for (std::size_t i = 0; i < reads.size(); ++i) {
        try {
            reads[i]();
            ADD_FAILURE() << i;
        }
        catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid map<K, T> key") << i;
        }
    }
    model.RemoveImageContext(Haadf);   // nothing to remove: no failure
    EXPECT_EQ(model.GetImageContexts().size(), 1u);
}

TEST(MultiImageModel, RemovingASelectedEntryFiresWhileItCanStillBeRead)
{
    MultiImageModel model;
    model.AddImageContext(O, Red, true);
    model.AddImageContext(Haadf, Blue, false);
    std::vector<std::string> seen;
    auto c = model.ConnectMixStateChangedSignal([&](const ElementalMapId& id, const bool& state) {
        seen.push_back(id.first + (state ? " on" : " off") + (model.HasImageContext(id) ? " present" : " gone"));
    });
    // The signal comes before the erase, so a handler can still look the entry up. Haadf isn't
    // selected and goes without a signal.
    model.RemoveImageContext(O);
    model.RemoveImageContext(Haadf);
    EXPECT_EQ(seen, (std::vector<std::string>{"O off present"}));
    EXPECT_TRUE(model.GetImageContexts().empty());
    c.disconnect();
}

TEST(MultiImageModel, SetSelectionDeselectsFirst)
{
    MultiImageModel model;
    model.AddImageContext(FeEds, Red, true);
    model.AddImageContext(Haadf, Red, false);
    model.AddImageContext(O, Red, true);
    MixLog log(model);

    // Two passes: first the selected entries Fe and O go off in key order, then the given ids go
    // on in the order of the list. O therefore fires twice though it ends as it began, and the
    // repeated Haadf fires once.
    model.SetSelection({O, Haadf, Haadf});
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Fe/2=0", "O/2=0", "O/2=1", "HAADF/0=1"}));
    log.entries.clear();

    // The second pass stops at FeEels, which is absent. FeEds before it is already on, O after it
    // isn't reached and stays off, and nothing is rolled back.
    EXPECT_THROW(model.SetSelection({FeEds, FeEels, O}), std::out_of_range);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"HAADF/0=0", "O/2=0", "Fe/2=1"}))
        << "the deselection pass and the ids before the absent one have been applied";
    EXPECT_FALSE(model.GetSelectionState(O));
    EXPECT_TRUE(model.GetSelectionState(FeEds));

    log.entries.clear();
    model.SetSelection({});
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Fe/2=0"}));
}

TEST(MultiImageModel, EqualityComparesEntriesOnly)
{
    MultiImageModel a;
    MultiImageModel b;
    a.AddImageContext(O, Red, true);
    b.AddImageContext(O, Red, false);
    EXPECT_FALSE(a == b);
    b.SetSelectionState(O, true);
    // A connected handler on one side must not affect equality; colour and selection state do.
    MixLog log(b);
    EXPECT_TRUE(a == b);
    b.SetColor(O, Color{255, 0, 1});
    EXPECT_FALSE(a == b);
}

} // namespace MultiImageModelTesting
