#pragma once
// The generic segment context over the server's segment-context object: the segment it refers to,
// a plain Segment made once (concurrent first calls end with one object). The STEM and EDS
// segment-context classes derive from it.

#include "Core/CallPattern.h"
#include "Kelvo/StemDetectors.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class SegmentContext : public virtual ISegmentContext {
public:
    // The server segment-context object, or null (a context answering "Not Supported").
    explicit SegmentContext(IUnknown* server) : m_server(server) {}
    ~SegmentContext() override { m_segment.Reset(); }   // the segment before the server object

    ISegment& Segment() override;

protected:
    IUnknown* Server() const { return m_server.Get(); }

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<ISegment> m_segment;
};

} // namespace Qyr::Tem::Kelvo::Base
