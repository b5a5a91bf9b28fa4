// The field-emission gun, its information, readouts, flashing, state and service objects.
#include "Base/FieldEmissionGun.h"
#include "Base/FactoryRows.h"
#include "Core/EnumCast.h"

#include <RaskGunLib/RaskGunLib.h>
#include <RaskGunServiceLib/RaskGunServiceLib.h>

namespace FegServer = Qyr::Tem::Rask4::Com::RaskGunLib;
namespace FegServiceServer = Qyr::Tem::Rask4::Com::RaskGunServiceLib;

// The target type comes first, the source type second, then the lowest and highest value covered.
// An enumerator added on either side needs its range widened here.
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::FieldEmissionGunTipType, FegServer::enTipType, 0, 2);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::FieldEmissionGunFlashingType, FegServer::enFlashingType, 0, 2);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::FEGState, FegServer::enFegState, 0, 7);
// The service enumerations run the other way, from Kelvo to the server, because they are
// arguments. The monitor status is both read and written, so it is declared in both directions.
QYR_ENUM_CAST_RANGE(FegServiceServer::enSafetyMonitor, Qyr::Tem::Kelvo::SafetyMonitor, 0, 1);
QYR_ENUM_CAST_RANGE(FegServiceServer::enSafetyMonitorStatus, Qyr::Tem::Kelvo::SafetyMonitorStatus, 0, 1);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::SafetyMonitorStatus, FegServiceServer::enSafetyMonitorStatus, 0, 1);
QYR_ENUM_CAST_RANGE(FegServiceServer::enRampingAlgorithm, Qyr::Tem::Kelvo::RampingAlgorithm, 0, 2);

namespace Qyr::Tem::Kelvo::Base {

namespace GunDetail {

// Asks the held object for I ("Not Supported" when it does not answer) and calls one method.
template <typename I, typename Method, typename... Args>
void Call(IUnknown* server, Method method, Args... args)
{
    // The typed pointer is a local that holds the interface until the method has returned. The
    // interface is requested anew on each call, so the wrapper classes need to store nothing but
    // an IUnknown.
    auto typed = RequireAs<I>(server);
    CallComMethod(typed.p, method, args...);
}

template <typename T, typename I, typename Method>
T Read(IUnknown* server, Method method)
{
    // T must be the exact type the server method writes through its last pointer, which is why
    // callers name it: VARIANT_BOOL for a flag, the server's own enumeration for a state.
    // Conversion to the Kelvo type is left to the caller. The value starts zeroed.
    T value{};
    Call<I>(server, method, &value);
    return value;
}

// Calls an object getter of interface I and holds what it hands out (null included).
template <typename I, typename Method>
MtaComPtr<IUnknown> Child(I* typed, Method method)
{
    // A null object is not an error at this level. Support queries turn it into false, while most
    // getters turn it into a "Not Supported" exception.
    return GetObject(typed, method);
}

} // namespace GunDetail

// Adjacent literals join into one wide string: QYR_FEG_NAME(FieldEmissionGunState, GetState)
// becomes L"Qyr::Tem::Kelvo::Base::FieldEmissionGunState::GetState". Both arguments are turned
// into text and are not checked against real names, so a renamed method needs its macro argument
// changed by hand.
#define QYR_FEG_NAME(Class, Operation) L"Qyr::Tem::Kelvo::Base::" #Class "::" #Operation

// ---- information and readouts -------------------------------------------------------------------

FieldEmissionGunInfo::FieldEmissionGunInfo(IUnknown* server) : m_server(server) {}

// The server's value is read in its own enumeration and then cast, with 0 to 2 as the declared
// range.
FieldEmissionGunTipType FieldEmissionGunInfo::GetTipType()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunInfo, GetTipType), [this] {
        return enum_cast<FieldEmissionGunTipType>(
            GunDetail::Read<FegServer::enTipType, FegServer::IFieldEmissionGunInformation>(m_server.Get(),
                                                                                       &FegServer::IFieldEmissionGunInformation::GetTipType));
    });
}

FieldEmissionGunReadouts::FieldEmissionGunReadouts(IUnknown* server) : m_server(server) {}

