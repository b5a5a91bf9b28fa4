// The autoloader's sample manager: six robot actions (start, wait, availability), the cassette's
// slots, the docker, the state and progress, and nine events re-published as signals.
#include "Base/SampleManager.h"

#include "Base/ConversionRanges.h"
#include "Base/ServerValues.h"
#include "Core/FacadeLog.h"

#include <Keelson/Logging.h>

#include <stdexcept>
#include <type_traits>

namespace Qyr::Tem::Kelvo::Base {

namespace SampleManagerDetail {

// The three revisions, newest first: the same methods, at positions that differ after the 24th
// (the third revision has its progress method at 25, the others none and the rest one place
// earlier) and in the loading availability (6), which the first revision asks without a slot.
struct Revision {
    // The interface identifier passed to QueryInterface. The rest of the row holds only if the
    // object answered this identifier.
    IID iid;
    int progress;                  // the progress method's position, 0 for none
    int tailShift;                 // added to the (third-revision) position of each method after the 24th
    // Decides the argument list of IsLoadCartridgeAvailable: slot and flag address when true, the
    // flag address alone when false.
    bool loadAvailableTakesSlot;
};
// The order is part of the logic. NewestRevision takes the first row the object answers, and
// GetProgress uses row 0 as the newest, so a newer revision has to be put in front.
const Revision Revisions[] = {
    {__uuidof(AutoLoaderLib::ISampleManager3), 25, 0, true},
    {__uuidof(AutoLoaderLib::ISampleManager2), 0, -1, true},
    {__uuidof(AutoLoaderLib::ISampleManager), 0, -1, false},
};

// The methods by their number in the third revision.
enum Method : int {
    // These numbers are used as table positions, so they must not be renumbered or sorted. 25 is
    // left out because the progress method has its own field in Revision and is called without
    // PositionIn.
    StartInitialize = 1, WaitForInitialize = 2, IsInitializeAvailable = 3, StartLoadCartridge = 4, WaitForLoadCartridge = 5,
    IsLoadCartridgeAvailable = 6, StartUnloadCartridge = 7, WaitForUnloadCartridge = 8, IsUnloadCartridgeAvailable = 9,
    StartCassetteInventory = 10, WaitForCassetteInventory = 11, IsCassetteInventoryAvailable = 12, StartDockCassette = 13,
    IsDockCassetteAvailable = 14, WaitForDockCassette = 15, StartUndockCassette = 16, WaitForUndockCassette = 17,
    IsUndockCassetteAvailable = 18, GetNumberOfCassetteSlots = 19, GetSlotState = 20, GetDockCassetteState = 21,
    GetUndockCassetteState = 22, IsCassetteInDocker = 23, GetAutoloaderState = 24, GetProgressString = 26,
    GetLeaveCartridgeOnStage = 27, SetLeaveCartridgeOnStage = 28, GetStageCartridgeOriginSlot = 29,
    GetCassetteSlotDescription = 30, GetLastCassetteLoad = 31
};

// Up to this number, GetAutoloaderState, a method has the same position in all three revisions.
constexpr int LastSharedMethod = 24;

// A method's position in a revision.
int PositionIn(const Revision& revision, Method method)
{
    // GetAutoloaderState (24) stays at 24 everywhere. GetProgressString (26) stays at 26 in the
    // third revision, where the shift is 0, and becomes 25 in the two older ones, where it is -1.
    return method <= LastSharedMethod ? static_cast<int>(method) : static_cast<int>(method) + revision.tailShift;
}

// The interface pointer of the newest revision the object answers, with its row; none: "Not
// Supported". The reference is released when the holder goes.
struct Answer {
    // Keeps the interface alive while its table is in use. The revision pointer beside it refers
    // to the static Revisions array and needs no owner.
    ATL::CComPtr<IUnknown> typed;
    const Revision* revision = nullptr;
};
// Queries the object afresh each time; no answer is stored between calls. A null object and one
// that knows none of the interfaces end in the same exception.
Answer NewestRevision(IUnknown* held)
{
    for (const Revision& revision : Revisions) {
        // Declared inside the loop so that each query starts with an empty pointer to fill.
        ATL::CComPtr<IUnknown> typed;
        if (held && SUCCEEDED(held->QueryInterface(revision.iid, reinterpret_cast<void**>(&typed))) && typed)
            return {typed, &revision};
    }
    throw KelvoNotSupportedException("Not Supported");
}

// The same search as NewestRevision, with a plain false in place of the exception. The constructor
// and destructor use it to decide whether there is anything to subscribe to or unsubscribe from.
bool AnswersAnyRevision(IUnknown* held)
{
    if (!held)
        return false;
    for (const Revision& revision : Revisions) {
        ATL::CComPtr<IUnknown> typed;
        if (SUCCEEDED(held->QueryInterface(revision.iid, reinterpret_cast<void**>(&typed))) && typed)
            return true;
    }
    return false;
}

// Calls the method at `position` of the interface pointer's table (after IUnknown's three) and
// checks its HRESULT. The revisions are plain COM interfaces: no virtual destructor shifts the
// table, so position p is entry 2 + p.
static_assert(!std::has_virtual_destructor_v<IUnknown>, "COM interface tables start with IUnknown's three methods");
// The parameter types of the called entry are deduced from the arguments, and nothing checks them
// against the real interface. Callers must therefore pass exactly the types the server method
// takes, which is why enums are cast to std::int32_t before they get here and flags are passed as
// VARIANT_BOOL or its address.
template <typename... Args>
void CallAt(IUnknown* typed, int position, Args... args)
{
    using Entry = HRESULT (*)(IUnknown*, Args...);
    // A COM object begins with the pointer to its method table, so reading one pointer from the
    // object's address yields the table.
    void* const* table = *reinterpret_cast<void* const* const*>(typed);
    // Entries 0 to 2 are QueryInterface, AddRef and Release. Position 1 is therefore entry 3, and
    // position 26 is entry 28.
    const auto entry = reinterpret_cast<Entry>(table[2 + position]);
    Qyr::HResultCheck{entry(typed, args...)};
}

// Calls `method` on the newest revision.
template <typename... Args>
void Call(IUnknown* held, Method method, Args... args)
{
    // The answer has to stay in a named local: it holds the reference that keeps the raw pointer
    // valid until the call has returned.
    const Answer answer = NewestRevision(held);
    CallAt(answer.typed.p, PositionIn(*answer.revision, method), args...);
}

// The raw number first gets the server's enum type, so that enum_cast works on the pair of enums
// and not on a bare integer.
template <typename To, typename Server>
To FromServer(std::int32_t raw)
{
    return enum_cast<To>(static_cast<Server>(raw));
}

// The positions 1 to 12, 100 and 101 pass; any other value is the pair's bad_enum_cast.
bool KnownSlot(std::int32_t number) { return (number >= 1 && number <= 12) || number == 100 || number == 101; }

// Checks the number before converting: 12 and 100 pass, 0 and 13 throw an exception that carries
// the number. Callers convert before they touch the server, so a bad slot is reported even when
// the object has no sample-manager interface.
AutoLoaderLib::enAutoloaderSlotInfo ToServerSlot(AutoloaderSlotInfo slot)
{
    const auto number = static_cast<std::int32_t>(slot);
    if (!KnownSlot(number))
        throw enum_cast_exception<AutoloaderSlotInfo, AutoLoaderLib::enAutoloaderSlotInfo>(number);
    return enum_cast<AutoLoaderLib::enAutoloaderSlotInfo>(slot);
}

// The way back for slots, with the same set of numbers and the two enum types swapped in the
// exception.
AutoloaderSlotInfo FromServerSlot(std::int32_t raw)
{
    if (!KnownSlot(raw))
        throw enum_cast_exception<AutoLoaderLib::enAutoloaderSlotInfo, AutoloaderSlotInfo>(raw);
    return FromServer<AutoloaderSlotInfo, AutoLoaderLib::enAutoloaderSlotInfo>(raw);
}

// A flag of 1 is false here, whereas Offered, which reads flags returned by calls, takes it as
// true.
bool EventFlag(VARIANT_BOOL flag) { return flag == VARIANT_TRUE; }   // events count only -1 as true

std::string TextOf(BSTR text)
{
    ATL::CComBSTR owned;
    // Attach takes over the server's string without copying it, so it is freed even if the
    // conversion below throws.
    owned.Attach(text);   // freed when the text is taken
    return BstrToNarrowString(owned.m_str);
}

// The sink's error line for an event whose handling threw.
auto ErrorLine(const wchar_t* prefix)
{
    // The lambda keeps the bare pointer, not a copy of the text, so the prefix must outlive it.
    // The sink's methods pass string literals, which do.
    return [prefix](const std::exception& e) {
        // Copied into a string because the line below needs a begin and an end. Each char is
        // widened on its own, with no code page applied.
        const std::string what = e.what();
        Logging::Logger::GetInstance()->WriteError(std::wstring(L"SampleManagerComEventHandler"),
                                                   std::wstring(prefix) + L". Details: " + std::wstring(what.begin(), what.end()));
    };
}

// Runs an event's handling; an exception not derived from std::exception leaves as one that is,
// so that the sink logs it like the others.
template <typename Body>
void Guarded(Body&& body)
{
    try {
        body();
    } catch (const std::exception&) {
        // Rethrows the same object, so its own type and message reach the sink's error line.
        throw;
    } catch (...) {
        throw std::runtime_error("unknown exception");
    }
}

} // namespace SampleManagerDetail

// ---- sink -----------------------------------------------------------------------------------

HRESULT SampleManagerComEventHandler::OnDockCassetteStateChanged(std::int32_t status, VARIANT_BOOL available)
{
    // The index ties this event to the callback InstallCallbacks sets under the same number, and
    // the arguments must match that callback's parameters. An exception from the callback goes to
    // the error line given here.
    return DeliverReporting<0>(SampleManagerDetail::ErrorLine(L"Error occured in OnDockCassetteStateChanged "), status, available);
}
HRESULT SampleManagerComEventHandler::OnUndockCassetteStateChanged(std::int32_t status, VARIANT_BOOL available)
{
    return DeliverReporting<1>(SampleManagerDetail::ErrorLine(L"Error occured in OnUndockCassetteStateChanged "), status, available);
}
HRESULT SampleManagerComEventHandler::OnCassetteInDockerChanged(VARIANT_BOOL inDocker)
{
    return DeliverReporting<2>(SampleManagerDetail::ErrorLine(L"Error occured in OnCassetteInDockerChanged "), inDocker);
}
HRESULT SampleManagerComEventHandler::OnProgressDetailsChanged(std::int32_t details)
{
    // Indexes 3, 4 and 5 each carry a single std::int32_t, so the argument types would not reveal
    // a mix-up between them; the numbers have to be kept in step by hand.
    return DeliverReporting<3>(SampleManagerDetail::ErrorLine(L"Error occured in OnProgressDetailsChanged "), details);
}
HRESULT SampleManagerComEventHandler::OnProgressChanged(std::int32_t details)
{
    return DeliverReporting<4>(SampleManagerDetail::ErrorLine(L"Error occured in OnProgressChanged "), details);
}
HRESULT SampleManagerComEventHandler::OnAutoloaderStateChanged(std::int32_t state)
{
    return DeliverReporting<5>(SampleManagerDetail::ErrorLine(L"Error occured in OnAutoloaderStateChanged "), state);
}
HRESULT SampleManagerComEventHandler::LeaveCartridgeOnStageChanged(VARIANT_BOOL leave)
{
    return DeliverReporting<6>(SampleManagerDetail::ErrorLine(L"Error occured in LeaveCartridgeOnStageChanged "), leave);
}
HRESULT SampleManagerComEventHandler::onLastCassetteLoadChanged(std::int64_t time)
{
    return DeliverReporting<7>(SampleManagerDetail::ErrorLine(L"Error occured in onLastCassetteLoadChanged "), time);
}
HRESULT SampleManagerComEventHandler::onAsyActionFinished(std::int32_t action, HRESULT result)
{
    return DeliverReporting<8>(SampleManagerDetail::ErrorLine(L"Error occured in onAsyActionFinished "), action, result);
}

// ---- facade ---------------------------------------------------------------------------------

SampleManager::SampleManager(IUnknown* server) : m_server(server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::SampleManager::SampleManager";
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([this] {
            if (!SampleManagerDetail::AnswersAnyRevision(m_server.Get()))
                return;   // no events without a sample-manager interface
            auto sink = CreateComEventHandler<SampleManagerComEventHandler>();
            m_sinkReference = sink->GetUnknown();
            // Has to be set before InstallCallbacks, which reaches the sink through this member.
            m_sink = sink;
            // Installed before the advise: no event is lost between the two.
            InstallCallbacks();
            try {
                // If this fails, the callbacks must go before the exception travels on. They hold
                // this facade's address, and the destructor does not run for an object whose
                // constructor throws.
                m_sink->Advise(m_server.Get());
            } catch (...) {
                m_sink->ClearCallbacks();
                throw;
            }
        });
    } catch (...) {
        HandleException(name, true);
    }
}

