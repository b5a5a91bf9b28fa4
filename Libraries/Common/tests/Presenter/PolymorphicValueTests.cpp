/*
 * Tests that polymorphic_value copies the object it holds by its dynamic type, and that a Trait
 * around one announces a change only if the held objects differ. Two small classes under an
 * abstract Base serve as contents. The equality defined in Base decides which Set calls reach the
 * connected handler.
 */
#include "Presenter/PolymorphicValue.h"
#include "Presenter/Traits.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

using Qyr::Oskel::polymorphic_value;

namespace PolyValueTest {

struct Base
{
    virtual ~Base() = default;
    virtual std::string Name() const = 0;
    // The type check must come first: Same casts other to this object's own class without
    // checking, which is valid only if both types match. Circle(2.0) and Square(2.0) therefore
    // differ although both hold 2.
    bool operator==(const Base& other) const { return typeid(*this) == typeid(other) && Same(other); }
    virtual bool Same(const Base& other) const = 0;
};

struct Circle : Base
{
    explicit Circle(double r)
        : radius(r)
    {
    }
    std::string Name() const override { return "circle"; }
    bool Same(const Base& other) const override { return static_cast<const Circle&>(other).radius == radius; }
    double radius;
};

struct Square : Base
{
    explicit Square(double s)
        : side(s)
    {
    }
    std::string Name() const override { return "square"; }
    bool Same(const Base& other) const override { return static_cast<const Square&>(other).side == side; }
    double side;
};

struct IHolder
{
    Qyr::Oskel::Traits::Trait<polymorphic_value<Base>> m_shape;
};

} // namespace PolyValueTest

namespace PolymorphicValueTests {

using namespace PolyValueTest;

TEST(PolymorphicValue, CopyClonesByDynamicTypeAndMoveTransfers)
{
    polymorphic_value<Base> a(Circle(2.0));
    polymorphic_value<Base> copy(a);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Name(), "circle");
    EXPECT_NE(copy.get(), a.get());
    // Writing to the copy must leave the original at 2.0, which shows that nothing is shared.
    static_cast<Circle&>(*copy).radius = 5.0;
    EXPECT_EQ(static_cast<const Circle&>(*a).radius, 2.0);

    polymorphic_value<Base> moved(std::move(a));
    EXPECT_FALSE(a);   // NOLINT: moved-from holder is empty by contract
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->Name(), "circle");

    polymorphic_value<Base> empty;
    polymorphic_value<Base> emptyCopy(empty);
    EXPECT_FALSE(emptyCopy);

    // Assigning an empty holder drops the circle held so far.
    moved = emptyCopy;
    EXPECT_FALSE(moved);

    // A holder of the derived class converts and keeps the dynamic type.
    polymorphic_value<Square> square(Square(3.0));
    polymorphic_value<Base> asBase(square);
    ASSERT_TRUE(asBase);
    EXPECT_EQ(asBase->Name(), "square");
    // Copies once more from the Base holder, which must still know how to clone a Square.
    polymorphic_value<Base> again(asBase);
    EXPECT_EQ(again->Name(), "square");
}

TEST(PolymorphicValue, TraitComparesHeldObjects)
{
    IHolder holder;
    std::vector<std::any> announced;
    holder.m_shape.Changed().connect([&](const std::any& v) { announced.push_back(v); });

    struct Row
    {
        const char* name;
        polymorphic_value<Base> value;
        bool announces;
    };
    // The rows form a sequence: each value is compared with the one the row before it left in the
    // trait, so their order matters.
    std::vector<Row> rows;
    rows.push_back({"empty to empty", {}, false});
    rows.push_back({"empty to circle", polymorphic_value<Base>(Circle(1.0)), true});
    rows.push_back({"equal circle", polymorphic_value<Base>(Circle(1.0)), false});
    rows.push_back({"other radius", polymorphic_value<Base>(Circle(2.0)), true});
    // The number stays 2.0, so only the change of class can cause the announcement.
    rows.push_back({"other class", polymorphic_value<Base>(Square(2.0)), true});
    rows.push_back({"back to empty", {}, true});
    for (auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto before = announced.size();
        holder.m_shape.Set(row.value);
        // Counts only what this Set added, as announced keeps growing over the rows.
        EXPECT_EQ(announced.size() - before, row.announces ? 1u : 0u);
        if (row.announces)
        {
            // The announcement holds exactly the trait's type, a clone of the stored value.
            const auto& sent = std::any_cast<const polymorphic_value<Base>&>(announced.back());
            EXPECT_EQ(static_cast<bool>(sent), static_cast<bool>(row.value));
            if (sent) {
                // Separate objects, so a later change to the trait's value can't alter an
                // announcement already sent.
                EXPECT_NE(sent.get(), holder.m_shape.Get().get());
            }
        }
    }
}

} // namespace PolymorphicValueTests
