#pragma once
// A scan task's detector contexts: the client adds and removes contexts, which go to the server
// task's own collection; the list keeps a plain scanning context over each server context added.
// Count is the server's. One mutex guards the list: Add, Remove, Clear and operator[] may run on
// different apartment threads.

#include "Base/DetectorContextList.h"
#include "Kelvo/Scan.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class ScanningDetectorContextCollection final : public IScanningDetectorContextCollection {
public:
    // The server task's detector-context collection; the list starts empty whatever it holds.
    explicit ScanningDetectorContextCollection(IUnknown* server);

    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, Count()); }
    IScanningDetectorContext& operator[](std::size_t index) const override;
    // The server's count; a negative one is 0.
    std::size_t Count() const override;
    void Clear() override;
    // A context that is not one of the plug-in's is "Not Supported".
    void Add(IScanningDetectorContext& context) override;
    void Remove(IScanningDetectorContext& context) override;

private:
    MtaComPtr<IUnknown> m_server;
    DetectorContextList<IScanningDetectorContext> m_contexts;
};

} // namespace Qyr::Tem::Kelvo::Base
