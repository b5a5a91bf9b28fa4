// The server's Python environment: the child's environment block, the interpreter and the start
// script, on scratch environments.
#include "ServerTestSupport.h"

#include "server/PythonEnvironment.h"

#include <processenv.h>

namespace PythonEnvironmentTests {

using namespace ServerTestSupport;
using Qyr::Prismo::Infra::EnvironmentVariables;
using Qyr::Prismo::Infra::PythonEnvironment;

// Checks how PythonEnvironment turns a configuration file into the child's environment block, the
// interpreter's path and the start script's path. The fixture installs a recorder as the log
// writer, so that messages can be checked as well as results, and undoes its process-wide settings
// at the end. A typical test writes the configuration with Configure, passes the returned path to
// a new PythonEnvironment and asks it one question. Which files exist under the scratch home
// folder then decides the answer.
class PythonEnvironmentTest : public testing::Test {
protected:
    PythonEnvironmentTest() : recorder_(std::make_shared<Recorder>()) { Logging::SetLogWriter(recorder_); }
    ~PythonEnvironmentTest() override
    {
        Logging::SetLogWriter(nullptr);
        // Drops the host strings a test has put in place, so that they do not leak into the next
        // test of the process.
        Win32Test::SetEnvironmentStrings(std::nullopt);
    }

    // Each call writes the same file, so a later configuration replaces the earlier one.
    std::wstring Configure(const std::string& type, const std::string& home, const std::string& scripts)
    {
        std::string file = folder_ / "Prismo.config.xml";
        WriteFile(file, ConfigurationXml(type, home, scripts));
        return Win32Text::FromUtf8(file);
    }
    // Gives the path only. The folder comes into being when a test writes a file below it, so a
    // fresh fixture has an empty environment.
    std::string Home() const { return (folder_.Path() / "env").string(); }

    // The block's entries, in order.
    static std::vector<std::wstring> Entries(const std::wstring& block)
    {
        std::vector<std::wstring> entries;
        // Walks from one NUL to the next and stops at the empty entry that closes the block. For
        // "A=2", NUL, "P=x", NUL, NUL, i takes the values 0, 4 and 8. Each entry must end in a
        // NUL: without one, npos + 1 is 0 and the walk would start over.
        for (std::size_t i = 0; i < block.size() && block[i]; i = block.find(L'\0', i) + 1)
            entries.push_back(block.substr(i, block.find(L'\0', i) - i));
        return entries;
    }

