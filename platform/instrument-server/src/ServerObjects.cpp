// The simulated server's objects. Every getter hands out a new object; the objects keep no state
// of their own beyond their connections: what one sets, the server state holds for all.
#include "GunModel.h"
#include "OpticsState.h"
#include "ServerCore.h"
#include "TimedTransition.h"
#include "CameraAcquisition.h"
#include "SourceModel.h"

#include "RaskAcquisitionLib/RaskAcquisitionLib.h"
#include "RaskAutoLoaderLib/RaskAutoLoaderLib.h"
#include "RaskCameraLib/RaskCameraLib.h"
#include "RaskComercialInfoLib/RaskComercialInfoLib.h"
#include "RaskGunLib/RaskGunLib.h"
#include "RaskGunLib/RaskGunService.h"
#include "RaskOpticsLib/RaskColumnDevices.h"
#include "RaskInstrumentLib/RaskInstrumentLib.h"
#include "RaskOpticsLib/RaskOpticsLib.h"
#include "RaskServiceLib/RaskServiceLib.h"

#include <comstandin.h>

#include <cmath>

namespace Qyr::InstrumentServer::Detail {

using namespace Qyr::Tem::Rask4::Com;
namespace Service = Qyr::Tem::Rask::Com::RASKServiceLib;

namespace {

// Flags and enumeration codes are both stored as 32-bit integers. std::get throws
// std::bad_variant_access when a setting holds another type, so each name has to be read here with
// the type it was set with.
std::int32_t IntSetting(const char* name) { return std::get<std::int32_t>(Server::Instance().Get(name)); }
double RealSetting(const char* name) { return std::get<double>(Server::Instance().Get(name)); }

// The caller owns the string handed out and frees it with SysFreeString. The length is passed
// explicitly, so an empty setting gives an allocated string of length 0 rather than a null one,
// and embedded null characters survive.
HRESULT TextOut(BSTR* out, const char* name)
{
    if (!out)
        return E_POINTER;
    // A local string owns the characters, so the pointer passed on below stays valid whatever Get
    // returns.
    const std::wstring text = std::get<std::wstring>(Server::Instance().Get(name));
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return S_OK;
}

// T is deduced from the caller's pointer, so one integer setting can go out as different
// enumeration types; both GetLensType overloads depend on this. The code isn't checked against the
// enumeration: whatever integer the setting holds goes out.
template <typename T>
HRESULT CodeOut(T* out, const char* name)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<T>(IntSetting(name));
    return S_OK;
}

// The setting is narrowed to the 16 bits of a VARIANT_BOOL and not normalised: a stored -1 goes
// out as VARIANT_TRUE, a stored 1 goes out as 1, and 0 as VARIANT_FALSE. Clients that compare with
// VARIANT_TRUE will notice the difference.
HRESULT FlagOut(VARIANT_BOOL* out, const char* name)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<VARIANT_BOOL>(IntSetting(name));
    return S_OK;
}

// Objects whose methods come with their devices.
template <typename... Interfaces>
class BareObject final : public ServerObject<Interfaces...> {
public:
    explicit BareObject(const char* kind) : ServerObject<Interfaces...>(kind) {}
};

// ---- commercial information -----------------------------------------------------------------

class ComercialInfoObject final : public ServerObject<RaskComercialInfoLib::IComercialInfo, RaskComercialInfoLib::IComercialInfo2> {
public:
    using Info = RaskComercialInfoLib::IComercialInfo;
    ComercialInfoObject() : ServerObject("ComercialInfo") {}

// Each line below that uses this macro becomes a complete override. The position is the method's
// number within the Info interface and identifies the call to the server together with that
// interface, so it has to follow the interface and not the order of the lines here.
#define QYR_INFO_TEXT(Method, position, setting)                                                           \
    HRESULT Method(BSTR* out) override                                                                     \
    {                                                                                                      \
        QYR_SERVER_ENTER(Info, position);                                                                  \
        return TextOut(out, setting);                                                                      \
    }
#define QYR_INFO_FLAG(Method, position, setting)                                                           \
    HRESULT Method(VARIANT_BOOL* out) override                                                             \
    {                                                                                                      \
        QYR_SERVER_ENTER(Info, position);                                                                  \
        return FlagOut(out, setting);                                                                      \
    }
    QYR_INFO_TEXT(GetProductId, 1, "Configuration.ProductId")
    QYR_INFO_TEXT(GetProductName, 2, "Configuration.ProductName")
    HRESULT GetProductFamily(RaskComercialInfoLib::enProductFamily* out) override
    {
        QYR_SERVER_ENTER(Info, 3);
        return CodeOut(out, "Configuration.ProductFamily");
    }
    HRESULT GetLensType(RaskComercialInfoLib::enLensType* out) override
    {
        QYR_SERVER_ENTER(Info, 4);
        return CodeOut(out, "Configuration.LensType");
    }
    // The second overload belongs to IComercialInfo2 and differs from the first only in its
    // parameter type. It shares position 4 with the first, so it must enter under its own
    // interface for the server to tell the two apart; the setting behind both is the same.
    HRESULT GetLensType(RaskComercialInfoLib::enLensType2* out) override
    {
        QYR_SERVER_ENTER(RaskComercialInfoLib::IComercialInfo2, 4);
        return CodeOut(out, "Configuration.LensType");
    }
    QYR_INFO_FLAG(IsLorentzModeAvailable, 5, "Configuration.LorentzMode")
    QYR_INFO_FLAG(IsPneumaticBeamStopAvailable, 6, "Configuration.PneumaticBeamStop")
    QYR_INFO_FLAG(IsImagingFilterAvailable, 7, "Configuration.ImagingFilter")
    QYR_INFO_FLAG(IsMonochromatorAvailable, 8, "Configuration.Monochromator")
    QYR_INFO_TEXT(GetProductVersion, 9, "Configuration.ProductVersion")
    QYR_INFO_TEXT(GetBuildNumber, 10, "Configuration.BuildNumber")
    QYR_INFO_TEXT(GetInstrumentSerial, 11, "Configuration.InstrumentSerial")
    HRESULT GetFieldEmissionSourceType(RaskComercialInfoLib::enFieldEmissionSourceType* out) override
    {
        QYR_SERVER_ENTER(Info, 12);
        return CodeOut(out, "Configuration.FieldEmissionSourceType");
    }
    HRESULT GetCondenserLensSystem(RaskComercialInfoLib::enCondenserLensSystem* out) override
    {
        QYR_SERVER_ENTER(Info, 13);
        return CodeOut(out, "Configuration.CondenserLensSystem");
    }
    QYR_INFO_FLAG(IsPhasePlateAvailable, 14, "Configuration.PhasePlate")
    QYR_INFO_FLAG(IsImageCorrectorAvailable, 15, "Configuration.ImageCorrector")
    QYR_INFO_FLAG(IsProbeCorrectorAvailable, 16, "Configuration.ProbeCorrector")
#undef QYR_INFO_TEXT
#undef QYR_INFO_FLAG
};

