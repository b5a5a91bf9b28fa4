#pragma once
// The simulated server's deflector collection and the beam DC, beam AC and condenser DC
// deflectors with their alignments, and the AC-deflector enumeration of the hardware correction.
// The deflector collection's identifier is the real server's; every other identifier and
// position here is the stand-in's own (see the README). Vectors travel as point objects.

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskOpticsLib {

// The eight corrections of one coarse attenuator switch index.
enum enAcDeflector : std::int32_t {
    AcDeflector_UpperXLine = 0,
    AcDeflector_UpperXFrame = 1,
    AcDeflector_UpperYLine = 2,
    AcDeflector_UpperYFrame = 3,
    AcDeflector_LowerXLine = 4,
    AcDeflector_LowerXFrame = 5,
    AcDeflector_LowerYLine = 6,
    AcDeflector_LowerYFrame = 7
};

// Deflector kinds: 0 beam DC, 1 gun DC, 2 image DC, 3 condenser DC, 4 beam AC. The object handed
// out answers the interfaces of its kind.
struct IDeflectorCollection : IUnknown {
    QYR_COM_UUID(IDeflectorCollection, "674A033E-C982-46DD-84E4-B99E9F6B7117");
    virtual HRESULT GetDeflector(std::int32_t kind, IUnknown** deflector) = 0;   // 1
};

// The older collection: the same member, handing out the object as a general deflector that is
// asked for its kind's interface.
struct IDeflectorCollectionLegacy : IUnknown {
    QYR_COM_UUID(IDeflectorCollectionLegacy, "7E21C0CE-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetDeflector(std::int32_t kind, IUnknown** deflector) = 0;   // 1
};

// ---- beam DC deflector --------------------------------------------------------------------------
// The base and the extended interface have the same members in the same places.
#define QYR_BEAM_DEFLECTOR_MEMBERS                                                  \
    virtual HRESULT GetAlignments(IUnknown** alignments) = 0;      /* 1 */          \
    virtual HRESULT GetShift(IUnknown** vector) = 0;               /* 2 */          \
    virtual HRESULT SetShift(IUnknown* vector) = 0;                /* 3 */          \
    virtual HRESULT GetRawShift(IUnknown** vector) = 0;            /* 4 */          \
    virtual HRESULT SetRawShift(IUnknown* vector) = 0;             /* 5 */          \
    virtual HRESULT GetDarkFieldBeamTilt(IUnknown** vector) = 0;   /* 6 */          \
    virtual HRESULT SetDarkFieldBeamTilt(IUnknown* vector) = 0;    /* 7 */
struct IBeamDeflector : IUnknown {
    QYR_COM_UUID(IBeamDeflector, "7E21C0C0-3B5D-4F60-9A1E-2C8D4B6F0A31");
    QYR_BEAM_DEFLECTOR_MEMBERS
};
struct IBeamDeflectorExtended : IUnknown {
    QYR_COM_UUID(IBeamDeflectorExtended, "7E21C0C2-3B5D-4F60-9A1E-2C8D4B6F0A31");
    QYR_BEAM_DEFLECTOR_MEMBERS
};
#undef QYR_BEAM_DEFLECTOR_MEMBERS
struct IBeamDeflectorRawTilt : IUnknown {
    QYR_COM_UUID(IBeamDeflectorRawTilt, "7E21C0C3-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetAlignments(IUnknown** alignments) = 0;   // 1
    virtual HRESULT GetRawTilt(IUnknown** vector) = 0;          // 2
    virtual HRESULT SetRawTilt(IUnknown* vector) = 0;           // 3
};

// The beam DC deflector's alignments. Base: the ten members every DC deflector's alignments
// have, then the perpendicular correction and the dark-field beam-tilt calibration.
struct IBeamDeflectorAlignments : IUnknown {
    QYR_COM_UUID(IBeamDeflectorAlignments, "7E21C0C1-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetTilt(IUnknown** vector) = 0;                          // 1
    virtual HRESULT SetTilt(IUnknown* vector) = 0;                           // 2
    virtual HRESULT GetShift(IUnknown** vector) = 0;                         // 3
    virtual HRESULT SetShift(IUnknown* vector) = 0;                          // 4
    virtual HRESULT GetTiltPivotPoint(IUnknown** vector) = 0;                // 5
    virtual HRESULT SetTiltPivotPoint(IUnknown* vector) = 0;                 // 6
    virtual HRESULT GetShiftPivotPoint(IUnknown** vector) = 0;               // 7
    virtual HRESULT SetShiftPivotPoint(IUnknown* vector) = 0;                // 8
    virtual HRESULT GetLowerCorrection(IUnknown** vector) = 0;               // 9
    virtual HRESULT SetLowerCorrection(IUnknown* vector) = 0;                // 10
    virtual HRESULT GetPerpendicularCorrection(IUnknown** vector) = 0;       // 11
    virtual HRESULT SetPerpendicularCorrection(IUnknown* vector) = 0;        // 12
    virtual HRESULT GetDarkFieldBeamTiltCalibration(IUnknown** vector) = 0;  // 13
    virtual HRESULT SetDarkFieldBeamTiltCalibration(IUnknown* vector) = 0;   // 14
};
// Extended: the same, with one reserved member after the lower correction.
struct IBeamDeflectorAlignmentsExtended : IUnknown {
    QYR_COM_UUID(IBeamDeflectorAlignmentsExtended, "7E21C0C4-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetTilt(IUnknown** vector) = 0;                          // 1
    virtual HRESULT SetTilt(IUnknown* vector) = 0;                           // 2
    virtual HRESULT GetShift(IUnknown** vector) = 0;                         // 3
    virtual HRESULT SetShift(IUnknown* vector) = 0;                          // 4
    virtual HRESULT GetTiltPivotPoint(IUnknown** vector) = 0;                // 5
    virtual HRESULT SetTiltPivotPoint(IUnknown* vector) = 0;                 // 6
    virtual HRESULT GetShiftPivotPoint(IUnknown** vector) = 0;               // 7
    virtual HRESULT SetShiftPivotPoint(IUnknown* vector) = 0;                // 8
    virtual HRESULT GetLowerCorrection(IUnknown** vector) = 0;               // 9
    virtual HRESULT SetLowerCorrection(IUnknown* vector) = 0;                // 10
    virtual HRESULT Reserved11() = 0;                                        // 11
    virtual HRESULT GetPerpendicularCorrection(IUnknown** vector) = 0;       // 12
    virtual HRESULT SetPerpendicularCorrection(IUnknown* vector) = 0;        // 13
    virtual HRESULT GetDarkFieldBeamTiltCalibration(IUnknown** vector) = 0;  // 14
    virtual HRESULT SetDarkFieldBeamTiltCalibration(IUnknown* vector) = 0;   // 15
};
// Layered: the two beam-only values, and the alignment set object holding the other five.
struct IBeamDeflectorAlignmentsLayered : IUnknown {
    QYR_COM_UUID(IBeamDeflectorAlignmentsLayered, "7E21C0C5-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetPerpendicularCorrection(IUnknown** vector) = 0;       // 1
    virtual HRESULT SetPerpendicularCorrection(IUnknown* vector) = 0;        // 2
    virtual HRESULT GetDarkFieldBeamTiltCalibration(IUnknown** vector) = 0;  // 3
    virtual HRESULT SetDarkFieldBeamTiltCalibration(IUnknown* vector) = 0;   // 4
    virtual HRESULT GetAlignmentSet(IUnknown** set) = 0;                     // 5
};
struct IBeamDeflectorAlignmentSet : IUnknown {
    QYR_COM_UUID(IBeamDeflectorAlignmentSet, "7E21C0C6-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetTilt(IUnknown** vector) = 0;              // 1
    virtual HRESULT SetTilt(IUnknown* vector) = 0;               // 2
    virtual HRESULT GetShift(IUnknown** vector) = 0;             // 3
    virtual HRESULT SetShift(IUnknown* vector) = 0;              // 4
    virtual HRESULT GetTiltPivotPoint(IUnknown** vector) = 0;    // 5
    virtual HRESULT SetTiltPivotPoint(IUnknown* vector) = 0;     // 6
    virtual HRESULT GetShiftPivotPoint(IUnknown** vector) = 0;   // 7
    virtual HRESULT SetShiftPivotPoint(IUnknown* vector) = 0;    // 8
    virtual HRESULT GetLowerCorrection(IUnknown** vector) = 0;   // 9
    virtual HRESULT SetLowerCorrection(IUnknown* vector) = 0;    // 10
};

// ---- beam AC deflector ----------------------------------------------------------------------------
struct IBeamAcDeflector : IUnknown {
    QYR_COM_UUID(IBeamAcDeflector, "7E21C0C7-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetAlignments(IUnknown** alignments) = 0;   // 1
};
struct IBeamAcDeflectorAlignments : IUnknown {
    QYR_COM_UUID(IBeamAcDeflectorAlignments, "7E21C0C8-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetScanRotationCorrection(double* correction) = 0;   // 1
};

// ---- condenser DC deflector -----------------------------------------------------------------------
struct ICondenserDeflector : IUnknown {
    QYR_COM_UUID(ICondenserDeflector, "7E21C0C9-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetAlignments(IUnknown** alignments) = 0;   // 1
};
struct ICondenserDeflectorEarlier : IUnknown {
    QYR_COM_UUID(ICondenserDeflectorEarlier, "7E21C0CA-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetAlignments(IUnknown** alignments) = 0;   // 1
};
#define QYR_CONDENSER_ALIGNMENT_MEMBERS                                      \
    virtual HRESULT GetTilt(IUnknown** vector) = 0;              /* 1 */     \
    virtual HRESULT SetTilt(IUnknown* vector) = 0;               /* 2 */     \
    virtual HRESULT GetShift(IUnknown** vector) = 0;             /* 3 */     \
    virtual HRESULT SetShift(IUnknown* vector) = 0;              /* 4 */     \
    virtual HRESULT GetTiltPivotPoint(IUnknown** vector) = 0;    /* 5 */     \
    virtual HRESULT SetTiltPivotPoint(IUnknown* vector) = 0;     /* 6 */     \
    virtual HRESULT GetShiftPivotPoint(IUnknown** vector) = 0;   /* 7 */     \
    virtual HRESULT SetShiftPivotPoint(IUnknown* vector) = 0;    /* 8 */     \
    virtual HRESULT GetLowerCorrection(IUnknown** vector) = 0;   /* 9 */     \
    virtual HRESULT SetLowerCorrection(IUnknown* vector) = 0;    /* 10 */
// Preferred: a reserved member (11) before the tilt offset (12, 13).
struct ICondenserDeflectorAlignments : IUnknown {
    QYR_COM_UUID(ICondenserDeflectorAlignments, "7E21C0CB-3B5D-4F60-9A1E-2C8D4B6F0A31");
    QYR_CONDENSER_ALIGNMENT_MEMBERS
    virtual HRESULT Reserved11() = 0;                         // 11
    virtual HRESULT GetTiltOffset(IUnknown** vector) = 0;     // 12
    virtual HRESULT SetTiltOffset(IUnknown* vector) = 0;      // 13
};
// Fallback: the tilt offset follows the lower correction (11, 12).
struct ICondenserDeflectorAlignmentsEarlier : IUnknown {
    QYR_COM_UUID(ICondenserDeflectorAlignmentsEarlier, "7E21C0CC-3B5D-4F60-9A1E-2C8D4B6F0A31");
    QYR_CONDENSER_ALIGNMENT_MEMBERS
    virtual HRESULT GetTiltOffset(IUnknown** vector) = 0;     // 11
    virtual HRESULT SetTiltOffset(IUnknown* vector) = 0;      // 12
};
#undef QYR_CONDENSER_ALIGNMENT_MEMBERS
// Two reserved members, then the shift offset.
struct ICondenserDeflectorShiftOffset : IUnknown {
    QYR_COM_UUID(ICondenserDeflectorShiftOffset, "7E21C0CD-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT Reserved1() = 0;                          // 1
    virtual HRESULT Reserved2() = 0;                          // 2
    virtual HRESULT GetShiftOffset(IUnknown** vector) = 0;    // 3
    virtual HRESULT SetShiftOffset(IUnknown* vector) = 0;     // 4
};

// ---- AC hardware correction data ------------------------------------------------------------------
// The eight corrections of one switch index, as the hardware correction hands them out (a copy).
struct IAcDeflectorHardwareCorrectionData : IUnknown {
    QYR_COM_UUID(IAcDeflectorHardwareCorrectionData, "7E21C0CF-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetCorrectionValue(enAcDeflector deflector, double* value) = 0;   // 1
    virtual HRESULT SetCorrectionValue(enAcDeflector deflector, double value) = 0;    // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskOpticsLib
