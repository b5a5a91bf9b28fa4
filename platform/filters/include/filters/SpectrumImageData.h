#pragma once
// The spectrum-image store of the Filters library: ISpectrumImageData keeps two serialized
// compressed spectrum images side by side, the acquired (unfiltered) one with its metadata record
// and the spectrally filtered one, and the range of stream frames they were built from.
// SpectrumImageStore keeps them in memory, or in files of a folder it is given.

#include "ImagingTypes/ImagingTypes.h"
#include "Metadata/Metadata.h"
#include "chromaline/Chromaline.h"

#include <atlbase.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace Qyr::Oskel::Filters {

// Virtual slots in order: the destructor, then the fourteen operations below. All may be called
// from any thread.
class ISpectrumImageData {
public:
    virtual ~ISpectrumImageData();

    // Serializes and keeps the image (and its record), replacing what was stored. std::bad_alloc
    // when the store runs out of room; the earlier image is then gone.
    virtual void StoreUnfilteredCube(ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image,
                                     const Qyr::MetadataLib::Metadata& metadata) = 0;
    virtual void StoreFilteredCube(ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image) = 0;
    virtual void DiscardFilteredCube() = 0;
    virtual std::uint64_t GetUnfilteredCubeSize() const = 0;
    virtual std::uint64_t GetFilteredCubeSize() const = 0;
    // Fills the bytes (sized to GetUnfilteredCubeSize by the caller) and the record.
    virtual void ReadUnfilteredCube(std::vector<unsigned char>& bytes, Qyr::MetadataLib::Metadata& metadata) const = 0;
    // Bytes [first, end) of the filtered image into the front of `bytes` (which must hold them);
    // std::out_of_range beyond the stored bytes.
    virtual void ReadFilteredCube(std::vector<unsigned char>& bytes, std::uint64_t first, std::uint64_t end) const = 0;
    virtual void SetFramePositions(const Qyr::Imaging::range<unsigned int>& frames) = 0;
    virtual Qyr::Imaging::range<unsigned int> GetFramePositions() const = 0;
    virtual bool HasUnfilteredCube() const = 0;
    virtual bool HasFilteredCube() const = 0;
    // The bin count of the stored unfiltered image (0 without one).
    virtual int GetChannelCount() const = 0;
    virtual Qyr::MetadataLib::Metadata GetMetadata() const = 0;
    // Bytes [first, end) of the unfiltered image straight into `destination` (which must hold
    // them), without the record; std::out_of_range beyond the stored bytes.
    virtual void ReadUnfilteredCube(unsigned char* destination, std::uint64_t first, std::uint64_t end) const = 0;
};

class SpectrumImageStore final : public ISpectrumImageData {
public:
    // In memory, or, with a folder, the two images in the files "unfiltered.cube" and
    // "filtered.cube" of that folder (the record and frame positions stay in memory).
    explicit SpectrumImageStore(std::optional<std::filesystem::path> folder = std::nullopt);
    ~SpectrumImageStore() override;

    void StoreUnfilteredCube(ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image,
                             const Qyr::MetadataLib::Metadata& metadata) override;
    void StoreFilteredCube(ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image) override;
    void DiscardFilteredCube() override;
    std::uint64_t GetUnfilteredCubeSize() const override;
    std::uint64_t GetFilteredCubeSize() const override;
    void ReadUnfilteredCube(std::vector<unsigned char>& bytes, Qyr::MetadataLib::Metadata& metadata) const override;
    void ReadFilteredCube(std::vector<unsigned char>& bytes, std::uint64_t first, std::uint64_t end) const override;
    void SetFramePositions(const Qyr::Imaging::range<unsigned int>& frames) override;
    Qyr::Imaging::range<unsigned int> GetFramePositions() const override;
    bool HasUnfilteredCube() const override;
    bool HasFilteredCube() const override;
    int GetChannelCount() const override;
    Qyr::MetadataLib::Metadata GetMetadata() const override;
    void ReadUnfilteredCube(unsigned char* destination, std::uint64_t first, std::uint64_t end) const override;

    // Test controls: the next store of that kind raises std::bad_alloc (nothing is stored); the
    // next read of either kind raises std::runtime_error "Stored cube could not be read.".
    void FailNextStore(bool filtered);
    void FailNextRead();
    // Replaces the stored bytes of an image (for tests of damaged stores).
    void ReplaceStoredBytes(bool filtered, const std::vector<unsigned char>& bytes);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Qyr::Oskel::Filters
