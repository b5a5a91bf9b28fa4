#pragma once
// The simulated server's focus objects: the ZIV focus (two revisions) with its focus alignments,
// and the STEM focus in three revisions. The identifiers and the positions of the members the
// plug-in calls are the real server's; the members it skips are the stand-in's own and answer
// E_NOTIMPL (see the README).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskOpticsLib {

struct IZivFocus : IUnknown {
    QYR_COM_UUID(IZivFocus, "3719AE5E-18C8-4CCF-A92D-A4134CBFBAB9");
    virtual HRESULT GetFocus(double* value) = 0;             // 1
    virtual HRESULT SetFocus(double value) = 0;              // 2
    virtual HRESULT GetDefocus(double* value) = 0;           // 3
    virtual HRESULT SetDefocus(double value) = 0;            // 4
    virtual HRESULT ResetDefocus() = 0;                      // 5
    virtual HRESULT GetAlignments(IUnknown** alignments) = 0;   // 6
};

// The later revision: seven members the plug-in does not call (the stand-in answers them with
// E_NOTIMPL), then the focus alignments.
struct IZivFocus2 : IUnknown {
    QYR_COM_UUID(IZivFocus2, "41FEE983-9C0A-4394-8129-F238ABC025D5");
    virtual HRESULT Reserved1() = 0;   // 1
    virtual HRESULT Reserved2() = 0;   // 2
    virtual HRESULT Reserved3() = 0;   // 3
    virtual HRESULT Reserved4() = 0;   // 4
    virtual HRESULT Reserved5() = 0;   // 5
    virtual HRESULT Reserved6() = 0;   // 6
    virtual HRESULT Reserved7() = 0;   // 7
    virtual HRESULT GetFocusAlignments(IUnknown** alignments) = 0;   // 8
};

struct IFocusAlignments : IUnknown {
    QYR_COM_UUID(IFocusAlignments, "F0DB3E11-6828-45A0-AB10-48281054AC74");
    virtual HRESULT GetFocusCalibrationFactor(double* value) = 0;   // 1
    virtual HRESULT SetFocusCalibrationFactor(double value) = 0;    // 2
};

// STEM focus, newest revision: the raw intensity and objective focus (3, 4 and 10, 11) are the
// stand-in's own members and answer E_NOTIMPL.
struct IStemFocus3 : IUnknown {
    QYR_COM_UUID(IStemFocus3, "CDD36C32-EE1F-4BB2-A023-CB5CFBD68AE0");
    virtual HRESULT GetIntensityFocus(double* value) = 0;      // 1
    virtual HRESULT SetIntensityFocus(double value) = 0;       // 2
    virtual HRESULT GetRawIntensityFocus(double* value) = 0;   // 3
    virtual HRESULT SetRawIntensityFocus(double value) = 0;    // 4
    virtual HRESULT GetIntensityDefocus(double* value) = 0;    // 5
    virtual HRESULT SetIntensityDefocus(double value) = 0;     // 6
    virtual HRESULT ResetIntensityDefocus() = 0;               // 7
    virtual HRESULT GetObjectiveFocus(double* value) = 0;      // 8
    virtual HRESULT SetObjectiveFocus(double value) = 0;       // 9
    virtual HRESULT GetRawObjectiveFocus(double* value) = 0;   // 10
    virtual HRESULT SetRawObjectiveFocus(double value) = 0;    // 11
    virtual HRESULT GetObjectiveDefocus(double* value) = 0;    // 12
    virtual HRESULT SetObjectiveDefocus(double value) = 0;     // 13
    virtual HRESULT ResetObjectiveDefocus() = 0;               // 14
};

// Revision 2 (its members carry the suffix V2, revision 1's V1, so that one object can offer all
// three): member 5 is the stand-in's own and answers E_NOTIMPL.
struct IStemFocus2 : IUnknown {
    QYR_COM_UUID(IStemFocus2, "40FFFB2B-8A71-498A-91CA-FE1F9B289007");
    virtual HRESULT GetIntensityFocusV2(double* value) = 0;     // 1
    virtual HRESULT SetIntensityFocusV2(double value) = 0;      // 2
    virtual HRESULT GetIntensityDefocusV2(double* value) = 0;   // 3
    virtual HRESULT SetIntensityDefocusV2(double value) = 0;    // 4
    virtual HRESULT Reserved5V2() = 0;                          // 5
    virtual HRESULT GetObjectiveFocusV2(double* value) = 0;     // 6
    virtual HRESULT SetObjectiveFocusV2(double value) = 0;      // 7
    virtual HRESULT GetObjectiveDefocusV2(double* value) = 0;   // 8
    virtual HRESULT SetObjectiveDefocusV2(double value) = 0;    // 9
};

struct IStemFocus1 : IUnknown {
    QYR_COM_UUID(IStemFocus1, "28B40A9E-CBBC-4FC9-86AE-0521989EB213");
    virtual HRESULT GetIntensityFocusV1(double* value) = 0;     // 1
    virtual HRESULT SetIntensityFocusV1(double value) = 0;      // 2
    virtual HRESULT GetIntensityDefocusV1(double* value) = 0;   // 3
    virtual HRESULT SetIntensityDefocusV1(double value) = 0;    // 4
    virtual HRESULT GetObjectiveFocusV1(double* value) = 0;     // 5
    virtual HRESULT SetObjectiveFocusV1(double value) = 0;      // 6
    virtual HRESULT GetObjectiveDefocusV1(double* value) = 0;   // 7
    virtual HRESULT SetObjectiveDefocusV1(double value) = 0;    // 8
};

} // namespace Qyr::Tem::Rask4::Com::RaskOpticsLib
