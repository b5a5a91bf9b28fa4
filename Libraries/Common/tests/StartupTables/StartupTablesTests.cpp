// The start-up tables: export formats, name rules and type names, and the identity texts.

#include "StartupTables/StartupTables.h"

#include "Files/FileSystem.h"
#include "Version/ApplicationVersion.h"

#include <gtest/gtest.h>

#include <regex>

namespace StartupTablesTests {

using namespace Qyr::Oskel;

namespace {

// Lookups are case-sensitive and return ExportTypeCount when nothing matches, so callers must test
// for that value before using the result as an index.
TEST(StartupTables, ExportTypeLookups)
{
    EXPECT_EQ(Exporting::ExportTypeFromKey("TIFF16"), Exporting::TIFF16);
    EXPECT_EQ(Exporting::ExportTypeFromKey("tiff16"), Exporting::ExportTypeCount);
    EXPECT_EQ(Exporting::ExportTypeFromKey("RPL"), 11);
    EXPECT_EQ(Exporting::FilterText(Exporting::RPL), QString("Lispix spectrum format (*.raw + *.rpl)"));
    EXPECT_EQ(Exporting::FilterText(Exporting::PNG), QString("PNG (*.png)"));
    EXPECT_EQ(Exporting::ExportTypeFromFilter("8-bit/ch color TIFF (*.tif)"), Exporting::TIFF8);
    EXPECT_EQ(Exporting::ExportTypeFromFilter("Bitmap (*.bmp)"), Exporting::ExportTypeCount);
    // Entry i of both tables must describe type i, from 0 up to RPL at 11. A new type therefore
    // needs an entry at the same position in each table.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(Exporting::ExportTypeKeys[i].type, i);
        EXPECT_EQ(Exporting::ExportTypeDescriptions[i].type, i);
    }
}

TEST(StartupTables, FileNameRegex)
{
    // Pins the length of the pattern, so an edit that adds or drops a character fails here even if
    // the samples below still match.
    EXPECT_EQ(StartupTables::FileNameRegex.size(), 16u);
    const std::regex name(StartupTables::FileNameRegex);
    EXPECT_TRUE(std::regex_match("image 01.tif", name));
    for (const char* bad : {"a/b", "a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", ""})
        EXPECT_FALSE(std::regex_match(bad, name)) << bad;
}

// Ordinary folders without a blank are accepted as well as folders with blanks.
TEST(StartupTables, FolderPathRegex)
{
    EXPECT_EQ(StartupTables::FolderPathRegex.size(), 51u);
    const std::regex folder(StartupTables::FolderPathRegex);
    for (const char* good : {"C:\\Data", "C:\\Data\\Images", "d:\\My Data\\Run 2", "\\\\server\\share"})
        EXPECT_TRUE(std::regex_match(good, folder)) << good;
    // In turn: no root, no backslash after the drive, a colon further on, a bare drive root with
    // no folder name, and a forward slash.
    for (const char* bad : {"Data\\Images", "C:Data", "C:\\Da:ta", "C:\\", "C:\\a/b"})
        EXPECT_FALSE(std::regex_match(bad, folder)) << bad;
}

TEST(StartupTables, CustomPropertyTypeNames)
{
    const auto& names = StartupTables::CustomPropertyRawTypeNames;
    // Stops the test on a wrong size, before the indexed reads below could run past the end.
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names[3], "Int");
    // Types 3 and 5 share one name, so a name cannot be turned back into a single type number.
    EXPECT_EQ(names[5], "Int");
    EXPECT_EQ(names[6], "Double");
    EXPECT_EQ(names[8], "String");
    EXPECT_EQ(names[9], "Boolean");
}

// Being supported and having a single sample are separate questions: 16 is in the first set but
// not in the second, while 2 is not supported at all.
TEST(StartupTables, TiffPixelTypes)
{
    EXPECT_TRUE(StartupTables::TiffSupportedPixelTypes.count(16));
    EXPECT_FALSE(StartupTables::TiffSingleSamplePixelTypes.count(16));   // three samples per pixel
    EXPECT_FALSE(StartupTables::TiffSupportedPixelTypes.count(2));
    EXPECT_EQ(StartupTables::TiffWriteErrorPrefix, "Failed to write TIFF image. ");
}

TEST(StartupTables, IdentityAndSettingsTexts)
{
    // The name and version texts are held here and also reported by FileSystem and Version; both
    // sources must change together.
    EXPECT_EQ(StartupTables::ApplicationName, FileSystem::GetApplicationName());
    EXPECT_EQ(StartupTables::ApplicationFullVersion, Version::GetApplicationVersion().FullVersion);
    // The pattern has a placeholder for the display number, so each display gets its own key.
    EXPECT_EQ(SettingsKeys::ImageDisplayDataBarVisibility.arg(2), QString("ImageDisplay/2/DataBarVisibility"));
    EXPECT_EQ(SettingsKeys::NoSelectedLabels.toString(), QString("None"));
    EXPECT_EQ(SettingsKeys::DefaultFileExtension, L"emd");
    EXPECT_TRUE(StartupTables::CompanyNetworkDomains.empty());   // no built-in names
}

} // namespace

} // namespace StartupTablesTests
