// The plug-in loader over folders of test plug-ins: which candidates it tries, which it chooses
// and keeps loaded, and what each failure says.
#include "AccessTestSupport.h"
#include "KelvoLoader.h"

#include "Kelvo/Interfaces.h"

#include "InstrumentServer/InstrumentServer.h"
#include "Keelson/Exceptions.h"
#include "Keelson/TemServerVersion.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

// Runs the plug-in loader over a scratch folder that each test fills with test libraries, where a
// variant name selects how a library behaves. The fixture installs an instrument server first,
// since the search fails without one. What happened is then read from three places: the "Trying: "
// log lines, the events the plug-ins record, and whether a library is still loaded. Candidates are
// tried in the folder's listing order, which the tests look up rather than assume. The last two
// tests work as a pair: one starts this binary again with an extended environment, and the other
// runs in that child and reports through a file.
extern char** environ;

namespace LoaderTests {

using namespace GantryAccessTests;
namespace K = Qyr::Tem::Kelvo;

class Loader : public testing::Test, public AccessFixture {
protected:
    Loader() { Qyr::InstrumentServer::Install(serverFolder.string()); }
    ~Loader() override { Qyr::InstrumentServer::Uninstall(); }

    // The loader is a temporary that is gone when this returns, so the returned object has to work
    // without it.
    std::unique_ptr<K::IKelvo> Load() { return K::KelvoLoader().LoadFrom(Wide(pluginFolder.string())); }
    // The text of the KelvoException Load raises.
    std::string LoadFailure()
    {
        // Only KelvoException is turned into text; another type passes through and fails the test.
        // "no exception" matches none of the expected texts, so a load that succeeds unexpectedly
        // shows up in the comparison.
        try {
            Load();
        } catch (const K::KelvoException& e) {
            return e.what();
        }
        return "no exception";
    }
    std::vector<std::string> TryingLines() const
    {
        // "Trying: " is 8 characters long, so substr(8) leaves just the path, in the order in
        // which the candidates were tried.
        std::vector<std::string> lines;
        for (const auto& m : LogMessages())
            if (m.rfind("Trying: ", 0) == 0)
                lines.push_back(m.substr(8));
        return lines;
    }
};

TEST_F(Loader, AFalseAnswerUnloadsTheCandidateAndTheFirstTrueOneIsChosenAndPinned)
{
    const std::string a = Plug("False", "Kelvo.A.dll");
    const std::string b = Plug("True", "Kelvo.B.dll");
    // The listing order is not known beforehand. If B comes first, A is not tried at all, and the
    // checks on A below hold in that case too.
    const auto order = ListingOrder(pluginFolder);
    auto kelvo = Load();
    ASSERT_TRUE(kelvo);
    ASSERT_NE(kelvo->GetInstrumentControl(), nullptr);
    // Tried in listing order up to the chosen one.
    std::vector<std::string> expected;
    // The expected list ends with B, because the search stops at the first candidate that answers
    // true.
    for (const auto& name : order) {
        expected.push_back((pluginFolder / name).string());
        if (name == "Kelvo.B.dll")
            break;
    }
    EXPECT_EQ(TryingLines(), expected);
    EXPECT_FALSE(IsLoaded(a));
    // A was asked whether it supports the server, but no root object was created from it.
    EXPECT_TRUE(EventsOf("Kelvo.A.dll").empty());
    EXPECT_EQ(EventsOf("Kelvo.B.dll"), (std::vector<std::string>{"Create", "Initialize"}));
    EXPECT_EQ(CountLog("Loaded Kelvo from: " + b), 1u);
    // Dropping the result gives back the instrument control first and the root object after it.
    kelvo.reset();
    EXPECT_EQ(EventsOf("Kelvo.B.dll"), (std::vector<std::string>{"Create", "Initialize", "DestroyInstrumentControl", "Destroy"}));
    EXPECT_TRUE(IsLoaded(b));   // the pin keeps the chosen library
}

TEST_F(Loader, OfTwoThatAnswerTrueTheFirstListedWinsAndTheOtherIsNeverLoaded)
{
    Plug("True", "Kelvo.A.dll");
    Plug("True", "Kelvo.B.dll");
    const auto order = ListingOrder(pluginFolder);
    // Guards the two index accesses below.
    ASSERT_EQ(order.size(), 2u);
    auto kelvo = Load();
    EXPECT_EQ(TryingLines(), std::vector<std::string>{(pluginFolder / order[0]).string()});
    EXPECT_EQ(EventsOf(order[0]), (std::vector<std::string>{"Create", "Initialize"}));
    EXPECT_TRUE(EventsOf(order[1]).empty());
    EXPECT_FALSE(IsLoaded((pluginFolder / order[1]).string()));
}

TEST_F(Loader, CandidatesAreNamedKelvoDotSomethingDotDllWithCase)
{
    // Prefix and suffix are matched separately and with case. "Kelvo.dll" therefore passes
    // although "Kelvo." and ".dll" share its one dot, and so does "Kelvo..dll" with nothing in
    // between.
    const std::vector<std::string> names = {"kelvo.x.dll", "Kelvo.x.DLL", "Kelvo.x.dll.bak", "Kelvo..dll",
                                            "Kelvo.dll",   "Kelvo.y.dll", "Other.y.dll",     "Kelvo.z"};
    // The content is no library, which does not matter here, since GetFilePaths picks by name and
    // loads nothing.
    for (const auto& name : names)
        std::ofstream(pluginFolder / name) << "not a library";
    // The expected paths follow the listing order, so a result in a different order would fail.
    std::vector<std::wstring> expected;
    for (const auto& name : ListingOrder(pluginFolder))
        if (name == "Kelvo..dll" || name == "Kelvo.dll" || name == "Kelvo.y.dll")
            expected.push_back(Wide((pluginFolder / name).string()));
    EXPECT_EQ(K::KelvoLoader::GetFilePaths(Wide(pluginFolder.string()), L"Kelvo.", L".dll"), expected);
}

TEST_F(Loader, AFolderThatIsMissingOrAFileIsRefusedByName)
{
    const std::string missing = (scratch.Path() / "nowhere").string();
    const std::string file = scratch / "plain-file";
    std::ofstream(file) << "x";
    // One path that does not exist and one that names a file; the two cases have different texts.
    struct Row {
        std::string folder;
        std::string text;
    } rows[] = {
        {missing, "Path '" + missing + "' does not exist."},
        {file, "Specified path '" + file + "' is not a folder."},
    };
    // Both entry points must give the same text. GetFilePaths is caught as std::runtime_error,
    // LoadFrom as KelvoException.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        try {
            K::KelvoLoader::GetFilePaths(Wide(row.folder), L"Kelvo.", L".dll");
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), row.text);
        }
        try {
            K::KelvoLoader().LoadFrom(Wide(row.folder));
            ADD_FAILURE() << "no exception";
        } catch (const K::KelvoException& e) {
            EXPECT_EQ(std::string(e.what()), row.text);
        }
    }
}

