// Strict UTF-8 <-> wide conversion and the reading of calibration labels.

#include "Strings/StringConversion.h"

#include <gtest/gtest.h>

#include <ostream>

#include <clocale>
#include <stdexcept>

using Qyr::Oskel::Conversion::GMSConversion;
using Qyr::Oskel::Conversion::String;

namespace {

// Runs during static initialization, before the test bodies, so the labels below are read with a
// point as the decimal separator.
const bool g_locale = [] {
    std::setlocale(LC_ALL, "C");
    return true;
}();

// Only std::range_error is turned into text. Another exception type leaves the function and fails
// the test, and a call that does not throw yields a text that matches no expected message.
template <typename F>
std::string RangeErrorText(F f)
{
    try {
        f();
    } catch (const std::range_error& e) {
        return e.what();
    }
    return "no exception";
}

TEST(StringConversion, RoundTripsValidText)
{
    // The last two rows depend on how they are built: 0x1F600 fits one wchar_t only where that
    // type has 32 bits, and the explicit length 3 keeps the text behind the embedded null, which a
    // plain literal would cut to "a".
    const std::pair<std::wstring, std::string> cases[] = {
        {L"", ""},
        {L"plain", "plain"},
        {L"\u00B5m \u00C5\u00B2", "\xC2\xB5m \xC3\x85\xC2\xB2"},
        {L"\u221E", "\xE2\x88\x9E"},
        {std::wstring(1, wchar_t(0x1F600)), "\xF0\x9F\x98\x80"},
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)}};
    for (const auto& [wide, utf8] : cases) {
        EXPECT_EQ(String::ToUtf8(wide), utf8);
        EXPECT_EQ(String::FromUtf8(utf8), wide);
    }
}

TEST(StringConversion, RejectsInvalidWideText)
{
    const std::wstring cases[] = {std::wstring(1, wchar_t(0xD800)),                 // lone high surrogate
                                  std::wstring(L"a") + wchar_t(0xDC00),             // lone low surrogate
                                  std::wstring(1, wchar_t(0x110000))};              // beyond Unicode
    for (const auto& text : cases)
        EXPECT_EQ(RangeErrorText([&] { String::ToUtf8(text); }), "bad conversion, converting: 1113");
}

TEST(StringConversion, RejectsInvalidUtf8)
{
    // Decoded without checks, \xC0\xAF would give 0x2F, \xED\xA0\x80 would give 0xD800 and
    // \xF4\x90\x80\x80 would give 0x110000. The last row shows that a valid start does not help:
    // the call throws instead of returning "abc".
    const std::string cases[] = {"\xE2\x88",          // truncated multi-byte sequence
                                 "\xC0\xAF",          // overlong form
                                 "\xED\xA0\x80",      // encoded surrogate
                                 "\x80",              // stray continuation byte
                                 "\xF4\x90\x80\x80",  // beyond U+10FFFF
                                 "abc\xFF"};
    for (const auto& text : cases)
        EXPECT_EQ(RangeErrorText([&] { String::FromUtf8(text); }), "bad conversion, converting: 1113");
}

TEST(StringConversion, WStringToStringKeepsTheLowByte)
{
    // U+00B5 becomes the single byte B5 here, while ToUtf8 gives C2 B5 for it.
    EXPECT_EQ(GMSConversion::WStringToString(L"\u00B5m"), "\xB5m");
    // The upper bits are dropped without an error: 0x0141 & 0xFF is 0x41, so different characters
    // can end up as the same byte.
    EXPECT_EQ(GMSConversion::WStringToString(std::wstring(1, wchar_t(0x0141))), "\x41");
}

struct LabelCase {
    // Also becomes the last part of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::wstring label;
    int factor;
    double value;
    // Expected in single-byte form, with the micro sign as B5, not as UTF-8.
    std::string unit;
};

// Test names and failure messages show the row by its name.
void PrintTo(const LabelCase& row, std::ostream* out)
{
    *out << row.name;
}

class ParseLabelTable : public testing::TestWithParam<LabelCase> {};

