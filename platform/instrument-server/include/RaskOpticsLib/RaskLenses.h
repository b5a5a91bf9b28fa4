#pragma once
// The simulated server's optics object, lens collection, lenses and the objective lens's
// properties. The optics identifiers, the lens collection (member 1), the objective lens (member 4)
// and the Cc/Cs reads of the lens properties (members 1, 2) are the real server's; the optics
// revisions' members and the lens-type read (member 3) are the stand-in's own (see the README).

#include "RaskOpticsLib/LensIds.h"

#include <objbase.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskOpticsLib {

// The objective lens's type as the lens properties report it (six values, numbered 0 to 5).
enum enObjectiveLensType : std::int32_t {
    ObjectiveLensType_SuperPairon = 0,
    ObjectiveLensType_XPairon = 1,
    ObjectiveLensType_CryoPairon = 2,
    ObjectiveLensType_UltraPairon = 3,
    ObjectiveLensType_SPPairon = 4,
    ObjectiveLensType_SuperPaironPrime = 5,
};

// The optics object's base revision; its members come with the optics.
struct IOptics : IUnknown {
    QYR_COM_UUID(IOptics, "05A61EB7-FB90-465B-80C1-0B347A3AA367");
};

// The optics object's operations revision.
struct IOpticsOperations : IUnknown {
    QYR_COM_UUID(IOpticsOperations, "BBBB964D-2694-4515-9722-ADFD001A5D80");
    virtual HRESULT GetLensCollection(IUnknown** lenses) = 0;   // 1
};

struct ILensCollection : IUnknown {
    QYR_COM_UUID(ILensCollection, "01EC71AF-0B70-4C9B-89C3-0875CD020356");
    virtual HRESULT GetLens(enLensId id, IUnknown** lens) = 0;   // 1
};

struct IObjectiveLensProperties;
struct IObjectiveLensPropertiesLegacy;

// The objective lens (only the lens with identifier 5 answers it).
struct IObjectiveLens : IUnknown {
    QYR_COM_UUID(IObjectiveLens, "73F94DC0-0602-4228-AD57-5B9896A56196");
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT GetLensProperties(IUnknown** properties) = 0;   // 4
};

// The objective lens's earlier revision: the same getter, typed.
struct IObjectiveLensLegacy : IUnknown {
    QYR_COM_UUID(IObjectiveLensLegacy, "FB1CF0E8-6C57-424D-933D-ACD62D6ECE7D");
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT GetLensProperties(IObjectiveLensPropertiesLegacy** properties) = 0;   // 4
};

// The objective lens's properties: chromatic and spherical aberration coefficients (metres) and
// the lens type.
struct IObjectiveLensProperties : IUnknown {
    QYR_COM_UUID(IObjectiveLensProperties, "6D081F56-51C0-4C20-AE7F-2D7EA9E1CE04");
    virtual HRESULT GetChromaticAberrationCoefficient(double* cc) = 0;   // 1
    virtual HRESULT GetSphericalAberrationCoefficient(double* cs) = 0;   // 2
    virtual HRESULT GetLensType(enObjectiveLensType* type) = 0;          // 3
};

// The earlier revision of the properties, without the lens type.
struct IObjectiveLensPropertiesLegacy : IUnknown {
    QYR_COM_UUID(IObjectiveLensPropertiesLegacy, "CFD306D3-DD5A-4EB1-90FB-B53A9C36DB12");
    virtual HRESULT GetChromaticAberrationCoefficient(double* cc) = 0;   // 1
    virtual HRESULT GetSphericalAberrationCoefficient(double* cs) = 0;   // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskOpticsLib
