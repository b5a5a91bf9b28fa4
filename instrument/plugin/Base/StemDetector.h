#pragma once
// A STEM detector over the server's STEM detector object: the insertable-detector operations
// (the one detector body, under this class's name and over the STEM interface), gain and offset,
// their ranges, the collection-angle range, geometry and contexts, and the gain, offset and
// insertion-state events of its sink. The sink's callbacks are installed before the advise and
// emptied under the sink's lock before the detector goes, so no event reaches a detector that is
// gone, also when the server refuses the unadvise.

#include "Base/StemDetectorComEventHandler.h"
#include "Kelvo/StemDetectors.h"

#include <Keelson/MtaComPtr.h>
#include <boost/signals2/signal.hpp>

namespace Qyr::Tem::Kelvo::Base {

class StemDetector : public virtual IStemDetector {
public:
    // Any interface of the server detector object, or null (a detector answering "Not Supported"
    // and raising no events). A missing connection point fails the construction.
    explicit StemDetector(IUnknown* server);
    ~StemDetector() override;

    std::wstring Name() override;
    bool IsRetractable() override;
    DetectorInsertionState GetInsertionState() override;
    void Insert() override;
    void BeginInsert() override;
    void WaitForInsert() override;
    void Retract() override;
    void BeginRetract() override;
    void WaitForRetract() override;
    void WaitForSettling() override;
    bool IsAvailable() override;
    bool IsEnabled() override;
    void Enable() override;
    void Disable() override;
    Subscription SubscribeInsertionStateChanged(std::function<void(DetectorInsertionState)> callback) override;
    std::shared_ptr<IStemDetectorContext> CreateContext() override;
    double GetGain() override;
    void SetGain(double gain) override;
    Imaging::range<double> GetGainRange() override;
    double GetOffset() override;
    void SetOffset(double offset) override;
    Imaging::range<double> GetOffsetRange() override;
    Imaging::range<double> GetCollectionAngleRange() override;
    std::shared_ptr<IStemDetectorGeometry> GetGeometry() override;
    Subscription SubscribeGainChanged(std::function<void(double)> callback) override;
    Subscription SubscribeOffsetChanged(std::function<void(double)> callback) override;

protected:
    IUnknown* Server() const { return m_server.Get(); }

private:
    MtaComPtr<IUnknown> m_server;
    boost::signals2::signal<void(DetectorInsertionState)> m_insertionStateChanged;
    boost::signals2::signal<void(double)> m_gainChanged;
    boost::signals2::signal<void(double)> m_offsetChanged;
    ATL::CComPtr<IUnknown> m_sinkReference;
    Qyr::CComObjectEx<StemDetectorComEventHandler>* m_sink = nullptr;
};

} // namespace Qyr::Tem::Kelvo::Base
