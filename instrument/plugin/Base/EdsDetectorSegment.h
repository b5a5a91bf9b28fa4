#pragma once
// One segment of an X-ray detector over the server's segment object: beside the generic segment's
// name, its availability, identifier, temperature, count rates and dead-time fraction, asked of the
// server on every call.

#include "Base/Segment.h"
#include "Kelvo/Eds.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class EdsDetectorSegment final : public Segment, public IEdsDetectorSegment {
public:
    // The server segment object, or null (a segment answering "Not Supported"); no log line.
    explicit EdsDetectorSegment(IUnknown* server) : Segment(server), m_server(server) {}
    // Its own reference first, then the Segment part's.
    ~EdsDetectorSegment() override { m_server.ReleaseOnApartment(); }

    bool IsAvailable() override;
    std::int32_t GetSegmentId() override;
    double GetTemperature() override;
    std::int32_t GetInputCountRate() override;
    std::int32_t GetOutputCountRate() override;
    double GetDeadTimeFraction() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
