// An EDS task's detector contexts.
#include "Base/EdsDetectorContextCollection.h"

#include "Base/EdsDetectorContext.h"
#include "Core/CallPattern.h"

#include <RaskAcquisitionEdxLib/IEdsDetectorContext.h>
#include <RaskAcquisitionEdxLib/IEdsDetectorContextCollection.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

namespace EdsDetectorContextCollectionDetail {
using ServerCollection = Rask4::Com::RaskAcquisitionEdxLib::IEdsDetectorContextCollection;
using ServerContext = Rask4::Com::RaskAcquisitionEdxLib::IEdsDetectorContext;

// The first version of the server context behind a context of the plug-in; any other context, or
// a server context without that version, is "Not Supported".
ATL::CComPtr<ServerContext> EdsServerContextOf(IEdsDetectorContext& context)
{
    auto* internal = dynamic_cast<IEdsDetectorContextInternal*>(&context);
    if (!internal)
        throw KelvoNotSupportedException("Not Supported");
    return RequireAs<ServerContext>(internal->GetEdsContext().p);
}
} // namespace EdsDetectorContextCollectionDetail

namespace Edcc = EdsDetectorContextCollectionDetail;

EdsDetectorContextCollection::EdsDetectorContextCollection(IUnknown* server) : m_server(server)
{
    RunTraced(L"Qyr::Tem::Kelvo::Base::EdsDetectorContextCollection::EdsDetectorContextCollection", [] {});
}

EdsDetectorContextCollection::~EdsDetectorContextCollection()
{
    std::lock_guard lock(m_mutex);
    m_contexts.clear();   // the list before the server collection
}

IEdsDetectorContext& EdsDetectorContextCollection::operator[](std::size_t index) const
{
    return *RunTraced(L"Qyr::Tem::Kelvo::Base::EdsDetectorContextCollection::operator []", [this, index] {
        std::lock_guard lock(m_mutex);
        if (index >= m_contexts.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return m_contexts[index].get();
    });
}

std::size_t EdsDetectorContextCollection::Count() const
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContextCollection::Count", [this] {
        auto collection = RequireAs<Edcc::ServerCollection>(m_server.Get());
        LONG count = 0;
        CallComMethod(collection.p, &Edcc::ServerCollection::GetCount, &count);
        return count < 0 ? std::size_t{0} : static_cast<std::size_t>(count);
    });
}

void EdsDetectorContextCollection::Clear()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContextCollection::Clear", [this] {
        auto collection = RequireAs<Edcc::ServerCollection>(m_server.Get());
        std::lock_guard lock(m_mutex);
        CallComMethod(collection.p, &Edcc::ServerCollection::Clear);
        m_contexts.clear();
    });
}

void EdsDetectorContextCollection::Add(IEdsDetectorContext& context)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContextCollection::Add", [this, &context] {
        auto serverContext = Edcc::EdsServerContextOf(context);
        auto collection = RequireAs<Edcc::ServerCollection>(m_server.Get());
        std::lock_guard lock(m_mutex);
        CallComMethod(collection.p, &Edcc::ServerCollection::Add, static_cast<IUnknown*>(serverContext.p));
        // The entry asks the server nothing until its detector is first wanted.
        m_contexts.push_back(std::make_shared<EdsDetectorContext>(serverContext.p));
    });
}

void EdsDetectorContextCollection::Remove(IEdsDetectorContext& context)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContextCollection::Remove", [this, &context] {
        auto serverContext = Edcc::EdsServerContextOf(context);
        auto collection = RequireAs<Edcc::ServerCollection>(m_server.Get());
        std::lock_guard lock(m_mutex);
        CallComMethod(collection.p, &Edcc::ServerCollection::Remove, static_cast<IUnknown*>(serverContext.p));
        // Every entry of the same detector leaves the list.
        const std::wstring detector = context.GetDetector().Name();
        for (auto it = m_contexts.begin(); it != m_contexts.end();) {
            if ((*it)->GetDetector().Name() == detector)
                it = m_contexts.erase(it);
            else
                ++it;
        }
    });
}

} // namespace Qyr::Tem::Kelvo::Base
