#pragma once
// The image containers of the Filters library: IImageData, the read side of a series of frames
// that the acquisition pipeline fills, and MemoryImageData, a thread-safe container in memory.
// Each frame is a raw image, its metadata object and a time stamp.

#include "ImagingTypes/ImagingTypes.h"
#include "MetadataLib/MetadataLib.h"
#include "fastsignals/signal.h"
#include "pixelbank/Pixelbank.h"

#include <atlbase.h>

#include <chrono>
#include <memory>

namespace Qyr::MetadataLib {
struct Metadata;   // Metadata/Metadata.h, which callers of GetMetadata include
}

namespace Qyr::Oskel::Filters {

// One stored frame: counted references to the raw image and its metadata object (may be null).
struct ImageFrame {
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    std::chrono::milliseconds timestamp{0};
};
// The frame a snapshot of a pipeline hands out: the same three values.
using ImageDataFrame = ImageFrame;

// A series of frames of one image size. The virtual operations in slot order: the destructor, the
// image size, the number of frames, a frame's time stamp, the frame for a time stamp, whether
// frames can be looked up by time stamp, a frame's metadata record. All may be called from any
// thread.
class IImageData {
public:
    using ImageAppendedSlot = fastsignals::function<void(const unsigned int&)>;

    virtual ~IImageData();

    // The frames' width and height; {0, 0} while a container without a set size is empty.
    virtual Qyr::Imaging::size_2d<int> GetImageSize() const = 0;
    virtual unsigned int GetFrameCount() const = 0;
    // A frame's time stamp; std::out_of_range for a frame that does not exist.
    virtual std::chrono::milliseconds GetFrameTimestamp(unsigned int frame) const = 0;
    // The last frame taken at or before the time stamp (frame 0 for an earlier one and for an
    // empty container).
    virtual unsigned int GetFrameNumberFromTimestamp(std::chrono::milliseconds timestamp) const = 0;
    virtual bool SupportsFrameLookupByTimestamp() const = 0;
    // The frame's metadata as a record (a default record for a frame without metadata);
    // std::out_of_range for a frame that does not exist.
    virtual Qyr::MetadataLib::Metadata GetMetadata(unsigned int frame) const = 0;

    // Beyond what images ask: the pipeline's store and retrieval filters write and read frames
    // through these two.
    // Stores the frame and returns its number, then fires the image-appended notification on the
    // calling thread. A frame the container refuses (no image, another size or pixel type):
    // std::invalid_argument with the reason, nothing stored.
    virtual unsigned int AppendFrame(const ImageFrame& frame) = 0;
    // The stored frame; std::out_of_range for a frame that does not exist.
    virtual ImageFrame GetFrame(unsigned int frame) const = 0;
    // Puts the frame's image and metadata in the place of a stored frame, which keeps its number
    // and time stamp (the store filter replaces the result it holds of a frame computed again).
    // std::out_of_range for a frame that does not exist; std::invalid_argument with the reason for
    // a frame the container refuses (as AppendFrame), nothing replaced. No notification fires.
    virtual void ReplaceFrame(unsigned int frame, const ImageFrame& replacement) = 0;

    // Calls the slot with the number of every frame appended from now on, synchronously on the
    // appending thread, after the frame can be read.
    fastsignals::connection ConnectOnImageAppendedSignal(ImageAppendedSlot slot);

protected:
    IImageData();
    IImageData(const IImageData&) = delete;
    IImageData& operator=(const IImageData&) = delete;

    // For implementations: tells the connected slots that a frame was appended.
    void FireImageAppended(unsigned int frame) const;

private:
    fastsignals::signal<void(const unsigned int&)> m_imageAppended;
};

// A container in memory. Appending and reading may happen on any threads at once. The first
// frame fixes the pixel type (bits per pixel and encoding) and, unless the constructor set it, the
// size. Frames are
// numbered from 0 in the order they were appended; time stamps are normally non-decreasing
// (the lookup by time stamp then bisects; otherwise it takes the latest frame not after the time).
class MemoryImageData final : public IImageData {
public:
    // The first frame appended sets the image size.
    MemoryImageData();
    // Frames must have this size.
    explicit MemoryImageData(Qyr::Imaging::size_2d<int> size);
    ~MemoryImageData() override;

    // AppendFrame of a frame made of these (one more reference to the image and metadata).
    unsigned int Append(Pixelbank::IRawImage2* image, ::MetadataLib::IMetadata* metadata,
                        std::chrono::milliseconds timestamp);
    // Removes every frame; the size and pixel type stay as they were set (or as the first frame
    // set them).
    void Clear();
    // Test control: whether the container tells its readers that frames can be looked up by time
    // stamp (true by default). Readers that are told no fall back to frame numbers; the lookup
    // itself keeps working. Safe from any thread.
    void SetSupportsFrameLookupByTimestamp(bool supported);

    Qyr::Imaging::size_2d<int> GetImageSize() const override;
    unsigned int GetFrameCount() const override;
    std::chrono::milliseconds GetFrameTimestamp(unsigned int frame) const override;
    unsigned int GetFrameNumberFromTimestamp(std::chrono::milliseconds timestamp) const override;
    bool SupportsFrameLookupByTimestamp() const override;
    Qyr::MetadataLib::Metadata GetMetadata(unsigned int frame) const override;
    unsigned int AppendFrame(const ImageFrame& frame) override;
    ImageFrame GetFrame(unsigned int frame) const override;
    // A replacement of another size or pixel type is taken only when it replaces the one frame of
    // a container whose size no constructor set (the size and type then follow it).
    void ReplaceFrame(unsigned int frame, const ImageFrame& replacement) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Qyr::Oskel::Filters
