#pragma once
// An image or image series of an experiment. It holds pixels in either (or both) of two ways:
// - a buffer of its own in the raw-image library, made from a size and a pixel type, read and
//   written through ImageAccess objects that lock it while they live;
// - a container of the Filters library's image data (not owned), whose first element answers the
//   questions about frames, time stamps and metadata, and whose appended frames the image
//   announces again.
// The image reports no modification to the experiment.

#include "Data/Data.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <fastsignals/signal.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel::Filters {
class IImageData;
}

namespace Qyr::Oskel::DataModel {

class ImageAccess;

class EXPERIMENT_EXPORT Image : public Data {
public:
    class ImageImpl;

    // An empty image: no buffer, no container.
    explicit Image(Experiment& experiment);
    // An image over a copy of the container; announces the first element's appended frames.
    Image(Experiment& experiment, const std::vector<Filters::IImageData*>& container);
    // An image with a zeroed buffer of its own. A pixel type above 19: std::invalid_argument
    // ("GetRawImageEncoding: unknown pixel_type"), nothing created.
    Image(Experiment& experiment, Imaging::size_2d<unsigned int> size, Imaging::PixelType::type pixelType);
    ~Image() override;

    // Locks the own buffer for reading (many readers) or writing (one writer); waits while another
    // thread holds a conflicting lock. A conflicting lock of the calling thread fails at once with
    // HResultException. No own buffer: std::runtime_error("Image does not exist").
    ImageAccess GetReadAccess() const;
    ImageAccess GetWriteAccess();

    // The own buffer's size, else the first container element's; neither: std::runtime_error.
    Imaging::size_2d<int> GetImageSize() const;

    // Forwarded to the first container element; with an empty container 0, frame 0, 0 ms, false
    // and a default record.
    unsigned int GetFrameCount() const;
    unsigned int GetFrameNumberFromTimestamp(std::chrono::milliseconds timestamp);
    std::chrono::milliseconds GetFrameTimestamp(unsigned int frame);
    bool SupportsFrameLookupByTimestamp() const;
    MetadataLib::Metadata GetMetadata(unsigned int frame) const;

    const std::vector<Filters::IImageData*>& GetImageDataStorageContainer() const { return m_container; }
    // Takes the container; a non-empty container's first element becomes the source of appended
    // frames (an empty one keeps the previous source); then fires the container-changed signal.
    // A frame the new source appends from then on is announced once, also one appended while the
    // change's handlers run.
    void SetImageDataStorageContainer(const std::vector<Filters::IImageData*>& container);

    // Fired when a write access on the own buffer ends, before its lock is released, on the thread
    // that ends it. No own buffer: std::runtime_error("Image does not exist").
    fastsignals::connection ConnectChanged(fastsignals::function<void()> slot);
    fastsignals::connection ConnectImageAppendedSignal(fastsignals::function<void(const unsigned int&)> slot);
    fastsignals::connection ConnectImageDataStorageContainerChangedSignal(fastsignals::function<void()> slot);

    // The raw-image library's description of a pixel type: bits per pixel and encoding code.
    // Codes above 19: std::invalid_argument("GetRawImageBits: unknown pixel_type") and
    // ("GetRawImageEncoding: unknown pixel_type").
    static int GetRawImageBits(Imaging::PixelType::type pixelType);
    static int GetRawImageEncoding(Imaging::PixelType::type pixelType);
    // The pixel type of a raw image's (encoding, bits); 9 to 16 bits of encodings 0 and 1 give the
    // 16-bit types. Other pairs: std::invalid_argument("Unsupported RawImage encoding/bits").
    static Imaging::PixelType::type PixelTypeFromEncoding(int encoding, int bits);

private:
    void ConnectImageAppendedSignal();

    std::shared_ptr<ImageImpl> m_impl;
    std::vector<Filters::IImageData*> m_container;
    // Shared with the slot on the container element, which may fire on the pipeline's thread.
    std::shared_ptr<fastsignals::signal<void(const unsigned int&)>> m_imageAppended;
    fastsignals::scoped_connection m_appendedConnection;
    fastsignals::signal<void()> m_containerChanged;
};

// A lock on an image's own buffer with the buffer's layout, for as long as it lives. Pixel (x, y)
// starts at data + originOffset + x * pixelStride + y * lineStride. Ending a write access fires
// the image's changed signal once, before the lock is released. An access may outlive its image:
// it keeps the buffer alive, and ending it then fires nothing and releases its lock.
class EXPERIMENT_EXPORT ImageAccess {
public:
    struct ReadAccessTag {};
    struct WriteAccessTag {};

    ImageAccess(Image::ImageImpl& image, WriteAccessTag);
    ImageAccess(const Image::ImageImpl& image, ReadAccessTag);
    ImageAccess(ImageAccess&& other) noexcept;
    ImageAccess& operator=(ImageAccess&& other) noexcept;
    ~ImageAccess();

    ImageAccess(const ImageAccess&) = delete;
    ImageAccess& operator=(const ImageAccess&) = delete;

    Imaging::PixelType::type pixelType = Imaging::PixelType::UInt8;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t originOffset = 0;
    std::int64_t pixelStride = 0;
    std::int64_t lineStride = 0;
    void* data = nullptr;

private:
    struct LockHolder;

    void End() noexcept;

    std::unique_ptr<LockHolder> m_locks;
};

} // namespace Qyr::Oskel::DataModel