TEST_F(Loader, ACandidateWithoutSupportsInstrumentServerIsSkipped)
{
    // Unlike a library that fails to load, one that loads without the support function does not
    // end the search. The checks hold in either listing order.
    const std::string a = Plug("NoSupports", "Kelvo.A.dll");
    Plug("True", "Kelvo.B.dll");
    auto kelvo = Load();
    EXPECT_EQ(EventsOf("Kelvo.B.dll"), (std::vector<std::string>{"Create", "Initialize"}));
    EXPECT_TRUE(EventsOf("Kelvo.A.dll").empty());
    EXPECT_FALSE(IsLoaded(a));
}

TEST_F(Loader, ACandidateThatCannotBeLoadedEndsTheSearch)
{
    // The unloadable library must be listed first: the two names keep their listing order, so
    // the contents are placed accordingly.
    Plug("True", "Kelvo.A.dll");
    Plug("True", "Kelvo.B.dll");
    const auto order = ListingOrder(pluginFolder);
    // Overwrites the first listed library with one whose dependency is absent, while the working
    // one stays second.
    const std::string broken = Plug("NeedsDependency", order[0]);
    const std::string working = (pluginFolder / order[1]).string();
    // The reason is the system's message text, including its trailing line break, so the
    // comparison needs the "\r\n".
    EXPECT_EQ(LoadFailure(), "Library '" + broken + "' could not be loaded. Reason: The specified module could not be found.\r\n");
    EXPECT_EQ(TryingLines(), std::vector<std::string>{broken});
    // The second candidate would have worked; that it was not loaded shows that the search ended
    // at the first.
    EXPECT_FALSE(IsLoaded(working));
    EXPECT_TRUE(GantryPluginRecorder::Events().empty());
}

TEST_F(Loader, WithoutASupportingCandidateTheTextNamesTheServerVersionAndTheFolder)
{
    // The version is written through its stream operator, so the test does not depend on a
    // particular number.
    std::ostringstream version;
    version << K::GetTemServerVersion();
    const std::string expected =
        "No KELVO support found for instrument server version " + version.str() + " found in " + pluginFolder.string();
    // Three dots mean a version of four parts.
    const std::string fourParts = version.str();
    EXPECT_EQ(std::count(fourParts.begin(), fourParts.end(), '.'), 3);
    EXPECT_EQ(LoadFailure(), expected);   // an empty folder
    // Counted before the second failing load below, which may write the same line again.
    EXPECT_EQ(CountLog(expected), 1u);    // also the fatal line
    Plug("False", "Kelvo.A.dll");
    EXPECT_EQ(LoadFailure(), expected);   // none answers true
}

TEST_F(Loader, WithoutAnInstalledServerTheServerNotInstalledExceptionLeaves)
{
    // Undoes what the fixture's constructor did. The fixture's destructor calls Uninstall once
    // more afterwards, so a repeated call has to be accepted.
    Qyr::InstrumentServer::Uninstall();
    Plug("False", "Kelvo.A.dll");
    EXPECT_THROW(Load(), K::KelvoServerNotInstalledException);
}

