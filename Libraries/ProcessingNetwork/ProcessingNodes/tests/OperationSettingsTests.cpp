// Setting items and the operation settings record: which values an item takes, clones, the
// owner's setters against the user's edits, refused edits, and edits that arrive from a view on
// the GUI thread through the presenter to the model sink's worker.
#include "OperationSettings.h"
#include "SettingItem.h"

#include "ExperimentTestSupport.h"

#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <chrono>
#include <future>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace OperationSettingsTests {

using namespace Qyr::Oskel;
using DataProcessing::OperationSettings;
using Types::ISettingItem;
using Types::SettingDescription;
using Types::SettingItem;

// A tag names a setting by its type: typeid(SigmaTag) is the key under which a record finds the
// item, while ValueType fixes what the item stores.
struct SigmaTag {
    using ValueType = double;
    static SettingDescription Description() { return Types::SettingDescriptions::BlurSigma(); }
};
struct KernelTag {
    using ValueType = unsigned int;
    static SettingDescription Description() { return Types::SettingDescriptions::KernelSize(); }
};
struct ModeTag {
    using ValueType = Types::WindowingMode;
    static SettingDescription Description() { return Types::SettingDescriptions::WindowingMode(); }
    // Lets a plain int in where the item stores an enumeration, so 2 becomes the mode with the
    // value 2. A WindowingMode gives nullopt here and is still taken by the item, so this adds a
    // conversion and does not replace the exact type match.
    static std::optional<Types::WindowingMode> Accept(const std::any& value)
    {
        if (const int* number = std::any_cast<int>(&value))
            return static_cast<Types::WindowingMode>(*number);
        return std::nullopt;
    }
    static constexpr bool IsChoice = true;
};
// A setting without a description of its own.
struct PlainTag {
    using ValueType = double;
};

// An item of the sigma setting whose value is of another type than the setting's.
class ForeignSigma final : public ISettingItem
{
public:
    // The tag says sigma and the value type says float, so a record finds its sigma entry by the
    // tag and then meets a type other than double.
    const std::type_info& ValueType() const override { return typeid(float); }
    const std::type_info& TagType() const override { return typeid(SigmaTag); }
    std::unique_ptr<ISettingItem> Clone() const override { return std::make_unique<ForeignSigma>(); }
    void SetValue(const std::any&) override {}
    void SetValue(const ISettingItem&) override {}
    bool IsWindowingMode() const override { return false; }
    bool ValueEquals(const std::any&) const override { return false; }
    bool Equals(const ISettingItem&) const override { return false; }
};

// A settings view on the GUI thread that keeps every item it is sent.
class RecordingView : public QObject, public View::IOperationSettings
{
public:
    // Takes ownership and appends. Nothing is ever removed, so the size of the list is the number
    // of updates sent to this view.
    void UpdateSettingItem(std::unique_ptr<ISettingItem> item) override { items.push_back(std::move(item)); }
    std::vector<std::unique_ptr<ISettingItem>> items;
};

// The item must not be null. Casting to a reference makes an item of another setting throw
// std::bad_cast rather than give a wrong number.
double SigmaOf(const ISettingItem* item)
{
    return dynamic_cast<const SettingItem<SigmaTag>&>(*item).Get();
}


TEST(SettingItem, TakesOnlyValuesItsTagAccepts)
{
    struct Row {
        const char* name;
        std::function<std::unique_ptr<ISettingItem>()> make;
        std::any offered;
        bool taken;
    };
    const Row rows[] = {
        {"sigma takes a double", [] { return std::make_unique<SettingItem<SigmaTag>>(1.0); }, std::any(2.5), true},
        {"sigma refuses an int", [] { return std::make_unique<SettingItem<SigmaTag>>(1.0); }, std::any(2), false},
        {"kernel refuses an int", [] { return std::make_unique<SettingItem<KernelTag>>(3u); }, std::any(5), false},
        {"kernel takes an unsigned", [] { return std::make_unique<SettingItem<KernelTag>>(3u); }, std::any(5u), true},
        {"mode takes a mode", [] { return std::make_unique<SettingItem<ModeTag>>(Types::WindowingMode::None); },
         std::any(Types::WindowingMode::Hann), true},
        {"mode takes an int", [] { return std::make_unique<SettingItem<ModeTag>>(Types::WindowingMode::None); },
         std::any(2), true},
        {"mode refuses a text", [] { return std::make_unique<SettingItem<ModeTag>>(Types::WindowingMode::None); },
         std::any(std::string("Hann")), false},
    };
    for (const Row& row : rows)
    {
        auto item = row.make();
        // Copied before the offer, because SetValue changes the item in place.
        const auto before = item->Clone();
        item->SetValue(row.offered);
        EXPECT_EQ(item->ValueEquals(row.offered), row.taken) << row.name;
        // Works only because every value that is taken differs from the starting one, such as 2.5
        // against 1.0. A new row that offers the starting value would fail here.
        EXPECT_EQ(item->Equals(*before), !row.taken) << row.name;
    }
}

