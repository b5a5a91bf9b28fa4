#pragma once
// The camera interfaces of the acquisition-camera type library, member by member in their order
// (1 = the first after IUnknown's three). The exposure and acquisition interfaces extend the
// camera's 36 members in one chain; the dose-fractions, fractionation and reference-image
// interfaces each extend them their own way. Members the plug-in does not call are reserved.

#include <objbase.h>
#include <oaidl.h>
#include <oleauto.h>

#include <RaskAcquisitionCameraLib/RaskAcquisitionCameraLib.h>
#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib {

struct ICamera : IUnknown {
    QYR_COM_UUID(ICamera, "370344C0-D5E1-4267-A215-38EFA4765004");
    virtual HRESULT GetName(BSTR* name) = 0;                                  // 1
    virtual HRESULT CameraReserved2() = 0;
    virtual HRESULT CameraReserved3() = 0;
    virtual HRESULT CameraReserved4() = 0;
    virtual HRESULT CameraReserved5() = 0;
    virtual HRESULT CameraReserved6() = 0;
    virtual HRESULT CameraReserved7() = 0;
    virtual HRESULT CameraReserved8() = 0;
    virtual HRESULT CameraReserved9() = 0;
    virtual HRESULT CameraReserved10() = 0;
    virtual HRESULT CameraReserved11() = 0;
    virtual HRESULT CameraReserved12() = 0;
    virtual HRESULT CameraReserved13() = 0;
    virtual HRESULT CameraReserved14() = 0;
    virtual HRESULT CameraReserved15() = 0;
    virtual HRESULT GetPixelSize(IUnknown** size) = 0;                        // 16: ISize2DFloat
    virtual HRESULT GetLocation(LONG* location) = 0;                          // 17
    virtual HRESULT GetPositionFactor(double* factor) = 0;                    // 18
    virtual HRESULT GetMaximumReadOutArea(IUnknown** area) = 0;               // 19: IRectangleInt
    virtual HRESULT GetCorrectionModes(SAFEARRAY** modes) = 0;                // 20: VT_I4
    virtual HRESULT CameraReserved21() = 0;
    virtual HRESULT CameraReserved22() = 0;
    virtual HRESULT GetShutters(SAFEARRAY** shutters) = 0;                    // 23: VT_I4
    virtual HRESULT GetBinningValues(IUnknown** collection) = 0;              // 24: collection of ISize2DInt
    virtual HRESULT CameraReserved25() = 0;
    virtual HRESULT GetSingleAcquisition(VARIANT_BOOL* supported) = 0;        // 26
    virtual HRESULT GetContinuousAcquisition(VARIANT_BOOL* supported) = 0;    // 27
    virtual HRESULT CameraReserved28() = 0;
    virtual HRESULT GetExposureSettings(IUnknown** settings) = 0;             // 29
    virtual HRESULT GetDoseProtector(VARIANT_BOOL* protector) = 0;            // 30
    virtual HRESULT CameraReserved31() = 0;
    virtual HRESULT GetTemperatureControl(IUnknown** control) = 0;            // 32
    virtual HRESULT GetShutter(LONG* shutter) = 0;                            // 33
    virtual HRESULT SetShutter(LONG shutter) = 0;                             // 34
    virtual HRESULT CreateTask(IUnknown** task) = 0;                          // 35
    virtual HRESULT CreateContext(IUnknown** context) = 0;                    // 36
};

struct ICameraExposure : ICamera {
    QYR_COM_UUID(ICameraExposure, "77D397E1-3B62-4BE0-BB78-07C809FE034D");
    virtual HRESULT ExposureReserved37() = 0;
    virtual HRESULT GetSecondExposureSettings(IUnknown** settings) = 0;       // 38
};

