/*
 * Table-driven tests that pin down how shapes and fonts compare, how polygon areas are computed
 * and where points count as inside a shape. Each table row carries its inputs, the expected result
 * and a name that is streamed into the failure message, so one failing row can be told from the
 * others in its loop. The rows concentrate on limits: NaN, neighbouring doubles, empty or
 * degenerate outlines and points exactly on an edge.
 */
#include "Types/Font.h"
#include "Types/Shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ShapeAndFontTests {

namespace {

using namespace Qyr::Oskel::Types;
using Point = Qyr::Imaging::coordinate<double>;

TEST(Shapes, Equality)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double centre = 1.0;
    // The smallest double above 1.0, so the two centres differ by a single bit.
    const double nextCentre = std::nextafter(centre, 2.0);
    struct Row {
        const char* name;
        bool equal;
        // The rows refer to shapes through the base type, so the shapes must outlive the table and
        // == has to tell the kinds apart.
        const Shape& a;
        const Shape& b;
    };
    const RectangleShape r1(0, 0, 4, 3, 0.5), r2(0, 0, 4, 3, 0.5), r3(0, 0, 4, 3, nan);
    const PolygonShape square({{0, 0}, {4, 0}, {4, 3}, {0, 3}});
    const EllipseShape e1({centre, 2}, 3, 4, 0, false), e2({nextCentre, 2}, 3, 4, 0, false);
    const EllipseShape e3({centre, 2}, std::nextafter(3.0, 4.0), 4, 0, false), e4({centre, 2}, 3, 4, 0, true);
    const AnnularShape a1({5, 5}, 1, 2, {0, 0, 1, 1}), a2({5, 5}, 1, 2, {9, 9, 9, 9}), a3({5, 5}, 1, 3, {});
    // Equality tolerates a tiny shift of the centre but not of a radius, and ignores the rectangle
    // of an annulus. The NaN row compares an object with itself, so == must not return true early
    // on equal addresses.
    const Row rows[] = {
        {"same rectangles", true, r1, r2},
        {"NaN angle", false, r3, r3},
        {"rectangle and polygon", false, r1, square},
        {"centres one bit apart", true, e1, e2},
        {"radii one bit apart", false, e1, e3},
        {"flags differ", false, e1, e4},
        {"annuli differing only in rectangle", true, a1, a2},
        {"annuli with other outer radius", false, a1, a3},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.a == row.b, row.equal) << row.name;
}

TEST(Shapes, PolygonArea)
{
    struct Row {
        const char* name;
        std::vector<Point> points;
        double area;
        double tolerance;
    };
    // Winding must not give a negative area: the clockwise triangle is 2 * 2 / 2 = 2. For the
    // bow-tie a signed corner sum cancels out (0 - 4 + 4 + 0 = 0), which is why it needs sampling
    // and a tolerance.
    const Row rows[] = {
        {"two vertices", {{0, 0}, {1, 1}}, 0.0, 0.0},
        {"open unit square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.0, 0.0},
        {"closed unit square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 1.0, 0.0},
        {"clockwise triangle", {{0, 0}, {0, 2}, {2, 0}}, 2.0, 0.0},
        // A bow-tie of two triangles of area 1 each, estimated by sampling.
        {"bow-tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 2.0, 0.1},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(GetPolygonArea(PolygonShape(row.points), 100), row.area, row.tolerance) << row.name;
}

TEST(Shapes, PointInPolygonAndAnnulus)
{
    const std::vector<Point> square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    EXPECT_TRUE(IsPointInPolygon(square, {2, 2}));
    EXPECT_FALSE(IsPointInPolygon(square, {5, 2}));
    EXPECT_FALSE(IsPointInPolygon({}, {0, 0}));

    struct Row {
        const char* name;
        double inner, outer, minimumWidth;
        Point point;
        bool inside;
    };
    // In the narrow ring the point lies 4 from the centre, outside radii 5 to 6. A minimum width
    // of 3 moves the inner radius to 6 - 3 = 3, so the point counts as inside.
    const Row rows[] = {
        {"centre without hole", 0, 2, 0, {10, 10}, true},
        {"in the hole", 1, 2, 0, {10.5, 10}, false},
        {"on the ring", 1, 2, 0, {11.5, 10}, true},
        {"on the outer edge", 1, 2, 0, {12, 10}, true},
        {"outside", 1, 2, 0, {12.1, 10}, false},
        {"narrow ring widened inwards", 5, 6, 3, {14, 10}, true},
        {"zero outer radius", 0, 0, 0, {10, 10}, false},
    };
    for (const Row& row : rows) {
        const AnnularShape ring({10, 10}, row.inner, row.outer, {});
        EXPECT_EQ(ring.Contains(row.point, row.minimumWidth), row.inside) << row.name;
    }
}

TEST(Fonts, ComparisonWithTheDefault)
{
    EXPECT_EQ(DefaultFontFamily, "Segoe UI");
    EXPECT_EQ(DefaultFont.family, DefaultFontFamily);
    EXPECT_TRUE(DefaultFont.firstFlag);
    EXPECT_EQ(DefaultFont.weight, 50);
    EXPECT_EQ(DefaultFont.size, 12.0);

    struct Row {
        const char* name;
        void (*change)(Font&);
        bool equal;
    };
    // Weight and second name do not take part in font equality; size, second flag and the
    // case-sensitive family do. Lambdas without captures convert to the plain function pointer in
    // Row.
    const Row rows[] = {
        {"weight", [](Font& f) { f.weight = 75; }, true},
        {"second name", [](Font& f) { f.secondName = "Bold"; }, true},
        {"size", [](Font& f) { f.size = 12.5; }, false},
        {"second flag", [](Font& f) { f.secondFlag = true; }, false},
        {"family case", [](Font& f) { f.family = "segoe ui"; }, false},
        {"NaN size", [](Font& f) { f.size = std::numeric_limits<double>::quiet_NaN(); }, false},
    };
    for (const Row& row : rows) {
        // A fresh copy for each row keeps one change from leaking into the next.
        Font font = DefaultFont;
        row.change(font);
        EXPECT_EQ(font == DefaultFont, row.equal) << row.name;
    }
    Font nanFont = DefaultFont;
    nanFont.size = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(nanFont == nanFont);
}

} // namespace

} // namespace ShapeAndFontTests
