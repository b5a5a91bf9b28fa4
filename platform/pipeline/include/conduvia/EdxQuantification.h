#pragma once
// Conduvia's EDX quantification filter: it holds the spectrum cube being acquired or quantified
// with its metadata, lent to it by the experiment's spectrum cube and handed back.

#include "MetadataLib/MetadataLib.h"
#include "pixelbank/Pixelbank.h"
#include "chromaline/Chromaline.h"
#include "flumen/Flumen.h"

namespace Conduvia {

// The channel windows of fast mapping, one entry per element map in the order they are added.
struct IFastMappingWindowSet : IDispatch {
    QYR_COM_UUID(IFastMappingWindowSet, "CA1575AA-753C-4E5F-A3A7-3150F68F368D");
    // 1: adds one element's windows: a 2 x n VT_I4 array, element (0, i) the first and (1, i) the
    // last channel of window i (both inclusive). Any other shape or type is E_INVALIDARG.
    virtual HRESULT Add(SAFEARRAY* windows) = 0;
    virtual HRESULT get_Count(LONG* elements) = 0;                         // 2
    // 3: the windows of an element as first, last, first, last, ... (VT_I4 vector).
    virtual HRESULT GetWindows(LONG element, SAFEARRAY** windows) = 0;
};

struct IEdxQuantificationFilter : IDispatch {
    QYR_COM_UUID(IEdxQuantificationFilter, "F29E6D84-44B2-4B5D-AB28-F0AAB159CC9E");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;   // 1: the input end
    // 2: the output collection: the element maps first, then the summed spectra (the full scan
    // area last).
    virtual HRESULT get_Outputs(Flumen::IPipelinePins** outputs) = 0;
    // 3: hands over the filter's cube and forgets it (null when it holds none).
    virtual HRESULT GiveUpCube(Chromaline::ICompressedSpectrumImage** cube) = 0;
    // 4: a new image with the same contents; the filter keeps its own (null when it holds none).
    virtual HRESULT CopyCube(Chromaline::ICompressedSpectrumImage** cube) = 0;
    // 5: the filter's own cube, a new reference (null when it holds none).
    virtual HRESULT GetCurrentCube(Chromaline::ICompressedSpectrumImage** cube) = 0;
    // 6: the cube's metadata, a new reference (null when none).
    virtual HRESULT GetMetadata(MetadataLib::IMetadata** metadata) = 0;
    // 7: takes the cube and its metadata (either may be null), replacing what it held.
    virtual HRESULT TakeCube(Chromaline::ICompressedSpectrumImage* cube, MetadataLib::IMetadata* metadata) = 0;
    // 8: the fast-mapping windows (null clears them); the element outputs follow their count.
    virtual HRESULT SetFastMappingWindows(IFastMappingWindowSet* windows) = 0;
    virtual HRESULT get_Mode(LONG* mode) = 0;   // 9
    // 10: 0 fast mapping, 1 to 3 full quantification; others E_INVALIDARG. A change quantifies
    // the held cube again.
    virtual HRESULT put_Mode(LONG mode) = 0;
    virtual HRESULT get_ElementOutputCount(LONG* count) = 0;   // 11
    // 12: quantifies the held cube and sends the maps and summed spectra; returns when sent.
    virtual HRESULT Flush(LONG flags) = 0;
    // 13/14: in modes 1 to 3, pixels with fewer counts than this stay 0 in every map and are not
    // quantified; -1 (or any negative value) quantifies every pixel.
    virtual HRESULT get_MinimumPixelCounts(LONG* counts) = 0;
    virtual HRESULT put_MinimumPixelCounts(LONG counts) = 0;
    // 15/16: pixels between two progress events in modes 1 to 3; -1 (or 0, or any negative
    // value) fires one per row.
    virtual HRESULT get_ProgressInterval(LONG* pixels) = 0;
    virtual HRESULT put_ProgressInterval(LONG pixels) = 0;
    // 17: the specimen's thickness (nm) and density (g/cm3) for the absorption correction, and
    // the matrix correction: 1 thin film, 2 absorption correction, -1 the quantifier's own.
    virtual HRESULT SetAbsorption(double thickness, double density, LONG method) = 0;
    // 18: the quantifier of modes 1 to 3, a BrixLib::IEdxQuantifier (null clears it; another
    // object is E_INVALIDARG). Its settings are read when it is set.
    virtual HRESULT putref_Quantifier(IUnknown* quantifier) = 0;
    // 19: the energy-calibration fit used in modes 1 to 3: dispersion times gain, offset plus
    // delta, detector noise times the noise factor.
    virtual HRESULT SetFit(double gain, double delta, double noiseFactor) = 0;
    // 20: no summation areas: the last output is then the filter's own full-area spectrum.
    virtual HRESULT ClearSummationAreas() = 0;
    // 21: adds an area: a float image whose non-zero pixels, counted from the scan's first pixel,
    // are the area's pixels (weighted by the value); the shape object may be null.
    virtual HRESULT AddSummationArea(Pixelbank::IRawImage2* mask, IUnknown* shape) = 0;
    // 22: replaces the area at the index (E_INVALIDARG outside the areas).
    virtual HRESULT SetSummationArea(LONG index, Pixelbank::IRawImage2* mask, IUnknown* shape) = 0;
    // 23: the result of the last quantification (IEdxQuantificationResult), null before one.
    virtual HRESULT GetResult(IUnknown** result) = 0;
};

// What the last quantification sent: the element maps and the summed spectra.
struct IEdxQuantificationResult : IDispatch {
    QYR_COM_UUID(IEdxQuantificationResult, "3E0F8B51-92C4-4D7A-B1E6-58A2C7D90F13");
    virtual HRESULT get_Mode(LONG* mode) = 0;                                     // 1
    virtual HRESULT get_MapCount(LONG* count) = 0;                                // 2
    virtual HRESULT GetMap(LONG index, Pixelbank::IRawImage2** map) = 0;          // 3
    // 4: the atomic number of a map in modes 1 to 3 (0 in fast mapping).
    virtual HRESULT GetAtomicNumber(LONG index, LONG* atomicNumber) = 0;
    virtual HRESULT get_SpectrumCount(LONG* count) = 0;                           // 5
    virtual HRESULT GetSpectrum(LONG index, Chromaline::ISpectrum** spectrum) = 0;   // 6
};

// Progress of a quantification in modes 1 to 3: DISPID 0 with the done fraction (VT_R8, 0 to
// 1), fired from the filter's own progress thread.
struct IEdxQuantificationFilterProgressEvents : IDispatch {
    QYR_COM_UUID(IEdxQuantificationFilterProgressEvents, "6543E1AA-75D9-4778-A2CA-E18D73C11A77");
};

// Conduvia's EDX spectrum filter: accumulates the spectra that reach its input end and announces
// each new spectrum through IEdxQuantificationEvent (DISPID 0, VARIANT_TRUE), from its own thread.
// A spectrum frame replaces the accumulated spectrum with a copy of the one it carries; an EDS
// event frame adds one count per event word to the accumulated spectrum (32-bit counts, grown to
// the highest channel seen; calibration of the last spectrum frame, none before one).
struct IEdxSpectrumFilter : IDispatch {
    QYR_COM_UUID(IEdxSpectrumFilter, "53039F31-4444-4975-87E1-5350AC5F7475");
    // 1: the input end.
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;
    // 2: drops the frames received but not yet accumulated; the accumulated spectrum stays.
    //    `reserved` may be null.
    virtual HRESULT Cancel(IUnknown* reserved) = 0;
    // 3: a copy of the accumulated spectrum (its buffer is the spectrum's companion object); null
    //    with S_OK when there is none.
    virtual HRESULT GetSpectrum(Chromaline::ISpectrum** spectrum) = 0;
    // 4: the metadata of the last frame accumulated, a new reference; null when none.
    virtual HRESULT GetMetadata(MetadataLib::IMetadata** metadata) = 0;
    // 5: forgets the accumulated spectrum and metadata.
    virtual HRESULT ResetAccumulatedSpectrum() = 0;
    // 6: returns once every frame received before the call is accumulated and announced (at once
    //    on the filter's own thread).
    virtual HRESULT Wait() = 0;
};

struct IEdxQuantificationEvent : IDispatch {
    QYR_COM_UUID(IEdxQuantificationEvent, "9C41D2E7-6B58-4A1F-A3C0-5E7D2B8F1A64");
};

// {3978B7A9-19C8-48DD-BB02-BD5E7340EE0B}
inline constexpr CLSID CLSID_EdxSpectrumFilter = {0x3978B7A9, 0x19C8, 0x48DD, {0xBB, 0x02, 0xBD, 0x5E, 0x73, 0x40, 0xEE, 0x0B}};
// {C2D8D1B0-A97B-4158-888C-C7E32EBC86EF}
inline constexpr CLSID CLSID_FastMappingWindowSet = {0xC2D8D1B0, 0xA97B, 0x4158, {0x88, 0x8C, 0xC7, 0xE3, 0x2E, 0xBC, 0x86, 0xEF}};

// {622EC3C3-2A9D-4A1F-8EA5-0906F3E866D5}
inline constexpr CLSID CLSID_EdxQuantificationFilter = {0x622EC3C3, 0x2A9D, 0x4A1F, {0x8E, 0xA5, 0x09, 0x06, 0xF3, 0xE8, 0x66, 0xD5}};

} // namespace Conduvia

namespace PipelineStandIn {

// How many workers the EDX quantification filter's full quantification spreads its pixels over
// (process-wide): 0, the default, every worker the pipeline keeps and the calling thread (four at
// most); n, at most n of them (1: the calling thread alone). A test and benchmark control.
void SetQuantificationWorkers(unsigned int workers);
// Of the last full quantification that ran to its end: the pixels the shared model could not give
// and that were quantified on their own (process-wide).
unsigned long long QuantifiedOnTheirOwn();

} // namespace PipelineStandIn
