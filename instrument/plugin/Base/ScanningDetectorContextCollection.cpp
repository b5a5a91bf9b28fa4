// A scan task's detector contexts.
#include "Base/ScanningDetectorContextCollection.h"

#include "Base/ScanningDetectorContext.h"
#include "Core/CallPattern.h"

#include <RaskAcquisitionScanLib/IScanningDetectorContext.h>
#include <RaskAcquisitionScanLib/IScanningDetectorContextCollection.h>


namespace Qyr::Tem::Kelvo::Base {

namespace ScanningDetectorContextCollectionDetail {
using ServerCollection = Rask4::Com::RaskAcquisitionScanLib::IScanningDetectorContextCollection;
using ServerContext = Rask4::Com::RaskAcquisitionScanLib::IScanningDetectorContext;

// The server context behind a context of the plug-in; any other context is "Not Supported".
ATL::CComPtr<IUnknown> ServerContextOf(IScanningDetectorContext& context)
{
    // A cast across to a sibling interface: it succeeds only if the object behind the reference
    // implements both. The pointer form yields null on a mismatch, where the reference form would
    // throw std::bad_cast.
    auto* internal = dynamic_cast<IScanningDetectorContextInternal*>(&context);
    if (!internal)
        throw KelvoNotSupportedException("Not Supported");
    return internal->GetScanningContext();
}
} // namespace ScanningDetectorContextCollectionDetail

namespace Sdcc = ScanningDetectorContextCollectionDetail;

// Only traces. Neither the server's interface nor its present content is looked at, so a wrong
// server object is noticed at the first call that requires the collection interface.
ScanningDetectorContextCollection::ScanningDetectorContextCollection(IUnknown* server) : m_server(server)
{
    RunTraced(L"Qyr::Tem::Kelvo::Base::ScanningDetectorContextCollection::ScanningDetectorContextCollection", [] {});
}

IScanningDetectorContext& ScanningDetectorContextCollection::operator[](std::size_t index) const
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::ScanningDetectorContextCollection::operator []",
                     [this, index]() -> IScanningDetectorContext& { return m_contexts.At(index); });
}

std::size_t ScanningDetectorContextCollection::Count() const
{
    // The count comes from the server, while indexing reads m_contexts. Changes must go through
    // Add, Remove and Clear, which handle both sides, or the two will disagree.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScanningDetectorContextCollection::Count",
                     [this] { return ReadContextCount<Sdcc::ServerCollection>(m_server.Get()); });
}

void ScanningDetectorContextCollection::Clear()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanningDetectorContextCollection::Clear", [this] {
        auto collection = RequireAs<Sdcc::ServerCollection>(m_server.Get());
        // The server call is handed to the list as a callable, which leaves the order of the two
        // steps to the list.
        m_contexts.Clear([&] { CallComMethod(collection.p, &Sdcc::ServerCollection::Clear); });
    });
}

void ScanningDetectorContextCollection::Add(IScanningDetectorContext& context)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanningDetectorContextCollection::Add", [this, &context] {
        ATL::CComPtr<IUnknown> serverContext = Sdcc::ServerContextOf(context);
        // The typed pointer serves as a check: a context without the scanning-context interface is
        // refused before the server or the list is changed.
        auto typed = RequireAs<Sdcc::ServerContext>(serverContext.p);
        auto collection = RequireAs<Sdcc::ServerCollection>(m_server.Get());
        m_contexts.Append([&] { CallComMethod(collection.p, &Sdcc::ServerCollection::Add, serverContext.p); },
                          [&]() -> std::shared_ptr<IScanningDetectorContext> {
                              try {
                                  // The list keeps a new wrapper over the same server context, not
                                  // the caller's object. Settings stored in the caller's wrapper
                                  // do not come along: the new one starts with its latency mode
                                  // Disabled.
                                  return std::make_shared<ScanningDetectorContext>(serverContext.p);
                              } catch (...) {
                                  // No scan may use a context the client can neither see nor remove.
                                  collection->Remove(serverContext.p);
                                  // The removal before this does not go through CallComMethod, so
                                  // the exception passed on is still the one that stopped the
                                  // wrapper from being built.
                                  throw;
                              }
                          });
    });
}

void ScanningDetectorContextCollection::Remove(IScanningDetectorContext& context)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanningDetectorContextCollection::Remove", [this, &context] {
        // The caller may pass its own context object, which is not the wrapper Add stored, so
        // comparing addresses would find nothing; the list matches by detector. With two entries
        // for one detector and one for another, removing either of the first two leaves a single
        // entry.
        ATL::CComPtr<IUnknown> serverContext = Sdcc::ServerContextOf(context);
        auto typed = RequireAs<Sdcc::ServerContext>(serverContext.p);
        auto collection = RequireAs<Sdcc::ServerCollection>(m_server.Get());
        // Every context of the same detector leaves the list.
        m_contexts.RemoveDetector(context, [&] { CallComMethod(collection.p, &Sdcc::ServerCollection::Remove, serverContext.p); });
    });
}

} // namespace Qyr::Tem::Kelvo::Base