// Undoes the constructor in two steps: the callbacks are cleared first, then the sink is unadvised
// in the apartment. In this order, an event arriving during the unadvise, or after a failed one,
// finds no callback that would use the dying facade.
SampleManager::~SampleManager()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::SampleManager::~SampleManager";
    if (m_sink)
        m_sink->ClearCallbacks();   // from here on no event reaches this facade
    // A destructor is implicitly noexcept and an exception leaving it would end the program, so
    // the steps that talk to the server run inside this try.
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([this] {
            // The sink is empty when the constructor found no interface, and then there is no
            // subscription to end.
            if (m_sink && SampleManagerDetail::AnswersAnyRevision(m_server.Get()))
                m_sink->Unadvise(m_server.Get());
        });
    } catch (...) {
        HandleException(name, false);
    }
}

// Connects each sink index to one signal. Every callback logs the raw values first, then converts
// them and raises its signal, so a number that enum_cast refuses is already in the log when the
// exception reaches the error line. The lambdas hold this facade's raw address, which is why the
// sink must be cleared before the facade goes.
void SampleManager::InstallCallbacks()
{
    using namespace SampleManagerDetail;
    // Each lambda captures its own copy, since the callbacks run long after this function has
    // returned.
    const std::string prefix = "Qyr::Tem::Kelvo::Base::SampleManager::SampleManager::";
    m_sink->SetCallback<0>([this, prefix](std::int32_t status, VARIANT_BOOL available) {
        Guarded([&] {
            // VARIANT_BOOL is a 16-bit integer, so the log shows the number sent, -1 for
            // VARIANT_TRUE, and not a word.
            LogFuncParamValues(prefix + "<lambda_1>::operator ()", "state, isAvailable", status, static_cast<std::int32_t>(available));
            // The signal is raised inside Guarded, so an exception that comes out of it is handled
            // like a failed conversion.
            m_dockCassetteStateChanged(FromServer<AutoloaderFeatureStatus, AutoLoaderLib::enAutoloaderFeatureStatus>(status), EventFlag(available));
        });
    });
    m_sink->SetCallback<1>([this, prefix](std::int32_t status, VARIANT_BOOL available) {
        Guarded([&] {
            LogFuncParamValues(prefix + "<lambda_2>::operator ()", "state, isAvailable", status, static_cast<std::int32_t>(available));
            m_undockCassetteStateChanged(FromServer<AutoloaderFeatureStatus, AutoLoaderLib::enAutoloaderFeatureStatus>(status), EventFlag(available));
        });
    });
    m_sink->SetCallback<2>([this, prefix](VARIANT_BOOL inDocker) {
        Guarded([&] {
            LogFuncParamValues(prefix + "<lambda_3>::operator ()", "isAvailable", static_cast<std::int32_t>(inDocker));
            m_cassetteInDockerChanged(EventFlag(inDocker));
        });
    });
    m_sink->SetCallback<3>([this, prefix](std::int32_t details) {
        Guarded([&] {
            LogFuncParamValues(prefix + "<lambda_4>::operator ()", "messageId", details);
            m_progressDetailsChanged(FromServer<StatusDetails, AutoLoaderLib::enStatusDetails>(details));
        });
    });
    // Same argument and conversion as index 3, but a separate signal: a subscriber to one does not
    // hear the other.
    m_sink->SetCallback<4>([this, prefix](std::int32_t details) {
        Guarded([&] {
            LogFuncParamValues(prefix + "<lambda_5>::operator ()", "messageId", details);
            m_progressChanged(FromServer<StatusDetails, AutoLoaderLib::enStatusDetails>(details));
        });
    });
    m_sink->SetCallback<5>([this, prefix](std::int32_t state) {
        Guarded([&] {
            LogFuncParamValues(prefix + "<lambda_6>::operator ()", "state", state);
            m_autoloaderStateChanged(FromServer<AutoloaderState, AutoLoaderLib::enAutoloaderState>(state));
        });
    });
    m_sink->SetCallback<6>([this, prefix](VARIANT_BOOL leave) {
        Guarded([&] {
            LogFuncParamValues(prefix + "<lambda_7>::operator ()", "isAvailable", static_cast<std::int32_t>(leave));
            m_leaveCartridgeOnStageChanged(EventFlag(leave));
        });
    });
    m_sink->SetCallback<7>([this, prefix](std::int64_t time) {
        Guarded([&] {
            LogFuncParamValues(prefix + "<lambda_8>::operator ()", "timestamp", time);
            // Passed on as received, with no conversion of unit or epoch.
            m_lastCassetteLoadChanged(time);
        });
    });
    m_sink->SetCallback<8>([this, prefix](std::int32_t action, HRESULT result) {
        Guarded([&] {
            LogFuncParamValues(prefix + "<lambda_9>::operator ()", "action, result", action, static_cast<std::int32_t>(result));
            // The HRESULT is reduced to success or failure by its sign: S_OK (0) and S_FALSE (1)
            // give true, while E_FAIL (0x80004005) is negative as a signed 32-bit number and gives
            // false. The exact code is found only in the log line above.
            m_asyncActionFinished(FromServer<SampleManagerActions, AutoLoaderLib::enSampleManagerActions>(action), result >= 0);
        });
    });
}

namespace SampleManagerDetail {
// The frame of an operation without result.
template <typename Body>
void Run(const wchar_t* name, Body&& body)
{
    RunFacade(name, std::forward<Body>(body));
}

// An availability flag of method `method` (any non-zero value is true).
bool Offered(IUnknown* held, Method method)
{
    // The variable's type fixes the type of the out parameter in CallAt, so it must be a
    // VARIANT_BOOL and not a bool, which is narrower than the two bytes the server writes.
    VARIANT_BOOL flag = VARIANT_FALSE;
    Call(held, method, &flag);
    return flag != 0;
}

// A WaitFor body: the timeout logged as "secondsTimeout", then the server's wait, unchanged.
void WaitBody(const char* function, IUnknown* held, Method method, int secondsTimeout)
{
    // Logged before the call, so the timeout is on record even if the wait fails. Zero and
    // negative values are not filtered here.
    LogTypedParam(function, "secondsTimeout", secondsTimeout);
    Call(held, method, static_cast<std::int32_t>(secondsTimeout));
}
} // namespace SampleManagerDetail

// Joins two adjacent wide literals at compile time, so the argument must itself be a literal
// written with L.
#define QYR_SAMPLE_MANAGER_NAME(operation) L"Qyr::Tem::Kelvo::Base::SampleManager::" operation