// ---- source ---------------------------------------------------------------------------------

class SourceObject final : public ServerObject<RaskGunLib::IGun, RaskGunLib::IGunA, RaskGunLib::IThermionicSource,
                                                RaskGunLib::ISourceAlignments, RaskGunLib::IGunLens, RaskGunLib::IGunService,
                                                RaskGunLib::IGunConditioning, Service::IThermionicSourceService,
                                                IConnectionPointContainer> {
public:
    using Gun = RaskGunLib::IGun;
    // One object implements the interfaces of both thermionic and field-emission guns. Which of
    // them it admits to is decided by AnswersNow from the Source.Type setting, not by the class.
    SourceObject() : ServerObject("Source") {}

    HRESULT GetSourceType(RaskGunLib::enSourceType* out) override
    {
        QYR_SERVER_ENTER(Gun, 1);
        return CodeOut(out, "Source.Type");
    }
    HRESULT GetHighVoltageState(RaskGunLib::enHighVoltageState* out) override
    {
        QYR_SERVER_ENTER(Gun, 2);
        return CodeOut(out, "Source.HighTensionState");
    }
    HRESULT GetHighVoltage(double* out) override
    {
        QYR_SERVER_ENTER(Gun, 3);
        if (!out)
            return E_POINTER;
        *out = RealSetting("Source.HighTension");   // the value set, also while the present value ramps to it
        return S_OK;
    }
    // Starts the ramp and returns StartRamp's result without waiting for the voltage to arrive. No
    // check of the value is made here; progress shows in MeasureHighVoltage, while GetHighVoltage
    // reads the setting.
    HRESULT SetHighVoltageAsync(double volts) override
    {
        QYR_SERVER_ENTER(Gun, 4);
        return SourceModel::StartRamp(volts);
    }
    HRESULT Reserved5() override { return ServerNotImplemented(); }
    HRESULT GetMonochromator(IUnknown** out) override
    {
        QYR_SERVER_ENTER(Gun, 6);
        if (!out)
            return E_POINTER;
        *out = nullptr;   // a microscope without a monochromator hands out null
        // This is the setting IsMonochromatorAvailable reports, so the two answers agree.
        // NullResult is asked only when a monochromator is configured; either way the caller gets
        // S_OK with a null pointer and has to test the pointer, not just the result.
        if (IntSetting("Configuration.Monochromator") == 0 || NullResult(__uuidof(Gun), 6))
            return S_OK;
        return HandOutMonochromator(out);
    }
    HRESULT SetHighVoltageOn() override
    {
        QYR_SERVER_ENTER(Gun, 7);
        SourceModel::SwitchHighTension(true);
        return S_OK;
    }
    HRESULT SetHighVoltageOff() override
    {
        QYR_SERVER_ENTER(Gun, 8);
        SourceModel::SwitchHighTension(false);
        // The field-emission gun has its own model, which has to hear of the switch-off
        // separately. SetHighVoltageOn makes no matching call, so the gun model isn't told here
        // when the voltage returns.
        GunModel::HighTensionOff();
        return S_OK;
    }
    // Asks the source model for the present value, which can differ from the setting that
    // GetHighVoltage returns while a ramp is under way.
    HRESULT MeasureHighVoltage(double* out) override
    {
        QYR_SERVER_ENTER(Gun, 9);
        if (!out)
            return E_POINTER;
        *out = SourceModel::MeasuredHighTension();
        return S_OK;
    }
    HRESULT Reserved10() override { return ServerNotImplemented(); }
    HRESULT GetHighVoltageFixedValues(SAFEARRAY** out) override;

    // The gun service: the source alignment, whose content the server keeps in its settings.
    HRESULT GetSourceAlignment(IUnknown** out) override { return Getter<RaskGunLib::IGunService>(out, 1, HandOutSourceAlignment); }

    HRESULT Reserved1() override { return ServerNotImplemented(); }
    HRESULT GetFieldEmissionGun(IUnknown** out) override
    {
        QYR_SERVER_ENTER(RaskGunLib::IGunA, 2);
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // A gun of any other type succeeds with a null pointer instead of failing. IGunA stays
        // available on a thermionic source, so clients can ask and learn from the null that there
        // is no field-emission gun.
        if (IntSetting("Source.Type") != RaskGunLib::SourceType_FieldEmission || NullResult(__uuidof(RaskGunLib::IGunA), 2))
            return S_OK;
        return GunModel::HandOutFieldEmissionGun(out);
    }

    // The reserved methods have to exist, or the class would stay abstract. In C++ one override
    // serves every base interface that declares the same name and signature, so a reserved name is
    // written once however many of the gun's interfaces contain it.
    HRESULT Reserved2() override { return ServerNotImplemented(); }
    HRESULT Reserved3() override { return ServerNotImplemented(); }
    HRESULT Reserved4() override { return ServerNotImplemented(); }
    HRESULT Reserved6() override { return ServerNotImplemented(); }
    HRESULT Reserved7() override { return ServerNotImplemented(); }
    HRESULT Reserved8() override { return ServerNotImplemented(); }
    HRESULT Reserved9() override { return ServerNotImplemented(); }
    HRESULT Reserved11() override { return ServerNotImplemented(); }
    HRESULT Reserved12() override { return ServerNotImplemented(); }
    // The emitter comes from a setting of its own, separate from Source.Type; changing one doesn't
    // change the other here.
    HRESULT GetEmitterType(RaskGunLib::enEmitterType* out) override
    {
        QYR_SERVER_ENTER(RaskGunLib::IThermionicSource, 13);
        return CodeOut(out, "Source.Emitter");
    }

    // The field-emission source's alignments and gun lens (the gun model of GunModel.h).
    HRESULT Reserved13() override { return ServerNotImplemented(); }
    HRESULT Reserved15() override { return ServerNotImplemented(); }
    HRESULT Reserved17() override { return ServerNotImplemented(); }
    HRESULT Reserved18() override { return ServerNotImplemented(); }
    HRESULT Reserved20() override { return ServerNotImplemented(); }
    HRESULT GetSourceWobbler(IUnknown** out) override
    {
        // Getter takes the interface and the position, as QYR_SERVER_ENTER does elsewhere, and is
        // given a function that fills the pointer. Methods built on it therefore contain no entry
        // macro or pointer check of their own.
        return Getter<RaskGunLib::ISourceAlignments>(out, 7, [](IUnknown** o) { return GunModel::HandOutSourceWobbler(o); });
    }
    // The state comes from the gun model rather than from a setting read here, and is cast
    // unchecked, so the model's numbers have to match those of enSourceState.
    HRESULT GetSourceState(RaskGunLib::enSourceState* out) override
    {
        QYR_SERVER_ENTER(RaskGunLib::ISourceAlignments, 8);
        if (!out)
            return E_POINTER;
        *out = static_cast<RaskGunLib::enSourceState>(GunModel::SourceState());
        return S_OK;
    }
// Method names both the COM method and the GunModel function it forwards to, so the two must keep
// the same name. The model decides whether a command is acceptable in the present state, and its
// result goes straight back to the client.
#define QYR_SOURCE_COMMAND(Method, position)                                                               \
    HRESULT Method() override                                                                              \
    {                                                                                                      \
        QYR_SERVER_ENTER(RaskGunLib::ISourceAlignments, position);                                         \
        return GunModel::Method();                                                                         \
    }
    QYR_SOURCE_COMMAND(PowerUp, 9)
    QYR_SOURCE_COMMAND(PowerDown, 10)
    QYR_SOURCE_COMMAND(ColdStart, 11)
    QYR_SOURCE_COMMAND(WarmStart, 12)
    QYR_SOURCE_COMMAND(Operate, 14)
#undef QYR_SOURCE_COMMAND
    HRESULT GetEmissionCurrent(double* out) override
    {
        QYR_SERVER_ENTER(RaskGunLib::ISourceAlignments, 16);
        if (!out)
            return E_POINTER;
        *out = GunModel::EmissionCurrent();
        return S_OK;
    }
    HRESULT GetExtractorVoltage(double* out) override
    {
        QYR_SERVER_ENTER(RaskGunLib::ISourceAlignments, 19);
        if (!out)
            return E_POINTER;
        *out = GunModel::ExtractorVoltage();
        return S_OK;
    }
    HRESULT SetExtractorVoltage(double volts) override
    {
        QYR_SERVER_ENTER(RaskGunLib::ISourceAlignments, 21);
        // The limits passed are 0 and 8000. A failed check returns before the model is touched, so
        // a refused value leaves the earlier extractor voltage in place.
        if (const HRESULT hr = CheckTarget(volts, L"The extractor voltage", 0.0, 8000.0); FAILED(hr))
            return hr;
        GunModel::SetExtractorVoltage(volts);
        return S_OK;
    }
// The number is pasted into the name, so 7 gives GunLensReserved7. The separate prefix keeps these
// slots apart from the plain Reserved names above, and the 25 of them fill the positions before
// GetGunLensSetting at 26.
#define QYR_GUN_LENS_RESERVED(n)                                                                           \
    HRESULT GunLensReserved##n() override { return ServerNotImplemented(); }
    QYR_GUN_LENS_RESERVED(1) QYR_GUN_LENS_RESERVED(2) QYR_GUN_LENS_RESERVED(3) QYR_GUN_LENS_RESERVED(4)
    QYR_GUN_LENS_RESERVED(5) QYR_GUN_LENS_RESERVED(6) QYR_GUN_LENS_RESERVED(7) QYR_GUN_LENS_RESERVED(8)
    QYR_GUN_LENS_RESERVED(9) QYR_GUN_LENS_RESERVED(10) QYR_GUN_LENS_RESERVED(11) QYR_GUN_LENS_RESERVED(12)
    QYR_GUN_LENS_RESERVED(13) QYR_GUN_LENS_RESERVED(14) QYR_GUN_LENS_RESERVED(15) QYR_GUN_LENS_RESERVED(16)
    QYR_GUN_LENS_RESERVED(17) QYR_GUN_LENS_RESERVED(18) QYR_GUN_LENS_RESERVED(19) QYR_GUN_LENS_RESERVED(20)
    QYR_GUN_LENS_RESERVED(21) QYR_GUN_LENS_RESERVED(22) QYR_GUN_LENS_RESERVED(23) QYR_GUN_LENS_RESERVED(24)
    QYR_GUN_LENS_RESERVED(25)
#undef QYR_GUN_LENS_RESERVED
    HRESULT GetGunLensSetting(double* out) override
    {
        QYR_SERVER_ENTER(RaskGunLib::IGunLens, 26);
        if (!out)
            return E_POINTER;
        *out = RealSetting("Feg.GunLens");
        return S_OK;
    }
    HRESULT SetGunLensSetting(double setting) override
    {
        QYR_SERVER_ENTER(RaskGunLib::IGunLens, 27);
        // No limits are passed here, unlike for the extractor voltage. The setting is written only
        // after the check succeeds.
        if (const HRESULT hr = CheckTarget(setting, L"The gun lens setting"); FAILED(hr))
            return hr;
        Server::Instance().Set("Feg.GunLens", setting);
        return S_OK;
    }

    // Conditioning: a raw VARIANT_BOOL.
    HRESULT GetConditioning(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(RaskGunLib::IGunConditioning, 4);
        return FlagOut(out, "Source.Conditioning");
    }
    HRESULT SetConditioning(VARIANT_BOOL on) override
    {
        QYR_SERVER_ENTER(RaskGunLib::IGunConditioning, 5);
        // The value is widened to a 32-bit integer because FlagOut reads it back as one; stored
        // under another type it would make the read throw. The braces allow only a conversion that
        // loses nothing. VARIANT_TRUE is stored as -1 and comes back as -1, and any other value a
        // client passes comes back unchanged too.
        Server::Instance().Set("Source.Conditioning", std::int32_t{on});
        return S_OK;
    }

    // The thermionic source's service: the filament and the emission model of SourceModel.h.
    HRESULT SetFilamentPower(double power) override
    {
        QYR_SERVER_ENTER(Service::IThermionicSourceService, 1);
        // The finiteness test is needed besides the sign test, because NaN < 0 is false and a NaN
        // would otherwise be stored. Zero is accepted, and there is no upper limit. The error text
        // is set before returning, and the old power stays.
        if (!std::isfinite(power) || power < 0) {
            SetServerError(L"The filament power must be a finite, non-negative number", L"ThermionicSource");
            return E_INVALIDARG;
        }
        Server::Instance().Set("Thermionic.FilamentPower", power);
        return S_OK;
    }
    HRESULT GetFilamentPower(double* out) override
    {
        QYR_SERVER_ENTER(Service::IThermionicSourceService, 2);
        if (!out)
            return E_POINTER;
        *out = RealSetting("Thermionic.FilamentPower");
        return S_OK;
    }
    // The current is asked of the source model at each call, not read from a setting here, so no
    // setter for it exists on this interface.
    HRESULT GetActualEmissionCurrent(double* out) override
    {
        QYR_SERVER_ENTER(Service::IThermionicSourceService, 3);
        if (!out)
            return E_POINTER;
        *out = SourceModel::EmissionCurrent();
        return S_OK;
    }
    HRESULT GetFilamentControlState(Service::enFilamentControlState* out) override
    {
        QYR_SERVER_ENTER(Service::IThermionicSourceService, 4);
        return CodeOut(out, "Thermionic.FilamentControlState");
    }
    HRESULT SetFilamentControlState(Service::enFilamentControlState state) override
    {
        QYR_SERVER_ENTER(Service::IThermionicSourceService, 5);
        // Stored as a 32-bit integer so that CodeOut can read it back in GetFilamentControlState.
        // The state isn't checked against the enumeration's members.
        Server::Instance().Set("Thermionic.FilamentControlState", std::int32_t{state});
        return S_OK;
    }

    // The service's events: one connection point shared by every source object.
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // Only the thermionic service's event interface has a connection point. The server is also
    // asked whether this kind of object answers that interface, so it can withhold the events; the
    // client then gets CONNECT_E_NOCONNECTION and a null pointer.
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        using Events = Service::_IThermionicSourceServiceEvents;
        if (iid != __uuidof(Events) || !Server::Instance().Answers(Kind(), iid))
            return CONNECT_E_NOCONNECTION;
        IConnectionPoint* point = SourceModel::ThermionicEventPoint();
        // The reference is added for the caller, who must release it. The pointer from
        // ThermionicEventPoint is shared, so handing it out without one would let a client's
        // Release take away a reference it doesn't own.
        point->AddRef();
        *out = point;
        return S_OK;
    }

