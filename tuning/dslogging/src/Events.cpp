// Instrument events: the process-wide table of named events with their typed parameters, and the
// event operations of the service.
#include "Qyr/Prismo/Infra/RdLogging/RdLogging.h"
#include "ServiceState.h"

namespace Qyr::Prismo::Infra::RdLogging {

using Detail::State;
namespace Types = Qyr::Recordia::Types;

namespace EventRecords {

// Appends the parameter to the named event, making an empty-named record when there is none.
void Append(const std::string& eventName, std::shared_ptr<Types::InstrumentParameterBase> parameter)
{
    State().events[eventName].Parameters.push_back(std::move(parameter));
}

} // namespace EventRecords

void RdLogging::CreateEvent(const std::string& eventName)
{
    std::lock_guard stateLock(State().lock);
    if (!State().available)
        return;
    InstrumentEvent fresh;
    fresh.TimeStamp = Types::DateTimeOffset();
    fresh.Name = eventName;
    State().events.erase(eventName);
    State().events.emplace(eventName, fresh);
}

void RdLogging::SaveEvent(const std::string& eventName, const std::string& executionId)
{
    std::lock_guard stateLock(State().lock);
    if (!State().available || executionId.empty())
        return;
    InstrumentEvent record = State().events[eventName];
    Rdid id(executionId);
    ActivityExecution execution = GetRecordiaClass()->GetActivityExecution(id, true);
    GetRecordiaClass()->SaveEvent(record, State().configuration.ConfigurationId, &execution.Id);
}

void RdLogging::AddEventParameter(const std::string& eventName, const std::string& parameterName, bool value)
{
    std::lock_guard stateLock(State().lock);
    if (State().available)
        EventRecords::Append(eventName, std::make_shared<Types::InstrumentParameterBoolean>(Types::InstrumentParameterBoolean(parameterName, value)));
}

void RdLogging::AddEventParameter(const std::string& eventName, const std::string& parameterName, double value)
{
    std::lock_guard stateLock(State().lock);
    if (State().available)
        EventRecords::Append(eventName, std::make_shared<Types::InstrumentParameterDouble>(Types::InstrumentParameterDouble(parameterName, value)));
}

void RdLogging::AddEventParameter(const std::string& eventName, const std::string& parameterName, int value)
{
    std::lock_guard stateLock(State().lock);
    if (State().available)
        EventRecords::Append(eventName, std::make_shared<Types::InstrumentParameterInt>(Types::InstrumentParameterInt(parameterName, value)));
}

void RdLogging::AddEventParameter(const std::string& eventName, const std::string& parameterName, const std::string& value)
{
    std::lock_guard stateLock(State().lock);
    if (State().available)
        EventRecords::Append(eventName, std::make_shared<Types::InstrumentParameterString>(Types::InstrumentParameterString(parameterName, value)));
}

} // namespace Qyr::Prismo::Infra::RdLogging