TEST_P(ParseLabelTable, ReadsValueAndUnit)
{
    const auto& c = GetParam();
    const auto [value, unit] = GMSConversion::ParseLabel(c.label, c.factor);
    // Moving to a larger unit divides the value, so the comparison allows for rounding in the last
    // places.
    EXPECT_DOUBLE_EQ(value, c.value);
    EXPECT_EQ(unit, c.unit);
}

// The factor decides the unit but is not multiplied into the result. 0.5 nm * 1024 = 512 stays in
// nm, while 0.5 nm * 4096 = 2048 passes a thousand and gives 0.0005 with the micro unit.
// Reciprocal units and "um" written with a plain u keep their unit whatever the product.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLabelTable,
    testing::Values(LabelCase{"BelowThousandStays", L"0.5 nm", 1024, 0.5, "nm"},
                    LabelCase{"ThousandMovesUp", L"0.5 nm", 4096, 0.0005, "\xB5m"},
                    LabelCase{"MicroMovesToMilli", L"2 \u00B5m", 1000, 0.002, "mm"},
                    LabelCase{"MillimetreIsTheTop", L"2 mm", 100000, 2, "mm"},
                    LabelCase{"TrailingTextMakesReciprocal", L"0.02 nm-1", 1, 0.02, "1/nm"},
                    LabelCase{"TrailingWordMakesReciprocal", L"0.02 nm per", 1, 0.02, "1/nm"},
                    LabelCase{"WrittenReciprocalStays", L"0.5 1/nm", 4096, 0.5, "1/nm"},
                    LabelCase{"OffLadderStays", L"12.5 um", 4096, 12.5, "um"}),
    [](const testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

TEST(StringConversion, ParseLabelWithoutNumber)
{
    try {
        GMSConversion::ParseLabel(L"nm", 1);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stod argument");
    }
    // 1e999 is beyond the range of double, and this is reported by another exception type than a
    // missing number.
    EXPECT_THROW(GMSConversion::ParseLabel(L"1e999 nm", 1), std::out_of_range);
}

TEST(StringConversion, CalculateOffsetRescaled)
{
    // The result is the negated offset divided by the scale: -(10 / 0.5) = -20 and -(-3 / 2) =
    // 1.5. A scale of zero gives 0 instead of an infinite value.
    EXPECT_DOUBLE_EQ(GMSConversion::CalculateOffsetRescaled(10, 0.5f), -20);
    EXPECT_DOUBLE_EQ(GMSConversion::CalculateOffsetRescaled(10, 0.0f), 0);
    EXPECT_DOUBLE_EQ(GMSConversion::CalculateOffsetRescaled(-3, 2.0f), 1.5);
}

} // namespace

#include <windows.h>

namespace {

// Without the strict flag the platform replaces each bad unit with U+FFFD instead of failing;
// a short output buffer fails with ERROR_INSUFFICIENT_BUFFER.
TEST(PlatformConversion, LenientModeAndBufferSizes)
{
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \x88 escape.
    const char bad[] = "a\xE2\x88" "b";
    wchar_t wide[8] = {};
    // The length 4 leaves out the terminator, so the returned count has none either and can size
    // the string directly.
    const int n = MultiByteToWideChar(CP_UTF8, 0, bad, 4, wide, 8);
    EXPECT_EQ(std::wstring(wide, static_cast<std::size_t>(n)), std::wstring(L"a\uFFFD") + L"b");

    const wchar_t surrogate[] = {L'x', wchar_t(0xD800), 0};
    char narrow[8] = {};
    const int m = WideCharToMultiByte(CP_UTF8, 0, surrogate, 2, narrow, 8, nullptr, nullptr);
    EXPECT_EQ(std::string(narrow, static_cast<std::size_t>(m)), "x\xEF\xBF\xBD");

    // The text needs three bytes, C2 B5 6D, and the buffer has two. The error code is read right
    // after, before another call can replace it.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00B5m", 2, narrow, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00B5m", -1, nullptr, 0, nullptr, nullptr), 4);   // with the terminator
}

} // namespace
