// File-name settings: defaults, the INI store, malformed stored values, the broadcast on save,
// the label table and the default folders.
#include "FilenameTestSupport.h"

#include "Filename/FilenameSettings.h"
#include "Filename/PathText.h"
#include "Files/FileSystem.h"
#include "Threading/Broadcasting.h"

#include <QFile>
#include <QStringList>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <typeinfo>

namespace FilenameSettingsTests {

namespace {

using namespace Qyr::Oskel::Filename;
using Qyr::Oskel::Common::FilenameSettingsMessage;
namespace fs = std::filesystem;

class FilenameSettingsStore : public FilenameTesting::PrivateWorld {};

TEST_F(FilenameSettingsStore, DefaultsCreateTheExperimentFolder)
{
    ASSERT_FALSE(fs::exists(ExperimentFolder()));
    const FilenameSettings settings;
    EXPECT_TRUE(fs::is_directory(ExperimentFolder()));
    EXPECT_EQ(settings.GetAutoSaveBasePath(), Internal::ToText(ExperimentFolder()));
    EXPECT_EQ(settings.GetSelectedFilenameLabels(),
              (std::vector<FilenameLabel>{FilenameLabel::AcquisitionType, FilenameLabel::Detectors, FilenameLabel::Time}));
    EXPECT_EQ(settings.GetFileExtension(), L"emd");
    EXPECT_EQ(settings.GetExperimentNumberPrefix(), 1);
    EXPECT_EQ(settings.GetPartialImagePercent(), 80);
    EXPECT_TRUE(settings.GetUseDatePath());
    EXPECT_TRUE(settings.GetDeletePartialFile());
    EXPECT_EQ(settings.GetAutoExportOptions(), (AutoExportOptions{false, true, L"AutoExport"}));
}

TEST_F(FilenameSettingsStore, SaveWritesTheIniAndFromSettingsReadsItBack)
{
    FilenameSettings settings;
    settings.SetUserName(L"  anna\t");
    settings.SetUseUsername(true);
    settings.SetCustomLabel(L"  run 5 ");
    settings.SetSampleID(L"S-1");
    settings.SetExperimentNumberPrefix(41);
    settings.SetAsciiNoSpaces(true);
    settings.GetAutoExportOptionsByRef().AutoExport = true;
    settings.SetSelectedFilenameLabels({FilenameLabel::Custom, FilenameLabel::ScanFieldOfView});
    settings.SetFileExtension(L"tif");
    settings.SetCreateGuid(true);
    settings.Save();

    QFile ini(QSettings().fileName());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << QSettings().fileName().toStdString();
    const QString text = QString::fromUtf8(ini.readAll());
    for (const char* line : {"Username=anna", "CustomLabel=\"  run 5 \"", "UseUsername=true", "ExperimentNumberPrefix=41",
                             "SelectedLabels=Custom, Scan Field of View", "SampleID=S-1", "AsciiNoSpaces=true",
                             "AutoExport=true", "AutoExportPath=AutoExport"})
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("emd") || text.contains("tif")) << "the extension is not persisted";

    const FilenameSettings loaded = FilenameSettings::FromSettings();
    EXPECT_EQ(loaded.GetFileExtension(), L"emd");
    EXPECT_FALSE(loaded.GetCreateGuid());
    settings.SetFileExtension(L"emd");
    EXPECT_EQ(loaded, settings);
    EXPECT_EQ(loaded.GetCustomLabel(), L"  run 5 ");
    EXPECT_EQ(loaded.GetUsername(), L"anna");

    settings.SetSelectedFilenameLabels({});
    settings.Save();
    QFile emptyIni(QSettings().fileName());
    ASSERT_TRUE(emptyIni.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(emptyIni.readAll()).contains("Path\\SelectedLabels=None"));
    EXPECT_TRUE(FilenameSettings::FromSettings().GetSelectedFilenameLabels().empty());
}

TEST_F(FilenameSettingsStore, SaveRefusesAnUnknownLabelWithoutBroadcasting)
{
    int received = 0;
    Qyr::Oskel::Broadcasting::Connection connection =
        Qyr::Oskel::Broadcasting::Transmitter<FilenameSettingsMessage>::Listen([&](const FilenameSettingsMessage&) { ++received; });
    FilenameSettings settings;
    settings.SetSelectedFilenameLabels({FilenameLabel::Time, static_cast<FilenameLabel>(12)});
    try {
        settings.Save();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid FilenameLabel");
    }
    EXPECT_EQ(received, 0);
}

TEST_F(FilenameSettingsStore, MalformedStoredValues)
{
    const FilenameSettings defaults;
    const struct {
        const char* name;
        QString key;
        std::optional<QVariant> stored;   // absent: the key is removed
        std::function<void(const FilenameSettings&)> check;
    } rows[] = {
        {"number 0", "File/Path/ExperimentNumberPrefix", QVariant(0), [](auto& s) { EXPECT_EQ(s.GetExperimentNumberPrefix(), 1); }},
        {"number -5", "File/Path/ExperimentNumberPrefix", QVariant(-5), [](auto& s) { EXPECT_EQ(s.GetExperimentNumberPrefix(), 1); }},
        {"number too big", "File/Path/ExperimentNumberPrefix", QVariant(1000000000), [](auto& s) { EXPECT_EQ(s.GetExperimentNumberPrefix(), 1); }},
        {"number text", "File/Path/ExperimentNumberPrefix", QVariant("seven"), [](auto& s) { EXPECT_EQ(s.GetExperimentNumberPrefix(), 1); }},
        {"number max", "File/Path/ExperimentNumberPrefix", QVariant(999999999), [](auto& s) { EXPECT_EQ(s.GetExperimentNumberPrefix(), 999999999); }},
        {"labels stop at an unknown text", "File/Path/SelectedLabels", QVariant(QStringList{"Time", "Bogus", "Date"}),
         [](auto& s) { EXPECT_EQ(s.GetSelectedFilenameLabels(), std::vector<FilenameLabel>{FilenameLabel::Time}); }},
        {"labels absent", "File/Path/SelectedLabels", std::nullopt,
         [&](auto& s) { EXPECT_EQ(s.GetSelectedFilenameLabels(), defaults.GetSelectedFilenameLabels()); }},
        {"labels lower case", "File/Path/SelectedLabels", QVariant(QStringList{"time"}),
         [](auto& s) { EXPECT_TRUE(s.GetSelectedFilenameLabels().empty()); }},
        {"user name trimmed", "File/Path/Username", QVariant("  bob \n"), [](auto& s) { EXPECT_EQ(s.GetUsername(), L"bob"); }},
        {"percent unchecked", "File/PartialImagePercent", QVariant(250), [](auto& s) { EXPECT_EQ(s.GetPartialImagePercent(), 250); }},
        {"bool from text", "File/AsciiNoSpaces", QVariant("true"), [](auto& s) { EXPECT_TRUE(s.GetAsciiNoSpaces()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        {
            QSettings::setDefaultFormat(QSettings::IniFormat);
            QSettings store;
            store.clear();
            if (row.stored)
                store.setValue(row.key, *row.stored);
        }
        row.check(FilenameSettings::FromSettings());
    }
}

TEST_F(FilenameSettingsStore, IncrementExperimentNumberWritesOnlyThatKey)
{
    FilenameSettings settings;
    const struct {
        std::int32_t before;
        std::int32_t after;
    } rows[] = {{41, 42}, {999999999, 1}};
    for (const auto& row : rows) {
        settings.SetExperimentNumberPrefix(row.before);
        settings.IncrementExperimentNumberAndSync();
        EXPECT_EQ(settings.GetExperimentNumberPrefix(), row.after);
        EXPECT_EQ(QSettings().value("File/Path/ExperimentNumberPrefix").toInt(), row.after);
    }
    EXPECT_FALSE(QSettings().contains("File/Path/SelectedLabels"));
}

TEST_F(FilenameSettingsStore, SaveBroadcastsOnceToASubscriber)
{
    const QString name = QString::fromLatin1(typeid(FilenameSettingsMessage).name());
    FilenameSettings settings;
    settings.SetExperimentName(L"Cells");
    settings.Save();   // nobody listens: no transmitter comes to be
    EXPECT_EQ(Qyr::Oskel::Broadcasting::QBaseTransmitter::Find(name), nullptr);

    std::vector<FilenameSettings> received;
    {
        Qyr::Oskel::Broadcasting::Connection connection =
            Qyr::Oskel::Broadcasting::Transmitter<FilenameSettingsMessage>::Listen(
                [&](const FilenameSettingsMessage& message) { received.push_back(message.Settings); });
        settings.SetExperimentNumberPrefix(9);
        settings.Save();
    }
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], settings);
    settings.Save();
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(FilenameSettingsStore, ValueRules)
{
    FilenameSettings a;
    FilenameSettings b = a;
    b.SetCreateGuid(true);
    EXPECT_EQ(a, b);
    b.SetFileExtension(L"tif");
    EXPECT_NE(a, b);
    b.SetExperimentNumberPrefix(0);
    EXPECT_EQ(b.GetExperimentNumberPrefix(), 1);
    b.RestoreDefaults();
    EXPECT_EQ(a, b);
    EXPECT_FALSE(b.GetCreateGuid());
}

TEST(FilenameLabels, Table)
{
    const auto all = FilenameSettings::GetAllFilenameLabels();
    ASSERT_EQ(all.size(), 9u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
        EXPECT_EQ(FilenameSettings::StringToEnum(FilenameSettings::EnumToString(all[i])), all[i]);
    }
    EXPECT_EQ(FilenameSettings::StringToEnum(L"Scan Field of View"), FilenameLabel::ScanFieldOfView);
    EXPECT_EQ(FilenameSettings::EnumToString(FilenameLabel::AcquisitionType), L"Acquisition type");
    try {
        FilenameSettings::StringToEnum(L"time");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "String doesn't match label");
    }
    try {
        FilenameSettings::EnumToString(static_cast<FilenameLabel>(9));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid FilenameLabel");
    }
}

class FakeFileSystem : public Qyr::Oskel::FileSystem::IFileSystem {
public:
    FakeFileSystem(fs::path home, std::optional<fs::path> documents) : home_(std::move(home)), documents_(std::move(documents)) {}
    fs::path GetHomeDriveFolder() const override { return home_; }
    std::optional<fs::path> GetMyDocumentsFolder() const override { return documents_; }

private:
    fs::path home_;
    std::optional<fs::path> documents_;
};

class DefaultFolders : public FilenameTesting::PrivateWorld {};

TEST_F(DefaultFolders, SaveAndExperimentFolders)
{
    const fs::path home = Scratch() / "h";
    const fs::path documents = Scratch() / "d";
    fs::create_directories(home);
    fs::create_directories(documents);
    EXPECT_EQ(GetDefaultSaveFolder(FakeFileSystem(home, documents)), documents);
    EXPECT_EQ(GetDefaultSaveFolder(FakeFileSystem(home, std::nullopt)), home);
    EXPECT_EQ(GetDefaultExperimentFolder({}, FakeFileSystem(home, std::nullopt)), Internal::ToText(home / "DidirezeziVido"));
    EXPECT_TRUE(fs::is_directory(home / "DidirezeziVido"));
    EXPECT_EQ(GetDefaultAutoExportFolder(), L"AutoExport");

    // The real file system: Documents when it exists, else the home folder.
    const Qyr::Oskel::FileSystem::FileSystem real;
    EXPECT_EQ(GetDefaultSaveFolder(real), Home() / "Documents");
    fs::remove(Home() / "Documents");
    EXPECT_EQ(GetDefaultSaveFolder(real), Home());
}

TEST_F(DefaultFolders, ExperimentFolderErrors)
{
    const FakeFileSystem any(Scratch(), std::nullopt);
    const fs::path blocked = Scratch() / "blocked";
    fs::create_directories(blocked);
    std::ofstream(blocked / "DidirezeziVido") << "a file";
    try {
        GetDefaultExperimentFolder(blocked, any);
        ADD_FAILURE() << "a file in the way was taken for the folder";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.path1(), blocked / "DidirezeziVido");
        EXPECT_EQ(e.code(), std::make_error_code(std::errc::not_a_directory));
    }
    try {
        GetDefaultExperimentFolder(Scratch() / "missing", any);
        ADD_FAILURE() << "a missing base was created";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("create_directory"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), Scratch() / "missing" / "DidirezeziVido");
    }
}

} // namespace

} // namespace FilenameSettingsTests
