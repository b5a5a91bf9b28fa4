// The fluorescent viewing screen as a detector.
#include "Base/GlowpaneDetector.h"

#include "Base/Factory.h"
#include "Base/FactoryRows.h"
#include "Base/GlowpaneService.h"
#include "Base/Instrument.h"
#include "Base/ScreenCurrent.h"
#include "Core/EnumCast.h"
#include "LatencyLib/TimeManager.h"
#include "Simulator/ScreenCurrent.h"
#include "Simulator/SimulatorConfigurationReader.h"

#include <RaskGlowpaneLib/RaskGlowpaneLib.h>

#include <stdexcept>

// Presents the viewing screen as a detector by passing insertion, retraction, state and
// availability to the server's screen interface, which is asked for again on each call. The split
// begin/wait moves and the settling wait are refused with one shared message. The screen's service
// object is made on first request and kept, whereas a screen-current object is made anew for each
// request, after the latency record, and may be replaced by a simulated one.
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::DetectorInsertionState, Qyr::Tem::Rask4::Com::RaskGlowpaneLib::enGlowpaneInsertionState, 0, 4);

namespace Qyr::Tem::Kelvo::Base {

namespace GlowpaneDetectorDetail {
using Screen = Rask4::Com::RaskGlowpaneLib::IGlowpane;
using Service = Rask4::Com::RaskGlowpaneLib::IGlowpaneService;
// Thrown by the begin, wait and settling methods. Name uses the same words but returns them as its
// value, so a caller that shows the name gets this text and no exception.
constexpr const char* Refusal = "Not Supported for Glowpane";
} // namespace GlowpaneDetectorDetail

namespace Gpd = GlowpaneDetectorDetail;

GlowpaneDetector::GlowpaneDetector(IUnknown* server) : m_server(server) {}

GlowpaneDetector::~GlowpaneDetector() = default;

std::wstring GlowpaneDetector::Name()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::Name", [] { return std::wstring(L"Not Supported for Glowpane"); });
}

bool GlowpaneDetector::IsRetractable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::IsRetractable", [] { return true; });
}

DetectorInsertionState GlowpaneDetector::GetInsertionState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::GetInsertionState", [this] {
        auto screen = RequireAs<Gpd::Screen>(m_server.Get());
        // Starts at zero so the variable is defined before the server fills it in.
        Rask4::Com::RaskGlowpaneLib::enGlowpaneInsertionState state{};
        CallComMethod(screen.p, &Gpd::Screen::GetInsertionState, &state);
        // Relies on the 0 to 4 range declared at the top, which pairs the two enumerations by
        // number; a state added to one needs its match in the other and a wider range.
        return enum_cast<DetectorInsertionState>(state);
    });
}

void GlowpaneDetector::Insert()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::Insert", [this] {
        auto screen = RequireAs<Gpd::Screen>(m_server.Get());
        // Nothing here waits once the server call has returned, and WaitForInsert refuses, so a
        // caller that needs the screen's position has to read GetInsertionState.
        CallComMethod(screen.p, &Gpd::Screen::Insert);
    });
}

void GlowpaneDetector::BeginInsert()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::BeginInsert", [] { throw KelvoException(Gpd::Refusal); });
}

void GlowpaneDetector::WaitForInsert()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::WaitForInsert", [] { throw KelvoException(Gpd::Refusal); });
}

void GlowpaneDetector::Retract()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::Retract", [this] {
        auto screen = RequireAs<Gpd::Screen>(m_server.Get());
        CallComMethod(screen.p, &Gpd::Screen::Retract);
    });
}

void GlowpaneDetector::BeginRetract()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::BeginRetract", [] { throw KelvoException(Gpd::Refusal); });
}

void GlowpaneDetector::WaitForRetract()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::WaitForRetract", [] { throw KelvoException(Gpd::Refusal); });
}

void GlowpaneDetector::WaitForSettling()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::WaitForSettling", [] { throw KelvoException(Gpd::Refusal); });
}

bool GlowpaneDetector::IsAvailable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::IsAvailable",
                     [this] { return ReadBoolProperty<Gpd::Screen>(m_server.Get(), &Gpd::Screen::GetAvailable); });
}

