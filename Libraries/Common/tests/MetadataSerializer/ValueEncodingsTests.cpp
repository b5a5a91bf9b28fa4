// The text forms of single values in the metadata document, their readers, and the errors of
// missing and malformed elements.

#include "MetadataSerializer/ValueEncodings.h"
#include "TestSupport.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace ValueEncodingsTests {

using namespace Qyr::Oskel::MetadataSerializer;
using namespace Qyr::MetadataLib;
using boost::property_tree::ptree;
using boost::property_tree::ptree_bad_data;
using boost::property_tree::ptree_bad_path;

namespace {

// Each test starts with the comma locale and the CET zone pinned, so an encoder that followed the
// global locale, or a reader that took a zoneless time as UTC, would fail here. TearDown puts back
// the classic C++ locale alone; it does not touch the time zone.
class ValueEncodings : public ::testing::Test {
protected:
    void SetUp() override { MetadataTesting::PinTimeZoneAndLocale(); }
    void TearDown() override { std::locale::global(std::locale::classic()); }
};

// `put` takes the name as a dotted path: "V" gives one direct child, while "A.B" would give a
// child B inside A.
ptree TreeWith(const std::string& name, const std::string& text)
{
    ptree tree;
    tree.put(name, text);
    return tree;
}

// The explicit cast makes this work whatever tick TimePoint has, even one coarser than a
// millisecond, for which there is no implicit conversion.
TimePoint AtMs(long long milliseconds)
{
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::milliseconds(milliseconds)));
}

// Runs `call` and gives the type and text of what it threw ("" when nothing).
template <class Call>
std::string ThrownText(Call call)
{
    // None of the four caught types is a base of another, so their order does not matter. The
    // prefix records which one was caught, so that one string comparison checks both type and
    // text. Other exceptions pass through and fail the test.
    try {
        call();
    }
    catch (const ptree_bad_path& e) {
        return std::string("bad_path: ") + e.what();
    }
    catch (const ptree_bad_data& e) {
        return std::string("bad_data: ") + e.what();
    }
    catch (const std::logic_error& e) {
        return std::string("logic: ") + e.what();
    }
    catch (const std::range_error& e) {
        return std::string("range: ") + e.what();
    }
    return "";
}

// Seventeen significant digits are enough for a double to come back as the same value. That is why
// 0.1 shows its tail, while 1e-10 and 300000 stay short because trailing zeros are dropped.
TEST_F(ValueEncodings, DoublesAreWrittenWithSeventeenDigitsInTheClassicLocale)
{
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {0.1, "0.10000000000000001"},
        {300000, "300000"},
        {8.5e-11, "8.5000000000000004e-11"},
        {1e-10, "1e-10"},
        {-2.5, "-2.5"},
        {1234567.0, "1234567"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& row : rows) {
        ptree tree;
        AddDouble(tree, "V", row.value);
        // The stored text is compared as well as the value read back, because a writer and a
        // reader that shared a mistake, such as a decimal comma, would still pass the round trip.
        EXPECT_EQ(tree.get_child("V").data(), row.text) << row.text;
        EXPECT_EQ(GetDouble(tree, "V"), row.value) << row.text;
    }
}

