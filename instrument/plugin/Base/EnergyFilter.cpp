// The energy filter facade.
#include "Base/EnergyFilter.h"
#include "Base/EnergyFilterApertureCollection.h"
#include "Base/EnergyFilterCalls.h"
#include "Base/EnergyFilterDispersionCollection.h"
#include "Base/EnergyFilterDriftTubeSettingCollection.h"
#include "Base/EnergyFilterMagnificationCollection.h"
#include "Base/EnergyFilterService.h"
#include "Base/EnergyFilterSlit.h"
#include "Base/EnergyFilterZeroLossPeakCalibration.h"
#include "Core/EnumCast.h"
#include "Core/FacadeLog.h"

#include <RaskEnergyFilterTypeLib/RaskEnergyFilter.h>
#include <RaskEnergyFilterTypeLib/RaskEnergyFilterItems.h>
#include <RaskEnergyFilterTypeLib/RaskEnergyFilterSlit.h>

// Turns client operations on the energy filter into COM calls on one held server object, and the
// answers into client enumerations, ranges and item facades. Most operations run in RunFacade and
// use IEnergyFilter2; the two optics-state operations run in OnCallingThread. Dispersions,
// magnifications and similar items go out as new shared facades, while the service, calibration,
// apertures and slit sit in holders of this object and are returned by reference. Setters that
// take an item unwrap it before the server is changed, and those for mode, dispersion and
// magnification notify the server and read the setting back to confirm it.
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::EnergyFilterMode, Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::enEnergyFilterMode, 0, 1);
// The target type comes first, and each direction needs its own entry: the mode is both read and
// set, the optics state below is only read. A server value of 2 lies outside 0 to 1 and becomes
// the cast's error.
QYR_ENUM_CAST_RANGE(Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::enEnergyFilterMode, Qyr::Tem::Kelvo::EnergyFilterMode, 0, 1);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::OpticsState, Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::enEnergyFilterOpticsState, 0, 1);

namespace Qyr::Tem::Kelvo::Base {

namespace EnergyFilterDetail {

namespace FilterLib = Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib;
using Main = FilterLib::IEnergyFilter2;

// For operations that call the interface directly instead of through EnergyFilterCalls. The
// returned pointer holds its own reference while they work, and a server object without
// IEnergyFilter2 is "Not Supported".
ATL::CComPtr<Main> RequireMain(IUnknown* held) { return RequireAs<Main>(held); }

// The item facade behind a client's pointer; one the plug-in did not make (or none) is a wrong use.
template <typename Item, typename I>
Item& ItemOf(const std::shared_ptr<I>& given, const char* text)
{
    // Casting a null pointer gives null too, so an empty shared pointer and another implementation
    // of the interface end in the same error.
    auto* item = dynamic_cast<Item*>(given.get());
    if (!item)
        throw KelvoException(text);
    // The reference borrows from the caller's shared pointer and is valid only while that lives;
    // the setters hold theirs as a parameter for the whole operation.
    return *item;
}

// The item's server object asked for its server interface ("Not Supported" when missing).
template <typename ServerItem, typename Item>
ATL::CComPtr<ServerItem> ServerItemOf(const Item& item)
{
    // Held in a local so that the server object stays referenced while it is asked for the
    // interface; the pointer returned carries a reference of its own.
    MtaComPtr<IUnknown> object = item.GetComPtr();
    return RequireAs<ServerItem>(object.Get());
}

// Runs `body` on the calling thread in the frame of an operation (trace, HandleException).
template <typename Body>
auto OnCallingThread(const wchar_t* name, Body&& body) -> decltype(body())
{
    try {
        // The log scope is inside the try, so when the body throws, it is closed before
        // HandleException runs.
        ScopedLog log(name);
        return body();
    } catch (...) {
        HandleException(name, true);
        // Reached only if HandleException returns. It passes the original exception on, so a
        // failure cannot turn into a return without a value.
        throw;
    }
}

} // namespace EnergyFilterDetail

// No interface is asked for here. A server object lacking IEnergyFilter2 is therefore accepted,
// and the lack shows only when an operation needs the interface.
EnergyFilter::EnergyFilter(IUnknown* server) : m_server(server) {}

EnergyFilter::~EnergyFilter() = default;

bool EnergyFilter::IsAvailable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::IsAvailable", [this] {
        return EnergyFilterCalls::ReadFlag<EnergyFilterDetail::Main>(m_server.Get(), &EnergyFilterDetail::Main::GetIsAvailable);
    });
}

bool EnergyFilter::IsOpticsStateSupported()
{
    return EnergyFilterDetail::OnCallingThread(L"Qyr::Tem::Kelvo::Base::EnergyFilter::IsOpticsStateSupported", [this] {
        // The presence of IEnergyFilter2 is the whole answer; no server property is read. It is
        // the same test GetOpticsState makes, so true here means that call gets past its version
        // check.
        return QueryAs<EnergyFilterDetail::Main>(m_server.Get()) != nullptr;
    });
}

OpticsState EnergyFilter::GetOpticsState()
{
    using namespace EnergyFilterDetail;
    return OnCallingThread(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetOpticsState", [this] {
        // QueryAs rather than RequireMain, so that a missing interface can be reported as the
        // server-version exception below and not as the general "Not Supported" of the other
        // operations.
        auto main = QueryAs<Main>(m_server.Get());
        if (!main)
            throw KelvoNotSupportedByServerVersion("This function is not supported by the ZIV server version");
        FilterLib::enEnergyFilterOpticsState state{};
        CallComMethod(main.p, &Main::GetOpticsState, &state);
        return Qyr::enum_cast<OpticsState>(state);
    });
}

IEnergyFilterService& EnergyFilter::GetEnergyFilterService()
{
    // The written return type matters: without it the lambda would deduce a value type and drop
    // the reference to the held service.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetEnergyFilterService", [this]() -> IEnergyFilterService& {
        return m_service.Get([this] {
            // Asked for inside the factory, so a missing interface throws before a service exists.
            // This local gives up its reference when the factory ends; the service must hold its
            // own from then on.
            auto main = EnergyFilterDetail::RequireMain(m_server.Get());
            return std::make_shared<EnergyFilterService>(main.p);
        });
    });
}

std::shared_ptr<IEnergyFilterDispersion> EnergyFilter::GetEnergyFilterDispersion()
{
    using namespace EnergyFilterDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetEnergyFilterDispersion", [this]() -> std::shared_ptr<IEnergyFilterDispersion> {
        MtaComPtr<IUnknown> current = EnergyFilterCalls::ReadObject<Main>(m_server.Get(), &Main::GetDispersion);
        // No current dispersion is a valid answer, given as a null pointer and not as an
        // exception, so callers have to test the result. Otherwise each call makes a new facade,
        // and two results for the same dispersion are different objects.
        if (!current.Get())
            return nullptr;
        return std::make_shared<EnergyFilterDispersion>(current.Get());
    });
}

std::shared_ptr<IEnergyFilterDispersionCollection> EnergyFilter::GetSupportedDispersions()
{
    using namespace EnergyFilterDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetSupportedDispersions", [this]() -> std::shared_ptr<IEnergyFilterDispersionCollection> {
        // The list is read and wrapped anew on each call, unlike the apertures, whose collection
        // sits in a holder.
        MtaComPtr<IUnknown> list = EnergyFilterCalls::ReadObject<Main>(m_server.Get(), &Main::GetSupportedDispersions);
        return std::make_shared<EnergyFilterDispersionCollection>(list.Get());
    });
}

void EnergyFilter::SetEnergyFilterDispersion(std::shared_ptr<IEnergyFilterDispersion> dispersion)
{
    using namespace EnergyFilterDetail;
    // The body captures the parameter by reference, which relies on RunFacade finishing the body
    // before it returns.
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::SetEnergyFilterDispersion", [&] {
        // Unwrapping comes before the first server call, so a null or foreign dispersion is
        // refused with the server's setting untouched.
        auto& requested = ItemOf<EnergyFilterDispersion>(dispersion, "Wrong use of EnergyFilterDispersion ");
        auto main = RequireMain(m_server.Get());
        // Asks the item for IDispersion before the setter sees it; an object of another kind fails
        // here and is not sent.
        auto item = ServerItemOf<FilterLib::IDispersion>(requested);
        CallComMethod(main.p, &Main::SetDispersion, static_cast<IUnknown*>(item.p));
        // Kept between the set and the read-back, so that the dispersion compared below is the one
        // the server reports after this notification.
        CallComMethod(main.p, &Main::DispersionChanged);
        MtaComPtr<IUnknown> current = GetObject(main.p, &Main::GetDispersion);
        EnergyFilterDispersion now(current.Get());
        // Only the names are compared.
        const std::wstring currentName = now.GetName();
        const std::wstring requestedName = requested.GetName();
        // The error comes after the set and nothing is rolled back: the server keeps whatever
        // dispersion it now reports.
        if (currentName != requestedName)
            throw KelvoException("EnergyFilter: SetDispersion error");
    });
}

