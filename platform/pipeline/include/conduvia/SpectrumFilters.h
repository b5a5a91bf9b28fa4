#pragma once
// Conduvia's spectrum-stream filters: the stream render filter (EDS event frames into spectrum
// frames), the spectrum sum filter (adds the spectra of its included inputs) and the mix filter
// (merges the event streams of up to six detector segments). Members are listed in their order
// after IDispatch.

#include "flumen/Flumen.h"

namespace Conduvia {

struct IStreamRenderFilter : IDispatch {
    QYR_COM_UUID(IStreamRenderFilter, "E2DF3873-AD3B-4804-98CA-25E31248DD20");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;    // 1
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 2
    virtual HRESULT get_BinCount(LONG* bins) = 0;                     // 3: channels of a spectrum (default 4096)
    virtual HRESULT put_BinCount(LONG bins) = 0;                      // 4: 1 to 65535
    virtual HRESULT Flush() = 0;                                      // 5
    virtual HRESULT get_ChannelMask(LONG* mask) = 0;                  // 6
    // 7: each event word is ANDed with the mask before it is taken as a channel (-1 keeps it).
    virtual HRESULT put_ChannelMask(LONG mask) = 0;
};

struct ISpectrumSumFilter : IDispatch {
    QYR_COM_UUID(ISpectrumSumFilter, "DB0E6CB9-BF5C-452D-8B41-7D95A608CB9B");
    virtual HRESULT get_Inputs(Flumen::IPipelinePins** pins) = 0;     // 1: three input pins at first
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 2
    virtual HRESULT Flush() = 0;                                      // 3
    virtual HRESULT get_InputSumStatus(LONG index, VARIANT_BOOL* included) = 0; // 4
    virtual HRESULT put_InputSumStatus(LONG index, VARIANT_BOOL included) = 0;  // 5: 0 leaves the input out
};

struct IMixFilter : IDispatch {
    QYR_COM_UUID(IMixFilter, "8FC46A1A-11AC-4620-882C-AFD64405EAB7");
    virtual HRESULT get_Inputs(Flumen::IPipelinePins** pins) = 0;     // 1: no pins at first
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 2
    virtual HRESULT get_Merge(LONG* merge) = 0;                       // 3
    // 4: 1 merges the frames of one number from every linked pin into one frame; 0 passes each
    // frame on alone, in arrival order. Other values are E_INVALIDARG.
    virtual HRESULT put_Merge(LONG merge) = 0;
    virtual HRESULT get_MixedFrames(LONG* frames) = 0;                // 5: frames passed on
    virtual HRESULT Reset() = 0;                                      // 6: drops frames waiting for partners
    virtual HRESULT get_WaitLimit(double* seconds) = 0;               // 7
    // 8: seconds a frame waits for its partners; then it goes on with those that came (> 0).
    virtual HRESULT put_WaitLimit(double seconds) = 0;
    virtual HRESULT Flush() = 0;                                      // 9: passes on what waits, then returns
};

// {D9E8E631-3BBC-41BB-AAC3-BB355E84A8A6}
inline constexpr CLSID CLSID_StreamRenderFilter = {0xD9E8E631, 0x3BBC, 0x41BB, {0xAA, 0xC3, 0xBB, 0x35, 0x5E, 0x84, 0xA8, 0xA6}};
// {01CF15B7-FF23-497B-A480-A9EB27319004}
inline constexpr CLSID CLSID_SpectrumSumFilter = {0x01CF15B7, 0xFF23, 0x497B, {0xA4, 0x80, 0xA9, 0xEB, 0x27, 0x31, 0x90, 0x04}};
// {D045865A-E8AC-4CD1-B41B-416FEBAA8DE4}
inline constexpr CLSID CLSID_MixFilter = {0xD045865A, 0xE8AC, 0x4CD1, {0xB4, 0x1B, 0x41, 0x6F, 0xEB, 0xAA, 0x8D, 0xE4}};

} // namespace Conduvia
