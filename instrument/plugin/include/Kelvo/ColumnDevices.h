#pragma once
// The column's blanking devices, beam stopper and specimen stage as the plug-in's clients see
// them (slot order).

#include "Kelvo/Stage.h"

#include <cstdint>

namespace Qyr::Tem::Kelvo {

class IBlanker {
public:
    virtual ~IBlanker() = default;
    virtual void BlankBeam() = 0;
    virtual void UnblankBeam() = 0;
    virtual bool IsBeamBlanked() = 0;
};

class IBlankerShutter {
public:
    virtual ~IBlankerShutter() = default;
    virtual void SetSoftwareShutterControlOnly(bool softwareOnly) = 0;
    virtual bool GetSoftwareShutterControlOnly() = 0;
    virtual bool IsGunDeflectorBlankerSupported() = 0;
    virtual bool IsGunHardwareBlankerSupported() = 0;
    virtual IBlanker& GetGunDeflectorBlanker() = 0;
    virtual IBlanker& GetGunHardwareBlanker() = 0;
};

// The server's beam-stopper states: 0 retracted, 1 inserted, 2 halfway, 3 moving, 4 error.
enum BeamStopperState : std::int32_t {
    BeamStopperRetracted = 0, BeamStopperInserted = 1, BeamStopperHalfway = 2, BeamStopperMoving = 3, BeamStopperError = 4
};

class IBeamStopper {
public:
    virtual ~IBeamStopper() = default;
    virtual BeamStopperState GetState() = 0;
    virtual bool IsAvailable() = 0;
    virtual void Insert() = 0;
    virtual void InsertHalfway() = 0;
    virtual void Retract() = 0;
    virtual void BeginInsertion() = 0;
    virtual void BeginHalfwayInsertion() = 0;
    virtual void BeginRetraction() = 0;
    virtual void WaitInsertion() = 0;
    virtual void WaitHalfwayInsertion() = 0;
    virtual void WaitRetraction() = 0;
};

// The specimen stage: Kelvo/Stage.h.

} // namespace Qyr::Tem::Kelvo
