#pragma once
// The condenser DC deflector and its alignments (the shared ten values, the tilt offset and the
// shift offset).

#include "Core/CallPattern.h"
#include "Kelvo/LatencyLib/ITimeManager.h"
#include "Kelvo/OpticsInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class CondenserDcDeflectorAlignments final : public ICondenserDcDeflectorAlignments {
public:
    // `latencyManager`: null takes the instrument's.
    explicit CondenserDcDeflectorAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    Types::Vector2<double> GetTilt() override;
    void SetTilt(const Types::Vector2<double>& tilt) override;
    Types::Vector2<double> GetShift() override;
    void SetShift(const Types::Vector2<double>& shift) override;
    Types::Vector2<double> GetTiltPivotPoint() override;
    void SetTiltPivotPoint(const Types::Vector2<double>& pivotPoint) override;
    Types::Vector2<double> GetShiftPivotPoint() override;
    void SetShiftPivotPoint(const Types::Vector2<double>& pivotPoint) override;
    Types::Vector2<double> GetLowerCorrection() override;
    void SetLowerCorrection(const Types::Vector2<double>& correction) override;
    Types::Vector2<double> GetTiltOffset() override;
    void SetTiltOffset(const Types::Vector2<double>& offset) override;
    bool IsShiftOffsetSupported() override;
    Types::Vector2<double> GetShiftOffset() override;
    void SetShiftOffset(const Types::Vector2<double>& offset) override;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

class CondenserDcDeflector final : public ICondenserDcDeflector {
public:
    // `latencyManager` is handed to the alignments (null: the instrument's).
    explicit CondenserDcDeflector(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    // A new alignments facade on every call.
    std::shared_ptr<ICondenserDcDeflectorAlignments> GetAlignments() override;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

} // namespace Qyr::Tem::Kelvo::Base
