// The vacuum system facade: the state and valves through the first vacuum interface, else the
// second; the gauges and the buffer cycle made once; a new cryo cycle on every request.
#include "Base/Vacuum.h"

#include "Base/ConversionRanges.h"
#include "Base/OpticsModes.h"
#include "Base/ServerValues.h"

namespace Qyr::Tem::Kelvo::Base {

namespace VacuumDetail {

using First = VacuumLib::IVacuum2;
using Second = VacuumLib::IVacuum;

// Forwards vacuum requests to a COM server that may offer either of two interfaces, queried again
// from the held pointer on each call. State, valve, gauge and evacuate calls prefer First and turn
// to Second when First is absent, while the buffer and cryo cycle paths ask Second first. The
// gauges and the buffer cycle are kept in caches and handed out by reference, so they must not be
// used after the Vacuum is gone; a cryo cycle is a shared object of its own. Opening, closing and
// evacuating are recorded with the latency manager just before the server call.
template <typename To, typename Server>
To ToState(std::int32_t raw)
{
    return enum_cast<To>(static_cast<Server>(raw));
}

// One 32-bit reading through the first interface, else the second; neither: "Not Supported".
template <typename FirstMethod, typename SecondMethod>
std::int32_t ReadEither(IUnknown* held, FirstMethod first, SecondMethod second)
{
    std::int32_t value = 0;
    // The choice rests on which interface exists, not on whether its call succeeds: a failing call
    // on First raises and Second is not tried.
    if (auto typed = QueryAs<First>(held))
        CallComMethod(typed.p, first, &value);
    else if (auto other = QueryAs<Second>(held))
        CallComMethod(other.p, second, &value);
    else
        throw KelvoNotSupportedException("Not Supported");
    return value;
}

// An object getter of the second interface, released at once; whether it gave one. A failed
// HRESULT raises rather than falling back.
template <typename Method>
bool SecondGives(IUnknown* held, Method method)
{
    auto typed = QueryAs<Second>(held);
    // A missing second interface counts as "no" rather than as an error, so the callers can go on
    // to test First.
    if (!typed)
        return false;
    ATL::CComPtr<IUnknown> object;
    CallComMethod(typed.p, method, &object);
    return object != nullptr;
}

} // namespace VacuumDetail

Vacuum::Vacuum(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server), m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::Vacuum::Vacuum", std::move(latencyManager)))
{
}

Vacuum::~Vacuum() = default;

void Vacuum::Record(const char* operation) { RecordOperation(m_latencyManager, "Vacuum", operation); }

VacuumState Vacuum::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Vacuum::GetState", [this] {
        using namespace VacuumDetail;
        return ToState<VacuumState, VacuumLib::enVacuumState>(ReadEither(m_server.Get(), &First::GetState, &Second::GetVacuumState));
    });
}

ColumnValvesState Vacuum::GetColumnValveState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Vacuum::GetColumnValveState", [this] {
        using namespace VacuumDetail;
        return ToState<ColumnValvesState, VacuumLib::enColumnValvesState>(
            ReadEither(m_server.Get(), &First::GetColumnValvesState, &Second::GetValvesState));
    });
}

IGaugeCollection& Vacuum::GetGauges()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Vacuum::GetGauges", [this]() -> IGaugeCollection& {
        using namespace VacuumDetail;
        // The builder reads the collection from the server when the cache has none yet. Later
        // calls return the same GaugeCollection, so references handed out earlier stay valid.
        return m_gauges.Get([this] {
            ATL::CComPtr<IUnknown> collection;
            if (auto typed = QueryAs<First>(m_server.Get()))
                CallComMethod(typed.p, &First::GetGauges, &collection);
            else if (auto other = QueryAs<Second>(m_server.Get()))
                CallComMethod(other.p, &Second::GetGaugeCollection, &collection);
            else
                throw KelvoNotSupportedException("Not Supported");
            return std::make_shared<GaugeCollection>(collection.p);
        });
    });
}

void Vacuum::OpenColumnValves()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Vacuum::OpenColumnValves", [this] {
        using namespace VacuumDetail;
        if (auto typed = QueryAs<First>(m_server.Get())) {
            // Recorded after the interface is found, so an unsupported server leaves no record,
            // but before the call, so an attempt that then fails is recorded too.
            Record("OpenColumnValves");
            CallComMethod(typed.p, &First::OpenColumnValves);
        } else if (auto other = QueryAs<Second>(m_server.Get())) {
            Record("OpenColumnValves");
            CallComMethod(other.p, &Second::OpenValves);
        } else {
            throw KelvoNotSupportedException("Not Supported");
        }
    });
}

void Vacuum::CloseColumnValves()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Vacuum::CloseColumnValves", [this] {
        using namespace VacuumDetail;
        if (auto typed = QueryAs<First>(m_server.Get())) {
            // Same order as in OpenColumnValves: interface found, operation recorded, server
            // called.
            Record("CloseColumnValves");
            CallComMethod(typed.p, &First::CloseColumnValves);
        } else if (auto other = QueryAs<Second>(m_server.Get())) {
            Record("CloseColumnValves");
            CallComMethod(other.p, &Second::CloseValves);
        } else {
            throw KelvoNotSupportedException("Not Supported");
        }
    });
}

bool Vacuum::IsBufferCycleSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Vacuum::IsBufferCycleSupported", [this] {
        using namespace VacuumDetail;
        // Second must actually hand out an object, while for First its mere presence is enough. A
        // server with Second that returns null and without First therefore gives false.
        if (SecondGives(m_server.Get(), &Second::GetBufferCycle))
            return true;
        return QueryAs<First>(m_server.Get()) != nullptr;
    });
}

IBufferCycle& Vacuum::GetBufferCycle()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Vacuum::GetBufferCycle", [this]() -> IBufferCycle& {
        const bool stored = m_bufferCycle.TryFill([this]() -> std::shared_ptr<BufferCycle> {
            // The support rule stays in one place: a null result here means unsupported and ends
            // in the exception below instead of a reference to nothing.
            if (!static_cast<IVacuum*>(this)->IsBufferCycleSupported())
                return nullptr;
            // The cycle is built on the server pointer itself, not on the object that the support
            // test received and released.
            return std::make_shared<BufferCycle>(m_server.Get());
        });
        if (!stored)
            throw KelvoNotSupportedException("Not Supported");
        return m_bufferCycle.Value();
    });
}

void Vacuum::Evacuate()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Vacuum::Evacuate", [this] {
        using namespace VacuumDetail;
        // Nothing to do in the states 1 and 3.
        auto skip = [](std::int32_t state) { return state == 1 || state == 3; };
        if (auto typed = QueryAs<First>(m_server.Get())) {
            std::int32_t state = 0;
            CallComMethod(typed.p, &First::GetState, &state);
            // The state comes from the same interface that would evacuate, and the raw number is
            // compared before any conversion. State 1 returns with no record and no evacuate call;
            // state 2 goes on to both.
            if (skip(state))
                return;
            Record("Evacuate");
            CallComMethod(typed.p, &First::Evacuate);
        } else if (auto other = QueryAs<Second>(m_server.Get())) {
            std::int32_t state = 0;
            CallComMethod(other.p, &Second::GetVacuumState, &state);
            if (skip(state))
                return;
            Record("Evacuate");
            CallComMethod(other.p, &Second::EvacuateColumn);
        } else {
            throw KelvoNotSupportedException("Not Supported");
        }
    });
}

bool Vacuum::IsCryoCycleSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Vacuum::IsCryoCycleSupported", [this] {
        using namespace VacuumDetail;
        // The object is fetched just to see whether there is one; GetCryoCycle asks the server for
        // it again.
        if (SecondGives(m_server.Get(), &Second::GetCryoCycleObject))
            return true;
        return QueryAs<First>(m_server.Get()) != nullptr;
    });
}

std::shared_ptr<ICryoCycle> Vacuum::GetCryoCycle()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Vacuum::GetCryoCycle", [this]() -> std::shared_ptr<ICryoCycle> {
        using namespace VacuumDetail;
        ATL::CComPtr<IUnknown> cycle;
        // Second has priority here, the reverse of the valve calls. First is asked when Second is
        // absent or returned null, but not when the call on Second failed, as that raises.
        if (auto other = QueryAs<Second>(m_server.Get()))
            CallComMethod(other.p, &Second::GetCryoCycleObject, &cycle);
        if (!cycle)
            if (auto typed = QueryAs<First>(m_server.Get()))
                CallComMethod(typed.p, &First::GetCryoCycle, &cycle);
        // Also reached when First exists but returned null. IsCryoCycleSupported answers from the
        // presence of First alone, so callers should be ready for this exception even after a true
        // answer.
        if (!cycle)
            throw KelvoNotSupportedException("Not Supported");
        return std::make_shared<CryoCycle>(cycle.p);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
