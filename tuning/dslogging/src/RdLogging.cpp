// The activity-logging service: the availability check, the session opening, the parent
// execution, the data root folder, and the availability gate in front of every record operation.
#include "Qyr/Prismo/Infra/RdLogging/RdLogging.h"
#include "Quillon/QuillonTesting.h"
#include "ServiceState.h"

#include <libloaderapi.h>
#include <shlwapi.h>
#include <win32text.h>

#include <cwchar>
#include <string>

namespace Qyr::Prismo::Infra::RdLogging {

using Detail::CallTrace;
using Detail::FileExists;
using Detail::InDataRoot;
using Detail::State;

// Opens recording sessions with the data-services library and decides whether records may be made.
// IsServerAvailable queries the client and stores its answer in a flag, and the create and
// complete calls are gated on that flag. Opening a session looks for its files first in the
// current folder, then beside this module, and fills the activity-version table. The state lock is
// recursive because these methods call one another while holding it; the service mutex is not, so
// code that holds it must not call GetInstance.
IRdLogging::~IRdLogging() = default;

// The instance is stored before the check runs. If the presence query throws, the next call finds
// the instance and returns it without a check or a warning.
std::shared_ptr<IRdLogging> RdLogging::GetInstance()
{
    auto& service = Detail::Service();
    std::lock_guard serviceLock(service.mutex);
    if (!service.singleton) {
        service.singleton = std::make_shared<RdLogging>();
        if (!IsServerAvailable(Detail::kDefaultActivityFile)) {
            CallTrace trace(L"Qyr::Prismo::Infra::RdLogging::RdLogging::GetInstance");
            trace.Warning(Detail::kNotSupportedMessage);
        }
    }
    return service.singleton;
}

// Works in two stages: only a server that is present is tried for a connection. An exception in
// the second stage counts as unavailable, while one from the presence query goes to the caller.
bool RdLogging::IsServerAvailable(const std::string& activityFile)
{
    std::lock_guard stateLock(State().lock);
    bool result = GetRecordiaClass()->IsRdServicePresent();   // a failure here leaves the flag as it was
    if (result) {
        try {
            std::string folder = GetDataRootDirectory();
            bool inDataRoot = FileExists(InDataRoot(folder, Detail::kConfigurationFileName)) &&
                              FileExists(InDataRoot(folder, activityFile));
            // The data root is used only when both files are there. With one of them missing the
            // path is set to empty, and the connection is still tried.
            GetRecordiaClass()->SetQwilPath(inDataRoot ? folder : std::string());
            result = GetRecordiaClass()->IsConnectable();
        } catch (...) {
            result = false;
        }
    }
    State().available = result;
    return result;
}

void RdLogging::CreateRdLoggingSession(const std::string& configurationFile, const std::string& activityFile)
{
    std::lock_guard stateLock(State().lock);
    // The check takes the state lock a second time on this thread and refreshes the flag. When it
    // answers false, no error is logged here and no session begins.
    if (!IsServerAvailable(activityFile))
        return;
    std::string folder = GetDataRootDirectory();
    // The current folder wins when it holds both files, even if the data root holds them too.
    if (FileExists(Detail::kConfigurationFileName) && FileExists(activityFile)) {
        // The availability check may have just pointed the library at the data root, so the path
        // is emptied before the session begins.
        GetRecordiaClass()->SetQwilPath(std::string());
        Detail::BeginSessionAndClearEvents(*GetRecordiaClass());
        // The assignment replaces the whole table. If registration throws, the earlier table
        // stays, although the session has begun and the event table is already empty.
        State().activityVersions = GetRecordiaClass()->RegisterAndGetActivityVersions();
        SaveInstrumentConfiguration(GetRecordiaClass()->ReadAllTextFromFile(configurationFile));
    } else if (FileExists(InDataRoot(folder, Detail::kConfigurationFileName)) && FileExists(InDataRoot(folder, activityFile))) {
        GetRecordiaClass()->SetQwilPath(folder);
        Detail::BeginSessionAndClearEvents(*GetRecordiaClass());
        State().activityVersions = GetRecordiaClass()->RegisterAndGetActivityVersions(InDataRoot(folder, activityFile));
        SaveInstrumentConfiguration(GetRecordiaClass()->ReadAllTextFromFile(InDataRoot(folder, configurationFile)));
    } else {
        // Neither folder holds both files: the error is logged and the call returns normally, with
        // the flag as the check set it.
        CallTrace trace(L"Qyr::Prismo::Infra::RdLogging::RdLogging::CreateRdLoggingSession");
        trace.Error(Detail::kCannotLoadMessage);
    }
}

std::string RdLogging::SetParentActivityExec(const std::string& parentText, const std::string& a, const std::string& b,
                                             const std::string& c, const std::string& activityFile)
{
    // This operation may make the singleton, so it takes the service mutex first (lock order).
    auto& service = Detail::Service();
    std::lock_guard serviceLock(service.mutex);
    std::lock_guard stateLock(State().lock);
    // The previous parent id is the answer when the server is unavailable.
    std::string result = State().currentParentId;
    CallTrace trace(L"Qyr::Prismo::Infra::RdLogging::RdLogging::SetParentActivityExec");
    if (IsServerAvailable(activityFile)) {
        trace.Info("Set Parent Activity execution");
        // GetInstance would lock the service mutex again on this thread, so the instance is made
        // directly.
        if (!service.singleton)
            service.singleton = std::make_shared<RdLogging>();
        std::string folder = GetDataRootDirectory();
        if (FileExists(Detail::kConfigurationFileName) && FileExists(activityFile)) {
            GetRecordiaClass()->SetQwilPath(std::string());
            Detail::BeginSessionAndClearEvents(*GetRecordiaClass());
            State().activityVersions = GetRecordiaClass()->RegisterAndGetActivityVersions();
        } else if (FileExists(InDataRoot(folder, Detail::kConfigurationFileName)) && FileExists(InDataRoot(folder, activityFile))) {
            GetRecordiaClass()->SetQwilPath(folder);
            Detail::BeginSessionAndClearEvents(*GetRecordiaClass(), a, b, c);
            State().activityVersions = GetRecordiaClass()->RegisterAndGetActivityVersions(InDataRoot(folder, activityFile));
        } else {
            trace.Error(Detail::kCannotLoadMessage);
        }
        result = CreateAutoFunctionExecution(parentText);
    } else {
        trace.Error(Detail::kNotSupportedMessage);
    }
    return result;
}

std::string RdLogging::GetDataRootDirectory()
{
    CallTrace trace(L"Qyr::Prismo::Infra::RdLogging::RdLogging::GetDataRootDirectory");
    std::string folder;
    HMODULE module = nullptr;
    // The address of this very function selects the module that contains this code, which need not
    // be the executable. The reference count is left unchanged, so there is no handle to free
    // afterwards.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&RdLogging::GetDataRootDirectory)),
                           &module)) {
        // The whole path, however long: the buffer grows until the name fits.
        std::wstring path(260, L'\0');
        for (;;) {
            // A result equal to the buffer size means the name was cut. A 300-character path fills
            // the first 260, the buffer doubles to 520, and the second call returns 300.
            DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
            // Zero means the call failed; the emptied path skips the trimming below and gives an
            // empty folder.
            if (length == 0) {
                path.clear();
                break;
            }
            if (length < path.size()) {
                path.resize(length);
                break;
            }
            path.resize(path.size() * 2);
        }
        if (!path.empty()) {
            PathRemoveFileSpecW(path.data());
            // The trim writes a terminator inside the buffer and leaves the string's size alone,
            // so the length is taken again from that terminator.
            path.resize(std::wcslen(path.c_str()));
            if (!path.empty() && path.back() != L'/')
                path += L'/';
        }
        folder = Win32Text::ToUtf8(path);
    }
    trace.Info("dataRootDirectory path: " + folder);
    return folder;
}

