// The in-column filter's service facade.
#include "Base/QyrEnergyFilterService.h"
#include "Base/EnergyFilterAcCompensation.h"
#include "Base/EnergyFilterAlignment.h"
#include "Base/EnergyFilterCalls.h"
#include "Base/EnergyFilterCorrectionNames.h"
#include "Base/EnergyFilterMeasurementResult.h"
#include "Base/EnergyFilterPrism.h"
#include "Base/QyrEnergyFilterCoarsePrismAlignment.h"
#include "Base/QyrEnergyFilterHighTension.h"
#include "Base/QyrEnergyFilterHighTensionCollection.h"
#include "Base/QyrEnergyFilterMultipole.h"
#include "Base/QyrEnergyFilterMultipoleCollection.h"
#include "Base/QyrEnergyFilterNormalization.h"
#include "Base/QyrEnergyFilterSlit.h"
#include "Base/QyrEnergyFilterSupportedSettingsCollection.h"
#include "Base/QyrEnergyFilterVirtualMultipoleCollection.h"
#include "Core/FacadeLog.h"

#include <Keelson/TemServerVersion.h>
#include <Keelson/TypeNames.h>
#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

namespace QyrEnergyFilterServiceDetail {
namespace QyrLib = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib;
using Filter = QyrLib::IQyrEnergyFilter;
using Undo = QyrLib::IQyrEnergyFilterUndo;
using EarlierFilter = QyrLib::IQyrEnergyFilter2;

// A tuning name or restore-point description to the server, UTF-8 as every narrow text; an empty
// text is an empty BSTR, not null.
BSTR TextToBstr(const std::string& text)
{
    if (!text.empty())
        return StringToBstr(text);
    BSTR empty = SysAllocStringLen(L"", 0);
    if (!empty)
        throw ATL::CAtlException(E_OUTOFMEMORY);
    return empty;
}

// A name list of the server (method `method` of the filter interface), each name as UTF-8.
template <typename Method>
std::shared_ptr<std::vector<std::string>> ReadNames(IUnknown* held, Method method, const char* what)
{
    auto filter = RequireAs<Filter>(held);
    SAFEARRAY* array = nullptr;
    CallComMethod(filter.p, method, &array);
    BstrList names{ReadBstrArray(array, what)};   // destroys the array on every path
    auto list = std::make_shared<std::vector<std::string>>();
    for (BSTR name : names.texts)
        list->push_back(BstrToAnsiString(name));
    return list;
}

// A restore-point operation: undo `onUndo` when the undo interface is offered, else filter
// `onFilter`, else "Not Supported".
template <typename OnUndo, typename OnFilter>
auto UndoElseFilter(IUnknown* held, OnUndo&& onUndo, OnFilter&& onFilter)
{
    if (auto undo = QueryAs<Undo>(held))
        return onUndo(undo.p);
    return onFilter(RequireAs<Filter>(held).p);
}

std::string ReadDescription(IUnknown* object, HRESULT (Undo::*method)(BSTR*))
{
    BSTR text = nullptr;
    CallComMethod(static_cast<Undo*>(object), method, &text);
    std::string description = BstrToAnsiString(text);
    SysFreeString(text);
    return description;
}
} // namespace QyrEnergyFilterServiceDetail

QyrEnergyFilterService::QyrEnergyFilterService(IUnknown* server) : m_server(server) {}

// The children go first, then the server object, then the two name lists.
QyrEnergyFilterService::~QyrEnergyFilterService()
{
    m_coarsePrismAlignment.Reset();
    for (auto& normalization : m_normalizations)
        normalization.Reset();
    m_slit.Reset();
    m_alignment.Reset();
    m_acCompensation.Reset();
    m_prism.Reset();
    m_virtualMultipoles.Reset();
    m_multipoles.Reset();
}

IEnergyFilterAlignment& QyrEnergyFilterService::GetAlignment()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetAlignment", [this]() -> IEnergyFilterAlignment& {
        return m_alignment.Get([this] {
            MtaComPtr<IUnknown> alignment = EnergyFilterCalls::ReadObject<Filter>(m_server.Get(), &Filter::GetAlignment);
            return std::make_shared<EnergyFilterAlignment>(alignment.Get());
        });
    });
}

IEnergyFilterAcCompensation& QyrEnergyFilterService::GetAcCompensation()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetAcCompensation", [this]() -> IEnergyFilterAcCompensation& {
        return m_acCompensation.Get([this] {
            MtaComPtr<IUnknown> compensation = EnergyFilterCalls::ReadObject<Filter>(m_server.Get(), &Filter::GetAcCompensation);
            return std::make_shared<EnergyFilterAcCompensation>(compensation.Get());
        });
    });
}

// The server's slit object is wrapped as it came when it offers either slit interface; a null
// object, or one offering neither, answers false and stores nothing.
bool QyrEnergyFilterService::IsSlitServiceSupported()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::IsSlitServiceSupported", [this] {
        if (m_slit.Filled())
            return true;
        auto filter = QueryAs<Filter>(m_server.Get());
        if (!filter)
            return false;
        return m_slit.TryFill([&]() -> std::shared_ptr<QyrEnergyFilterSlit> {
            MtaComPtr<IUnknown> slit = GetObject(filter.p, &Filter::GetSlitService);
            if (!QyrEnergyFilterSlit::OffersSlit(slit.Get()))
                return nullptr;
            return std::make_shared<QyrEnergyFilterSlit>(slit.Get());
        });
    });
}

IQyrEnergyFilterSlit& QyrEnergyFilterService::GetSlitService()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetSlitService", [this]() -> IQyrEnergyFilterSlit& {
        if (!static_cast<IQyrEnergyFilterService*>(this)->IsSlitServiceSupported())
            throw KelvoNotSupportedException("Slit service is not supported");
        return m_slit.Value();
    });
}

bool QyrEnergyFilterService::IsNormalizationSupported()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::IsNormalizationSupported",
                     [this] { return static_cast<bool>(QueryAs<Filter>(m_server.Get())); });
}

IQyrEnergyFilterNormalization& QyrEnergyFilterService::GetNormalization(EnergyFilterOpticalSubsystem subsystem)
{
    namespace QyrLib = QyrEnergyFilterServiceDetail::QyrLib;
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetNormalization", [&]() -> IQyrEnergyFilterNormalization& {
        const auto key = static_cast<std::int32_t>(subsystem);
        if (key < 0 || key >= static_cast<std::int32_t>(m_normalizations.size()))
            Porting::ThrowInvalidMapKey();
        return m_normalizations[static_cast<std::size_t>(key)].Get([&] {
            auto filter = RequireAs<Filter>(m_server.Get(), "Normalization is not supported");
            ATL::CComPtr<IUnknown> raw;
            CallComMethod(filter.p, &Filter::GetNormalization, OpticalSubsystemToServer(subsystem), &raw);
            auto normalization = QueryAs<QyrLib::INormalization>(raw.p);
            if (!normalization)
                throw KelvoNotSupportedException("Normalization is not supported");
            return std::make_shared<QyrEnergyFilterNormalization>(normalization.p);
        });
    });
}

std::shared_ptr<IQyrEnergyFilterHighTensionCollection> QyrEnergyFilterService::GetSupportedHighTensions()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetSupportedHighTensions",
                     [this]() -> std::shared_ptr<IQyrEnergyFilterHighTensionCollection> {
                         MtaComPtr<IUnknown> list = EnergyFilterCalls::ReadObject<Filter>(m_server.Get(), &Filter::GetSupportedHighTensions);
                         return std::make_shared<QyrEnergyFilterHighTensionCollection>(list.Get());
                     });
}

std::shared_ptr<IQyrEnergyFilterHighTension> QyrEnergyFilterService::GetHighTension()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetHighTension", [this]() -> std::shared_ptr<IQyrEnergyFilterHighTension> {
        MtaComPtr<IUnknown> highTension = EnergyFilterCalls::ReadObject<Filter>(m_server.Get(), &Filter::GetHighTension);
        return std::make_shared<QyrEnergyFilterHighTension>(highTension.Get());
    });
}

void QyrEnergyFilterService::SetHighTension(std::shared_ptr<IQyrEnergyFilterHighTension> highTension)
{
    namespace QyrLib = QyrEnergyFilterServiceDetail::QyrLib;
    using QyrEnergyFilterServiceDetail::Filter;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::SetHighTension", [&] {
        auto* own = dynamic_cast<QyrEnergyFilterHighTension*>(highTension.get());
        if (!own)
            throw KelvoException("The high tension object was not obtained via ZIV KELVO.");
        auto filter = RequireAs<Filter>(m_server.Get(), "This function is not supported by the ZIV server version");
        MtaComPtr<IUnknown> server = own->GetComPtr();
        auto typed = QueryAs<QyrLib::IHighTension>(server.Get());
        CallComMethod(filter.p, &Filter::SetHighTension, static_cast<IUnknown*>(typed.p));
        CallComMethod(filter.p, &Filter::HighTensionChanged);
    });
}

