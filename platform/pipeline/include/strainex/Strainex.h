#pragma once
// Strainex: the image filters of this library (geometry and frame limits). Dual interfaces;
// position 7 is the input end, position 8 the output end of every filter.

#include "flumen/Flumen.h"
#include "MetadataLib/ComTypes.h"

namespace Qyr::Oskel::Filters {
class IImageData;
}

namespace Strainex {

// {8E3F1A20-4C6B-4D97-A5E2-1B7C9D0F3A11}: ours.
inline constexpr GUID LIBID_Strainex = {0x8E3F1A20, 0x4C6B, 0x4D97, {0xA5, 0xE2, 0x1B, 0x7C, 0x9D, 0x0F, 0x3A, 0x11}};

struct IImageFilterPins : IDispatch {
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0;
};

// Passes complete frames up to the limit, then nothing; 0: no limit.
struct ILimitFramesFilter : IImageFilterPins {
    QYR_COM_UUID(ILimitFramesFilter, "A8A304F8-BEBE-4001-9001-27D8325B6345");
    virtual HRESULT put_Limit(LONG frames) = 0;          // 9
    virtual HRESULT get_Limit(LONG* frames) = 0;         // 10
    virtual HRESULT get_PassedFrames(LONG* frames) = 0;  // 11
    virtual HRESULT Reset() = 0;                         // 12: counts from 0 again
    virtual HRESULT Flush() = 0;                         // 13
};

// DISPID 0 LimitReached(), once per limit.
struct ILimitFramesFilterEvents : IDispatch {
    QYR_COM_UUID(ILimitFramesFilterEvents, "59BB91AE-9F38-42EC-848B-C93296FAB708");
};

// The events of a filter that cannot take a frame (its pixel type, its size): the frame is not
// passed on, and DISPID 0 FrameRefused(LONG frameNumber, BSTR reason) says why, once while the
// frames that follow are refused for the same reason (again after a frame passed or for another
// reason), on the filter's thread. The geometry filters (scale, cut, rotation) and the numerical
// one-input filters are connection point containers for it.
struct IFrameRefusalEvents : IDispatch {
    QYR_COM_UUID(IFrameRefusalEvents, "B2C24B2D-357C-4014-A72A-542B24401CB7");
};

// Resamples to the set size.
struct IScaleFilter : IImageFilterPins {
    QYR_COM_UUID(IScaleFilter, "BBE1FB29-A89B-475D-918A-2F309F080ECD");
    virtual HRESULT put_Size(QyrComTypesLib::ISize2DInt* size) = 0;    // 9
    virtual HRESULT get_Size(QyrComTypesLib::ISize2DInt** size) = 0;   // 10
    virtual HRESULT Flush() = 0;                                       // 11
};

// Cuts the scan area (pixels) or crop area (fractions of the frame) out of every frame.
struct ICutFilter : IImageFilterPins {
    QYR_COM_UUID(ICutFilter, "10D1FCA5-7137-4C1B-8874-E647EAE4DF50");
    virtual HRESULT put_ScanArea(QyrComTypesLib::IRectangleInt* area) = 0;     // 9
    virtual HRESULT put_CropArea(QyrComTypesLib::IRectangleFloat* area) = 0;   // 10
    virtual HRESULT Flush() = 0;                                               // 11
};

// Rotates about the centre.
struct IRotationFilter : IImageFilterPins {
    QYR_COM_UUID(IRotationFilter, "FB54710B-114B-4A4E-97AB-21262F8E2F1F");
    virtual HRESULT put_Interpolate(LONG on) = 0;      // 9: 1 bilinear (default), 0 nearest pixel
    virtual HRESULT get_Interpolate(LONG* on) = 0;     // 10
    virtual HRESULT get_Angle(double* radians) = 0;    // 11
    virtual HRESULT put_Angle(double radians) = 0;     // 12
    virtual HRESULT put_CropMode(LONG mode) = 0;       // 13
    virtual HRESULT get_CropMode(LONG* mode) = 0;      // 14
    virtual HRESULT Flush() = 0;                       // 15
};

// Writes every frame it receives into the image container set last (on the filter's thread, so
// the container's appended notification fires there) and passes the frame on. A frame arriving in
// region updates is appended at its first update; the count is the percentage (0-100) of the last
// frame's area received so far.
struct IImageStoreFilter : IImageFilterPins {
    QYR_COM_UUID(IImageStoreFilter, "77DF39DE-D429-4E99-B2CD-9FB162635FB5");
    // 9: the container that receives the frames from now on (not owned; null: none).
    virtual HRESULT SetImageDataStore(Qyr::Oskel::Filters::IImageData* store) = 0;
    // 10: the spectrum store (Filters::ISpectrumData*, not owned; null: none) that receives the
    // spectrum and metadata of every spectrum frame; such a frame without one raises the error event.
    virtual HRESULT SetSpectrumDataStore(void* store) = 0;
    // 11: the spectrum-stream store (Filters::ISpectrumStreamData*, not owned; null: none) that
    // receives the words of every event frame as one stream frame, its metadata as the record.
    virtual HRESULT SetSpectrumStreamDataStore(void* store) = 0;
    virtual HRESULT Stop() = 0;                                    // 12: drops the frames not stored yet
    virtual HRESULT Flush() = 0;                                   // 13
    virtual HRESULT FlushWith(LONG mode) = 0;                      // 14: 0 Flush, -1 Stop
    virtual HRESULT get_Count(LONG* percent) = 0;                  // 15
    virtual HRESULT put_Text(BSTR text) = 0;                       // 16: put before the error messages
    virtual HRESULT get_Text(BSTR* text) = 0;                      // 17
};

// DISPID 0 CountChanged() after each stored update; DISPID 1 Error(BSTR message) when a frame
// cannot be stored.
struct IImageStoreFilterEvents : IDispatch {
    QYR_COM_UUID(IImageStoreFilterEvents, "DB3AEEDF-EDC8-453F-AE4F-D741CC4D13C5");
};

// Sends stored frames of an image container downstream: one selected frame, or all of them at
// their recorded pace.
struct IImageRetrievalFilter : IDispatch {
    QYR_COM_UUID(IImageRetrievalFilter, "2C5D7D54-DDE0-4C32-87D0-32128883E592");
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0;           // 7
    // 8: binds to the container (not owned); replaces an earlier one.
    virtual HRESULT SetDataStore(Qyr::Oskel::Filters::IImageData* store) = 0;
    // 9: binds the spectrum store (Filters::ISpectrumData*, not owned) that Start reads.
    virtual HRESULT SetSpectrumDataStore(void* store) = 0;
    // 10: 1: the selections below return after the frame was passed on; 0: at once.
    virtual HRESULT put_Synchronous(LONG wait) = 0;
    // 11: the frame with this index; an index beyond the last frame is E_INVALIDARG.
    virtual HRESULT SelectFrame(ULONG index) = 0;
    // 12: the stored frame nearest to the index (the last frame for one beyond it).
    virtual HRESULT SelectNearestFrame(ULONG index) = 0;
    virtual HRESULT Play() = 0;            // 13: every frame from the first, at the recorded pace
    virtual HRESULT StopPlayback() = 0;    // 14
    virtual HRESULT Stop() = 0;            // 15: stops playback and drops frames not passed on yet
    virtual HRESULT Flush() = 0;           // 16: returns once the selected frames were passed on
    // 17: sends the spectrum store's current spectrum as a spectrum frame (E_UNEXPECTED without a
    // store, E_INVALIDARG while it holds none).
    virtual HRESULT Start() = 0;
};

// DISPID 0 PlayFinished(); DISPID 1 PlayProgress(double 0 to 1) after each played frame.
struct IImageRetrievalFilterEvents : IDispatch {
    QYR_COM_UUID(IImageRetrievalFilterEvents, "CDB8231E-C47E-4097-8419-A50DAE8EA21C");
};

// {5E232495-E17E-4D5E-B658-1C5823F47A59}
inline constexpr CLSID CLSID_ImageStoreFilter = {0x5E232495, 0xE17E, 0x4D5E, {0xB6, 0x58, 0x1C, 0x58, 0x23, 0xF4, 0x7A, 0x59}};
// {072E8309-A7F6-4439-96B0-EE6EFF806330}
inline constexpr CLSID CLSID_ImageRetrievalFilter = {0x072E8309, 0xA7F6, 0x4439, {0x96, 0xB0, 0xEE, 0x6E, 0xFF, 0x80, 0x63, 0x30}};

// {846BAEAD-FD4E-401D-BE16-DC3189F33B4D}
inline constexpr CLSID CLSID_LimitFramesFilter = {0x846BAEAD, 0xFD4E, 0x401D, {0xBE, 0x16, 0xDC, 0x31, 0x89, 0xF3, 0x3B, 0x4D}};
// {60BA0DF8-219F-4097-8755-3D4185139F0F}
inline constexpr CLSID CLSID_ScaleFilter = {0x60BA0DF8, 0x219F, 0x4097, {0x87, 0x55, 0x3D, 0x41, 0x85, 0x13, 0x9F, 0x0F}};
// {51950F7E-F46D-41A6-AFDE-0C4A8B7B3B6B}
inline constexpr CLSID CLSID_CutFilter = {0x51950F7E, 0xF46D, 0x41A6, {0xAF, 0xDE, 0x0C, 0x4A, 0x8B, 0x7B, 0x3B, 0x6B}};
// {26CDFB7D-2AE7-4EB6-8E11-BC2C366BE37B}
inline constexpr CLSID CLSID_RotationFilter = {0x26CDFB7D, 0x2AE7, 0x4EB6, {0x8E, 0x11, 0xBC, 0x2C, 0x36, 0x6B, 0xE3, 0x7B}};

} // namespace Strainex
