// The application version record chosen by the executable's name.

#include "Version/ApplicationVersion.h"

#include <gtest/gtest.h>

#include <regex>

namespace ApplicationVersionTests {

using namespace Qyr::Oskel::Version;

namespace {

// GetApplicationVersion picks the record by the name of the running program; the test runner's
// name is not a known one, so fixed placeholder values are expected here.
TEST(ApplicationVersion, OtherExecutablesGetThePlaceholder)
{
    const ApplicationVersion& version = GetApplicationVersion();
    EXPECT_EQ(version.Commit, "abc");
    EXPECT_EQ(version.VersionText, "0.0.1.0");
    EXPECT_EQ(version.VersionNumber, "0.0.1.0");
    EXPECT_EQ(version.FullVersion, "0.0.1.0-abc");
    EXPECT_EQ(version.BuildDate, "2000-01-01");
    // The placeholder joins the date with a single space, while the built records checked below
    // use " - ".
    EXPECT_EQ(version.Description, "0.0.1.0-abc 2000-01-01");
    // Comparing addresses shows that repeated calls hand out the same object, so callers may hold
    // on to the reference.
    EXPECT_EQ(&GetApplicationVersion(), &version);
}

TEST(ApplicationVersion, ApplicationRecordHasTheBuildForms)
{
    const ApplicationVersion version = Internal::MakeApplicationVersion("Lumivo");
    // regex_match must cover the whole text, so exactly ten lower-case hex digits pass; the
    // placeholder "abc" would fail on its length.
    EXPECT_TRUE(std::regex_match(version.Commit, std::regex("[0-9a-f]{10}"))) << version.Commit;
    EXPECT_TRUE(std::regex_match(version.VersionText, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"))) << version.VersionText;
    EXPECT_EQ(version.VersionNumber, version.VersionText);
    EXPECT_TRUE(std::regex_match(version.BuildDate, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}"))) << version.BuildDate;
    EXPECT_EQ(version.FullVersion, version.VersionText + "-" + version.Commit);
    EXPECT_EQ(version.Description, version.FullVersion + " - " + version.BuildDate);
}

TEST(ApplicationVersion, EditionDiffersInTheFirstNumberOnly)
{
    const ApplicationVersion application = Internal::MakeApplicationVersion("Lumivo");
    const ApplicationVersion edition = Internal::MakeApplicationVersion("Dorel");
    const auto tail = [](const std::string& text) { return text.substr(text.find('.')); };
    EXPECT_NE(edition.VersionText, application.VersionText);
    EXPECT_EQ(tail(edition.VersionText), tail(application.VersionText));
    EXPECT_EQ(tail(edition.Description), tail(application.Description));
    EXPECT_EQ(edition.Commit, application.Commit);
    EXPECT_EQ(edition.BuildDate, application.BuildDate);
    // The comparison of names is exact.
    EXPECT_EQ(Internal::MakeApplicationVersion("lumivo").Commit, "abc");
}

} // namespace

} // namespace ApplicationVersionTests