// ---- the availability gate ---------------------------------------------------------------------

std::string RdLogging::CreateActivityExecution(const std::string& parentExecutionId, const std::string& activityName,
                                               const std::string& executionText, const std::string& description)
{
    // One lock covers both the flag test and the recording, so no other thread can change the flag
    // between them.
    std::lock_guard stateLock(State().lock);
    if (!State().available) {
        CallTrace trace(L"Qyr::Prismo::Infra::RdLogging::RdLogging::CreateActivityExecution");
        trace.Error("Cannot create an activity execution because Recordia server is not available");
        // The empty id is how the caller learns of the refusal; no exception is thrown for it.
        return {};
    }
    return Detail::CreateExecutionUnderParent(parentExecutionId, activityName, executionText, description);
}

std::string RdLogging::CreateActivityExecution(const std::string& activityName, const std::string& executionText,
                                               const std::string& description)
{
    std::lock_guard stateLock(State().lock);
    if (!State().available) {
        CallTrace trace(L"Qyr::Prismo::Infra::RdLogging::RdLogging::CreateActivityExecution");
        trace.Error("Cannot create an activity execution because Recordia server is not available");
        return {};
    }
    return Detail::CreateExecutionUnderCurrentParent(activityName, executionText, description);
}

// An unavailable server makes this a silent no-op, unlike the create calls, which log an error.
void RdLogging::CompleteActivityExecution(const std::string& executionId)
{
    std::lock_guard stateLock(State().lock);
    if (State().available)
        Detail::CompleteExecution(executionId);
}

// ---- read-back for tests -----------------------------------------------------------------------

namespace Testing {

bool AvailabilityFlag()
{
    std::lock_guard stateLock(State().lock);
    return State().available;
}

// The copy is finished before the lock is released, so the caller can walk it while other threads
// go on recording.
std::map<std::string, ActivityVersion> ActivityVersionTable()
{
    std::lock_guard stateLock(State().lock);
    return State().activityVersions;
}

std::map<std::string, InstrumentEvent> EventTable()
{
    std::lock_guard stateLock(State().lock);
    return State().events;
}

std::string CurrentParentExecutionId()
{
    std::lock_guard stateLock(State().lock);
    return State().currentParentId;
}

InstrumentEventConfigResult StoredConfigurationResult()
{
    std::lock_guard stateLock(State().lock);
    return State().configuration;
}

void ResetState()
{
    // Declared outside the block so that the old instance is released after both locks are free.
    std::shared_ptr<IRdLogging> singleton;
    {
        std::lock_guard serviceLock(Detail::Service().mutex);
        singleton.swap(Detail::Service().singleton);
        std::lock_guard stateLock(State().lock);
        State().available = false;
        State().activityVersions.clear();
        State().events.clear();
        State().currentParentId.clear();
        State().configuration = {};
        State().factory.reset();
    }
    // With the slot empty, the next GetRecordiaClass call makes a default client.
    SetRecordiaClass(nullptr);
}

} // namespace Testing
} // namespace Qyr::Prismo::Infra::RdLogging
