#include "KeelsonTestSupport.h"

#include "Keelson/Exceptions.h"
#include "Keelson/RegistryHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using Qyr::Tem::Kelvo::Utilities::RegistryHelper;

namespace {

std::chrono::system_clock::time_point At(std::int64_t seconds, std::int64_t milliseconds = 0)
{
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds) + std::chrono::milliseconds(milliseconds));
}

// Pins TZ for the life of the object.
class PinnedZone {
public:
    explicit PinnedZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~PinnedZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

} // namespace

TEST(RegistryHelper, SerialDayTexts)
{
    KeelsonTest::LogFixture fixture;
    const RegistryHelper helper;
    struct Row {
        std::chrono::system_clock::time_point time;
        const char* text;
    };
    const Row rows[] = {
        {At(1, 900), "25569.0000115741"},              // the fraction of the second is dropped
        {At(1710504000), "45366.5000000000"},          // 2024-03-15 12:00 UTC
        {At(0), "25569.0000000000"},
        {At(1710504000, 999), "45366.5000000000"},     // same second, same text
    };
    for (const Row& row : rows)
        EXPECT_EQ(helper.ConvertToExcelTime(row.time), row.text);
    EXPECT_EQ(fixture.Count(">> Qyr::Tem::Kelvo::Utilities::RegistryHelper::ConvertToExcelTime"), 4u);
}

TEST(RegistryHelper, DateTextsFollowThePinnedZoneInSummerAndWinter)
{
    KeelsonTest::LogFixture fixture;
    PinnedZone zone("Europe/Amsterdam");
    const RegistryHelper helper;
    struct Row {
        std::chrono::system_clock::time_point time;
        const char* text;
    };
    const Row rows[] = {
        {At(1705320000), "01/15/24 13:00:00 PM"},        // winter, UTC+1
        {At(1721044800), "07/15/24 14:00:00 PM"},        // summer, UTC+2
        {At(1721044800, 500), "07/15/24 14:00:00 PM"},   // same second, same text
        {At(1705280400), "01/15/24 02:00:00 AM"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(helper.ConvertToDateAndTimeString(row.time), row.text);
    // The serial texts of summer and winter know no zone.
    EXPECT_EQ(helper.ConvertToExcelTime(At(1721044800)), "45488.5000000000");
}

TEST(RegistryHelper, AnUnrepresentableTimeBecomesAKelvoException)
{
    KeelsonTest::LogFixture fixture;
    const RegistryHelper helper;
    EXPECT_THROW(helper.ConvertToDateAndTimeString(At(-86400)), Qyr::Tem::Kelvo::KelvoException);
    EXPECT_EQ(fixture.Count("<< during stack unwinding: Qyr::Tem::Kelvo::Utilities::RegistryHelper::ConvertToDateAndTimeString"), 1u);
}
