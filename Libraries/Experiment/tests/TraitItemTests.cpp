/*
 * Exercises Traits::Item, which reads, writes and watches a trait of an object by name, with
 * std::any as the carrier. A test finds the item with ItemOf, connects a Watch to it and calls
 * Set; the Watch collects the announced values, so their number tells whether Set took the new
 * value for a change. Other tests use Get for copies and fill a table of their own with AddTrait
 * to see a duplicate name refused. No event loop runs here, so an announcement has to arrive
 * before Set returns.
 */
#include "Presenter/CapabilityInterfaces.h"
#include "Presenter/ShapeData.h"
#include "Presenter/ViewCallInterfaces.h"

#include <gtest/gtest.h>

#include <QObject>

#include <any>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace TraitItemTests {

using namespace Qyr::Oskel;
namespace Imaging = Qyr::Imaging;

namespace TraitItemTest {

// A role with one compared field, so that two roles of the same class can be equal or different.
struct Role : Types::OverlayRoleBase
{
    explicit Role(int v)
        : value(v)
    {
    }
    // The downcast is valid only if other is a Role as well, so the classes have to be compared
    // before this is called.
    bool EqualFields(const Types::OverlayRoleBase& other) const override
    {
        return static_cast<const Role&>(other).value == value;
    }
    int value;
};

// Differs from Role by class alone; it brings no EqualFields of its own.
struct OtherRole : Types::OverlayRoleBase
{
};

// Adds nothing to the interface, so its traits start at the interface's defaults, which the first
// rows below rely on.
struct Shapes : Model::IShapeData
{
};

// A complete presenter class that can be created and deleted here; its address is what matters.
struct Detector : Threading::BasePresenter
{
};

// Takes the short trait name, such as "m_color", without the class in front of it.
template <class I>
const Traits::Item<I>& ItemOf(const char* name)
{
    return Traits::Item<I>::Find(Traits::Item<I>::s_table, name);
}

// Counts the announcements of one trait item.
template <class I>
struct Watch
{
    // The slot captures this, so a Watch has to stay at the address where it was built.
    Watch(I& object, const char* name)
        : connection(ItemOf<I>(name).Connect(object, [this](const std::any& v) { values.push_back(v); }))
    {
    }
    std::vector<std::any> values;
    // Declared after values: it is built once the vector exists and disconnects before the vector
    // is destroyed.
    fastsignals::advanced_scoped_connection connection;
};

} // namespace TraitItemTest

using namespace TraitItemTest;

// One Shapes object goes through all rows, so a row is judged against the value the rows before it
// left behind. Reordering or inserting rows can change what the later ones expect.
TEST(TraitItems, EqualityDecidesWhetherASetAnnounces)
{
    Shapes shapes;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Differs from the default font in weight and second name, which the font comparison leaves
    // out; bigger differs in size, which counts.
    Types::Font heavier = Types::DefaultFont;
    heavier.weight = 75;
    heavier.secondName = "other";
    Types::Font bigger = Types::DefaultFont;
    bigger.size = 14.0;

    struct Row
    {
        const char* name;
        const char* trait;
        std::any value;
        bool announces;
    };
    // The first row of a trait compares with its default: width 2.0, opaque green, an empty label,
    // an empty role. After "new width" the width is 3.0, so NaN is a change, and NaN again is one
    // too because NaN never equals itself. Roles and shapes are compared by class and then by
    // content: Role(1) over Role(1) is silent, OtherRole over Role(1) is not.
    const std::vector<Row> rows = {
        {"same width", "m_lineWidth", 2.0, false},
        {"new width", "m_lineWidth", 3.0, true},
        {"NaN width", "m_lineWidth", nan, true},
        {"NaN again", "m_lineWidth", nan, true},
        {"font differing in weight and second name", "m_font", heavier, false},
        {"font of another size", "m_font", bigger, true},
        {"same colour", "m_color", Imaging::rgba_type<unsigned char>{0, 255, 0, 255}, false},
        {"new alpha", "m_color", Imaging::rgba_type<unsigned char>{0, 255, 0, 128}, true},
        {"same label", "m_label", std::wstring(), false},
        {"new label", "m_label", std::wstring(L"Area #1"), true},
        {"empty role stays", "m_role", polymorphic_value<Types::OverlayRoleBase>(), false},
        {"role set", "m_role", polymorphic_value<Types::OverlayRoleBase>(Role(1)), true},
        {"equal role", "m_role", polymorphic_value<Types::OverlayRoleBase>(Role(1)), false},
        {"role of another class", "m_role", polymorphic_value<Types::OverlayRoleBase>(OtherRole()), true},
        {"role emptied", "m_role", polymorphic_value<Types::OverlayRoleBase>(), true},
        {"shape set", "m_pShapeTrait", polymorphic_value<Types::Shape>(Types::LineShape({0, 0}, {1, 1})), true},
        {"equal shape", "m_pShapeTrait", polymorphic_value<Types::Shape>(Types::LineShape({0, 0}, {1, 1})), false},
        {"other shape class", "m_pShapeTrait",
         polymorphic_value<Types::Shape>(Types::RectangleShape(0, 0, 1, 1, 0)), true},
        {"locked", "m_isLocked", true, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new Watch for each row keeps the count at 0 or 1; the one before it disconnected at
        // the end of its round.
        Watch<Model::IShapeData> watch(shapes, row.trait);
        ItemOf<Model::IShapeData>(row.trait).Set(shapes, row.value);
        // An ASSERT, because values[0] is read next and must exist.
        ASSERT_EQ(watch.values.size(), row.announces ? 1u : 0u);
        if (row.announces) {
            EXPECT_EQ(watch.values[0].type(), row.value.type()) << "the any holds exactly the trait's type";
        }
    }
    // The font that was refused left everything in place, weight and second name included.
    EXPECT_EQ(shapes.m_font.Get().size, 14.0);
    EXPECT_EQ(shapes.m_font.Get().weight, Types::DefaultFont.weight);
}

// Sets compare by their members and overlay properties by their fields, so an equal value in a
// separate any is not a change.
TEST(TraitItems, CapabilityTraitsCompareByTheirOwnRules)
{
    View::IEnumCapabilities enums;
    Watch<View::IEnumCapabilities> enumWatch(enums, "capabilities");
    const std::set<Types::DisplayCapability> set{Types::DisplayCapability(2), Types::DisplayCapability(17)};
    ItemOf<View::IEnumCapabilities>("capabilities").Set(enums, set);
    ItemOf<View::IEnumCapabilities>("capabilities").Set(enums, set);
    EXPECT_EQ(enumWatch.values.size(), 1u);

    View::IDetectorShapeOverlayCapability overlays;
    Watch<View::IDetectorShapeOverlayCapability> overlayWatch(overlays, "m_BfOverlay");
    Types::DetectorOverlayProperties props;
    props.dimension1 = 0.5;
    ItemOf<View::IDetectorShapeOverlayCapability>("m_BfOverlay").Set(overlays, props);
    ItemOf<View::IDetectorShapeOverlayCapability>("m_BfOverlay").Set(overlays, props);
    props.kind = 3;
    ItemOf<View::IDetectorShapeOverlayCapability>("m_BfOverlay").Set(overlays, props);
    // The first write changes dimension1, the second repeats it, the third changes kind: two
    // announcements from three writes.
    EXPECT_EQ(overlayWatch.values.size(), 2u);
}

TEST(TraitItems, SharedPointersCompareByIdentity)
{
    View::IPositioningCapability positioning;
    Watch<View::IPositioningCapability> watch(positioning, "camera");
    // The camera presenter is only declared here; any presenter object stands in for identity.
    auto first = std::shared_ptr<Presenter::CameraDetector>(
        reinterpret_cast<Presenter::CameraDetector*>(new Detector), [](Presenter::CameraDetector* p) {
            // The pointer is cast back before the delete, since the destructor that has to run is
            // that of Detector, the class the object was created as.
            delete reinterpret_cast<Detector*>(p);
        });
    auto alike = std::shared_ptr<Presenter::CameraDetector>(
        reinterpret_cast<Presenter::CameraDetector*>(new Detector), [](Presenter::CameraDetector* p) {
            delete reinterpret_cast<Detector*>(p);
        });
    const auto& item = ItemOf<View::IPositioningCapability>("camera");
    item.Set(positioning, first);
    item.Set(positioning, std::shared_ptr<Presenter::CameraDetector>(first));   // another pointer, same object
    item.Set(positioning, alike);
    // Empty to first is a change, first to its copy is not, and first to alike is one although
    // both objects were built the same way.
    EXPECT_EQ(watch.values.size(), 2u);
}

TEST(TraitItems, WrongTypesAreRefusedAndNothingChanges)
{
    Shapes shapes;
    View::IContrastModeCapability contrast;
    Watch<Model::IShapeData> watch(shapes, "m_lineWidth");
    // The cast from the any is exact: a float is not widened to double, an empty any is no default
    // value, and an int does not pass for the enum.
    EXPECT_THROW(ItemOf<Model::IShapeData>("m_lineWidth").Set(shapes, std::any(2.5f)), std::bad_any_cast);
    EXPECT_THROW(ItemOf<Model::IShapeData>("m_lineWidth").Set(shapes, std::any()), std::bad_any_cast);
    EXPECT_THROW(ItemOf<View::IContrastModeCapability>("m_projectorMode").Set(contrast, std::any(2)),
                 std::bad_any_cast);
    // The width is still the default, so the refusal came before the value was touched.
    EXPECT_EQ(shapes.m_lineWidth.Get(), 2.0);
    EXPECT_TRUE(watch.values.empty());

    // A value read from one side is accepted unchanged by the other side's item.
    View::IContrastModeCapability other;
    ItemOf<View::IContrastModeCapability>("m_projectorMode").Set(contrast, Types::ProjectorMode::Imaging);
    ItemOf<View::IContrastModeCapability>("m_projectorMode")
        .Set(other, ItemOf<View::IContrastModeCapability>("m_projectorMode").Get(contrast));
    EXPECT_EQ(other.m_projectorMode.Get(), Types::ProjectorMode::Imaging);
}

TEST(TraitItems, GetReturnsAnIndependentCopy)
{
    Shapes shapes;
    shapes.m_pShapeTrait.Set(polymorphic_value<Types::Shape>(Types::LineShape({0, 0}, {1, 1})));
    // Holds its own shape; assigning through held replaces the one inside the any and leaves the
    // trait of shapes alone.
    std::any copy = ItemOf<Model::IShapeData>("m_pShapeTrait").Get(shapes);
    auto& held = std::any_cast<polymorphic_value<Types::Shape>&>(copy);
    held = polymorphic_value<Types::Shape>(Types::LineShape({5, 5}, {6, 6}));
    EXPECT_TRUE(*shapes.m_pShapeTrait.Get() == Types::LineShape({0, 0}, {1, 1}));
    // An empty holder reads as an any holding an empty holder.
    Shapes empty;
    const std::any none = ItemOf<Model::IShapeData>("m_role").Get(empty);
    // Two levels of emptiness: the any has a value, and that value is a holder without a role. A
    // reader must test the holder, not the any.
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(std::any_cast<const polymorphic_value<Types::OverlayRoleBase>&>(none));
}

TEST(TraitItems, TablesHaveTheSameNamesOnBothSidesAndRefuseDuplicates)
{
    const auto model = Traits::Item<Model::IShapeData>::Entries(Traits::Item<Model::IShapeData>::s_table);
    const auto view = Traits::Item<View::IShapeData>::Entries(Traits::Item<View::IShapeData>::s_table);
    EXPECT_EQ(model.size(), 9u);
    // Asked in both directions, so a name that one side lacks shows up whichever table comes
    // first.
    EXPECT_TRUE(Traits::Compatible(model, view));
    EXPECT_TRUE(Traits::Compatible(view, model));
    EXPECT_NO_THROW(Presenter::ShapeData());
    EXPECT_NO_THROW(Presenter::ContrastModeCapability());
    EXPECT_NO_THROW(Presenter::ScanLineCapability());

    // A table of the test's own, so that the entries added here do not end up in the static table
    // the other tests use.
    Traits::TraitTable<Model::IShapeData> table(typeid(Model::IShapeData));
    Traits::Item<Model::IShapeData>::AddTrait(table, "Model::IShapeData::m_color", &Model::IShapeData::m_color);
    try
    {
        Traits::Item<Model::IShapeData>::AddTrait(table, "Model::IShapeData::m_color", &Model::IShapeData::m_color);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::invalid_argument& e)
    {
        // The name in the message has lost its "Model::IShapeData::" prefix: entries are kept
        // under the part after the last "::".
        EXPECT_STREQ(e.what(), "Duplicate trait m_color in Qyr::Oskel::Model::IShapeData");
    }
    // A name without "::" is kept whole, and it need not match the member it leads to. The table
    // still takes entries after the refusal.
    Traits::Item<Model::IShapeData>::AddTrait(table, "plain", &Model::IShapeData::m_label);
    EXPECT_NO_THROW(Traits::Item<Model::IShapeData>::Find(table, "plain"));
}

} // namespace TraitItemTests
