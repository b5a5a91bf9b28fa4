// File-system services: the application name rule, existence tests and attribute queries.

#include "Files/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace Qyr::Oskel::FileSystem;

namespace {

class TempFolder : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() /
                   ("qyr-files-" + std::to_string(::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
};

TEST(FileSystem, ApplicationNameRule)
{
    const std::pair<std::wstring, std::string> cases[] = {
        {L"C:\\Tools\\ToolConsole.exe", "Tool"},
        {L"/opt/qyr/Console.exe", ""},
        {L"/opt/qyr/Viewer.exe", "Viewer"},
        {L"/opt/qyr/Lumivo", "Lumivo"},
        {L"/opt/qyr/my.app.bin", "my.app"},
        {L"/opt/qyr/AConsoleBConsole", "A"},
        {L"/opt/qyr/\u00C5ngstr\u00F6m.exe", "\xC3\x85ngstr\xC3\xB6m"}};
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(Internal::ApplicationNameFromPath(path), expected);
}

TEST(FileSystem, ApplicationNameOfThisExecutable)
{
    const std::string name = GetApplicationName();
    EXPECT_EQ(name, "Common_Files_tests");
    EXPECT_EQ(GetApplicationName(), name);
    EXPECT_TRUE(fs::exists(GetApplicationFolder() / name));
}

TEST_F(TempFolder, FileExists)
{
    std::ofstream(m_folder / "file.txt") << "x";
    EXPECT_TRUE(FileExists(m_folder / "file.txt"));
    EXPECT_TRUE(FileExists(m_folder));
    EXPECT_FALSE(FileExists(m_folder / ""));          // ends in a separator
    EXPECT_FALSE(FileExists(fs::path()));
    EXPECT_FALSE(FileExists(fs::path("/")));
    EXPECT_FALSE(FileExists(m_folder / "missing.txt"));
    EXPECT_FALSE(FileExists(m_folder / "missing" / "file.txt"));
}

TEST_F(TempFolder, Attributes)
{
    const fs::path file = m_folder / "file.txt";
    std::ofstream(file) << "x";
    EXPECT_FALSE(IsReadOnly(file.string().c_str()));
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_TRUE(IsReadOnly(file.string().c_str()));
    EXPECT_FALSE(IsHidden(file.string().c_str()));
    EXPECT_FALSE(IsHidden((m_folder / "missing").string().c_str()));
    EXPECT_FALSE(IsReadOnly((m_folder / "missing").string().c_str()));
}

TEST(FileSystem, Folders)
{
    const FileSystem fileSystem;
    const IFileSystem& folders = fileSystem;
    EXPECT_EQ(folders.GetHomeDriveFolder(), fs::path("/"));
    const auto documents = folders.GetMyDocumentsFolder();
    ASSERT_TRUE(documents.has_value());
    EXPECT_FALSE(documents->empty());
}

} // namespace