TEST(SettingItem, ComparesTagAndValueAndClonesItsDescription)
{
    SettingItem<SigmaTag> sigma(1.5);
    // Carries the same value as sigma, so that only the tag can make the two unequal.
    SettingItem<PlainTag> plain(1.5);
    EXPECT_FALSE(sigma.Equals(plain));   // same value, another setting
    EXPECT_FALSE(plain.Equals(sigma));
    EXPECT_TRUE(sigma.Equals(*sigma.Clone()));
    EXPECT_EQ(sigma.TagType(), typeid(SigmaTag));
    EXPECT_EQ(sigma.ValueType(), typeid(double));

    // The tag's description comes with the item and with its clones.
    const auto sigmaClone = sigma.Clone();
    // The description is read through SettingItemBase, since Clone returns the bare interface.
    const auto& described = dynamic_cast<const Types::SettingItemBase&>(*sigmaClone);
    EXPECT_EQ(described.GetDescription().name, "Sigma");
    EXPECT_EQ(described.GetDescription().range, (std::pair<double, double>{0.0, 12.3}));

    // An item without a description clones with the default one.
    EXPECT_FALSE(plain.HasDescription());
    const auto plainClone = plain.Clone();
    const auto& defaulted = dynamic_cast<const Types::SettingItemBase&>(*plainClone);
    ASSERT_TRUE(defaulted.HasDescription());
    const SettingDescription description = defaulted.GetDescription();
    EXPECT_TRUE(description.name.empty() && description.unit.empty() && description.toolTip.empty());
    EXPECT_EQ(description.displayScale, 1.0);
    EXPECT_EQ(description.step, 1.0);
    EXPECT_EQ(description.decimals, 1);
    EXPECT_FALSE(description.choices || description.range || description.defaultValue);
    EXPECT_TRUE(description.flag);

    // Only the choice setting says so; assigning takes the other item's value.
    SettingItem<ModeTag> mode(Types::WindowingMode::Hamming);
    EXPECT_TRUE(mode.IsWindowingMode());
    EXPECT_FALSE(sigma.IsWindowingMode());
    // The numeric value of a mode is that of its enumerator, and Hamming counts as 2.
    EXPECT_EQ(mode.NumericValue(), 2.0);
    sigma.SetValue(plain);   // a double from another setting is still a double
    EXPECT_EQ(sigma.Get(), 1.5);
    sigma.SetValue(SettingItem<KernelTag>(7u));
    EXPECT_EQ(sigma.Get(), 1.5);   // an unsigned is not taken
}

TEST(OperationSettings, OwnersSettersAndFindItem)
{
    OperationSettings settings;
    // Looking up an unknown tag gives null and, unlike a port lookup in a node, is not expected to
    // create anything.
    EXPECT_EQ(settings.FindItem(typeid(SigmaTag)), nullptr);

    settings.SetValue<SigmaTag>(2.0);
    auto* sigma = settings.FindItem<SigmaTag>();
    ASSERT_NE(sigma, nullptr);
    EXPECT_EQ(sigma->GetDescription().name, "Sigma");   // the tag's description on first use
    // Setting an equal value changes nothing in the record but still sends a copy to the view,
    // which the count of seven below relies on.
    settings.SetValue<SigmaTag>(2.0);
    settings.SetValue<SigmaTag>(3.0);
    EXPECT_EQ(settings.FindItem<SigmaTag>(), sigma);    // the same object keeps the new value
    EXPECT_EQ(sigma->Get(), 3.0);

    // SetItem of a known tag: the stored object takes the value, the slots hear nothing.
    int calls = 0;
    // The entry must exist by now, because connecting to a tag the record does not hold throws
    // std::out_of_range.
    settings.ConnectItemChanged<SigmaTag>([&](ISettingItem* const&, const std::any&) { ++calls; });
    settings.SetItem(std::make_unique<SettingItem<SigmaTag>>(4.0));
    EXPECT_EQ(settings.FindItem<SigmaTag>(), sigma);
    EXPECT_EQ(sigma->Get(), 4.0);
    EXPECT_EQ(calls, 0);

    // SetItems: in list order, the later item of one tag wins.
    auto list = std::make_unique<Types::OperationSettings>(nullptr);
    list->AddSettingItem(std::make_unique<SettingItem<KernelTag>>(5u));
    list->AddSettingItem(std::make_unique<SettingItem<SigmaTag>>(6.0));
    list->AddSettingItem(std::make_unique<SettingItem<KernelTag>>(9u));
    settings.SetItems(std::move(list));
    ASSERT_NE(settings.FindItem<KernelTag>(), nullptr);
    EXPECT_EQ(settings.FindItem<KernelTag>()->Get(), 9u);
    EXPECT_EQ(sigma->Get(), 6.0);
    EXPECT_EQ(calls, 0);

    // Every set sent a copy of its own to the view, changed or not.
    RecordingView view;
    // The view is attached only after all the sets and still receives every one of them, so
    // updates sent without a view are kept until one arrives.
    settings.Presenter()->GetViewSource().AttachView(view);
    // Three SetValue calls, one SetItem and three items from the list make seven. The first four
    // are the sigma values compared below.
    ASSERT_EQ(view.items.size(), 7u);
    const double sent[] = {2.0, 2.0, 3.0, 4.0};
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(SigmaOf(view.items[i].get()), sent[i]) << i;
        EXPECT_NE(view.items[i].get(), sigma);
    }
    // The view is declared after the record and so is destroyed first; it has to be detached
    // before that.
    settings.Presenter()->GetViewSource().DetachView(view);
}

TEST(OperationSettings, MissingEntriesAndASecondModelSinkAreRefused)
{
    Threading::BackgroundWorker worker("settings sink");   // outlives the record bound to it
    OperationSettings settings;
    try
    {
        settings.ConnectItemChanged<SigmaTag>([](ISettingItem* const&, const std::any&) {});
        ADD_FAILURE() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        // The text is that of map::at in the Microsoft standard library, so another library would
        // fail this comparison.
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }

    settings.SetModelSink(worker);
    try
    {
        // Refused even though it is the same worker: a record is bound to a model sink once.
        settings.SetModelSink(worker);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "OperationSettings::SetModelSink - sink already initialized.");
    }

    // An edit of a setting the record does not hold changes nothing.
    settings.ChangeSettingItem(std::make_unique<SettingItem<KernelTag>>(3u));
    EXPECT_EQ(settings.FindItem(typeid(KernelTag)), nullptr);
}

TEST(OperationSettings, AnEditReplacesTheItemAndTellsThePreviousValue)
{
    OperationSettings settings;
    settings.SetValue<SigmaTag>(1.0);
    // Kept only to compare addresses. An accepted edit puts another object in its place, so the
    // pointer must not be dereferenced after that.
    auto* before = settings.FindItem(typeid(SigmaTag));
    std::vector<std::pair<double, double>> heard;   // (new, previous)
    // When the slot runs, the record already holds the new item, and the old value comes along as
    // std::any. The any_cast must name the setting's exact value type, or it throws
    // std::bad_any_cast.
    settings.ConnectItemChanged<SigmaTag>([&](ISettingItem* const& item, const std::any& previous) {
        heard.emplace_back(SigmaOf(item), std::any_cast<double>(previous));
    });

    auto edited = std::make_unique<SettingItem<SigmaTag>>(2.5);
    auto* editedObject = edited.get();
    settings.ChangeSettingItem(std::move(edited));
    // The edited object itself moves into the record. This differs from the owner's setters, which
    // write into the stored object and leave earlier pointers valid.
    EXPECT_EQ(settings.FindItem(typeid(SigmaTag)), editedObject);
    EXPECT_NE(editedObject, before);
    EXPECT_EQ(heard, (std::vector<std::pair<double, double>>{{2.5, 1.0}}));

    // A clone has the items with equal values and none of the slots.
    settings.SetValue<KernelTag>(5u);
    const auto clone = settings.Clone();
    auto& copy = dynamic_cast<OperationSettings&>(*clone);
    ASSERT_NE(copy.FindItem<SigmaTag>(), nullptr);
    ASSERT_NE(copy.FindItem<KernelTag>(), nullptr);
    EXPECT_NE(copy.FindItem<SigmaTag>(), settings.FindItem<SigmaTag>());
    EXPECT_TRUE(copy.FindItem<SigmaTag>()->Equals(*settings.FindItem(typeid(SigmaTag))));
    EXPECT_EQ(copy.FindItem<KernelTag>()->Get(), 5u);
    // Each record has a presenter of its own, so a view attached to one does not follow the other.
    EXPECT_NE(copy.Presenter(), settings.Presenter());
    // The clone changes to 7.0 while heard stays at one entry and the original at 2.5, so neither
    // slots nor items are shared.
    copy.ChangeSettingItem(std::make_unique<SettingItem<SigmaTag>>(7.0));
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(copy.FindItem<SigmaTag>()->Get(), 7.0);
    EXPECT_EQ(settings.FindItem<SigmaTag>()->Get(), 2.5);
}

TEST(OperationSettings, EditsOfAnotherTypeOrOutsideTheRangeAreRefused)
{
    struct Row {
        const char* name;
        std::function<std::unique_ptr<ISettingItem>()> edited;
        bool accepted;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Both bounds belong to the range: 12.3 passes and 12.31 does not, 99 passes and 100 does not.
    // NaN is refused even for the plain setting, where there is no range to compare it with.
    const Row rows[] = {
        {"sigma inside", [] { return std::make_unique<SettingItem<SigmaTag>>(3.0); }, true},
        {"sigma at the upper bound", [] { return std::make_unique<SettingItem<SigmaTag>>(12.3); }, true},
        {"sigma at the lower bound", [] { return std::make_unique<SettingItem<SigmaTag>>(0.0); }, true},
        {"sigma above", [] { return std::make_unique<SettingItem<SigmaTag>>(12.31); }, false},
        {"sigma below", [] { return std::make_unique<SettingItem<SigmaTag>>(-0.1); }, false},
        {"sigma NaN", [nan] { return std::make_unique<SettingItem<SigmaTag>>(nan); }, false},
        {"sigma of another value type", [] { return std::make_unique<ForeignSigma>(); }, false},
        {"kernel 99", [] { return std::make_unique<SettingItem<KernelTag>>(99u); }, true},
        {"kernel 100", [] { return std::make_unique<SettingItem<KernelTag>>(100u); }, false},
        {"kernel 0", [] { return std::make_unique<SettingItem<KernelTag>>(0u); }, false},
        {"plain NaN without a range", [nan] { return std::make_unique<SettingItem<PlainTag>>(nan); }, false},
        {"plain without a range", [] { return std::make_unique<SettingItem<PlainTag>>(-1e9); }, true},
    };
    for (const Row& row : rows)
    {
        // A new record for each row, so that an accepted edit cannot change the starting values of
        // the next one.
        OperationSettings settings;
        settings.SetValue<SigmaTag>(1.0);
        settings.SetValue<KernelTag>(3u);
        // The explicit nullopt stores the item without a description, and so without a range.
        settings.SetItem(std::make_unique<SettingItem<PlainTag>>(1.0, std::nullopt));
        auto edited = row.edited();
        // The reference stays valid after the item is moved away, since type_info objects live
        // until the program ends.
        const std::type_info& tag = edited->TagType();
        // Never null here, as the rows use just the three tags set above.
        auto* stored = settings.FindItem(tag);
        const auto kept = stored->Clone();
        int changed = 0;
        std::vector<std::string> refusals;
        settings.ConnectItemChanged(tag, [&](ISettingItem* const&, const std::any&) { ++changed; });
        auto connection = settings.ConnectEditRefused([&](const std::string& reason) { refusals.push_back(reason); });
        RecordingView view;
        settings.Presenter()->GetViewSource().AttachView(view);
        // Attaching has already delivered the copies from the three sets, so anything beyond this
        // count was caused by the edit.
        const std::size_t sentBefore = view.items.size();

        settings.ChangeSettingItem(std::move(edited));
        // Exactly one of the two signals fires for an edit: the change if it is accepted, the
        // refusal if it is not.
        EXPECT_EQ(changed, row.accepted ? 1 : 0) << row.name;
        EXPECT_EQ(refusals.size(), row.accepted ? 0u : 1u) << row.name;
        if (!row.accepted)
        {
            EXPECT_EQ(settings.FindItem(tag), stored) << row.name;
            EXPECT_TRUE(stored->Equals(*kept)) << row.name;
            // rfind with position 0 can match only at the start, so this checks the prefix and
            // leaves the rest of the reason open.
            EXPECT_EQ(refusals[0].rfind("Setting \"", 0), 0u) << refusals[0];
            // The view, still showing the refused value, gets the kept one back.
            ASSERT_TRUE(ExperimentTest::PumpUntil([&] { return view.items.size() == sentBefore + 1; })) << row.name;
            // The view gets a copy of the stored value as one more item, hence the last one is
            // compared.
            EXPECT_TRUE(view.items.back()->Equals(*kept)) << row.name;
        }
        settings.Presenter()->GetViewSource().DetachView(view);
    }
}

TEST(OperationSettings, EditsFromTheViewArriveOnTheModelSinksWorker)
{
    Threading::BackgroundWorker worker("settings model");
    std::unique_ptr<OperationSettings> settings;
    std::thread::id workerThread;
    // The record is made and bound on the worker. The test reads settings right after this, so it
    // depends on Call returning only when the lambda has finished.
    worker.Call([&] {
        workerThread = std::this_thread::get_id();
        settings = std::make_unique<OperationSettings>();
        settings->SetValue<ModeTag>(Types::WindowingMode::None);
        settings->SetModelSink(worker);
    });
    // Guards heard and slotThread, which the slot writes on the worker while this thread reads
    // them.
    std::mutex mutex;
    std::vector<std::pair<int, int>> heard;   // (new mode, previous mode)
    std::thread::id slotThread;
    worker.Call([&] {
        settings->ConnectItemChanged<ModeTag>([&](ISettingItem* const& item, const std::any& previous) {
            std::lock_guard lock(mutex);
            slotThread = std::this_thread::get_id();
            heard.emplace_back(static_cast<int>(dynamic_cast<SettingItem<ModeTag>&>(*item).Get()),
                               static_cast<int>(std::any_cast<Types::WindowingMode>(previous)));
        });
    });

    RecordingView view;
    // Held separately because it is used again after the record has been destroyed.
    auto presenter = settings->Presenter();
    presenter->GetViewSource().AttachView(view);
    // The one item is the copy sent by SetValue before the view was attached.
    ASSERT_EQ(view.items.size(), 1u);
    EXPECT_TRUE(view.items[0]->IsWindowingMode());

    // The user picks Hann, then an out-of-range kernel edit of an unknown setting is dropped.
    auto edit = view.items[0]->Clone();
    edit->SetValue(std::any(1));
    presenter->GetModelSource().ChangeSettingItem(std::move(edit));
    presenter->GetModelSource().ChangeSettingItem(std::make_unique<SettingItem<KernelTag>>(500u));
    // The slot runs on another thread, so the test pumps its own messages until the edit has been
    // heard.
    ASSERT_TRUE(ExperimentTest::PumpUntil([&] {
        std::lock_guard lock(mutex);
        return !heard.empty();
    }));
    worker.Call([] {});   // the second edit has run too
    {
        std::lock_guard lock(mutex);
        // A single entry, from None (0) to Hann (1): the kernel edit has reached no slot.
        EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{1, 0}}));
        EXPECT_EQ(slotThread, workerThread);
    }
    worker.Call([&] { EXPECT_EQ(settings->FindItem(typeid(KernelTag)), nullptr); });

    presenter->GetViewSource().DetachView(view);
    // Destroyed on the worker that runs its edits, so no edit can be under way at that moment.
    worker.Call([&] { settings.reset(); });
    // An edit after the record is gone reaches nothing.
    presenter->GetModelSource().ChangeSettingItem(std::make_unique<SettingItem<ModeTag>>(Types::WindowingMode::Hamming));
    // Work on the worker runs in turn, so once this empty call returns, a late edit would have run
    // as well.
    worker.Call([] {});
}

TEST(OperationSettings, ARecordDestroyedElsewhereWaitsForTheEditRunningOnItsWorker)
{
    Threading::BackgroundWorker worker("settings model");
    auto settings = std::make_unique<OperationSettings>();
    settings->SetValue<SigmaTag>(1.0);
    settings->SetModelSink(worker);
    std::mutex mutex;
    std::vector<std::string> order;
    // Called from the worker and from the destroying thread, hence the lock.
    auto note = [&](const char* what) {
        std::lock_guard lock(mutex);
        order.push_back(what);
    };
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    // The slot reports that it has started and then blocks its worker. A promise can be set only
    // once, so this slot can serve a single edit.
    settings->ConnectItemChanged<SigmaTag>([&](ISettingItem* const&, const std::any&) {
        entered.set_value();
        released.wait();
        note("slot done");
    });
    auto presenter = settings->Presenter();
    presenter->GetModelSource().ChangeSettingItem(std::make_unique<SettingItem<SigmaTag>>(2.0));
    // From here on the edit is known to be inside the slot, so the destruction below starts while
    // it is running.
    entered.get_future().wait();

    // Needs its own thread, because reset blocks until the slot returns. On the test thread it
    // would never get to set release, and both would wait forever.
    std::thread destroyer([&] {
        settings.reset();
        note("record gone");
    });
    // Gives the destroyer time to get into reset. Without the wait in the destructor, "record
    // gone" would be noted during this pause and come first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
    destroyer.join();
    // After the join both notes are in and nobody writes any more, so the list is read without the
    // lock.
    EXPECT_EQ(order, (std::vector<std::string>{"slot done", "record gone"}));
}

} // namespace OperationSettingsTests
