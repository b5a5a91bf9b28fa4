// The middle of a ring of spectral powers, ranked by the values' bits (RankedMiddle: the lattice
// search's floors are its rings' medians), against the middle of the values sorted: every size
// from one value up, ties, zeros, values below the normal floats, infinities and a range of sixty
// orders; values that cannot be ranked by their bits (NaN, negative, -0) as std::nth_element
// leaves them.
#include "../src/NumericKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace PipelineTests {

namespace ringmiddle {

using PipelineStandIn::detail::numeric::RankedMiddle;

// Takes its vector by value, so the caller's order survives the sort. For an even size, size / 2
// is the upper of the two middles: of 4 values it reads index 2, the third smallest. The vector
// must not be empty.
float SortedMiddle(std::vector<float> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads the same index as SortedMiddle but only partitions around it. With NaN among the values
// the outcome can hang on the input order, so the argument must be in the order RankedMiddle was
// given.
float NthMiddle(std::vector<float> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

TEST(RingMiddle, IsTheMiddleOfTheValuesSortedForEverySizeAndKindOfPower)
{
    // One seeded generator feeds both the value lambdas and the shuffles, so a new kind or size
    // changes the values drawn for everything after it.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> exponent(-30, 30), unit(0, 1);
    const float denormal = std::numeric_limits<float>::denorm_min();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Kind {
        const char* name;
        std::function<float(size_t)> value;
    };
    const Kind kinds[] = {
        {"powers over sixty orders", [&](size_t) { return static_cast<float>(std::pow(10.0, exponent(random))); }},
        {"five values, many ties", [&](size_t) { return static_cast<float>(1 + static_cast<int>(unit(random) * 5)); }},
        {"one value", [&](size_t) { return 3.25f; }},
        {"zeros and small powers", [&](size_t i) { return i % 3 == 0 ? 0.0f : static_cast<float>(unit(random) * 1e-3); }},
        {"below the normal floats", [&](size_t i) { return denormal * static_cast<float>(i % 17); }},
        {"infinities among powers", [&](size_t i) { return i % 4 == 1 ? infinity : static_cast<float>(unit(random) * 1e6); }},
        {"values that share their top bytes", [&](size_t i) { return 1.0f + static_cast<float>(i % 251) * std::numeric_limits<float>::epsilon(); }},
        {"a spectrum's powers (squares of normal parts)", [&](size_t) {
             // unit can return 0 but not 1, so 1 - unit(random) stays above 0 and the logarithm
             // stays finite.
             const double re = std::sqrt(-2 * std::log(1 - unit(random))) * std::cos(6.283185307179586 * unit(random));
             const double im = std::sqrt(-2 * std::log(1 - unit(random))) * std::sin(6.283185307179586 * unit(random));
             return static_cast<float>(re * re + im * im);
         }},
    };
    // The even sizes pin down which middle is meant: with 2 values the larger one is expected.
    const size_t sizes[] = {1, 2, 3, 4, 7, 8, 255, 256, 257, 700, 2001, 4096};
    // Shared by all calls on purpose: after 4096 values the next kind starts again at 1, so
    // leftovers of a larger call must not affect a smaller one.
    std::vector<std::uint32_t> scratch;
    for (const Kind& kind : kinds)
        for (const size_t n : sizes) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(n) + " values");
            std::vector<float> values(n);
            for (size_t i = 0; i < n; ++i)
                values[i] = kind.value(i);
            // Several kinds derive a value from its index; shuffling breaks up that regular
            // pattern without changing the middle.
            std::shuffle(values.begin(), values.end(), random);
            const float truth = SortedMiddle(values);
            std::vector<float> given = values;
            const float found = RankedMiddle(given.data(), n, scratch);
            // Comparing bytes is stricter than ==, which takes +0 and -0 as equal. It is possible
            // here because no kind yields NaN or -0.
            EXPECT_EQ(std::memcmp(&found, &truth, sizeof(float)), 0) << found << " against " << truth;
        }
}

TEST(RingMiddle, ValuesItCannotRankByTheirBitsAreLeftToNthElement)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        std::vector<float> values;
        bool sortable;   // the sorted middle is the truth (else nth_element's own)
    };
    // The negative row sorts to -9, -5, -1, -1, 2, 3, 4, 5, 6, so index 4 gives 2. In the zero row
    // four of the seven values are zeros, so index 3 is a zero whose sign the sort leaves open;
    // hence the comparison by value below.
    const Row rows[] = {
        {"negative values", {3, -1, 4, -1, 5, -9, 2, 6, -5}, true},
        {"-0 beside +0 and powers", {0.0f, -0.0f, 2, -0.0f, 1, 0.0f, 3}, true},
        {"a NaN among powers", {1, 2, nan, 4, 5, 6, 7}, false},
        {"only NaN", {nan, nan, nan}, false},
    };
    std::vector<std::uint32_t> scratch;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<float> given = row.values;
        const float found = RankedMiddle(given.data(), given.size(), scratch);
        const float truth = row.sortable ? SortedMiddle(row.values) : NthMiddle(row.values);
        // NaN is unequal even to itself, so EXPECT_EQ would fail when both results are NaN.
        if (std::isnan(truth))
            EXPECT_TRUE(std::isnan(found));
        else
            EXPECT_EQ(found, truth);
    }
}

} // namespace ringmiddle

} // namespace PipelineTests
