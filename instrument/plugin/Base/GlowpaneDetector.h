#pragma once
// The fluorescent viewing screen as a detector, over the server's screen object: insertion as far
// as the screen supports it, its service (made once) and the screen-current measurement, which
// waits for the instrument to settle and makes a new screen-current object on every call.

#include "Core/CallPattern.h"
#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

#include <memory>

namespace Qyr::Tem::Kelvo::Base {

class GlowpaneService;

class GlowpaneDetector : public IGlowpaneDetector {
public:
    // Takes its own reference to the server screen object on the apartment; no log.
    explicit GlowpaneDetector(IUnknown* server);
    ~GlowpaneDetector() override;

    // "Not Supported for Glowpane", whatever the server.
    std::wstring Name() override;
    bool IsRetractable() override;
    DetectorInsertionState GetInsertionState() override;
    void Insert() override;
    // The screen moves only at once: the four begin/wait forms and WaitForSettling raise
    // "Not Supported for Glowpane".
    void BeginInsert() override;
    void WaitForInsert() override;
    void Retract() override;
    void BeginRetract() override;
    void WaitForRetract() override;
    void WaitForSettling() override;
    bool IsAvailable() override;
    bool IsEnabled() override;
    // Check that the screen interface is there; they change nothing.
    void Enable() override;
    void Disable() override;
    // Raises the standard logic error "The method or operation is not implemented.".
    Subscription SubscribeInsertionStateChanged(std::function<void(DetectorInsertionState)> callback) override;

    IGlowpaneService& GetGlowpaneService() override;
    bool IsGlowpaneServiceSupported() override;
    // Records "GetMeasureScreenCurrent" of "Glowpane" with the settling-time manager (sleeping for
    // what is still due), then a new screen current, the simulator's when it simulates
    // "ScreenCurrent".
    std::shared_ptr<IScreenCurrent> GetMeasureScreenCurrent(LatencyPerformanceMode mode) override;
    // The same with the mode Disabled.
    std::shared_ptr<IScreenCurrent> GetMeasureScreenCurrent() override;

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<GlowpaneService> m_service;
};

} // namespace Qyr::Tem::Kelvo::Base