protected:
    // Only the gun of a thermionic microscope is a thermionic source with its service and events;
    // only a field-emission microscope's has the source alignments and the gun lens.
    bool AnswersNow(REFIID iid) override
    {
        // The type is read at each call, so a change of Source.Type also changes what existing
        // objects answer. Any type other than thermionic counts as the opposite here, whereas
        // GetFieldEmissionGun wants exactly the field-emission type.
        const bool thermionic = IntSetting("Source.Type") == RaskGunLib::SourceType_Thermionic;
        // The connection point container goes with the thermionic service, because the only events
        // offered here are that service's.
        if (iid == __uuidof(RaskGunLib::IThermionicSource) || iid == __uuidof(Service::IThermionicSourceService) ||
            iid == __uuidof(IConnectionPointContainer))
            return thermionic;
        if (iid == __uuidof(RaskGunLib::ISourceAlignments) || iid == __uuidof(RaskGunLib::IGunLens))
            return !thermionic;
        // The gun, its IGunA extension, the gun service and conditioning are left, and both kinds
        // of source have them.
        return true;
    }
};

// Builds the list in whatever shape the server is set to: element type, one or two dimensions, and
// lower bound. The caller owns the array and gets it only when every element has been stored; on
// each failure after creation the array is destroyed and the pointer stays null.
HRESULT SourceObject::GetHighVoltageFixedValues(SAFEARRAY** out)
{
    QYR_SERVER_ENTER(Gun, 11);
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const auto values = std::get<std::vector<double>>(Server::Instance().Get("Source.HighTensionFixedValues"));
    VARTYPE vartype;
    int dimensions;
    LONG lower;
    {
        // The three fields are copied under one lock so that they belong together, and the lock is
        // let go before any array work. The block limits how long it is held.
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        vartype = server.arrayVartype;
        dimensions = server.arrayDimensions;
        lower = server.arrayLowerBound;
    }
    // The first dimension runs over the values from the chosen lower bound; the second has two
    // rows from 0 and counts only for a two-dimensional array. With three values, lower bound 1
    // and two dimensions, the indices run 1 to 3 and 0 to 1. There are two bounds, so the
    // dimension count must be 1 or 2.
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(values.size()), lower}, {2, 0}};
    SAFEARRAY* array = SafeArrayCreate(vartype, static_cast<UINT>(dimensions), bounds);
    if (!array)
        return E_OUTOFMEMORY;
    // A two-dimensional array gets the same values in both rows. For a one-dimensional one the
    // loop runs once, and SafeArrayPutElement doesn't look at the second index.
    for (int row = 0; row < (dimensions == 2 ? 2 : 1); ++row)
        for (size_t i = 0; i < values.size(); ++i) {
            // The lower bound shifts the index: with a lower bound of 1, values[0] goes to index
            // 1.
            LONG indices[2] = {lower + static_cast<LONG>(i), row};
            VARIANT converted;
            VariantInit(&converted);
            converted.vt = VT_R8;
            converted.dblVal = values[i];
            // The variant is converted in place from a double to the element type. A value that
            // doesn't fit fails here: 200000 can't become a VT_I2, for instance. Whatever the
            // cause, the client sees DISP_E_TYPEMISMATCH. A failed conversion leaves the plain
            // double, so there is nothing to clear.
            if (FAILED(VariantChangeType(&converted, &converted, 0, vartype))) {
                SafeArrayDestroy(array);
                return DISP_E_TYPEMISMATCH;
            }
            // SafeArrayPutElement wants the string pointer itself for a BSTR, but the address of
            // the data for simple types. The variant's value members share one address in a union,
            // so the address of bVal serves for numeric types of every size.
            void* element = vartype == VT_BSTR ? static_cast<void*>(converted.bstrVal) : static_cast<void*>(&converted.bVal);
            const HRESULT hr = SafeArrayPutElement(array, indices, element);
            // The array holds its own copy of a string after the put, so the converted one must be
            // freed here, whether or not the put succeeded. Clearing before the test covers both
            // paths.
            VariantClear(&converted);
            if (FAILED(hr)) {
                SafeArrayDestroy(array);
                return hr;
            }
        }
    *out = array;
    return S_OK;
}

