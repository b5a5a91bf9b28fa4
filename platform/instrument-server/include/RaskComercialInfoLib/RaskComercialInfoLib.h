#pragma once
// The simulated server's commercial information, in both versions. The newer interface has the
// same layout; its lens type answers with enLensType2 (one more lens). Identifiers are the
// stand-in's own (see the README).

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskComercialInfoLib {

enum enProductFamily : std::int32_t { ProductFamily_Pyrrin = 0, ProductFamily_Colosk = 1, ProductFamily_Morvath = 2 };
enum enLensType : std::int32_t { LensType_SuperPairon = 0, LensType_AnalyticalSuperPairon = 9 };
enum enLensType2 : std::int32_t { LensType2_SuperPairon = 0, LensType2_SPPairon = 10 };
enum enFieldEmissionSourceType : std::int32_t { FieldEmissionSourceType_SFEG = 0, FieldEmissionSourceType_QFEG = 1 };
enum enCondenserLensSystem : std::int32_t { CondenserLensSystem_Unknown = 0, CondenserLensSystem_Two = 1, CondenserLensSystem_Three = 2 };

#define QYR_COMERCIAL_INFO_METHODS(LensTypeEnum)                                                        \
    virtual HRESULT GetProductId(BSTR* text) = 0;                              /*  1 */                 \
    virtual HRESULT GetProductName(BSTR* text) = 0;                            /*  2 */                 \
    virtual HRESULT GetProductFamily(enProductFamily* family) = 0;             /*  3 */                 \
    virtual HRESULT GetLensType(LensTypeEnum* type) = 0;                       /*  4 */                 \
    virtual HRESULT IsLorentzModeAvailable(VARIANT_BOOL* flag) = 0;            /*  5 */                 \
    virtual HRESULT IsPneumaticBeamStopAvailable(VARIANT_BOOL* flag) = 0;      /*  6 */                 \
    virtual HRESULT IsImagingFilterAvailable(VARIANT_BOOL* flag) = 0;          /*  7 */                 \
    virtual HRESULT IsMonochromatorAvailable(VARIANT_BOOL* flag) = 0;          /*  8 */                 \
    virtual HRESULT GetProductVersion(BSTR* text) = 0;                         /*  9 */                 \
    virtual HRESULT GetBuildNumber(BSTR* text) = 0;                            /* 10 */                 \
    virtual HRESULT GetInstrumentSerial(BSTR* text) = 0;                       /* 11 */                 \
    virtual HRESULT GetFieldEmissionSourceType(enFieldEmissionSourceType* type) = 0; /* 12 */           \
    virtual HRESULT GetCondenserLensSystem(enCondenserLensSystem* system) = 0; /* 13 */                 \
    virtual HRESULT IsPhasePlateAvailable(VARIANT_BOOL* flag) = 0;             /* 14 */                 \
    virtual HRESULT IsImageCorrectorAvailable(VARIANT_BOOL* flag) = 0;         /* 15 */                 \
    virtual HRESULT IsProbeCorrectorAvailable(VARIANT_BOOL* flag) = 0;         /* 16 */

struct IComercialInfo : IUnknown {
    QYR_COM_UUID(IComercialInfo, "8E41F0A0-2C6B-4D8E-A1F3-7B9C0D2E4F10");
    QYR_COMERCIAL_INFO_METHODS(enLensType)
};

struct IComercialInfo2 : IUnknown {
    QYR_COM_UUID(IComercialInfo2, "8E41F0A1-2C6B-4D8E-A1F3-7B9C0D2E4F10");
    QYR_COMERCIAL_INFO_METHODS(enLensType2)
};

#undef QYR_COMERCIAL_INFO_METHODS

} // namespace Qyr::Tem::Rask4::Com::RaskComercialInfoLib
