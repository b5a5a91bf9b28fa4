#pragma once
// The generic insertable detector over the server's detector object, which the detector contexts
// hand out. Every operation reads or commands the server afresh; flags read true for any non-zero
// value. The insertion-state signal is never raised here.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

#include <boost/signals2/signal.hpp>

namespace Qyr::Tem::Kelvo::Base {

class Detector : public IDetector {
public:
    // Any interface of the server detector object; null gives a detector answering "Not Supported".
    explicit Detector(IUnknown* server);
    ~Detector() override;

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

private:
    MtaComPtr<IUnknown> m_server;
    boost::signals2::signal<void(DetectorInsertionState)> m_insertionStateChanged;
};

} // namespace Qyr::Tem::Kelvo::Base