bool FieldEmissionGunReadouts::GetIsBeamCurrentSupported()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunReadouts, GetIsBeamCurrentSupported), [this] {
        using R = FegServer::IFieldEmissionGunReadouts;
        // A COM true is -1, not 1, so the flag is compared with 0.
        return GunDetail::Read<VARIANT_BOOL, R>(m_server.Get(), &R::IsBeamCurrentSupported) != 0;
    });
}

// Support is asked first, and an unsupported readout throws instead of returning 0, which a caller
// could take for a measured current. Both questions go to the same interface pointer, so the
// object is queried once. Callers that want to avoid the exception can ask
// GetIsBeamCurrentSupported beforehand.
double FieldEmissionGunReadouts::GetBeamCurrent()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunReadouts, GetBeamCurrent), [this] {
        using R = FegServer::IFieldEmissionGunReadouts;
        auto readouts = RequireAs<R>(m_server.Get());
        VARIANT_BOOL supported = 0;
        CallComMethod(readouts.p, &R::IsBeamCurrentSupported, &supported);
        if (supported == 0)
            throw KelvoNotSupportedException("Not Supported");
        double current = 0;
        CallComMethod(readouts.p, &R::GetBeamCurrent, &current);
        return current;
    });
}

// Unlike the beam current, this readout has no support query in front of it; the server's number
// is returned unchanged.
double FieldEmissionGunReadouts::GetEmissionCurrent()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunReadouts, GetEmissionCurrent), [this] {
        using R = FegServer::IFieldEmissionGunReadouts;
        return GunDetail::Read<double, R>(m_server.Get(), &R::GetEmissionCurrent);
    });
}

double FieldEmissionGunReadouts::GetTemperature()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunReadouts, GetTemperature), [this] {
        using R = FegServer::IFieldEmissionGunReadouts;
        // The figure is passed on as the server gives it, without scaling or rounding.
        return GunDetail::Read<double, R>(m_server.Get(), &R::GetTemperature);
    });
}

// ---- flashing -----------------------------------------------------------------------------------

#define QYR_FEG_COMMAND(Class, Interface, Operation, ServerMethod)                                         \
    void Class::Operation()                                                                                \
    {                                                                                                      \
        RunFacade(QYR_FEG_NAME(Class, Operation),                                                          \
                  [this] { GunDetail::Call<Interface>(m_server.Get(), &Interface::ServerMethod); });        \
    }

// The wrapper does not check here that the object answers the flashing interface. An object that
// lacks it shows up at the first method call, as "Not Supported".
FieldEmissionGunFlashing::FieldEmissionGunFlashing(IUnknown* server) : m_server(server) {}

// The advice is read from the server on each call and nothing is remembered here, so a result
// obtained before a flashing should be read again afterwards.
FieldEmissionGunFlashingType FieldEmissionGunFlashing::GetAdvisedFlashing()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunFlashing, GetAdvisedFlashing), [this] {
        using F = FegServer::IFieldEmissionGunFlashing;
        return enum_cast<FieldEmissionGunFlashingType>(GunDetail::Read<FegServer::enFlashingType, F>(m_server.Get(), &F::GetAdvisedFlashing));
    });
}

std::int32_t FieldEmissionGunFlashing::GetHighTemperatureFlashingCount()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunFlashing, GetHighTemperatureFlashingCount), [this] {
        using F = FegServer::IFieldEmissionGunFlashing;
        // The count is kept by the server. It is set back through
        // ResetHighTemperatureFlashingCount of the flashing service, which is a separate wrapper
        // over a separate interface.
        return GunDetail::Read<std::int32_t, F>(m_server.Get(), &F::GetHighTemperatureFlashingCount);
    });
}

// Each line defines one public method without arguments or result that asks the held object for
// the interface and calls the server method. The last two arguments are the Kelvo name and the
// server name; they are equal here but may differ. Starting and waiting are separate calls, and
// this class does not link them: a caller that needs the end of a flashing calls the wait itself.
QYR_FEG_COMMAND(FieldEmissionGunFlashing, FegServer::IFieldEmissionGunFlashing, StartHighTemperatureFlashing, StartHighTemperatureFlashing)
QYR_FEG_COMMAND(FieldEmissionGunFlashing, FegServer::IFieldEmissionGunFlashing, StartLowTemperatureFlashing, StartLowTemperatureFlashing)
QYR_FEG_COMMAND(FieldEmissionGunFlashing, FegServer::IFieldEmissionGunFlashing, WaitForFlashingCompleted, WaitForFlashingCompleted)

