// The metadata record's defaults and copies, its ZK text and its identifier text.

#include "Metadata/Metadata.h"
#include "Metadata/UuidText.h"
#include "Metadata/ZKText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>

namespace MetadataTests {

using namespace Qyr::MetadataLib;

namespace {

// The initialiser runs during static initialisation, before the tests start, so numbers formatted
// through the C library get a decimal point as in the expected texts.
const bool g_locale = [] {
    std::setlocale(LC_ALL, "C");
    return true;
}();

TEST(Metadata, DefaultsAndValueCopies)
{
    Metadata metadata;
    // A fresh record has the nil identifier, not a random one.
    EXPECT_EQ(metadata.Core.Guid, Uuid{});
    EXPECT_EQ(metadata.Optics.OperatingMode, OpticsOperatingMode::Undefined);
    EXPECT_FALSE(metadata.Optics.CameraLength.has_value());
    EXPECT_TRUE(metadata.BinaryResult.AcquisitionUnit.empty());

    metadata.Optics.CameraLength = 0.25;
    metadata.BinaryResult.AcquisitionUnit = "CameraImage";
    Metadata copy = metadata;
    // Changes the source after the copy was made, so a copy that shared its values would show 1.0
    // instead of 0.25.
    metadata.Optics.CameraLength = 1.0;
    EXPECT_EQ(copy.Optics.CameraLength, 0.25);
    EXPECT_EQ(copy.BinaryResult.AcquisitionUnit, "CameraImage");
}

TEST(ZKText, WithoutPixelSize)
{
    // The section lines come out even for an empty record; just the pixel lines depend on data.
    EXPECT_EQ(Qyr::Oskel::ConvertToZK(Metadata{}), "[Beam]\r\nBeam=EBeam\r\nScan=EScan\r\n[Scan]\r\n[EScan]\r\n");
}

TEST(ZKText, PixelLinesForMetreUnitsOnly)
{
    Metadata metadata;
    // Six decimals in scientific form turn 1.5e-9 into 1.500000e-09. The same lines are expected
    // twice, under [Scan] and again under [EScan].
    metadata.BinaryResult.PixelSize = std::make_pair(1.5e-9, 1.5e-9);
    metadata.BinaryResult.PixelSizeXUnit = "m";
    metadata.BinaryResult.PixelSizeYUnit = "m";
    const std::string both = "PixelWidth=1.500000e-09\r\nPixelHeight=1.500000e-09\r\n";
    EXPECT_EQ(Qyr::Oskel::ConvertToZK(metadata),
              "[Beam]\r\nBeam=EBeam\r\nScan=EScan\r\n[Scan]\r\n" + both + "[EScan]\r\n" + both);

    // Each axis goes by its own unit: "nm" drops the height line and leaves the width. The value
    // is not converted to metres.
    metadata.BinaryResult.PixelSizeYUnit = "nm";
    const std::string width = "PixelWidth=1.500000e-09\r\n";
    EXPECT_EQ(Qyr::Oskel::ConvertToZK(metadata),
              "[Beam]\r\nBeam=EBeam\r\nScan=EScan\r\n[Scan]\r\n" + width + "[EScan]\r\n" + width);

    // An absent unit counts as not metres, so with "nm" still set for y both lines are gone.
    metadata.BinaryResult.PixelSizeXUnit.reset();
    EXPECT_EQ(Qyr::Oskel::ConvertToZK(metadata), "[Beam]\r\nBeam=EBeam\r\nScan=EScan\r\n[Scan]\r\n[EScan]\r\n");
}

// The pixel's width is its size across (x), its height its size down (y).
TEST(ZKText, WidthIsTheSizeAcrossAndHeightTheSizeDown)
{
    Metadata metadata;
    // The two sizes differ, so exchanged axes would be noticed.
    metadata.BinaryResult.PixelSize = std::make_pair(2e-10, 5e-10);
    metadata.BinaryResult.PixelSizeXUnit = "m";
    metadata.BinaryResult.PixelSizeYUnit = "m";
    const std::string both = "PixelWidth=2.000000e-10\r\nPixelHeight=5.000000e-10\r\n";
    EXPECT_EQ(Qyr::Oskel::ConvertToZK(metadata),
              "[Beam]\r\nBeam=EBeam\r\nScan=EScan\r\n[Scan]\r\n" + both + "[EScan]\r\n" + both);
}

// The builders put the text in as it stands: "a]b" becomes [a]b], and a line break inside a value
// stays a line break. A caller must pass text that fits the format.
TEST(ZKText, LineBuildersNeitherCheckNorEscape)
{
    const struct {
        std::string line;
        const char* expected;
    } rows[] = {
        {Qyr::Oskel::FormatZKSectionHeader("Scan"), "[Scan]\r\n"},
        {Qyr::Oskel::FormatZKSectionHeader(""), "[]\r\n"},
        {Qyr::Oskel::FormatZKSectionHeader("a]b"), "[a]b]\r\n"},
        {Qyr::Oskel::FormatZKKeyValueLine("Beam", "EBeam"), "Beam=EBeam\r\n"},
        {Qyr::Oskel::FormatZKKeyValueLine("Key", ""), "Key=\r\n"},
        {Qyr::Oskel::FormatZKKeyValueLine("a=b", "c\r\nd"), "a=b=c\r\nd\r\n"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.line, row.expected);
}

// The unit has to equal "m" exactly: "M", " m" and "m " give no line. The number itself is not
// checked, so -1 is written as -1.000000e+00.
TEST(ZKText, PixelSizeLinesByUnit)
{
    const struct {
        std::optional<std::string> xUnit;
        std::optional<std::string> yUnit;
        std::pair<double, double> size;
        const char* expected;
    } rows[] = {
        {"m", "m", {2.5e-9, 2.5e-9}, "PixelWidth=2.500000e-09\r\nPixelHeight=2.500000e-09\r\n"},
        {"m", "nm", {1e-10, 1}, "PixelWidth=1.000000e-10\r\n"},
        {"nm", "m", {1, -1}, "PixelHeight=-1.000000e+00\r\n"},
        {"M", " m", {1, 1}, ""},
        {"m ", std::nullopt, {1, 1}, ""},
        {std::nullopt, std::nullopt, {1, 1}, ""},
    };
    for (const auto& row : rows) {
        Metadata metadata;
        metadata.BinaryResult.PixelSize = row.size;
        metadata.BinaryResult.PixelSizeXUnit = row.xUnit;
        metadata.BinaryResult.PixelSizeYUnit = row.yUnit;
        // Text already present shows that the lines are appended and the string is not replaced.
        std::string text = "before\r\n";
        Qyr::Oskel::AppendZKPixelSize(metadata, text);
        EXPECT_EQ(text, std::string("before\r\n") + row.expected);
    }
    // Without a pixel size nothing is added, whatever the units.
    std::string text;
    Qyr::Oskel::AppendZKPixelSize(Metadata{}, text);
    EXPECT_EQ(text, "");
}

// G: the identifier whose bytes are 00, 11, ..., ff.
Uuid G()
{
    Uuid uuid;
    // The largest value is 15 * 0x11 = 0xFF, so the cast to a byte loses nothing.
    for (int i = 0; i < 16; ++i)
        uuid.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 0x11);
    return uuid;
}

TEST(UuidText, AcceptedForms)
{
    EXPECT_EQ(ParseUuidString("{00112233-4455-6677-8899-aabbccddeeff}"), G());
    // Dashes and braces may be left out and capital digits are accepted, while formatting gives
    // small letters with dashes and no braces.
    EXPECT_EQ(ParseUuidString("00112233445566778899AABBCCDDEEFF"), G());
    EXPECT_EQ(ParseUuidString("00112233445566778899aabbccddeeffXYZ"), G());   // the tail is ignored
    EXPECT_EQ(FormatUuidString(G()), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(ParseUuidString(FormatUuidString(G())), G());
}

// Returns the message of an exception of type E. Another type is not caught here and fails the
// calling test, so a row checks type and text together. std::out_of_range and
// std::invalid_argument derive from std::logic_error, so for E = std::logic_error the text has to
// tell them apart.
template <typename E>
std::string ErrorText(const std::string& text)
{
    try {
        ParseUuidString(text);
    } catch (const E& e) {
        return e.what();
    }
    return "no exception";
}

TEST(UuidText, RejectedForms)
{
    // The dash after 6677 is missing, so the later one after 8899 is refused: once dashes are
    // used, they are expected at their places.
    EXPECT_EQ(ErrorText<std::logic_error>("00112233-4455-66778899-aabbccddeeff"), "Unexpected dash in Uuid");
    EXPECT_EQ(ErrorText<std::logic_error>("{00112233445566778899aabbccddeeff)"), "Unexpected close brace in Uuid");
    // An opening brace demands a closing one; here the text ends where it should stand.
    EXPECT_EQ(ErrorText<std::out_of_range>("{00112233445566778899aabbccddeeff"),
              "Unexpected equal begin and end iterators of Uuid");
    // Holds 31 digits, one short of the 32 that 16 bytes need.
    EXPECT_EQ(ErrorText<std::out_of_range>("00112233445566778899aabbccddeef"),
              "Unexpected equal begin and end iterators of Uuid");
    EXPECT_EQ(ErrorText<std::out_of_range>(""), "Unexpected equal begin and end iterators of Uuid");
    EXPECT_EQ(ErrorText<std::invalid_argument>("0011223344556677889gaabbccddeeff"), "Unexpected character in Uuid");
}

} // namespace

} // namespace MetadataTests
