// The aperture-mechanism collection, its mechanisms and their event sink.
#include "Base/ApertureMechanisms.h"
#include "Core/EnumCast.h"
#include "Core/FacadeLog.h"

#include <Keelson/Logging.h>

#include <stdexcept>

namespace ApertureServer = Qyr::Tem::Rask4::Com::RaskApertureMechanismLib;

// Lowest and highest code of each pair of enums that ReadCode and OnStateChanged convert with
// enum_cast. When a server enum gains a code, the facade enum and the upper bound here have to
// follow together.
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::EApertureMechanism, ApertureServer::enApertureMechanism, 0, 5);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::ApertureMechanismType, ApertureServer::enApertureMechanismType, 0, 2);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::ApertureMechanismState, ApertureServer::enApertureMechanismState, 0, 7);

namespace Qyr::Tem::Kelvo::Base {

namespace ApertureDetail {

// Callers name both enums explicitly, as neither can be deduced; the method type is. The code is
// read in the server's enum and converted only after the call has succeeded.
template <typename To, typename From, typename Method>
To ReadCode(IUnknown* server, Method method)
{
    auto mechanism = RequireAs<ApertureServer::IApertureMechanism>(server);
    From code{};
    CallComMethod(mechanism.p, method, &code);
    return enum_cast<To>(code);
}

// RequireAs makes a command on an object that is no aperture mechanism fail here. The constructor
// lets such an object pass, so this is where it is first noticed.
template <typename Method>
void Command(IUnknown* server, Method method)
{
    auto mechanism = RequireAs<ApertureServer::IApertureMechanism>(server);
    CallComMethod(mechanism.p, method);
}

template <typename Method>
bool Flag(IUnknown* server, Method method)
{
    return ReadBoolProperty<ApertureServer::IApertureMechanism>(server, method);
}

// The sink's error line for an event whose callback threw.
auto ErrorLine(const wchar_t* prefix)
{
    // The lambda keeps only the pointer, so the prefix must outlive it; the callers pass string
    // literals. A callback that throws "x" in StateChanged gives "Error occured in StateChanged .
    // Details: x".
    return [prefix](const std::exception& e) {
        const std::string what = e.what();
        Logging::Logger::GetInstance()->WriteError(std::wstring(L"ApertureMechanismComEventHandler"),
                                                   std::wstring(prefix) + L". Details: " + std::wstring(what.begin(), what.end()));
    };
}

} // namespace ApertureDetail

// ---- sink -----------------------------------------------------------------------------------

HRESULT ApertureMechanismComEventHandler::StateChanged(ApertureServer::enApertureMechanismState state)
{
    // The template argument is the callback slot: 0 here is the slot that ApertureMechanism fills
    // with SetCallback<0>, so the two numbers must stay in step. The state travels as a plain
    // integer and becomes a facade enum only in OnStateChanged.
    return DeliverReporting<0>(ApertureDetail::ErrorLine(L"Error occured in StateChanged "), static_cast<std::int32_t>(state));
}
HRESULT ApertureMechanismComEventHandler::SelectedApertureChanged()
{
    // ApertureMechanism sets no callback for slots 1 to 3, so these events do not reach its
    // subscribers.
    return DeliverReporting<1>(ApertureDetail::ErrorLine(L"Error occured in SelectedApertureChanged "));
}
HRESULT ApertureMechanismComEventHandler::RestrictionsChanged(std::int16_t restrictions)
{
    return DeliverReporting<2>(ApertureDetail::ErrorLine(L"Error occured in RestrictionsChanged "), restrictions);
}
HRESULT ApertureMechanismComEventHandler::DataUpdated()
{
    return DeliverReporting<3>(ApertureDetail::ErrorLine(L"Error occured in DataUpdated "));
}

// ---- mechanism ------------------------------------------------------------------------------

ApertureMechanism::ApertureMechanism(IUnknown* server) : m_server(server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::ApertureMechanism::ApertureMechanism";
    try {
        ScopedLog log(name);
        // Creating the sink and advising it happen together in the multithreaded apartment, as
        // does the later unadvise.
        MultiThreadedApartment::GetInstance()->Invoke([this] {
            // An object that is no aperture mechanism gets no sink and hears no events.
            if (!QueryAs<ApertureServer::IApertureMechanism>(m_server.Get()))
                return;
            ATL::CComPtr<Qyr::CComObjectEx<ApertureMechanismComEventHandler>> sink = CreateComEventHandler<ApertureMechanismComEventHandler>();
            m_sinkReference = sink->GetUnknown();
            // Stored before Advise is called: if Advise throws, the catch block finds the sink
            // through this member and can detach it.
            m_sink = sink;
            // Installed before Advise so that an event arriving at once is not lost. The lambda
            // holds a bare this, which is why Unadvise must clear the callbacks before the
            // mechanism goes away.
            m_sink->SetCallback<0>([this](std::int32_t value) { OnStateChanged(value); });
            m_sink->Advise(m_server.Get());
        });
    } catch (...) {
        // No mechanism is made: the sink is detached and, when it was advised, unadvised again.
        Unadvise();
        // The destructor does not run for an object whose constructor throws, so the clean-up has
        // to stand in this handler, ahead of the call that passes the failure on.
        HandleException(name, true);
    }
}

ApertureMechanism::~ApertureMechanism()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::ApertureMechanism::~ApertureMechanism";
    try {
        ScopedLog log(name);
        Unadvise();
    } catch (...) {
        // Called with false, unlike in the constructor: an exception that left a destructor would
        // end the process.
        HandleException(name, false);
    }
}

// Shared by the destructor and the failed constructor. Detaching the callbacks comes first and
// does not depend on the server, so even if the server call fails, no event can reach a destroyed
// mechanism.
void ApertureMechanism::Unadvise()
{
    // There is no sink when the server object was no aperture mechanism or when construction
    // failed before one was made.
    if (!m_sink)
        return;
    m_sink->ClearCallbacks();   // waits for a delivery in progress; from here on none reaches this mechanism
    try {
        MultiThreadedApartment::GetInstance()->Invoke([this] {
            if (QueryAs<ApertureServer::IApertureMechanism>(m_server.Get()))
                m_sink->Unadvise(m_server.Get());
        });
    } catch (...) {
        // The failure is reported and goes no further, so a server that has already gone does not
        // stop the destruction. The name logged is the destructor's, also when the constructor
        // called.
        HandleException(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::~ApertureMechanism", false);
    }
}

// Runs within the sink's delivery of the event. An exception from the cast or from a subscriber
// travels back to the sink, which turns it into an error line.
void ApertureMechanism::OnStateChanged(std::int32_t value)
{
    // The number is logged before it is converted, so a code that enum_cast refuses can still be
    // found in the log.
    LogTypedParam(std::string("Qyr::Tem::Kelvo::Base::ApertureMechanism::{ctor}::<lambda_1>::()::<lambda_1>::operator ()"), "value", static_cast<int>(value));
    m_stateChanged(enum_cast<ApertureMechanismState>(static_cast<ApertureServer::enApertureMechanismState>(value)));
}

// Enable, Disable, Retract and Insert each send one command and do not wait here for the mechanism
// to reach its new state; subscribers learn of that through the state event.
void ApertureMechanism::Enable()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::Enable",
              [this] { ApertureDetail::Command(m_server.Get(), &ApertureServer::IApertureMechanism::Enable); });
}

void ApertureMechanism::Disable()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::Disable",
              [this] { ApertureDetail::Command(m_server.Get(), &ApertureServer::IApertureMechanism::Disable); });
}

void ApertureMechanism::Retract()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::Retract",
              [this] { ApertureDetail::Command(m_server.Get(), &ApertureServer::IApertureMechanism::Retract); });
}

void ApertureMechanism::Insert()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::Insert",
              [this] { ApertureDetail::Command(m_server.Get(), &ApertureServer::IApertureMechanism::Insert); });
}

bool ApertureMechanism::IsRetractable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::IsRetractable",
                     [this] { return ApertureDetail::Flag(m_server.Get(), &ApertureServer::IApertureMechanism::GetIsRetractable); });
}

bool ApertureMechanism::IsBlocked()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::IsBlocked",
                     [this] { return ApertureDetail::Flag(m_server.Get(), &ApertureServer::IApertureMechanism::GetIsBlocked); });
}

// Makes a new wrapper at each call, so two calls for the same aperture return different objects;
// comparing the pointers does not tell whether the selection changed.
std::shared_ptr<IAperture> ApertureMechanism::GetSelectedAperture()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::GetSelectedAperture", [this]() -> std::shared_ptr<IAperture> {
        auto mechanism = RequireAs<ApertureServer::IApertureMechanism>(m_server.Get());
        MtaComPtr<IUnknown> selected = GetObject(mechanism.p, &ApertureServer::IApertureMechanism::GetSelectedAperture);
        return std::make_shared<Aperture>(selected.Get());
    });
}

void ApertureMechanism::SelectAperture(IAperture& aperture)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::SelectAperture", [this, &aperture] {
        // Only an aperture this plug-in made carries a server object; any other is "Not Supported".
        auto* ours = dynamic_cast<Aperture*>(&aperture);
        // For a foreign aperture this stays empty, and RequireAs below refuses it before the
        // server is asked to select anything. For one of ours it keeps the server object
        // referenced throughout the call.
        MtaComPtr<IUnknown> held = ours ? ours->GetComPtr() : MtaComPtr<IUnknown>();
        auto mechanism = RequireAs<ApertureServer::IApertureMechanism>(m_server.Get());
        auto typed = RequireAs<ApertureServer::IAperture>(held.Get());
        CallComMethod(mechanism.p, &ApertureServer::IApertureMechanism::SelectAperture, typed.p);
    });
}

