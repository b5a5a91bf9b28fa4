/*
 * Runs ModuleLoader on plug-in libraries that lie beside the test program and reads back what
 * happened from a journal, from the thrown codes and texts, and from the captured log. The fixture
 * supplies a fresh container, timing record and loader, and records the pauses between attempts
 * instead of waiting. Order is the main concern: the modules of a call are loaded before the first
 * one is initialised, while shut-down and unloading run from last to first.
 */
#include "Journal.h"
#include "ShellTestSupport.h"

#include <IModule.h>
#include <IModuleLoader.h>
#include <IServiceContainer.h>
#include <ModuleExceptions.h>

#include <Diagnostics/StartupTiming.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace ModuleLoaderTests {

using namespace Qyr::Oskel::ServiceFramework;
using HullmodTest::JournalEntries;
using Strings = std::vector<std::string>;
namespace Log = Qyr::Oskel::Logger;

namespace {

class ModuleLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QCoreApplication::addLibraryPath(HullmodTest::ExecutableFolder());
        // The loader of the previous test is destroyed after its TearDown and may still write
        // "unload" entries, so the journal is emptied here, before the new loader exists.
        HullmodTest::ClearJournal();
        // The loader calls this function when it wants to wait. Storing the length instead of
        // sleeping keeps the retry tests fast and lets them check each pause.
        loader = std::make_unique<ModuleLoader>([this](std::chrono::milliseconds pause) { pauses.push_back(pause.count()); });
    }
    // The environment belongs to the whole process: a value left behind would make the flaky
    // module fail in later tests too. TearDown also runs after a failed ASSERT.
    void TearDown() override { unsetenv("HULLMOD_TEST_INIT_FAILURES"); }

    // Runs LoadModules and returns the code and text of what it threw (0 and "" when nothing).
    std::pair<int, std::string> Load(const Strings& names, int attempts = 3)
    {
        try {
            // Container, timing and loader stay the same for further calls within one test, so
            // modules from an earlier call are still loaded.
            loader->LoadModules(names, &container, attempts, timing);
        } catch (const Qyr::Oskel::Exception::ErrorWithCode& e) {
            return {e.GetErrorCode(), e.what()};
        }
        return {0, ""};
    }

    ServiceContainer container;
    Qyr::Oskel::Timing::StartupTiming timing;
    std::vector<long long> pauses;
    // Declared last and therefore destroyed first, while pauses, which its callback writes to,
    // still exists.
    std::unique_ptr<ModuleLoader> loader;
};

const std::string A = "HullmodTestModuleA";
const std::string B = "HullmodTestModuleB";

} // namespace

TEST_F(ModuleLoaderTest, LoadsAllBeforeInitialisingAndMeasuresEach)
{
    ASSERT_EQ(Load({A, B}).second, "");
    EXPECT_EQ(JournalEntries(), (Strings{"load " + A, "load " + B, "init " + A, "init " + B}));
    for (const auto& name : {A, B}) {
        EXPECT_EQ(timing.GetLoadingComponentMeasurement().count(name), 1u) << name;
        EXPECT_EQ(timing.GetInitializingComponentMeasurement().count(name), 1u) << name;
    }
    EXPECT_TRUE(pauses.empty());
}

// Two failures fit into the three default attempts: fail, pause 1000, fail, pause 1000, succeed.
TEST_F(ModuleLoaderTest, RetriesInitialisationWithPauses)
{
    setenv("HULLMOD_TEST_INIT_FAILURES", "2", 1);
    ASSERT_EQ(Load({"HullmodTestFlakyModule"}).second, "");
    EXPECT_EQ(pauses, (std::vector<long long>{1000, 1000}));
    loader->ClearModules(&container);   // initialised: it is shut down
    EXPECT_EQ(JournalEntries().back(), "shutdown HullmodTestFlakyModule instance=0 windows=0");
}

// 100 failures exceed the three attempts. Pauses lie between attempts, so three attempts give two
// of them; after the last failure the exception follows at once. The single warning shows that the
// failed attempts in between log none.
TEST_F(ModuleLoaderTest, GivesUpAfterTheLastAttempt)
{
    HullmodTest::LogCapture log;
    setenv("HULLMOD_TEST_INIT_FAILURES", "100", 1);
    const auto [code, text] = Load({"HullmodTestFlakyModule"});
    EXPECT_EQ(code, 4003);
    EXPECT_EQ(text, "Failed to initialize module 'HullmodTestFlakyModule'. Exception message: not ready yet");
    EXPECT_EQ(pauses.size(), 2u);
    EXPECT_EQ(JournalEntries(), Strings(3, "init attempt HullmodTestFlakyModule"));
    const auto warnings = log.Messages("ServiceFramework", Log::warning);
    ASSERT_EQ(warnings.size(), 1u);
    // The exception text itself carries neither class nor code; both are added in the log line.
    EXPECT_EQ(warnings[0], "Throw exception of class Qyr::Oskel::ServiceFramework::ModuleInitializeFailed: (4003) " + text);
    // Never initialised: skipped at shut-down.
    HullmodTest::ClearJournal();
    loader->ClearModules(&container);
    EXPECT_TRUE(JournalEntries().empty());
}

