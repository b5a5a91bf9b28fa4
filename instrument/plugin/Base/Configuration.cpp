// The instrument configuration facade.
#include "Base/Configuration.h"
#include "Base/SharedTypes.h"
#include "Core/CallPattern.h"
#include "Kelvo/Cameras.h"
#include "Core/EnumCast.h"

#include <Keelson/Logging.h>
#include <RaskComercialInfoLib/RaskComercialInfoLib.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <RaskOpticsLib/RaskLenses.h>
#include <RaskOpticsLib/RaskOpticsLib.h>
#include <oleauto.h>

namespace Info = Qyr::Tem::Rask4::Com::RaskComercialInfoLib;
namespace Lenses = Qyr::Tem::Rask4::Com::RaskOpticsLib;

QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::ProductFamily, Info::enProductFamily, 0, 2);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::LensType, Info::enLensType, 0, 9);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::LensType, Info::enLensType2, 0, 10);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::FieldEmissionSourceType, Info::enFieldEmissionSourceType, 0, 1);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::CondenserLensSystem, Info::enCondenserLensSystem, 0, 2);

namespace Qyr::Tem::Kelvo::Base {

namespace ConfigurationDetail {

std::string ReadText(IUnknown* info, HRESULT (Info::IComercialInfo::*getter)(BSTR*))
{
    auto typed = RequireAs<Info::IComercialInfo>(info);
    BSTR text = nullptr;
    struct Freer {
        BSTR& text;
        ~Freer() { SysFreeString(text); }
    } freer{text};
    CallComMethod(typed.p, getter, &text);
    return BstrToString(text);
}

bool ReadFlag(IUnknown* info, HRESULT (Info::IComercialInfo::*getter)(VARIANT_BOOL*))
{
    auto typed = RequireAs<Info::IComercialInfo>(info);
    VARIANT_BOOL flag = VARIANT_FALSE;
    CallComMethod(typed.p, getter, &flag);
    return flag != 0;
}

template <typename To, typename ServerEnum>
To ReadCode(IUnknown* info, HRESULT (Info::IComercialInfo::*getter)(ServerEnum*))
{
    auto typed = RequireAs<Info::IComercialInfo>(info);
    ServerEnum code{};
    CallComMethod(typed.p, getter, &code);
    return enum_cast<To>(code);
}

// The objective lens's type as its properties report it (0 to 5) and the configuration's value.
constexpr std::pair<Lenses::enObjectiveLensType, LensType> ObjectiveLensTypeTable[] = {
    {Lenses::ObjectiveLensType_SuperPairon, SuperPairon},
    {Lenses::ObjectiveLensType_XPairon, XPairon},
    {Lenses::ObjectiveLensType_CryoPairon, CryoPairon},
    {Lenses::ObjectiveLensType_UltraPairon, UltraPairon},
    {Lenses::ObjectiveLensType_SPPairon, SPPairon},
    {Lenses::ObjectiveLensType_SuperPaironPrime, SuperPairon_Prime},
};

LensType ConvertObjectiveLensType(Lenses::enObjectiveLensType code)
{
    for (const auto& [server, platform] : ObjectiveLensTypeTable)
        if (server == code)
            return platform;
    throw enum_cast_exception<Lenses::enObjectiveLensType, LensType>(static_cast<std::int32_t>(code));
}

// The object's interface I, then one of its getters, through `step`; null as soon as an interface
// is missing or a getter hands out nothing. A failing getter throws.
template <typename I, typename Step>
ATL::CComPtr<IUnknown> NextInLensChain(IUnknown* object, Step step)
{
    ATL::CComPtr<IUnknown> next;
    if (auto typed = QueryAs<I>(object))
        step(typed.p, &next.p);
    return next;
}

// The objective lens's properties object, reached from the server instrument through its column,
// optics, lens collection and objective lens; null when the server does not offer it.
ATL::CComPtr<IUnknown> FindObjectiveLensProperties(IUnknown* serverInstrument)
{
    using ServerInstrument = Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument;
    auto column = NextInLensChain<ServerInstrument>(serverInstrument, [](ServerInstrument* i, IUnknown** out) {
        CallComMethod(i, &ServerInstrument::GetColumn, out);
    });
    auto optics = NextInLensChain<Lenses::IColumnAccess>(column, [](Lenses::IColumnAccess* c, IUnknown** out) {
        CallComMethod(c, &Lenses::IColumnAccess::GetOptics, out);
    });
    auto lenses = NextInLensChain<Lenses::IOpticsOperations>(optics, [](Lenses::IOpticsOperations* o, IUnknown** out) {
        CallComMethod(o, &Lenses::IOpticsOperations::GetLensCollection, out);
    });
    auto objective = NextInLensChain<Lenses::ILensCollection>(lenses, [](Lenses::ILensCollection* l, IUnknown** out) {
        *out = nullptr;
        const HRESULT hr = l->GetLens(Lenses::LensId_Objective, out);
        if (FAILED(hr) && *out) {
            (*out)->Release();
            *out = nullptr;
        }
        Qyr::ThrowIfFailed(hr);
    });
    auto properties = NextInLensChain<Lenses::IObjectiveLens>(objective, [](Lenses::IObjectiveLens* o, IUnknown** out) {
        CallComMethod(o, &Lenses::IObjectiveLens::GetLensProperties, out);
    });
    ATL::CComPtr<IUnknown> identity;
    if (auto typed = QueryAs<Lenses::IObjectiveLensProperties>(properties))
        typed->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    return identity;
}

} // namespace ConfigurationDetail

namespace CD = ConfigurationDetail;
using CI = Info::IComercialInfo;

Configuration::Configuration(IUnknown* serverInstrument, IInstrument* instrument) : m_instrument(instrument)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Configuration::Configuration";
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([&] {
            if (auto typed = QueryAs<Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument>(serverInstrument))
                m_comercialInformation = GetObject(typed.p, &Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument::GetComercialInformation);
            if (!m_comercialInformation)
                throw KelvoNotSupportedException("Not Supported");
            m_lensProperties = CD::FindObjectiveLensProperties(serverInstrument).p;
        });
    } catch (...) {
        HandleException(name, true);
    }
}

