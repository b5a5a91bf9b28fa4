#pragma once
// The simulated server's gun service with its source alignment, and the gun deflector with its
// alignments (two revisions each, same members). Identifiers of the deflector interfaces are the
// stand-in's own (see the README); the DC deflector alignment members 1 to 10 are those of
// RaskOpticsLib/RaskOpticsAlignments.h.

#include "RaskOpticsLib/RaskOpticsAlignments.h"

namespace Qyr::Tem::Rask4::Com::RaskGunLib {

struct IGunService : IUnknown {
    QYR_COM_UUID(IGunService, "D9A6D8C4-6A67-47A4-BA43-22EE336D7B34");
    virtual HRESULT GetSourceAlignment(IUnknown** alignment) = 0;   // 1
};

struct ISourceAlignment : IUnknown {
    QYR_COM_UUID(ISourceAlignment, "575AF6A2-51B8-4160-90C0-1AE22F57B86D");
    virtual HRESULT GetContent(BSTR* content) = 0;                      // 1
    virtual HRESULT GetSections(SAFEARRAY** sections) = 0;              // 2: VT_BSTR
    virtual HRESULT SetContent(BSTR content, SAFEARRAY* sections) = 0;  // 3: stages
    virtual HRESULT ApplyContent() = 0;                                 // 4: applies what 3 staged
};

#define QYR_GUN_DEFLECTOR_MEMBERS                                                                 \
    virtual HRESULT GetAlignments(IUnknown** alignments) = 0; /* 1 */                             \
    virtual HRESULT GetRawShift(IUnknown** vector) = 0;       /* 2 */                             \
    virtual HRESULT SetRawShift(IUnknown* vector) = 0;        /* 3 */
struct IGunDeflector : IUnknown {
    QYR_COM_UUID(IGunDeflector, "7E21C0B0-3B5D-4F60-9A1E-2C8D4B6F0A31");
    QYR_GUN_DEFLECTOR_MEMBERS
};
struct IGunDeflectorEarlier : IUnknown {
    QYR_COM_UUID(IGunDeflectorEarlier, "7E21C0B1-3B5D-4F60-9A1E-2C8D4B6F0A31");
    QYR_GUN_DEFLECTOR_MEMBERS
};
#undef QYR_GUN_DEFLECTOR_MEMBERS

#define QYR_GUN_DEFLECTOR_ALIGNMENT_MEMBERS                                                       \
    QYR_DC_DEFLECTOR_ALIGNMENT_MEMBERS                                                            \
    virtual HRESULT GetSpotList(IUnknown** vector) = 0;          /* 11 */                         \
    virtual HRESULT SetSpotList(IUnknown* vector) = 0;           /* 12 */                         \
    /* 13: a new VT_UNKNOWN array of point objects, lower bound 0, owned by the caller */         \
    virtual HRESULT GetSpotListArray(SAFEARRAY** spots) = 0;                                      \
    virtual HRESULT SetSpotListArray(SAFEARRAY* spots) = 0;      /* 14 */
struct IGunDeflectorAlignments : IUnknown {
    QYR_COM_UUID(IGunDeflectorAlignments, "7E21C0B2-3B5D-4F60-9A1E-2C8D4B6F0A31");
    QYR_GUN_DEFLECTOR_ALIGNMENT_MEMBERS
};
struct IGunDeflectorAlignmentsEarlier : IUnknown {
    QYR_COM_UUID(IGunDeflectorAlignmentsEarlier, "7E21C0B3-3B5D-4F60-9A1E-2C8D4B6F0A31");
    QYR_GUN_DEFLECTOR_ALIGNMENT_MEMBERS
};
#undef QYR_GUN_DEFLECTOR_ALIGNMENT_MEMBERS

} // namespace Qyr::Tem::Rask4::Com::RaskGunLib
