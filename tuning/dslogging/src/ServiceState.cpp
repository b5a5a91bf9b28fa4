// Quillon's process-wide state, the call trace and the small helpers its sources share.
#include "ServiceState.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>

#include <filesystem>

namespace Qyr::Prismo::Infra::RdLogging::Detail {

using Qyr::Prismo::Infra::Logging::Logger;

// Keeps the service and state slots as function-local statics, built on first use with thread-safe
// initialisation. The accessors take no lock; callers lock the slot's mutex themselves. A
// CallTrace in a scope writes its closing line on normal return and on exception alike.
ServiceSlot& Service()
{
    static ServiceSlot slot;
    return slot;
}

ServiceState& State()
{
    static ServiceState state;
    return state;
}

// Only the pointer is kept, so the name must outlive the trace; the callers pass string literals.
CallTrace::CallTrace(const wchar_t* name) : name_(name)
{
    Logger::GetInstance()->WriteInfo(std::wstring(kCategory), std::wstring(L">>") + name_);
}

CallTrace::~CallTrace()
{
    try {
        Logger::GetInstance()->WriteInfo(std::wstring(kCategory), std::wstring(L"<<") + name_);
    } catch (...) {
        // a trace line that cannot be written must not end the process during unwinding
    }
}

void CallTrace::Info(const std::string& text) const
{
    Logger::GetInstance()->WriteInfo(std::wstring(kCategory), text);
}

void CallTrace::Warning(const std::string& text) const
{
    Logger::GetInstance()->WriteWarning(std::wstring(kCategory), text);
}

void CallTrace::Error(const std::string& text) const
{
    Logger::GetInstance()->WriteError(std::wstring(kCategory), text);
}

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(std::filesystem::path(path));
}

std::string InDataRoot(const std::string& folder, const std::string& name)
{
    return folder + "//" + name;
}

// The caller must hold the state lock. The events are emptied only after the begin succeeds, so a
// begin that throws leaves them in place.
void BeginSessionAndClearEvents(IRecordiaClass& client)
{
    client.BeginSession();
    State().events.clear();
}

void BeginSessionAndClearEvents(IRecordiaClass& client, const std::string& a, const std::string& b, const std::string& c)
{
    client.BeginSession(a, b, c);
    State().events.clear();
}

} // namespace Qyr::Prismo::Infra::RdLogging::Detail
