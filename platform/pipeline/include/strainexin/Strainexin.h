#pragma once
// Strainexin: the inside of a pipeline source and the frames that travel through the pipeline.
// These interfaces derive from IUnknown; methods follow in the order listed (position 3 first).

#include "flumen/Flumen.h"
#include "MetadataLib/MetadataLib.h"
#include "pixelbank/Pixelbank.h"

#include <atlbase.h>

#include <functional>

namespace Strainexin {

// {3D0B6C11-92A7-4E58-B1F4-6A2E9C7D8E01}: ours.
inline constexpr GUID LIBID_Strainexin = {0x3D0B6C11, 0x92A7, 0x4E58, {0xB1, 0xF4, 0x6A, 0x2E, 0x9C, 0x7D, 0x8E, 0x01}};

// The frame sink inside every output end (class {767CB874-DFB9-4478-A11A-933524535B12}).
struct IFrameSink : IUnknown {
    QYR_COM_UUID(IFrameSink, "C27CCEA9-7755-4C89-878F-DFD0D594F8A7");
    // Position 3: the sink's mode. Every value completes a frame still open on the sink; the
    // value itself is kept and read back (callers set 0 before each frame).
    virtual HRESULT put_Mode(LONG mode) = 0;
    // Position 4: hands a frame (any interface of a frame object) to every input linked to this
    // output. updates -1: the frame is open, the caller still attaches metadata or regions, and it
    // is passed on when it is complete (its region method with partial false, metadata set on a
    // pattern frame, the next frame or mode on this sink, or Flush). updates >= 0: passed on now.
    virtual HRESULT PushFrame(IUnknown* frame, LONG updates) = 0;
    // Position 5: passes on an open frame; returns when every linked input has received it.
    virtual HRESULT Flush() = 0;
    virtual HRESULT get_Mode(LONG* mode) = 0;
};

struct IInternalSource : IUnknown {
    QYR_COM_UUID(IInternalSource, "86DB7246-38FE-4BF5-A57D-B10B559C90D9");
    // Position 3: the output end's frame sink, with a new reference.
    virtual HRESULT GetFrameSink(IFrameSink** sink) = 0;
    // Position 4: an item from the source's provider; S_OK with *item untouched without one.
    virtual HRESULT RequestItem(IUnknown** item, LONG first, LONG second) = 0;
};

// A frame as created ({84668476-...} image frames, {F27128BE-...} pattern frames): what every
// filter reads.
struct IFrame : IUnknown {
    QYR_COM_UUID(IFrame, "84668476-C248-46B7-85B1-305DBECB07FC");
    virtual HRESULT get_FrameNumber(LONG* number) = 0;
    // Seconds of the platform clock's steady time (platform/clock) when the frame was made, or as
    // set (a camera stamps its frames with the time its exposure began).
    virtual HRESULT get_TimeStamp(double* seconds) = 0;
    virtual HRESULT put_TimeStamp(double seconds) = 0;
    // The region last updated: left, top, width, height in pixels.
    virtual HRESULT GetRegion(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
    // Data-access flags: bit 0 the pixels may be read while the frame travels, bit 1 they may be
    // written (set only by the frame's maker).
    virtual HRESULT get_AccessFlags(LONG* flags) = 0;
    virtual HRESULT put_AccessFlags(LONG flags) = 0;
    virtual HRESULT get_Image(Pixelbank::IRawImage2** image) = 0;
    virtual HRESULT get_Pattern(IUnknown** pattern) = 0;
    virtual HRESULT get_Metadata(MetadataLib::IMetadata** metadata) = 0;
};

struct IPatternFrame : IFrame {
    QYR_COM_UUID(IPatternFrame, "F27128BE-01FA-48D1-838E-14561119254E");
};

// The writing side of an image frame.
struct IImageFrameSetup : IUnknown {
    QYR_COM_UUID(IImageFrameSetup, "8AD299ED-B758-43DC-8E30-3D594BFABF80");
    // Position 3.
    virtual HRESULT SetImage(Pixelbank::IRawImage2* image) = 0;
    // Position 4: the region just written (pixels), the frame number, the scan section (-1: the
    // whole frame) and whether more regions of this frame follow (VARIANT_FALSE completes it).
    // Each call passes one region update of the frame on.
    virtual HRESULT UpdateRegion(LONG left, LONG top, LONG width, LONG height, LONG frameNumber, LONG section,
                                 VARIANT_BOOL partial) = 0;
};

// The writing side of a pattern frame.
struct IPatternFrameSetup : IUnknown {
    QYR_COM_UUID(IPatternFrameSetup, "C9DBC1F1-3FB2-4FF1-BB0D-A357EFA7EE86");
    // Position 3: a Motifset pattern buffer (IRawPatternAcquisitionBuffer).
    virtual HRESULT SetPattern(IUnknown* pattern) = 0;
};

// An image frame may carry one frame of an EDS event stream instead of an image: 16-bit words,
// 0xFFFF ending a pixel and any other word one X-ray event in that channel. The frame's metadata
// becomes the frame's record when the image store filter appends it to a spectrum-stream store.
struct IEventFrameSetup : IUnknown {
    QYR_COM_UUID(IEventFrameSetup, "3AD91983-E2CC-46BD-9A76-9093F9E871AC");
    // Position 3: the frame carries a copy of the words, a one-dimensional VT_UI2 array (empty: a
    // frame without events). E_POINTER for null, E_INVALIDARG for another array.
    virtual HRESULT SetEvents(SAFEARRAY* words) = 0;
    // Position 4: a new VT_UI2 array with the words the frame carries; null when it carries none.
    virtual HRESULT GetEvents(SAFEARRAY** words) = 0;
};

// Holds one metadata object.
struct IMetadataHolder : IUnknown {
    QYR_COM_UUID(IMetadataHolder, "4A7C2E90-5B13-4D6F-8E21-3C9B0A1D2E41");
    virtual HRESULT SetMetadata(MetadataLib::IMetadata* metadata) = 0;
    virtual HRESULT GetMetadata(MetadataLib::IMetadata** metadata) = 0;
};

// Reaches a frame's metadata holder.
struct IFrameMetadata : IUnknown {
    QYR_COM_UUID(IFrameMetadata, "B1D64ED5-4B4C-4311-96C3-9A085929CF43");
    virtual HRESULT get_MetadataHolder(IMetadataHolder** holder) = 0;
};

// {14D57E27-893C-495C-91E8-E165E18AE504}
inline constexpr CLSID CLSID_ImageFrame = {0x14D57E27, 0x893C, 0x495C, {0x91, 0xE8, 0xE1, 0x65, 0xE1, 0x8A, 0xE5, 0x04}};
// {D36FD8E7-5DDC-4D8B-AEED-1E6FFAA5D1EB}
inline constexpr CLSID CLSID_PatternFrame = {0xD36FD8E7, 0x5DDC, 0x4D8B, {0xAE, 0xED, 0x1E, 0x6F, 0xFA, 0xA5, 0xD1, 0xEB}};
// {767CB874-DFB9-4478-A11A-933524535B12}
inline constexpr CLSID CLSID_FrameSink = {0x767CB874, 0xDFB9, 0x4478, {0xA1, 0x1A, 0x93, 0x35, 0x24, 0x53, 0x5B, 0x12}};

} // namespace Strainexin

namespace PipelineStandIn {

// A new output end of our own (IPipelineSource) whose frame sink the caller feeds: what a
// system's own pipeline source holds as its inner object.
HRESULT CreateOutputEnd(Flumen::IPipelineSource** source);

// Returns once every frame the output end `sink` (its frame sink or its IPipelineSource) passed on
// before the call has been taken up by the inputs linked to it: a filter's queue has been worked
// down to the call, a callback input end has returned from its callback. S_FALSE when `limit`
// milliseconds passed first (a paused filter holds its queue); E_INVALIDARG for another object.
// A frame sink's maker calls it before telling its clients that the frames are there.
HRESULT AwaitDelivery(IUnknown* sink, DWORD limit);
// The number of inputs linked to the output end `source` (its IPipelineSource or its frame sink);
// E_INVALIDARG for another object.
HRESULT LinkedInputCount(IUnknown* source, LONG* count);
// For the maker of a frame sink: whether the source will send no further frame after its last
// (an opened file's frame, a stopped acquisition's last, a still image: true) or sends frames
// again (false; the default). Frames the sink passes on from now on carry the state, and a change
// reaches the filters linked to it, in order with the frames, and through them their results: an
// input linked to a still end receives its last frame at once, and a filter on a still end
// computes that frame again when a setting changes what it computes. E_INVALIDARG for another
// object.
HRESULT SetStill(IUnknown* sink, bool still);
// Whether the output end `source` (its IPipelineSource or its frame sink) is still.
HRESULT IsStill(IUnknown* source, bool* still);
// For the maker of an input: from now on the input (an input end of this library, a filter's
// input) receives only frames sent after its link, also from a still end and where its filter
// would otherwise take the current frame: what records an acquisition's run or watches its source
// for a change. E_INVALIDARG for another object.
HRESULT TakeOnlyLaterFrames(IUnknown* input);

// Work in bands on threads the pipeline keeps (up to seven helpers, one fewer than the processor
// has threads, made once for the process): band(i) is called once for each i in [0, bands), on
// this thread and on helpers that join, and the call returns when every band is done. A band no
// helper takes (they are busy, or none could be made) is computed by the caller, so a call never
// waits for a helper to become free.
void RunInBands(unsigned int bands, const std::function<void(unsigned int)>& band);

// One update that reached an input end: the frame's image and metadata (either may be null), the
// region it covers, the frame number and whether more updates of the frame follow.
struct InputUpdate {
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
    LONG left = 0;
    LONG top = 0;
    LONG width = 0;
    LONG height = 0;
    LONG frameNumber = 0;
    bool partial = false;
    ATL::CComPtr<IUnknown> pattern;   // a pattern frame's buffer (IRawPatternAcquisitionBuffer), else null
};

// What an input end receives when it is linked to an output end that has passed frames on before.
enum class OnLink {
    NextFrame,      // nothing until the output end passes on its next frame, unless the end is
                    // still (SetStill): then its last frame at once
    CurrentFrame,   // at once the last whole frame the output end passed on, covering its image
};

// A new input end (IPipelineInput) that hands every update it receives to the callback, on the
// thread that sends it (the upstream filter's), one at a time per sending output end. What a
// filter outside this library holds as its input. A display's input takes the current frame on
// link: a display linked to a source that has already sent its image shows that image.
HRESULT CreateInputEnd(std::function<void(const InputUpdate&)> callback, Flumen::IPipelineInput** input,
                       OnLink onLink = OnLink::NextFrame);
// Unlinks an input end made by CreateInputEnd and forgets its callback: once it returns, the
// callback is not called again. E_INVALIDARG for another object.
HRESULT CloseInputEnd(Flumen::IPipelineInput* input);

} // namespace PipelineStandIn