Configuration::~Configuration()
{
    m_lensProperties.ReleaseOnApartment();
    m_comercialInformation.ReleaseOnApartment();
}

#define QYR_CONFIGURATION_TEXT(Operation)                                                                  \
    std::string Configuration::Operation()                                                                 \
    {                                                                                                      \
        return RunFacade(L"Qyr::Tem::Kelvo::Base::Configuration::" #Operation,                             \
                         [this] { return CD::ReadText(m_comercialInformation.Get(), &CI::Operation); });   \
    }
#define QYR_CONFIGURATION_FLAG(Operation)                                                                  \
    bool Configuration::Operation()                                                                        \
    {                                                                                                      \
        return RunFacade(L"Qyr::Tem::Kelvo::Base::Configuration::" #Operation,                             \
                         [this] { return CD::ReadFlag(m_comercialInformation.Get(), &CI::Operation); });   \
    }
#define QYR_CONFIGURATION_CODE(Type, Operation)                                                            \
    Type Configuration::Operation()                                                                        \
    {                                                                                                      \
        return RunFacade(L"Qyr::Tem::Kelvo::Base::Configuration::" #Operation,                             \
                         [this] { return CD::ReadCode<Type>(m_comercialInformation.Get(), &CI::Operation); }); \
    }

QYR_CONFIGURATION_TEXT(GetBuildNumber)
QYR_CONFIGURATION_TEXT(GetProductName)
QYR_CONFIGURATION_TEXT(GetProductId)
QYR_CONFIGURATION_TEXT(GetProductVersion)
QYR_CONFIGURATION_TEXT(GetInstrumentSerial)
QYR_CONFIGURATION_FLAG(IsImageCorrectorAvailable)
QYR_CONFIGURATION_FLAG(IsProbeCorrectorAvailable)
QYR_CONFIGURATION_FLAG(IsMonochromatorAvailable)
QYR_CONFIGURATION_FLAG(IsImagingFilterAvailable)
QYR_CONFIGURATION_FLAG(IsLorentzModeAvailable)
QYR_CONFIGURATION_FLAG(IsPhasePlateAvailable)
QYR_CONFIGURATION_FLAG(IsPneumaticBeamStopAvailable)
QYR_CONFIGURATION_CODE(ProductFamily, GetProductFamily)
QYR_CONFIGURATION_CODE(CondenserLensSystem, GetCondenserLensSystem)
QYR_CONFIGURATION_CODE(FieldEmissionSourceType, GetFieldEmissionSourceType)

#undef QYR_CONFIGURATION_TEXT
#undef QYR_CONFIGURATION_FLAG
#undef QYR_CONFIGURATION_CODE

LensType Configuration::GetLensType()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Configuration::GetLensType", [this] {
        // The objective lens's properties come first, then the newer commercial information, then
        // the base one.
        if (auto properties = QueryAs<Lenses::IObjectiveLensProperties>(m_lensProperties.Get())) {
            Lenses::enObjectiveLensType code{};
            CallComMethod(properties.p, &Lenses::IObjectiveLensProperties::GetLensType, &code);
            return CD::ConvertObjectiveLensType(code);
        }
        if (auto newer = QueryAs<Info::IComercialInfo2>(m_comercialInformation.Get())) {
            Info::enLensType2 code{};
            CallComMethod(newer.p, &Info::IComercialInfo2::GetLensType, &code);
            return enum_cast<LensType>(code);
        }
        auto base = RequireAs<CI>(m_comercialInformation.Get());
        Info::enLensType code{};
        CallComMethod(base.p, static_cast<HRESULT (CI::*)(Info::enLensType*)>(&CI::GetLensType), &code);
        return enum_cast<LensType>(code);
    });
}

bool Configuration::IsVistrelAvailable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Configuration::IsVistrelAvailable", [this] {
        try {
            // No camera collection: no screen camera, and no line.
            auto cameras = m_instrument->GetDetectors().GetCameraDetectors();
            if (!cameras)
                return false;
            cameras->GetVistrelDetector();
            return true;
        } catch (const KelvoException& e) {
            Logging::Logger::GetInstance()->WriteInfo(L"Vistrel", std::string(e.what()));
            return false;
        }
    });
}

} // namespace Qyr::Tem::Kelvo::Base