// ---- column ---------------------------------------------------------------------------------

class ColumnControlObject final
    : public ServerObject<RaskOpticsLib::IColumnControl, RaskOpticsLib::IColumnControlExtended, RaskOpticsLib::IColumnFeatures,
                          IConnectionPointContainer> {
public:
    using Control = RaskOpticsLib::IColumnControl;
    using Events = RaskOpticsLib::IColumn2Events;

    // The kind given here is the object's name to the server. FindConnectionPoint passes Kind()
    // along when it asks whether the column events may be handed out.
    ColumnControlObject() : ServerObject("ColumnControl") {}

    HRESULT ZoomModeAvailable(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Control, 1);
        return FlagOut(out, "Column.ZoomModeAvailable");
    }
    HRESULT IsObjectiveModeAllowed(RaskOpticsLib::enObjectiveMode mode, VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Control, 2);
        if (!out)
            return E_POINTER;
        // Modes 0 to 2 are known, and others are an invalid argument rather than "not allowed".
        // Lorentz mode depends on the configuration, through the same setting as
        // IsLorentzModeAvailable; the remaining modes are allowed on every microscope.
        if (mode < 0 || mode > 2)
            return E_INVALIDARG;
        *out = mode == RaskOpticsLib::ObjectiveMode_Lorentz ? static_cast<VARIANT_BOOL>(IntSetting("Configuration.LorentzMode")) : VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetNormalization(IUnknown** out) override
    {
        return Getter<Control>(out, 3, [](IUnknown** o) { return HandOutNormalization(o); });
    }
    HRESULT GetColumnMode(IUnknown** out) override
    {
        return Getter<Control>(out, 4, [](IUnknown** o) { return HandOutColumnMode(o); });
    }
    HRESULT SetColumnMode(IUnknown* mode) override
    {
        QYR_SERVER_ENTER(Control, 5);
        // The mode arrives as a bare IUnknown, and ApplyColumnMode both judges and applies it; its
        // result is the client's result.
        return ApplyColumnMode(mode);
    }
    HRESULT GetScanRotation(double* out) override
    {
        QYR_SERVER_ENTER(Control, 6);
        if (!out)
            return E_POINTER;
        *out = RealSetting("Column.ScanRotation");
        return S_OK;
    }
    HRESULT SetScanRotation(double angle) override
    {
        QYR_SERVER_ENTER(Control, 7);
        // A refused angle returns here, so the rotation set before stays in force.
        if (const HRESULT hr = CheckTarget(angle, L"The scan rotation"); FAILED(hr))
            return hr;
        Server::Instance().Set("Column.ScanRotation", angle);
        return S_OK;
    }
    HRESULT Blank() override
    {
        QYR_SERVER_ENTER(Control, 8);
        // This acts on the blanker Column.Blanker, while IsBlanked and the column event go by the
        // setting Column.Blanked. Keep the two names apart: the first is what is commanded, the
        // second is the state reported.
        SetColumnBlanker("Column.Blanker", true);
        return S_OK;
    }
    HRESULT Unblank() override
    {
        QYR_SERVER_ENTER(Control, 9);
        SetColumnBlanker("Column.Blanker", false);
        return S_OK;
    }
    HRESULT IsBlanked(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Control, 10);
        return FlagOut(out, "Column.Blanked");
    }
    HRESULT GetBlankerShutter(IUnknown** out) override
    {
        return Getter<Control>(out, 11, [](IUnknown** o) { return HandOutBlankerShutter(o); });
    }
    HRESULT GetBeamStopper(IUnknown** out) override
    {
        // Positions count from 1 again in each interface, so this 1 doesn't clash with
        // ZoomModeAvailable; the interface given to Getter makes the difference.
        return Getter<RaskOpticsLib::IColumnControlExtended>(out, 1, [](IUnknown** o) { return HandOutBeamStopper(o); });
    }
    HRESULT IsFeatureAvailable(std::int32_t feature, VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(RaskOpticsLib::IColumnFeatures, 1);
        if (!out)
            return E_POINTER;
        // An unknown feature is an error, not a false flag, so clients have to tell E_INVALIDARG
        // from "not available".
        if (feature != 5)
            return E_INVALIDARG;   // the simulated column knows feature 5, fringe-free illumination
        return FlagOut(out, "Column.FringeFree");
    }

    // Enumeration isn't offered. A client has to know the event interface and ask
    // FindConnectionPoint for it.
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // The pointer is already null at this point, so a refused interface leaves nothing for the
        // client to release.
        if (iid != __uuidof(Events) || !Server::Instance().Answers(Kind(), iid))
            return CONNECT_E_NOCONNECTION;
        EventPoint<Events>& point = ColumnEvents();
        point.AddRef();
        *out = &point;
        return S_OK;
    }

