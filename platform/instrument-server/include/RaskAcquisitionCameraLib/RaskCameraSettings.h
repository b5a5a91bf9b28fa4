#pragma once
// The camera-settings objects of the acquisition-camera type library, member by member in their
// order (1 = the first after IUnknown's three): the settings object the camera's new-context
// member makes and the interfaces a camera's profile adds to it, the exposure-settings objects
// with their estimates, the view settings, and the dose-fraction settings (fractionations, their
// range collection, storage settings). Members the plug-in does not call are reserved. The value
// objects they take and hand out (rectangle, size, fraction range) are QyrComTypesLib's
// IRectangleInt, ISize2DInt and IImageSize2DInt.

#include <objbase.h>
#include <oaidl.h>
#include <oleauto.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib {

// The plain settings every camera context answers.
struct IAcquisitionCameraContext : IUnknown {
    QYR_COM_UUID(IAcquisitionCameraContext, "237C233A-7362-4975-8A29-35193132CA33");
    virtual HRESULT GetDetector(IUnknown** detector) = 0;                    // 3
    virtual HRESULT GetOutput(IUnknown** output) = 0;                        // 4: the pipeline source
    virtual HRESULT GetAcquisitionMode(LONG* mode) = 0;                      // 5
    virtual HRESULT PutAcquisitionMode(LONG mode) = 0;                       // 6
    virtual HRESULT GetReadoutArea(IUnknown** area) = 0;                     // 7: IRectangleInt
    virtual HRESULT PutReadoutArea(IUnknown* area) = 0;                      // 8
    virtual HRESULT GetBinning(IUnknown** binning) = 0;                      // 9: ISize2DInt
    virtual HRESULT PutBinning(IUnknown* binning) = 0;                       // 10
    virtual HRESULT GetExposureSettings(IUnknown** settings) = 0;            // 11
    virtual HRESULT PutExposureSettings(IUnknown* settings) = 0;             // 12
    virtual HRESULT GetCorrectionMode(LONG* mode) = 0;                       // 13
    virtual HRESULT PutCorrectionMode(LONG mode) = 0;                        // 14
    virtual HRESULT Revise(VARIANT_BOOL* changed) = 0;                       // 15
};

// Cameras that read out in sub-frames.
struct IReadoutCameraContext : IAcquisitionCameraContext {
    QYR_COM_UUID(IReadoutCameraContext, "783EA109-568D-485F-B24C-346C5FE81B0D");
    virtual HRESULT ReadoutReserved16() = 0;
    virtual HRESULT ReadoutReserved17() = 0;
    virtual HRESULT ReadoutReserved18() = 0;
    virtual HRESULT GetCloseShutterDuringReadout(VARIANT_BOOL* value) = 0;   // 19
    virtual HRESULT PutCloseShutterDuringReadout(VARIANT_BOOL value) = 0;    // 20
    virtual HRESULT GetNumberOfCombinedSubFrames(LONG* value) = 0;           // 21
    virtual HRESULT PutNumberOfCombinedSubFrames(LONG value) = 0;            // 22
    virtual HRESULT GetCorrelatedDoubleSampling(VARIANT_BOOL* value) = 0;    // 23
    virtual HRESULT PutCorrelatedDoubleSampling(VARIANT_BOOL value) = 0;     // 24
};

// Cameras that can be viewed (and record).
struct IViewCameraContext : IReadoutCameraContext {
    QYR_COM_UUID(IViewCameraContext, "CA82FA3F-0EC8-4D85-A8A9-8C9D42C224DC");
    virtual HRESULT ViewReserved25() = 0;
    virtual HRESULT ViewReserved26() = 0;
    virtual HRESULT ViewReserved27() = 0;
    virtual HRESULT GetViewSettings(IUnknown** settings) = 0;                // 28
    virtual HRESULT PutViewSettings(IUnknown* settings) = 0;                 // 29: ICameraViewSettings
    virtual HRESULT GetAlignSubFrames(VARIANT_BOOL* value) = 0;              // 30
    virtual HRESULT PutAlignSubFrames(VARIANT_BOOL value) = 0;               // 31
};

// Counting cameras.
struct ICountingCameraContext : IAcquisitionCameraContext {
    QYR_COM_UUID(ICountingCameraContext, "42C96F94-34B8-43D9-8679-DAA312C6ACAF");
    virtual HRESULT CountingReserved16() = 0;
    virtual HRESULT CountingReserved17() = 0;
    virtual HRESULT CountingReserved18() = 0;
    virtual HRESULT GetElectronCounting(VARIANT_BOOL* value) = 0;            // 19
    virtual HRESULT PutElectronCounting(VARIANT_BOOL value) = 0;             // 20
    virtual HRESULT GetAlignIntegratedImage(VARIANT_BOOL* value) = 0;        // 21
    virtual HRESULT PutAlignIntegratedImage(VARIANT_BOOL value) = 0;         // 22
    virtual HRESULT GetFractionation(IUnknown** fractionation) = 0;          // 23
    virtual HRESULT PutFractionation(IUnknown* fractionation) = 0;           // 24: IFractionation
    virtual HRESULT GetStoredSuperResolutionFactor(LONG* value) = 0;         // 25
    virtual HRESULT PutStoredSuperResolutionFactor(LONG value) = 0;          // 26
    virtual HRESULT GetFractionStorageParameters(IUnknown** storage) = 0;    // 27
    virtual HRESULT PutFractionStorageParameters(IUnknown* storage) = 0;     // 28: IDoseFractionsStorageSettings
    virtual HRESULT GetNumberOfFrames(LONG* value) = 0;                      // 29
};

