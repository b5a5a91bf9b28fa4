// The dose fractionation kinds and the varidistant ranges.
#include "Base/CameraDetectorFractionationType.h"

#include "Core/CallPattern.h"

#include <MetadataLib/ComTypes.h>
#include <RaskAcquisitionCameraLib/RaskCameraSettings.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

namespace FractionationDetail {

namespace CameraLib = Rask4::Com::RaskAcquisitionCameraLib;
using Varidistant = CameraLib::IVaridistantFractionation;
using Ranges = CameraLib::IFractionRangeCollection;
using Range = QyrComTypesLib::IImageSize2DInt;

ATL::CComPtr<Ranges> ReadRanges(IUnknown* held)
{
    auto varidistant = RequireAs<Varidistant>(held);
    ATL::CComPtr<IUnknown> collection;
    CallComMethod(varidistant.p, &Varidistant::GetRanges, &collection);
    return RequireAs<Ranges>(collection.p);
}

// A new server object of the class, as its interface I.
template <typename I>
MtaComPtr<IUnknown> Create(const CLSID& classId)
{
    MtaComPtr<I> created;
    created.CoCreateInstance(classId, nullptr, 23);
    return MtaComPtr<IUnknown>(static_cast<IUnknown*>(created.Get()));
}

} // namespace FractionationDetail

namespace Fd = FractionationDetail;

CameraDetectorVaridistantFractionation::CameraDetectorVaridistantFractionation(IUnknown* server) : m_server(server)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorVaridistantFractionation::CameraDetectorVaridistantFractionation", [this] {
        auto ranges = Fd::ReadRanges(m_server.Get());
        LONG count = 0;
        CallComMethod(ranges.p, &Fd::Ranges::GetCount, &count);
        for (LONG i = 0; i < count; ++i) {
            ATL::CComPtr<IUnknown> item;
            CallComMethod(ranges.p, &Fd::Ranges::GetItem, i, &item);
            auto range = RequireAs<Fd::Range>(item.p);
            LONG first = 0, second = 0;
            CallComMethod(range.p, &Fd::Range::get_Width, &first);
            CallComMethod(range.p, &Fd::Range::get_Height, &second);
            Imaging::range<int> read;
            read.minimum = first;
            read.maximum = second;
            m_ranges.push_back(read);
        }
    });
}

const Imaging::range<int>& CameraDetectorVaridistantFractionation::operator[](std::size_t index) const
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::CameraDetectorVaridistantFractionation::operator []";
    try {
        ScopedLog log(name);
        return m_ranges.at(index);
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

std::size_t CameraDetectorVaridistantFractionation::Count() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::CameraDetectorVaridistantFractionation::Count");
    return m_ranges.size();
}

void CameraDetectorVaridistantFractionation::Clear()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorVaridistantFractionation::Clear", [this] {
        auto ranges = Fd::ReadRanges(m_server.Get());
        CallComMethod(ranges.p, &Fd::Ranges::Clear);
        m_ranges.clear();
    });
}

void CameraDetectorVaridistantFractionation::Add(const Imaging::range<int>& range)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorVaridistantFractionation::Add", [this, &range] {
        auto ranges = Fd::ReadRanges(m_server.Get());
        MtaComPtr<Fd::Range> item;
        item.CoCreateInstance(QyrComTypesLib::CLSID_ImageSize2DInt, nullptr, 23);
        CallComMethod(item.Get(), &Fd::Range::put_Width, static_cast<LONG>(range.minimum));
        CallComMethod(item.Get(), &Fd::Range::put_Height, static_cast<LONG>(range.maximum));
        CallComMethod(ranges.p, &Fd::Ranges::Add, static_cast<IUnknown*>(item.Get()));
        // Only now: a refused range leaves the list as the server's collection.
        m_ranges.push_back(range);
    });
}

void CameraDetectorVaridistantFractionation::Remove(const Imaging::range<int>&)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorVaridistantFractionation::Remove",
              [] { throw KelvoNotSupportedException("Not Supported"); });
}

CameraDetectorFractionationType::CameraDetectorFractionationType(IUnknown* server) : m_server(server)
{
    if (!m_server.Get())
        m_type = CameraFractionationType::None;
    else if (QueryAs<Fd::CameraLib::IServerDefaultFractionation>(m_server.Get()))
        m_type = CameraFractionationType::ServerDefault;
    else if (QueryAs<Fd::Varidistant>(m_server.Get()))
        m_type = CameraFractionationType::Varidistant;
    else
        throw KelvoNotSupportedException("Not Supported.");
}

ICameraDetectorVaridistantFractionation& CameraDetectorFractionationType::GetVaridistantFractionation()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorFractionationType::GetVaridistantFractionation",
                     [this]() -> ICameraDetectorVaridistantFractionation& {
                         MtaComPtr<IUnknown> server;
                         if (QueryAs<Fd::Varidistant>(m_server.Get()))
                             server = m_server.Get();
                         else
                             server = Fd::Create<Fd::Varidistant>(Fd::CameraLib::CLSID_VaridistantFractionation);
                         auto list = std::make_shared<CameraDetectorVaridistantFractionation>(server.Get());
                         m_handedOut.push_back(list);
                         m_varidistant = list;
                         return *list;
                     });
}

CameraFractionationType CameraDetectorFractionationType::GetFractionationType()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorFractionationType::GetFractionationType", [this] { return m_type; });
}

void CameraDetectorFractionationType::SetFractionationType(CameraFractionationType type)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorFractionationType::SetFractionationType", [this, type] {
        switch (type) {
        case CameraFractionationType::Varidistant: {
            if (m_type == CameraFractionationType::Varidistant)
                return;
            if (!m_varidistant)
                throw KelvoException("Varidistant Fractionation settings need to be set first. Please use "
                                     "GetVaridistantFractionation() to set them.");
            auto* list = dynamic_cast<CameraDetectorVaridistantFractionation*>(m_varidistant.get());
            if (!list)
                throw KelvoException("Wrong use of CameraDetectorVaridistantFractionation derivative.");
            m_server = list->GetServerObject();
            m_type = CameraFractionationType::Varidistant;
            return;
        }
        case CameraFractionationType::ServerDefault:
            if (m_type == CameraFractionationType::ServerDefault)
                return;
            m_server = Fd::Create<Fd::CameraLib::IServerDefaultFractionation>(Fd::CameraLib::CLSID_ServerDefaultFractionation);
            m_type = CameraFractionationType::ServerDefault;
            return;
        case CameraFractionationType::None:
            if (m_type == CameraFractionationType::None)
                return;
            m_server = static_cast<IUnknown*>(nullptr);
            m_type = CameraFractionationType::None;
            return;
        default:
            throw KelvoNotSupportedException("Not Supported in KELVO.");
        }
    });
}

} // namespace Qyr::Tem::Kelvo::Base