private:
    // The column's one connection point: every control object the server hands out is the same
    // column control, so a sink advised through one is unadvised through another. It fires when
    // the blanked state changes and when a test fires an event.
    static EventPoint<Events>& ColumnEvents()
    {
        // A static local is initialised once, even when several threads arrive together, so the
        // two watches below are registered once and each change reaches a sink once. This happens
        // at the first successful FindConnectionPoint; before that no sink can have been advised.
        static EventPoint<Events>* point = [] {
            auto* created = new EventPoint<Events>;
            created->AddRef();   // the server's own reference, never released
            Server::Instance().Watch("Column.Blanked", [created](const Notification& n) {
                // The flag is taken out of the notification and captured by value, so the function
                // given to Fire doesn't depend on the notification.
                const auto blanked = static_cast<VARIANT_BOOL>(std::get<std::int32_t>(n.value));
                created->Fire([blanked](Events* sink) { sink->ColumnStateChanged(blanked); });
            });
            Server::Instance().Watch("Column.Event", [created](const Notification& n) {
                // The notification is captured by reference here, so Fire has to call the sinks
                // before it returns.
                created->Fire([&n](Events* sink) {
                    // The position picks the event, and the other fields carry its arguments:
                    // position 3 passes first and second, position 2 passes real. Position 4 tells
                    // sinks of a blanking state without changing Column.Blanked, so IsBlanked may
                    // say otherwise. Unknown positions fire nothing.
                    switch (n.position) {
                    case 1: sink->Event1(static_cast<std::intptr_t>(n.first)); break;
                    case 2: sink->Event2(n.real); break;
                    case 3: sink->Event3(static_cast<std::int32_t>(n.first), static_cast<std::int32_t>(n.second)); break;
                    case 4: sink->ColumnStateChanged(static_cast<VARIANT_BOOL>(n.first)); break;
                    case 5: sink->Event5(static_cast<std::int16_t>(n.first)); break;
                    default: break;
                    }
                });
            });
            return created;
        }();
        return *point;
    }
};

