#pragma once
// The specimen stage facade, its holders and holder collection, and its event sink. The sink's
// callback is installed before the advise and emptied under the sink's lock before the stage goes,
// so no event reaches a stage that is gone, also when the server refuses the unadvise.

#include "Core/CallPattern.h"
#include "Core/ComEventSink.h"
#include "Kelvo/ColumnDevices.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>
#include <RaskStageLib/RaskStageLib.h>
#include <boost/signals2/signal.hpp>

#include <vector>

namespace Qyr::Tem::Kelvo::Base {

namespace StageLib = Qyr::Tem::Rask4::Com::RaskStageLib;

// The stage's sink: state changed (1), then seven events the stage acknowledges and drops.
class StageComEventHandler
    : public ComEventHandler<StageLib::IStageEvents, void(std::int32_t), void(IUnknown*), void(VARIANT_BOOL), void(VARIANT_BOOL),
                             void(VARIANT_BOOL), void(IUnknown*), void(), void()> {
public:
    HRESULT StateChanged(std::int32_t state) override;
    HRESULT PositionChanged(IUnknown* position) override;
    HRESULT HolderDetectedChanged(VARIANT_BOOL value) override;
    HRESULT CableDetectedChanged(VARIANT_BOOL value) override;
    HRESULT SelectHolderStateChanged(VARIANT_BOOL value) override;
    HRESULT SelectedHolderChanged(IUnknown* holder) override;
    HRESULT WobblerStarted() override;
    HRESULT WobblerStopped() override;
};

class SpecimenHolder final : public ISpecimenHolder {
public:
    explicit SpecimenHolder(IUnknown* server);
    std::wstring GetName() const override;
    HolderType GetType() const override;
    IUnknown* Server() const { return m_server.Get(); }

private:
    MtaComPtr<IUnknown> m_server;
};

class SpecimenHolderCollection final : public ISpecimenHolderCollection {
public:
    // Reads every holder of the server's collection on the apartment; a negative count fails.
    explicit SpecimenHolderCollection(IUnknown* server);
    iterator begin() const override;
    iterator end() const override;
    ISpecimenHolder& operator[](std::size_t index) const override;
    std::size_t Count() const override;

private:
    std::vector<std::shared_ptr<ISpecimenHolder>> m_holders;
};

class Stage final : public IStage {
public:
    // Made by the factory from the server stage interface and the owning instrument.
    Stage(IUnknown* server, IInstrument* instrument);
    ~Stage() override;

    StagePosition GetPosition() override;
    void SafeMove(const StagePosition& position, std::int32_t axes) override;
    void Move(const StagePosition& position, std::int32_t axes) override;
    HolderType GetHolderType() override;
    StageState GetState() override;
    void Enable() override;
    void Disable() override;
    bool IsInSelectHolderState() override;
    ISpecimenHolderCollection& GetSelectableHolders() override;
    std::shared_ptr<ISpecimenHolder> GetSelectedSpecimenHolder() override;
    void SelectSpecimenHolder(const ISpecimenHolder& holder) override;
    bool IsHolderDetected() override;
    bool IsCableDetected() override;
    void PutCableConnected(bool connected) override;
    void StartAlphaWobbler(double amplitude) override;
    void StopAlphaWobbler() override;
    StageAxisParameters GetStageAxisParameters(StageAxis axis) override;
    Subscription SubscribeStateChanged(std::function<void(StageState)> callback) override;

    // The server position object carrying all five coordinates of `position`.
    MtaComPtr<StageLib::IStagePosition> ConvertToRASK4StagePosition(const StagePosition& position);

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<SpecimenHolderCollection> m_holders;
    IInstrument* m_instrument;
    ATL::CComPtr<IUnknown> m_sinkReference;
    Qyr::CComObjectEx<StageComEventHandler>* m_sink = nullptr;
    boost::signals2::signal<void(StageState)> m_stateChanged;
};

} // namespace Qyr::Tem::Kelvo::Base
