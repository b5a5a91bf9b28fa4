// File-system services: the application name rule, existence tests, attribute queries and
// changes, and the test for another process's lock on a file.

#include "Files/FileSystem.h"

#include <QDir>
#include "Diagnostics/Logger.h"

#include <windows.h>

#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace FileSystemTests {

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

// Every error record that reaches the logging core while the object lives.
class RecordCapture {
public:
    struct Backend : boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
        void consume(const boost::log::record_view& record)
        {
            const auto level = record[Qyr::Oskel::Logger::severity];
            const auto text = record[Qyr::Oskel::Logger::message];
            if (level && *level == Qyr::Oskel::Logger::error)
                messages.push_back(text ? *text : "");
        }
        std::vector<std::string> messages;
    };
    RecordCapture()
        : m_sink(boost::make_shared<boost::log::sinks::synchronous_sink<Backend>>())
    {
        boost::log::core::get()->add_sink(m_sink);
    }
    ~RecordCapture() { boost::log::core::get()->remove_sink(m_sink); }
    std::vector<std::string> Messages() const { return m_sink->locked_backend()->messages; }

private:
    boost::shared_ptr<boost::log::sinks::synchronous_sink<Backend>> m_sink;
};

// Another process holding a one-byte lock at `offset` until the object goes.
class LockHolder {
public:
    LockHolder(const fs::path& file, DWORD offset)
    {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            throw std::runtime_error("pipe");
        m_child = fork();
        if (m_child == 0) {
            close(ready[0]);
            close(release[1]);
            HANDLE handle = CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
            OVERLAPPED at{};
            at.Offset = offset;
            const char ok = handle != INVALID_HANDLE_VALUE && LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) ? 1 : 0;
            (void)!write(ready[1], &ok, 1);
            char byte;
            (void)!read(release[0], &byte, 1);   // returns when the parent closes its end
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char ok = 0;
        m_locked = read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
    }
    ~LockHolder()
    {
        close(m_release);
        int status = 0;
        waitpid(m_child, &status, 0);
    }
    bool Locked() const { return m_locked; }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_locked = false;
};

TEST_F(TempFolder, IsFileLockedSeesAnotherProcesssRangeLock)
{
    const fs::path file = m_folder / "experiment.qyr";
    std::ofstream(file) << "data";
    RecordCapture records;

    EXPECT_FALSE(IsFileLocked((m_folder / "missing.qyr").wstring()));
    EXPECT_FALSE(IsFileLocked((m_folder / "missing" / "x.qyr").wstring()));
    EXPECT_FALSE(IsFileLocked(file.wstring()));
    EXPECT_FALSE(IsFileLocked(file.wstring())) << "the first test left no lock behind";

    for (const DWORD offset : {0u, 0x40000000u, 0xFFFFFFFEu}) {
        {
            LockHolder holder(file, offset);
            ASSERT_TRUE(holder.Locked());
            EXPECT_TRUE(IsFileLocked(file.wstring())) << offset;
        }
        EXPECT_FALSE(IsFileLocked(file.wstring())) << offset;
    }
    {
        LockHolder beyond(file, 0xFFFFFFFFu);   // the last byte of 4 GiB is outside the tested range
        ASSERT_TRUE(beyond.Locked());
        EXPECT_FALSE(IsFileLocked(file.wstring()));
    }
    EXPECT_TRUE(records.Messages().empty());
}

TEST_F(TempFolder, IsFileLockedOnAFolderFailsWithARecord)
{
    RecordCapture records;
    try {
        IsFileLocked(m_folder.wstring());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to check experiment file is locked.");
    }
    const auto messages = records.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(" Qyr::Oskel::FileSystem::IsFileLockedAccess is denied.", 0), 0u) << messages[0];
}

TEST_F(TempFolder, RemoveAttributes)
{
    const std::string plain = (m_folder / "plain.log").string();
    const std::string hidden = (m_folder / ".hidden.log").string();
    const std::string missing = (m_folder / "missing.log").string();
    std::ofstream(plain) << "x";
    std::ofstream(hidden) << "x";
    const auto readOnly = [](const std::string& path) {
        fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    };

    readOnly(plain);
    RemoveReadOnlyAttribute(plain.c_str());
    EXPECT_FALSE(IsReadOnly(plain.c_str()));
    EXPECT_NO_THROW(RemoveReadOnlyAttribute(plain.c_str())) << "the bit was not set";
    EXPECT_NO_THROW(RemoveHiddenAttribute(plain.c_str())) << "the bit was not set";
    EXPECT_FALSE(IsReadOnly(plain.c_str()));
    EXPECT_NO_THROW(RemoveReadOnlyAttribute(missing.c_str()));
    EXPECT_NO_THROW(RemoveHiddenAttribute(missing.c_str()));
    EXPECT_FALSE(fs::exists(missing));

    // A name starting with "." stays hidden; read-only can still be cleared on it.
    readOnly(hidden);
    ASSERT_TRUE(IsHidden(hidden.c_str()));
    RemoveReadOnlyAttribute(hidden.c_str());
    EXPECT_FALSE(IsReadOnly(hidden.c_str()));
    try {
        RemoveHiddenAttribute(hidden.c_str());
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Can not remove hidden file attribute of " + hidden);
    }
    EXPECT_TRUE(fs::exists(hidden)) << "nothing renamed";
}

TEST(FileSystem, RemoveReadOnlyAttributeRefused)
{
    // A read-only entry whose permissions nobody may change.
    const char* path = "/proc/self/status";
    ASSERT_TRUE(IsReadOnly(path));
    try {
        RemoveReadOnlyAttribute(path);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), std::string("Can not remove read only file attribute of ") + path);
    }
}

TEST(FileSystem, Folders)
{
    const FileSystem fileSystem;
    const IFileSystem& folders = fileSystem;
    EXPECT_EQ(folders.GetHomeDriveFolder(), fs::path(QDir::homePath().toStdWString()));
    // The Documents folder is reported only while it exists.
    const auto documents = folders.GetMyDocumentsFolder();
    if (documents) {
        EXPECT_TRUE(fs::is_directory(*documents)) << documents->string();
    }
}

} // namespace

} // namespace FileSystemTests
