#pragma once
// Conduvia's EDX quantification filter: it holds the spectrum cube being acquired or quantified
// with its metadata, lent to it by the experiment's spectrum cube and handed back.

#include "MetadataLib/MetadataLib.h"
#include "chromaline/Chromaline.h"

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

// {622EC3C3-2A9D-4A1F-8EA5-0906F3E866D5}
inline constexpr CLSID CLSID_EdxQuantificationFilter = {0x622EC3C3, 0x2A9D, 0x4A1F, {0x8E, 0xA5, 0x09, 0x06, 0xF3, 0xE8, 0x66, 0xD5}};

} // namespace Conduvia