// One text goes through the double, integer and bool readers in turn. "1,5" is refused although
// the pinned locale has a decimal comma, "1.5e3" is a double but no integer, and 2147483648 is one
// past the largest 32-bit integer.
TEST_F(ValueEncodings, NumberTextsAreReadWholeWithBlanksAround)
{
    const struct {
        const char* text;
        std::optional<double> asDouble;   // empty: does not convert
        std::optional<std::int32_t> asInt;
        std::optional<bool> asBool;
    } rows[] = {
        {"42", 42.0, 42, std::nullopt},
        {" 42 ", 42.0, 42, std::nullopt},
        {"\t-7\n", -7.0, -7, std::nullopt},
        {"+3", 3.0, 3, std::nullopt},
        {"42abc", std::nullopt, std::nullopt, std::nullopt},
        {"4 2", std::nullopt, std::nullopt, std::nullopt},
        {"1.5e3", 1500.0, std::nullopt, std::nullopt},
        {"1,5", std::nullopt, std::nullopt, std::nullopt},
        {"2147483647", 2147483647.0, 2147483647, std::nullopt},
        {"-2147483648", -2147483648.0, std::numeric_limits<std::int32_t>::min(), std::nullopt},
        {"2147483648", 2147483648.0, std::nullopt, std::nullopt},
        {"1", 1.0, 1, true},
        {"0", 0.0, 0, false},
        {" true ", std::nullopt, std::nullopt, true},
        {"false", std::nullopt, std::nullopt, false},
        {"TRUE", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        const ptree tree = TreeWith("V", row.text);
        SCOPED_TRACE(std::string("text \"") + row.text + "\"");
        if (row.asDouble) {
            EXPECT_EQ(GetDouble(tree, "V"), *row.asDouble);
            EXPECT_EQ(GetOptionalDouble(tree, "V"), row.asDouble);
        }
        else {
            EXPECT_EQ(ThrownText([&] { GetDouble(tree, "V"); }), "bad_data: conversion of data to type \"double\" failed");
            // On malformed text the optional reader gives NaN, not an empty optional, so a caller
            // cannot take a filled optional as proof of a usable number. Empty is kept for a
            // missing element.
            EXPECT_TRUE(std::isnan(GetOptionalDouble(tree, "V").value()));
        }
        EXPECT_EQ(GetOptionalInt(tree, "V"), row.asInt);
        // The long reader is held to the int column: 2147483648 gives an empty optional here too,
        // even on platforms whose long has 64 bits.
        EXPECT_EQ(GetOptionalLong(tree, "V"), row.asInt);
        // The same text that leaves the optional readers empty makes GetInt throw, as "42abc"
        // does.
        if (!row.asInt) {
            EXPECT_EQ(ThrownText([&] { GetInt(tree, "V"); }), "bad_data: conversion of data to type \"int\" failed");
        }
        // Just "1", "0", "true" and "false" convert, with blanks around them allowed; "42" and
        // "TRUE" give an empty optional.
        EXPECT_EQ(GetOptionalBool(tree, "V"), row.asBool);
    }
}

TEST_F(ValueEncodings, BoolsAndIntegersAreWrittenPlain)
{
    ptree tree;
    AddOptionalBool(tree, "T", true);
    AddOptionalBool(tree, "F", false);
    // Seven digits are enough for the pinned locale to put in group separators, which the expected
    // "-1234567" rules out.
    AddInt(tree, "I", -1234567);
    AddOptionalLong(tree, "L", std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(tree.get<std::string>("T"), "true");
    EXPECT_EQ(tree.get<std::string>("F"), "false");
    EXPECT_EQ(tree.get<std::string>("I"), "-1234567");
    EXPECT_EQ(tree.get<std::string>("L"), "-2147483648");
}

TEST_F(ValueEncodings, OptionalWritersWriteNothingForEmptyValues)
{
    ptree tree;
    AddOptionalDouble(tree, "D", std::nullopt);
    AddOptionalInt(tree, "I", std::nullopt);
    AddOptionalBool(tree, "B", std::nullopt);
    AddOptionalStdString(tree, "S", std::nullopt);
    // A filled optional holding an empty narrow string is skipped as if it were absent, so the two
    // cannot be told apart after a round trip.
    AddOptionalStdString(tree, "Empty", std::string());
    AddOptionalGuid(tree, "G", std::nullopt);
    AddOptionalStdTimepoint(tree, "T", std::nullopt);
    AddOptionalVector2d(tree, "V", std::nullopt);
    EXPECT_TRUE(tree.empty());

    // An empty wide string still gives an element, an empty std::string through AddStdString too.
    AddOptionalStdWstring(tree, "W", std::wstring());
    AddStdString(tree, "P", "");
    // An element with empty text reads as a filled optional holding an empty string; an element
    // that is missing, like "S", reads as an empty optional.
    EXPECT_EQ(GetOptionalStdWstring(tree, "W"), std::wstring());
    EXPECT_EQ(GetOptionalStdString(tree, "P"), std::string());
    EXPECT_EQ(GetOptionalStdString(tree, "S"), std::nullopt);
}

TEST_F(ValueEncodings, StringsKeepTheirBytesAndWideTextsTravelAsUtf8)
{
    ptree tree;
    AddStdString(tree, "S", "  keep blanks\t");
    // The micro sign U+00B5 and the Greek letter U+03BC look alike but must stay distinct, and
    // U+1F600 lies beyond 16 bits, so it needs four UTF-8 bytes.
    AddStdWstring(tree, "W", L"\u00b5m \u03bc \U0001F600");
    EXPECT_EQ(GetStdString(tree, "S"), "  keep blanks\t");
    EXPECT_EQ(tree.get<std::string>("W"), "\xC2\xB5m \xCE\xBC \xF0\x9F\x98\x80");
    EXPECT_EQ(GetStdWstring(tree, "W"), L"\u00b5m \u03bc \U0001F600");

    // The byte C3 opens a two-byte UTF-8 sequence, but "(" is no continuation byte, so the text
    // cannot be decoded.
    const ptree bad = TreeWith("W", "\xC3(");
    // `rfind` with position 0 matches at the start or not at all, so this checks the beginning of
    // the message and leaves its tail open.
    EXPECT_EQ(ThrownText([&] { GetStdWstring(bad, "W"); }).rfind("range: bad conversion, converting: ", 0), 0u);
}

TEST_F(ValueEncodings, GuidsAreWrittenDashedAndReadInEveryForm)
{
    Uuid zero;
    ptree tree;
    AddGuid(tree, "G", zero);
    EXPECT_EQ(tree.get<std::string>("G"), "00000000-0000-0000-0000-000000000000");

    Uuid uuid;
    // Sixteen distinct bytes, A0 to AF, make a swapped byte order visible: the text must list them
    // in storage order, including in the first three groups.
    for (std::size_t i = 0; i < 16; ++i)
        uuid.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    // Upper case, missing dashes and braces are accepted, but the form must be consistent: dashes
    // in every place or in none, and an opening brace closed by its own kind. The last row ends
    // after six of the sixteen bytes.
    const struct {
        const char* text;
        const char* error;   // "" when it reads as `uuid`
    } rows[] = {
        {"a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf", ""},
        {"A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF", ""},
        {"a0a1a2a3a4a5a6a7a8a9aaabacadaeaf", ""},
        {"{a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf}", ""},
        {"a0a1a2a3-a4a5a6a7-a8a9-aaabacadaeaf", "logic: Unexpected dash in Uuid"},
        {"{a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf)", "logic: Unexpected close brace in Uuid"},
        {"a0a1a2a3-a4a5", "logic: Unexpected equal begin and end iterators of Uuid"},
    };
    for (const auto& row : rows) {
        const ptree t = TreeWith("G", row.text);
        if (*row.error) {
            EXPECT_EQ(ThrownText([&] { GetGuid(t, "G"); }), row.error) << row.text;
        }
        else {
            EXPECT_EQ(GetGuid(t, "G"), uuid) << row.text;
            EXPECT_EQ(GetOptionalGuid(t, "G"), uuid) << row.text;
        }
    }
}

TEST_F(ValueEncodings, TimePointsAreUtcToTheMillisecond)
{
    // 2013-07-15T10:20:30.123Z plus 456.7 microseconds that the text drops.
    const TimePoint written = AtMs(1373883630123) + std::chrono::microseconds(456) + std::chrono::nanoseconds(700);
    ptree tree;
    AddStdTimepoint(tree, "T", written);
    EXPECT_EQ(tree.get<std::string>("T"), "2013-07-15T10:20:30.123Z");
    // The value read back is compared with the whole millisecond, not with `written`, because the
    // 456.7 microseconds are gone.
    EXPECT_EQ(GetStdTimepoint(tree, "T"), AtMs(1373883630123));

    // An offset is taken off, so 12:20 at +02:00 is 10:20 UTC. A text without a zone counts as
    // local time, so 11:20 becomes 10:20; with daylight saving in July it would be 09:20.
    // Unreadable text gives the epoch and does not throw.
    const struct {
        const char* text;
        long long milliseconds;
    } rows[] = {
        {"2013-07-15T10:20:30.123Z", 1373883630123},
        {"2013-07-15T12:20:30.123+02:00", 1373883630123},
        {"2013-07-15T11:20:30.123", 1373883630123},   // local time of the pinned zone (UTC+1)
        {"not a time", 0},                            // settled: the epoch
        {"", 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(GetStdTimepoint(TreeWith("T", row.text), "T"), AtMs(row.milliseconds)) << row.text;
    }
}

TEST_F(ValueEncodings, CompoundValuesWriteEveryChildInOrder)
{
    ptree tree;
    // Rectangles hold left, top, right and bottom but are written as position and extent: 110 - 10
    // gives Width 100 and 70 - 20 gives Height 50. The reader adds them up again.
    AddOptionalRectangleDouble(tree, "R", Rectangle<double>{10, 20, 110, 70});
    AddRectangleInt(tree, "Ri", Rectangle<int>{-5, 3, 15, 4});
    AddSize2dInt(tree, "Z", Size2D<int>{1024, 768});
    AddSize2dDouble(tree, "Zd", Size2D<double>{0.5, 0.25});
    AddOptionalRangeDouble(tree, "Q", Range<double>{0.01, 0.05});
    AddOptionalVector2d(tree, "V", Vector2<double>{1.5, -2});
    AddVector3d(tree, "P", Vector3<double>{1, 2, 3});
    AddOptionalTransformMatrix(tree, "M", TransformMatrix{{1, 2, 3, 4, 5, 6}});
    detail::AddXYInt(tree, "B", {2, 4});
    detail::AddOptionalXYDouble(tree, "XY", std::make_pair(4096.0, 2048.0));

    // Joins the children in stored order, so a comparison covers the names, the texts and the
    // sequence.
    const auto children = [&](const char* name) {
        std::string text;
        for (const auto& [key, child] : tree.get_child(name))
            text += key + "=" + child.data() + " ";
        return text;
    };
    EXPECT_EQ(children("R"), "X=10 Y=20 Width=100 Height=50 ");
    EXPECT_EQ(children("Ri"), "X=-5 Y=3 Width=20 Height=1 ");
    EXPECT_EQ(children("Z"), "Width=1024 Height=768 ");
    EXPECT_EQ(children("Zd"), "Width=0.5 Height=0.25 ");
    EXPECT_EQ(children("Q"), "Begin=0.01 End=0.050000000000000003 ");
    EXPECT_EQ(children("V"), "X=1.5 Y=-2 ");
    EXPECT_EQ(children("P"), "X=1 Y=2 Z=3 ");
    EXPECT_EQ(children("M"), "a11=1 a12=2 a13=3 a21=4 a22=5 a23=6 ");
    EXPECT_EQ(children("B"), "X=2 Y=4 ");
    EXPECT_EQ(children("XY"), "X=4096 Y=2048 ");

    EXPECT_EQ(GetOptionalRectangleDouble(tree, "R"), (Rectangle<double>{10, 20, 110, 70}));
    EXPECT_EQ(GetRectangleInt(tree, "Ri"), (Rectangle<int>{-5, 3, 15, 4}));
    EXPECT_EQ(GetOptionalRectangleInt(tree, "Ri"), (Rectangle<int>{-5, 3, 15, 4}));
    EXPECT_EQ(GetSize2dInt(tree, "Z"), (Size2D<int>{1024, 768}));
    EXPECT_EQ(GetOptionalSize2dDouble(tree, "Zd"), (Size2D<double>{0.5, 0.25}));
    EXPECT_EQ(GetOptionalRangeDouble(tree, "Q"), (Range<double>{0.01, 0.05}));
    EXPECT_EQ(GetOptionalVector2d(tree, "V"), (Vector2<double>{1.5, -2}));
    EXPECT_EQ(GetVector3d(tree, "P"), (Vector3<double>{1, 2, 3}));
    EXPECT_EQ(GetOptionalTransformMatrix(tree, "M"), (TransformMatrix{{1, 2, 3, 4, 5, 6}}));
    EXPECT_EQ(detail::GetXYInt(tree, "B"), std::make_pair(2, 4));
    EXPECT_EQ(detail::GetOptionalXYDouble(tree, "XY"), std::make_pair(4096.0, 2048.0));
}

TEST_F(ValueEncodings, IntegerRectanglesWrapTheirExtentsAsThirtyTwoBitValues)
{
    // The width is 2147483647 - (-2147483648) = 4294967295, which as a 32-bit value is -1. Reading
    // adds -1 to the smallest int and wraps back to the largest, so the rectangle survives
    // although its written width is negative.
    const Rectangle<int> extreme{std::numeric_limits<int>::min(), -5, std::numeric_limits<int>::max(), 5};
    ptree tree;
    AddRectangleInt(tree, "R", extreme);
    EXPECT_EQ(tree.get<std::string>("R.Width"), "-1");
    EXPECT_EQ(GetRectangleInt(tree, "R"), extreme);
}

TEST_F(ValueEncodings, TextValuesReplaceAndCompoundValuesAppend)
{
    ptree tree;
    AddDouble(tree, "D", 1);
    AddDouble(tree, "D", 2);
    AddVector3d(tree, "P", Vector3<double>{1, 1, 1});
    AddVector3d(tree, "P", Vector3<double>{2, 2, 2});
    // Writing a single text twice leaves one element with the latest value. Writing a compound
    // twice leaves two elements, and the reader takes the first, so here the older vector wins.
    EXPECT_EQ(tree.count("D"), 1u);
    EXPECT_EQ(GetDouble(tree, "D"), 2);
    EXPECT_EQ(tree.count("P"), 2u);
    EXPECT_EQ(GetVector3d(tree, "P"), (Vector3<double>{1, 1, 1}));

    // A dotted name is a path for writers and text readers; optional compound readers look for a
    // direct child of the whole name and find none.
    AddOptionalVector2d(tree, "A.B", Vector2<double>{1, 2});
    AddOptionalDouble(tree, "C.D", 3.0);
    EXPECT_EQ(tree.get_child("A").count("B"), 1u);
    // The vector was written and sits at A, then B, yet the optional reader reports it as missing.
    EXPECT_EQ(GetOptionalVector2d(tree, "A.B"), std::nullopt);
    EXPECT_EQ(GetOptionalDouble(tree, "C.D"), 3.0);
}

TEST_F(ValueEncodings, MissingAndMalformedElementsGiveTheTreesErrors)
{
    ptree partial;
    partial.put("V.X", "1");                  // a vector without "Y"
    partial.put("Z.Width", "10");
    partial.put("Z.Height", "x");             // size children are read as long
    partial.put("R.X", "1");
    partial.put("R.Y", "1");
    partial.put("R.Width", "1.5");            // rectangle children of int are read as int
    partial.put("R.Height", "1");
    partial.put("Gain", "abc");
    // A plain reader names the whole path it was given, "A.B", while a compound reader names just
    // the child it lacked, "Y". An optional compound that is present but incomplete throws; it
    // does not read as empty. An empty expected text means that nothing was thrown.
    const struct {
        const char* name;
        std::function<void()> call;
        const char* thrown;
    } rows[] = {
        {"missing double", [&] { GetDouble(partial, "Missing"); }, "bad_path: No such node (Missing)"},
        {"missing string", [&] { GetStdString(partial, "A.B"); }, "bad_path: No such node (A.B)"},
        {"missing guid", [&] { GetGuid(partial, "G"); }, "bad_path: No such node (G)"},
        {"missing vector child", [&] { GetOptionalVector2d(partial, "V"); }, "bad_path: No such node (Y)"},
        {"long child", [&] { GetSize2dInt(partial, "Z"); }, "bad_data: conversion of data to type \"long\" failed"},
        {"int child", [&] { GetRectangleInt(partial, "R"); }, "bad_data: conversion of data to type \"int\" failed"},
        {"double text", [&] { GetDouble(partial, "Gain"); }, "bad_data: conversion of data to type \"double\" failed"},
        {"missing optional", [&] { EXPECT_EQ(GetOptionalInt(partial, "Missing"), std::nullopt); }, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ThrownText(row.call), row.thrown) << row.name;
    // The text "abc" has three outcomes: GetDouble throws in the table above, the optional int is
    // empty, and the optional double holds NaN.
    EXPECT_EQ(GetOptionalInt(partial, "Gain"), std::nullopt);
    EXPECT_TRUE(std::isnan(*GetOptionalDouble(partial, "Gain")));
}

} // namespace

} // namespace ValueEncodingsTests
