/*
 * Tests how version texts are parsed, compared and printed, with missing components counting as
 * zero in comparisons and look-ups.
 */
#include "OpenGL/Version.h"

#include <gtest/gtest.h>

using Qyr::Oskel::GL::Version;

TEST(GLVersion, ParsesTextsAsTheDriversWriteThem)
{
    // The results match splitting at the dots and taking the number at the front of each piece, or
    // 0 if there is none: "4", "60 NVIDIA 390" and "77" give 4.60.77.
    const struct {
        const char* text;
        Version expected;
        const char* printed;
    } cases[] = {
        {"", Version{0}, "0"},
        {"4.60 NVIDIA 390.77", Version{4, 60, 77}, "4.60.77"},
        {"10.18.14.4432", Version{10, 18, 14, 4432}, "10.18.14.4432"},
        {"3.", Version{3, 0}, "3.0"},
        {" 4.5", Version{4, 5}, "4.5"},
        {"abc", Version{0}, "0"},
    };
    for (const auto& c : cases) {
        const Version parsed{std::string(c.text)};
        // The text is compared too, since == alone can't tell 3 from 3.0.
        EXPECT_EQ(parsed.str(), c.printed) << c.text;
        EXPECT_TRUE(parsed == c.expected) << c.text;
    }
}

TEST(GLVersion, ComparesComponentByComponentWithMissingOnesAsZero)
{
    EXPECT_TRUE((Version{2, 1} < Version{2, 1, 2}));
    EXPECT_TRUE((Version{3, 3} == Version{3, 3, 0}));
    EXPECT_FALSE((Version{3, 3} != Version{3, 3, 0}));
    EXPECT_TRUE((Version{3, 3} >= Version{3, 2, 9}));
    EXPECT_TRUE((Version{3, 3} > Version{3, 2, 9}));
    EXPECT_TRUE((Version{} < Version{1, 30}));
    EXPECT_TRUE((Version{1, 30} <= Version{1, 30}));
    EXPECT_FALSE((Version{10, 0} < Version{9, 99}));   // numbers, not texts
}

TEST(GLVersion, TextAndComponents)
{
    // No components print as nothing, whereas parsing an empty text gives "0".
    EXPECT_EQ(Version{}.str(), "");
    EXPECT_EQ((Version{1, 5}.str()), "1.5");
    EXPECT_EQ((Version{1, 30}.str()), "1.30");
    EXPECT_EQ((Version{4, 6}.at(1)), 6u);
    EXPECT_EQ((Version{4, 6}.at(7)), 0u);
}
