// An EDS task's detector contexts.
#include "Base/EdsDetectorContextCollection.h"

#include "Base/EdsDetectorContext.h"
#include "Core/CallPattern.h"

#include <RaskAcquisitionEdxLib/IEdsDetectorContext.h>
#include <RaskAcquisitionEdxLib/IEdsDetectorContextCollection.h>


namespace Qyr::Tem::Kelvo::Base {

namespace EdsDetectorContextCollectionDetail {
using ServerCollection = Rask4::Com::RaskAcquisitionEdxLib::IEdsDetectorContextCollection;
using ServerContext = Rask4::Com::RaskAcquisitionEdxLib::IEdsDetectorContext;

// The first version of the server context behind a context of the plug-in; any other context, or
// a server context without that version, is "Not Supported".
ATL::CComPtr<ServerContext> EdsServerContextOf(IEdsDetectorContext& context)
{
    // IEdsDetectorContext and IEdsDetectorContextInternal are separate bases of
    // EdsDetectorContext, so only a dynamic_cast can cross from one to the other. It gives null
    // for a context class that does not implement the internal interface.
    auto* internal = dynamic_cast<IEdsDetectorContextInternal*>(&context);
    if (!internal)
        throw KelvoNotSupportedException("Not Supported");
    // The pointer returned by GetEdsContext is a temporary that lives to the end of this
    // statement, which keeps the raw pointer valid during the query.
    return RequireAs<ServerContext>(internal->GetEdsContext().p);
}
} // namespace EdsDetectorContextCollectionDetail

namespace Edcc = EdsDetectorContextCollectionDetail;

// The server object is not asked for its collection interface yet, so one that lacks it fails in
// the first Count, Add, Remove or Clear.
EdsDetectorContextCollection::EdsDetectorContextCollection(IUnknown* server) : m_server(server)
{
    RunTraced(L"Qyr::Tem::Kelvo::Base::EdsDetectorContextCollection::EdsDetectorContextCollection", [] {});
}

// Answers from the local list without calling the server; the reference is to the list's own
// entry, not to the object the client passed to Add.
IEdsDetectorContext& EdsDetectorContextCollection::operator[](std::size_t index) const
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::EdsDetectorContextCollection::operator []",
                     [this, index]() -> IEdsDetectorContext& { return m_contexts.At(index); });
}

// The number comes from the server collection and not from m_contexts.
std::size_t EdsDetectorContextCollection::Count() const
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContextCollection::Count",
                     [this] { return ReadContextCount<Edcc::ServerCollection>(m_server.Get()); });
}

void EdsDetectorContextCollection::Clear()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContextCollection::Clear", [this] {
        // Resolved before the list is touched, so a "Not Supported" here leaves the entries as
        // they were.
        auto collection = RequireAs<Edcc::ServerCollection>(m_server.Get());
        m_contexts.Clear([&] { CallComMethod(collection.p, &Edcc::ServerCollection::Clear); });
    });
}

void EdsDetectorContextCollection::Add(IEdsDetectorContext& context)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContextCollection::Add", [this, &context] {
        // Both the server context and the collection interface are settled before Append runs, so
        // a context of another kind fails with neither the server nor the list changed. The entry
        // is a new object over the same server context, so the caller's own context need not
        // outlive the call.
        auto serverContext = Edcc::EdsServerContextOf(context);
        auto collection = RequireAs<Edcc::ServerCollection>(m_server.Get());
        // The entry asks the server nothing until its detector is first wanted.
        m_contexts.Append([&] { CallComMethod(collection.p, &Edcc::ServerCollection::Add, static_cast<IUnknown*>(serverContext.p)); },
                          [&] { return std::make_shared<EdsDetectorContext>(serverContext.p); });
    });
}

void EdsDetectorContextCollection::Remove(IEdsDetectorContext& context)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContextCollection::Remove", [this, &context] {
        // The argument plays two parts: its server context is what the server is asked to remove,
        // and the context itself is what the list matches its entries against. It therefore need
        // not be an entry obtained from this collection.
        auto serverContext = Edcc::EdsServerContextOf(context);
        auto collection = RequireAs<Edcc::ServerCollection>(m_server.Get());
        // Every entry of the same detector leaves the list.
        m_contexts.RemoveDetector(context, [&] {
            CallComMethod(collection.p, &Edcc::ServerCollection::Remove, static_cast<IUnknown*>(serverContext.p));
        });
    });
}

} // namespace Qyr::Tem::Kelvo::Base