IApertureCollection& ApertureMechanism::GetApertures()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::GetApertures", [this]() -> IApertureCollection& {
        // The lambda makes the collection and m_apertures has to own it, because the caller
        // receives just a reference. That reference must not be used after this mechanism is gone.
        return m_apertures.Get([this] {
            auto mechanism = RequireAs<ApertureServer::IApertureMechanism>(m_server.Get());
            MtaComPtr<IUnknown> apertures = GetObject(mechanism.p, &ApertureServer::IApertureMechanism::GetApertures);
            return std::make_shared<ApertureCollection>(apertures.Get());
        });
    });
}

EApertureMechanism ApertureMechanism::GetId()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::GetId", [this] {
        return ApertureDetail::ReadCode<EApertureMechanism, ApertureServer::enApertureMechanism>(m_server.Get(),
                                                                                               &ApertureServer::IApertureMechanism::GetId);
    });
}

std::wstring ApertureMechanism::GetName()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::GetName", [this] {
        auto mechanism = RequireAs<ApertureServer::IApertureMechanism>(m_server.Get());
        // The CComBSTR owns the string the server allocates and frees it on every path, also when
        // the call throws.
        ATL::CComBSTR name;
        CallComMethod(mechanism.p, &ApertureServer::IApertureMechanism::GetName, &name.m_str);
        // A null BSTR is a valid empty string, but building a std::wstring from a null pointer is
        // undefined, hence the test.
        return name.m_str ? std::wstring(name.m_str) : std::wstring();
    });
}

ApertureMechanismType ApertureMechanism::GetType()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::GetType", [this] {
        return ApertureDetail::ReadCode<ApertureMechanismType, ApertureServer::enApertureMechanismType>(
            m_server.Get(), &ApertureServer::IApertureMechanism::GetType);
    });
}

ApertureMechanismState ApertureMechanism::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::GetState", [this] {
        return ApertureDetail::ReadCode<ApertureMechanismState, ApertureServer::enApertureMechanismState>(
            m_server.Get(), &ApertureServer::IApertureMechanism::GetState);
    });
}

// The callback runs on whatever thread delivers the server's event, so it must guard what it
// shares with others. On an object that is no aperture mechanism subscribing still succeeds, but
// no event ever comes.
Subscription ApertureMechanism::SubscribeStateChanged(std::function<void(ApertureMechanismState)> callback)
{
    return Subscription(m_stateChanged.connect(std::move(callback)));
}

// ---- collection -----------------------------------------------------------------------------

ApertureMechanismCollection::ApertureMechanismCollection(IUnknown* server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::ApertureMechanismCollection::ApertureMechanismCollection";
    try {
        ScopedLog log(name);
        // The ApertureMechanism constructor calls Invoke itself, so these calls nest; Invoke has
        // to go on working when called from inside its own work item.
        MultiThreadedApartment::GetInstance()->Invoke([&] {
            auto collection = RequireAs<ApertureServer::IApertureMechanismCollection>(server);
            std::uint32_t count = 0;
            CallComMethod(collection.p, &ApertureServer::IApertureMechanismCollection::GetCount, &count);
            // The count is unsigned and the item index signed, hence the cast below. A count of 0
            // leaves the collection empty.
            for (std::uint32_t i = 0; i < count; ++i) {
                ATL::CComPtr<IUnknown> item;
                CallComMethod(collection.p, &ApertureServer::IApertureMechanismCollection::GetItem, static_cast<std::int32_t>(i), &item);
                // If one item fails, the whole construction fails, and the mechanisms already in
                // the vector are destroyed, which unadvises their sinks. An item that is no
                // aperture mechanism does not fail here; it takes its place in the list, and its
                // calls fail later.
                m_mechanisms.push_back(std::make_shared<ApertureMechanism>(item.p));
            }
        });
    } catch (...) {
        HandleException(name, true);
    }
}

ApertureMechanismCollection::iterator ApertureMechanismCollection::begin() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::ApertureMechanismCollection::begin");
    return iterator(this, 0);
}

ApertureMechanismCollection::iterator ApertureMechanismCollection::end() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::ApertureMechanismCollection::end");
    // Count opens its own log scope, so each end() leaves the entry and exit lines of both, and a
    // loop that calls end() on every pass repeats them.
    return iterator(this, Count());
}

std::size_t ApertureMechanismCollection::Count() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::ApertureMechanismCollection::Count");
    return m_mechanisms.size();
}

IApertureMechanism& ApertureMechanismCollection::operator[](std::size_t index) const
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::ApertureMechanismCollection::operator []";
    try {
        ScopedLog log(name);
        // The index is checked, so one at or beyond the count ends in the handler below and not in
        // a stray read.
        return CheckedElement(m_mechanisms, index);
    } catch (...) {
        HandleException(name, true);
        // Ensures that no path leaves this function without a reference to return, even if
        // HandleException came back.
        throw;
    }
}

} // namespace Qyr::Tem::Kelvo::Base
