#pragma once
// The simulated server's stigmators (the deflectors are in RaskDeflectors.h). The identifiers of
// the deflector collection, the stigmator collection, the stigmator alignments and the condenser
// three-fold alignments and the three-fold members 4 and 5 are the real server's; every other
// identifier and position is the stand-in's own (see the README).

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

#include "RaskOpticsLib/RaskDeflectors.h"

namespace Qyr::Tem::Rask4::Com::RaskOpticsLib {

// Stigmator codes: 0 gun, 1 condenser, 2 objective, 3 objective three-fold, 4 diffraction,
// 5 condenser three-fold, 6 probe-corrector B2, 7 image-corrector astigmatism, 8 probe-corrector
// astigmatism.
struct IStigmatorCollection : IUnknown {
    QYR_COM_UUID(IStigmatorCollection, "9638FE02-B301-4351-80FC-6C3445CF9FD3");
    virtual HRESULT GetStigmator(std::int32_t code, IUnknown** stigmator) = 0;   // 1
};

struct IStigmator : IUnknown {
    QYR_COM_UUID(IStigmator, "7E21C0E2-3B5D-4F60-9A1E-2C8D4B6F0A31");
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
