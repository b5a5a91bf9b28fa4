#pragma once
// The autoloader's sample manager facade and its event sink. Every operation uses the newest of
// the server's three sample-manager revisions that the object answers; the revisions differ only
// in method positions, which one table holds. The sink's callbacks are installed before the advise
// and emptied under the sink's lock before the facade goes, so no event reaches a facade that is
// gone, also when the server refuses the unadvise.

#include "Core/CallPattern.h"
#include "Core/ComEventSink.h"
#include "Kelvo/Autoloader.h"

#include <Keelson/MtaComPtr.h>
#include <RaskAutoLoaderLib/RaskAutoLoaderLib.h>
#include <boost/signals2/signal.hpp>

namespace Qyr::Tem::Kelvo::Base {

namespace AutoLoaderLib = Qyr::Tem::Rask4::Com::RaskAutoLoaderLib;

// The sink: one callback per event, called with the server's raw arguments. A callback's
// std::exception becomes the event's error line under "SampleManagerComEventHandler".
class SampleManagerComEventHandler
    : public ComEventHandler<AutoLoaderLib::ISampleManagerEvents, void(std::int32_t, VARIANT_BOOL), void(std::int32_t, VARIANT_BOOL),
                             void(VARIANT_BOOL), void(std::int32_t), void(std::int32_t), void(std::int32_t), void(VARIANT_BOOL),
                             void(std::int64_t), void(std::int32_t, HRESULT)> {
public:
    HRESULT OnDockCassetteStateChanged(std::int32_t status, VARIANT_BOOL available) override;
    HRESULT OnUndockCassetteStateChanged(std::int32_t status, VARIANT_BOOL available) override;
    HRESULT OnCassetteInDockerChanged(VARIANT_BOOL inDocker) override;
    HRESULT OnProgressDetailsChanged(std::int32_t details) override;
    HRESULT OnProgressChanged(std::int32_t details) override;
    HRESULT OnAutoloaderStateChanged(std::int32_t state) override;
    HRESULT LeaveCartridgeOnStageChanged(VARIANT_BOOL leave) override;
    HRESULT onLastCassetteLoadChanged(std::int64_t time) override;
    HRESULT onAsyActionFinished(std::int32_t action, HRESULT result) override;
};

class SampleManager final : public ISampleManager {
public:
    // Advised for events when the object answers one of the revisions; otherwise without a sink.
    explicit SampleManager(IUnknown* server);
    ~SampleManager() override;

    void StartInitialize() override;
    void WaitForInitialize(int secondsTimeout) override;
    bool IsInitializeAvailable() override;
    void StartLoadCartridge(AutoloaderSlotInfo slot) override;
    void WaitForLoadCartridge(int secondsTimeout) override;
    bool IsLoadCartridgeAvailable(AutoloaderSlotInfo slot) override;
    void StartUnloadCartridge() override;
    void WaitForUnloadCartridge(int secondsTimeout) override;
    bool IsUnloadCartridgeAvailable() override;
    void StartCassetteInventory() override;
    void WaitForCassetteInventory(int secondsTimeout) override;
    bool IsCassetteInventoryAvailable() override;
    void StartDockCassette() override;
    void WaitForDockCassette(int secondsTimeout) override;
    bool IsDockCassetteAvailable() override;
    void StartUndockCassette() override;
    void WaitForUndockCassette(int secondsTimeout) override;
    bool IsUndockCassetteAvailable() override;
    std::int32_t GetNumberOfCassetteSlots() override;
    CassetteSlotState GetSlotState(AutoloaderSlotInfo slot) override;
    AutoloaderFeatureStatus GetDockCassetteState() override;
    AutoloaderFeatureStatus GetUndockCassetteState() override;
    bool IsCassetteInDocker() override;
    AutoloaderState GetAutoloaderState() override;
    StatusDetails GetProgress() override;
    std::string GetProgressString(StatusDetails details) override;
    bool GetLeaveCartridgeOnStage() override;
    void SetLeaveCartridgeOnStage(bool leave) override;
    AutoloaderSlotInfo GetStageCartridgeOriginSlot() override;
    std::string GetCassetteSlotDescription(AutoloaderSlotInfo slot) override;
    std::int64_t GetLastCassetteLoad() override;
    bool IsGetProgressSupported() override;
    Subscription SubscribeDockCassetteStateChanged(std::function<void(AutoloaderFeatureStatus, bool)> callback) override;
    Subscription SubscribeUndockCassetteStateChanged(std::function<void(AutoloaderFeatureStatus, bool)> callback) override;
    Subscription SubscribeCassetteInDockerChanged(std::function<void(bool)> callback) override;
    Subscription SubscribeProgressDetailsChanged(std::function<void(StatusDetails)> callback) override;
    Subscription SubscribeProgressChanged(std::function<void(StatusDetails)> callback) override;
    Subscription SubscribeAutoloaderStateChanged(std::function<void(AutoloaderState)> callback) override;
    Subscription SubscribeLeaveCartridgeOnStageChanged(std::function<void(bool)> callback) override;
    Subscription SubscribeLastCassetteLoadChanged(std::function<void(std::int64_t)> callback) override;
    Subscription SubscribeAsyncActionFinished(std::function<void(SampleManagerActions, bool)> callback) override;

private:
    void InstallCallbacks();

    MtaComPtr<IUnknown> m_server;
    ATL::CComPtr<IUnknown> m_sinkReference;
    Qyr::CComObjectEx<SampleManagerComEventHandler>* m_sink = nullptr;
    boost::signals2::signal<void(AutoloaderFeatureStatus, bool)> m_dockCassetteStateChanged;
    boost::signals2::signal<void(AutoloaderFeatureStatus, bool)> m_undockCassetteStateChanged;
    boost::signals2::signal<void(bool)> m_cassetteInDockerChanged;
    boost::signals2::signal<void(StatusDetails)> m_progressDetailsChanged;
    boost::signals2::signal<void(StatusDetails)> m_progressChanged;
    boost::signals2::signal<void(AutoloaderState)> m_autoloaderStateChanged;
    boost::signals2::signal<void(bool)> m_leaveCartridgeOnStageChanged;
    boost::signals2::signal<void(std::int64_t)> m_lastCassetteLoadChanged;
    boost::signals2::signal<void(SampleManagerActions, bool)> m_asyncActionFinished;
};

} // namespace Qyr::Tem::Kelvo::Base