std::shared_ptr<IQyrEnergyFilterSupportedSettingsCollection> QyrEnergyFilterService::GetSupportedSettings()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetSupportedSettings",
                     [this]() -> std::shared_ptr<IQyrEnergyFilterSupportedSettingsCollection> {
                         MtaComPtr<IUnknown> list = EnergyFilterCalls::ReadObject<Filter>(m_server.Get(), &Filter::GetSupportedSettings);
                         return std::make_shared<QyrEnergyFilterSupportedSettingsCollection>(list.Get());
                     });
}

IQyrEnergyFilterMultipoleCollection& QyrEnergyFilterService::GetMultipoleCollection()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetMultipoleCollection", [this]() -> IQyrEnergyFilterMultipoleCollection& {
        return m_multipoles.Get([this] {
            MtaComPtr<IUnknown> list = EnergyFilterCalls::ReadObject<Filter>(m_server.Get(), &Filter::GetMultipoles);
            return std::make_shared<QyrEnergyFilterMultipoleCollection>(list.Get());
        });
    });
}

IQyrEnergyFilterVirtualMultipoleCollection& QyrEnergyFilterService::GetVirtualMultipoleCollection()
{
    using namespace QyrEnergyFilterServiceDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetVirtualMultipoleCollection",
                     [this]() -> IQyrEnergyFilterVirtualMultipoleCollection& {
                         return m_virtualMultipoles.Get([this] {
                             MtaComPtr<IUnknown> list;
                             if (auto filter = QueryAs<Filter>(m_server.Get())) {
                                 list = GetObject(filter.p, &Filter::GetVirtualMultipoles);
                             } else {
                                 auto earlier = QueryAs<EarlierFilter>(m_server.Get());
                                 if (!earlier)
                                     throw KelvoNotSupportedByServerVersion("This function is not supported by the ZIV server version");
                                 list = GetObject(earlier.p, &EarlierFilter::GetVirtualMultipolesEarlier);
                             }
                             return std::make_shared<QyrEnergyFilterVirtualMultipoleCollection>(list.Get());
                         });
                     });
}

bool QyrEnergyFilterService::IsVirtualMultipoleCollectionSupported()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::IsVirtualMultipoleCollectionSupported",
                     [this] { return static_cast<bool>(QueryAs<Filter>(m_server.Get())); });
}

IQyrEnergyFilterCoarsePrismAlignment& QyrEnergyFilterService::GetCoarsePrismAlignment()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetCoarsePrismAlignment", [this]() -> IQyrEnergyFilterCoarsePrismAlignment& {
        return m_coarsePrismAlignment.Get([this] {
            MtaComPtr<IUnknown> alignment = EnergyFilterCalls::ReadObject<Filter>(m_server.Get(), &Filter::GetCoarsePrismAlignment);
            return std::make_shared<QyrEnergyFilterCoarsePrismAlignment>(alignment.Get());
        });
    });
}

const std::vector<std::string>& QyrEnergyFilterService::Tunings()
{
    using namespace QyrEnergyFilterServiceDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::Tunings", [this]() -> const std::vector<std::string>& {
        return m_tunings.Get([this] { return ReadNames(m_server.Get(), &Filter::GetTunings, "Tunings"); });
    });
}

void QyrEnergyFilterService::TuneEnergyFilter(const std::string& tuning, double value)
{
    using namespace QyrEnergyFilterServiceDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::TuneEnergyFilter", [&] {
        auto filter = RequireAs<Filter>(m_server.Get());
        BstrList name;
        name.texts.push_back(TextToBstr(tuning));
        CallComMethod(filter.p, &Filter::Tune, name.texts[0], value);
    });
}

const std::vector<std::string>& QyrEnergyFilterService::Corrections()
{
    using namespace QyrEnergyFilterServiceDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::Corrections", [this]() -> const std::vector<std::string>& {
        return m_corrections.Get([this] { return ReadNames(m_server.Get(), &Filter::GetCorrections, "Corrections"); });
    });
}

void QyrEnergyFilterService::CorrectEnergyFilter(const std::string& correction, std::shared_ptr<IEnergyFilterMeasurementResult> result, double value)
{
    using namespace QyrEnergyFilterServiceDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::CorrectEnergyFilter", [&] {
        if (!dynamic_cast<EnergyFilterMeasurementResult*>(result.get()))
            throw KelvoException("Wrong use of EnergyFilterMeasurementResult ");
        auto filter = RequireAs<Filter>(m_server.Get());
        const VersionInfo version = GetTemServerVersion();
        const QyrEnergyFilterType type = static_cast<IQyrEnergyFilterService*>(this)->GetQyrEnergyFilterType();
        BstrList name;
        name.texts.push_back(StringToBstr(TranslateCorrectionName(correction, type, version)));
        ATL::CComPtr<IUnknown> serverResult = ServerMeasurementResult(result);
        CallComMethod(filter.p, &Filter::Correct, name.texts[0], serverResult.p, value);
    });
}

IEnergyFilterPrism& QyrEnergyFilterService::GetPrism()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetPrism", [this]() -> IEnergyFilterPrism& {
        return m_prism.Get([this] {
            MtaComPtr<IUnknown> prism = EnergyFilterCalls::ReadObject<Filter>(m_server.Get(), &Filter::GetPrism);
            return std::make_shared<EnergyFilterPrism>(prism.Get());
        });
    });
}

void QyrEnergyFilterService::RevertToLastRestorePoint()
{
    using namespace QyrEnergyFilterServiceDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::RevertToLastRestorePoint", [this] {
        UndoElseFilter(
            m_server.Get(), [](Undo* undo) { CallComMethod(undo, &Undo::UndoRevertToLastRestorePoint); },
            [](Filter* filter) { CallComMethod(filter, &Filter::RevertToLastRestorePoint); });
    });
}

void QyrEnergyFilterService::CreateRestorePoint(const std::string& restorePointDescription)
{
    using namespace QyrEnergyFilterServiceDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::CreateRestorePoint", [&] {
        LogFuncParamValues(BodyName("Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::CreateRestorePoint"), "restorePointDescription",
                           restorePointDescription);
        BstrList description;
        description.texts.push_back(TextToBstr(restorePointDescription));
        UndoElseFilter(
            m_server.Get(), [&](Undo* undo) { CallComMethod(undo, &Undo::UndoCreateRestorePoint, description.texts[0]); },
            [&](Filter* filter) { CallComMethod(filter, &Filter::CreateRestorePoint, description.texts[0]); });
    });
}

bool QyrEnergyFilterService::GetIsRestorePointEnabled()
{
    using namespace QyrEnergyFilterServiceDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetIsRestorePointEnabled", [this] {
        VARIANT_BOOL enabled = VARIANT_FALSE;
        UndoElseFilter(
            m_server.Get(), [&](Undo* undo) { CallComMethod(undo, &Undo::UndoGetRestorePointEnabled, &enabled); },
            [&](Filter* filter) { CallComMethod(filter, &Filter::GetRestorePointEnabled, &enabled); });
        return enabled != 0;
    });
}

std::string QyrEnergyFilterService::GetLastRestorePointDescription()
{
    using namespace QyrEnergyFilterServiceDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetLastRestorePointDescription", [this] {
        BSTR text = nullptr;
        UndoElseFilter(
            m_server.Get(), [&](Undo* undo) { CallComMethod(undo, &Undo::UndoGetLastRestorePointDescription, &text); },
            [&](Filter* filter) { CallComMethod(filter, &Filter::GetLastRestorePointDescription, &text); });
        std::string description = BstrToAnsiString(text);
        SysFreeString(text);
        return description;
    });
}

bool QyrEnergyFilterService::SupportsRedoRestorePoint()
{
    using QyrEnergyFilterServiceDetail::Undo;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::SupportsRedoRestorePoint",
                     [this] { return static_cast<bool>(QueryAs<Undo>(m_server.Get())); });
}

bool QyrEnergyFilterService::GetIsRedoRestorePointEnabled()
{
    using QyrEnergyFilterServiceDetail::Undo;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetIsRedoRestorePointEnabled",
                     [this] { return EnergyFilterCalls::ReadFlag<Undo>(m_server.Get(), &Undo::UndoGetRedoRestorePointEnabled); });
}

void QyrEnergyFilterService::RevertToLastRedoRestorePoint()
{
    using QyrEnergyFilterServiceDetail::Undo;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::RevertToLastRedoRestorePoint", [this] {
        CallComMethod(RequireAs<Undo>(m_server.Get()).p, &Undo::UndoRevertToLastRedoRestorePoint);
    });
}

std::string QyrEnergyFilterService::GetLastRedoRestorePointDescription()
{
    using namespace QyrEnergyFilterServiceDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetLastRedoRestorePointDescription", [this] {
        auto undo = RequireAs<Undo>(m_server.Get());
        return ReadDescription(undo.p, &Undo::UndoGetLastRedoRestorePointDescription);
    });
}

void QyrEnergyFilterService::ClearUndoHistory()
{
    using QyrEnergyFilterServiceDetail::Undo;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::ClearUndoHistory",
              [this] { CallComMethod(RequireAs<Undo>(m_server.Get()).p, &Undo::UndoClearHistory); });
}