IEnergyFilterZeroLossPeakCalibration& EnergyFilter::GetEnergyFilterZeroLossPeakCalibration()
{
    using namespace EnergyFilterDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetEnergyFilterZeroLossPeakCalibration",
                     [this]() -> IEnergyFilterZeroLossPeakCalibration& {
                         // The server's calibration object is read only when this factory runs.
                         // The holder keeps the facade alive behind the returned reference, so
                         // that reference must not outlive the filter.
                         return m_calibration.Get([this] {
                             MtaComPtr<IUnknown> calibration =
                                 EnergyFilterCalls::ReadObject<Main>(m_server.Get(), &Main::GetZeroLossPeakCalibration);
                             return std::make_shared<EnergyFilterZeroLossPeakCalibration>(calibration.Get());
                         });
                     });
}

bool EnergyFilter::SupportsPrismEnergyShift()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::SupportsPrismEnergyShift", [this] {
        // Support is the server's own flag here, whereas IsOpticsStateSupported judges by the
        // interface alone.
        return EnergyFilterCalls::ReadFlag<EnergyFilterDetail::Main>(m_server.Get(), &EnergyFilterDetail::Main::GetPrismEnergyShiftSupported);
    });
}

Qyr::Imaging::range<double> EnergyFilter::GetPrismEnergyShiftRange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetPrismEnergyShiftRange", [this] {
        return EnergyFilterCalls::ReadRange<EnergyFilterDetail::Main>(m_server.Get(), &EnergyFilterDetail::Main::GetPrismEnergyShiftRange);
    });
}

double EnergyFilter::GetPrismEnergyShift()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetPrismEnergyShift", [this] {
        return EnergyFilterCalls::ReadDouble<EnergyFilterDetail::Main>(m_server.Get(), &EnergyFilterDetail::Main::GetPrismEnergyShift);
    });
}

void EnergyFilter::SetPrismEnergyShift(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::SetPrismEnergyShift", [&] {
        // Logged before the write, so the trace also shows a value that the server then refuses.
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::EnergyFilter::SetPrismEnergyShift"), "value", value);
        EnergyFilterCalls::WriteDouble<EnergyFilterDetail::Main>(m_server.Get(), &EnergyFilterDetail::Main::SetPrismEnergyShift, value);
    });
}

std::wstring EnergyFilter::Name()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::Name", [this] {
        return EnergyFilterCalls::ReadName<EnergyFilterDetail::Main>(m_server.Get(), &EnergyFilterDetail::Main::GetName);
    });
}

EnergyFilterMode EnergyFilter::GetEnergyFilterMode()
{
    using namespace EnergyFilterDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetEnergyFilterMode", [this] {
        const auto mode = EnergyFilterCalls::Read<Main, FilterLib::enEnergyFilterMode>(m_server.Get(), &Main::GetMode);
        return Qyr::enum_cast<EnergyFilterMode>(mode);
    });
}

std::vector<EnergyFilterMode> EnergyFilter::GetSupportedEnergyFilterModes()
{
    using namespace EnergyFilterDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetSupportedEnergyFilterModes", [this] {
        auto main = RequireMain(m_server.Get());
        // Starts as null because the server allocates the array; after the call it belongs to this
        // side, and the lock below takes over its release.
        SAFEARRAY* array = nullptr;
        CallComMethod(main.p, &Main::GetSupportedModes, &array);
        // Checked for one dimension and 32-bit elements; unlocked and destroyed on every path.
        SafeArrayLock lock(array, VT_I4, "GetSupportedEnergyFilterModes");
        std::vector<EnergyFilterMode> modes;
        // Reading the data as 32-bit integers is correct only because the lock has checked for
        // VT_I4 elements.
        const auto* values = static_cast<const std::int32_t*>(lock.Data());
        // One unknown mode fails the whole call: for 0, 1, 2 the first two are added, then 2 is
        // outside the cast's range and the partial list is lost. An empty array gives an empty
        // vector.
        for (std::size_t i = 0; i < lock.Count(); ++i)
            modes.push_back(Qyr::enum_cast<EnergyFilterMode>(static_cast<FilterLib::enEnergyFilterMode>(values[i])));
        return modes;
    });
}