FieldEmissionGunFlashingService::FieldEmissionGunFlashingService(IUnknown* server) : m_server(server) {}

// These variants have their own server interface and their own wait. A flashing started here is
// paired with WaitForFlashingNoRampingCompleted, not with WaitForFlashingCompleted of the ordinary
// flashing object.
QYR_FEG_COMMAND(FieldEmissionGunFlashingService, FegServer::IFieldEmissionGunFlashingService, StartHighTemperatureFlashingNoRamping,
                StartHighTemperatureFlashingNoRamping)
QYR_FEG_COMMAND(FieldEmissionGunFlashingService, FegServer::IFieldEmissionGunFlashingService, StartLongHighTemperatureFlashingNoRamping,
                StartLongHighTemperatureFlashingNoRamping)
QYR_FEG_COMMAND(FieldEmissionGunFlashingService, FegServer::IFieldEmissionGunFlashingService, StartLowTemperatureFlashingNoRamping,
                StartLowTemperatureFlashingNoRamping)
QYR_FEG_COMMAND(FieldEmissionGunFlashingService, FegServer::IFieldEmissionGunFlashingService, WaitForFlashingNoRampingCompleted,
                WaitForFlashingNoRampingCompleted)
QYR_FEG_COMMAND(FieldEmissionGunFlashingService, FegServer::IFieldEmissionGunFlashingService, ResetHighTemperatureFlashingCount,
                ResetHighTemperatureFlashingCount)

FieldEmissionGunFilamentService::FieldEmissionGunFilamentService(IUnknown* server) : m_server(server) {}

// This is the single value the filament service offers, read fresh from the server and returned as
// it stands.
double FieldEmissionGunFilamentService::GetMeasuredCurrent()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunFilamentService, GetMeasuredCurrent), [this] {
        using S = FegServer::IFieldEmissionGunFilamentService;
        return GunDetail::Read<double, S>(m_server.Get(), &S::GetMeasuredCurrent);
    });
}

// ---- state and state service --------------------------------------------------------------------

FieldEmissionGunState::FieldEmissionGunState(IUnknown* server) : m_server(server) {}

// The eight server states, 0 to 7, map to FEGState. This is the gun's own state; the precondition
// check of the register store looks at the alignments state of the source instead.
FEGState FieldEmissionGunState::GetState()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunState, GetState), [this] {
        using S = FegServer::IFieldEmissionGunState;
        return enum_cast<FEGState>(GunDetail::Read<FegServer::enFegState, S>(m_server.Get(), &S::GetState));
    });
}

std::int32_t FieldEmissionGunState::GetRemainingRampingTime()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunState, GetRemainingRampingTime), [this] {
        using S = FegServer::IFieldEmissionGunState;
        // The number is returned as the server counts it; no unit is applied and no elapsed time
        // is subtracted here.
        return GunDetail::Read<std::int32_t, S>(m_server.Get(), &S::GetRemainingRampingTime);
    });
}

// Starts and waits come in pairs: StartPoweringOn with WaitForPoweredOn, StartPoweringOff with
// WaitForPoweredOff, StartRampingUp with WaitForOperate. StartRampingDown has no wait of its own
// in this class, so its progress is followed through GetState or GetRemainingRampingTime. The
// wrapper checks no order between the calls.
QYR_FEG_COMMAND(FieldEmissionGunState, FegServer::IFieldEmissionGunState, StartPoweringOn, StartPoweringOn)
QYR_FEG_COMMAND(FieldEmissionGunState, FegServer::IFieldEmissionGunState, WaitForPoweredOn, WaitForPoweredOn)
QYR_FEG_COMMAND(FieldEmissionGunState, FegServer::IFieldEmissionGunState, StartPoweringOff, StartPoweringOff)
QYR_FEG_COMMAND(FieldEmissionGunState, FegServer::IFieldEmissionGunState, WaitForPoweredOff, WaitForPoweredOff)
QYR_FEG_COMMAND(FieldEmissionGunState, FegServer::IFieldEmissionGunState, StartRampingUp, StartRampingUp)
QYR_FEG_COMMAND(FieldEmissionGunState, FegServer::IFieldEmissionGunState, StartRampingDown, StartRampingDown)
QYR_FEG_COMMAND(FieldEmissionGunState, FegServer::IFieldEmissionGunState, WaitForOperate, WaitForOperate)

