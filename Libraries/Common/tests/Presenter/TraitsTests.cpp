/*
 * Checks traits on a single thread and without a presenter: the tables that map a short name to an
 * item, and the values those items read, write and watch. Each interface registers its members in
 * a static table, and a test either finds an item there by name and applies it to an object, or
 * uses the trait member directly. Both ways lead to the same stored value and the same change
 * signal. Tests of refused registrations build tables of their own, so the shared ones stay as
 * they were initialised.
 */
#include "Presenter/Traits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace TraitsTests {

using namespace Qyr::Oskel::Traits;

namespace TraitTest {

struct IBase
{
    virtual ~IBase() = default;
    Trait<std::string> m_name;
};

// Derives virtually, as capability interfaces do.
struct IDerived : virtual IBase
{
    Trait<bool> m_available{false};
    Trait<double> m_detectorType{0.0};
};

// Has no operator==, so a trait of this type cannot tell whether a new value differs from the old
// one.
struct NoEquality
{
    int v = 0;
};

// One trait for each way of comparing: by value, by pointer identity, not at all, and a plain bool
// for the tests of items and connections.
struct IAll
{
    virtual ~IAll() = default;
    Trait<double> m_value{1.0};
    Trait<std::shared_ptr<int>> m_pointer;
    Trait<NoEquality> m_plain;
    Trait<bool> m_flag{false};
};

} // namespace TraitTest

using TraitTest::IAll;
using TraitTest::IBase;
using TraitTest::IDerived;

} // namespace TraitsTests

namespace Qyr::Oskel::Traits {

template <>
Item<TraitsTests::IBase>::Table Item<TraitsTests::IBase>::s_table = [] {
    Item<TraitsTests::IBase>::Table t(typeid(TraitsTests::IBase));
    Item<TraitsTests::IBase>::AddTrait(t, "Model::IBase::m_name", &TraitsTests::IBase::m_name);
    return t;
}();

// Reads the table of IBase while being initialised, so that one must be defined above it; explicit
// specialisations in one file are initialised in the order of their definitions.
template <>
Item<TraitsTests::IDerived>::Table Item<TraitsTests::IDerived>::s_table = [] {
    Item<TraitsTests::IDerived>::Table t(typeid(TraitsTests::IDerived));
    Item<TraitsTests::IDerived>::AddInherited<TraitsTests::IBase>(t, Item<TraitsTests::IBase>::s_table);
    Item<TraitsTests::IDerived>::AddTrait(t, "Model::IDerived::m_detectorType", &TraitsTests::IDerived::m_detectorType);
    Item<TraitsTests::IDerived>::AddTrait(t, "Model::IDerived::m_available", &TraitsTests::IDerived::m_available);
    return t;
}();

template <>
Item<TraitsTests::IAll>::Table Item<TraitsTests::IAll>::s_table = [] {
    Item<TraitsTests::IAll>::Table t(typeid(TraitsTests::IAll));
    // The key needs no qualifier: a name without a colon is used whole.
    Item<TraitsTests::IAll>::AddTrait(t, "m_value", &TraitsTests::IAll::m_value);
    Item<TraitsTests::IAll>::AddTrait(t, "Model::IAll::m_pointer", &TraitsTests::IAll::m_pointer);
    Item<TraitsTests::IAll>::AddTrait(t, "Model::IAll::m_plain", &TraitsTests::IAll::m_plain);
    Item<TraitsTests::IAll>::AddTrait(t, "Model::IAll::m_flag", &TraitsTests::IAll::m_flag);
    return t;
}();

} // namespace Qyr::Oskel::Traits

namespace TraitsTests {

namespace {

// Takes any map of entries, because the item type differs with the interface, and copies the keys
// to strings so that they are compared as text.
std::vector<std::string> Keys(const auto& entries)
{
    std::vector<std::string> keys;
    for (const auto& [key, item] : entries)
        keys.emplace_back(key);
    return keys;
}

// Returns a marker text when nothing is thrown, so a missing exception fails the comparison with a
// readable message. It accepts every std::exception; a test that cares about the type must use
// EXPECT_THROW.
template <class F>
std::string MessageOf(F&& f)
{
    try
    {
        f();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "(no exception)";
}

} // namespace

TEST(TraitTables, KeysAreTheTextAfterTheLastColon)
{
    // The last row ends in a single colon, which leaves an empty key: one colon is enough to
    // split, and nothing after it is not an error.
    const struct
    {
        const char* qualified;
        const char* key;
    } rows[] = {
        {"Model::IShapeData::m_lineWidth", "m_lineWidth"},
        {"m_plain", "m_plain"},
        {"Model::IShapeData:", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Qyr::Oskel::Traits::Internal::KeyOf(row.qualified), row.key) << row.qualified;
}

TEST(TraitTables, EntriesAreInByteOrderAndIncludeInheritedTraits)
{
    // The order is not that of registration: m_name was inherited first and m_detectorType added
    // before m_available, yet they come out sorted by name.
    EXPECT_EQ(Keys(Item<IDerived>::Entries(Item<IDerived>::s_table)),
              (std::vector<std::string>{"m_available", "m_detectorType", "m_name"}));
    EXPECT_EQ(Keys(Item<IAll>::Entries(Item<IAll>::s_table)),
              (std::vector<std::string>{"m_flag", "m_plain", "m_pointer", "m_value"}));
}

TEST(TraitTables, DuplicateRegistrationsAreRefusedWithTheirKey)
{
    const std::string type = Qyr::Oskel::Traits::Internal::ReadableTypeName(typeid(IDerived));
    Item<IDerived>::Table own(typeid(IDerived));
    Item<IDerived>::AddTrait(own, "A::m_available", &IDerived::m_available);
    // The qualifiers A and B differ but the keys are equal, and the key is what counts. The
    // refused entry leaves the table with its single item.
    EXPECT_EQ(MessageOf([&] { Item<IDerived>::AddTrait(own, "B::m_available", &IDerived::m_available); }),
              "Duplicate trait m_available in " + type);
    EXPECT_EQ(own.items.size(), 1u);

    Item<IDerived>::Table clash(typeid(IDerived));
    Item<IDerived>::AddInherited<IBase>(clash, Item<IBase>::s_table);
    // Registers a different member under an inherited name: the clash is decided by the name and
    // not by what it points to.
    EXPECT_EQ(MessageOf([&] { Item<IDerived>::AddTrait(clash, "X::m_name", &IDerived::m_available); }),
              "Duplicate trait m_name in " + type);
    // Inheriting the same base twice is refused as well, with a message of its own.
    EXPECT_EQ(MessageOf([&] { Item<IDerived>::AddInherited<IBase>(clash, Item<IBase>::s_table); }),
              "Duplicate inherited trait m_name in " + type);
}

TEST(TraitTables, FindOfAnAbsentNameNamesItAndTheInterface)
{
    EXPECT_EQ(MessageOf([] { Item<IAll>::Find(Item<IAll>::s_table, "m_missing"); }),
              "No trait m_missing in " + Qyr::Oskel::Traits::Internal::ReadableTypeName(typeid(IAll)) + " to access");
    // A table with no entries fails in the same way as one that lacks the name; Find throws and
    // does not return null.
    Item<IAll>::Table empty(typeid(IAll));
    EXPECT_THROW(Item<IAll>::Find(empty, "m_value"), std::out_of_range);
}

TEST(TraitSet, AnnouncesOnlyEffectiveChangesAfterStoring)
{
    IAll object;
    std::vector<std::string> log;
    auto& item = Item<IAll>::Find(Item<IAll>::s_table, "m_value");
    // The returned connection is dropped, which does not disconnect the callback. The callback
    // logs the announced value and then the one read back from the object, so an announcement made
    // before storing would log "2.000000/1.000000".
    item.Connect(object, [&](const std::any& v) {
        // The value is stored before the announcement.
        log.push_back(std::to_string(std::any_cast<double>(v)) + "/"
                      + std::to_string(std::any_cast<double>(item.Get(object))));
    });
    object.m_value.Set(1.0);   // equal: nothing
    object.m_value.Set(2.0);
    EXPECT_EQ(log, (std::vector<std::string>{"2.000000/2.000000"}));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    object.m_value.Set(nan);
    object.m_value.Set(nan);   // NaN never equals itself: announced again
    // One entry from setting 2.0 and one for each of the two NaN writes.
    EXPECT_EQ(log.size(), 3u);
}

TEST(TraitSet, PointersCompareByIdentityAndTypesWithoutEqualityAlwaysAnnounce)
{
    IAll object;
    int pointerChanges = 0, plainChanges = 0;
    object.m_pointer.Changed().connect([&](const std::any&) { ++pointerChanges; });
    object.m_plain.Changed().connect([&](const std::any&) { ++plainChanges; });
    auto a = std::make_shared<int>(1);
    object.m_pointer.Set(a);
    object.m_pointer.Set(a);
    // Counted from a null pointer: setting a is the first change, setting it again is none, and a
    // new pointer to an equal int is the second.
    object.m_pointer.Set(std::make_shared<int>(1));   // equal object, other pointer
    EXPECT_EQ(pointerChanges, 2);
    // Writes back the value it already has; without an equality operator each such write is
    // announced.
    object.m_plain.Set(object.m_plain.Get());
    object.m_plain.Set(object.m_plain.Get());
    EXPECT_EQ(plainChanges, 2);
}

TEST(TraitSet, ItemSetWithAMistypedValueChangesNothing)
{
    IAll object;
    int changes = 0;
    object.m_flag.Changed().connect([&](const std::any&) { ++changes; });
    const auto& item = Item<IAll>::Find(Item<IAll>::s_table, "m_flag");
    // any_cast needs the exact type, so an int is not converted to bool. The cast fails before
    // anything is stored or announced, and an empty any is treated alike.
    EXPECT_THROW(item.Set(object, std::any(1)), std::bad_any_cast);
    EXPECT_THROW(item.Set(object, std::any()), std::bad_any_cast);
    item.Set(object, std::any(true));
    EXPECT_TRUE(object.m_flag.Get());
    EXPECT_EQ(changes, 1);
}

TEST(TraitSet, BlockedConnectionMissesChangesUntilUnblocked)
{
    IAll object;
    std::vector<bool> seen;
    auto conn = Item<IAll>::Find(Item<IAll>::s_table, "m_flag").Connect(object, [&](const std::any& v) {
        seen.push_back(std::any_cast<bool>(v));
    });
    {
        // The change made under the blocker is stored but not delivered later. Had it not been
        // stored, setting false below would equal the starting value and announce nothing.
        fastsignals::advanced_connection_blocker blocker(conn);
        object.m_flag.Set(true);
    }
    object.m_flag.Set(false);
    EXPECT_EQ(seen, (std::vector<bool>{false}));
}

TEST(TraitSet, ModifyAnnouncesWhenTheValueChanged)
{
    // Has no table: a trait works as a plain member, and tables are needed only for access by
    // name.
    struct IList
    {
        Trait<std::vector<int>> m_list;
    } object;
    int changes = 0;
    object.m_list.Changed().connect([&](const std::any&) { ++changes; });
    object.m_list.Modify([](std::vector<int>& v) { v.push_back(1); });
    // The function leaves the list as it was, so Modify finds no difference and stays silent.
    object.m_list.Modify([](std::vector<int>&) {});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(object.m_list.Get(), (std::vector<int>{1}));
}

// C++ does not convert a member pointer of a virtual base to one of the derived class, so an
// inherited item has to reach the member through the object. Writing with the derived item and
// reading with the base item shows that both end at one value.
TEST(TraitItems, InheritedItemsReachTheSameMemberThroughAVirtualBase)
{
    IDerived object;
    const auto& derived = Item<IDerived>::Find(Item<IDerived>::s_table, "m_name");
    const auto& base = Item<IBase>::Find(Item<IBase>::s_table, "m_name");
    int changes = 0;
    auto conn = derived.Connect(object, [&](const std::any&) { ++changes; });
    derived.Set(object, std::any(std::string("stem")));
    EXPECT_EQ(std::any_cast<std::string>(base.Get(object)), "stem");
    EXPECT_EQ(object.m_name.Get(), "stem");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(derived.ValueType(), typeid(std::string));
}

TEST(TraitItems, CompatibleChecksKeysAndValueTypesOneWay)
{
    using Entries = std::map<id, const Item<IAll>*>;
    const auto all = Item<IAll>::Entries(Item<IAll>::s_table);
    Entries fewer = all;
    fewer.erase("m_flag");
    Entries retyped = all;
    // The key m_flag stays but now leads to the item of m_value, so bool meets double.
    retyped["m_flag"] = &Item<IAll>::Find(Item<IAll>::s_table, "m_value");

    EXPECT_TRUE(Compatible(Entries{}, Entries{}));
    // Each key on the left must exist on the right with the same value type, while extra keys on
    // the right do not matter. An empty left side therefore always fits.
    EXPECT_TRUE(Compatible(fewer, all));
    EXPECT_FALSE(Compatible(all, fewer));
    EXPECT_FALSE(Compatible(all, retyped));
}

} // namespace TraitsTests