void EnergyFilter::SetEnergyFilterMode(EnergyFilterMode mode)
{
    using namespace EnergyFilterDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::SetEnergyFilterMode", [&] {
        auto main = RequireMain(m_server.Get());
        // Cast before the set, so a client mode outside 0 to 1 throws with nothing sent to the
        // server.
        const auto serverMode = Qyr::enum_cast<FilterLib::enEnergyFilterMode>(mode);
        CallComMethod(main.p, &Main::SetMode, serverMode);
        // Must stay ahead of the read-back, which is meant to see the mode as it stands after this
        // notification.
        CallComMethod(main.p, &Main::ModeChanged);
        // The read-back is the full client operation, so a second RunFacade runs inside this one.
        // If 1 was requested and the server still reports 0, the call throws, and the mode is not
        // put back.
        if (static_cast<IEnergyFilter*>(this)->GetEnergyFilterMode() != mode)
            throw KelvoException("EnergyFilter: SetMode error");
    });
}

bool EnergyFilter::SupportsIlluminateDetectorUniformly()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::SupportsIlluminateDetectorUniformly", [this] {
        return EnergyFilterCalls::ReadFlag<EnergyFilterDetail::Main>(m_server.Get(),
                                                                      &EnergyFilterDetail::Main::GetIlluminateDetectorUniformlySupported);
    });
}

bool EnergyFilter::GetIlluminateDetectorUniformly()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetIlluminateDetectorUniformly", [this] {
        return EnergyFilterCalls::ReadFlag<EnergyFilterDetail::Main>(m_server.Get(), &EnergyFilterDetail::Main::GetIlluminateDetectorUniformly);
    });
}

void EnergyFilter::SetIlluminateDetectorUniformly(bool value)
{
    using namespace EnergyFilterDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::SetIlluminateDetectorUniformly", [&] {
        // Required before the logging, so on a server without the interface the value does not
        // reach the trace; SetPrismEnergyShift logs first.
        auto main = RequireMain(m_server.Get());
        LogFuncParamValues(BodyName("Qyr::Tem::Kelvo::Base::EnergyFilter::SetIlluminateDetectorUniformly"), "value", value);
        CallComMethod(main.p, &Main::SetIlluminateDetectorUniformly, static_cast<VARIANT_BOOL>(value ? 1 : 0));
    });
}

bool EnergyFilter::SupportsHighTensionEnergyShift()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::SupportsHighTensionEnergyShift", [this] {
        return EnergyFilterCalls::ReadFlag<EnergyFilterDetail::Main>(m_server.Get(),
                                                                      &EnergyFilterDetail::Main::GetHighTensionEnergyShiftSupported);
    });
}

double EnergyFilter::GetTotalEnergyShift()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetTotalEnergyShift", [this] {
        return EnergyFilterCalls::ReadDouble<EnergyFilterDetail::Main>(m_server.Get(), &EnergyFilterDetail::Main::GetTotalEnergyShift);
    });
}

IEnergyFilterApertureCollection& EnergyFilter::GetSupportedApertures()
{
    using namespace EnergyFilterDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetSupportedApertures", [this]() -> IEnergyFilterApertureCollection& {
        // The collection stays in m_apertures, which is why a plain reference can be returned; it
        // is valid only as long as this filter. The server's list is read when the factory runs.
        return m_apertures.Get([this] {
            MtaComPtr<IUnknown> list = EnergyFilterCalls::ReadObject<Main>(m_server.Get(), &Main::GetSupportedApertures);
            return std::make_shared<EnergyFilterApertureCollection>(list.Get());
        });
    });
}

std::shared_ptr<IEnergyFilterAperture> EnergyFilter::GetSelectedAperture()
{
    using namespace EnergyFilterDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetSelectedAperture", [this]() -> std::shared_ptr<IEnergyFilterAperture> {
        MtaComPtr<IUnknown> selected = EnergyFilterCalls::ReadObject<Main>(m_server.Get(), &Main::GetSelectedAperture);
        return std::make_shared<EnergyFilterAperture>(selected.Get());
    });
}

void EnergyFilter::SetAperture(std::shared_ptr<IEnergyFilterAperture> aperture)
{
    using namespace EnergyFilterDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::SetAperture", [&] {
        auto& requested = ItemOf<EnergyFilterAperture>(aperture, "Wrong use of EnergyFilterAperture");
        auto main = RequireMain(m_server.Get());
        auto item = ServerItemOf<FilterLib::IAperture>(requested);
        // No notification or read-back follows, unlike for the dispersion. A normal return means
        // that the call was accepted, not that the selected aperture was compared.
        CallComMethod(main.p, &Main::SetAperture, static_cast<IUnknown*>(item.p));
    });
}

