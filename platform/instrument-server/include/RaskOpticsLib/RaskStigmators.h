#pragma once
// The simulated server's deflector collection, beam deflector and stigmators. The identifiers of
// the deflector collection, the stigmator collection, the stigmator alignments and the condenser
// three-fold alignments and the three-fold members 4 and 5 are the real server's; every other
// identifier and position is the stand-in's own (see the README).

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskOpticsLib {

// Deflector kinds: 0 beam DC, 1 gun DC, 2 image DC, 3 condenser DC, 4 beam AC.
struct IDeflectorCollection : IUnknown {
    QYR_COM_UUID(IDeflectorCollection, "674A033E-C982-46DD-84E4-B99E9F6B7117");
    virtual HRESULT GetDeflector(std::int32_t kind, IUnknown** deflector) = 0;   // 1
};

// The beam DC deflector: its alignments, then shift, raw shift and dark-field beam tilt.
struct IBeamDeflector : IUnknown {
    QYR_COM_UUID(IBeamDeflector, "7E21C0B0-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetAlignments(IUnknown** alignments) = 0;   // 1
    virtual HRESULT GetShift(IUnknown** vector) = 0;            // 2
    virtual HRESULT SetShift(IUnknown* vector) = 0;             // 3
    virtual HRESULT GetRawShift(IUnknown** vector) = 0;         // 4
    virtual HRESULT SetRawShift(IUnknown* vector) = 0;          // 5
    virtual HRESULT GetDarkFieldBeamTilt(IUnknown** vector) = 0;   // 6
    virtual HRESULT SetDarkFieldBeamTilt(IUnknown* vector) = 0;    // 7
};

// The beam DC deflector's alignments: the ten members every DC deflector's alignments have, then
// the perpendicular correction and the dark-field beam-tilt calibration.
struct IBeamDeflectorAlignments : IUnknown {
    QYR_COM_UUID(IBeamDeflectorAlignments, "7E21C0B1-3B5D-4F60-9A1E-2C8D4B6F0A31");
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

// Stigmator codes: 0 gun, 1 condenser, 2 objective, 3 objective three-fold, 4 diffraction,
// 5 condenser three-fold, 6 probe-corrector B2, 7 image-corrector astigmatism, 8 probe-corrector
// astigmatism.
struct IStigmatorCollection : IUnknown {
    QYR_COM_UUID(IStigmatorCollection, "9638FE02-B301-4351-80FC-6C3445CF9FD3");
    virtual HRESULT GetStigmator(std::int32_t code, IUnknown** stigmator) = 0;   // 1
};

struct IStigmator : IUnknown {
    QYR_COM_UUID(IStigmator, "7E21C0B2-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetInputValue(IUnknown** vector) = 0;      // 1
    virtual HRESULT SetInputValue(IUnknown* vector) = 0;       // 2
    virtual HRESULT GetAlignments(IUnknown** alignments) = 0;  // 3
};

// Matrices travel as matrix objects: M11 = xx, M12 = yx, M21 = xy, M22 = yy.
#define QYR_STIGMATOR_ALIGNMENT_MEMBERS                                                              \
    virtual HRESULT IsDeflectionFactorSupported(VARIANT_BOOL* supported) = 0; /* 1 */                \
    virtual HRESULT GetDeflectionFactor(IUnknown** matrix) = 0;               /* 2 */                \
    virtual HRESULT SetDeflectionFactor(IUnknown* matrix) = 0;                /* 3 */
struct IStigmatorAlignments : IUnknown {
    QYR_COM_UUID(IStigmatorAlignments, "E5CFC0BE-BBBE-4373-ACB7-4B980543ADBD");
    QYR_STIGMATOR_ALIGNMENT_MEMBERS
};
// Only the condenser three-fold stigmator's alignments answer it.
struct ICondenserStigmator3FoldAlignments : IUnknown {
    QYR_COM_UUID(ICondenserStigmator3FoldAlignments, "8B1023BA-22E3-4B15-AD86-4FED7ADF8D11");
    QYR_STIGMATOR_ALIGNMENT_MEMBERS
    virtual HRESULT GetDeflection3FoldTo2FoldFactor(IUnknown** matrix) = 0;   // 4
    virtual HRESULT SetDeflection3FoldTo2FoldFactor(IUnknown* matrix) = 0;    // 5
};
#undef QYR_STIGMATOR_ALIGNMENT_MEMBERS

} // namespace Qyr::Tem::Rask4::Com::RaskOpticsLib