struct ICameraAcquisition : ICameraExposure {
    QYR_COM_UUID(ICameraAcquisition, "E4C51D03-9F4E-4F39-B3D7-2BCF2868A306");
    virtual HRESULT AcquisitionReserved39() = 0;
    virtual HRESULT AcquisitionReserved40() = 0;
    virtual HRESULT CreateRecordingTask(IUnknown* taskRecording, IUnknown** task) = 0;     // 41
    virtual HRESULT CreateRecordingContext(IUnknown** context) = 0;                       // 42
    virtual HRESULT GetThirdExposureSettings(IUnknown** settings) = 0;                    // 43
    virtual HRESULT CreateViewSettings(IUnknown** settings) = 0;                          // 44
    virtual HRESULT GetAvailableRecordingLength(IUnknown* contextRecording, LONG* length) = 0;   // 45
};

struct ICameraDoseFractions : ICamera {
    QYR_COM_UUID(ICameraDoseFractions, "2A1CB2A4-3948-4BCA-A8C0-E4CAAC0F4E06");
    virtual HRESULT DoseFractionsReserved37() = 0;
    virtual HRESULT GetSuperResolutionValues(SAFEARRAY** values) = 0;         // 38: VT_I4
    virtual HRESULT GetFileFormats(SAFEARRAY** formats) = 0;                  // 39: VT_I4
    virtual HRESULT GetDoseFractionFormats(SAFEARRAY** formats) = 0;          // 40: VT_I4
};

struct ICameraFractionation : ICamera {
    QYR_COM_UUID(ICameraFractionation, "0E0C4FE5-686A-4E94-8628-E176291F19B3");
    virtual HRESULT FractionationReserved37() = 0;
    virtual HRESULT FractionationReserved38() = 0;
    virtual HRESULT FractionationReserved39() = 0;
    virtual HRESULT GetFractionationTypes(IUnknown** collection) = 0;         // 40: collection of LONG
};

// Only its presence is asked.
struct IDoseProtection : IUnknown {
    QYR_COM_UUID(IDoseProtection, "1741C612-4F06-4555-8A48-B9DD38761FEA");
};

struct IDetectorName : IUnknown {
    QYR_COM_UUID(IDetectorName, "9C1EA71F-D15E-4296-A9D3-D5C82A00CC98");
    virtual HRESULT DetectorNameReserved1() = 0;
    virtual HRESULT DetectorNameReserved2() = 0;
    virtual HRESULT GetDetectorNameText(BSTR* name) = 0;                      // 3
};

// Asked of a camera task's and a camera context's server object; handed back to the camera.
struct ITaskRecording : IUnknown {
    QYR_COM_UUID(ITaskRecording, "98E593EE-8021-4FD8-8E64-DC233FA72A35");
};
struct IContextRecording : IUnknown {
    QYR_COM_UUID(IContextRecording, "CA82FA3F-0EC8-4D85-A8A9-8C9D42C224DC");
};

// The camera interface asked whether reference images can be acquired: member 51.
struct IReferenceImageCamera : ICamera {
    QYR_COM_UUID(IReferenceImageCamera, "1EBDB390-B899-4900-93EE-A4BA18A4D721");
    virtual HRESULT ReferenceReserved37() = 0;
    virtual HRESULT ReferenceReserved38() = 0;
    virtual HRESULT ReferenceReserved39() = 0;
    virtual HRESULT ReferenceReserved40() = 0;
    virtual HRESULT ReferenceReserved41() = 0;
    virtual HRESULT ReferenceReserved42() = 0;
    virtual HRESULT ReferenceReserved43() = 0;
    virtual HRESULT ReferenceReserved44() = 0;
    virtual HRESULT ReferenceReserved45() = 0;
    virtual HRESULT ReferenceReserved46() = 0;
    virtual HRESULT ReferenceReserved47() = 0;
    virtual HRESULT ReferenceReserved48() = 0;
    virtual HRESULT ReferenceReserved49() = 0;
    virtual HRESULT ReferenceReserved50() = 0;
    virtual HRESULT GetReferenceImagesSupported(VARIANT_BOOL* supported) = 0;   // 51
};

