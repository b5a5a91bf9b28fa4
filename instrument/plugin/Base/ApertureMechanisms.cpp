// The aperture-mechanism collection and its mechanisms.
#include "Base/ApertureMechanisms.h"
#include "Base/Column.h"
#include "Base/Factory.h"
#include "Core/EnumCast.h"

#include <RaskApertureMechanismLib/RaskApertureMechanismLib.h>

#include <stdexcept>

namespace ApertureServer = Qyr::Tem::Rask4::Com::RaskApertureMechanismLib;

QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::EApertureMechanism, ApertureServer::enApertureMechanism, 0, 5);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::ApertureMechanismType, ApertureServer::enApertureMechanismType, 0, 2);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::ApertureMechanismState, ApertureServer::enApertureMechanismState, 0, 7);

namespace Qyr::Tem::Kelvo::Base {

namespace ApertureDetail {
template <typename To, typename From, typename Method>
To ReadCode(IUnknown* server, Method method)
{
    auto mechanism = RequireAs<ApertureServer::IApertureMechanism>(server);
    From code{};
    CallComMethod(mechanism.p, method, &code);
    return enum_cast<To>(code);
}
} // namespace ApertureDetail

ApertureMechanism::ApertureMechanism(IUnknown* server) : m_server(server) {}

EApertureMechanism ApertureMechanism::GetId()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::GetId", [this] {
        return ApertureDetail::ReadCode<EApertureMechanism, ApertureServer::enApertureMechanism>(m_server.Get(),
                                                                                               &ApertureServer::IApertureMechanism::GetId);
    });
}

ApertureMechanismType ApertureMechanism::GetType()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::GetType", [this] {
        return ApertureDetail::ReadCode<ApertureMechanismType, ApertureServer::enApertureMechanismType>(
            m_server.Get(), &ApertureServer::IApertureMechanism::GetType);
    });
}

ApertureMechanismState ApertureMechanism::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ApertureMechanism::GetState", [this] {
        return ApertureDetail::ReadCode<ApertureMechanismState, ApertureServer::enApertureMechanismState>(
            m_server.Get(), &ApertureServer::IApertureMechanism::GetState);
    });
}

ApertureMechanismCollection::ApertureMechanismCollection(IUnknown* server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::ApertureMechanismCollection::ApertureMechanismCollection";
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([&] {
            auto collection = RequireAs<ApertureServer::IApertureMechanismCollection>(server);
            std::uint32_t count = 0;
            CallComMethod(collection.p, &ApertureServer::IApertureMechanismCollection::GetCount, &count);
            for (std::uint32_t i = 0; i < count; ++i) {
                ATL::CComPtr<IUnknown> item;
                CallComMethod(collection.p, &ApertureServer::IApertureMechanismCollection::GetItem, static_cast<std::int32_t>(i), &item);
                m_mechanisms.push_back(std::make_shared<ApertureMechanism>(item.p));
            }
        });
    } catch (...) {
        HandleException(name, true);
    }
}

std::size_t ApertureMechanismCollection::begin() { return 0; }
std::size_t ApertureMechanismCollection::end() { return m_mechanisms.size(); }
std::size_t ApertureMechanismCollection::Count() { return m_mechanisms.size(); }

IApertureMechanism& ApertureMechanismCollection::operator[](std::size_t position)
{
    if (position >= m_mechanisms.size())
        throw KelvoException("Index out of range");
    return *m_mechanisms[position];
}

IApertureMechanismCollection& Column::GetApertureMechanismCollection()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::GetApertureMechanismCollection", [this]() -> IApertureMechanismCollection& {
        return m_apertureMechanisms.Get([this] {
            auto access = RequireAs<Qyr::Tem::Rask4::Com::RaskOpticsLib::IColumnAccess>(m_server.Get());
            MtaComPtr<IUnknown> collection = GetObject(access.p, &Qyr::Tem::Rask4::Com::RaskOpticsLib::IColumnAccess::GetApertureMechanismCollection);
            if (!collection.Get())
                throw KelvoNotSupportedException("Not Supported");
            return Factory::Create<ApertureMechanismCollection>(std::move(collection));
        });
    });
}

} // namespace Qyr::Tem::Kelvo::Base
