// The process-wide command-line options and the QML registrars.

#include "Options/ApplicationOptions.h"
#include "Options/QmlAutoRegistrar.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ApplicationOptionsTests {

using namespace Qyr::Oskel::Common;

namespace {

std::vector<int> g_calls;
QmlAutoRegistrar g_first([] { g_calls.push_back(1); });
QmlAutoRegistrar g_second([] { g_calls.push_back(2); });

// Runs first in the file: the default instance before anything was stored.
TEST(ApplicationOptions, DefaultsBeforeAnythingIsStored)
{
    const ApplicationOptions& options = ApplicationOptions::GetApplicationOptions();
    EXPECT_FALSE(options.Offline);
    EXPECT_FALSE(options.ForceUpdate);
    EXPECT_FALSE(options.LowDose);
    EXPECT_TRUE(options.PositionalArguments.isEmpty());
    EXPECT_TRUE(options.UnknownOptions.empty());
    EXPECT_TRUE(options.GivenOptions.empty());
}

TEST(ApplicationOptions, SetStoresACopy)
{
    ApplicationOptions options;
    options.ForceUpdate = true;
    options.Profiling = true;
    options.PositionalArguments << "experiment.emd";
    options.GivenOptions = {L"--forceUpdate", L"--profiling"};
    options.UnknownOptions = {L"bogus"};
    ApplicationOptions::SetApplicationOptions(options);

    options.ForceUpdate = false;
    options.PositionalArguments.clear();

    const ApplicationOptions& stored = ApplicationOptions::GetApplicationOptions();
    EXPECT_TRUE(stored.ForceUpdate);
    EXPECT_TRUE(stored.Profiling);
    EXPECT_FALSE(stored.Offline);
    EXPECT_EQ(stored.PositionalArguments, QStringList{"experiment.emd"});
    EXPECT_EQ(stored.GivenOptions, (std::vector<std::wstring>{L"--forceUpdate", L"--profiling"}));
    EXPECT_EQ(stored.UnknownOptions, std::vector<std::wstring>{L"bogus"});

    // A second store replaces everything.
    ApplicationOptions::SetApplicationOptions(ApplicationOptions{});
    EXPECT_FALSE(ApplicationOptions::GetApplicationOptions().ForceUpdate);
    EXPECT_TRUE(ApplicationOptions::GetApplicationOptions().GivenOptions.empty());
}

TEST(QmlAutoRegistrar, RegisterAllRunsEachRegistrationOnceInOrder)
{
    // A registrar that goes before RegisterAll is left out instead of being called.
    auto early = std::make_unique<QmlAutoRegistrar>([] { g_calls.push_back(99); });
    early.reset();

    QmlAutoRegistrar::RegisterAll();
    QmlAutoRegistrar::RegisterAll();
    EXPECT_EQ(g_calls, (std::vector<int>{1, 2}));

    // Registrars made after the run are not run by a later call.
    QmlAutoRegistrar late([] { g_calls.push_back(3); });
    QmlAutoRegistrar::RegisterAll();
    EXPECT_EQ(g_calls, (std::vector<int>{1, 2}));
}

} // namespace

} // namespace ApplicationOptionsTests