TEST_F(Loader, InitializeFailuresDestroyTheRootObjectAgain)
{
    // Each row gives a plug-in variant, the text of the failure and the events expected from it.
    // Where a root object was created, it must be destroyed again although the load failed.
    struct Row {
        const char* variant;
        std::string text;
        std::vector<std::string> events;
    } rows[] = {
        // A plain exception is wrapped, the platform's passes unchanged.
        {"InitThrows", "Failed to initialize KELVO implementation. x", {"Create", "Initialize", "DestroyInstrumentControl", "Destroy"}},
        {"InitThrowsKelvo", "the test plug-in refuses to start", {"Create", "Initialize", "DestroyInstrumentControl", "Destroy"}},
        // No root object: nothing to initialise, nothing to give back.
        {"NullRoot", "Failed to initialize KELVO implementation. CreateInstrumentControl returned no object.", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.variant);
        // Events and folder are reset for each row, so that the row's plug-in is the one candidate
        // and no earlier events mix with its own.
        GantryPluginRecorder::Clear();
        fs::remove_all(pluginFolder);
        fs::create_directories(pluginFolder);
        const std::string name = std::string("Kelvo.") + row.variant + ".dll";
        Plug(row.variant, name);
        EXPECT_EQ(LoadFailure(), row.text);
        EXPECT_EQ(EventsOf(name), row.events);
    }
}

TEST_F(Loader, TheModuleFolderIsGantrysOwn)
{
    // The expected folder is that of the library containing the loader, not that of the test
    // binary.
    EXPECT_EQ(Win32Text::ToUtf8(K::KelvoLoader::GetModuleFolder()), fs::path(GANTRY_LIBRARY_PATH).parent_path().string());
}

// A copy of Gantry in a folder whose path is longer than 260 characters, loaded by a child
// process (this same test binary, running the child test below), names that folder whole.
TEST_F(Loader, AModulePathLongerThan260CharactersNamesTheWholeFolder)
{
    // Three nested folders of 100 characters each add 303 characters with their separators. That
    // passes 260 in total while each single name stays within the usual limit of 255.
    fs::path deep = scratch.Path();
    for (char c : std::string("abc"))
        deep /= std::string(100, c);
    fs::create_directories(deep);
    const fs::path copy = deep / fs::path(GANTRY_LIBRARY_PATH).filename();
    fs::copy_file(GANTRY_LIBRARY_PATH, copy);
    ASSERT_GT(copy.string().size(), 260u);
    const std::string out = scratch / "child-result.txt";

    Dl_info info{};
    // dladdr yields the symbol name under which the library exports the function, so the child can
    // look it up without a name written into the test. The name is null when no symbol matches,
    // hence the second condition.
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&K::KelvoLoader::GetModuleFolder), &info) && info.dli_sname);
    std::vector<std::string> env = {"GANTRY_CHILD_LIBRARY=" + copy.string(), "GANTRY_CHILD_SYMBOL=" + std::string(info.dli_sname),
                                    "GANTRY_CHILD_RESULT=" + out};
    // The copy defines Gantry's exported globals a second time, on purpose.
    std::string asan = "ASAN_OPTIONS=detect_odr_violation=0";
    // The child gets the whole inherited environment. Existing sanitizer options are kept and the
    // extra one is appended after a colon, so that the variable appears once.
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) == 0)
            asan = std::string(*e) + ":detect_odr_violation=0";
        else
            env.emplace_back(*e);
    }
    env.push_back(asan);
    // These pointers refer to the strings inside `env`, so `env` must not be changed from here
    // until the child has been started.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    // posix_spawn finds the end of the list by this null pointer.
    envp.push_back(nullptr);
    // Resolves to the running test binary, so the child does not depend on the working directory
    // or on how this process was started.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=LoaderChild.ReportsTheModuleFolderOfTheLibraryGiven";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A skipped test also exits with 0, so the status alone does not prove that the child did its
    // work; the comparison of the folder below does.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(out);
    std::string folder;
    std::getline(in, folder);
    EXPECT_EQ(folder, deep.string());
}

// Runs only in the child process of the test above.
TEST(LoaderChild, ReportsTheModuleFolderOfTheLibraryGiven)
{
    // In an ordinary run these variables are not set and the test skips itself.
    const char* library = std::getenv("GANTRY_CHILD_LIBRARY");
    const char* symbol = std::getenv("GANTRY_CHILD_SYMBOL");
    const char* result = std::getenv("GANTRY_CHILD_RESULT");
    if (!library || !symbol || !result)
        GTEST_SKIP() << "run by the long-path test only";
    // RTLD_LOCAL keeps the symbols of the copy out of the global lookup, and RTLD_NOW makes
    // unresolved symbols fail here instead of at a later call.
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // The cast has to match the real signature: a static member function without arguments that
    // returns std::wstring. dlsym cannot check this.
    auto folderOf = reinterpret_cast<std::wstring (*)()>(dlsym(handle, symbol));
    ASSERT_NE(folderOf, nullptr);
    ASSERT_NE(reinterpret_cast<void*>(folderOf), reinterpret_cast<void*>(&K::KelvoLoader::GetModuleFolder));   // the copy's own
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the parent reads it.
    std::ofstream(result) << Win32Text::ToUtf8(folderOf()) << "\n";
}

} // namespace LoaderTests