bool GlowpaneDetector::IsEnabled()
{
    // A constant, not a server reading: it stays true after Disable too.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::IsEnabled", [] { return true; });
}

void GlowpaneDetector::Enable()
{
    // Only checks that the server answers the screen interface and throws if it does not; no
    // command is sent. Disable does the same.
    RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::Enable", [this] { RequireAs<Gpd::Screen>(m_server.Get()); });
}

void GlowpaneDetector::Disable()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::Disable", [this] { RequireAs<Gpd::Screen>(m_server.Get()); });
}

Subscription GlowpaneDetector::SubscribeInsertionStateChanged(std::function<void(DetectorInsertionState)>)
{
    // Thrown outside RunFacade and as std::logic_error, unlike the KelvoException of the refused
    // moves, so a handler for KelvoException alone may not catch it. The callback passed in is not
    // stored.
    throw std::logic_error("The method or operation is not implemented.");
}

IGlowpaneService& GlowpaneDetector::GetGlowpaneService()
{
    // Made once: concurrent first calls make one service between them, and the reference stays
    // valid while the detector lives.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::GetGlowpaneService", [this]() -> IGlowpaneService& {
        return m_service.Get([this] {
            // The result is dropped on purpose: the call is there to throw for a server without
            // the service interface before a GlowpaneService is built on it.
            RequireAs<Gpd::Service>(m_server.Get());
            return std::make_shared<GlowpaneService>(m_server.Get());
        });
    });
}

bool GlowpaneDetector::IsGlowpaneServiceSupported()
{
    // Queries where GetGlowpaneService requires, so a missing interface gives false. Callers can
    // ask here first and avoid the exception there.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::IsGlowpaneServiceSupported",
                     [this] { return static_cast<bool>(QueryAs<Gpd::Service>(m_server.Get())); });
}

std::shared_ptr<IScreenCurrent> GlowpaneDetector::GetMeasureScreenCurrent(LatencyPerformanceMode mode)
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::GetMeasureScreenCurrent", [this, mode]() -> std::shared_ptr<IScreenCurrent> {
        // The measurement starts once the instrument has settled: the record sleeps on this thread
        // for what is still due.
        auto instrument = Instrument::GetInstance();
        // Has to come before the current object is made, so that what is still due from earlier
        // operations has passed by the time the caller can measure.
        LatencyLib::LatencyRecorder::AddAcquisitionOperation(instrument->GetLatencyManager(), static_cast<std::int32_t>(mode), L"Glowpane",
                                                             "GetMeasureScreenCurrent");
        // A facade call of its own inside the trace, under the factory's name, so a failure to
        // build the object is reported as a creation error.
        std::shared_ptr<IScreenCurrent> current = RunFacade(L"Qyr::Tem::Kelvo::Factory::Create", [this] {
            return Factory::MakeChecked<ScreenCurrent>(MtaComPtr<IUnknown>(m_server.Get()));
        });
        const auto reader = Simulator::CreateSimulatorConfigurationReader();
        const std::wstring component = Simulator::ScreenCurrentComponentName();
        // The real object is built first in either case, because the simulated one takes it as an
        // argument and then replaces it. Without a reader, or with the component not simulated,
        // the caller gets the real one.
        if (reader && reader->IsComponentSimulated(component))
            current = Simulator::CreateSimulatedScreenCurrent(current, Instrument::GetInstance().get(), reader->GetComponentConfiguration(component));
        return current;
    });
}

std::shared_ptr<IScreenCurrent> GlowpaneDetector::GetMeasureScreenCurrent()
{
    // Disabled does not skip the latency record: the other overload still makes it and passes the
    // mode along. Both overloads trace under the same name, so one call here opens two nested
    // scopes.
    return RunTraced(L"Qyr::Tem::Kelvo::Base::GlowpaneDetector::GetMeasureScreenCurrent",
                     [this] { return GetMeasureScreenCurrent(LatencyPerformanceMode::Disabled); });
}

} // namespace Qyr::Tem::Kelvo::Base
