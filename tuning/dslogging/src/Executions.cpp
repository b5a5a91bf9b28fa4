// Activity executions and the instrument configuration: the records the service builds and hands
// to the data-services client.
#include "Qyr/Prismo/Infra/RdLogging/RdLogging.h"
#include "ServiceState.h"

#include <Kelvo/Interfaces.h>
#include <Qyr/Prismo/Infra/KelvoAccess/Factory.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>

#include <cstring>
#include <sstream>

#include <unistd.h>

namespace Qyr::Prismo::Infra::RdLogging {

using Detail::State;
using Qyr::Recordia::Types::ActivityExecutionStatus;
using Qyr::Recordia::Types::DateTimeOffset;
namespace Status = Qyr::Recordia::Enums;

namespace ExecutionRecords {

// Status code 4 for a new execution, 14 for a completed one.
constexpr Status::ActivityExecStatus kStarted = static_cast<Status::ActivityExecStatus>(4);
constexpr Status::ActivityExecStatus kFinished = static_cast<Status::ActivityExecStatus>(14);
constexpr std::int32_t kRootMarker = 5;

// A new execution of the activity (a default version joins the table for an unknown name),
// started now, with its execution text.
ActivityExecution NewExecution(const std::string& activityName, const std::string& executionText)
{
    ActivityExecution e;
    e.Version = State().activityVersions[activityName];
    e.Status = ActivityExecutionStatus(kStarted, DateTimeOffset::Now());
    e.ExecutionText = executionText;
    return e;
}

std::string FamilyText(int code)
{
    switch (code) {
    case 0: return "Pyrrin";
    case 1: return "Colosk";
    case 2: return "Morvath";
    default: return "?";
    }
}

} // namespace ExecutionRecords

namespace Detail {

std::string CreateExecutionUnderCurrentParent(const std::string& activityName, const std::string& executionText,
                                              const std::string& description)
{
    std::lock_guard stateLock(State().lock);
    std::string result;
    if (!GetRecordiaClass()->IsRdServicePresent())
        return result;
    if (!State().currentParentId.empty()) {
        ActivityExecution parent = GetRecordiaClass()->GetActivityExecution(Rdid(State().currentParentId), true);
        ActivityExecution e = ExecutionRecords::NewExecution(activityName, executionText);
        if (!parent.Description.empty())
            e.Parent = &parent;
        e.Description = description;
        GetRecordiaClass()->SaveActivityExecution(e);
        result = e.Id.GetGuid();
    } else {
        ActivityExecution e = ExecutionRecords::NewExecution(activityName, executionText);
        e.RootMarker = ExecutionRecords::kRootMarker;
        e.Description = description;
        GetRecordiaClass()->SaveActivityExecution(e);
        result = e.Id.GetGuid();
    }
    return result;
}

std::string CreateExecutionUnderParent(const std::string& parentExecutionId, const std::string& activityName,
                                       const std::string& executionText, const std::string& description)
{
    std::lock_guard stateLock(State().lock);
    if (!GetRecordiaClass()->IsRdServicePresent() || parentExecutionId.empty())
        return {};
    ActivityExecution parent = GetRecordiaClass()->GetActivityExecution(Rdid(parentExecutionId), true);
    ActivityExecution e = ExecutionRecords::NewExecution(activityName, executionText);
    e.Parent = &parent;
    e.Description = description;
    GetRecordiaClass()->SaveActivityExecution(e);
    return e.Id.GetGuid();
}

void CompleteExecution(const std::string& executionId)
{
    if (executionId.empty())
        return;
    std::lock_guard stateLock(State().lock);
    ActivityExecution e = GetRecordiaClass()->GetActivityExecution(Rdid(executionId), false);
    e.Status = ActivityExecutionStatus(ExecutionRecords::kFinished, DateTimeOffset::Now());
    GetRecordiaClass()->SaveActivityExecution(e);
}

} // namespace Detail

std::string RdLogging::CreateAutoFunctionExecution(const std::string& parentText)
{
    std::lock_guard stateLock(State().lock);
    ActivityExecution e;
    e.Version = State().activityVersions["AutoFunction"];
    e.Status = ActivityExecutionStatus(ExecutionRecords::kFinished, DateTimeOffset::Now());
    e.ExecutionText = parentText;
    e.Description = "Set Parent ActivityExec";
    e.RootMarker = ExecutionRecords::kRootMarker;
    GetRecordiaClass()->SaveActivityExecution(e);
    State().currentParentId = e.Id.GetGuid();
    return State().currentParentId;
}

void RdLogging::SaveInstrumentConfiguration(const std::string& configurationText)
{
    std::lock_guard stateLock(State().lock);
    // The client is kept for the whole operation: the instrument lives only while it is held.
    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> control =
        Qyr::Prismo::Infra::KelvoAccess::GetFactory()->GetInstrumentControl();
    std::string family;
    std::string productId;
    char hostName[128];
    std::memset(hostName, 0, sizeof hostName);
    gethostname(hostName, sizeof hostName);
    std::string host(hostName, strnlen(hostName, sizeof hostName));
    if (control->IsInstalled()) {
        Qyr::Tem::Kelvo::IConfiguration& configuration = control->GetInstrument()->GetConfiguration();
        int code = static_cast<int>(configuration.GetProductFamily());
        std::string id = configuration.GetProductId();
        productId = id.empty() ? std::string("None") : id;
        std::ostringstream text;
        text << ExecutionRecords::FamilyText(code);
        family = text.str();
    }
    State().configuration = GetRecordiaClass()->SaveInstrumentConfigWithResult(
        configurationText, std::string(), Detail::kManufacturer, host, productId, "ZIV", family);
}

} // namespace Qyr::Prismo::Infra::RdLogging
