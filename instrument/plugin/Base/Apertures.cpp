// The aperture facade and the aperture collection.
#include "Base/Apertures.h"
#include "Base/ServerValues.h"
#include "Core/EnumCast.h"

#include <RaskApertureMechanismLib/RaskApertureMechanismLib.h>

QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::ApertureType, Qyr::Tem::Rask4::Com::RaskApertureMechanismLib::enApertureType, 0, 5);

namespace Qyr::Tem::Kelvo::Base {

namespace ApertureFacadeDetail {
namespace Lib = Qyr::Tem::Rask4::Com::RaskApertureMechanismLib;
// A point property of the aperture: the object read, then x and y.
Types::Vector2<double> ReadPoint(IUnknown* server, HRESULT (Lib::IAperture::*getter)(IUnknown**))
{
    auto aperture = RequireAs<Lib::IAperture>(server);
    MtaComPtr<IUnknown> point = GetObject(aperture.p, getter);
    return ReadServerPoint(point.Get());
}
} // namespace ApertureFacadeDetail

Aperture::Aperture(IUnknown* server) : m_server(server)
{
    m_latencyManager = TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::Aperture::Aperture", nullptr);
}

Aperture::~Aperture() = default;

std::wstring Aperture::GetName()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Aperture::GetName", [this] {
        auto aperture = RequireAs<ApertureFacadeDetail::Lib::IAperture>(m_server.Get());
        ATL::CComBSTR name;
        CallComMethod(aperture.p, &ApertureFacadeDetail::Lib::IAperture::GetName, &name.m_str);
        return name.m_str ? std::wstring(name.m_str) : std::wstring();
    });
}

ApertureType Aperture::GetType()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Aperture::GetType", [this] {
        auto aperture = RequireAs<ApertureFacadeDetail::Lib::IAperture>(m_server.Get());
        ApertureFacadeDetail::Lib::enApertureType type{};
        CallComMethod(aperture.p, &ApertureFacadeDetail::Lib::IAperture::GetType, &type);
        return enum_cast<ApertureType>(type);
    });
}

Types::Vector2<double> Aperture::GetOffset()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Aperture::GetOffset", [this] {
        return ApertureFacadeDetail::ReadPoint(m_server.Get(), &ApertureFacadeDetail::Lib::IAperture::GetOffset);
    });
}

void Aperture::SetOffset(Types::Vector2<double> offset)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Aperture::SetOffset", [this, offset] {
        auto aperture = RequireAs<ApertureFacadeDetail::Lib::IAperture>(m_server.Get());
        MtaComPtr<IUnknown> point = GetObject(aperture.p, &ApertureFacadeDetail::Lib::IAperture::GetOffset);
        WriteServerPoint(point.Get(), offset);
        RecordOperation(m_latencyManager, "Aperture", "SetApertureOffset");
        CallComMethod(aperture.p, &ApertureFacadeDetail::Lib::IAperture::SetOffset, point.Get());
    });
}

Types::Vector2<double> Aperture::GetReferencePosition()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Aperture::GetReferencePosition", [this] {
        return ApertureFacadeDetail::ReadPoint(m_server.Get(), &ApertureFacadeDetail::Lib::IAperture::GetReferencePosition);
    });
}

std::optional<double> Aperture::GetDiameter()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Aperture::GetDiameter", [this]() -> std::optional<double> {
        auto aperture = RequireAs<ApertureFacadeDetail::Lib::IAperture>(m_server.Get());
        double micrometres = 0;
        const HRESULT hr = aperture->GetDiameter(&micrometres);
        if (hr == static_cast<HRESULT>(0x8004FFFC) || hr == static_cast<HRESULT>(0x8004FFFF))
            return std::nullopt;
        Qyr::ThrowIfFailed(hr);
        return micrometres * 1e-6;
    });
}

MtaComPtr<IUnknown> Aperture::GetComPtr() const { return MtaComPtr<IUnknown>(m_server.Get()); }

ApertureCollection::ApertureCollection(IUnknown* server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::ApertureCollection::ApertureCollection";
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([&] {
            auto collection = RequireAs<ApertureFacadeDetail::Lib::IApertureCollection>(server);
            std::uint32_t count = 0;
            CallComMethod(collection.p, &ApertureFacadeDetail::Lib::IApertureCollection::GetCount, &count);
            for (std::uint32_t i = 0; i < count; ++i) {
                ATL::CComPtr<IUnknown> item;
                CallComMethod(collection.p, &ApertureFacadeDetail::Lib::IApertureCollection::GetItem, static_cast<std::int32_t>(i), &item);
                m_apertures.push_back(std::make_shared<Aperture>(item.p));
            }
        });
    } catch (...) {
        HandleException(name, true);
    }
}

ApertureCollection::iterator ApertureCollection::begin() const { return iterator(this, 0); }
ApertureCollection::iterator ApertureCollection::end() const { return iterator(this, Count()); }

IAperture& ApertureCollection::operator[](std::size_t index) const
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::ApertureCollection::operator []";
    try {
        ScopedLog log(name);
        return CheckedElement(m_apertures, index);
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

std::size_t ApertureCollection::Count() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::ApertureCollection::Count");
    return m_apertures.size();
}

} // namespace Qyr::Tem::Kelvo::Base
