#pragma once
// The experiment's spectrum cube: a compressed spectrum image of the spectral library held in a
// cache, handed out through read and write accesses, lent to a quantification filter and taken
// back, and loaded from and saved to the Filters spectrum-image store. The filtered flag says
// whether the cube is the acquired one or the spectrally filtered one computed from it.

#include "Data/Data.h"
#include "ExperimentExport.h"
#include "Spectra/EnergyAxis.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "MetadataLib/MetadataLib.h"
#include "chromaline/Chromaline.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Conduvia {
struct IEdxQuantificationFilter;
}

namespace Qyr::Oskel::Filters {
class ISpectrumImageData;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT SpectrumCube : public Data {
public:
    // The doubles of a one-dimensional SAFEARRAY, in order (none for a null array); the array is
    // locked while it is read and stays the caller's. std::invalid_argument "SafeArray dimension
    // mismatch" for more than one dimension, also for elements that are not 8 bytes wide; a
    // failing lock raises HResultException.
    static std::vector<double> FromSafeArray(SAFEARRAY* array);

    // A move-only handle whose release runs its action on the cube once.
    class EXPERIMENT_EXPORT Access {
    public:
        using Action = std::function<void(SpectrumCube&)>;
        Access() = default;
        Access(SpectrumCube& cube, const Action& release);
        Access(Access&& other) noexcept;
        Access& operator=(Access&& other) noexcept;
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        ~Access();
        void Release();

    private:
        SpectrumCube* m_cube = nullptr;
        Action m_release;
    };

    // An access with the image it gives (null for a cube without data).
    class EXPERIMENT_EXPORT CubeAccess {
    public:
        CubeAccess() = default;
        CubeAccess(SpectrumCube& cube, const Access::Action& release,
                   ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image);
        CubeAccess(CubeAccess&& other) noexcept = default;
        CubeAccess& operator=(CubeAccess&& other) noexcept;
        CubeAccess(const CubeAccess&) = delete;
        CubeAccess& operator=(const CubeAccess&) = delete;
        ~CubeAccess();
        ATL::CComPtr<Chromaline::ICompressedSpectrumImage> get() const { return m_image; }
        ATL::CComPtr<Chromaline::ICompressedSpectrumImage> operator*() const { return m_image; }
        void Release();

    private:
        Access m_access;
        ATL::CComPtr<Chromaline::ICompressedSpectrumImage> m_image;
    };

    // Loads the cache of the flag's kind from the store when one is given; a failure to load the
    // acquired cube propagates.
    SpectrumCube(Experiment& experiment, Filters::ISpectrumImageData* storageSink, bool filtered);
    ~SpectrumCube() override;

    // Refused with std::runtime_error "Cube locked for writing" while a writer holds the cube.
    CubeAccess GetReadAccess();
    // For a reader that may come while an acquisition fills the cube (a display of what the scan
    // holds so far): a copy of the acquisition's cube as it stands, the acquisition staying
    // attached and the cube unlocked (the copy is the reader's own); null while no spectrum has
    // arrived. Without an acquisition attached, GetReadAccess.
    CubeAccess GetSnapshotReadAccess();
    // Refused with "Cube already locked for writing" or "Cube locked for reading".
    CubeAccess GetWriteAccess();
    // Lends the cached cube and metadata to the filter until the access is released. Refused as a
    // write access, then with "No data" (the filter stays attached).
    Access GetQuantificationAccess(ATL::CComPtr<Conduvia::IEdxQuantificationFilter> filter);
    // Attaches the acquisition's filter; refused while a writer holds the cube. deliverQueued, when
    // given, brings the spectra still queued on their way into the filter (see DeliverQueuedSpectra).
    Access GetAcquisitionAccess(ATL::CComPtr<Conduvia::IEdxQuantificationFilter> filter,
                                std::function<void()> deliverQueued = {});
    void ReleaseReadAccess();
    void ReleaseWriteAccess();
    void ReleaseQuantificationAccess();

    void Create(QyrComTypesLib::ISize2DInt* size, int channels, Chromaline::SpectrumEncoding encoding,
                Chromaline::ISpectrumInfo* info, ::MetadataLib::IMetadata* metadata);
    // A new empty image of the old geometry in the new encoding. std::runtime_error "No data" on
    // a cube without data, which stays unchanged.
    void Clear(Chromaline::SpectrumEncoding encoding);
    void Reset();

    bool HasData();
    // True while an acquisition's filter is attached (GetAcquisitionAccess) and fills the cube: a
    // read access would take what has arrived so far and detach the acquisition from the cube.
    bool IsBeingAcquired();
    // While an acquisition fills the cube: returns once every spectrum queued on its way into the
    // acquisition's filter has reached it (what the acquisition access was given), so that a read
    // at a flush takes the whole scan. Nothing otherwise. Called without the cube's lock held.
    void DeliverQueuedSpectra();
    // The cube's size in pixels, read from the cached cube or the attached filter's without
    // taking a read access (so an attached filter stays attached). std::runtime_error "No data" on
    // a cube without data, "Cube locked for writing" while a writer holds it.
    Imaging::size_2d<int> GetSize();
    EnergyAxis GetEnergyAxis();
    ATL::CComPtr<::MetadataLib::IMetadata> GetMetadata();
    void FixMetadata(ATL::CComPtr<::MetadataLib::IMetadata> metadata);
    bool IsMissingMetadata();
    Filters::ISpectrumImageData* GetSpectrumImageDataStorageSink() const { return m_storageSink; }

    // Storage.
    void Save();
    // Replaces the store. Without an attached filter the store's unfiltered cube is loaded into
    // the cache; a store that holds none keeps the cached cube, which is written to it.
    void SetSpectrumImageStorageSink(Filters::ISpectrumImageData* storageSink);
    fastsignals::connection ConnectSpectrumImageStorageSinkChangedSignal(fastsignals::function<void()> slot);
    void SetFramePositions(const Imaging::range<unsigned int>& frames);
    Imaging::range<unsigned int> GetFramePositions() const { return m_framePositions; }

private:
    void CopyCubeFromFilter();
    void ExtractCubeFromFilter();
    void InternalCreate(QyrComTypesLib::ISize2DInt* size, int channels, Chromaline::SpectrumEncoding encoding,
                        Chromaline::ISpectrumInfo* info);
    bool InternalHasData() const { return m_cachedCube || m_attachedFilter; }
    std::string FilteredState() const;
    std::string Description(Chromaline::ICompressedSpectrumImage* image) const;

    void ReadCubeIntoCache(bool filtered);
    void ReadCubeIntoCache(std::uint64_t size, const MetadataLib::Metadata& metadata);
    void AdoptLoadedCube(ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image, const MetadataLib::Metadata& metadata);
    static ATL::CComPtr<Chromaline::ICompressedSpectrumImage> DeserializeUnfilteredCube(Filters::ISpectrumImageData* storageSink,
                                                                                        std::uint64_t size);
    static ATL::CComPtr<Chromaline::ICompressedSpectrumImage> DeserializeCube(Filters::ISpectrumImageData* storageSink,
                                                                              std::uint64_t size);
    void ReleaseCube();
    void WriteCube(ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image,
                   ATL::CComPtr<::MetadataLib::IMetadata> metadata) const;

    const bool m_filtered;
    Filters::ISpectrumImageData* m_storageSink = nullptr;
    std::shared_ptr<fastsignals::signal<void()>> m_storageSinkChangedSignal;
    std::mutex m_mutex;
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> m_writeLockedCube;
    int m_readerCount = 0;
    ATL::CComPtr<::MetadataLib::IMetadata> m_metadata;
    Imaging::range<unsigned int> m_framePositions{};
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> m_cachedCube;
    ATL::CComPtr<Conduvia::IEdxQuantificationFilter> m_attachedFilter;
    bool m_acquisitionAttached = false;   // the attached filter is the acquisition's
    std::function<void()> m_deliverQueued;   // the acquisition's, while its filter is attached
};

} // namespace Qyr::Oskel::DataModel