// The server's value collections (binning values, fractionation types): member 2 the item at a
// 0-based index, member 3 the number of items. Used as the camera hands them out; their
// identifiers are the stand-in's own.
struct ISizeCollection : IUnknown {
    QYR_COM_UUID(ISizeCollection, "3F6A1C20-5B7E-4D89-A1C2-6E0B9D4F7A11");
    virtual HRESULT SizeCollectionReserved1() = 0;
    virtual HRESULT GetItem(LONG index, IUnknown** size) = 0;   // 2: ISize2DInt
    virtual HRESULT GetCount(LONG* count) = 0;                  // 3
};
struct IIntCollection : IUnknown {
    QYR_COM_UUID(IIntCollection, "3F6A1C21-5B7E-4D89-A1C2-6E0B9D4F7A11");
    virtual HRESULT IntCollectionReserved1() = 0;
    virtual HRESULT GetItem(LONG index, LONG* value) = 0;       // 2
    virtual HRESULT GetCount(LONG* count) = 0;                  // 3
};

// The camera task: the generic task's six members, then the number of frames (7 get, 8 put) and
// the bound camera settings (9 get, 10 put; the settings object's IAcquisitionCameraContext).
struct ICameraAcquisitionTask : RaskAcquisitionCoreLib::IAcquisitionTask {
    QYR_COM_UUID(ICameraAcquisitionTask, "98E593EE-8021-4FD8-8E64-DC233FA72A35");
    virtual HRESULT GetNumberOfFrames(LONG* frames) = 0;                      // 7
    virtual HRESULT PutNumberOfFrames(LONG frames) = 0;                       // 8
    virtual HRESULT GetContext(IUnknown** context) = 0;                       // 9
    virtual HRESULT PutContext(IUnknown* context) = 0;                        // 10
};

// The camera task's event interface, advised on its connection point; it adds no notification
// of its own to the generic task's three.
struct ICameraTaskEvents : RaskAcquisitionCoreLib::ITaskEvents {
    QYR_COM_UUID(ICameraTaskEvents, "5F078A13-58CB-4AA9-BD92-987F32BD9316");
};

// A camera's recording settings: member 1 is not used; the label (2 read, 3 write) and the
// pre-recording length in frames (4 read, 5 write).
struct ICameraRecordingContext : IUnknown {
    QYR_COM_UUID(ICameraRecordingContext, "3797CBB3-63D2-4C90-8C25-957E9708206F");
    virtual HRESULT RecordingContextReserved1() = 0;              // 1
    virtual HRESULT GetRecordingLabel(BSTR* label) = 0;           // 2
    virtual HRESULT PutRecordingLabel(BSTR label) = 0;            // 3
    virtual HRESULT GetPreRecordingLength(LONG* frames) = 0;      // 4
    virtual HRESULT PutPreRecordingLength(LONG frames) = 0;       // 5
};

// A recording over a camera task: start recording (1), start pre-recording (2), stop (3), the
// state (4, enRecordingTaskState) and the bound recording context (5 write, 6 read).
struct ICameraRecordingTask : IUnknown {
    QYR_COM_UUID(ICameraRecordingTask, "0DF1A5A6-1093-4281-98D6-842079F9A422");
    virtual HRESULT StartRecord() = 0;                                       // 1
    virtual HRESULT StartPreRecord() = 0;                                    // 2
    virtual HRESULT StopRecording() = 0;                                     // 3
    virtual HRESULT GetState(enRecordingTaskState* state) = 0;               // 4
    virtual HRESULT PutRecordingContext(IUnknown* context) = 0;              // 5
    virtual HRESULT GetRecordingContext(IUnknown** context) = 0;             // 6
};

// The recording task's event interface: the state changed, with a text.
struct ICameraRecordingTaskEvents : IUnknown {
    QYR_COM_UUID(ICameraRecordingTaskEvents, "52C6D5E4-5102-4EEA-B352-A999E777FF1F");
    virtual HRESULT RecordingStateChanged(enRecordingTaskState state, BSTR text) = 0;   // 1
};

// A camera's temperature control: member 1 reads its state (0 to 3).
struct ICameraTemperatureControl : IUnknown {
    QYR_COM_UUID(ICameraTemperatureControl, "484B0794-D744-472E-BFCD-AA8BBD8D7E4D");
    virtual HRESULT GetState(LONG* state) = 0;   // 1
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib
