/*
 * Checks how a set of model capabilities and a set of view objects are kept in step through lists
 * of shared presenters. A model set turns the capabilities it holds into such a list. A view set
 * compares the list with the presenters of its own objects, has CreateCapability build what is
 * missing and deletes what is no longer named. Bound to an ICapable, it takes its lists from the
 * announcements of m_capabilityPresenters and writes its own Add and Remove back there. The fakes
 * just hand out a stored presenter, while counters record signals, creations and live view
 * objects.
 */
#include "Threading/Capabilities.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace CapabilitiesTests {

using namespace Qyr::Oskel::Threading;

namespace {

class FakePresenter : public BasePresenter
{
};

class FakeCapability : public ICapability
{
public:
    explicit FakeCapability(std::shared_ptr<BasePresenter> p)
        : m_presenter(std::move(p))
    {
    }
    std::shared_ptr<BasePresenter> GetPresenter() override { return m_presenter; }

private:
    std::shared_ptr<BasePresenter> m_presenter;
};

// Shared by the whole file and compared with absolute numbers, so a view object that outlived its
// test would upset the later ones.
int g_aliveViews = 0;

// Needs both bases: the set owns its objects as QObject, and an update reads their presenters
// through BaseView.
class CapabilityView : public QObject, public BaseView
{
public:
    explicit CapabilityView(std::shared_ptr<BasePresenter> p)
        : m_presenter(std::move(p))
    {
        ++g_aliveViews;
    }
    ~CapabilityView() override { --g_aliveViews; }
    std::shared_ptr<BasePresenter> GetPresenter() const override { return m_presenter; }

private:
    std::shared_ptr<BasePresenter> m_presenter;
};

// A view set that counts what it creates and what its signals say.
class CountingCapabilities : public ViewCapabilities
{
public:
    CountingCapabilities() { Count(); }
    explicit CountingCapabilities(ICapable& capable)
        : ViewCapabilities(capable)
    {
        Count();
    }
    using ViewCapabilities::UpdateCapabilities;

    // Counts calls of CreateCapability, so an object handed in through Add raises `added` but not
    // `created`.
    int created = 0;
    int changed = 0;
    int added = 0;
    int removed = 0;

protected:
    std::unique_ptr<QObject> CreateCapability(const std::shared_ptr<BasePresenter>& presenter) override
    {
        ++created;
        return std::make_unique<CapabilityView>(presenter);
    }

private:
    // Called from both constructors after the base is built. With `this` as the context object,
    // the connections end together with the set.
    void Count()
    {
        connect(this, &ViewCapabilities::CapabilitiesChanged, [this] { ++changed; });
        connect(this, &ViewCapabilities::Added, [this](QObject&) { ++added; });
        connect(this, &ViewCapabilities::Removed, [this](QObject&) { ++removed; });
    }
};

class Capable : public ICapable
{
};

std::shared_ptr<BasePresenter> NewPresenter()
{
    return std::make_shared<FakePresenter>();
}

} // namespace

TEST(ModelCapabilities, AddAlwaysAnnouncesRemoveOnlyWhatIsHeld)
{
    ModelCapabilities set;
    int changes = 0;
    set.ConnectCapabilitiesChangedSignal([&] { ++changes; });
    EXPECT_TRUE(set.GetPresenters().empty());

    auto p1 = NewPresenter();
    auto p2 = NewPresenter();
    ICapability* c1 = set.Add(std::make_unique<FakeCapability>(p1));
    set.Add(std::make_unique<FakeCapability>(p2));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(set.GetPresenters(), (PresenterList{p1, p2}));

    // Shares p1 with the held c1 but is another object. The count staying at 2 shows that Remove
    // looks for the capability itself, not for its presenter.
    FakeCapability stranger(p1);
    set.Remove(&stranger);
    EXPECT_EQ(changes, 2);
    set.Remove(c1);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(set.GetPresenters(), (PresenterList{p2}));
}

TEST(ModelCapabilities, MovingTheSetMovesItsSignal)
{
    ModelCapabilities a;
    int changes = 0;
    a.ConnectCapabilitiesChangedSignal([&] { ++changes; });
    // The handler was connected through `a`, yet it must fire for an Add on `b`: the subscription
    // travels with the contents.
    ModelCapabilities b = std::move(a);
    b.Add(std::make_unique<FakeCapability>(NewPresenter()));
    EXPECT_EQ(changes, 1);
}

// Each row fills the set, then applies a second list. For "two new, one vanished", p0 and p1 are
// held and the list names p0 and two new presenters: two creations and one deletion give three
// change signals and 2 - 1 + 2 = 3 live objects. Emptying the set is announced once, not once per
// object, so two deletions there give `changed` 1.
TEST(ViewCapabilities, UpdateCreatesAndDeletesToMatchTheList)
{
    struct Row
    {
        const char* name;
        int before;          // presenters held before the update (taken from a pool of 3)
        std::vector<int> list;   // indexes into the pool; -1 a new presenter
        int created;
        int changed;
        int held;   // view objects alive afterwards
    };
    const Row rows[] = {
        {"empty list deletes all", 2, {}, 0, 1, 0},
        {"unchanged list does nothing", 2, {0, 1}, 0, 0, 2},
        {"two new, one vanished", 2, {0, -1, -1}, 2, 3, 3},
        {"duplicate presenter gets one object", 0, {0, 0}, 1, 1, 1},
        {"empty stays empty", 0, {}, 0, 0, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<std::shared_ptr<BasePresenter>> pool{NewPresenter(), NewPresenter(), NewPresenter()};
        CountingCapabilities set;
        set.UpdateCapabilities(PresenterList(pool.begin(), pool.begin() + row.before));
        // The filling update has counted too, so the counters restart before the update under
        // test.
        set.created = set.changed = 0;
        PresenterList list;
        for (int i : row.list)
            list.push_back(i < 0 ? NewPresenter() : pool[static_cast<std::size_t>(i)]);
        set.UpdateCapabilities(list);
        EXPECT_EQ(set.created, row.created);
        EXPECT_EQ(set.changed, row.changed);
        EXPECT_EQ(g_aliveViews, row.held);
        set.created = set.changed = 0;
        // Works because `list` keeps the presenters made for the -1 entries. Building the list
        // anew would bring in unknown presenters and create objects again.
        set.UpdateCapabilities(list);   // applying the same list again changes nothing
        EXPECT_EQ(set.created, 0);
        EXPECT_EQ(set.changed, 0);
    }
}

TEST(ViewCapabilities, RemoveKeepsTheObjectAliveDuringBothSignals)
{
    CountingCapabilities set;
    auto* object = set.Add(std::make_unique<CapabilityView>(NewPresenter()));
    bool aliveInRemoved = false;
    QObject::connect(&set, &ViewCapabilities::Removed, [&](QObject& o) {
        aliveInRemoved = (&o == object) && g_aliveViews == 1;
    });
    QObject other;
    set.Remove(other);   // not held: nothing
    EXPECT_EQ(set.removed, 0);
    set.Remove(*object);
    EXPECT_EQ(set.added, 1);
    EXPECT_EQ(set.removed, 1);
    // One change from Add and one from Remove, each besides its own Added or Removed signal.
    EXPECT_EQ(set.changed, 2);
    EXPECT_TRUE(aliveInRemoved);
    EXPECT_EQ(g_aliveViews, 0);   // deleted after both signals
}

// A plain QObject can be added, but it has no presenter to compare. The next update throws instead
// of skipping it.
TEST(ViewCapabilities, NonViewObjectRaisesBadCast)
{
    CountingCapabilities set;
    set.Add(std::make_unique<QObject>());
    EXPECT_THROW(set.UpdateCapabilities({NewPresenter()}), std::bad_cast);
}

TEST(ViewCapabilitiesBound, FollowsLaterAnnouncementsOnly)
{
    Capable capable;
    auto p1 = NewPresenter();
    capable.m_capabilityPresenters.Set({p1});
    CountingCapabilities set(capable);
    EXPECT_EQ(set.created, 0);   // the current value is not applied

    // The set still holds nothing here, because p1 was announced before it was bound. This list
    // therefore creates objects for p1 and p2 alike.
    auto p2 = NewPresenter();
    capable.m_capabilityPresenters.Set({p1, p2});
    EXPECT_EQ(set.created, 2);
    capable.m_capabilityPresenters.Set({p2});
    EXPECT_EQ(set.changed, 3);   // two creations, one removal
}

TEST(ViewCapabilitiesBound, AddAndRemoveWriteBackIntoTheTrait)
{
    Capable capable;
    auto p1 = NewPresenter();
    capable.m_capabilityPresenters.Set({p1});
    CountingCapabilities set(capable);
    int announcements = 0;
    // Connected after the first Set, so the final count of 3 is made up of two Adds and one
    // Remove.
    capable.m_capabilityPresenters.Changed().connect([&](const std::any&) { ++announcements; });

    // The write-back makes the trait announce {p1, p1} to this same set. The new object must count
    // as held by then, or the echo would have a second one created for p1.
    auto* object = set.Add(std::make_unique<CapabilityView>(p1));   // appended even though present
    EXPECT_EQ(capable.m_capabilityPresenters.Get(), (PresenterList{p1, p1}));
    EXPECT_EQ(set.created, 0);   // the echo matches the held objects: nothing created

    auto* stranger = set.Add(std::make_unique<CapabilityView>(NewPresenter()));
    EXPECT_EQ(capable.m_capabilityPresenters.Get().size(), 3u);

    set.Remove(*object);   // erases every entry of p1
    EXPECT_EQ(capable.m_capabilityPresenters.Get().size(), 1u);
    EXPECT_NE(capable.m_capabilityPresenters.Get()[0], p1);
    EXPECT_EQ(announcements, 3);
    (void)stranger;
}

TEST(ViewCapabilitiesBound, MistypedAnnouncementRaisesBadAnyCast)
{
    Capable capable;
    CountingCapabilities set(capable);
    // Fires the signal directly, past the typed Set, with an int where a presenter list is
    // expected. The exception passes through the signal to whoever emitted it.
    EXPECT_THROW(capable.m_capabilityPresenters.Changed()(std::any(42)), std::bad_any_cast);
}

} // namespace CapabilitiesTests