bool EnergyFilter::HasSlit()
{
    using namespace EnergyFilterDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::HasSlit", [this] {
        // More than a query: a slit that is found is stored in m_slit, and GetSlit depends on
        // that. A null result from the factory stands for "no slit" and leaves nothing to store.
        return m_slit.TryFill([this]() -> std::shared_ptr<EnergyFilterSlit> {
            // QueryAs, since a server without the interface simply has no slit to offer;
            // RequireMain would turn this question into an exception.
            auto main = QueryAs<Main>(m_server.Get());
            if (!main)
                return nullptr;
            // Taking the address of a CComPtr expects it to be empty, otherwise the reference it
            // held would be lost; a fresh local meets that.
            ATL::CComPtr<IUnknown> slit;
            CallComMethod(main.p, &Main::GetSlit, &slit);
            // The server may hand out a slit object of a kind this facade cannot use. Only one
            // with IEnergyFilterSlit counts, so the facade always starts from the right interface.
            auto typed = QueryAs<FilterLib::IEnergyFilterSlit>(slit.p);
            if (!typed)
                return nullptr;
            return std::make_shared<EnergyFilterSlit>(typed.p);
        });
    });
}

IEnergyFilterSlit& EnergyFilter::GetSlit()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetSlit", [this]() -> IEnergyFilterSlit& {
        // HasSlit has to run first because it fills the holder that Value reads below. It goes
        // through the interface as a complete operation, with its own RunFacade inside this one.
        if (!static_cast<IEnergyFilter*>(this)->HasSlit())
            throw KelvoException("The energy filter has no supported slit.");
        return m_slit.Value();
    });
}

Qyr::Imaging::range<double> EnergyFilter::GetSupportedHighTensionEnergyShiftRange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetSupportedHighTensionEnergyShiftRange", [this] {
        return EnergyFilterCalls::ReadRange<EnergyFilterDetail::Main>(m_server.Get(), &EnergyFilterDetail::Main::GetHighTensionEnergyShiftRange);
    });
}

double EnergyFilter::GetHighTensionEnergyShift()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetHighTensionEnergyShift", [this] {
        return EnergyFilterCalls::ReadDouble<EnergyFilterDetail::Main>(m_server.Get(), &EnergyFilterDetail::Main::GetHighTensionEnergyShift);
    });
}

void EnergyFilter::SetHighTensionEnergyShift(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::SetHighTensionEnergyShift", [&] {
        EnergyFilterCalls::WriteDouble<EnergyFilterDetail::Main>(m_server.Get(), &EnergyFilterDetail::Main::SetHighTensionEnergyShift, value);
    });
}

void EnergyFilter::WaitForHighTensionEnergyShiftSettled()
{
    using namespace EnergyFilterDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::WaitForHighTensionEnergyShiftSettled", [this] {
        // IEnergyFilter2 is preferred when present. The return in this branch is needed: falling
        // through would wait a second time, or fail on a server that lacks the separate
        // high-tension interface.
        if (auto main = QueryAs<Main>(m_server.Get())) {
            CallComMethod(main.p, &Main::WaitForHighTensionEnergyShiftSettled);
            return;
        }
        // Reached only without IEnergyFilter2. The separate interface has its own wait method
        // under a slightly different name, and a server with neither interface gives "Not
        // Supported".
        auto further = RequireAs<FilterLib::IEnergyFilterHighTensionShift>(m_server.Get());
        CallComMethod(further.p, &FilterLib::IEnergyFilterHighTensionShift::WaitForHighTensionShiftSettled);
    });
}

std::shared_ptr<IEnergyFilterDriftTubeSettingCollection> EnergyFilter::GetSupportedDriftTubeSettings()
{
    using namespace EnergyFilterDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetSupportedDriftTubeSettings",
                     [this]() -> std::shared_ptr<IEnergyFilterDriftTubeSettingCollection> {
                         MtaComPtr<IUnknown> list = EnergyFilterCalls::ReadObject<Main>(m_server.Get(), &Main::GetSupportedDriftTubeSettings);
                         return std::make_shared<EnergyFilterDriftTubeSettingCollection>(list.Get());
                     });
}