FieldEmissionGunStateService::FieldEmissionGunStateService(IUnknown* server) : m_server(server) {}

// The interface comes from the separate service library, so a gun can answer the ordinary state
// interface and still refuse this one. The interface is requested before the argument is
// converted, so a missing service is reported first. The monitor is cast towards the server and
// the status back from it.
SafetyMonitorStatus FieldEmissionGunStateService::GetSafetyMonitorStatus(SafetyMonitor monitor)
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunStateService, GetSafetyMonitorStatus), [this, monitor] {
        using S = FegServiceServer::IFieldEmissionGunStateService;
        auto service = RequireAs<S>(m_server.Get());
        const auto serverMonitor = enum_cast<FegServiceServer::enSafetyMonitor>(monitor);
        FegServiceServer::enSafetyMonitorStatus status{};
        CallComMethod(service.p, &S::GetSafetyMonitorStatus, serverMonitor, &status);
        return enum_cast<SafetyMonitorStatus>(status);
    });
}

// Both arguments are converted before the call, so a conversion that fails leaves the monitor as
// it was.
void FieldEmissionGunStateService::SetSafetyMonitorStatus(SafetyMonitor monitor, SafetyMonitorStatus status)
{
    RunFacade(QYR_FEG_NAME(FieldEmissionGunStateService, SetSafetyMonitorStatus), [this, monitor, status] {
        using S = FegServiceServer::IFieldEmissionGunStateService;
        auto service = RequireAs<S>(m_server.Get());
        const auto serverMonitor = enum_cast<FegServiceServer::enSafetyMonitor>(monitor);
        const auto serverStatus = enum_cast<FegServiceServer::enSafetyMonitorStatus>(status);
        CallComMethod(service.p, &S::SetSafetyMonitorStatus, serverMonitor, serverStatus);
    });
}

// The algorithm is cast within its declared range of 0 to 2, while the value is handed on
// unchanged. The end of this ramping is awaited with WaitForRampingNoFlashingCompleted below, not
// with WaitForOperate of the state object.
void FieldEmissionGunStateService::StartRampingNoFlashing(RampingAlgorithm algorithm, double value)
{
    RunFacade(QYR_FEG_NAME(FieldEmissionGunStateService, StartRampingNoFlashing), [this, algorithm, value] {
        using S = FegServiceServer::IFieldEmissionGunStateService;
        auto service = RequireAs<S>(m_server.Get());
        CallComMethod(service.p, &S::StartRampingNoFlashing, enum_cast<FegServiceServer::enRampingAlgorithm>(algorithm), value);
    });
}

QYR_FEG_COMMAND(FieldEmissionGunStateService, FegServiceServer::IFieldEmissionGunStateService, WaitForRampingNoFlashingCompleted,
                WaitForRampingNoFlashingCompleted)

#undef QYR_FEG_COMMAND

// ---- gun service --------------------------------------------------------------------------------