    Win32Testing::ScratchFolder folder_;
    std::shared_ptr<Recorder> recorder_;
};

TEST_F(PythonEnvironmentTest, EnvironmentBlockFollowsTheRules)
{
    // The cast needs a wchar_t wider than 16 bits. In UTF-16 this character starts with the unit
    // D83D, which is below FF21, so it sorts first although its code point is the higher one.
    const std::wstring astral = std::wstring(1, static_cast<wchar_t>(0x1F600));
    const std::wstring highBmp = std::wstring(1, static_cast<wchar_t>(0xFF21));
    struct Case {
        const char* name;
        std::string type;
        std::vector<std::wstring> host;
        std::vector<std::wstring> expected;
        std::wstring infoPrefix;
    };
    const std::string home = "/env", scripts = "/env/Scripts";
    // Entries are expected sorted by upper-cased name, with home and scripts ahead of the host's
    // PATH. A=1 followed by a=2 leaves A=2. An entry with an empty value, E=, stays, whereas one
    // without an equals sign goes.
    const std::vector<Case> cases = {
        {"EDM prefix before the host's PATH", "PythonEDMEnvironment", {L"PATH=/usr/bin"},
         {L"PATH=/env:/env/Scripts:/usr/bin"}, L"/env:/env/Scripts"},
        {"Path becomes PATH; names upper-cased", "PythonEDMEnvironment", {L"Path=/bin", L"lower=x"},
         {L"LOWER=x", L"PATH=/env:/env/Scripts:/bin"}, L"/env:/env/Scripts"},
        {"a later entry of the same name wins", "PythonEDMEnvironment", {L"A=1", L"a=2", L"PATH=/bin"},
         {L"A=2", L"PATH=/env:/env/Scripts:/bin"}, L"/env:/env/Scripts"},
        {"per-drive and nameless entries dropped", "PythonEDMEnvironment", {L"=C:=C:\\x", L"NOEQUALS", L"E=", L"PATH=/bin"},
         {L"E=", L"PATH=/env:/env/Scripts:/bin"}, L"/env:/env/Scripts"},
        {"no PATH: the prefix alone", "PythonEDMEnvironment", {L"HOME=/h"}, {L"HOME=/h", L"PATH=/env:/env/Scripts"},
         L"/env:/env/Scripts"},
        {"UTF-16 order: a character beyond U+FFFF sorts before U+FF21", "PythonEDMEnvironment",
         {L"X" + highBmp + L"=b", L"X" + astral + L"=a", L"PATH=/bin"},
         {L"PATH=/env:/env/Scripts:/bin", L"X" + astral + L"=a", L"X" + highBmp + L"=b"}, L"/env:/env/Scripts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before the object is built, so the case does not depend on whether the host's
        // strings are read at construction or when the block is built.
        Win32Test::SetEnvironmentStrings(c.host);
        PythonEnvironment environment(L"PrismoServerProxy \"T\"", Configure(c.type, home, scripts));
        std::wstring block = environment.BuildEnvironmentBlock();
        EXPECT_EQ(Entries(block), c.expected);
        // Guards the substr below, whose start would wrap around for a shorter block.
        ASSERT_GE(block.size(), 2u);
        // One NUL ends the last entry and one ends the block. The count constructor is needed
        // because a literal of two NULs would convert to an empty string.
        EXPECT_EQ(block.substr(block.size() - 2), std::wstring(2, L'\0'));
        // The log names only the folders added, ahead of whatever PATH the host had.
        EXPECT_FALSE(recorder_->Starting(L"Added the following values to the PATH env. variable: " + c.infoPrefix).empty());
    }
}

TEST_F(PythonEnvironmentTest, EnvironmentVariablesReadTheRealEnvironment)
{
    // C3 A9 is the UTF-8 form of U+00E9, so the wide value read below also shows the decoding.
    ScopedVariable variable("QYR_ENV_PROBE", "v\xC3\xA9");
    EnvironmentVariables variables;
    EXPECT_TRUE(variables.Contains(L"QYR_ENV_PROBE"));
    EXPECT_EQ(variables[L"QYR_ENV_PROBE"], L"v\u00e9");
    // Looking up an unset name gives an empty value and adds the name, as a map's index operator
    // does. That is why Contains answers true on the next line, and why it must be asked first
    // when the difference matters.
    EXPECT_EQ(variables[L"QYR_NOT_SET_ANYWHERE"], L"");
    EXPECT_TRUE(variables.Contains(L"QYR_NOT_SET_ANYWHERE"));
}

TEST_F(PythonEnvironmentTest, InterpreterIsLookedForInHomeThenScripts)
{
    const std::wstring config = Configure("PythonEDMEnvironment", Home(), Home() + "/Scripts");
    const std::wstring home = Win32Text::FromUtf8(Home());
    {
        PythonEnvironment environment(L"P", config);
        // With neither file there, the bare name is returned and an error is logged; the lookup
        // does not throw.
        EXPECT_EQ(environment.FindPythonExecutable(), L"python.exe");
        EXPECT_TRUE(recorder_->Has(Logging::Error, L"python.exe not found in '" + home + L"' or '" + home +
                                                       L"/Scripts'. Trying current PATH"));
    }
    // The scripts folder gets its file first. The home folder's file is added afterwards and must
    // then win, which proves the order of the search.
    WriteFile(Home() + "/Scripts/python.exe", "");
    EXPECT_EQ(PythonEnvironment(L"P", config).FindPythonExecutable(), home + L"/Scripts/python.exe");
    WriteFile(Home() + "/python.exe", "");
    EXPECT_EQ(PythonEnvironment(L"P", config).FindPythonExecutable(), home + L"/python.exe");
}

TEST_F(PythonEnvironmentTest, StartScriptIsFoundByTheSearchRules)
{
    const std::string relative = "qyr_common/infra/prismo_server/start_prsv_server";
    const std::string site = Home() + "/Lib/site-packages/";
    // The accented letter in the folder name makes the case fail if the link's content is not
    // decoded as UTF-8.
    const std::string source = (folder_.Path() / "src \xC3\xA9").string();   // UTF-8 in the egg-link
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::string expected;   // empty: the failure
        const char* lineEnd = "\n";   // of the egg-link's lines
    };
    // A regular file counts, first under the bare name and then with .py; a folder of that name is
    // passed over. With the CRLF link the carriage return must not end up in the path, or the
    // source folder would not be found.
    const std::vector<Case> cases = {
        {"the file itself", {site + relative, site + relative + ".py"}, {}, site + relative},
        {"the .py sibling", {site + relative + ".py"}, {}, site + relative + ".py"},
        {"a folder of the bare name does not count", {site + relative + ".py"}, {site + relative}, site + relative + ".py"},
        {"a folder of the bare name alone", {}, {site + relative}, ""},
        {"the egg-link's source folder", {site + "qyr-prismo-common.egg-link", source + "/" + relative + ".py"}, {},
         source + "/" + relative + ".py"},
        {"an egg-link written with CRLF", {site + "qyr-prismo-common.egg-link", source + "/" + relative + ".py"}, {},
         source + "/" + relative + ".py", "\r\n"},
        {"an egg-link naming nothing usable", {site + "qyr-prismo-common.egg-link"}, {}, ""},
        {"nothing", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files left by the case before would be found by this one, so both trees are cleared
        // first. The configuration file lies outside them.
        std::filesystem::remove_all(Home());
        std::filesystem::remove_all(source);
        // An egg-link gets the source folder on its first line and ../ on its second. The other
        // files stay empty, since only their presence matters.
        for (const std::string& f : c.files)
            WriteFile(f, f.find("egg-link") != std::string::npos ? source + c.lineEnd + "../" + c.lineEnd : "");
        for (const std::string& d : c.folders)
            std::filesystem::create_directories(d);
        PythonEnvironment environment(L"P", Configure("PythonEDMEnvironment", Home(), Home() + "/Scripts"));
        if (!c.expected.empty()) {
            EXPECT_EQ(environment.FindServerScript(), Win32Text::FromUtf8(c.expected));
            continue;
        }
        const std::string text = "Could not find python server path: '" + relative + "' in '" + Home() + "'";
        try {
            environment.FindServerScript();
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            // Compares the text, not the pointer, because one side is a std::string.
            EXPECT_EQ(e.what(), text);
        }
        // The failure is both thrown and logged as fatal, with the same text.
        EXPECT_TRUE(recorder_->Has(Logging::Fatal, Win32Text::FromUtf8(text)));
    }
}

TEST_F(PythonEnvironmentTest, TheStandInsEnvironmentsAreFound)
{
    const std::string home = QYR_ALGORITHM_SERVER_ENVIRONMENT, dev = QYR_ALGORITHM_SERVER_DEV_ENVIRONMENT;
    // Finished with before the second Configure call below, which overwrites the file this object
    // was built from.
    PythonEnvironment installed(L"P", Configure("PythonEDMEnvironment", home, home + "/Scripts"));
    EXPECT_EQ(installed.FindPythonExecutable(), Win32Text::FromUtf8(home + "/python.exe"));
    EXPECT_EQ(installed.FindServerScript(),
              Win32Text::FromUtf8(home + "/Lib/site-packages/qyr_common/infra/prismo_server/start_prsv_server.py"));
    PythonEnvironment development(L"P", Configure("PythonEDMEnvironment", dev, dev + "/Scripts"));
    // The home folder is searched first, so a result from the scripts folder also means that this
    // environment has no python.exe in its home.
    EXPECT_EQ(development.FindPythonExecutable(), Win32Text::FromUtf8(dev + "/Scripts/python.exe"));
    std::wstring script = development.FindServerScript();
    // Checks the file on disk, because the path lies outside the environment and is not spelled
    // out here.
    EXPECT_TRUE(std::filesystem::is_regular_file(Win32Text::ToUtf8(script)));
    EXPECT_EQ(script.find(Win32Text::FromUtf8(dev)), std::wstring::npos);   // from the source folder
}

TEST_F(PythonEnvironmentTest, ABadConfigurationStopsTheStartEarly)
{
    // The reader accepts only the EDM type (whose home and scripts folders it reads), so the
    // block's other-type prefix is never built.
    EXPECT_THROW(PythonEnvironment(L"P", Configure("PythonEDMEnvironment", "", "/s")), std::runtime_error);
    // The type is compared with its exact letter case. Nothing but construction happens in these
    // two statements, so the configuration is already checked there.
    EXPECT_THROW(PythonEnvironment(L"P", Configure("pythonedmenvironment", "/env", "/env/Scripts")), std::runtime_error);
}

} // namespace PythonEnvironmentTests
