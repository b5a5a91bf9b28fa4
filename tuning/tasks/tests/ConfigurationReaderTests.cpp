// The configuration reader on XML fixtures: values, the wrapped error texts and the current folder.
#include "server/ConfigurationReader.h"
#include "XmlLimits/DeepDocuments.h"
#include "XmlLimits/FloodDocuments.h"

#include <gtest/gtest.h>
#include <win32testing.h>

#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Qyr::Prismo::Infra::Utilities::ConfigurationReader;
using Qyr::Prismo::Infra::Utilities::ConfigurationReaderBase;

// The folder comes from the /proc/self/exe link of the running process, made canonical so that
// links in the path are resolved. The tests compare it as text with the reader's current folder
// and with the path inside its error messages.
std::string ExecutableFolder()
{
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

class ConfigurationReaderTest : public testing::Test {
protected:
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the path goes back to a caller that hands it to a reader. Binary mode keeps line
    // feeds in the XML as given, and a second call with the same name replaces the content.
    std::string Write(const std::string& name, const std::string& xml)
    {
        std::string path = folder_ / name;
        std::ofstream(path, std::ios::binary) << xml;
        return path;
    }
    // Widens one char at a time, which is right for ASCII only: a UTF-8 character of two bytes
    // would become two wrong wide characters. File names passed through here must therefore stay
    // plain ASCII.
    static std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

    Win32Testing::ScratchFolder folder_;
};

const char* const kGood = R"(<?xml version="1.0" encoding="utf-8"?>
<Prismo>
  <!-- the algorithm server's environment -->
  <PythonEnvironmentType>PythonEDMEnvironment</PythonEnvironmentType>
  <PythonEnvironment>
    <HomePath>/opt/env</HomePath>
    <ScriptsPath>/opt/env/bin</ScriptsPath>
  </PythonEnvironment>
  <Tasks><Container><Task name="x"/></Container></Tasks>
</Prismo>)";

TEST_F(ConfigurationReaderTest, ReadsTheEnvironmentAndLeavesTheExecutableFolderCurrent)
{
    std::string file = Write("Prismo.config.xml", kGood);
    // Moves the process away from the executable's folder first. Without this step the last check
    // could pass even if the reader left the current folder alone.
    ASSERT_EQ(chdir(folder_.Path().c_str()), 0);
    ConfigurationReader reader(Wide(file));
    EXPECT_EQ(reader.GetPythonEnvironmentType(), L"PythonEDMEnvironment");
    EXPECT_EQ(reader.GetPythonEnvironmentHomePath(), L"/opt/env");
    EXPECT_EQ(reader.GetPythonEnvironmentScriptsPath(), L"/opt/env/bin");
    EXPECT_EQ(std::filesystem::current_path().string(), ExecutableFolder());
}

TEST_F(ConfigurationReaderTest, RelativeNamesAreFoundBesideTheExecutable)
{
    // A name of its own, since tests may run at once in the one executable folder.
    std::string name = "Prismo.config." + std::to_string(getpid()) + ".xml";
    std::string path = ExecutableFolder() + "/" + name;
    std::ofstream(path, std::ios::binary) << kGood;
    // The scratch folder holds no file of this name, so a reader that resolved the name against
    // the current folder would fail here.
    ASSERT_EQ(chdir(folder_.Path().c_str()), 0);
    ConfigurationReader reader(Wide(name));
    // The file can go before the check because the constructor has already read it; the getter
    // answers from the values held by the reader.
    std::filesystem::remove(path);
    EXPECT_EQ(reader.GetPythonEnvironmentHomePath(), L"/opt/env");
}

