#pragma once
// Quillon's process-wide state and the helpers its sources share: the service mutex and the
// singleton, the state lock with the tables it guards, the scoped call trace, the fixed texts.
//
// Locks, always taken in this order: the service mutex (singleton), the state lock (availability
// flag, activity-version table, event table, current parent id, stored configuration result,
// factory reference; recursive, held across each operation that uses them), the client mutex
// (the data-services client slot, inside GetRecordiaClass/SetRecordiaClass).

#include "Qyr/Prismo/Infra/RdLogging/Factory.h"
#include "Qyr/Prismo/Infra/RdLogging/IRdLogging.h"
#include "Qyr/Prismo/Infra/RdLogging/IRecordiaClass.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Qyr::Prismo::Infra::RdLogging::Detail {

// The maker's name, sent as the manufacturer of every instrument configuration.
inline const char* const kManufacturer = "Qyr";
inline const wchar_t* const kCategory = L"Prismo.RdLogging";
inline const char* const kConfigurationFileName = "Qwil.config";
inline const char* const kDefaultActivityFile = "activities.xml";

inline const char* const kNotSupportedMessage = "Zy3 for Prismo is not supported because RD Server is not installed or available";
inline const char* const kCannotLoadMessage = "Cannot load Qwil.config file.Please ensure it exists in the correct directory";

struct ServiceSlot {
    std::mutex mutex;
    std::shared_ptr<IRdLogging> singleton;
};
ServiceSlot& Service();

struct ServiceState {
    std::recursive_mutex lock;
    bool available = false;
    std::map<std::string, ActivityVersion> activityVersions;
    std::map<std::string, InstrumentEvent> events;
    std::string currentParentId;
    InstrumentEventConfigResult configuration;
    std::weak_ptr<IFactory> factory;
};
ServiceState& State();

// ">>" + name on construction, "<<" + name on destruction, information lines under the category.
class CallTrace {
public:
    explicit CallTrace(const wchar_t* name);
    ~CallTrace();
    CallTrace(const CallTrace&) = delete;
    CallTrace& operator=(const CallTrace&) = delete;

    void Info(const std::string& text) const;
    void Warning(const std::string& text) const;
    void Error(const std::string& text) const;

private:
    const wchar_t* name_;
};

// The standard existence test on a UTF-8 path (relative to the current folder when relative);
// a file-system error is thrown.
bool FileExists(const std::string& path);
// Folder + "//" + name, the form the data root paths take.
std::string InDataRoot(const std::string& folder, const std::string& name);

// Runs a session begin through the client and empties the event table right after it.
void BeginSessionAndClearEvents(IRecordiaClass& client);
void BeginSessionAndClearEvents(IRecordiaClass& client, const std::string& a, const std::string& b, const std::string& c);

// The bodies behind the IRdLogging operations while the server is available.
std::string CreateExecutionUnderCurrentParent(const std::string& activityName, const std::string& executionText,
                                              const std::string& description);
std::string CreateExecutionUnderParent(const std::string& parentExecutionId, const std::string& activityName,
                                       const std::string& executionText, const std::string& description);
void CompleteExecution(const std::string& executionId);

} // namespace Qyr::Prismo::Infra::RdLogging::Detail
