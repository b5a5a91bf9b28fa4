// The seam to the data-services library: RecordiaClass forwards each operation to the library in
// the session last begun, and one process-wide instance stands behind GetRecordiaClass.
#include "Qyr/Prismo/Infra/RdLogging/IRecordiaClass.h"

#include <Recordia/Recordia.h>

#include <mutex>

namespace Qyr::Prismo::Infra::RdLogging {

namespace Qwil = Qyr::Recordia;
using Qyr::Recordia::Types::SessionHandle;

// Adapts the library's static calls to one replaceable interface. Each RecordiaClass method makes
// a single library call and fills in the arguments the interface leaves out; nothing is caught, so
// library failures go straight to the caller. GetRecordiaClass hands out a shared reference, so a
// client in use lives on after SetRecordiaClass puts another in its place.
IRecordiaClass::~IRecordiaClass() = default;

void RecordiaClass::BeginSession(const std::string& a, const std::string& b, const std::string& c)
{
    Qwil::Types::RDInstance::BeginSession(a, b, c);   // the handle is not kept
}

void RecordiaClass::BeginSession()
{
    Qwil::Types::RDInstance::BeginSession();
}

void RecordiaClass::SetQwilPath(const std::string& folder)
{
    Qwil::Types::RDInstance::SetQwilPath(folder);
}

bool RecordiaClass::IsRdServicePresent()
{
    return Qwil::Types::RDInstance::IsRdServicePresent();
}

bool RecordiaClass::IsConnectable()
{
    return Qwil::Types::RDInstance::IsConnectable();
}

std::map<std::string, ActivityVersion> RecordiaClass::RegisterAndGetActivityVersions(const std::string& activityFilePath)
{
    return Qwil::Methods::ActivityMethods::RegisterAndGetActivityVersions(activityFilePath, SessionHandle::Empty);
}

std::map<std::string, ActivityVersion> RecordiaClass::RegisterAndGetActivityVersions()
{
    return Qwil::Methods::ActivityMethods::RegisterAndGetActivityVersions(SessionHandle::Empty);
}

// The caller's own object is passed by reference, so anything the library changes in it is visible
// to the caller afterwards.
void RecordiaClass::SaveActivityExecution(ActivityExecution& execution)
{
    Qwil::Methods::ActivityMethods::SaveActivityExecution(execution, SessionHandle::Empty);
}

ActivityExecution RecordiaClass::GetActivityExecution(const Rdid& id, bool flag)
{
    return Qwil::Methods::ActivityMethods::GetActivityExecution(id, flag, nullptr);
}

std::string RecordiaClass::ReadAllTextFromFile(const std::string& path)
{
    return Qwil::Utils::TypeUtils::ReadAllTextFromFile(path);
}

// The optional pointer is handed on untested, so a null reaches the library as it is.
void RecordiaClass::SaveEvent(const InstrumentEvent& event, const Rdid& id, const Rdid* optionalId)
{
    Qwil::Methods::LoggingMethods::SaveEvent(event, id, optionalId, false, SessionHandle::Empty);
}

// The library call takes nine texts: the seven given here keep their order, and the last two go
// out empty.
InstrumentEventConfigResult RecordiaClass::SaveInstrumentConfigWithResult(
    const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4, const std::string& t5,
    const std::string& t6, const std::string& t7)
{
    return Qwil::Methods::SystemMethods::SaveInstrumentConfigWithResult(t1, t2, t3, t4, t5, t6, t7, std::string(), std::string());
}

namespace ClientSlot {

struct Slot {
    std::mutex mutex;   // the client mutex
    std::shared_ptr<IRecordiaClass> client;
};

Slot& Get()
{
    // Built on first use, so a call made during static initialisation elsewhere still finds a
    // ready mutex.
    static Slot slot;
    return slot;
}

} // namespace ClientSlot

std::shared_ptr<IRecordiaClass> GetRecordiaClass()
{
    auto& slot = ClientSlot::Get();
    std::lock_guard lock(slot.mutex);
    if (!slot.client)
        slot.client = std::make_shared<RecordiaClass>();
    return slot.client;
}

// Passing null empties the slot, and the next GetRecordiaClass builds a default client. The slot
// mutex is not recursive, so a client destructor that runs here must not call either slot
// function.
void SetRecordiaClass(std::shared_ptr<IRecordiaClass> client)
{
    auto& slot = ClientSlot::Get();
    std::lock_guard lock(slot.mutex);
    slot.client.swap(client);
    client.reset();   // the replaced client is released while the lock is held
}

} // namespace Qyr::Prismo::Infra::RdLogging
