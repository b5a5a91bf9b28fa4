#pragma once
// The image and gun DC deflectors with their alignments. Their collection (with the beam and
// condenser deflectors) makes them from the server's deflector objects.

#include "Core/CallPattern.h"
#include "Kelvo/Interfaces.h"
#include "Kelvo/LatencyLib/ITimeManager.h"
#include "Kelvo/OpticsInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

// Vector operations of the DC deflector alignments, declared alike in every alignments class.
#define QYR_DC_DEFLECTOR_ALIGNMENT_OPERATIONS                                   \
    Types::Vector2<double> GetTilt() override;                                  \
    void SetTilt(const Types::Vector2<double>& tilt) override;                  \
    Types::Vector2<double> GetShift() override;                                 \
    void SetShift(const Types::Vector2<double>& shift) override;                \
    Types::Vector2<double> GetTiltPivotPoint() override;                        \
    void SetTiltPivotPoint(const Types::Vector2<double>& pivotPoint) override;  \
    Types::Vector2<double> GetShiftPivotPoint() override;                       \
    void SetShiftPivotPoint(const Types::Vector2<double>& pivotPoint) override; \
    Types::Vector2<double> GetLowerCorrection() override;                       \
    void SetLowerCorrection(const Types::Vector2<double>& correction) override;

class ImageDcDeflectorAlignments final : public IImageDcDeflectorAlignments {
public:
    // `latencyManager`: null takes the instrument's.
    explicit ImageDcDeflectorAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    QYR_DC_DEFLECTOR_ALIGNMENT_OPERATIONS
    Types::Vector2<double> GetMagnificationDependentShiftCorrection() override;
    void SetMagnificationDependentShiftCorrection(const Types::Vector2<double>& correction) override;
    bool IsMagnificationDependentShiftCorrectionSupported() override;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

class ImageDcDeflector final : public IImageDcDeflector {
public:
    explicit ImageDcDeflector(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    std::shared_ptr<IImageDcDeflectorAlignments> GetAlignments() override;
    Types::Vector2<double> GetTilt() override;
    void SetTilt(const Types::Vector2<double>& tilt) override;
    Types::Vector2<double> GetShift() override;
    void SetShift(const Types::Vector2<double>& shift) override;
    Types::Vector2<double> GetRawShift() override;
    void SetRawShift(const Types::Vector2<double>& rawShift) override;
    Types::Vector2<double> GetRawTilt() override;
    void SetRawTilt(const Types::Vector2<double>& rawTilt) override;
    bool IsRawTiltSupported() override;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

class GunDcDeflectorAlignments final : public IGunDcDeflectorAlignments {
public:
    explicit GunDcDeflectorAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    QYR_DC_DEFLECTOR_ALIGNMENT_OPERATIONS
    Types::Vector2<double> GetSpotList() override;
    void SetSpotList(const Types::Vector2<double>& value) override;
    std::vector<Types::Vector2<double>> GetSpotListArray() override;
    void SetSpotListArray(const std::vector<Types::Vector2<double>>& values) override;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

class GunDcDeflector final : public IGunDcDeflector {
public:
    explicit GunDcDeflector(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    IGunDcDeflectorAlignments& GetAlignments() override;
    Types::Vector2<double> GetRawShift() override;
    void SetRawShift(const Types::Vector2<double>& rawShift) override;

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<GunDcDeflectorAlignments> m_alignments;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

// The beam DC deflector's alignments in the server's three forms: the layered one (two values
// on the alignments object, five on its alignment set), the extended one and the base one.
class BeamDcDeflectorAlignments final : public IBeamDcDeflectorAlignments {
public:
    explicit BeamDcDeflectorAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    QYR_DC_DEFLECTOR_ALIGNMENT_OPERATIONS
    Types::Vector2<double> GetPerpendicularCorrection() override;
    void SetPerpendicularCorrection(const Types::Vector2<double>& correction) override;
    Types::Vector2<double> GetDarkFieldBeamTiltCalibration() override;
    void SetDarkFieldBeamTiltCalibration(const Types::Vector2<double>& calibration) override;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

// The beam DC deflector: shift, raw shift, dark-field beam tilt and raw tilt.
class BeamDcDeflector final : public IBeamDcDeflector {
public:
    explicit BeamDcDeflector(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    // A new alignments facade over the server's alignments object on every call.
    std::shared_ptr<IBeamDcDeflectorAlignments> GetAlignments() override;
    Types::Vector2<double> GetShift() override;
    void SetShift(const Types::Vector2<double>& shift) override;
    Types::Vector2<double> GetRawShift() override;
    void SetRawShift(const Types::Vector2<double>& rawShift) override;
    Types::Vector2<double> GetDarkFieldBeamTilt() override;
    void SetDarkFieldBeamTilt(const Types::Vector2<double>& tilt) override;
    Types::Vector2<double> GetRawTilt() override;
    void SetRawTilt(const Types::Vector2<double>& rawTilt) override;
    bool IsRawTiltSupported() override;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

class BeamAcDeflector;
class CondenserDcDeflector;

// The optics' deflectors, each made on first request from the server's deflector of its kind and
// kept (a request answered without an object makes none and fails "Not Supported").
class DeflectorCollection final : public IDeflectorCollection {
public:
    DeflectorCollection(IUnknown* server, IInstrument* instrument);
    ~DeflectorCollection() override;
    IBeamAcDeflector& GetBeamAcDeflector() override;
    IBeamDcDeflector& GetBeamDcDeflector() override;
    ICondenserDcDeflector& GetCondenserDcDeflector() override;
    IGunDcDeflector& GetGunDcDeflector() override;
    IImageDcDeflector& GetImageDcDeflector() override;
    // From the configuration alone: a column with three condenser lenses.
    bool IsCondenserDcDeflectorAvailable() override;

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<GunDcDeflector> m_gunDcDeflector;
    OnceCache<ImageDcDeflector> m_imageDcDeflector;
    OnceCache<BeamAcDeflector> m_beamAcDeflector;
    OnceCache<BeamDcDeflector> m_beamDcDeflector;
    OnceCache<CondenserDcDeflector> m_condenserDcDeflector;
    IInstrument* m_instrument;
};

#undef QYR_DC_DEFLECTOR_ALIGNMENT_OPERATIONS

} // namespace Qyr::Tem::Kelvo::Base
