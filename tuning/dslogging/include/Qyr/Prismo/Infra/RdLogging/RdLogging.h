#pragma once
// The process's activity-logging service: the session opening, the parent execution, the
// availability check and the record operations of IRdLogging. Its state is process-wide.

#include "Qyr/Prismo/Infra/RdLogging/IRdLogging.h"

#include <memory>
#include <string>

namespace Qyr::Prismo::Infra::RdLogging {

class QUILLON_EXPORT RdLogging : public IRdLogging {
public:
    RdLogging() = default;

    // The service, made (with one availability check) on first use.
    static std::shared_ptr<IRdLogging> GetInstance();
    // Opens a data-services session (current folder first, then the data root) and stores the
    // instrument configuration read from `configurationFile`.
    static void CreateRdLoggingSession(const std::string& configurationFile, const std::string& activityFile);
    // Opens a session and creates the "AutoFunction" execution that parents later executions;
    // returns its identifier, or the previous parent identifier when nothing was created.
    static std::string SetParentActivityExec(const std::string& parentText, const std::string& a, const std::string& b,
                                             const std::string& c, const std::string& activityFile);
    // The folder of Quillon's own library file, ending in '/', as UTF-8.
    static std::string GetDataRootDirectory();
    // Whether the data-services server is installed and reachable; also the availability flag.
    static bool IsServerAvailable(const std::string& activityFile);
    // The "AutoFunction" execution; its identifier becomes the current parent.
    static std::string CreateAutoFunctionExecution(const std::string& parentText);
    // Builds and stores the instrument configuration.
    static void SaveInstrumentConfiguration(const std::string& configurationText);

    std::string CreateActivityExecution(const std::string& parentExecutionId, const std::string& activityName,
                                        const std::string& executionText, const std::string& description) override;
    std::string CreateActivityExecution(const std::string& activityName, const std::string& executionText,
                                        const std::string& description) override;
    void CompleteActivityExecution(const std::string& executionId) override;
    void CreateEvent(const std::string& eventName) override;
    void SaveEvent(const std::string& eventName, const std::string& executionId) override;
    void AddEventParameter(const std::string& eventName, const std::string& parameterName, bool value) override;
    void AddEventParameter(const std::string& eventName, const std::string& parameterName, double value) override;
    void AddEventParameter(const std::string& eventName, const std::string& parameterName, int value) override;
    void AddEventParameter(const std::string& eventName, const std::string& parameterName, const std::string& value) override;
};

} // namespace Qyr::Prismo::Infra::RdLogging