TEST_F(ModuleLoaderTest, LoadFailuresCarryCodeAndText)
{
    struct Row {
        std::string name;
        std::string textStart;
    };
    const Row rows[] = {
        {"HullmodTestNoInterface", "Module 'HullmodTestNoInterface' does not support required interface"},
        {"HullmodTestNotAPlugin", "Failed to load dll for module 'HullmodTestNotAPlugin' with error '"},
        {"HullmodTestMissing", "Failed to load dll for module 'HullmodTestMissing' with error '"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HullmodTest::LogCapture log;
        const auto [code, text] = Load({row.name});
        EXPECT_EQ(code, 4002);
        // Only the start is compared, because the text after "with error '" comes from the
        // system's library loading and can vary.
        EXPECT_EQ(text.rfind(row.textStart, 0), 0u) << text;
        const auto warnings = log.Messages("ServiceFramework", Log::warning);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "Throw exception of class Qyr::Oskel::ServiceFramework::ModuleLoadFailed: (4002) " + text);
    }
    EXPECT_EQ(loader->GetZy3Recorder(), nullptr);
}

// Modules are told apart by the file they resolve to, not just by name. The message quotes the
// name as requested but the same resolved path, so "libHullmodTestModuleA.so" appears before the
// path of module A.
TEST_F(ModuleLoaderTest, DuplicatesByNameAndByResolvedFile)
{
    const std::string file = (HullmodTest::ExecutableFolder() + "/lib" + QString::fromStdString(A) + ".so").toStdString();
    const std::string expected = "Detected duplicate module '%s' (" + file + ")";
    auto text = [&](const std::string& name) {
        std::string t = expected;
        t.replace(t.find("%s"), 2, name);
        return t;
    };
    // The second A throws during loading, before any initialisation has begun. That leaves the
    // first A loaded but uninitialised, which the later calls and the final journal check depend
    // on.
    EXPECT_EQ(Load({A, A}), std::make_pair(4002, text(A)));                           // twice in one list
    EXPECT_EQ(Load({A}), std::make_pair(4002, text(A)));                              // again in a later call
    EXPECT_EQ(Load({"lib" + A + ".so"}), std::make_pair(4002, text("lib" + A + ".so")));   // same file, other name
    EXPECT_EQ(JournalEntries(), Strings{"load " + A});   // the first stays loaded, uninitialised
}

TEST_F(ModuleLoaderTest, ShutsDownLastFirstOnceAndUnloadsOnDestruction)
{
    HullmodTest::LogCapture log;
    ASSERT_EQ(Load({A, B}).second, "");
    HullmodTest::ClearJournal();
    loader->ClearModules(&container);
    EXPECT_EQ(JournalEntries(), (Strings{"shutdown " + B + " instance=0 windows=0", "shutdown " + A + " instance=0 windows=0"}));
    loader->ClearModules(&container);
    // The log covers both calls of ClearModules. The first shuts down both modules and skips none,
    // the second skips each once, which makes 2.
    int skipped = 0;
    for (const auto& m : log.Messages("ServiceFramework", Log::trace))
        skipped += m.find("Skip ShutDown. Module not initialized") != std::string::npos ? 1 : 0;
    EXPECT_EQ(skipped, 2);
    HullmodTest::ClearJournal();
    loader.reset();
    EXPECT_EQ(JournalEntries(), (Strings{"unload " + B, "unload " + A}));
}

// Shut-down starts with the module loaded last, which is the one that throws, so A is not reached
// in the first call. The journal entry is written although the shut-down fails.
TEST_F(ModuleLoaderTest, ShutdownFailureStopsTheLoop)
{
    ASSERT_EQ(Load({A, "HullmodTestShutdownThrows"}).second, "");
    HullmodTest::ClearJournal();
    try {
        loader->ClearModules(&container);
        FAIL() << "no exception";
    } catch (const ModuleShutdownFailed& e) {
        EXPECT_EQ(e.GetErrorCode(), 4004);
        EXPECT_STREQ(e.what(), "Failed to shutdown module 'HullmodTestShutdownThrows'. Exception message: shutdown broke");
    }
    EXPECT_EQ(JournalEntries(), Strings{"shutdown HullmodTestShutdownThrows instance=0 windows=0"});
    loader->ClearModules(&container);   // the failed one is not retried; A follows now
    EXPECT_EQ(JournalEntries().back(), "shutdown " + A + " instance=0 windows=0");
}

// The second Load adds to the modules of the first. The recorder is null until WorkflowModule has
// been loaded, and the loader finds it without being told which module provides it.
TEST_F(ModuleLoaderTest, RecorderOfTheWorkflowModule)
{
    ASSERT_EQ(Load({A}).second, "");
    EXPECT_EQ(loader->GetZy3Recorder(), nullptr);
    ASSERT_EQ(Load({"WorkflowModule"}).second, "");
    IZy3Recorder* recorder = loader->GetZy3Recorder();
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(recorder->IsRecording());
}

} // namespace ModuleLoaderTests
