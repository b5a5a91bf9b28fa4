// Finding "Qwil.config" and the activity file in the current folder and in the data root, the
// folder of Quillon's own library file. These tests run against a copy of Quillon in a folder of
// its own and put files there, so they run one at a time.
#include "QuillonTestSupport.h"

#include <cstdio>
#include <sys/wait.h>

namespace QuillonTests {

namespace fs = std::filesystem;

class DataRoot : public QuillonTest {
protected:
    // Installed, but the scratch folder starts without the two files.
    DataRoot() : QuillonTest(true)
    {
        fs::remove(Path("Qwil.config"));
        fs::remove(Path("activities.xml"));
        root_ = RL::RdLogging::GetDataRootDirectory();
        log_->Clear();
        ClearDataRoot();   // also what an interrupted earlier run may have left
    }
    ~DataRoot() override { ClearDataRoot(); }

    void ClearDataRoot() const
    {
        for (const char* name : {"Qwil.config", "activities.xml", "instrument_QuarryAutoTuning.xml"})
            fs::remove(fs::path(root_) / name);
    }

    std::string root_;
};

TEST_F(DataRoot, TheDataRootIsTheFolderOfQuillonsOwnFileEndingInASlash)
{
    ASSERT_FALSE(root_.empty());
    EXPECT_EQ(root_.back(), '/');
    EXPECT_TRUE(fs::exists(fs::path(root_) / "libQuillonDataRootCopy.so")) << root_;
    EXPECT_NE(root_.find("/dataroot/"), std::string::npos);
    EXPECT_EQ(RL::RdLogging::GetDataRootDirectory(), root_);
    EXPECT_EQ(log_->Count(Logging::Info, "dataRootDirectory path: " + root_), 1);
    EXPECT_EQ(log_->Count(Logging::Info, ">>Qyr::Prismo::Infra::RdLogging::RdLogging::GetDataRootDirectory"), 1);
    EXPECT_EQ(log_->Count(Logging::Info, "<<Qyr::Prismo::Infra::RdLogging::RdLogging::GetDataRootDirectory"), 1);
}

TEST_F(DataRoot, FindingTheFilesInTheCurrentFolderAndTheDataRoot)
{
    struct Row {
        const char* name;
        bool configHere, activitiesHere, configInRoot, activitiesInRoot;
        std::vector<std::string> qwilPaths;   // "<root>" stands for the data root folder
        std::vector<std::string> registrations;
        const char* errorText;                // nullptr: no error expected
        Logging::Severity errorSeverity;
    };
    const Row rows[] = {
        {"both files in the current folder", true, true, false, false, {"", ""}, {""}, nullptr, Logging::Error},
        {"Qwil.config here, the activity file only in the data root", true, false, false, true, {""}, {}, kCannotLoad, Logging::Error},
        {"both files in the data root", false, false, true, true, {"<root>", "<root>"}, {"<root>//activities.xml"}, nullptr, Logging::Error},
        {"neither", false, false, false, false, {""}, {}, kNotSupported, Logging::Warning},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RL::Testing::ResetState();
        RT::ResetProcessState();
        log_->Clear();
        Win32Testing::ScratchFolder store;
        for (const char* name : {"Qwil.config", "activities.xml"}) {
            fs::remove(Path(name));
            fs::remove(fs::path(root_) / name);
        }
        // Both configurations name one store in a scratch folder, never the data root.
        std::string storeFile = (store.Path() / "recordia.sqlite").string();
        if (row.configHere)
            RT::WriteQwilConfig(folder_.Path().string(), storeFile);
        if (row.configInRoot)
            RT::WriteQwilConfig(root_, storeFile);
        if (row.activitiesHere)
            RT::WriteActivityFile(Path("activities.xml"), {{"TuneZeroLossPeakTask", "1.0"}});
        if (row.activitiesInRoot)
            RT::WriteActivityFile((fs::path(root_) / "activities.xml").string(), {{"TuneZeroLossPeakTask", "1.0"}});
        WriteConfigurationDocument(root_);

        auto client = std::make_shared<RecordingClient>();
        RL::SetFactory(RL::GetFactory(), std::shared_ptr<RL::IRecordiaClass>(client));
        auto logging = RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
        ASSERT_TRUE(logging);

        auto expand = [&](std::vector<std::string> texts) {
            for (auto& t : texts)
                if (t.rfind("<root>", 0) == 0)
                    t = root_ + t.substr(6);
            return texts;
        };
        auto noted = client->Noted();
        // The availability check of the session and the one of the new instance each set the path.
        auto paths = noted.qwilPaths;
        EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + std::min(paths.size(), row.qwilPaths.size())),
                  expand(row.qwilPaths));
        EXPECT_EQ(noted.registrations, expand(row.registrations));
        if (row.errorText)
            EXPECT_EQ(log_->Count(row.errorSeverity, row.errorText), 1);
        else
            EXPECT_EQ(RT::StoreReader(storeFile).Configurations().size(), 1u);
    }
}

// The data root of a library whose folder path is longer than 260 characters is read whole, so
// the configuration beside it is found.
TEST_F(DataRoot, ALibraryInAFolderWithALongPathFindsItsConfiguration)
{
    fs::path deep = folder_.Path();
    while (deep.string().size() <= 300)
        deep /= "a-rather-long-installation-folder-name-0123456789";
    fs::create_directories(deep);
    ASSERT_GT(deep.string().size(), 260u);
    fs::copy_file(QUILLON_LIBRARY_FILE, deep / "libQuillon.so");
    WriteFilesInto(deep.string());

    // The current folder holds neither file, so only the data root can serve.
    std::string command = std::string(QUILLON_LOADPROBE) + " '" + (deep / "libQuillon.so").string() + "' Probe";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    std::string id = std::fgets(line, sizeof line, pipe) ? std::string(line) : std::string();
    int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << id;
    if (!id.empty() && id.back() == '\n')
        id.pop_back();

    auto executions = RT::StoreReader((deep / "recordia.sqlite").string()).Executions();
    ASSERT_EQ(executions.size(), 1u);
    EXPECT_EQ(executions[0].Id, id);
    EXPECT_EQ(executions[0].Description, "Set Parent ActivityExec");
    EXPECT_EQ(executions[0].ExecutionText, "Probe");
}

} // namespace QuillonTests
