// The column's optics facade.
#include "Base/Optics.h"
#include "Base/CameraLength.h"
#include "Base/ColumnMode.h"
#include "Base/Magnification.h"
#include "Base/FactoryRows.h"
#include "Base/ServerValues.h"
#include "Core/EnumCast.h"
#include "Core/FacadeLog.h"

#include <QyrClock/Clock.h>
#include <RaskOpticsLib/RaskColumnMode.h>
#include <RaskOpticsLib/RaskLenses.h>
#include <RaskOpticsLib/RaskMagnifications.h>

// GetObjectiveHmSubMode relies on this range for its enum_cast; a value above 2 added to the
// enumerations needs the upper bound raised as well.
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::ObjectiveHmSubMode, Qyr::Tem::Rask4::Com::RaskOpticsLib::enObjectiveHmSubMode, 0, 2);

namespace Qyr::Tem::Kelvo::Base {

namespace OpticsLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
using Types::Vector2;
using OpticsOperations = OpticsLib::IOpticsOperations;

namespace OpticsDetail {

// Shared body of the scalar getters. The caller names Result, while Method is deduced from the
// member pointer; Result must be the type that the getter writes, because the address of `value`
// goes straight to the server call.
template <typename Result, typename Method>
Result ReadValue(IUnknown* held, Method method)
{
    // The interface is requested anew for this call; the typed pointer lives only until the
    // function returns.
    auto typed = RequireAs<OpticsOperations>(held);
    Result value{};
    CallComMethod(typed.p, method, &value);
    return value;
}

// The server answers with a vector object rather than two numbers. The local smart pointer owns
// that reference, and the coordinates are copied out before it is released.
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
    // Logged before the server is touched, so the requested value is in the log even when a later
    // step fails.
    LogTypedParam(BodyName((std::string("Qyr::Tem::Kelvo::Base::Optics::") + operation).c_str()), parameter, value);
    auto typed = RequireAs<OpticsOperations>(held);
    ATL::CComPtr<IUnknown> vector;
    // The setter takes a server object, not coordinates, so the property's present vector serves
    // as the carrier for the new values.
    CallComMethod(typed.p, getter, &vector);
    WriteServerPoint(vector, value);
    // Recorded directly before the assignment: a failure while fetching or filling the vector
    // leaves no record, whereas a failing setter has already been recorded.
    RecordOperation(latency, "Optics", operation);
    CallComMethod(typed.p, setter, vector.p);
}

// Logs the number under "val", records, writes it.
template <typename T>
void WriteNumber(IUnknown* held, const char* operation, T value, HRESULT (OpticsOperations::*setter)(T),
                 const std::shared_ptr<LatencyLib::ITimeManager>& latency)
{
    // T is deduced from both the value and the setter, so the two must agree exactly; an int32
    // passed with a setter for double does not compile. `operation` serves twice, as the end of
    // the logged method name and as the recorded operation.
    LogTypedParam(BodyName((std::string("Qyr::Tem::Kelvo::Base::Optics::") + operation).c_str()), "val", value);
    auto typed = RequireAs<OpticsOperations>(held);
    // Comes after the interface request and before the write, so an optics object without the
    // interface leaves no record.
    RecordOperation(latency, "Optics", operation);
    CallComMethod(typed.p, setter, value);
}

// A new server vector object (class context 23); a failure names the class identifier.
ATL::CComPtr<IUnknown> NewServerVector()
{
    MtaComPtr<ServerPoint> point;
    // The four flags are 1, 2, 4 and 16, together 23: the vector's class may live in this process,
    // in another one or on another machine.
    point.CoCreateInstance(QyrComTypesLib::CLSID_Point2DFloat, nullptr,
                           CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER);
    // The returned pointer takes its own reference, so the vector survives the release of `point`
    // at the end of this function.
    return ATL::CComPtr<IUnknown>(point.Get());
}

// The server column-mode object of `columnMode` (one of ours, else the internal-error text),
// answering the column-mode revision ("Not Supported" otherwise).
ATL::CComPtr<OpticsLib::IColumnMode> ServerColumnMode(const std::shared_ptr<IColumnMode>& columnMode)
{
    // `held` gives up its reference on return; the typed pointer handed to the caller has its own.
    MtaComPtr<IUnknown> held = ConvertColumnModeToCom(columnMode);
    return RequireAs<OpticsLib::IColumnMode>(held.Get());
}

// Hands a step of ours (a magnification or a camera length) back to the server: `wrongUse` when
// it is not one of ours; "Not Supported" when the optics or the step lack their interfaces.
template <typename Step, typename ServerStep, typename Ours>
void SelectStep(IUnknown* held, const std::shared_ptr<Step>& step, const char* wrongUse, const char* operation,
                HRESULT (OpticsOperations::*setter)(IUnknown*), const std::shared_ptr<LatencyLib::ITimeManager>& latency,
                MtaComPtr<IUnknown> (Ours::*serverObject)() const)
{
    // The cast of a null pointer is null, so an empty `step` gets the same `wrongUse` message as a
    // foreign implementation.
    const auto* ours = dynamic_cast<const Ours*>(step.get());
    if (!ours)
        throw KelvoException(wrongUse);
    // Queried without throwing, because a missing interface on the optics and one on the step are
    // reported together by the test below.
    auto operations = QueryAs<OpticsOperations>(held);
    ATL::CComPtr<ServerStep> typed;
    {
        // The block ends the life of `copy` as soon as the query is done; from there on `typed`
        // alone keeps the step's server object alive for the call.
        MtaComPtr<IUnknown> copy = (ours->*serverObject)();
        typed = QueryAs<ServerStep>(copy.Get());
    }
    if (!operations || !typed)
        throw KelvoNotSupportedException("Not Supported");
    // Reached only with a step of ours and both interfaces present, so a refused selection is not
    // recorded.
    RecordOperation(latency, "Optics", operation);
    CallComMethod(operations.p, setter, static_cast<IUnknown*>(typed.p));
}

} // namespace OpticsDetail