// The fractionation of counting cameras, second form: with the number of frames.
struct IFractionationContext2 : IAcquisitionCameraContext {
    QYR_COM_UUID(IFractionationContext2, "6BAE0D8C-0E64-4ADF-BEE7-8C35C19BE700");
    virtual HRESULT Fractionation2Reserved16() = 0;
    virtual HRESULT Fractionation2Reserved17() = 0;
    virtual HRESULT Fractionation2Reserved18() = 0;
    virtual HRESULT GetFractionation(IUnknown** fractionation) = 0;          // 19
    virtual HRESULT PutFractionation(IUnknown* fractionation) = 0;           // 20
    virtual HRESULT GetNumberOfFrames(LONG* value) = 0;                      // 21
};

// The fractionation of counting cameras, first form.
struct IFractionationContext : IAcquisitionCameraContext {
    QYR_COM_UUID(IFractionationContext, "F88B9832-36A2-4DF3-B856-4997F57D0C3C");
    virtual HRESULT FractionationReserved16() = 0;
    virtual HRESULT FractionationReserved17() = 0;
    virtual HRESULT FractionationReserved18() = 0;
    virtual HRESULT GetFractionation(IUnknown** fractionation) = 0;          // 19
    virtual HRESULT PutFractionation(IUnknown* fractionation) = 0;           // 20
};

// The older counting cameras.
struct IKestroECContext : IAcquisitionCameraContext {
    QYR_COM_UUID(IKestroECContext, "8BA152CD-C256-4AC0-BF17-7772069461F7");
    virtual HRESULT KestroReserved16() = 0;
    virtual HRESULT KestroReserved17() = 0;
    virtual HRESULT KestroReserved18() = 0;
    virtual HRESULT KestroReserved19() = 0;
    virtual HRESULT KestroReserved20() = 0;
    virtual HRESULT KestroReserved21() = 0;
    virtual HRESULT GetElectronCounting(VARIANT_BOOL* value) = 0;            // 22
    virtual HRESULT PutElectronCounting(VARIANT_BOOL value) = 0;             // 23
    virtual HRESULT GetAlignIntegratedImage(VARIANT_BOOL* value) = 0;        // 24
    virtual HRESULT PutAlignIntegratedImage(VARIANT_BOOL value) = 0;         // 25
    virtual HRESULT GetRecordingLabel(BSTR* label) = 0;                      // 26
    virtual HRESULT PutRecordingLabel(BSTR label) = 0;                       // 27
    virtual HRESULT GetFinalImageRecording(VARIANT_BOOL* value) = 0;         // 28
    virtual HRESULT PutFinalImageRecording(VARIANT_BOOL value) = 0;          // 29
};

// The interface under which a context takes an exposure-settings object (none of its members is
// called).
struct ICameraExposureSettings : IUnknown {
    QYR_COM_UUID(ICameraExposureSettings, "2FDA60DE-1DCE-4331-9B59-674A9E77BA3E");
};

// A server estimate: whether it holds (7) and its value (8).
struct IEstimatedTime : IUnknown {
    QYR_COM_UUID(IEstimatedTime, "6C1D5E2A-3B47-4F80-9A6E-2D18C4B7E951");
    virtual HRESULT EstimatedReserved3() = 0;
    virtual HRESULT EstimatedReserved4() = 0;
    virtual HRESULT EstimatedReserved5() = 0;
    virtual HRESULT EstimatedReserved6() = 0;
    virtual HRESULT GetIsValid(VARIANT_BOOL* valid) = 0;                     // 7
    virtual HRESULT GetValue(double* value) = 0;                             // 8
};

struct ICameraExposureTimeSettings : IUnknown {
    QYR_COM_UUID(ICameraExposureTimeSettings, "D87398E0-2564-4581-A68E-2279D0C30463");
    virtual HRESULT GetSettingsType(GUID* type) = 0;                         // 3
    virtual HRESULT GetExposureTime(double* time) = 0;                       // 4
    virtual HRESULT PutExposureTime(double time) = 0;                        // 5
    virtual HRESULT GetEstimatedFrameTime(IUnknown** estimate) = 0;          // 6: IEstimatedTime
};

