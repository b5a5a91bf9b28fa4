// The column's optics facade.
#include "Base/Optics.h"
#include "Base/FactoryRows.h"
#include "Base/ServerValues.h"
#include "Core/EnumCast.h"
#include "Core/FacadeLog.h"

#include <QyrClock/Clock.h>
#include <RaskOpticsLib/RaskLenses.h>

QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::ObjectiveHmSubMode, Qyr::Tem::Rask4::Com::RaskOpticsLib::enObjectiveHmSubMode, 0, 2);

namespace Qyr::Tem::Kelvo::Base {

namespace OpticsLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
using Types::Vector2;
using OpticsOperations = OpticsLib::IOpticsOperations;

namespace OpticsDetail {

template <typename Result, typename Method>
Result ReadValue(IUnknown* held, Method method)
{
    auto typed = RequireAs<OpticsOperations>(held);
    Result value{};
    CallComMethod(typed.p, method, &value);
    return value;
}

Vector2<double> ReadVector(IUnknown* held, HRESULT (OpticsOperations::*getter)(IUnknown**))
{
    auto typed = RequireAs<OpticsOperations>(held);
    ATL::CComPtr<IUnknown> vector;
    CallComMethod(typed.p, getter, &vector);
    return ReadServerPoint(vector);
}

// Logs the value, reads the property's present vector object, writes x then y into it, records,
// and assigns the same object back.
void WriteVector(IUnknown* held, const char* operation, const char* parameter, const Vector2<double>& value,
                 HRESULT (OpticsOperations::*getter)(IUnknown**), HRESULT (OpticsOperations::*setter)(IUnknown*),
                 const std::shared_ptr<LatencyLib::ITimeManager>& latency)
{
    LogTypedParam(BodyName((std::string("Qyr::Tem::Kelvo::Base::Optics::") + operation).c_str()), parameter, value);
    auto typed = RequireAs<OpticsOperations>(held);
    ATL::CComPtr<IUnknown> vector;
    CallComMethod(typed.p, getter, &vector);
    WriteServerPoint(vector, value);
    RecordOperation(latency, "Optics", operation);
    CallComMethod(typed.p, setter, vector.p);
}

// Logs the number under "val", records, writes it.
template <typename T>
void WriteNumber(IUnknown* held, const char* operation, T value, HRESULT (OpticsOperations::*setter)(T),
                 const std::shared_ptr<LatencyLib::ITimeManager>& latency)
{
    LogTypedParam(BodyName((std::string("Qyr::Tem::Kelvo::Base::Optics::") + operation).c_str()), "val", value);
    auto typed = RequireAs<OpticsOperations>(held);
    RecordOperation(latency, "Optics", operation);
    CallComMethod(typed.p, setter, value);
}

// A new server vector object (class context 23); a failure names the class identifier.
ATL::CComPtr<IUnknown> NewServerVector()
{
    MtaComPtr<ServerPoint> point;
    point.CoCreateInstance(QyrComTypesLib::CLSID_Point2DFloat, nullptr,
                           CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER);
    return ATL::CComPtr<IUnknown>(point.Get());
}

} // namespace OpticsDetail

Optics::Optics(IUnknown* server, IInstrument* instrument, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_instrument(instrument),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::Optics::Optics", std::move(latencyManager)))
{
}

IOpticsAlignments& Optics::GetAlignments()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetAlignments", [this]() -> IOpticsAlignments& {
        return m_alignments.Get([this]() -> std::shared_ptr<OpticsAlignments> {
            if (auto base = QueryAs<OpticsLib::IOptics>(m_server.Get()))
                return Factory::MakeChecked<OpticsAlignments>(GetObject(base.p, &OpticsLib::IOptics::GetAlignments), m_latencyManager);
            auto operations = RequireAs<OpticsOperations>(m_server.Get());
            MtaComPtr<IUnknown> alignments = GetObject(operations.p, &OpticsOperations::GetOpticsAlignments);
            return std::make_shared<OpticsAlignments>(alignments.Get(), m_latencyManager);
        });
    });
}

ILensCollection& Optics::GetLenses()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetLenses", [this]() -> ILensCollection& {
        return m_lenses.Get([this] {
            auto operations = RequireAs<OpticsOperations>(m_server.Get());
            MtaComPtr<IUnknown> lenses = GetObject(operations.p, &OpticsOperations::GetLensCollection);
            return std::make_shared<LensCollection>(lenses.Get(), m_instrument);
        });
    });
}

bool Optics::IsAberrationFreeImageBeamShiftSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::IsAberrationFreeImageBeamShiftSupported", [] { return true; });
}

IAberrationFreeImageBeamShift& Optics::GetAberrationFreeImageBeamShift()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetAberrationFreeImageBeamShift", [this]() -> IAberrationFreeImageBeamShift& {
        return m_aberrationFreeImageBeamShift.Get([this] {
            auto operations = RequireAs<OpticsOperations>(m_server.Get());
            MtaComPtr<IUnknown> shift = GetObject(operations.p, &OpticsOperations::GetAberrationFreeImageBeamShift);
            return std::make_shared<AberrationFreeImageBeamShift>(shift.Get());
        });
    });
}

double Optics::GetIntensityForMinimalProbe()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetIntensityForMinimalProbe",
                     [this] { return OpticsDetail::ReadValue<double>(m_server.Get(), &OpticsOperations::GetIntensityForMinimalProbe); });
}

double Optics::GetProbeConvergenceSemiAngle()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetProbeConvergenceSemiAngle",
                     [this] { return OpticsDetail::ReadValue<double>(m_server.Get(), &OpticsOperations::GetProbeConvergenceSemiAngle); });
}