// The way from the instrument to the parts of the column. The control and source objects are the
// classes above; optics, stage and apertures come from their own hand-out functions. Positions
// follow the interface and are what the server knows the calls by.
class ColumnObject final : public ServerObject<RaskOpticsLib::IColumnAccess> {
public:
    using Access = RaskOpticsLib::IColumnAccess;
    ColumnObject() : ServerObject("Column") {}

    HRESULT GetControl(IUnknown** out) override
    {
        return Getter<Access>(out, 1, [](IUnknown** o) { return HandOut<ColumnControlObject>(o); });
    }
    HRESULT GetSource(IUnknown** out) override
    {
        return Getter<Access>(out, 2, [](IUnknown** o) { return HandOut<SourceObject>(o); });
    }
    HRESULT GetOptics(IUnknown** out) override
    {
        return Getter<Access>(out, 3, [](IUnknown** o) { return HandOutOptics(o); });
    }
    HRESULT GetStage(IUnknown** out) override
    {
        return Getter<Access>(out, 4, [](IUnknown** o) { return HandOutStage(o); });
    }
    HRESULT GetApertureMechanismCollection(IUnknown** out) override
    {
        return Getter<Access>(out, 5, [](IUnknown** o) { return HandOutApertureMechanisms(o); });
    }
};

