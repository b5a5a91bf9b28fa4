#pragma once
// Conduvia: the pipeline filters of this library (queues, taps, metadata and input). Dual
// interfaces; position 7 is the input end and position 8 the output end of every filter that has
// them.

#include "flumen/Flumen.h"
#include "MetadataLib/MetadataLib.h"
#include "pixelbank/Pixelbank.h"

#include <chrono>

namespace Conduvia {

// {5B2D8E40-7A19-4C63-9F05-2E8D1C4B6A21}: ours.
inline constexpr GUID LIBID_Conduvia = {0x5B2D8E40, 0x7A19, 0x4C63, {0x9F, 0x05, 0x2E, 0x8D, 0x1C, 0x4B, 0x6A, 0x21}};

struct IPipelineFilterPins : IDispatch {
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0;
};

// A buffer with its own thread between a producer and the rest of the pipeline.
struct IDecouplingQueueFilter : IPipelineFilterPins {
    QYR_COM_UUID(IDecouplingQueueFilter, "BD591B61-FD09-4B23-A99E-4F2077A39C1B");
    virtual HRESULT Start() = 0;                          // 9: frames queued before are passed on from now
    virtual HRESULT Wait() = 0;                           // 10: until empty and the last frame passed on
    virtual HRESULT Flush() = 0;                          // 11
    virtual HRESULT FlushQueue(VARIANT_BOOL discard) = 0; // 12: discard -1 drops what waits, 0 = Flush
    virtual HRESULT put_Switch(LONG value) = 0;           // 13
    virtual HRESULT get_Switch(LONG* value) = 0;          // 14
    virtual HRESULT put_Capacity(LONGLONG bytes) = 0;     // 15
    virtual HRESULT get_Capacity(LONGLONG* bytes) = 0;    // 16
    virtual HRESULT get_QueuedFrames(LONG* frames) = 0;   // 17
};

// Adds its metadata object's custom properties to every frame's metadata (on a copy).
struct IMetadataInjectionFilter : IPipelineFilterPins {
    QYR_COM_UUID(IMetadataInjectionFilter, "59F9CFBE-A212-4BD3-9816-64B61A641BBF");
    virtual HRESULT get_Metadata(MetadataLib::IMetadata** metadata) = 0;   // 9
    virtual HRESULT Flush() = 0;                                           // 10
    // 11/12: the detector the passing frames come from; a non-empty name becomes the binary
    // result's detector of every frame passed on (on the copy). Empty by default: not written.
    virtual HRESULT put_DetectorName(BSTR name) = 0;
    virtual HRESULT get_DetectorName(BSTR* name) = 0;
};

// Keeps the last image, pattern data, spectrum and metadata it received.
struct IRetainedImage;

struct IRetainedDataFilter : IPipelineFilterPins {
    QYR_COM_UUID(IRetainedDataFilter, "81B77F7A-865D-44BA-ABA4-43E4F2211ED0");
    virtual HRESULT get_FrameNumber(LONG* number) = 0;                       // 9 (method 3)
    virtual HRESULT get_ReceivedFrames(LONG* frames) = 0;                    // 10
    virtual HRESULT get_Image(Pixelbank::IRawImage2** image) = 0;            // 11 (method 5)
    // 12 (method 6): a holder of one retained image, stamped no earlier than the call on the
    // platform clock's steady time: the `which`-th (1 or more; any other value is E_INVALIDARG),
    // counting the last image received before the call when its stamp qualifies and then every
    // image received after it, waited for until they have arrived (see SetRetainedImageTimeout).
    // So a reader of a running stream never gets an image exposed before it asked.
    virtual HRESULT GetRetainedImage(LONG which, IRetainedImage** holder) = 0;
    virtual HRESULT get_Spectrum(IUnknown** spectrum) = 0;                   // 13 (method 7)
    virtual HRESULT GetData(IUnknown** data) = 0;                            // 14
    virtual HRESULT GetMetadata(MetadataLib::IMetadata** metadata) = 0;      // 15
    virtual HRESULT Flush() = 0;                                             // 16
    virtual HRESULT get_Pattern(IUnknown** pattern) = 0;                     // 17: the last pattern buffer, or null
    virtual HRESULT get_TimeStamp(double* seconds) = 0;                      // 18: the last frame's time stamp (0 before any)
    virtual HRESULT get_Metadata(IUnknown** metadata) = 0;                   // 19 (method 13)
};

// What GetRetainedImage hands out: the image, its metadata and its frame number as they were when
// it was made (later frames do not change it).
struct IRetainedImage : IDispatch {
    QYR_COM_UUID(IRetainedImage, "5C1E8A47-2D3B-4F60-9A7E-81B4C6D2E953");
    virtual HRESULT get_FrameNumber(LONG* number) = 0;           // 7
    virtual HRESULT get_TimeStamp(double* seconds) = 0;          // 8
    virtual HRESULT get_Metadata(IUnknown** metadata) = 0;       // 9
    virtual HRESULT get_Image(VARIANT* image) = 0;               // 10 (method 4): VT_DISPATCH, null when none
};

// Keeps the newest image, metadata and data object and reports each update.
struct IDataAccessFilter : IPipelineFilterPins {
    QYR_COM_UUID(IDataAccessFilter, "EB22B2DE-3496-4ED3-BC0C-3DC9FE80E826");
    virtual HRESULT put_Flags(LONG flags) = 0;                              // 9
    virtual HRESULT get_Image(Pixelbank::IRawImage2** image) = 0;           // 10 (method 4)
    virtual HRESULT get_Flags(LONG* flags) = 0;                             // 11
    virtual HRESULT get_FrameNumber(LONG* number) = 0;                      // 12
    virtual HRESULT get_ReceivedFrames(LONG* frames) = 0;                   // 13
    virtual HRESULT Flush() = 0;                                            // 14
    virtual HRESULT get_Metadata(IUnknown** metadata) = 0;                  // 15 (method 9)
    virtual HRESULT GetData(IUnknown** data) = 0;                           // 16
};

// DISPIDs 0-11; see the library's README for when each fires.
struct IDataAccessFilterEvents : IDispatch {
    QYR_COM_UUID(IDataAccessFilterEvents, "0684D533-41A4-4C17-B29A-454139C654CE");
};

// Takes raw images and sends each from its output end.
struct IInputFilter : IDispatch {
    QYR_COM_UUID(IInputFilter, "FE574A33-5C49-4B9B-A9A9-97E48ABFC117");
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0;    // 7
    virtual HRESULT get_SentFrames(LONG* frames) = 0;                    // 8
    virtual HRESULT put_Metadata(MetadataLib::IMetadata* metadata) = 0;  // 9: sent with the following images
    virtual HRESULT Flush() = 0;                                         // 10
    virtual HRESULT SendImage(Pixelbank::IRawImage2* image) = 0;         // 11
};

// Holds one spectrum buffer and one metadata object and, told that its data changed, sends both
// as a spectrum frame into the pipeline it is attached to. Methods follow IUnknown's.
struct ISpectrumDataFilter : IUnknown {
    QYR_COM_UUID(ISpectrumDataFilter, "7C41E2B9-5D08-4A36-9F1E-2B8D6C0A4E17");
    // 3: the buffer (a Chromaline ISpectrum), held by reference: later changes of its samples go
    // out with the next DataChanged. Null drops it; another object is E_NOINTERFACE.
    virtual HRESULT SetSpectrum(IUnknown* spectrum) = 0;
    // 4: attaches to a pipeline object (the frame sink inside a pipeline source, IFrameSink) at a
    // frame position: the number the next frame sent gets, counting on from there; -1 keeps the
    // filter's own count (0 for its first frame). Null detaches; a negative position other than -1
    // is E_INVALIDARG.
    virtual HRESULT Attach(IUnknown* pipeline, LONG position) = 0;
    // 5: sends a snapshot of the buffer's samples, header and a copy of the metadata as one
    // complete spectrum frame. E_UNEXPECTED without a buffer or while detached.
    virtual HRESULT DataChanged() = 0;
    // 6: the frames sent so far.
    virtual HRESULT get_SentFrames(LONG* frames) = 0;
};

// The metadata side of the spectrum-data filter.
struct ISpectrumDataFilterMetadata : IUnknown {
    QYR_COM_UUID(ISpectrumDataFilterMetadata, "3B9E6F20-1C7D-4E85-A2B4-8F6D0E1C9A53");
    // 3: replaces the held metadata by a deep copy of every value of the given object.
    virtual HRESULT CopyFrom(MetadataLib::IMetadata* source) = 0;
    // 4: the held metadata object itself (a new reference; it starts empty).
    virtual HRESULT get_Metadata(MetadataLib::IMetadata** metadata) = 0;
};

// {5A0C7E41-9B2D-4F68-8E13-D7C4B1A92F06}
inline constexpr CLSID CLSID_SpectrumDataFilter = {0x5A0C7E41, 0x9B2D, 0x4F68, {0x8E, 0x13, 0xD7, 0xC4, 0xB1, 0xA9, 0x2F, 0x06}};
// {9B4C5936-4C0E-45CF-B672-B45D490FE4FB}
inline constexpr CLSID CLSID_DecouplingQueueFilter = {0x9B4C5936, 0x4C0E, 0x45CF, {0xB6, 0x72, 0xB4, 0x5D, 0x49, 0x0F, 0xE4, 0xFB}};
// {D1128538-9FEB-46F8-90E7-17591113FF96}
inline constexpr CLSID CLSID_MetadataInjectionFilter = {0xD1128538, 0x9FEB, 0x46F8, {0x90, 0xE7, 0x17, 0x59, 0x11, 0x13, 0xFF, 0x96}};
// {800A3973-E7F0-42D7-9B05-62E6589FCA6F}
inline constexpr CLSID CLSID_RetainedDataFilter = {0x800A3973, 0xE7F0, 0x42D7, {0x9B, 0x05, 0x62, 0xE6, 0x58, 0x9F, 0xCA, 0x6F}};
// {F8712867-00D1-457F-8568-EBA58967066F}
inline constexpr CLSID CLSID_DataAccessFilter = {0xF8712867, 0x00D1, 0x457F, {0x85, 0x68, 0xEB, 0xA5, 0x89, 0x67, 0x06, 0x6F}};
// {8DEFCA0C-46F7-42EB-A5A1-59D3D9F26C3F}
inline constexpr CLSID CLSID_InputFilter = {0x8DEFCA0C, 0x46F7, 0x42EB, {0xA5, 0xA1, 0x59, 0xD3, 0xD9, 0xF2, 0x6C, 0x3F}};

} // namespace Conduvia

namespace PipelineStandIn {

// How long the retained-data filter's GetRetainedImage waits for its image before it fails
// with HRESULT_FROM_WIN32(ERROR_TIMEOUT) (process-wide; 120 s unless set): a test control. A
// camera stream's first exposure ends well within the default.
void SetRetainedImageTimeout(std::chrono::milliseconds timeout);

// How long the thread of each filter of that class made from now on waits before it handles a
// frame (process-wide; none unless set; zero or less is none again for filters made afterwards):
// a test control standing for a loaded machine, where one filter's thread takes frames up late.
// Flushes still return once the frames are handled.
void SetFrameHandlingDelay(const CLSID& filterClass, std::chrono::microseconds delay);

// The next `count` references the shift-measure filters prepare fail as when memory runs out
// (process-wide; none unless set): a test control.
void FailReferencePreparations(unsigned int count);

} // namespace PipelineStandIn
