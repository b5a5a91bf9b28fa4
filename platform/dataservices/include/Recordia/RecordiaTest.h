#pragma once
// Read-back and test controls of the data-services stand-in: list what a store holds, install
// and remove the installation record, inject failures, refuse connections, hold the store locked
// from another process.

#include "Recordia/RecordiaTypes.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Qyr::Recordia::Testing {

// ---- read-back -------------------------------------------------------------------------------

struct SessionRecord {
    std::string Id;
    std::string BeganAt;
    bool CredentialsGiven = false;
    std::int64_t ProcessId = 0;
};

struct ActivityRecord {
    std::string Id;
    std::string Name;
    std::string Version;
};

struct ConfigurationRecord {
    std::string Id;
    std::string SessionId;
    std::string SavedAt;
    std::vector<std::string> Texts;   // the nine texts in the order given
};

struct ExecutionRecord {
    std::string Id;
    std::string SessionId;
    std::string Description;
    std::string ExecutionText;
    std::int32_t Status = 0;
    std::string StatusTime;
    std::string ActivityName;
    std::string ActivityVersion;
    std::int32_t RootMarker = 0;
    std::string ParentId;             // "" when none
    std::string CreatedAt;
    std::string SavedAt;
    std::optional<bool> LastFetchFlag;
};

struct ParameterRecord {
    std::string Name;
    Types::ParameterKind Kind = Types::ParameterKind::String;
    std::string Text;                 // the value as text ("true"/"false" for booleans)
    double Number = 0;                // the numeric value of Int, Double and Boolean parameters
};

struct EventRecord {
    std::int64_t Id = 0;
    std::string SessionId;
    std::string Name;
    std::string TimeStamp;
    std::string ConfigurationId;
    std::string ExecutionId;          // "" when none was given
    bool Flag = false;
    std::vector<ParameterRecord> Parameters;
};

// Opens a store file for reading; throws RecordiaException when it cannot.
class StoreReader {
public:
    explicit StoreReader(const std::string& storeFile);
    ~StoreReader();
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    std::vector<SessionRecord> Sessions() const;
    std::vector<ActivityRecord> Activities() const;
    std::vector<ConfigurationRecord> Configurations() const;
    std::vector<ExecutionRecord> Executions() const;     // in the order first saved
    std::vector<EventRecord> Events() const;             // in the order saved

private:
    struct Part;
    Part* d;
};

// The store file the current configuration names ("" when "Qwil.config" is not found).
std::string CurrentStorePath();

// ---- installation ------------------------------------------------------------------------------

// Writes the installation record (registry stand-in) with `folder` as the installation folder.
void Install(const std::string& folder);
// Removes it.
void Uninstall();
// Writes "Qwil.config" into `folder`, naming the store file `storeFile` (relative to `folder`
// unless absolute), and returns the config file's path.
std::string WriteQwilConfig(const std::string& folder, const std::string& storeFile = "recordia.sqlite");
// Writes an activity file: one activity per (name, version) pair.
void WriteActivityFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& activities);

// ---- failures and process state --------------------------------------------------------------

enum class Operation {
    IsRdServicePresent,
    SetQwilPath,
    IsConnectable,
    BeginSession,
    RegisterAndGetActivityVersions,
    SaveActivityExecution,
    GetActivityExecution,
    SaveEvent,
    SaveInstrumentConfigWithResult,
    ReadAllTextFromFile,
};

// The operation's name as injected failures give it ("SaveEvent").
const char* OperationName(Operation operation);
// The operation throws RecordiaException "Injected failure: <operation>" on its next call, or on
// every call until cleared.
void FailOnce(Operation operation);
void FailAlways(Operation operation);
// IsConnectable answers false while set.
void RefuseConnections(bool refuse);
// How long a call waits for a store another process holds locked before it fails (default 10 s).
void SetBusyTimeout(std::chrono::milliseconds timeout);
// Back to the state at load: no session, no Qwil path, no failures, connections allowed, the
// default busy time-out.
void ResetProcessState();
// The session the process began last ("" before any).
std::string CurrentSessionId();

// Holds the store `storeFile` locked for writing from a child process for `duration`. The
// constructor returns once the child holds the lock; the destructor waits for the child to end.
class ExternalStoreLock {
public:
    ExternalStoreLock(const std::string& storeFile, std::chrono::milliseconds duration);
    ~ExternalStoreLock();
    ExternalStoreLock(const ExternalStoreLock&) = delete;
    ExternalStoreLock& operator=(const ExternalStoreLock&) = delete;

private:
    int pid_ = -1;
};

} // namespace Qyr::Recordia::Testing
