// A scan task's detector contexts.
#include "Base/ScanningDetectorContextCollection.h"

#include "Base/ScanningDetectorContext.h"
#include "Core/CallPattern.h"

#include <RaskAcquisitionScanLib/IScanningDetectorContext.h>
#include <RaskAcquisitionScanLib/IScanningDetectorContextCollection.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

namespace ScanningDetectorContextCollectionDetail {
using ServerCollection = Rask4::Com::RaskAcquisitionScanLib::IScanningDetectorContextCollection;
using ServerContext = Rask4::Com::RaskAcquisitionScanLib::IScanningDetectorContext;

// The server context behind a context of the plug-in; any other context is "Not Supported".
ATL::CComPtr<IUnknown> ServerContextOf(IScanningDetectorContext& context)
{
    auto* internal = dynamic_cast<IScanningDetectorContextInternal*>(&context);
    if (!internal)
        throw KelvoNotSupportedException("Not Supported");
    return internal->GetScanningContext();
}
} // namespace ScanningDetectorContextCollectionDetail

namespace Sdcc = ScanningDetectorContextCollectionDetail;

ScanningDetectorContextCollection::ScanningDetectorContextCollection(IUnknown* server) : m_server(server)
{
    RunTraced(L"Qyr::Tem::Kelvo::Base::ScanningDetectorContextCollection::ScanningDetectorContextCollection", [] {});
}

ScanningDetectorContextCollection::~ScanningDetectorContextCollection()
{
    std::lock_guard lock(m_mutex);
    m_contexts.clear();   // the list before the server collection
}

IScanningDetectorContext& ScanningDetectorContextCollection::operator[](std::size_t index) const
{
    return *RunTraced(L"Qyr::Tem::Kelvo::Base::ScanningDetectorContextCollection::operator []", [this, index] {
        std::lock_guard lock(m_mutex);
        if (index >= m_contexts.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return m_contexts[index].get();
    });
}

std::size_t ScanningDetectorContextCollection::Count() const
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScanningDetectorContextCollection::Count", [this] {
        auto collection = RequireAs<Sdcc::ServerCollection>(m_server.Get());
        LONG count = 0;
        CallComMethod(collection.p, &Sdcc::ServerCollection::GetCount, &count);
        return count < 0 ? std::size_t{0} : static_cast<std::size_t>(count);
    });
}

void ScanningDetectorContextCollection::Clear()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanningDetectorContextCollection::Clear", [this] {
        auto collection = RequireAs<Sdcc::ServerCollection>(m_server.Get());
        std::lock_guard lock(m_mutex);
        CallComMethod(collection.p, &Sdcc::ServerCollection::Clear);
        m_contexts.clear();
    });
}

void ScanningDetectorContextCollection::Add(IScanningDetectorContext& context)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanningDetectorContextCollection::Add", [this, &context] {
        ATL::CComPtr<IUnknown> serverContext = Sdcc::ServerContextOf(context);
        auto typed = RequireAs<Sdcc::ServerContext>(serverContext.p);
        auto collection = RequireAs<Sdcc::ServerCollection>(m_server.Get());
        std::lock_guard lock(m_mutex);
        CallComMethod(collection.p, &Sdcc::ServerCollection::Add, serverContext.p);
        std::shared_ptr<IScanningDetectorContext> added;
        try {
            added = std::make_shared<ScanningDetectorContext>(serverContext.p);
        } catch (...) {
            // No scan may use a context the client can neither see nor remove.
            collection->Remove(serverContext.p);
            throw;
        }
        m_contexts.push_back(std::move(added));
    });
}

void ScanningDetectorContextCollection::Remove(IScanningDetectorContext& context)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanningDetectorContextCollection::Remove", [this, &context] {
        ATL::CComPtr<IUnknown> serverContext = Sdcc::ServerContextOf(context);
        auto typed = RequireAs<Sdcc::ServerContext>(serverContext.p);
        auto collection = RequireAs<Sdcc::ServerCollection>(m_server.Get());
        std::lock_guard lock(m_mutex);
        CallComMethod(collection.p, &Sdcc::ServerCollection::Remove, serverContext.p);
        // Every context of the same detector leaves the list.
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