// Stores what the getters need and makes none of the sub-facades; those come from the lambdas that
// the getters pass to their holders. The instrument pointer is passed on to the stigmator,
// deflector and lens collections and must stay valid as long as they are used.
Optics::Optics(IUnknown* server, IInstrument* instrument, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_instrument(instrument),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::Optics::Optics", std::move(latencyManager)))
{
}

IOpticsAlignments& Optics::GetAlignments()
{
    // The return type is spelled out because a deduced one would drop the reference and try to
    // copy an abstract interface. The reference handed out depends on m_alignments keeping the
    // shared pointer that the inner lambda makes.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetAlignments", [this]() -> IOpticsAlignments& {
        return m_alignments.Get([this]() -> std::shared_ptr<OpticsAlignments> {
            // Two server revisions are served: one that answers IOptics is asked through it, any
            // other must offer IOpticsOperations, where the same object comes from a getter of
            // another name.
            if (auto base = QueryAs<OpticsLib::IOptics>(m_server.Get()))
                return Factory::MakeChecked<OpticsAlignments>(GetObject(base.p, &OpticsLib::IOptics::GetAlignments), m_latencyManager);
            auto operations = RequireAs<OpticsOperations>(m_server.Get());
            MtaComPtr<IUnknown> alignments = GetObject(operations.p, &OpticsOperations::GetOpticsAlignments);
            return std::make_shared<OpticsAlignments>(alignments.Get(), m_latencyManager);
        });
    });
}

IStigmatorCollection& Optics::GetStigmators()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetStigmators", [this]() -> IStigmatorCollection& {
        return m_stigmators.Get([this] {
            // Unlike the alignments, the stigmators have a single route: without IOpticsOperations
            // there is no collection.
            auto operations = RequireAs<OpticsOperations>(m_server.Get());
            MtaComPtr<IUnknown> stigmators = GetObject(operations.p, &OpticsOperations::GetStigmators);
            return std::make_shared<StigmatorCollection>(stigmators.Get(), m_instrument, m_latencyManager);
        });
    });
}

// Chooses between IOptics and IOpticsOperations as GetAlignments does. The collection receives the
// instrument but not the latency manager held here.
IDeflectorCollection& Optics::GetDeflectors()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetDeflectors", [this]() -> IDeflectorCollection& {
        return m_deflectors.Get([this]() -> std::shared_ptr<DeflectorCollection> {
            if (auto base = QueryAs<OpticsLib::IOptics>(m_server.Get()))
                return Factory::MakeChecked<DeflectorCollection>(GetObject(base.p, &OpticsLib::IOptics::GetDeflectors), m_instrument);
            auto operations = RequireAs<OpticsOperations>(m_server.Get());
            MtaComPtr<IUnknown> deflectors = GetObject(operations.p, &OpticsOperations::GetDeflectorCollection);
            return std::make_shared<DeflectorCollection>(deflectors.Get(), m_instrument);
        });
    });
}

