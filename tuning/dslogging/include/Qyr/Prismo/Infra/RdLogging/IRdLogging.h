#pragma once
// The activity-logging service as tasks use it: activity executions and instrument events.
// Every operation does nothing while the data-services server is unavailable (the two that create
// executions log an error and return "").

#include "Quillon/QuillonExport.h"

#include <string>

namespace Qyr::Prismo::Infra::RdLogging {

class QUILLON_EXPORT IRdLogging {
public:
    virtual ~IRdLogging();
    virtual std::string CreateActivityExecution(const std::string& parentExecutionId, const std::string& activityName,
                                                const std::string& executionText, const std::string& description) = 0;
    virtual std::string CreateActivityExecution(const std::string& activityName, const std::string& executionText,
                                                const std::string& description) = 0;
    virtual void CompleteActivityExecution(const std::string& executionId) = 0;
    virtual void CreateEvent(const std::string& eventName) = 0;
    virtual void SaveEvent(const std::string& eventName, const std::string& executionId) = 0;
    virtual void AddEventParameter(const std::string& eventName, const std::string& parameterName, bool value) = 0;
    virtual void AddEventParameter(const std::string& eventName, const std::string& parameterName, double value) = 0;
    virtual void AddEventParameter(const std::string& eventName, const std::string& parameterName, int value) = 0;
    virtual void AddEventParameter(const std::string& eventName, const std::string& parameterName, const std::string& value) = 0;
};

} // namespace Qyr::Prismo::Infra::RdLogging
