#pragma once
// The one seam between Quillon and the data-services library: one virtual operation per library
// call Quillon makes, and one process-wide instance that a test or a host may replace.

#include "Quillon/QuillonExport.h"

#include <Recordia/RecordiaTypes.h>

#include <map>
#include <memory>
#include <string>

namespace Qyr::Prismo::Infra::RdLogging {

using Qyr::Recordia::Types::ActivityExecution;
using Qyr::Recordia::Types::ActivityVersion;
using Qyr::Recordia::Types::InstrumentEvent;
using Qyr::Recordia::Types::InstrumentEventConfigResult;
using Qyr::Recordia::Types::Rdid;

class QUILLON_EXPORT IRecordiaClass {
public:
    virtual ~IRecordiaClass();
    virtual void BeginSession(const std::string& a, const std::string& b, const std::string& c) = 0;
    virtual void BeginSession() = 0;
    virtual void SetQwilPath(const std::string& folder) = 0;
    virtual bool IsRdServicePresent() = 0;
    virtual bool IsConnectable() = 0;
    virtual std::map<std::string, ActivityVersion> RegisterAndGetActivityVersions(const std::string& activityFilePath) = 0;
    virtual std::map<std::string, ActivityVersion> RegisterAndGetActivityVersions() = 0;
    virtual void SaveActivityExecution(ActivityExecution& execution) = 0;
    virtual ActivityExecution GetActivityExecution(const Rdid& id, bool flag) = 0;
    virtual std::string ReadAllTextFromFile(const std::string& path) = 0;
    virtual void SaveEvent(const InstrumentEvent& event, const Rdid& id, const Rdid* optionalId) = 0;
    virtual InstrumentEventConfigResult SaveInstrumentConfigWithResult(
        const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4,
        const std::string& t5, const std::string& t6, const std::string& t7) = 0;
};

// Forwards every operation to the data-services library, in the session last begun.
class QUILLON_EXPORT RecordiaClass : public IRecordiaClass {
public:
    void BeginSession(const std::string& a, const std::string& b, const std::string& c) override;
    void BeginSession() override;
    void SetQwilPath(const std::string& folder) override;
    bool IsRdServicePresent() override;
    bool IsConnectable() override;
    std::map<std::string, ActivityVersion> RegisterAndGetActivityVersions(const std::string& activityFilePath) override;
    std::map<std::string, ActivityVersion> RegisterAndGetActivityVersions() override;
    void SaveActivityExecution(ActivityExecution& execution) override;
    ActivityExecution GetActivityExecution(const Rdid& id, bool flag) override;
    std::string ReadAllTextFromFile(const std::string& path) override;
    void SaveEvent(const InstrumentEvent& event, const Rdid& id, const Rdid* optionalId) override;
    InstrumentEventConfigResult SaveInstrumentConfigWithResult(
        const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4,
        const std::string& t5, const std::string& t6, const std::string& t7) override;
};

// The process's client, made on first use.
QUILLON_EXPORT std::shared_ptr<IRecordiaClass> GetRecordiaClass();
// Replaces it; an empty pointer lets the next GetRecordiaClass make a RecordiaClass again.
QUILLON_EXPORT void SetRecordiaClass(std::shared_ptr<IRecordiaClass> client);

} // namespace Qyr::Prismo::Infra::RdLogging
