// The instrument configuration facade.
#include "Base/Configuration.h"
#include "Base/SharedTypes.h"
#include "Core/CallPattern.h"
#include "Core/EnumCast.h"

#include <Keelson/Logging.h>
#include <RaskComercialInfoLib/RaskComercialInfoLib.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <oleauto.h>

namespace Info = Qyr::Tem::Rask4::Com::RaskComercialInfoLib;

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
        // The objective lens's properties come first once the column optics provide them; then the
        // newer commercial information, then the base one.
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
            m_instrument->GetDetectors();
            // The camera-detector collection, which finds the screen camera, comes with the
            // cameras; until then there is none to find.
            throw KelvoNotSupportedException("Not Supported");
        } catch (const KelvoException& e) {
            Logging::Logger::GetInstance()->WriteInfo(L"Vistrel", std::string(e.what()));
            return false;
        }
    });
}

} // namespace Qyr::Tem::Kelvo::Base