namespace GunDetail {

// A service object of the gun service: `method` of the gun-service interface hands out its server
// object; `missing` is the text when that interface or the object is absent.
template <typename T, typename Method>
T& ServiceChild(OnceCache<T>& cache, IUnknown* server, Method method, const char* missing)
{
    // The work is done inside the cache's factory, so an absent service leaves as an exception and
    // no wrapper is made. Two texts are possible: the fixed one when the gun service interface
    // itself is absent, and `missing` when the getter hands out null. The object is not asked here
    // for the interface that T uses; ServiceOffers does that.
    return cache.Get([&] {
        auto service = RequireAs<FegServer::IFieldEmissionGunService>(server,
                                                                      "Not Supported. FieldEmissionGunService is available as of 7.4.");
        MtaComPtr<IUnknown> object = Child(service.p, method);
        if (!object.Get())
            throw KelvoNotSupportedException(missing);
        return std::make_shared<T>(object.Get());
    });
}

// Whether the gun service hands out an object that answers I.
template <typename I, typename Method>
bool ServiceOffers(IUnknown* server, Method method)
{
    // This is the counterpart of ServiceChild that does not throw for an absent interface. It also
    // goes one step further and asks the object for I, so a non-null object of the wrong kind
    // counts as unsupported. The object is fetched just for the question and is not put in the
    // cache.
    auto service = QueryAs<FegServer::IFieldEmissionGunService>(server);
    if (!service)
        return false;
    MtaComPtr<IUnknown> object = Child(service.p, method);
    return QueryAs<I>(object.Get()) != nullptr;
}

} // namespace GunDetail

// The pointer is the gun object itself, seen through its service interface; FieldEmissionGun
// passes it on as a plain IUnknown, and the helpers above query it again.
FieldEmissionGunService::FieldEmissionGunService(IUnknown* server) : m_server(server) {}
FieldEmissionGunService::~FieldEmissionGunService() = default;

bool FieldEmissionGunService::IsFieldEmissionGunFilamentServiceSupported()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunService, IsFieldEmissionGunFilamentServiceSupported), [this] {
        // The interface asked about must be the one the wrapper later uses, otherwise the answer
        // says nothing about the calls that follow.
        return GunDetail::ServiceOffers<FegServer::IFieldEmissionGunFilamentService>(
            m_server.Get(), &FegServer::IFieldEmissionGunService::GetFilamentServiceObject);
    });
}

IFieldEmissionGunFilamentService& FieldEmissionGunService::GetFieldEmissionGunFilamentService()
{
    // The explicit return type is needed: without it the lambda would deduce the concrete class by
    // value and return a copy instead of the cached object.
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunService, GetFieldEmissionGunFilamentService), [this]() -> IFieldEmissionGunFilamentService& {
        return GunDetail::ServiceChild(m_filamentService, m_server.Get(), &FegServer::IFieldEmissionGunService::GetFilamentServiceObject,
                                       "Not Supported. FieldEmissionGunFilamentService is available as of 7.4.");
    });
}

bool FieldEmissionGunService::IsFieldEmissionGunFlashingServiceSupported()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunService, IsFieldEmissionGunFlashingServiceSupported), [this] {
        // False covers three cases alike: no gun service interface, a null flashing service
        // object, or an object without the flashing service interface.
        return GunDetail::ServiceOffers<FegServer::IFieldEmissionGunFlashingService>(
            m_server.Get(), &FegServer::IFieldEmissionGunService::GetFlashingServiceObject);
    });
}

IFieldEmissionGunFlashingService& FieldEmissionGunService::GetFieldEmissionGunFlashingService()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunService, GetFieldEmissionGunFlashingService), [this]() -> IFieldEmissionGunFlashingService& {
        // The flashing service has its own cache, so fetching it neither creates nor needs the
        // filament or state service.
        return GunDetail::ServiceChild(m_flashingService, m_server.Get(), &FegServer::IFieldEmissionGunService::GetFlashingServiceObject,
                                       "Not Supported. FieldEmissionGunFlashingService is available as of 7.4.");
    });
}

bool FieldEmissionGunService::IsFieldEmissionGunStateServiceSupported()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunService, IsFieldEmissionGunStateServiceSupported), [this] {
        // The getter belongs to the gun library, but the interface it must answer is defined in
        // the service library, hence the two namespaces in one call.
        return GunDetail::ServiceOffers<FegServiceServer::IFieldEmissionGunStateService>(
            m_server.Get(), &FegServer::IFieldEmissionGunService::GetStateServiceObject);
    });
}

IFieldEmissionGunStateService& FieldEmissionGunService::GetFieldEmissionGunStateService()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGunService, GetFieldEmissionGunStateService), [this]() -> IFieldEmissionGunStateService& {
        // The text names 7.5 here, whereas the gun service itself and its other two objects are
        // announced for 7.4.
        return GunDetail::ServiceChild(m_stateService, m_server.Get(), &FegServer::IFieldEmissionGunService::GetStateServiceObject,
                                       "Not Supported. FieldEmissionGunStateService is available as of 7.5.");
    });
}

