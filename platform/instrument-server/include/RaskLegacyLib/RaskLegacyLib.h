#pragma once
// The legacy camera interfaces of the instrument server, member by member in their order (3 = the
// first after IUnknown's three): the legacy acquisition interface of a camera entry of the second
// camera list (after the detector name: location, information, legacy camera, correction,
// acquisition state, single and continuous acquisition, stop), the legacy camera with its
// acquisition, exposure, correction and gain sub-objects, and the value objects those hand out.
// The identifiers of the acquisition and camera interfaces are the server's; the others are ours.

#include <objbase.h>
#include <oaidl.h>
#include <oleauto.h>

#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>

namespace Qyr::Tem::Rask4::Com::RaskLegacyLib {

// The correction of a legacy camera: none, dark, dark and gain.
enum enCorrectionMode : LONG { CorrectionNone = 0, CorrectionDark = 1, CorrectionDarkAndGain = 2 };
// The legacy camera's acquisition state: idle, acquiring.
enum enCameraAcquisitionState : LONG { AcquisitionIdle = 0, AcquisitionActive = 1 };

// The legacy acquisition interface of the camera entry: the detector-name interface of the
// acquisition-camera library (same identifier; its 3rd member is the name), extended.
struct ILegacyAcquisition : RaskAcquisitionCameraLib::IDetectorName {
    QYR_COM_UUID(ILegacyAcquisition, "9C1EA71F-D15E-4296-A9D3-D5C82A00CC98");
    virtual HRESULT GetLocation(LONG* location) = 0;                                  // 4
    virtual HRESULT GetInformation(IUnknown** information) = 0;                      // 5: ILegacyCameraInformation
    virtual HRESULT GetCamera(IUnknown** camera) = 0;                                 // 6: ILegacyCamera
    virtual HRESULT GetCorrection(IUnknown** correction) = 0;                         // 7: ILegacyCorrectionInformation
    virtual HRESULT GetAcquisitionState(enCameraAcquisitionState* state) = 0;         // 8
    // The server integrates `frames` frames into one image (a Pixelbank raw image).
    virtual HRESULT AcquireImage(IUnknown* camera, LONG frames, IUnknown** image) = 0; // 9
    // The image the server then refreshes on its own thread at the frame time.
    virtual HRESULT StartContinuous(IUnknown* camera, LONG frames, IUnknown** image) = 0; // 10
    virtual HRESULT Stop() = 0;                                                       // 11
};

// What the camera entry tells of its pixels: the pixel size (x, y).
struct ILegacyCameraInformation : IUnknown {
    QYR_COM_UUID(ILegacyCameraInformation, "3B5F0C1E-7A62-4E0B-9D1F-5C6E2A8B4F10");
    virtual HRESULT GetPixelSize(double* x, double* y) = 0;                          // 3
};

// The correction modes the camera entry offers (a VT_I4 SAFEARRAY).
struct ILegacyCorrectionInformation : IUnknown {
    QYR_COM_UUID(ILegacyCorrectionInformation, "3B5F0C1E-7A62-4E0B-9D1F-5C6E2A8B4F11");
    virtual HRESULT GetCorrectionModes(SAFEARRAY** modes) = 0;                        // 3
};

// The legacy camera and its sub-objects.
struct ILegacyCamera : IUnknown {
    QYR_COM_UUID(ILegacyCamera, "CA36E89C-3486-47FB-86BB-E529BD6DCA60");
    virtual HRESULT GetAcquisition(IUnknown** acquisition) = 0;                       // 3: ILegacyAcquisitionSettings
    virtual HRESULT GetExposure(IUnknown** exposure) = 0;                             // 4: ILegacyExposure
    virtual HRESULT GetCorrection(IUnknown** correction) = 0;                         // 5: ILegacyCorrection
    virtual HRESULT GetGain(IUnknown** gain) = 0;                                     // 6: ILegacyGain
};

// Read-out area and binning: each object read, changed and written back.
struct ILegacyAcquisitionSettings : IUnknown {
    QYR_COM_UUID(ILegacyAcquisitionSettings, "3B5F0C1E-7A62-4E0B-9D1F-5C6E2A8B4F12");
    virtual HRESULT GetRectangle(IUnknown** rectangle) = 0;                           // 3: ILegacyRectangle
    virtual HRESULT PutRectangle(IUnknown* rectangle) = 0;                            // 4
    virtual HRESULT GetBinning(IUnknown** binning) = 0;                               // 5: ILegacyBinning
    virtual HRESULT PutBinning(IUnknown* binning) = 0;                                // 6
    virtual HRESULT GetMaximumRectangle(IUnknown** rectangle) = 0;                    // 7: ILegacyRectangle
};

struct ILegacyRectangle : IUnknown {
    QYR_COM_UUID(ILegacyRectangle, "3B5F0C1E-7A62-4E0B-9D1F-5C6E2A8B4F13");
    virtual HRESULT GetLeft(LONG* value) = 0;                                         // 3
    virtual HRESULT PutLeft(LONG value) = 0;                                          // 4
    virtual HRESULT GetTop(LONG* value) = 0;                                          // 5
    virtual HRESULT PutTop(LONG value) = 0;                                           // 6
    virtual HRESULT GetRight(LONG* value) = 0;                                        // 7
    virtual HRESULT PutRight(LONG value) = 0;                                         // 8
    virtual HRESULT GetBottom(LONG* value) = 0;                                       // 9
    virtual HRESULT PutBottom(LONG value) = 0;                                        // 10
};

struct ILegacyBinning : IUnknown {
    QYR_COM_UUID(ILegacyBinning, "3B5F0C1E-7A62-4E0B-9D1F-5C6E2A8B4F14");
    virtual HRESULT GetX(LONG* value) = 0;                                            // 3
    virtual HRESULT PutX(LONG value) = 0;                                             // 4
    virtual HRESULT GetY(LONG* value) = 0;                                            // 5
    virtual HRESULT PutY(LONG value) = 0;                                             // 6
};

struct ILegacyExposure : IUnknown {
    QYR_COM_UUID(ILegacyExposure, "3B5F0C1E-7A62-4E0B-9D1F-5C6E2A8B4F15");
    virtual HRESULT GetExposureTime(double* value) = 0;                               // 3
    virtual HRESULT PutExposureTime(double value) = 0;                                // 4
};

struct ILegacyCorrection : IUnknown {
    QYR_COM_UUID(ILegacyCorrection, "3B5F0C1E-7A62-4E0B-9D1F-5C6E2A8B4F16");
    virtual HRESULT GetCorrectionMode(enCorrectionMode* mode) = 0;                    // 3
    virtual HRESULT PutCorrectionMode(enCorrectionMode mode) = 0;                     // 4
};

struct ILegacyGain : IUnknown {
    QYR_COM_UUID(ILegacyGain, "3B5F0C1E-7A62-4E0B-9D1F-5C6E2A8B4F17");
    virtual HRESULT GetGain(double* value) = 0;                                       // 3
    virtual HRESULT PutGain(double value) = 0;                                        // 4
    virtual HRESULT GetGainRange(double* minimum, double* maximum) = 0;               // 5
};

} // namespace Qyr::Tem::Rask4::Com::RaskLegacyLib

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib {

// The gain of the screen camera's camera-settings object, and the camera whose range interface
// gives the gain range.
struct IScreenCameraGainSettings : IUnknown {
    QYR_COM_UUID(IScreenCameraGainSettings, "3B5F0C1E-7A62-4E0B-9D1F-5C6E2A8B4F20");
    virtual HRESULT GetGain(double* value) = 0;                                       // 3
    virtual HRESULT PutGain(double value) = 0;                                        // 4
    virtual HRESULT GetCamera(IUnknown** camera) = 0;                                 // 5
};

// The gain range of that camera: a range object (MetadataLib's, minimum and maximum).
struct IScreenCameraGainRange : IUnknown {
    QYR_COM_UUID(IScreenCameraGainRange, "3B5F0C1E-7A62-4E0B-9D1F-5C6E2A8B4F21");
    virtual HRESULT GetGainRange(IUnknown** range) = 0;                               // 3
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib
