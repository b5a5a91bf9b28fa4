/*
 * Gives each test a scratch folder and fresh process-wide state, so that what it finds in the
 * store and the log comes from its own calls. QuillonTest sets this up in its constructor and
 * undoes it in its destructor; in between, tests call the service and check the outcome through
 * Store() and log_. RecordingClient is not installed by the fixture: a test hands it over as the
 * client to see which paths and call forms were used, while a real client inside it does the work.
 * The current folder and the log writer belong to the process, so these tests cannot run in
 * parallel threads.
 */
#pragma once
// What Quillon's tests share: a private registry, a scratch folder that is the current folder,
// the data-services stand-in installed (or not) with its files, a recording log writer, the
// instrument-access test double, and Quillon's and the stand-in's state reset around each test.

#include "Qyr/Prismo/Infra/RdLogging/Factory.h"
#include "Qyr/Prismo/Infra/RdLogging/IRecordiaClass.h"
#include "Qyr/Prismo/Infra/RdLogging/RdLogging.h"
#include "Qyr/Prismo/Unmanaged/RdLoggingConfigurator.h"
#include "Quillon/QuillonTesting.h"

#include <GantryTesting/TestInstrument.h>
#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <Qyr/Prismo/Unmanaged/LogConfigurator.h>
#include <Recordia/Recordia.h>
#include <Recordia/RecordiaTest.h>
#include <win32text.h>

#include <gtest/gtest.h>
#include <win32testing.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace QuillonTests {

namespace RL = Qyr::Prismo::Infra::RdLogging;
namespace RT = Qyr::Recordia::Testing;
namespace Types = Qyr::Recordia::Types;
namespace Logging = Qyr::Prismo::Infra::Logging;

struct LogRecord {
    Logging::Severity severity;
    std::wstring source;
    std::string message;   // UTF-8
};

class RecordingLogWriter : public Logging::ILogWriter {
public:
    // A null source or message is stored as empty text, because building a std::wstring from a
    // null pointer is undefined. The category is dropped, so tests cannot check it.
    void Write(Logging::Severity severity, Logging::Category, const wchar_t* source, const wchar_t* message) override
    {
        std::lock_guard lock(mutex_);
        records_.push_back({severity, source ? source : L"", Win32Text::ToUtf8(message ? message : L"")});
    }
    // Returns a copy, so the caller can walk through it without the lock while other threads go on
    // logging.
    std::vector<LogRecord> Records() const
    {
        std::lock_guard lock(mutex_);
        return records_;
    }
    // How many records of the severity carry exactly this message.
    int Count(Logging::Severity severity, const std::string& message) const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(records_.begin(), records_.end(), [&](const LogRecord& r) {
            return r.severity == severity && r.message == message;
        }));
    }
    void Clear()
    {
        std::lock_guard lock(mutex_);
        records_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// Count() compares whole messages, so these texts must match the logged ones character for
// character, spacing included.
inline const char* const kNotSupported = "Zy3 for Prismo is not supported because RD Server is not installed or available";
inline const char* const kCannotLoad = "Cannot load Qwil.config file.Please ensure it exists in the correct directory";
inline const char* const kNoExecution = "Cannot create an activity execution because Recordia server is not available";

// The scratch folder is the current folder; the stand-in is installed with "Qwil.config" and
// "activities.xml" there unless `installed` is false.
class QuillonTest : public testing::Test {
protected:
    // The members already exist when this body runs, so folder_ can be used at once. The old
    // current folder must be read before it is changed, and the log writer is set before the
    // installation so that messages from then on are recorded.
    explicit QuillonTest(bool installed = true)
    {
        RL::Testing::ResetState();
        RT::ResetProcessState();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.Path());
        log_ = std::make_shared<RecordingLogWriter>();
        Logging::SetLogWriter(log_);
        if (installed) {
            RT::Install(folder_.Path().string());
            WriteFilesInto(folder_.Path().string());
        }
        WriteConfigurationDocument(folder_.Path().string());
    }
    // The body runs before the members are destroyed, so the process has left the scratch folder
    // by the time folder_ goes away.
    ~QuillonTest() override
    {
        RL::Testing::ResetState();
        RT::ResetProcessState();
        Qyr::Prismo::Unmanaged::LogConfigurator::ResetConfiguration();
        std::filesystem::current_path(previous_);
    }

    // With the default store name, tests look for the database beside "Qwil.config" in the given
    // folder. StoreFile() repeats that name, so the two must change together.
    static void WriteFilesInto(const std::string& folder, const std::string& store = "recordia.sqlite")
    {
        RT::WriteQwilConfig(folder, store);
        // Tests rely on these names and versions, and also on what is absent: adding "Calibrate"
        // would break the test of an unknown activity.
        RT::WriteActivityFile((std::filesystem::path(folder) / "activities.xml").string(),
                              {{"TuneZeroLossPeakTask", "1.0"}, {"AutoFunction", "2.1"}});
    }
    static void WriteConfigurationDocument(const std::string& folder)
    {
        // The stream is a temporary that closes at the end of the statement, so the document is
        // complete on disk when the function returns. Truncation lets a test write it again.
        std::ofstream(std::filesystem::path(folder) / "instrument_QuarryAutoTuning.xml", std::ios::trunc)
            << "<InstrumentConfiguration><Filter>integrated</Filter></InstrumentConfiguration>";
    }

    std::string StoreFile() const { return (folder_.Path() / "recordia.sqlite").string(); }
    std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }
    RT::StoreReader Store() const { return RT::StoreReader(StoreFile()); }
    static std::string ConfigurationDocument()
    {
        // Repeats the text that WriteConfigurationDocument writes, so both must be changed
        // together.
        return "<InstrumentConfiguration><Filter>integrated</Filter></InstrumentConfiguration>";
    }

    // Members are destroyed in reverse order, so the registry root outlasts everything declared
    // after it.
    Win32Testing::ScopedRegistryRoot registry_;
    Win32Testing::ScratchFolder folder_;
    std::filesystem::path previous_;
    std::shared_ptr<RecordingLogWriter> log_;
    Qyr::Prismo::Testing::ScopedTestFactory instrument_;
};