void Optics::SetProbeConvergenceSemiAngle(double val)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::SetProbeConvergenceSemiAngle", [&] {
        OpticsDetail::WriteNumber(m_server.Get(), "SetProbeConvergenceSemiAngle", val, &OpticsOperations::SetProbeConvergenceSemiAngle,
                                  m_latencyManager);
    });
}

// The vector properties: GetName reads, SetName logs `parameter`, records and writes.
#define QYR_OPTICS_VECTOR(Name, parameter)                                                                                   \
    Vector2<double> Optics::Get##Name()                                                                                      \
    {                                                                                                                        \
        return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::Get" #Name,                                                        \
                         [this] { return OpticsDetail::ReadVector(m_server.Get(), &OpticsOperations::Get##Name); });         \
    }                                                                                                                        \
    void Optics::Set##Name(const Vector2<double>& value)                                                                     \
    {                                                                                                                        \
        RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::Set" #Name, [&] {                                                         \
            OpticsDetail::WriteVector(m_server.Get(), "Set" #Name, parameter, value, &OpticsOperations::Get##Name,           \
                                      &OpticsOperations::Set##Name, m_latencyManager);                                       \
        });                                                                                                                  \
    }

QYR_OPTICS_VECTOR(RawImageBeamTilt, "rawTilt")
QYR_OPTICS_VECTOR(RawImageBeamShift, "rawShift")
QYR_OPTICS_VECTOR(ImageBeamTilt, "tilt")
QYR_OPTICS_VECTOR(ImageBeamShift, "shift")
#undef QYR_OPTICS_VECTOR

IStemFocus& Optics::GetStemFocus()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetStemFocus", [this]() -> IStemFocus& {
        return m_stemFocus.Get([this] { return Factory::MakeChecked<StemFocus>(MtaComPtr<IUnknown>(m_server.Get())); });
    });
}

ITemFocus& Optics::GetTemFocus()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetTemFocus", [this]() -> ITemFocus& {
        return m_temFocus.Get([this] { return Factory::MakeChecked<TemFocus>(MtaComPtr<IUnknown>(m_server.Get())); });
    });
}

std::int32_t Optics::GetSpotSizeIndex()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetSpotSizeIndex",
                     [this] { return OpticsDetail::ReadValue<std::int32_t>(m_server.Get(), &OpticsOperations::GetSpotSizeIndex); });
}

void Optics::SetSpotSizeIndex(std::int32_t val)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::SetSpotSizeIndex", [&] {
        OpticsDetail::WriteNumber(m_server.Get(), "SetSpotSizeIndex", val, &OpticsOperations::SetSpotSizeIndex, m_latencyManager);
        // The column needs this long to settle after a spot size change.
        Clock::SleepFor(SpotSizeSettlingTime);
    });
}

double Optics::GetIntensity()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetIntensity",
                     [this] { return OpticsDetail::ReadValue<double>(m_server.Get(), &OpticsOperations::GetIntensity); });
}

void Optics::SetIntensity(double val)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::SetIntensity", [&] {
        OpticsDetail::WriteNumber(m_server.Get(), "SetIntensity", val, &OpticsOperations::SetIntensity, m_latencyManager);
    });
}

double Optics::GetIlluminatedAreaDiameter()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetIlluminatedAreaDiameter",
                     [this] { return OpticsDetail::ReadValue<double>(m_server.Get(), &OpticsOperations::GetIlluminatedAreaDiameter); });
}

void Optics::SetIlluminatedAreaDiameter(double val)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::SetIlluminatedAreaDiameter", [&] {
        OpticsDetail::WriteNumber(m_server.Get(), "SetIlluminatedAreaDiameter", val, &OpticsOperations::SetIlluminatedAreaDiameter,
                                  m_latencyManager);
    });
}

ObjectiveHmSubMode Optics::GetObjectiveHmSubMode()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetObjectiveHmSubMode", [this] {
        return enum_cast<ObjectiveHmSubMode>(
            OpticsDetail::ReadValue<OpticsLib::enObjectiveHmSubMode>(m_server.Get(), &OpticsOperations::GetObjectiveHmSubMode));
    });
}

Vector2<double> Optics::GetFullScanFieldOfView()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetFullScanFieldOfView",
                     [this] { return OpticsDetail::ReadVector(m_server.Get(), &OpticsOperations::GetFullScanFieldOfView); });
}

void Optics::SetFullScanFieldOfView(const Vector2<double>& fieldOfView)
{
    // Neither logged nor recorded.
    RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::SetFullScanFieldOfView", [&] {
        auto typed = RequireAs<OpticsOperations>(m_server.Get());
        ATL::CComPtr<IUnknown> vector = OpticsDetail::NewServerVector();
        WriteServerPoint(vector, fieldOfView);
        CallComMethod(typed.p, &OpticsOperations::SetFullScanFieldOfView, vector.p);
    });
}

double Optics::GetMinimumIlluminatedAreaDiameterForParallelBeam()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetMinimumIlluminatedAreaDiameterForParallelBeam", [this] {
        return OpticsDetail::ReadValue<double>(m_server.Get(), &OpticsOperations::GetMinimumIlluminatedAreaDiameterForParallelBeam);
    });
}

double Optics::GetMaximumIlluminatedAreaDiameterForParallelBeam()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetMaximumIlluminatedAreaDiameterForParallelBeam", [this] {
        return OpticsDetail::ReadValue<double>(m_server.Get(), &OpticsOperations::GetMaximumIlluminatedAreaDiameterForParallelBeam);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