bool QyrEnergyFilterService::GetIsApertureAirPressureEnabled()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetIsApertureAirPressureEnabled",
                     [this] { return EnergyFilterCalls::ReadFlag<Filter>(m_server.Get(), &Filter::GetApertureAirPressureEnabled); });
}

void QyrEnergyFilterService::EnableApertureAirPressure()
{
    using QyrEnergyFilterServiceDetail::Filter;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::EnableApertureAirPressure",
              [this] { CallComMethod(RequireAs<Filter>(m_server.Get()).p, &Filter::EnableApertureAirPressure); });
}

void QyrEnergyFilterService::DisableApertureAirPressure()
{
    using QyrEnergyFilterServiceDetail::Filter;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::DisableApertureAirPressure",
              [this] { CallComMethod(RequireAs<Filter>(m_server.Get()).p, &Filter::DisableApertureAirPressure); });
}

double QyrEnergyFilterService::GetPropertyValue(const std::string& name)
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetPropertyValue", [&] {
        auto filter = RequireAs<Filter>(m_server.Get());
        BstrList text;
        text.texts.push_back(StringToBstr(name));
        double value = 0;
        CallComMethod(filter.p, &Filter::GetPropertyValue, text.texts[0], &value);
        return value;
    });
}

void QyrEnergyFilterService::SetPropertyValue(const std::string& name, double value)
{
    using QyrEnergyFilterServiceDetail::Filter;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::SetPropertyValue", [&] {
        auto filter = RequireAs<Filter>(m_server.Get());
        BstrList text;
        text.texts.push_back(StringToBstr(name));
        CallComMethod(filter.p, &Filter::SetPropertyValue, text.texts[0], value);
    });
}

std::shared_ptr<IEnergyFilterMeasurementResult> QyrEnergyFilterService::CreateEnergyFilterMeasurementResult()
{
    namespace QyrLib = QyrEnergyFilterServiceDetail::QyrLib;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::CreateEnergyFilterMeasurementResult",
                     []() -> std::shared_ptr<IEnergyFilterMeasurementResult> {
                         MtaComPtr<QyrLib::IMeasurementResult> created;
                         created.CoCreateInstance(QyrLib::CLSID_MeasurementResult, nullptr,
                                                  CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER);
                         if (!created.Get())
                             throw KelvoException("EnergyFilter MeasurementResult could not be created.");
                         return std::make_shared<EnergyFilterMeasurementResult>(created.Get());
                     });
}

bool QyrEnergyFilterService::IsEnableSpectroscopyModeSupported()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::IsEnableSpectroscopyModeSupported",
                     [this] { return static_cast<bool>(QueryAs<Filter>(m_server.Get())); });
}

void QyrEnergyFilterService::EnableSpectroscopyMode()
{
    using QyrEnergyFilterServiceDetail::Filter;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::EnableSpectroscopyMode", [this] {
        auto filter = QueryAs<Filter>(m_server.Get());
        if (!filter)
            throw KelvoNotSupportedByServerVersion("This function is not supported by the ZIV server version");
        CallComMethod(filter.p, &Filter::EnableSpectroscopyMode);
    });
}

void QyrEnergyFilterService::DisableSpectroscopyMode()
{
    using QyrEnergyFilterServiceDetail::Filter;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::DisableSpectroscopyMode", [this] {
        auto filter = QueryAs<Filter>(m_server.Get());
        if (!filter)
            throw KelvoNotSupportedByServerVersion("This function is not supported by the ZIV server version");
        CallComMethod(filter.p, &Filter::DisableSpectroscopyMode);
    });
}

// Type A (0) without the filter interface; else the first multipole with id 73 (type C) or 63
// (type A) decides; neither is type B.
QyrEnergyFilterType QyrEnergyFilterService::GetQyrEnergyFilterType()
{
    using QyrEnergyFilterServiceDetail::Filter;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterService::GetQyrEnergyFilterType", [this] {
        if (!QueryAs<Filter>(m_server.Get()))
            return QyrEnergyFilterType::TypeA;
        for (const auto& multipole : static_cast<IQyrEnergyFilterService*>(this)->GetMultipoleCollection()) {
            const EFMultipoleId id = multipole->GetId();
            if (id == EFMultipoleId::Id73)
                return QyrEnergyFilterType::TypeC;
            if (id == EFMultipoleId::Id63)
                return QyrEnergyFilterType::TypeA;
        }
        return QyrEnergyFilterType::TypeB;
    });
}

} // namespace Qyr::Tem::Kelvo::Base
