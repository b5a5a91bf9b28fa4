// The test configuration reader: what it keeps, and every refusal with its wrapped text.
#include "TestConfigurationReader.h"

#include <gtest/gtest.h>
#include <win32testing.h>
#include <win32text.h>

#include <filesystem>
#include <fstream>

namespace TestConfigurationTests {

namespace Utilities = Qyr::Prismo::Infra::Utilities;
namespace fs = std::filesystem;

// A task element with images: each image is (number, inner XML).
std::string Task(const std::string& name, const std::vector<std::pair<std::string, std::string>>& images, const std::string& extra = "")
{
    std::string xml = "<Task name=\"" + name + "\">" + extra;
    for (const auto& [number, inner] : images)
        xml += "<ImageId name=\"" + number + "\">" + inner + "</ImageId>";
    return xml + "</Task>";
}

std::string Image(const std::string& file, const std::string& metadata = "<PixelSize>1e-10</PixelSize>")
{
    return "<FileName>" + file + "</FileName><MetaData>" + metadata + "</MetaData>";
}

std::string Document(const std::string& tasks, const std::string& tasksAttributes = "")
{
    return "<Prismo><Tasks" + tasksAttributes + "><Group>" + tasks + "</Group></Tasks></Prismo>";
}

class TestConfiguration : public testing::Test {
protected:
    std::string Write(const std::string& xml)
    {
        const std::string path = folder / "config.xml";
        std::ofstream(path, std::ios::trunc) << xml;
        return path;
    }

    Win32Testing::ScratchFolder folder;
};

TEST_F(TestConfiguration, KeepsTheImagesOfTheThreeKnownTasksByNumber)
{
    const std::string xml = Document(
        Task("Default", {{"1", Image("one.qri", "<PixelSize>2e-10</PixelSize><AccelerationVoltage>300000</AccelerationVoltage>")},
                         {"2", Image("two.qri", "")}},
             "<Notes>ignored</Notes>") +
        Task("DefocusAstigmatismCorrection", {{"1", Image("c.qri")}}) + Task("MeasureDefocusAstigmatism", {{"1", Image("m.qri")}}) +
        Task("Elsewhere", {{"1", Image("e.qri")}}) +
        // An ImageId that repeats a number merges into its entry.
        Task("Default", {{"1", Image("first.qri")}, {"2", "<FileName>second.qri</FileName><MetaData/>"},
                         {"2", "<MetaData><AccelerationVoltage>200000</AccelerationVoltage></MetaData>"}}));
    const Utilities::TestConfigurationReader reader(Win32Text::FromUtf8(Write(xml)));
    // The later "Default" task replaces the earlier one's images.
    const auto& images = reader.GetDefaultTaskImages();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images.at(1).FileName, L"first.qri");
    EXPECT_EQ(images.at(1).PixelSize, 1e-10);
    EXPECT_FALSE(images.at(1).AccelerationVoltage);
    EXPECT_EQ(images.at(2).FileName, L"second.qri");
    EXPECT_FALSE(images.at(2).PixelSize);
    EXPECT_EQ(images.at(2).AccelerationVoltage, 200000.0);
    EXPECT_EQ(reader.GetAstigmatismTaskImages().first.at(1).FileName, L"c.qri");
    EXPECT_EQ(reader.GetAstigmatismTaskImages().second.at(1).FileName, L"m.qri");
}

TEST_F(TestConfiguration, RefusalsNameTheFileAndTheFirstProblem)
{
    const std::string ok = Image("a.qri");
    struct Row {
        const char* name;
        std::string xml;
        std::string details;
    } rows[] = {
        {"second image without a file name", Document(Task("Default", {{"1", ok}, {"2", "<MetaData><PixelSize>1</PixelSize></MetaData>"}})),
         "One of the 'ImageId' elements has no 'FileName' element"},
        {"second image with an empty MetaData only", Document(Task("Default", {{"1", ok}, {"2", "<MetaData/>"}})),
         "One of the 'ImageId' elements has no sub-elements"},
        {"numbers 1 and 3", Document(Task("Default", {{"1", ok}, {"3", ok}})), "One of the 'ImageId' elements has no sub-elements"},
        {"no MetaData", Document(Task("Default", {{"1", "<FileName>a.qri</FileName>"}})),
         "One of the 'ImageId' elements has no 'MetaData' element"},
        {"unknown element in a container", "<Prismo><Tasks><Group><Task2/></Group></Tasks></Prismo>",
         "'Group' has an unknown element 'Task2'"},
        {"attribute of Tasks", Document(Task("Default", {{"1", ok}}), " kind=\"x\""), "'<xmlattr>' has an unknown element 'kind'"},
        {"unknown element in an ImageId", Document(Task("Default", {{"1", ok + "<Size/>"}})), "'ImageId' has an unknown element 'Size'"},
        {"unknown element in MetaData", Document(Task("Default", {{"1", Image("a.qri", "<Gain>1</Gain>")}})),
         "'MetaData' has an unknown element 'Gain'"},
        {"only an unknown task", Document(Task("Elsewhere", {{"1", ok}})), "Default task not found"},
        {"task without images", Document(Task("Default", {})), "'Default' has no element 'ImageId'"},
        {"empty default file name", Document(Task("Default", {{"1", ok}, {"2", Image("")}})),
         "'FileName' is empty for default task, image id 2"},
        {"empty correction file name", Document(Task("Default", {{"1", ok}}) + Task("DefocusAstigmatismCorrection", {{"1", Image("")}})),
         "'FileName' is empty for DefocusAstigmatismCorrection task, image id 1"},
        {"empty measuring file name", Document(Task("Default", {{"1", ok}}) + Task("MeasureDefocusAstigmatism", {{"1", Image("")}})),
         "'FileName' is empty for MeasureDefocusAstigmatism task, image id 1"},
        {"number without digits", Document(Task("Default", {{"one", ok}})), "invalid stol argument"},
        {"number beyond 32 bits", Document(Task("Default", {{"4294967296", ok}})), "stol argument out of range"},
        {"no Tasks", "<Prismo/>", "No such node (Prismo.Tasks)"},
        {"task without a name", "<Prismo><Tasks><Group><Task/></Group></Tasks></Prismo>", "No such node (<xmlattr>.name)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = Write(row.xml);
        try {
            Utilities::TestConfigurationReader reader(Win32Text::FromUtf8(path));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "An error occurred while parsing " + path + ". Details: " + row.details);
        }
    }
}

TEST_F(TestConfiguration, NumbersMayStartWithBlanksAndEndInText)
{
    const std::string xml = Document(Task("Default", {{"  1st", Image("a.qri")}}));
    const Utilities::TestConfigurationReader reader(Win32Text::FromUtf8(Write(xml)));
    EXPECT_EQ(reader.GetDefaultTaskImages().at(1).FileName, L"a.qri");
}

TEST_F(TestConfiguration, AMissingOrMalformedFileIsAParsingError)
{
    const std::string missing = folder / "absent.xml";
    const std::string broken = Write("<Prismo><Tasks>");
    for (const auto& path : {missing, broken}) {
        SCOPED_TRACE(path);
        try {
            Utilities::TestConfigurationReader reader(Win32Text::FromUtf8(path));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("An error occurred while parsing " + path + ". Details: ", 0), 0u) << e.what();
        }
    }
}

TEST_F(TestConfiguration, TheDefaultFileLiesBesideTheExecutableWhichBecomesTheCurrentFolder)
{
    const fs::path executableFolder = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path file = executableFolder / "Prismo.test.config.xml";
    std::ofstream(file, std::ios::trunc) << Document(Task("Default", {{"1", Image("beside.qri")}}));
    const fs::path previous = fs::current_path();
    fs::current_path(folder.Path());
    const Utilities::TestConfigurationReader reader;
    EXPECT_EQ(fs::current_path(), executableFolder);
    fs::current_path(previous);
    fs::remove(file);
    EXPECT_EQ(reader.GetDefaultTaskImages().at(1).FileName, L"beside.qri");
}

} // namespace TestConfigurationTests
