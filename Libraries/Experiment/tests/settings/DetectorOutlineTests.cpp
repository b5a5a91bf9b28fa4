/*
 * Checks that an outline keeps its position, distance and two dimensions, and that projecting or
 * normalizing it scales them in proportion to distance. One helper compares the five numbers for
 * both tests. The table test runs each row on its own copy, with the row's target deciding between
 * projection and normalization. A refused row expects std::invalid_argument and unchanged numbers.
 */
#include "Settings/Detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace DetectorOutlineTesting {

using Qyr::Imaging::coordinate;
using Qyr::Oskel::DataModel::Detector;

void ExpectOutline(const Detector& d, double x, double y, double distance, double dim1, double dim2)
{
    EXPECT_DOUBLE_EQ(d.Position().x, x);
    EXPECT_DOUBLE_EQ(d.Position().y, y);
    EXPECT_DOUBLE_EQ(d.DistanceToCrossover(), distance);
    EXPECT_DOUBLE_EQ(d.GetDimension1(), dim1);
    EXPECT_DOUBLE_EQ(d.GetDimension2(), dim2);
}

TEST(DetectorOutline, DefaultsAndAccessors)
{
    Detector d;
    // The default distance is 1 rather than 0, and the table below shows a target distance of 0
    // being refused.
    ExpectOutline(d, 0, 0, 1.0, 0, 0);
    EXPECT_FALSE(d.IsPresent());
    d.SetPresent(true);
    d.SetPosition({1, 2});
    d.SetDimension1(3);
    d.SetDimension2(4);
    d.SetDistanceToCrossover(5);
    ExpectOutline(d, 1, 2, 5, 3, 4);
    Detector copy;
    copy = d;
    ExpectOutline(copy, 1, 2, 5, 3, 4);
    EXPECT_TRUE(copy.IsPresent());
}

TEST(DetectorOutline, ProjectAndNormalize)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        Detector outline;
        std::optional<Detector> target;   // ProjectAt, else Normalize(size)
        double size;
        bool refused;
        double x, y, distance, dim1, dim2;
    };
    // Projection scales by target distance over own distance, then measures the centre from the
    // target's centre. Twice as far: 8 / 4 = 2, so (2, 3) becomes (4, 6), less (1, 1) gives (3,
    // 5), and 5 by 6 becomes 10 by 12. Normalizing by 2 halves all five numbers, the distance
    // included.
    const Row rows[] = {
        {"same plane and centre", Detector({2, 3}, 4, 5, 6), Detector({2, 3}, 4, 1, 1), 0, false, 0, 0, 4, 5, 6},
        {"twice as far", Detector({2, 3}, 4, 5, 6), Detector({1, 1}, 8, 1, 1), 0, false, 3, 5, 8, 10, 12},
        {"normalize by 2", Detector({2, 3}, 4, 5, 6), std::nullopt, 2.0, false, 1, 1.5, 2, 2.5, 3},
        {"target at zero", Detector({2, 3}, 4, 5, 6), Detector({0, 0}, 0, 1, 1), 0, true, 2, 3, 4, 5, 6},
        {"own distance negative", Detector({2, 3}, -4, 5, 6), Detector({0, 0}, 4, 1, 1), 0, true, 2, 3, -4, 5, 6},
        {"target at infinity", Detector({2, 3}, 4, 5, 6), Detector({0, 0}, inf, 1, 1), 0, true, 2, 3, 4, 5, 6},
        {"target NaN", Detector({2, 3}, 4, 5, 6), Detector({0, 0}, nan, 1, 1), 0, true, 2, 3, 4, 5, 6},
        {"normalize by 0", Detector({2, 3}, 4, 5, 6), std::nullopt, 0.0, true, 2, 3, 4, 5, 6},
        {"normalize by -1", Detector({2, 3}, 4, 5, 6), std::nullopt, -1.0, true, 2, 3, 4, 5, 6},
        {"normalize by NaN", Detector({2, 3}, 4, 5, 6), std::nullopt, nan, true, 2, 3, 4, 5, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Detector d = row.outline;
        // Set before the call so that the last check shows the flag surviving both success and
        // refusal.
        d.SetPresent(true);
        const auto run = [&] {
            if (row.target)
                d.ProjectAt(*row.target);
            else
                d.Normalize(row.size);
        };
        if (row.refused)
            EXPECT_THROW(run(), std::invalid_argument);
        else
            EXPECT_NO_THROW(run());
        // Runs after a throw as well: a refused call must not leave the outline half scaled.
        ExpectOutline(d, row.x, row.y, row.distance, row.dim1, row.dim2);
        EXPECT_TRUE(d.IsPresent());
    }
}

} // namespace DetectorOutlineTesting