// Forwards to the real library and notes the calls that tell which files were used.
class RecordingClient : public RL::IRecordiaClass {
public:
    struct Calls {
        std::vector<std::string> qwilPaths;
        std::vector<std::string> registrations;   // "" for the form without a path
        std::vector<std::string> readFiles;
        int sessionsWithTexts = 0;
        int sessionsWithout = 0;
    };
    // Hands out a snapshot; calls made later do not show up in it, so tests ask again after each
    // step.
    Calls Noted() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    void BeginSession(const std::string& a, const std::string& b, const std::string& c) override
    {
        // The call is noted before it is forwarded, so one that throws is still on record. The
        // export test that expects a failed registration depends on this order throughout the
        // class.
        Note([](Calls& c) { ++c.sessionsWithTexts; });
        real_.BeginSession(a, b, c);
    }
    void BeginSession() override
    {
        Note([](Calls& c) { ++c.sessionsWithout; });
        real_.BeginSession();
    }
    void SetQwilPath(const std::string& folder) override
    {
        Note([&](Calls& c) { c.qwilPaths.push_back(folder); });
        real_.SetQwilPath(folder);
    }
    bool IsRdServicePresent() override { return real_.IsRdServicePresent(); }
    bool IsConnectable() override { return real_.IsConnectable(); }
    std::map<std::string, Types::ActivityVersion> RegisterAndGetActivityVersions(const std::string& path) override
    {
        Note([&](Calls& c) { c.registrations.push_back(path); });
        return real_.RegisterAndGetActivityVersions(path);
    }
    std::map<std::string, Types::ActivityVersion> RegisterAndGetActivityVersions() override
    {
        Note([](Calls& c) { c.registrations.push_back(""); });
        return real_.RegisterAndGetActivityVersions();
    }
    void SaveActivityExecution(Types::ActivityExecution& e) override { real_.SaveActivityExecution(e); }
    Types::ActivityExecution GetActivityExecution(const Types::Rdid& id, bool flag) override { return real_.GetActivityExecution(id, flag); }
    std::string ReadAllTextFromFile(const std::string& path) override
    {
        Note([&](Calls& c) { c.readFiles.push_back(path); });
        return real_.ReadAllTextFromFile(path);
    }
    void SaveEvent(const Types::InstrumentEvent& event, const Types::Rdid& id, const Types::Rdid* optionalId) override
    {
        real_.SaveEvent(event, id, optionalId);
    }
    Types::InstrumentEventConfigResult SaveInstrumentConfigWithResult(const std::string& t1, const std::string& t2,
                                                                      const std::string& t3, const std::string& t4,
                                                                      const std::string& t5, const std::string& t6,
                                                                      const std::string& t7) override
    {
        return real_.SaveInstrumentConfigWithResult(t1, t2, t3, t4, t5, t6, t7);
    }

private:
    template <class F>
    void Note(F&& f)
    {
        // The function runs with the lock held and must not call Note() or Noted(), since
        // std::mutex cannot be locked twice by one thread. Forwarding to real_ happens after the
        // lock is released.
        std::lock_guard lock(mutex_);
        f(calls_);
    }

    // Each recording client has a real one of its own, yet a session begun through one client
    // serves the next: BlankDescriptions is put in after Open() and still saves executions.
    RL::RecordiaClass real_;
    mutable std::mutex mutex_;
    Calls calls_;
};

} // namespace QuillonTests