void SampleManager::StartInitialize()
{
    // The method number needs its namespace in front: inside a member function the bare name
    // StartInitialize would find the member function itself. The same holds for the calls below.
    SampleManagerDetail::Run(QYR_SAMPLE_MANAGER_NAME(L"StartInitialize"), [this] { SampleManagerDetail::Call(m_server.Get(), SampleManagerDetail::StartInitialize); });
}
void SampleManager::WaitForInitialize(int secondsTimeout)
{
    SampleManagerDetail::Run(QYR_SAMPLE_MANAGER_NAME(L"WaitForInitialize"), [this, secondsTimeout] {
        // The name appears twice because the frame takes it as wide text and the parameter log as
        // narrow text.
        SampleManagerDetail::WaitBody("Qyr::Tem::Kelvo::Base::SampleManager::WaitForInitialize", m_server.Get(), SampleManagerDetail::WaitForInitialize, secondsTimeout);
    });
}
bool SampleManager::IsInitializeAvailable()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"IsInitializeAvailable"),
                     [this] { return SampleManagerDetail::Offered(m_server.Get(), SampleManagerDetail::IsInitializeAvailable); });
}
void SampleManager::StartLoadCartridge(AutoloaderSlotInfo slot)
{
    SampleManagerDetail::Run(QYR_SAMPLE_MANAGER_NAME(L"StartLoadCartridge"), [this, slot] {
        // Converted first, so a slot outside the known numbers throws before any server call and
        // the robot is not started.
        const auto server = SampleManagerDetail::ToServerSlot(slot);
        SampleManagerDetail::Call(m_server.Get(), SampleManagerDetail::StartLoadCartridge, static_cast<std::int32_t>(server));
    });
}
void SampleManager::WaitForLoadCartridge(int secondsTimeout)
{
    SampleManagerDetail::Run(QYR_SAMPLE_MANAGER_NAME(L"WaitForLoadCartridge"), [this, secondsTimeout] {
        SampleManagerDetail::WaitBody("Qyr::Tem::Kelvo::Base::SampleManager::WaitForLoadCartridge", m_server.Get(), SampleManagerDetail::WaitForLoadCartridge, secondsTimeout);
    });
}
// Does by hand what Call does, because the argument list depends on the revision that answered and
// has to be chosen after the search.
bool SampleManager::IsLoadCartridgeAvailable(AutoloaderSlotInfo slot)
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"IsLoadCartridgeAvailable"), [this, slot] {
        using namespace SampleManagerDetail;
        // The slot is checked for every revision, even the first, which is then not given it.
        const auto server = ToServerSlot(slot);
        const Answer answer = NewestRevision(m_server.Get());
        const int position = PositionIn(*answer.revision, SampleManagerDetail::IsLoadCartridgeAvailable);
        VARIANT_BOOL flag = VARIANT_FALSE;
        // The first revision expects the flag's address as its first argument. Given a slot there,
        // it would take a number such as 3 for the address to write to.
        if (answer.revision->loadAvailableTakesSlot)
            CallAt(answer.typed.p, position, static_cast<std::int32_t>(server), &flag);
        else
            CallAt(answer.typed.p, position, &flag);
        return flag != 0;
    });
}
void SampleManager::StartUnloadCartridge()
{
    SampleManagerDetail::Run(QYR_SAMPLE_MANAGER_NAME(L"StartUnloadCartridge"),
                             [this] { SampleManagerDetail::Call(m_server.Get(), SampleManagerDetail::StartUnloadCartridge); });
}
void SampleManager::WaitForUnloadCartridge(int secondsTimeout)
{
    SampleManagerDetail::Run(QYR_SAMPLE_MANAGER_NAME(L"WaitForUnloadCartridge"), [this, secondsTimeout] {
        SampleManagerDetail::WaitBody("Qyr::Tem::Kelvo::Base::SampleManager::WaitForUnloadCartridge", m_server.Get(), SampleManagerDetail::WaitForUnloadCartridge, secondsTimeout);
    });
}
bool SampleManager::IsUnloadCartridgeAvailable()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"IsUnloadCartridgeAvailable"),
                     [this] { return SampleManagerDetail::Offered(m_server.Get(), SampleManagerDetail::IsUnloadCartridgeAvailable); });
}
void SampleManager::StartCassetteInventory()
{
    SampleManagerDetail::Run(QYR_SAMPLE_MANAGER_NAME(L"StartCassetteInventory"),
                             [this] { SampleManagerDetail::Call(m_server.Get(), SampleManagerDetail::StartCassetteInventory); });
}
void SampleManager::WaitForCassetteInventory(int secondsTimeout)
{
    SampleManagerDetail::Run(QYR_SAMPLE_MANAGER_NAME(L"WaitForCassetteInventory"), [this, secondsTimeout] {
        SampleManagerDetail::WaitBody("Qyr::Tem::Kelvo::Base::SampleManager::WaitForCassetteInventory", m_server.Get(), SampleManagerDetail::WaitForCassetteInventory, secondsTimeout);
    });
}
bool SampleManager::IsCassetteInventoryAvailable()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"IsCassetteInventoryAvailable"),
                     [this] { return SampleManagerDetail::Offered(m_server.Get(), SampleManagerDetail::IsCassetteInventoryAvailable); });
}
void SampleManager::StartDockCassette()
{
    SampleManagerDetail::Run(QYR_SAMPLE_MANAGER_NAME(L"StartDockCassette"),
                             [this] { SampleManagerDetail::Call(m_server.Get(), SampleManagerDetail::StartDockCassette); });
}
// Docking is numbered start 13, available 14, wait 15, unlike the other five actions, where the
// wait comes before the availability.
void SampleManager::WaitForDockCassette(int secondsTimeout)
{
    SampleManagerDetail::Run(QYR_SAMPLE_MANAGER_NAME(L"WaitForDockCassette"), [this, secondsTimeout] {
        SampleManagerDetail::WaitBody("Qyr::Tem::Kelvo::Base::SampleManager::WaitForDockCassette", m_server.Get(), SampleManagerDetail::WaitForDockCassette, secondsTimeout);
    });
}
bool SampleManager::IsDockCassetteAvailable()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"IsDockCassetteAvailable"),
                     [this] { return SampleManagerDetail::Offered(m_server.Get(), SampleManagerDetail::IsDockCassetteAvailable); });
}
void SampleManager::StartUndockCassette()
{
    SampleManagerDetail::Run(QYR_SAMPLE_MANAGER_NAME(L"StartUndockCassette"),
                             [this] { SampleManagerDetail::Call(m_server.Get(), SampleManagerDetail::StartUndockCassette); });
}
void SampleManager::WaitForUndockCassette(int secondsTimeout)
{
    SampleManagerDetail::Run(QYR_SAMPLE_MANAGER_NAME(L"WaitForUndockCassette"), [this, secondsTimeout] {
        SampleManagerDetail::WaitBody("Qyr::Tem::Kelvo::Base::SampleManager::WaitForUndockCassette", m_server.Get(), SampleManagerDetail::WaitForUndockCassette, secondsTimeout);
    });
}
bool SampleManager::IsUndockCassetteAvailable()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"IsUndockCassetteAvailable"),
                     [this] { return SampleManagerDetail::Offered(m_server.Get(), SampleManagerDetail::IsUndockCassetteAvailable); });
}
std::int32_t SampleManager::GetNumberOfCassetteSlots()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"GetNumberOfCassetteSlots"), [this] {
        std::int32_t count = 0;
        // The address is passed as std::int32_t*, the exact type CallAt builds into the signature.
        SampleManagerDetail::Call(m_server.Get(), SampleManagerDetail::GetNumberOfCassetteSlots, &count);
        return count;
    });
}
// Checks the slot going in and converts the state coming out, so either a bad slot or a state
// number that enum_cast refuses ends in an exception.
CassetteSlotState SampleManager::GetSlotState(AutoloaderSlotInfo slot)
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"GetSlotState"), [this, slot] {
        using namespace SampleManagerDetail;
        const auto server = ToServerSlot(slot);
        std::int32_t state = 0;
        Call(m_server.Get(), SampleManagerDetail::GetSlotState, static_cast<std::int32_t>(server), &state);
        return FromServer<CassetteSlotState, AutoLoaderLib::enCassetteSlotState>(state);
    });
}
AutoloaderFeatureStatus SampleManager::GetDockCassetteState()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"GetDockCassetteState"), [this] {
        using namespace SampleManagerDetail;
        std::int32_t status = 0;
        // The server method has two out parameters, so both addresses must be supplied although
        // the result uses just the status. Subscribers to the matching event do receive the flag.
        VARIANT_BOOL available = VARIANT_FALSE;   // not passed on
        Call(m_server.Get(), SampleManagerDetail::GetDockCassetteState, &status, &available);
        return FromServer<AutoloaderFeatureStatus, AutoLoaderLib::enAutoloaderFeatureStatus>(status);
    });
}
AutoloaderFeatureStatus SampleManager::GetUndockCassetteState()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"GetUndockCassetteState"), [this] {
        using namespace SampleManagerDetail;
        std::int32_t status = 0;
        VARIANT_BOOL available = VARIANT_FALSE;   // not passed on
        Call(m_server.Get(), SampleManagerDetail::GetUndockCassetteState, &status, &available);
        return FromServer<AutoloaderFeatureStatus, AutoLoaderLib::enAutoloaderFeatureStatus>(status);
    });
}
bool SampleManager::IsCassetteInDocker()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"IsCassetteInDocker"),
                     [this] { return SampleManagerDetail::Offered(m_server.Get(), SampleManagerDetail::IsCassetteInDocker); });
}
AutoloaderState SampleManager::GetAutoloaderState()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"GetAutoloaderState"), [this] {
        using namespace SampleManagerDetail;
        std::int32_t state = 0;
        Call(m_server.Get(), SampleManagerDetail::GetAutoloaderState, &state);
        return FromServer<AutoloaderState, AutoLoaderLib::enAutoloaderState>(state);
    });
}
// Queries for the third revision itself instead of using Call, which would settle for an older
// one. Those have 0 as their progress position, and position 0 is entry 2 of the table, IUnknown's
// Release.
StatusDetails SampleManager::GetProgress()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"GetProgress"), [this] {
        using namespace SampleManagerDetail;
        // Only the newest revision has it.
        const Revision& newest = Revisions[0];
        ATL::CComPtr<IUnknown> typed;
        IUnknown* held = m_server.Get();
        // No object, a refused query and an empty answer are treated alike, as in NewestRevision.
        if (!held || FAILED(held->QueryInterface(newest.iid, reinterpret_cast<void**>(&typed))) || !typed)
            throw KelvoNotSupportedException("Not Supported");
        std::int32_t details = 0;
        // Position 25 of the third revision, which is table entry 27.
        CallAt(typed.p, newest.progress, &details);
        return FromServer<StatusDetails, AutoLoaderLib::enStatusDetails>(details);
    });
}
std::string SampleManager::GetProgressString(StatusDetails details)
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"GetProgressString"), [this, details] {
        using namespace SampleManagerDetail;
        // Converted before the server is asked, so a value without a counterpart throws with no
        // string to free.
        const auto server = enum_cast<AutoLoaderLib::enStatusDetails>(details);
        BSTR text = nullptr;
        // On success the string belongs to the caller and TextOf frees it. This method works with
        // all three revisions: position 26 in the third, 25 in the older ones.
        Call(m_server.Get(), SampleManagerDetail::GetProgressString, static_cast<std::int32_t>(server), &text);
        return TextOf(text);
    });
}
// Offered serves here for a plain setting, not an availability; any non-zero flag reads as true.
bool SampleManager::GetLeaveCartridgeOnStage()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"GetLeaveCartridgeOnStage"),
                     [this] { return SampleManagerDetail::Offered(m_server.Get(), SampleManagerDetail::GetLeaveCartridgeOnStage); });
}
void SampleManager::SetLeaveCartridgeOnStage(bool leave)
{
    SampleManagerDetail::Run(QYR_SAMPLE_MANAGER_NAME(L"SetLeaveCartridgeOnStage"), [this, leave] {
        // 1 for true, as the server expects here.
        SampleManagerDetail::Call(m_server.Get(), SampleManagerDetail::SetLeaveCartridgeOnStage, static_cast<VARIANT_BOOL>(leave ? 1 : 0));
    });
}
AutoloaderSlotInfo SampleManager::GetStageCartridgeOriginSlot()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"GetStageCartridgeOriginSlot"), [this] {
        // If the server leaves the number at 0, FromServerSlot throws, since 0 is not among the
        // known slots.
        std::int32_t slot = 0;
        SampleManagerDetail::Call(m_server.Get(), SampleManagerDetail::GetStageCartridgeOriginSlot, &slot);
        return SampleManagerDetail::FromServerSlot(slot);
    });
}
std::string SampleManager::GetCassetteSlotDescription(AutoloaderSlotInfo slot)
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"GetCassetteSlotDescription"), [this, slot] {
        using namespace SampleManagerDetail;
        // The range check comes first here as well, so a refused slot leaves no string allocated.
        const auto server = ToServerSlot(slot);
        BSTR text = nullptr;
        Call(m_server.Get(), SampleManagerDetail::GetCassetteSlotDescription, static_cast<std::int32_t>(server), &text);
        return TextOf(text);
    });
}
std::int64_t SampleManager::GetLastCassetteLoad()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"GetLastCassetteLoad"), [this] {
        std::int64_t time = 0;
        // Number 31, the highest: table entry 33 in the third revision and 32 in the older ones,
        // after the shift of -1.
        SampleManagerDetail::Call(m_server.Get(), SampleManagerDetail::GetLastCassetteLoad, &time);
        return time;
    });
}
// Asks for the same interface GetProgress needs, but answers false where that method throws, so it
// can be called beforehand.
bool SampleManager::IsGetProgressSupported()
{
    return RunFacade(QYR_SAMPLE_MANAGER_NAME(L"IsGetProgressSupported"),
                     [this] { return QueryAs<AutoLoaderLib::ISampleManager3>(m_server.Get()) != nullptr; });
}

