#pragma once
// An EDS task's detector contexts: the client adds and removes contexts, which go to the server
// task's own collection; the list keeps a new EDS context over each server context added. Count
// is the server's (a negative one is 0). One mutex guards the list: Add, Remove, Clear and
// operator[] may run on different apartment threads.

#include "Base/DetectorContextList.h"
#include "Kelvo/Eds.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class EdsDetectorContextCollection final : public IEdsDetectorContextCollection {
public:
    // The server task's context collection; the list starts empty whatever it holds.
    explicit EdsDetectorContextCollection(IUnknown* server);

    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, Count()); }
    IEdsDetectorContext& operator[](std::size_t index) const override;
    std::size_t Count() const override;
    void Clear() override;
    // A context that is not one of the plug-in's is "Not Supported".
    void Add(IEdsDetectorContext& context) override;
    void Remove(IEdsDetectorContext& context) override;

private:
    MtaComPtr<IUnknown> m_server;
    DetectorContextList<IEdsDetectorContext> m_contexts;
};

} // namespace Qyr::Tem::Kelvo::Base