struct ICameraFrameTimeSettings : IUnknown {
    QYR_COM_UUID(ICameraFrameTimeSettings, "D113E5AF-9261-4EA5-90F6-5FD943A2E5FC");
    virtual HRESULT GetSettingsType(GUID* type) = 0;                         // 3
    virtual HRESULT GetFrameTime(double* time) = 0;                          // 4
    virtual HRESULT PutFrameTime(double time) = 0;                           // 5
    virtual HRESULT GetEstimatedExposureTime(IUnknown** estimate) = 0;       // 6: IEstimatedTime
};

struct ICameraExposureAndFrameTimeSettings : IUnknown {
    QYR_COM_UUID(ICameraExposureAndFrameTimeSettings, "025499A3-5474-4D2F-A0F1-8EFF72C6EFC8");
    virtual HRESULT GetSettingsType(GUID* type) = 0;                         // 3
    virtual HRESULT GetExposureTime(double* time) = 0;                       // 4
    virtual HRESULT PutExposureTime(double time) = 0;                        // 5
    virtual HRESULT GetFrameTime(double* time) = 0;                          // 6
    virtual HRESULT PutFrameTime(double time) = 0;                           // 7
};

struct ICameraViewSettings : IUnknown {
    QYR_COM_UUID(ICameraViewSettings, "C0B87D93-0BB1-4E11-901B-61B06F72F36E");
    virtual HRESULT GetBinning(LONG* binning) = 0;                           // 3
    virtual HRESULT PutBinning(LONG binning) = 0;                            // 4
    virtual HRESULT GetSkipping(LONG* skipping) = 0;                         // 5
};

// The interface under which a context takes a fractionation object (none of its members is
// called).
struct IFractionation : IUnknown {
    QYR_COM_UUID(IFractionation, "395FCECE-4CD1-45A9-BA10-644B3B705CC2");
};

// The server's default fractionation: one frame per fraction; nothing to set.
struct IServerDefaultFractionation : IUnknown {
    QYR_COM_UUID(IServerDefaultFractionation, "4060A10D-CFAB-4DF8-A5C5-43449CC36E10");
};
inline constexpr CLSID CLSID_ServerDefaultFractionation = QyrCom::GuidFromLiteral("BC1F9CA5-D8DD-4428-8C98-2EB9C91B5FD6");

// The ranges of a varidistant fractionation: item (4), count (5), clear (6), add (7); the items
// are IImageSize2DInt objects (first bound, second bound).
struct IFractionRangeCollection : IUnknown {
    QYR_COM_UUID(IFractionRangeCollection, "7D4B2E91-6A3C-4F58-B0D7-1E9C2A6F8B34");
    virtual HRESULT RangesReserved3() = 0;
    virtual HRESULT GetItem(LONG index, IUnknown** range) = 0;               // 4
    virtual HRESULT GetCount(LONG* count) = 0;                               // 5
    virtual HRESULT Clear() = 0;                                             // 6
    virtual HRESULT Add(IUnknown* range) = 0;                                // 7
};

// A fractionation whose every fraction is the sum of its own range of frames.
struct IVaridistantFractionation : IUnknown {
    QYR_COM_UUID(IVaridistantFractionation, "23D63BFC-1B07-4EB9-9F1A-2A3783B99E91");
    virtual HRESULT GetRanges(IUnknown** ranges) = 0;                        // 3: IFractionRangeCollection
};
inline constexpr CLSID CLSID_VaridistantFractionation = QyrCom::GuidFromLiteral("5322DA10-1666-4270-A7BC-7E6B13804AE6");

// Where and how dose fractions are stored.
struct IDoseFractionsStorageSettings : IUnknown {
    QYR_COM_UUID(IDoseFractionsStorageSettings, "FBDD6C72-EC42-4AC7-903C-00DF7B12DE9D");
    virtual HRESULT GetPath(BSTR* path) = 0;                                 // 3
    virtual HRESULT PutPath(BSTR path) = 0;                                  // 4
    virtual HRESULT GetPrefix(BSTR* prefix) = 0;                             // 5
    virtual HRESULT PutPrefix(BSTR prefix) = 0;                              // 6
    virtual HRESULT GetFileFormat(LONG* format) = 0;                         // 7
    virtual HRESULT PutFileFormat(LONG format) = 0;                          // 8
    virtual HRESULT GetDataFormat(LONG* format) = 0;                         // 9
    virtual HRESULT PutDataFormat(LONG format) = 0;                          // 10
    virtual HRESULT GetSaveReferences(VARIANT_BOOL* save) = 0;               // 11
    virtual HRESULT PutSaveReferences(VARIANT_BOOL save) = 0;                // 12
};
inline constexpr CLSID CLSID_DoseFractionsStorageSettings = QyrCom::GuidFromLiteral("E3934B62-110D-4747-824D-4367D26A3FBF");

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib
