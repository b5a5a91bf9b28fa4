/*
 * Wraps one optics server object behind the IOptics interface. Beam values such as intensity,
 * tilt, shift and spot size go through getter and setter pairs, while alignments, deflectors,
 * stigmators, lenses and the two focus objects are reached through getters that return references.
 * Those references lead to objects held in the private caches, so callers borrow them and own
 * nothing. The server pointer, the instrument pointer and the latency manager are the state that
 * the methods have in common.
 */
#pragma once
// The column's optics facade: beam and imaging settings of the server's optics object and its
// sub-devices (alignments, lenses, the aberration-free image beam shift, STEM and ZIV focus),
// each made once.

#include "Base/AberrationFreeImageBeamShift.h"
#include "Base/DcDeflectors.h"
#include "Base/Lenses.h"
#include "Base/OpticsAlignments.h"
#include "Base/OpticsFocus.h"
#include "Base/Stigmators.h"
#include "Core/CallPattern.h"
#include "Kelvo/Interfaces.h"
#include "Kelvo/LatencyLib/ITimeManager.h"
#include "Kelvo/Optics.h"

#include <Keelson/MtaComPtr.h>

#include <chrono>

namespace Qyr::Tem::Kelvo::Base {

class Optics final : public IOptics {
public:
    // `latencyManager`: null takes the instrument's.
    Optics(IUnknown* server, IInstrument* instrument, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);

    IOpticsAlignments& GetAlignments() override;
    IStigmatorCollection& GetStigmators() override;
    IDeflectorCollection& GetDeflectors() override;
    ILensCollection& GetLenses() override;
    bool IsAberrationFreeImageBeamShiftSupported() override;
    IAberrationFreeImageBeamShift& GetAberrationFreeImageBeamShift() override;
    double GetIntensityForMinimalProbe() override;
    double GetProbeConvergenceSemiAngle() override;
    void SetProbeConvergenceSemiAngle(double val) override;
    Types::Vector2<double> GetRawImageBeamTilt() override;
    void SetRawImageBeamTilt(const Types::Vector2<double>& rawTilt) override;
    Types::Vector2<double> GetRawImageBeamShift() override;
    void SetRawImageBeamShift(const Types::Vector2<double>& rawShift) override;
    Types::Vector2<double> GetImageBeamTilt() override;
    void SetImageBeamTilt(const Types::Vector2<double>& tilt) override;
    Types::Vector2<double> GetImageBeamShift() override;
    void SetImageBeamShift(const Types::Vector2<double>& shift) override;
    IStemFocus& GetStemFocus() override;
    ITemFocus& GetTemFocus() override;
    std::int32_t GetSpotSizeIndex() override;
    void SetSpotSizeIndex(std::int32_t val) override;
    double GetIntensity() override;
    void SetIntensity(double val) override;
    double GetIlluminatedAreaDiameter() override;
    void SetIlluminatedAreaDiameter(double val) override;
    // Magnification and camera length objects come back as shared pointers, so a caller may keep
    // one for as long as it likes, unlike the sub-device references above, which end with this
    // object.
    std::shared_ptr<IMagnification> GetMagnification() override;
    std::shared_ptr<IMagnificationCollection> GetMagnifications(std::shared_ptr<IColumnMode> columnMode) override;
    std::shared_ptr<ICameraLength> GetCameraLength() override;
    std::shared_ptr<ICameraLengthCollection> GetCameraLengths(std::shared_ptr<IColumnMode> columnMode) override;
    void SetMagnification(std::shared_ptr<IMagnification> magnification) override;
    void SetCameraLength(std::shared_ptr<ICameraLength> cameraLength) override;
    ObjectiveHmSubMode GetObjectiveHmSubMode() override;
    Types::Vector2<double> GetFullScanFieldOfView() override;
    void SetFullScanFieldOfView(const Types::Vector2<double>& fieldOfView) override;
    std::tuple<Types::Vector2<double>, Types::Vector2<double>, bool> GetFullScanFieldOfViewRange(std::shared_ptr<IColumnMode> columnMode) override;
    double GetMinimumIlluminatedAreaDiameterForParallelBeam() override;
    double GetMaximumIlluminatedAreaDiameterForParallelBeam() override;

    // How long SetSpotSizeIndex waits after the server took the value (on the clock).
    static constexpr std::chrono::milliseconds SpotSizeSettlingTime{4500};

private:
    // Declared first and therefore destroyed last: the cached sub-devices below are gone before
    // this server reference is released.
    MtaComPtr<IUnknown> m_server;
    // A plain pointer that neither keeps the instrument alive nor releases it, so the instrument
    // has to outlive every use made through it.
    IInstrument* m_instrument;
    // The getters return references into these caches, so a cached object must stay in place while
    // this facade lives; replacing one would leave callers with a dangling reference.
    OnceCache<AberrationFreeImageBeamShift> m_aberrationFreeImageBeamShift;
    OnceCache<OpticsAlignments> m_alignments;
    OnceCache<DeflectorCollection> m_deflectors;
    OnceCache<StigmatorCollection> m_stigmators;
    OnceCache<LensCollection> m_lenses;
    OnceCache<StemFocus> m_stemFocus;
    OnceCache<TemFocus> m_temFocus;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

} // namespace Qyr::Tem::Kelvo::Base
