// The column facade and its event sink.
#include "Base/Column.h"
#include "Base/FactoryRows.h"
#include "Base/Instrument.h"
#include "Base/RegistryKey.h"
#include "Base/ServerValues.h"
#include "Core/FacadeLog.h"

#include <Keelson/Logging.h>
#include <RaskOpticsLib/RaskColumnDevices.h>
#include <RaskOpticsLib/RaskColumnMode.h>

#include <ocidl.h>

#include <sstream>
#include <stdexcept>

namespace OpticsLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

namespace Qyr::Tem::Kelvo::Base {

// ---- sink -----------------------------------------------------------------------------------

HRESULT ColumnComEventHandler::Event1(std::intptr_t value) { return Deliver<0>(L"Qyr::Tem::Kelvo::Base::ColumnComEventHandler::Event1", value); }
// The slots count from zero while the names count from one, so Event2 goes to slot 1 and Event5 to
// slot 4.
HRESULT ColumnComEventHandler::Event2(double value) { return Deliver<1>(L"Qyr::Tem::Kelvo::Base::ColumnComEventHandler::Event2", value); }
HRESULT ColumnComEventHandler::Event3(std::int32_t first, std::int32_t second)
{
    return Deliver<2>(L"Qyr::Tem::Kelvo::Base::ColumnComEventHandler::Event3", first, second);
}
HRESULT ColumnComEventHandler::ColumnStateChanged(VARIANT_BOOL value)
{
    // Passes the raw 16-bit value on without reducing it to a bool; OnColumnStateChanged decides
    // what counts as true.
    return Deliver<3>(L"Qyr::Tem::Kelvo::Base::ColumnComEventHandler::ColumnStateChanged", static_cast<short>(value));
}
HRESULT ColumnComEventHandler::Event5(std::int16_t value) { return Deliver<4>(L"Qyr::Tem::Kelvo::Base::ColumnComEventHandler::Event5", value); }

// The index must match the Deliver<3> in ColumnStateChanged; with another one the callback would
// be tied to a different event.
void ColumnComEventHandler::SetColumnStateCallback(std::function<void(short)> callback) { SetCallback<3>(std::move(callback)); }

// ---- column ---------------------------------------------------------------------------------

namespace ColumnDetail {
// The column control object that the access interface hands out; none is "Not Supported".
MtaComPtr<IUnknown> ControlObject(IUnknown* column)
{
    // Both steps can fail: the column may lack the access interface, or the getter may hand out no
    // object. Either way the caller gets an exception and never a null pointer.
    auto access = RequireAs<OpticsLib::IColumnAccess>(column);
    auto control = GetObject(access.p, &OpticsLib::IColumnAccess::GetControl);
    if (!control)
        throw KelvoNotSupportedException("Not Supported");
    return control;
}
// The column control interface: access interface, control object, control interface; any of
// them missing is "Not Supported".
ATL::CComPtr<OpticsLib::IColumnControl> ControlInterface(IUnknown* column)
{
    // The local keeps the control object referenced while it is queried; the returned interface
    // pointer then carries its own reference.
    auto control = ControlObject(column);
    return RequireAs<OpticsLib::IColumnControl>(control.Get());
}
} // namespace ColumnDetail

// The instrument is a plain pointer that the column stores and hands on to the stage and the
// optics, so it must outlive all three. The server work runs in one piece on the multithreaded
// apartment.
Column::Column(IUnknown* server, IInstrument* instrument) : m_server(server), m_instrument(instrument)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Column::Column";
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([this] {
            auto control = ColumnDetail::ControlObject(m_server.Get());
            ATL::CComPtr<Qyr::CComObjectEx<ColumnComEventHandler>> sink = Qyr::CreateComObjectEx<ColumnComEventHandler>();
            // The local sink pointer ends with this lambda; this member holds the reference that
            // keeps the sink alive afterwards.
            m_sinkReference = sink->GetUnknown();
            m_sink = sink;
            // Installed before the advise, so the first event the server sends already finds its
            // callback.
            m_sink->SetColumnStateCallback([this](short value) { OnColumnStateChanged(value); });
            // The connection is made on the control object, not on the column itself, so every
            // unadvise has to fetch the control object again.
            m_sink->Advise(control.Get());
            // This can still throw after the advise has succeeded, which is one reason why the
            // catch block below has to unadvise.
            m_latencyManager = Instrument::GetInstance()->GetLatencyManager();
        });
    } catch (...) {
        // No column is made: an advised sink is unadvised, and no event reaches this object.
        if (m_sink) {
            // The destructor does not run for a column whose constructor throws, so its cleanup is
            // repeated here. Callbacks go first because they hold a raw this.
            m_sink->ClearCallbacks();
            // A failure of the cleanup is swallowed. Once the inner handler ends, the current
            // exception is again the one that stopped the construction, and HandleException deals
            // with that one.
            try {
                MultiThreadedApartment::GetInstance()->Invoke([this] {
                    auto access = QueryAs<OpticsLib::IColumnAccess>(m_server.Get());
                    ATL::CComPtr<IUnknown> control;
                    // Calls the getter directly and tests its result, since a throw here would
                    // serve no purpose: without a control object there is nothing to unadvise
                    // from.
                    if (access && SUCCEEDED(access->GetControl(&control)) && control)
                        m_sink->Unadvise(control);
                });
            } catch (...) {
            }
        }
        HandleException(name, true);
    }
}

// Silences the sink first and only then disconnects it, so events that arrive while the unadvise
// is under way no longer reach this column.
Column::~Column()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Column::~Column";
    if (m_sink)
        m_sink->ClearCallbacks();   // from here on no event reaches this column
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([this] {
            // QueryAs is used here because a missing interface is no error during teardown; the
            // unadvise is simply skipped.
            auto access = QueryAs<OpticsLib::IColumnAccess>(m_server.Get());
            if (!access || !m_sink)
                return;
            ATL::CComPtr<IUnknown> control;
            // A failing getter, or one that hands out no object, only skips the unadvise.
            if (FAILED(access->GetControl(&control)) || !control)
                return;
            m_sink->Unadvise(control);
        });
    } catch (...) {
        // The false flag marks a teardown failure, which must not leave the destructor.
        HandleException(name, false);
    }
}

void Column::BlankBeam()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Column::BlankBeam", [this] {
        // Comes before the recording, so a column without the control interface fails without
        // leaving an operation in the latency records.
        auto control = ColumnDetail::ControlInterface(m_server.Get());
        // Recorded before the server call, so an operation the server then refuses has been
        // recorded too. UnBlankBeam, SetMode and SetScanRotation keep the same order.
        RecordOperation(m_latencyManager, "Column", "BlankBeam");
        CallComMethod(control.p, &OpticsLib::IColumnControl::Blank);
    });
}

void Column::UnBlankBeam()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Column::UnBlankBeam", [this] {
        auto control = ColumnDetail::ControlInterface(m_server.Get());
        RecordOperation(m_latencyManager, "Column", "UnBlankBeam");
        CallComMethod(control.p, &OpticsLib::IColumnControl::Unblank);
    });
}

bool Column::IsBlanked()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::IsBlanked", [this] {
        auto control = ColumnDetail::ControlInterface(m_server.Get());
        VARIANT_BOOL blanked = VARIANT_FALSE;
        CallComMethod(control.p, &OpticsLib::IColumnControl::IsBlanked, &blanked);
        // Any nonzero answer counts as blanked, whereas ZoomModeAvailable accepts only
        // VARIANT_TRUE. An answer of 1 would be true here and false there.
        return blanked != 0;
    });
}

IBlankerShutter& Column::GetBlankerShutter()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::GetBlankerShutter", [this]() -> IBlankerShutter& {
        // The lambda makes the shutter facade when the cache asks for it. The caller gets a plain
        // reference with no ownership, so it must not be used after the column is gone; the other
        // getters that return references work the same way.
        return m_blankerShutter.Get([this] {
            auto control = ColumnDetail::ControlInterface(m_server.Get());
            MtaComPtr<IUnknown> shutter = GetObject(control.p, &OpticsLib::IColumnControl::GetBlankerShutter);
            return std::make_shared<BlankerShutter>(shutter.Get());
        });
    });
}

IStage& Column::GetStage()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::GetStage", [this]() -> IStage& {
        return m_stage.Get([this] {
            // The second argument is the error text for a column without the access interface,
            // used in place of the general one.
            auto access = RequireAs<OpticsLib::IColumnAccess>(m_server.Get(), "pColumn  is  nullptr");
            // The stage also receives the instrument pointer, as the optics does further down; the
            // source does not need it.
            return Factory::MakeChecked<Stage>(GetObject(access.p, &OpticsLib::IColumnAccess::GetStage), m_instrument);
        });
    });
}

IBeamStopper& Column::GetBeamStopper()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::GetBeamStopper", [this]() -> IBeamStopper& {
        // The access interface is asked first, before the cache is looked at.
        auto access = RequireAs<OpticsLib::IColumnAccess>(m_server.Get(), "Not Supported. BeamStopper is available as of 7.0.");
        // Captures access by reference, which works because the lambda runs inside Get, while
        // access is still in scope.
        return m_beamStopper.Get([&] {
            MtaComPtr<IUnknown> control = GetObject(access.p, &OpticsLib::IColumnAccess::GetControl);
            // From here on the column itself is known to be usable; what may be missing is the
            // extended control or the stopper, and both are reported with the shorter text.
            auto extended = RequireAs<OpticsLib::IColumnControlExtended>(control.Get(), "Not Supported.");
            MtaComPtr<IUnknown> stopper = GetObject(extended.p, &OpticsLib::IColumnControlExtended::GetBeamStopper);
            if (!stopper.Get())
                throw KelvoNotSupportedException("Not Supported.");
            return std::make_shared<BeamStopper>(stopper.Get());
        });
    });
}

// Follows the same path as GetBeamStopper, but a missing interface gives false instead of an
// exception. Callers can ask here first and avoid the error.
bool Column::IsBeamStopperSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::IsBeamStopperSupported", [this] {
        auto access = QueryAs<OpticsLib::IColumnAccess>(m_server.Get());
        if (!access)
            return false;
        MtaComPtr<IUnknown> control = GetObject(access.p, &OpticsLib::IColumnAccess::GetControl);
        auto extended = QueryAs<OpticsLib::IColumnControlExtended>(control.Get());
        if (!extended)
            return false;
        MtaComPtr<IUnknown> stopper = GetObject(extended.p, &OpticsLib::IColumnControlExtended::GetBeamStopper);
        // The object must answer for the IBeamStopper interface; merely being handed out is not
        // enough for a true.
        return QueryAs<OpticsLib::IBeamStopper>(stopper.Get()) != nullptr;
    });
}

void Column::SetMode(std::shared_ptr<IColumnMode> mode)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Column::SetMode", [this, &mode] {
        auto control = ColumnDetail::ControlInterface(m_server.Get());
        // This owns the server object behind the facade for the length of the call, so the mode
        // cannot go away while the server is being given it.
        MtaComPtr<IUnknown> held = ConvertColumnModeToCom(mode);
        auto serverMode = RequireAs<OpticsLib::IColumnMode>(held.Get());
        // Recorded only after the mode has been converted and its interface found, so an unusable
        // mode leaves no record.
        RecordOperation(m_latencyManager, "Column", "SetColumnMode");
        CallComMethod(control.p, &OpticsLib::IColumnControl::SetColumnMode, static_cast<IUnknown*>(serverMode.p));
    });
}

bool Column::ZoomModeAvailable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::ZoomModeAvailable", [this] {
        auto control = ColumnDetail::ControlInterface(m_server.Get());
        VARIANT_BOOL available = VARIANT_FALSE;
        CallComMethod(control.p, &OpticsLib::IColumnControl::ZoomModeAvailable, &available);
        // Only VARIANT_TRUE, which is -1, counts as available; any other value is false.
        return available == VARIANT_TRUE;
    });
}