// ---- the gun ------------------------------------------------------------------------------------

namespace GunDetail {
constexpr const char* kGunMissing = "Not Supported. FieldEmissionGun is available as of 7.3.";

// The object of gun method `method`, or null; a gun without its interface is kGunMissing when
// `required`, else null.
template <typename Method>
MtaComPtr<IUnknown> GunChild(IUnknown* gun, Method method)
{
    // There is no optional mode: a gun without IFieldEmissionGun throws kGunMissing. A null result
    // therefore means that the gun exists but handed out no object, and the caller chooses how to
    // report it.
    auto typed = RequireAs<FegServer::IFieldEmissionGun>(gun, kGunMissing);
    return Child(typed.p, method);
}

template <typename Method>
bool GunChildOffered(IUnknown* gun, Method method)
{
    // The test ends at a non-null object and does not look at what the object answers. It serves
    // the information and readout objects; flashing and state use the stricter GunChildAnswers.
    auto typed = QueryAs<FegServer::IFieldEmissionGun>(gun);
    return typed && Child(typed.p, method).Get() != nullptr;
}

template <typename I, typename Method>
bool GunChildAnswers(IUnknown* gun, Method method)
{
    // An object can exist on a server that does not implement the wanted interface, so being
    // non-null is not enough here. Both a missing gun interface and a missing child interface give
    // false, without an exception.
    auto typed = QueryAs<FegServer::IFieldEmissionGun>(gun);
    if (!typed)
        return false;
    MtaComPtr<IUnknown> child = Child(typed.p, method);
    return QueryAs<I>(child.Get()) != nullptr;
}

// A sub-object made directly from the object of gun method `method`; an empty object is `missing`.
template <typename T, typename Method>
T& GunSubObject(OnceCache<T>& cache, IUnknown* gun, Method method, const char* missing)
{
    // The same pattern as ServiceChild, one level higher: fetch, refuse null with the caller's
    // text, wrap. A gun without its interface is reported by GunChild with kGunMissing before
    // `missing` comes into play.
    return cache.Get([&] {
        MtaComPtr<IUnknown> object = GunChild(gun, method);
        if (!object.Get())
            throw KelvoNotSupportedException(missing);
        return std::make_shared<T>(object.Get());
    });
}
} // namespace GunDetail

FieldEmissionGun::FieldEmissionGun(IUnknown* gun) : m_gun(gun) {}
FieldEmissionGun::~FieldEmissionGun() = default;

bool FieldEmissionGun::IsFieldEmissionGunServiceSupported()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGun, IsFieldEmissionGunServiceSupported), [this] {
        auto gun = QueryAs<FegServer::IFieldEmissionGun>(m_gun.Get());
        // The service is not a child object with a getter but a second interface on the gun, so
        // both interfaces are queried on the same object. The first test keeps an object that is
        // no gun from being reported as offering a service.
        return gun && QueryAs<FegServer::IFieldEmissionGunService>(gun.p) != nullptr;
    });
}

IFieldEmissionGunService& FieldEmissionGun::GetFieldEmissionGunService()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGun, GetFieldEmissionGunService), [this]() -> IFieldEmissionGunService& {
        // A missing gun interface is reported with the 7.3 text and a missing service interface
        // with the 7.4 text, so the message shows which of the two is absent.
        return m_service.Get([this] {
            auto gun = RequireAs<FegServer::IFieldEmissionGun>(m_gun.Get(), GunDetail::kGunMissing);
            auto service = RequireAs<FegServer::IFieldEmissionGunService>(
                gun.p, "Not Supported. FieldEmissionGunService is available as of 7.4.");
            // The service pointer is held as a plain IUnknown, the form in which the wrapper's
            // constructor takes its server object.
            MtaComPtr<IUnknown> held(static_cast<IUnknown*>(service.p));
            return std::make_shared<FieldEmissionGunService>(held.Get());
        });
    });
}

