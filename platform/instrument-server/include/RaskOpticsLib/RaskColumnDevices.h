#pragma once
// The simulated server's column devices: the column control's extended interface (the beam
// stopper) and feature query, the blanker shutter with its gun blankers and the beam stopper
// (the specimen stage: RaskStageLib/). Identifiers are the stand-in's own (see the README).

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskOpticsLib {

// Beam stopper: 0 retracted, 1 inserted, 2 halfway, 3 moving, 4 error.
enum enBeamStopperState : std::int32_t {
    BeamStopperState_Retracted = 0, BeamStopperState_Inserted = 1, BeamStopperState_Halfway = 2,
    BeamStopperState_Moving = 3, BeamStopperState_Error = 4
};

// Answered by the column control object beside IColumnControl.
struct IColumnControlExtended : IUnknown {
    QYR_COM_UUID(IColumnControlExtended, "6D3C2A13-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT GetBeamStopper(IUnknown** stopper) = 0;   // 1
};

// Feature numbers: 5 fringe-free illumination.
struct IColumnFeatures : IUnknown {
    QYR_COM_UUID(IColumnFeatures, "6D3C2A14-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT IsFeatureAvailable(std::int32_t feature, VARIANT_BOOL* available) = 0;   // 1
};

struct IBeamStopper : IUnknown {
    QYR_COM_UUID(IBeamStopper, "6D3C2A15-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT GetState(enBeamStopperState* state) = 0;     // 1
    virtual HRESULT GetIsAvailable(VARIANT_BOOL* available) = 0; // 2
    virtual HRESULT Insert() = 0;                                // 3
    virtual HRESULT Retract() = 0;                               // 4
    virtual HRESULT InsertHalfway() = 0;                         // 5
    virtual HRESULT BeginInsert() = 0;                           // 6
    virtual HRESULT BeginRetract() = 0;                          // 7
    virtual HRESULT BeginInsertHalfway() = 0;                    // 8
    virtual HRESULT WaitInsert() = 0;                            // 9
    virtual HRESULT WaitRetract() = 0;                           // 10
    virtual HRESULT WaitInsertHalfway() = 0;                     // 11
};

// A gun blanker (deflector or hardware).
struct IBlanker : IUnknown {
    QYR_COM_UUID(IBlanker, "6D3C2A16-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT Blank() = 0;                               // 1
    virtual HRESULT Unblank() = 0;                             // 2
    virtual HRESULT GetIsBlanked(VARIANT_BOOL* blanked) = 0;   // 3
};

// The blanker shutter's switch.
struct IShutterControl : IUnknown {
    QYR_COM_UUID(IShutterControl, "6D3C2A17-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT SetSoftwareShutterControlOnly(VARIANT_BOOL only) = 0;   // 1
    virtual HRESULT GetSoftwareShutterControlOnly(VARIANT_BOOL* only) = 0;  // 2
};

// The blanker shutter's gun blankers (members 1 and 2: the number of blankers, and whether any blanks).
struct IGunBlanker : IUnknown {
    QYR_COM_UUID(IGunBlanker, "6D3C2A18-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT GetBlankerCount(std::int32_t* count) = 0;        // 1
    virtual HRESULT GetAnyBlanked(VARIANT_BOOL* blanked) = 0;        // 2
    virtual HRESULT GetDeflectorBlanker(IUnknown** blanker) = 0;     // 3
    virtual HRESULT GetHardwareBlanker(IUnknown** blanker) = 0;      // 4
};

} // namespace Qyr::Tem::Rask4::Com::RaskOpticsLib