std::shared_ptr<IEnergyFilterDriftTubeSetting> EnergyFilter::GetActiveDriftTubeSetting()
{
    using namespace EnergyFilterDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetActiveDriftTubeSetting", [this]() -> std::shared_ptr<IEnergyFilterDriftTubeSetting> {
        MtaComPtr<IUnknown> active = EnergyFilterCalls::ReadObject<Main>(m_server.Get(), &Main::GetActiveDriftTubeSetting);
        // With no active setting the client gets a null pointer, as for the current dispersion,
        // and no facade is built around a missing object.
        if (!active.Get())
            return nullptr;
        return std::make_shared<EnergyFilterDriftTubeSetting>(active.Get());
    });
}

void EnergyFilter::SetActiveDriftTubeSetting(std::shared_ptr<IEnergyFilterDriftTubeSetting> setting)
{
    using namespace EnergyFilterDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::SetActiveDriftTubeSetting", [&] {
        auto& requested = ItemOf<EnergyFilterDriftTubeSetting>(setting, "Wrong use of EnergyFilterDriftTubeSetting ");
        auto main = RequireMain(m_server.Get());
        auto item = ServerItemOf<FilterLib::IDriftTubeSetting>(requested);
        // The setting is sent without a later comparison; a client that needs certainty has to ask
        // GetActiveDriftTubeSetting itself.
        CallComMethod(main.p, &Main::SetActiveDriftTubeSetting, static_cast<IUnknown*>(item.p));
    });
}

std::shared_ptr<IEnergyFilterMagnificationCollection> EnergyFilter::GetSupportedMagnifications()
{
    using namespace EnergyFilterDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetSupportedMagnifications",
                     [this]() -> std::shared_ptr<IEnergyFilterMagnificationCollection> {
                         MtaComPtr<IUnknown> list = EnergyFilterCalls::ReadObject<Main>(m_server.Get(), &Main::GetSupportedMagnifications);
                         return std::make_shared<EnergyFilterMagnificationCollection>(list.Get());
                     });
}

std::shared_ptr<IEnergyFilterMagnification> EnergyFilter::GetMagnification()
{
    using namespace EnergyFilterDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::GetMagnification", [this]() -> std::shared_ptr<IEnergyFilterMagnification> {
        MtaComPtr<IUnknown> current = EnergyFilterCalls::ReadObject<Main>(m_server.Get(), &Main::GetMagnification);
        // Null means that the server reports no current magnification. SetMagnification treats the
        // same answer as a failure, because there one has just been set.
        if (!current.Get())
            return nullptr;
        return std::make_shared<EnergyFilterMagnification>(current.Get());
    });
}

void EnergyFilter::SetMagnification(std::shared_ptr<IEnergyFilterMagnification> magnification)
{
    using namespace EnergyFilterDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilter::SetMagnification", [&] {
        // Checked first, as in the other item setters, so a wrong pointer cannot leave the server
        // half changed.
        auto& requested = ItemOf<EnergyFilterMagnification>(magnification, "Wrong use of EnergyFilterMagnification ");
        auto main = RequireMain(m_server.Get());
        auto item = ServerItemOf<FilterLib::IMagnification>(requested);
        CallComMethod(main.p, &Main::SetMagnification, static_cast<IUnknown*>(item.p));
        // The order is set, notify, read back; reading earlier would compare against the state
        // before the notification.
        CallComMethod(main.p, &Main::MagnificationChanged);
        MtaComPtr<IUnknown> current = GetObject(main.p, &Main::GetMagnification);
        // A server that reports no current magnification after the set has not made it.
        if (!current.Get())
            throw KelvoException("EnergyFilter: SetMagnification error");
        EnergyFilterMagnification now(current.Get());
        const std::wstring currentName = now.GetName();
        const std::wstring requestedName = requested.GetName();
        // Names are compared before values, so a different item is refused without reading either
        // value.
        if (currentName != requestedName)
            throw KelvoException("EnergyFilter: SetMagnification error");
        const double requestedValue = requested.GetValue();
        const double currentValue = now.GetValue();
        // An equal name is not enough here, unlike for dispersions: a requested value of 100
        // against a reported 100.5 still fails. The comparison is exact, without a tolerance. The
        // three failures share one text, so the message does not tell which check refused.
        if (requestedValue != currentValue)
            throw KelvoException("EnergyFilter: SetMagnification error");
    });
}

} // namespace Qyr::Tem::Kelvo::Base