// Lorentz has to pass two tests on this side before the server is asked; every other mode goes
// straight to the server. Where Lorentz is configured but the operating mode is not ZIV, the
// answer is false and the server's IsObjectiveModeAllowed is not called.
bool Column::IsObjectiveModeAllowed(ObjectiveMode objectiveMode)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::IsObjectiveModeAllowed", [this, objectiveMode] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::Column::IsObjectiveModeAllowed"), "objectiveMode", objectiveMode);
        if (objectiveMode == ObjectiveMode::Lorentz) {
            // The configuration is tested first, so an instrument without Lorentz is answered
            // without reading the column mode.
            if (!m_instrument->GetConfiguration().IsLorentzModeAvailable())
                return false;
            // GetMode makes a fresh facade, so this reads the mode the column has now and not one
            // remembered from earlier.
            if (GetMode()->GetColumnOperatingMode() != ColumnOperatingMode::ZIV)
                return false;
        }
        auto access = RequireAs<OpticsLib::IColumnAccess>(m_server.Get());
        MtaComPtr<IUnknown> controlObject = GetObject(access.p, &OpticsLib::IColumnAccess::GetControl);
        // QueryAs leaves a missing interface as null for the moment, so the mode can be converted
        // before that null is turned into an error.
        auto control = QueryAs<OpticsLib::IColumnControl>(controlObject.Get());
        // Converted before the interface is tested: a bad value is the cast failure, not "Not Supported".
        const auto serverMode = ConvertObjectiveModeToCom(objectiveMode);
        if (!control)
            throw KelvoNotSupportedException("Not Supported");
        VARIANT_BOOL allowed = VARIANT_FALSE;
        CallComMethod(control.p, &OpticsLib::IColumnControl::IsObjectiveModeAllowed, serverMode, &allowed);
        return allowed == VARIANT_TRUE;
    });
}

// The presence of the server's collection is the answer. A column without the access interface is
// an error here, not a false.
bool Column::HasAutomaticApertures()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::HasAutomaticApertures", [this] {
        auto access = RequireAs<OpticsLib::IColumnAccess>(m_server.Get());
        MtaComPtr<IUnknown> collection = GetObject(access.p, &OpticsLib::IColumnAccess::GetApertureMechanismCollection);
        return collection.Get() != nullptr;
    });
}

IApertureMechanismCollection& Column::GetApertureMechanismCollection()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::GetApertureMechanismCollection", [this]() -> IApertureMechanismCollection& {
        return m_apertureMechanisms.Get([this] {
            auto access = RequireAs<OpticsLib::IColumnAccess>(m_server.Get());
            MtaComPtr<IUnknown> collection = GetObject(access.p, &OpticsLib::IColumnAccess::GetApertureMechanismCollection);
            // The same null that makes HasAutomaticApertures return false is an exception here, so
            // callers should ask that method first.
            if (!collection.Get())
                throw KelvoNotSupportedException("Not Supported");
            return std::make_shared<ApertureMechanismCollection>(collection.Get());
        });
    });
}

// Asks the server first and turns to the registry only when no answer can be had: no access
// interface, no features interface, or a failed call. A false from the server is an answer and
// ends the search.
bool Column::HasFringeFreeIllumination()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::HasFringeFreeIllumination", [this] {
        if (auto access = QueryAs<OpticsLib::IColumnAccess>(m_server.Get())) {
            MtaComPtr<IUnknown> control = GetObject(access.p, &OpticsLib::IColumnAccess::GetControl);
            if (auto features = QueryAs<OpticsLib::IColumnFeatures>(control.Get())) {
                VARIANT_BOOL available = VARIANT_FALSE;
                // Called directly, not through CallComMethod, so that a failure falls through to
                // the registry instead of throwing.
                if (SUCCEEDED(features->IsFeatureAvailable(5, &available)))
                    return available == VARIANT_TRUE;
            }
        }
        // The server does not answer: the configuration value in the registry.
        auto logger = Logging::Logger::GetInstance();
        logger->WriteInfo(L"Column", std::string("Using registry fallback to determine if FringeFreeIllumination is supported."));
        // Wow6432Node is where 64-bit Windows keeps the registry data of 32-bit programs; naming
        // it in the path makes a 64-bit process read that part.
        const std::string path = "SOFTWARE\\Wow6432Node\\Qyr\\Configuration";
        HKEY probe = nullptr;
        // Opened once just to see whether the key can be read. If it cannot, the answer is false
        // without a warning, and there is no handle to close.
        if (RegistryKey::OpenKey(LocalMachineKey.Predefined(), path.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS)
            return false;
        // The probe has done its work; it is closed before the key is opened again as a
        // RegistryKey object for reading the value.
        RegistryKey::Close(probe);
        RegistryKey key = OpenRegistryKey(LocalMachineKey.Predefined(), path, 0, KEY_READ);
        try {
            // Here the key exists but the value may be absent or unreadable. A std::runtime_error
            // from the read becomes a warning and false; other exceptions go on to RunFacade.
            return RegistryValue(key, "FringeFree").ReadBool();
        } catch (const std::runtime_error& e) {
            logger->WriteWarning(L"Column", std::string("FringeFree key not available in registry, return false by default. Error message: ") + e.what());
            return false;
        }
    });
}