#undef QYR_SAMPLE_MANAGER_NAME

// Connects to the signal raised by sink callback 0. Subscribing makes no server call and needs no
// sink, so it also works on a facade without a sample-manager interface; the callback is then
// simply not called. The other subscriptions follow the same pattern.
Subscription SampleManager::SubscribeDockCassetteStateChanged(std::function<void(AutoloaderFeatureStatus, bool)> callback)
{
    return Subscription(m_dockCassetteStateChanged.connect(std::move(callback)));
}
Subscription SampleManager::SubscribeUndockCassetteStateChanged(std::function<void(AutoloaderFeatureStatus, bool)> callback)
{
    return Subscription(m_undockCassetteStateChanged.connect(std::move(callback)));
}
Subscription SampleManager::SubscribeCassetteInDockerChanged(std::function<void(bool)> callback)
{
    return Subscription(m_cassetteInDockerChanged.connect(std::move(callback)));
}
Subscription SampleManager::SubscribeProgressDetailsChanged(std::function<void(StatusDetails)> callback)
{
    return Subscription(m_progressDetailsChanged.connect(std::move(callback)));
}
Subscription SampleManager::SubscribeProgressChanged(std::function<void(StatusDetails)> callback)
{
    return Subscription(m_progressChanged.connect(std::move(callback)));
}
Subscription SampleManager::SubscribeAutoloaderStateChanged(std::function<void(AutoloaderState)> callback)
{
    return Subscription(m_autoloaderStateChanged.connect(std::move(callback)));
}
Subscription SampleManager::SubscribeLeaveCartridgeOnStageChanged(std::function<void(bool)> callback)
{
    return Subscription(m_leaveCartridgeOnStageChanged.connect(std::move(callback)));
}
// Delivers the same kind of raw 64-bit number that GetLastCassetteLoad returns.
Subscription SampleManager::SubscribeLastCassetteLoadChanged(std::function<void(std::int64_t)> callback)
{
    return Subscription(m_lastCassetteLoadChanged.connect(std::move(callback)));
}
// The bool is true for any non-negative HRESULT, so a subscriber learns that an action failed but
// not why.
Subscription SampleManager::SubscribeAsyncActionFinished(std::function<void(SampleManagerActions, bool)> callback)
{
    return Subscription(m_asyncActionFinished.connect(std::move(callback)));
}

} // namespace Qyr::Tem::Kelvo::Base