// ---- instrument -----------------------------------------------------------------------------

class InstrumentObject final : public ServerObject<RaskInstrumentLib::IInstrument> {
public:
    using Instrument = RaskInstrumentLib::IInstrument;
    InstrumentObject() : ServerObject("Instrument") {}

    // The methods here aren't written in the order of their positions: vacuum is 1, column 2 and
    // this one 4. That does no harm to clients, because the interface's declaration sets the order
    // of its methods, but each number has to match it.
    HRESULT GetComercialInformation(IUnknown** out) override { return Getter(out, 4, [](IUnknown** o) { return HandOut<ComercialInfoObject>(o); }); }
    HRESULT GetColumn(IUnknown** out) override { return Getter(out, 2, [](IUnknown** o) { return HandOut<ColumnObject>(o); }); }
    HRESULT GetCalibrations(IUnknown** out) override
    {
        return Getter(out, 3, [](IUnknown** o) { return HandOutCalibrations(o); });
    }
    HRESULT GetVacuum(IUnknown** out) override
    {
        return Getter(out, 1, [](IUnknown** o) { return HandOutVacuum(o); });
    }
    HRESULT GetEnergyFilter(IUnknown** out) override
    {
        return Getter(out, 5, [](IUnknown** o) {
            // Without the unit the call succeeds and the pointer isn't written, which relies on
            // Getter having set it to null beforehand. The setting is read at each call, so a unit
            // can be taken away or added between two calls.
            if (!IntSetting("Units.EnergyFilter"))
                return S_OK;
            return HandOutEnergyFilter(o);
        });
    }
    HRESULT GetScan(IUnknown** out) override
    {
        return Getter(out, 6, [](IUnknown** o) {
            // Same rule as for the energy filter: a missing scan unit is success with no object,
            // not an error.
            return IntSetting("Units.Scan") ? HandOutScan(o) : S_OK;
        });
    }
    HRESULT GetDetectors(IUnknown** out) override { return Getter(out, 7, [](IUnknown** o) { return HandOutDetectors(o); }); }
    HRESULT Reserved8() override { return ServerNotImplemented(); }
    HRESULT GetCmosProtector(IUnknown** out) override
    {
        return Getter(out, 9, [](IUnknown** o) { return HandOutCmosProtector(o); });
    }
    HRESULT GetAutoloader(IUnknown** out) override
    {
        return Getter(out, 10, [](IUnknown** o) {
            // The autoloader is optional in the same way, so clients must test the pointer even
            // after S_OK.
            if (!IntSetting("Units.Autoloader"))
                return S_OK;
            return HandOutAutoloader(o);
        });
    }
    HRESULT Reserved11() override { return ServerNotImplemented(); }
    HRESULT Reserved12() override { return ServerNotImplemented(); }
    HRESULT Reserved13() override { return ServerNotImplemented(); }
    HRESULT Reserved14() override { return ServerNotImplemented(); }
    HRESULT Reserved15() override { return ServerNotImplemented(); }
    HRESULT GetDetectors2(IUnknown** out) override
    {
        // Despite the similar name, this hands out a different object from GetDetectors at
        // position 7.
        return Getter(out, 16, [](IUnknown** o) { return HandOutGlowpaneSource(o); });
    }

private:
    // Fixes the interface so that the getters above give only a position. It hides the base
    // class's Getter of the same name, which is why the call inside has to be qualified.
    template <typename Make>
    HRESULT Getter(IUnknown** out, int position, Make make)
    {
        return ServerObject::Getter<Instrument>(out, position, make);
    }
};

// ---- connections ----------------------------------------------------------------------------

