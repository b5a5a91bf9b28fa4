// Custom property values as text: the ten kinds, their limits and the reading rules.

#include "MetadataSerializer/CustomPropertyText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace CustomPropertyTextTests {

using namespace Qyr::Oskel::MetadataSerializer;

namespace {

// The record's tagged value: the ten kinds by index.
using Value = std::variant<std::int32_t, std::uint32_t, std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, float,
                           double, std::wstring, bool>;

// Condenses a reading into one comparable text: the variant index, a colon and the value written
// back, such as "2:2147483647" for a long, or the failure with its message. The index is needed
// because kinds 0 and 2 share one C++ type, as do 1 and 3. The two handlers do not overlap, since
// std::out_of_range is a std::logic_error; an exception of another type would end the test as a
// failure.
std::string Outcome(const std::string& type, const std::string& text)
{
    try {
        const Value value = CustomPropertyValueFromText<Value>(type, text);
        return std::to_string(value.index()) + ":" + CustomPropertyValueToText(value);
    }
    catch (const std::out_of_range& e) {
        return std::string("range: ") + e.what();
    }
    catch (const std::runtime_error& e) {
        return std::string("runtime: ") + e.what();
    }
}

// Fixes the reading rules as well as the limits. Negative text wraps for unsigned kinds as long as
// its magnitude fits: "-4294967295" gives 4294967296 - 4294967295 = 1, while "-4294967296" is out
// of range. Leading blanks and trailing letters are ignored, so " 42xyz" reads as 42. Hexadecimal
// floats are read too: 0x1.8p1 is 1.5 * 2 = 3. Booleans and type names must match exactly.
TEST(CustomPropertyText, KindsAtTheirLimits)
{
    const struct {
        const char* type;
        const char* text;
        const char* outcome;
    } rows[] = {
        {"int32", "2147483647", "0:2147483647"},
        {"int32", "-2147483648", "0:-2147483648"},
        {"int32", "2147483648", "range: stoi argument out of range"},
        {"int32", "-2147483649", "range: stoi argument out of range"},
        {"long", "2147483647", "2:2147483647"},
        {"long", "2147483648", "range: stol argument out of range"},
        {"uint32", "4294967295", "1:4294967295"},
        {"uint32", "4294967296", "range: stoul argument out of range"},
        {"uint32", "-1", "1:4294967295"},
        {"uint32", "-4294967295", "1:1"},
        {"uint32", "-4294967296", "range: stoul argument out of range"},
        {"ulong", "4294967296", "range: stoul argument out of range"},
        {"ulong", "-1", "3:4294967295"},
        {"int64", "9223372036854775807", "4:9223372036854775807"},
        {"int64", "-9223372036854775808", "4:-9223372036854775808"},
        {"int64", "9223372036854775808", "range: stoll argument out of range"},
        {"int64", " 42xyz", "4:42"},
        {"uint64", "18446744073709551615", "5:18446744073709551615"},
        {"uint64", "18446744073709551616", "range: stoull argument out of range"},
        {"uint64", "-1", "5:18446744073709551615"},
        {"float", "0.1", "6:0.100000001"},
        {"float", "3.4028235e38", "6:3.40282347e+38"},
        {"float", "1e39", "range: stof argument out of range"},
        {"float", "0x1.8p1", "6:3"},
        {"float", "-INF", "6:-inf"},
        {"double", "0.1", "7:0.10000000000000001"},
        {"double", "1e309", "range: stod argument out of range"},
        {"double", "NaN", "7:nan"},
        {"double", "-nan", "7:-nan"},
        {"double", "Infinity", "7:inf"},
        {"double", "abc", "runtime: Unreadable custom property value."},
        {"int32", "", "runtime: Unreadable custom property value."},
        {"bool", "true", "9:true"},
        {"bool", "false", "9:false"},
        {"bool", "1", "runtime: Unreadable custom property value."},
        {"string", "\xC2\xB5m", "8:\xC2\xB5m"},
        {"Int32", "1", "range: Cannot find key"},
        {"", "1", "range: Cannot find key"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Outcome(row.type, row.text), row.outcome) << row.type << " \"" << row.text << "\"";
}

TEST(CustomPropertyText, FloatingValuesRoundTripExactly)
{
    // Nine significant digits identify a float and 17 a double, so comparing with == is right
    // here; fewer digits in the writer would break it for values such as 0.1f.
    for (const float f : {0.1f, 1.0f / 3, 3.4028235e38f, 1.17549435e-38f, -7.5e-12f}) {
        // Chooses the alternative by position, which stays unambiguous in a variant that repeats
        // types.
        const Value value(std::in_place_index<6>, f);
        EXPECT_EQ(std::get<6>(CustomPropertyValueFromText<Value>("float", CustomPropertyValueToText(value))), f);
    }
    // 5e-324 is the smallest subnormal double. It must read back as a value and not end as a range
    // error, as the too large 1e309 does.
    for (const double d : {0.1, 1.0 / 3, std::numeric_limits<double>::max(), 5e-324, -2.5e100}) {
        const Value value(std::in_place_index<7>, d);
        EXPECT_EQ(std::get<7>(CustomPropertyValueFromText<Value>("double", CustomPropertyValueToText(value))), d);
    }
    // NaN is unequal to itself, so == cannot be used; NaN-ness and sign are checked apart. The
    // sign travels in the text as "-nan".
    const Value nan(std::in_place_index<7>, -std::numeric_limits<double>::quiet_NaN());
    const Value read = CustomPropertyValueFromText<Value>("double", CustomPropertyValueToText(nan));
    EXPECT_TRUE(std::isnan(std::get<7>(read)));
    EXPECT_TRUE(std::signbit(std::get<7>(read)));
}

TEST(CustomPropertyText, TypeNamesByKind)
{
    // The order is that of the variant's alternatives. The loop runs to CustomPropertyKindCount,
    // so a new kind needs its name here as well.
    const char* names[] = {"int32", "uint32", "long", "ulong", "int64", "uint64", "float", "double", "string", "bool"};
    for (std::size_t kind = 0; kind < CustomPropertyKindCount; ++kind) {
        // Name to kind and kind to name are checked in one pass, so the two directions cannot
        // drift apart.
        EXPECT_STREQ(CustomPropertyTypeName(kind), names[kind]);
        EXPECT_EQ(CustomPropertyKindOf(names[kind]), kind);
    }
}

} // namespace

} // namespace CustomPropertyTextTests