TEST_F(ConfigurationReaderTest, FailuresNameTheFileAndTheCause)
{
    struct Row {
        const char* name;
        std::string xml;
        std::string details;
    };
    // A missing root raises the property tree's own "No such node" text, while a missing and an
    // empty type give the same message. The type is compared with case: in lower case both paths
    // are in the XML, yet the home path is reported as empty. A missing path node and an empty one
    // also give different texts.
    const std::vector<Row> rows = {
        {"other root", "<Config><PythonEnvironmentType>PythonEDMEnvironment</PythonEnvironmentType></Config>",
         "No such node (Prismo)"},
        {"no type", "<Prismo/>", "'PythonEnvironmentType' is empty"},
        {"empty type", "<Prismo><PythonEnvironmentType></PythonEnvironmentType></Prismo>", "'PythonEnvironmentType' is empty"},
        {"type in lower case",
         "<Prismo><PythonEnvironmentType>pythonedmenvironment</PythonEnvironmentType>"
         "<PythonEnvironment><HomePath>/h</HomePath><ScriptsPath>/s</ScriptsPath></PythonEnvironment></Prismo>",
         "Python Environment Home Path is empty"},
        {"no HomePath",
         "<Prismo><PythonEnvironmentType>PythonEDMEnvironment</PythonEnvironmentType>"
         "<PythonEnvironment><ScriptsPath>/s</ScriptsPath></PythonEnvironment></Prismo>",
         "No such node (Prismo.PythonEnvironment.HomePath)"},
        {"no ScriptsPath",
         "<Prismo><PythonEnvironmentType>PythonEDMEnvironment</PythonEnvironmentType>"
         "<PythonEnvironment><HomePath>/h</HomePath></PythonEnvironment></Prismo>",
         "No such node (Prismo.PythonEnvironment.ScriptsPath)"},
        {"empty ScriptsPath",
         "<Prismo><PythonEnvironmentType>PythonEDMEnvironment</PythonEnvironmentType>"
         "<PythonEnvironment><HomePath>/h</HomePath><ScriptsPath></ScriptsPath></PythonEnvironment></Prismo>",
         "Python Environment Script Path is empty"},
    };
    for (const Row& row : rows) {
        std::string file = Write("case.xml", row.xml);
        try {
            ConfigurationReader reader(Wide(file));
            // Reached only if the constructor did not throw. The failure is recorded without
            // leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << row.name << " was read";
        } catch (const std::runtime_error& e) {
            // Compares the whole text, so the folder, the slash, the file name as passed and the
            // details must all match. The folder is put in front even though the name given is
            // already a full path.
            EXPECT_EQ(std::string(e.what()),
                      "An error occurred while parsing " + ExecutableFolder() + "/" + file + ". Details: " + row.details)
                << row.name;
        }
    }
}

TEST_F(ConfigurationReaderTest, UnreadableFilesGiveTheParserText)
{
    for (const std::string& file : {Write("bad.xml", "<Prismo><Open></Prismo>"), folder_ / "missing.xml"}) {
        try {
            ConfigurationReader reader(Wide(file));
            ADD_FAILURE() << file << " was read";
        } catch (const std::runtime_error& e) {
            // Only the wrapper around the message is fixed here, as the details are the parser's
            // own wording. The size check after it demands that some details follow.
            std::string prefix = "An error occurred while parsing " + ExecutableFolder() + "/" + file + ". Details: ";
            EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
            EXPECT_GT(std::string(e.what()).size(), prefix.size());
        }
    }
}