void Column::SetScanRotation(double angle)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Column::SetScanRotation", [this, angle] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::Column::SetScanRotation"), "angle", angle);
        auto control = ColumnDetail::ControlInterface(m_server.Get());
        RecordOperation(m_latencyManager, "Column", "SetScanRotation");
        // The angle is passed on exactly as given, with no unit conversion or range check, and
        // GetScanRotation returns the server's value in the same way.
        CallComMethod(control.p, &OpticsLib::IColumnControl::SetScanRotation, angle);
    });
}

double Column::GetScanRotation()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::GetScanRotation", [this] {
        auto control = ColumnDetail::ControlInterface(m_server.Get());
        double angle = 0;
        CallComMethod(control.p, &OpticsLib::IColumnControl::GetScanRotation, &angle);
        return angle;
    });
}

ISource& Column::GetSource()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::GetSource", [this]() -> ISource& {
        return m_source.Get([this] {
            auto access = RequireAs<OpticsLib::IColumnAccess>(m_server.Get());
            return Factory::MakeChecked<Source>(GetObject(access.p, &OpticsLib::IColumnAccess::GetSource));
        });
    });
}

IOptics& Column::GetOptics()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::GetOptics", [this]() -> IOptics& {
        return m_optics.Get([this] {
            auto access = RequireAs<OpticsLib::IColumnAccess>(m_server.Get());
            // The instrument pointer is handed on unowned, so it has to stay valid for as long as
            // the optics is in use.
            return Factory::MakeChecked<Base::Optics>(GetObject(access.p, &OpticsLib::IColumnAccess::GetOptics), m_instrument);
        });
    });
}

INormalization& Column::GetNormalization()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::GetNormalization", [this]() -> INormalization& {
        return m_normalization.Get([this] {
            // Takes the same two steps as ControlInterface; a missing control object or interface
            // is "Not Supported" here as well.
            auto control = ColumnDetail::ControlObject(m_server.Get());
            auto typed = RequireAs<OpticsLib::IColumnControl>(control.Get());
            MtaComPtr<IUnknown> normalization = GetObject(typed.p, &OpticsLib::IColumnControl::GetNormalization);
            return std::make_shared<Normalization>(normalization.Get());
        });
    });
}

std::shared_ptr<IColumnMode> Column::GetMode()
{
    // A new facade over the object the server hands out now; nothing is cached.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::GetMode", [this]() -> std::shared_ptr<IColumnMode> {
        auto control = ColumnDetail::ControlObject(m_server.Get());
        auto typed = RequireAs<OpticsLib::IColumnControl>(control.Get());
        MtaComPtr<IUnknown> mode = GetObject(typed.p, &OpticsLib::IColumnControl::GetColumnMode);
        // The facade stays tied to the object fetched by this call. After SetMode, call GetMode
        // again instead of relying on one obtained earlier.
        return std::make_shared<ColumnMode>(mode.Get());
    });
}

// The callback is not called on connecting, so the subscriber learns nothing of the column's state
// until the server's next event.
Subscription Column::SubscribeColumnStateChanged(std::function<void(bool)> callback)
{
    return Subscription(m_stateChanged.connect(std::move(callback)));
}

// Reached through the callback installed in the constructor, on the thread that delivers the
// event. It has no guard of its own, unlike the camera task's handlers: what a subscriber throws
// goes back to the sink that called it.
void Column::OnColumnStateChanged(short value)
{
    // Logs the raw number, which tells apart values that subscribers see alike: 0 and 1 both reach
    // them as false, and only -1 as true.
    LogTypedParam(std::string("Qyr::Tem::Kelvo::Base::Column::{ctor}::<lambda_1>::()::<lambda_1>::operator ()"), "value", value);
    // The column state event reads only VARIANT_TRUE as true; its meaning is the server's.
    m_stateChanged(value == VARIANT_TRUE);
}

} // namespace Qyr::Tem::Kelvo::Base