ILensCollection& Optics::GetLenses()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetLenses", [this]() -> ILensCollection& {
        return m_lenses.Get([this] {
            // Requested inside the inner lambda, so the interface matters when the collection is
            // made, not on the way to an existing one.
            auto operations = RequireAs<OpticsOperations>(m_server.Get());
            MtaComPtr<IUnknown> lenses = GetObject(operations.p, &OpticsOperations::GetLensCollection);
            return std::make_shared<LensCollection>(lenses.Get(), m_instrument);
        });
    });
}

bool Optics::IsAberrationFreeImageBeamShiftSupported()
{
    // A fixed answer, given without a server call; whether the server offers the interface for the
    // shift shows when GetAberrationFreeImageBeamShift asks for it.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::IsAberrationFreeImageBeamShiftSupported", [] { return true; });
}

IAberrationFreeImageBeamShift& Optics::GetAberrationFreeImageBeamShift()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetAberrationFreeImageBeamShift", [this]() -> IAberrationFreeImageBeamShift& {
        return m_aberrationFreeImageBeamShift.Get([this] {
            // Asks the server for the shift object and wraps it; the wrapper gets neither the
            // instrument nor the latency manager.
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
    // WriteNumber does the logging and recording; the lambda supplies the name under which both
    // happen, which must be kept equal to the method's own.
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

// This line yields GetRawImageBeamTilt and SetRawImageBeamTilt, which call the server methods of
// the same names. The first argument must therefore match the server's spelling, while the second
// only labels the value in the log.
QYR_OPTICS_VECTOR(RawImageBeamTilt, "rawTilt")
QYR_OPTICS_VECTOR(RawImageBeamShift, "rawShift")
QYR_OPTICS_VECTOR(ImageBeamTilt, "tilt")
QYR_OPTICS_VECTOR(ImageBeamShift, "shift")
#undef QYR_OPTICS_VECTOR

IStemFocus& Optics::GetStemFocus()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetStemFocus", [this]() -> IStemFocus& {
        // The focus facade works on the optics object itself: it gets another reference to
        // m_server, not a sub-object fetched from the server.
        return m_stemFocus.Get([this] { return Factory::MakeChecked<StemFocus>(MtaComPtr<IUnknown>(m_server.Get()), m_latencyManager); });
    });
}

ITemFocus& Optics::GetTemFocus()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetTemFocus", [this]() -> ITemFocus& {
        // Built on the optics object in the same way as the STEM focus, so both act on one server
        // object.
        return m_temFocus.Get([this] { return Factory::MakeChecked<TemFocus>(MtaComPtr<IUnknown>(m_server.Get()), m_latencyManager); });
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
        // The wait below follows every write that succeeds, even one that repeats the present
        // index, and blocks the caller for that time. When the write throws, the wait is skipped.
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
        // Returns as soon as the server call does; the settling wait of SetSpotSizeIndex has no
        // counterpart here.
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

std::shared_ptr<IMagnification> Optics::GetMagnification()
{
    // Not kept in a holder like the sub-facades: a call asks the server again and returns a new
    // object that the caller shares ownership of.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetMagnification", [this]() -> std::shared_ptr<IMagnification> {
        auto operations = RequireAs<OpticsOperations>(m_server.Get());
        ATL::CComPtr<IUnknown> magnification;
        CallComMethod(operations.p, &OpticsOperations::GetMagnification, &magnification);
        // The local pointer drops its reference on return, so the wrapper needs one of its own.
        return std::make_shared<Magnification>(magnification.p);
    });
}

// The list belongs to the mode passed in, which need not be the one the column is in. That mode
// must be one of ours, since ServerColumnMode has to find the server object behind it.
std::shared_ptr<IMagnificationCollection> Optics::GetMagnifications(std::shared_ptr<IColumnMode> columnMode)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetMagnifications", [&]() -> std::shared_ptr<IMagnificationCollection> {
        // Requested before the mode is converted, so optics without the interface are reported
        // first when both would fail.
        auto operations = RequireAs<OpticsOperations>(m_server.Get());
        auto mode = OpticsDetail::ServerColumnMode(columnMode);
        ATL::CComPtr<IUnknown> list;
        CallComMethod(operations.p, &OpticsOperations::GetMagnifications, static_cast<IUnknown*>(mode.p), &list.p);
        return std::make_shared<MagnificationCollection>(list.p);
    });
}

std::shared_ptr<ICameraLength> Optics::GetCameraLength()
{
    // Asks the server on each call, as GetMagnification does, so an object obtained earlier is not
    // the one returned later.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetCameraLength", [this]() -> std::shared_ptr<ICameraLength> {
        auto operations = RequireAs<OpticsOperations>(m_server.Get());
        ATL::CComPtr<IUnknown> cameraLength;
        CallComMethod(operations.p, &OpticsOperations::GetCameraLength, &cameraLength);
        return std::make_shared<CameraLength>(cameraLength.p);
    });
}