class Instrument4ConnectionObject final : public ServerObject<RaskInstrumentLib::IInstrument4Connection> {
public:
    using Connection = RaskInstrumentLib::IInstrument4Connection;
    Instrument4ConnectionObject() : ServerObject("Instrument4Connection") {}

    HRESULT GetInstrument(IUnknown** out) override
    {
        QYR_SERVER_ENTER(Connection, 1);
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // The connection is tested before NullResult, so an unconnected client gets E_UNEXPECTED
        // with a text even where a null result is arranged. After Disconnect new requests fail
        // like this, but an instrument already handed out has no link back to this object and
        // isn't touched by it.
        if (!m_connected) {
            SetServerError(L"Not connected.", L"Instrument4Connection");
            return E_UNEXPECTED;
        }
        return NullResult(__uuidof(Connection), 1) ? S_OK : HandOut<InstrumentObject>(out);
    }
    HRESULT Connect() override
    {
        QYR_SERVER_ENTER(Connection, 2);
        // Connecting twice is harmless: it sets a flag and doesn't count, so a single Disconnect
        // ends the connection.
        m_connected = true;
        return S_OK;
    }
    HRESULT Disconnect() override
    {
        QYR_SERVER_ENTER(Connection, 3);
        m_connected = false;
        return S_OK;
    }
    HRESULT IsConnected(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Connection, 4);
        if (!out)
            return E_POINTER;
        *out = m_connected ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    // The flag belongs to this one object, so each connection a client creates starts unconnected
    // and needs its own Connect. It is atomic because calls may arrive on different threads
    // without a lock here.
    std::atomic<bool> m_connected{false};
};

class AcquisitionConnectionObject final : public ServerObject<RaskInstrumentLib::IAcquisitionConnection> {
public:
    using Connection = RaskInstrumentLib::IAcquisitionConnection;
    AcquisitionConnectionObject() : ServerObject("AcquisitionConnection") {}

    // Unlike GetInstrument, this doesn't ask whether Connect was called; Connect below merely
    // reports success and keeps no flag.
    HRESULT GetObjectCollection(IUnknown** out) override
    {
        return Getter<Connection>(out, 1, [](IUnknown** o) {
            return HandOutAcquisitionService(o);
        });
    }
    HRESULT Connect() override
    {
        QYR_SERVER_ENTER(Connection, 2);
        return S_OK;
    }
};

template <typename T>
HRESULT CreateConnection(REFIID iid, void** ppv)
{
    auto* object = new T;
    // This reference keeps the object alive during QueryInterface. On success the client's
    // reference remains after the Release below; on failure that Release drops the last one and
    // the object goes away, so no path needs a separate delete.
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, ppv);
    object->Release();
    return hr;
}

// The accessor takes no lock itself. Callers must hold the server's mutex for as long as they use
// the reference.
std::vector<DWORD>& ClassCookies()
{
    static std::vector<DWORD> cookies;   // guarded by Server::mutex
    return cookies;
}

} // namespace

void RegisterServerClasses()
{
    // Clearing first makes a repeated call start afresh; otherwise the old cookies would be
    // overwritten below and their classes could no longer be unregistered.
    UnregisterServerClasses();
    ComStandIn::ClassInfo connection;
    connection.clsid = RaskInstrumentLib::CLSID_Instrument4Connection;
    // The template gives each class its own creation function with the signature the class table
    // expects, so another connection class needs just a further ClassInfo and its cookie.
    connection.create = &CreateConnection<Instrument4ConnectionObject>;
    connection.userTypeFull = L"Instrument4Connection";
    ComStandIn::ClassInfo acquisition;
    acquisition.clsid = RaskInstrumentLib::CLSID_AcquisitionConnection;
    acquisition.create = &CreateConnection<AcquisitionConnectionObject>;
    acquisition.userTypeFull = L"AcquisitionConnection";
    // Both classes are registered before the mutex is taken; the lock covers only the storing of
    // the cookies. Add the cookie of any further class to that list, or UnregisterServerClasses
    // will miss it.
    const DWORD first = ComStandIn::RegisterComClass(std::move(connection));
    const DWORD second = ComStandIn::RegisterComClass(std::move(acquisition));
    {
        std::lock_guard lock(Server::Instance().mutex);
        ClassCookies() = {first, second};
    }
    RegisterCalibrationServer();
    // The cameras' dose-fraction classes, the screen camera's usage lock.
    RegisterCameraAcquisitionClasses();
    RegisterDetectorUsageLock();
}

void UnregisterServerClasses()
{
    std::vector<DWORD> cookies;
    {
        std::lock_guard lock(Server::Instance().mutex);
        // Swapping empties the shared list and takes the cookies in one step under the lock. A
        // second call, even from another thread, finds an empty list, so no cookie is unregistered
        // twice.
        cookies.swap(ClassCookies());
    }
    // Runs on the local copy with the mutex released, so the server isn't locked while the class
    // table does its work. With an empty list nothing happens, as on the very first registration.
    for (DWORD cookie : cookies)
        ComStandIn::UnregisterComClass(cookie);
    // RegisterServerClasses calls this function before it registers anything, so these three have
    // to cope with nothing being registered. Each matches one registration call there, and a new
    // one needs its counterpart here.
    UnregisterCalibrationServer();
    UnregisterCameraAcquisitionClasses();
    UnregisterDetectorUsageLock();
}

} // namespace Qyr::InstrumentServer::Detail
