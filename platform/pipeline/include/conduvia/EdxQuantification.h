#pragma once
// Conduvia's EDX quantification filter: it holds the spectrum cube being acquired or quantified
// with its metadata, lent to it by the experiment's spectrum cube and handed back.

#include "MetadataLib/MetadataLib.h"
#include "chromaline/Chromaline.h"
#include "flumen/Flumen.h"

namespace Conduvia {

struct IEdxQuantificationFilter : IDispatch {
    QYR_COM_UUID(IEdxQuantificationFilter, "F29E6D84-44B2-4B5D-AB28-F0AAB159CC9E");
    // 1: hands over the filter's cube and forgets it (null when it holds none).
    virtual HRESULT GiveUpCube(Chromaline::ICompressedSpectrumImage** cube) = 0;
    // 2: a new image with the same contents; the filter keeps its own (null when it holds none).
    virtual HRESULT CopyCube(Chromaline::ICompressedSpectrumImage** cube) = 0;
    // 3: the filter's own cube, a new reference (null when it holds none).
    virtual HRESULT GetCurrentCube(Chromaline::ICompressedSpectrumImage** cube) = 0;
    // 4: the cube's metadata, a new reference (null when none).
    virtual HRESULT GetMetadata(MetadataLib::IMetadata** metadata) = 0;
    // 5: takes the cube and its metadata (either may be null), replacing what it held.
    virtual HRESULT TakeCube(Chromaline::ICompressedSpectrumImage* cube, MetadataLib::IMetadata* metadata) = 0;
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

// {622EC3C3-2A9D-4A1F-8EA5-0906F3E866D5}
inline constexpr CLSID CLSID_EdxQuantificationFilter = {0x622EC3C3, 0x2A9D, 0x4A1F, {0x8E, 0xA5, 0x09, 0x06, 0xF3, 0xE8, 0x66, 0xD5}};

} // namespace Conduvia