bool FieldEmissionGun::IsFieldEmissionGunInfoSupported()
{
    // A true result means that the gun hands out an information object. Whether that object
    // answers the interface for the tip type is settled when GetTipType is called.
    return RunFacade(QYR_FEG_NAME(FieldEmissionGun, IsFieldEmissionGunInfoSupported),
                     [this] { return GunDetail::GunChildOffered(m_gun.Get(), &FegServer::IFieldEmissionGun::GetInformationObject); });
}

IFieldEmissionGunInfo& FieldEmissionGun::GetFieldEmissionGunInfo()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGun, GetFieldEmissionGunInfo), [this]() -> IFieldEmissionGunInfo& {
        return GunDetail::GunSubObject(m_info, m_gun.Get(), &FegServer::IFieldEmissionGun::GetInformationObject,
                                       "Not Supported. FieldEmissionGunInfo is available as of 7.3.");
    });
}

bool FieldEmissionGun::IsFieldEmissionGunReadoutsSupported()
{
    // This concerns the readouts object as a whole. Beam current has a further support flag of its
    // own, so true here does not promise that GetBeamCurrent works.
    return RunFacade(QYR_FEG_NAME(FieldEmissionGun, IsFieldEmissionGunReadoutsSupported),
                     [this] { return GunDetail::GunChildOffered(m_gun.Get(), &FegServer::IFieldEmissionGun::GetReadoutsObject); });
}

IFieldEmissionGunReadouts& FieldEmissionGun::GetFieldEmissionGunReadouts()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGun, GetFieldEmissionGunReadouts), [this]() -> IFieldEmissionGunReadouts& {
        // As with the other getters, the reference refers to an object held through this gun's
        // cache, so callers should not keep it beyond the gun.
        return GunDetail::GunSubObject(m_readouts, m_gun.Get(), &FegServer::IFieldEmissionGun::GetReadoutsObject,
                                       "Not Supported. FieldEmissionGunReadouts is available as of 7.3.");
    });
}

bool FieldEmissionGun::IsFieldEmissionGunFlashingSupported()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGun, IsFieldEmissionGunFlashingSupported), [this] {
        // The child must answer the flashing interface, the one the commands of
        // FieldEmissionGunFlashing request on each call.
        return GunDetail::GunChildAnswers<FegServer::IFieldEmissionGunFlashing>(m_gun.Get(), &FegServer::IFieldEmissionGun::GetFlashingObject);
    });
}

IFieldEmissionGunFlashing& FieldEmissionGun::GetFieldEmissionGunFlashing()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGun, GetFieldEmissionGunFlashing), [this]() -> IFieldEmissionGunFlashing& {
        // This getter differs from its neighbours: the object goes straight to
        // Factory::MakeChecked and is not tested for null here, so no text of its own is given for
        // an absent flashing object.
        return m_flashing.Get([this] {
            return Factory::MakeChecked<FieldEmissionGunFlashing>(
                GunDetail::GunChild(m_gun.Get(), &FegServer::IFieldEmissionGun::GetFlashingObject));
        });
    });
}

bool FieldEmissionGun::IsFieldEmissionGunStateSupported()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGun, IsFieldEmissionGunStateSupported), [this] {
        // The ordinary state interface is tested here. The state service is a different object,
        // reached through the gun service and queried there.
        return GunDetail::GunChildAnswers<FegServer::IFieldEmissionGunState>(m_gun.Get(), &FegServer::IFieldEmissionGun::GetStateObject);
    });
}

IFieldEmissionGunState& FieldEmissionGun::GetFieldEmissionGunState()
{
    return RunFacade(QYR_FEG_NAME(FieldEmissionGun, GetFieldEmissionGunState), [this]() -> IFieldEmissionGunState& {
        // The text names 7.4 although the gun interface is announced for 7.3, so a gun may be
        // present and still hand out no state object. Asking IsFieldEmissionGunStateSupported
        // first avoids the exception.
        return GunDetail::GunSubObject(m_state, m_gun.Get(), &FegServer::IFieldEmissionGun::GetStateObject,
                                       "Not Supported. FieldEmissionGunState is available as of 7.4.");
    });
}

#undef QYR_FEG_NAME

} // namespace Qyr::Tem::Kelvo::Base