TEST_F(ConfigurationReaderTest, DeepOrLargeFilesAreRefusedBeforeParsing)
{
    // Builds a document whose deepest element sits at exactly the given level. For 256 the root is
    // level 1, the loop opens 254 elements for levels 2 to 255, and the last empty element is
    // level 256. The tags inside the comment, CDATA section and processing instruction are decoys:
    // a scan that counted them would refuse the row at the limit.
    auto nested = [](std::size_t levels) {
        // The root, levels - 2 elements with markup that holds tags, and an empty element.
        std::string xml = "<Prismo>";
        for (std::size_t i = 2; i < levels; ++i)
            xml += "<a x='>'><!-- <b> --><![CDATA[<c>]]><?pi <d>?><e/>";
        xml += "<e/>";
        for (std::size_t i = 2; i < levels; ++i)
            xml += "</a>";
        return xml + "</Prismo>";
    };
    struct Row {
        const char* name;
        std::string xml;
        const char* details;   // contained in the error text
    };
    // The row at the limit must get past the nesting check and fail later, on the missing type.
    // The unclosed one is 200000 * 3 = 600000 bytes, below the size limit, so nesting is what
    // refuses it. The large one is 4194304 spaces plus 17 bytes of tags.
    std::vector<Row> rows = {
        {"at the limit", nested(ConfigurationReaderBase::MaxNesting), "'PythonEnvironmentType' is empty"},
        {"one level deeper", nested(ConfigurationReaderBase::MaxNesting + 1), "elements nested deeper than 256 levels"},
        {"far deeper, never closed", [] {
             std::string xml;
             for (int i = 0; i < 200000; ++i)
                 xml += "<a>";
             return xml;
         }(), "elements nested deeper than 256 levels"},
        {"too large", "<Prismo>" + std::string(ConfigurationReaderBase::MaxFileBytes, ' ') + "</Prismo>",
         "file larger than 4194304 bytes"},
    };
    // Rows keep bare pointers into the names and refusal texts of these documents, so both
    // containers must outlive the loop over the rows.
    const auto deep = Qyr::XmlLimitsTesting::DeepDocuments(static_cast<int>(ConfigurationReaderBase::MaxNesting) + 10);
    for (const auto& document : deep)
        rows.push_back({document.name.c_str(), document.text, "elements nested deeper than 256 levels"});
    const auto floods = Qyr::XmlLimitsTesting::FloodDocuments();
    for (const auto& document : floods)
        rows.push_back({document.name.c_str(), "<Prismo>" + document.text + "</Prismo>", document.refusal.c_str()});
    for (const Row& row : rows) {
        std::string file = Write("deep.xml", row.xml);
        try {
            ConfigurationReader reader(Wide(file));
            ADD_FAILURE() << row.name << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(row.details), std::string::npos) << row.name << ": " << e.what();
        }
    }
}

TEST_F(ConfigurationReaderTest, ValuesAreUtf8TakenAsWritten)
{
    // The two bytes c3 84 must arrive as the one character U+00C4 and the character reference as
    // U+00E9. The leading space and the trailing line feed are part of the values and must not be
    // trimmed.
    std::string file = Write("Prismo.config.xml",
                             "<Prismo><PythonEnvironmentType>PythonEDMEnvironment</PythonEnvironmentType>"
                             "<PythonEnvironment><HomePath> /opt/\xc3\x84pfel &#x00e9;</HomePath>"
                             "<ScriptsPath>/s\n</ScriptsPath></PythonEnvironment></Prismo>");
    ConfigurationReader reader(Wide(file));
    EXPECT_EQ(reader.GetPythonEnvironmentHomePath(), L" /opt/\u00c4pfel \u00e9");
    EXPECT_EQ(reader.GetPythonEnvironmentScriptsPath(), L"/s\n");
}

// A reader of the base's other kind: it reads a section and checks it through the base helpers.
class SectionReader : public ConfigurationReaderBase {
public:
    // The hooks are virtual, so they are run from this constructor, where the overrides below are
    // already in force; a call from the base's constructor would not reach them. Reading comes
    // before validation, which looks at the name that reading stored.
    explicit SectionReader(const std::wstring& file)
    {
        boost::property_tree::ptree document = ParseFile(file);
        RunReadConfiguration(document);
        RunValidateConfiguration();
    }
    std::wstring name;

protected:
    void ReadSections(const boost::property_tree::ptree& document) override
    {
        // The empty default turns a missing node into an empty name instead of an exception, which
        // leaves the reporting to Validate.
        std::string text = document.get<std::string>("Prismo.Name", "");
        name.assign(text.begin(), text.end());
    }
    void Validate() override { ThrowIfEmpty(name, "'Name' is empty"); }
};

TEST_F(ConfigurationReaderTest, BaseHelpersRunTheHooks)
{
    EXPECT_EQ(SectionReader(Wide(Write("a.xml", "<Prismo><Name>n</Name></Prismo>"))).name, L"n");
    EXPECT_THROW(
        {
            try {
                SectionReader(Wide(Write("b.xml", "<Prismo/>")));
            } catch (const std::runtime_error& e) {
                // The text is the bare message, without the file and folder that
                // ConfigurationReader puts around its errors. The rethrow hands the exception on
                // to EXPECT_THROW, which would otherwise see none.
                EXPECT_STREQ(e.what(), "'Name' is empty");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_NO_THROW(ConfigurationReaderBase::ThrowIfEmpty(L"x", "never"));
}

} // namespace