std::shared_ptr<ICameraLengthCollection> Optics::GetCameraLengths(std::shared_ptr<IColumnMode> columnMode)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetCameraLengths", [&]() -> std::shared_ptr<ICameraLengthCollection> {
        auto operations = RequireAs<OpticsOperations>(m_server.Get());
        // Holds the converted mode until the server call below has returned.
        auto mode = OpticsDetail::ServerColumnMode(columnMode);
        ATL::CComPtr<IUnknown> list;
        CallComMethod(operations.p, &OpticsOperations::GetCameraLengths, static_cast<IUnknown*>(mode.p), &list.p);
        return std::make_shared<CameraLengthCollection>(list.p);
    });
}

void Optics::SetMagnification(std::shared_ptr<IMagnification> magnification)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::SetMagnification", [&] {
        // The template arguments name our interface, the server's interface and our class, in that
        // order. A magnification obtained from GetMagnification passes the cast to our class;
        // another implementation of IMagnification is refused with the message given here.
        OpticsDetail::SelectStep<IMagnification, OpticsLib::IMagnification, Magnification>(
            m_server.Get(), magnification, "Wrong use of Magnification, only use Magnification derived from IMagnification",
            "SetMagnification", &OpticsOperations::SetMagnification, m_latencyManager, &Magnification::GetComPtr);
    });
}

void Optics::SetCameraLength(std::shared_ptr<ICameraLength> cameraLength)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::SetCameraLength", [&] {
        // The accessor for the server object has another name here than in Magnification, which is
        // why SelectStep takes it as a member pointer.
        OpticsDetail::SelectStep<ICameraLength, OpticsLib::ICameraLength, CameraLength>(
            m_server.Get(), cameraLength, "Wrong use of CameraLength, only use CameraLength derived from ICameraLength",
            "SetCameraLength", &OpticsOperations::SetCameraLength, m_latencyManager, &CameraLength::GetServerObject);
    });
}

ObjectiveHmSubMode Optics::GetObjectiveHmSubMode()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetObjectiveHmSubMode", [this] {
        // Read as the server's enumeration first, since the getter writes that type, and converted
        // to ours afterwards.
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
        // Comes first, so no vector is created when the optics lack the interface.
        auto typed = RequireAs<OpticsOperations>(m_server.Get());
        // Fills a new vector instead of the property's present one, as WriteVector does; the
        // present field of view is not read here.
        ATL::CComPtr<IUnknown> vector = OpticsDetail::NewServerVector();
        WriteServerPoint(vector, fieldOfView);
        CallComMethod(typed.p, &OpticsOperations::SetFullScanFieldOfView, vector.p);
    });
}

std::tuple<Vector2<double>, Vector2<double>, bool> Optics::GetFullScanFieldOfViewRange(std::shared_ptr<IColumnMode> columnMode)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Optics::GetFullScanFieldOfViewRange", [&] {
        auto operations = RequireAs<OpticsOperations>(m_server.Get());
        // Converted before the vectors are created, so a mode that is not ours is refused without
        // creating them. `held` stays in scope until the range has been read.
        MtaComPtr<IUnknown> held = ConvertColumnModeToCom(columnMode);
        // Two distinct objects: a server that fills its arguments in place then gives a minimum
        // and a maximum, not the same object twice.
        ATL::CComPtr<IUnknown> minimum = OpticsDetail::NewServerVector();
        ATL::CComPtr<IUnknown> maximum = OpticsDetail::NewServerVector();
        // Starts as false, so a server that leaves the flag untouched reports the range as not
        // available.
        VARIANT_BOOL available = VARIANT_FALSE;
        auto mode = RequireAs<OpticsLib::IColumnMode>(held.Get());
        // The addresses are taken of the raw members because CComPtr's own operator& asserts that
        // the pointer is still empty, and both already hold a vector.
        CallComMethod(operations.p, &OpticsOperations::GetFullScanFieldOfViewRange, static_cast<IUnknown*>(mode.p), &minimum.p,
                      &maximum.p, &available);
        // The comparison is with 0 because VARIANT_TRUE is -1, not 1. Both points are read
        // whatever the flag says, so callers have to look at the third element before using the
        // first two.
        return std::make_tuple(ReadServerPoint(minimum), ReadServerPoint(maximum), available != 0);
    });
}

double Optics::GetMinimumIlluminatedAreaDiameterForParallelBeam()
{
    // Nothing is cached, here or in the maximum below: the two limits come from separate server
    // calls, and a change of the optics in between can give a pair that does not belong together.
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
