#pragma once
// An X-ray detector over the server's EDS detector object, which offers the detector interface in
// up to three versions: the insertable-detector operations (the one detector body, under this
// class's name, versions 2, 3, 1), the spectroscopy values and the task (versions 2, 3, 1), the
// contexts and the connection state (3, 2), and the optional shutter, temperature control and
// segments (3 before 2), each found once and kept for the detector's life.

#include "Kelvo/Eds.h"

#include "Core/CallPattern.h"

#include <Keelson/MtaComPtr.h>
#include <boost/signals2/signal.hpp>

#include <memory>

namespace Qyr::Tem::Kelvo::Base {

class EdsShutter;
class EdsTemperatureControl;
class EdsDetectorSegmentCollection;

class EdsDetector final : public IEdsDetector {
public:
    // An interface pointer of any of the three versions; the reference is added on the apartment.
    explicit EdsDetector(IUnknown* server);
    ~EdsDetector() override;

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
    // The signal is never raised: no server event reports an X-ray detector's insertion.
    Subscription SubscribeInsertionStateChanged(std::function<void(DetectorInsertionState)> callback) override;
    std::vector<std::int32_t> GetBinCounts() override;
    std::vector<double> GetShapingTimes() override;
    std::vector<double> GetDispersions() override;
    double GetDeadTimeFraction() override;
    std::int32_t GetInputCountRate() override;
    std::int32_t GetOutputCountRate() override;
    double GetShapingTime() override;
    std::shared_ptr<IEdsTask> CreateTask() override;
    bool IsContextSupported() override;
    std::shared_ptr<IEdsDetectorContext> CreateContext() override;
    bool IsConnected() override;
    bool IsShutterControlSupported() override;
    std::shared_ptr<IEdsShutter> GetShutterControl() override;
    bool IsTemperatureControlSupported() override;
    std::shared_ptr<IEdsTemperatureControl> GetTemperatureControl() override;
    bool IsDetectorSegmentSupported() override;
    IEdsDetectorSegmentCollection& GetSegments() override;

private:
    MtaComPtr<IUnknown> m_server;
    // Filled once each, under their own lock, by the first query that finds the object.
    OnceCache<EdsShutter> m_shutter;
    OnceCache<EdsTemperatureControl> m_temperatureControl;
    OnceCache<EdsDetectorSegmentCollection> m_segments;
    boost::signals2::signal<void(DetectorInsertionState)> m_insertionStateChanged;
};

} // namespace Qyr::Tem::Kelvo::Base
