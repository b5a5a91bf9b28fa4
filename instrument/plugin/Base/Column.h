#pragma once
// The column facade: blanking, scan rotation, modes, capability questions, its devices and the
// server column's state event (the beam blanked or not).

#include "Base/ApertureMechanisms.h"
#include "Base/BeamStopper.h"
#include "Base/Blanker.h"
#include "Base/ColumnMode.h"
#include "Base/Normalization.h"
#include "Base/Optics.h"
#include "Base/Source.h"
#include "Base/Stage.h"
#include "Core/CallPattern.h"
#include "Core/ComEventSink.h"
#include "Kelvo/Interfaces.h"

#include <ComEvents/CComObjectEx.h>
#include <Keelson/MtaComPtr.h>
#include <RaskOpticsLib/RaskOpticsLib.h>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>

namespace Qyr::Tem::Kelvo::Base {

// The column's sink of the server's IColumn2Events. Each event calls its callback when one is
// set; the callbacks are set before the sink is advised and emptied under the sink's lock before
// the column goes, so an event in progress finishes and none reaches a column that is gone.
class ColumnComEventHandler
    : public ComEventHandler<Qyr::Tem::Rask4::Com::RaskOpticsLib::IColumn2Events, void(std::intptr_t), void(double),
                             void(std::int32_t, std::int32_t), void(short), void(std::int16_t)> {
public:
    HRESULT Event1(std::intptr_t value) override;
    HRESULT Event2(double value) override;
    HRESULT Event3(std::int32_t first, std::int32_t second) override;
    HRESULT ColumnStateChanged(VARIANT_BOOL value) override;
    HRESULT Event5(std::int16_t value) override;

    void SetColumnStateCallback(std::function<void(short)> callback);
};

class Column final : public IColumn {
public:
    Column(IUnknown* server, IInstrument* instrument);
    ~Column() override;

    void BlankBeam() override;
    void UnBlankBeam() override;
    bool IsBlanked() override;
    IBlankerShutter& GetBlankerShutter() override;
    ISource& GetSource() override;
    IOptics& GetOptics() override;
    IStage& GetStage() override;
    IBeamStopper& GetBeamStopper() override;
    bool IsBeamStopperSupported() override;
    INormalization& GetNormalization() override;
    std::shared_ptr<IColumnMode> GetMode() override;
    void SetMode(std::shared_ptr<IColumnMode> mode) override;
    bool ZoomModeAvailable() override;
    bool IsObjectiveModeAllowed(ObjectiveMode objectiveMode) override;
    bool HasAutomaticApertures() override;
    IApertureMechanismCollection& GetApertureMechanismCollection() override;
    bool HasFringeFreeIllumination() override;
    void SetScanRotation(double angle) override;
    double GetScanRotation() override;
    Subscription SubscribeColumnStateChanged(std::function<void(bool)> callback) override;

private:
    void OnColumnStateChanged(short value);

    MtaComPtr<IUnknown> m_server;
    IInstrument* m_instrument;
    OnceCache<BlankerShutter> m_blankerShutter;
    OnceCache<Source> m_source;
    OnceCache<Optics> m_optics;
    OnceCache<Stage> m_stage;
    OnceCache<Normalization> m_normalization;
    OnceCache<ApertureMechanismCollection> m_apertureMechanisms;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
    OnceCache<BeamStopper> m_beamStopper;
    ATL::CComPtr<IUnknown> m_sinkReference;
    Qyr::CComObjectEx<ColumnComEventHandler>* m_sink = nullptr;
    boost::signals2::signal<void(bool)> m_stateChanged;
};

} // namespace Qyr::Tem::Kelvo::Base
