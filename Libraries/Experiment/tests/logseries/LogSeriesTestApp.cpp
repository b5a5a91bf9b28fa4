// One QCoreApplication for the whole test executable (the GUI thread is the test's main thread,
// where the recording views receive their calls), with the time zone and the locale pinned so
// that time stamps and number texts do not depend on the machine.
#include "Testing/QtAppEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <locale>

namespace LogSeriesTestApp {

class PinnedEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
};

const auto* const g_pinned = ::testing::AddGlobalTestEnvironment(new PinnedEnvironment);
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Qyr::Testing::QtAppEnvironment<QCoreApplication>);

} // namespace LogSeriesTestApp
