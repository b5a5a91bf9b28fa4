#pragma once
// The simulated server's magnification and camera-length steps and their collections. The
// identifiers and the members 1, 2, 3, 5, 7 (and 9 of the magnification) are the real server's;
// members 4, 6 and 8 are the stand-in's own (see the README).

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskOpticsLib {

// A magnification step's sub-mode (four values, 0 to 3).
enum enMagnificationSubMode : std::int32_t {
    MagnificationSubMode_0 = 0,
    MagnificationSubMode_1 = 1,
    MagnificationSubMode_2 = 2,
    MagnificationSubMode_3 = 3,
};

struct IMagnification : IUnknown {
    QYR_COM_UUID(IMagnification, "7487D112-DE2E-47A9-8526-68DD5BACB1CF");
    virtual HRESULT GetNominalValue(double* value) = 0;                        // 1
    virtual HRESULT GetDisplayValue(double* value) = 0;                        // 2
    virtual HRESULT GetIsCalibrated(VARIANT_BOOL* calibrated) = 0;             // 3
    virtual HRESULT GetIndex(std::int32_t* index) = 0;                         // 4 (ours): position in its table
    virtual HRESULT GetCalibratedValue(double* value) = 0;                     // 5
    virtual HRESULT GetObjectiveMode(std::int32_t* mode) = 0;                  // 6 (ours): the table's objective mode
    virtual HRESULT GetImageRotation(double* radians) = 0;                     // 7
    virtual HRESULT GetTableSize(std::int32_t* size) = 0;                      // 8 (ours): entries of its table now
    virtual HRESULT GetSubMode(enMagnificationSubMode* subMode) = 0;           // 9
};

struct IMagnificationCollection : IUnknown {
    QYR_COM_UUID(IMagnificationCollection, "640497A5-157D-4B93-8B68-8A0E0B78ED25");
    virtual HRESULT GetCount(std::uint32_t* count) = 0;                        // 1
    virtual HRESULT GetItem(std::int32_t index, IUnknown** magnification) = 0; // 2
};

struct ICameraLength : IUnknown {
    QYR_COM_UUID(ICameraLength, "75A605A3-C3CC-4FF8-BEC3-A27DC201BF62");
    virtual HRESULT GetNominalValue(double* value) = 0;                        // 1
    virtual HRESULT GetDisplayValue(double* value) = 0;                        // 2
    virtual HRESULT GetIsCalibrated(VARIANT_BOOL* calibrated) = 0;             // 3
    virtual HRESULT GetIndex(std::int32_t* index) = 0;                         // 4 (ours): position in its table
    virtual HRESULT GetCalibratedValue(double* value) = 0;                     // 5
    virtual HRESULT GetObjectiveMode(std::int32_t* mode) = 0;                  // 6 (ours): the table's objective mode
    virtual HRESULT GetDiffractionPatternRotation(double* radians) = 0;        // 7
};

struct ICameraLengthCollection : IUnknown {
    QYR_COM_UUID(ICameraLengthCollection, "9B632F78-02AD-4D71-AB23-EABF570426CD");
    virtual HRESULT GetCount(std::int32_t* count) = 0;                         // 1
    virtual HRESULT GetItem(std::int32_t index, IUnknown** cameraLength) = 0;  // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskOpticsLib
