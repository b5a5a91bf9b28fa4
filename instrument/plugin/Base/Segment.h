#pragma once
// The generic detector segment over the server's segment object: its name, read afresh on every
// call. The STEM and EDS segment classes derive from it.

#include "Kelvo/StemDetectors.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class Segment : public virtual ISegment {
public:
    // The server segment object, or null (a segment answering "Not Supported").
    explicit Segment(IUnknown* server) : m_server(server) {}

    std::wstring Name() override;

protected:
    IUnknown* Server() const { return m_server.Get(); }

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
