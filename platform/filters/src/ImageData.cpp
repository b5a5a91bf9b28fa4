// The image-container interface's notification and the container in memory.
#include "filters/ImageData.h"
#include "FrameTimeline.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

namespace Qyr::Oskel::Filters {

IImageData::IImageData() = default;
IImageData::~IImageData() = default;

fastsignals::connection IImageData::ConnectOnImageAppendedSignal(ImageAppendedSlot slot)
{
    return m_imageAppended.connect(std::move(slot));
}

void IImageData::FireImageAppended(unsigned int frame) const
{
    m_imageAppended(frame);
}

// The mutex guards everything here except the atomic flag. `frames` and `timeline` run in
// parallel: index i in both belongs to frame i, so a change to the number of frames must touch
// both under one exclusive lock.
struct MemoryImageData::Impl {
    mutable std::shared_mutex mutex;
    std::optional<Qyr::Imaging::size_2d<int>> size;
    // Consulted by ReplaceFrame alone: a size fixed at construction keeps even a sole frame from
    // changing shape.
    bool sizeGiven = false;   // by the constructor
    std::optional<std::pair<LONG, LONG>> pixelType;   // bits per pixel, encoding
    std::vector<ImageFrame> frames;
    detail::FrameTimeline timeline;
    std::atomic<bool> lookupByTimestamp{true};

    // Call with the mutex held, and use the reference only while it stays held: an append may
    // reallocate the vector and a clear empties it.
    const ImageFrame& FrameAt(unsigned int frame) const
    {
        if (frame >= frames.size())
            throw std::out_of_range("frame number out of range");
        return frames[frame];
    }
    // std::invalid_argument when the frame's shape is not the container's (none set yet: any).
    void CheckFits(const Qyr::Imaging::size_2d<int>& frameSize, const std::pair<LONG, LONG>& frameType) const
    {
        if (size && *size != frameSize)
            throw std::invalid_argument("The frame's size differs from the container's.");
        if (pixelType && *pixelType != frameType)
            throw std::invalid_argument("The frame's pixel type differs from the container's.");
    }
};

namespace {
// A frame's size and pixel type (bits per pixel, encoding); std::invalid_argument without an
// image or for one that cannot be read.
struct MemoryFrameShape {
    Qyr::Imaging::size_2d<int> size;
    std::pair<LONG, LONG> pixelType;
};

MemoryFrameShape MemoryFrameShapeOf(const ImageFrame& frame)
{
    if (!frame.image)
        throw std::invalid_argument("The frame has no image.");
    PixelbankStandIn::RawImageLayout layout;
    if (FAILED(PixelbankStandIn::ReadLayout(frame.image, layout, nullptr)))
        throw std::invalid_argument("The frame's image cannot be read.");
    return {{layout.width, layout.height}, {layout.bitsPerPixel, layout.encoding}};
}
} // namespace

MemoryImageData::MemoryImageData() : m_impl(std::make_unique<Impl>()) {}

MemoryImageData::MemoryImageData(Qyr::Imaging::size_2d<int> size) : MemoryImageData()
{
    // Both sides must be at least 1, so 0 by 512 is refused.
    if (size.width <= 0 || size.height <= 0)
        throw std::invalid_argument("An image container's size must be positive.");
    m_impl->size = size;
    m_impl->sizeGiven = true;
}

MemoryImageData::~MemoryImageData() = default;

unsigned int MemoryImageData::Append(Pixelbank::IRawImage2* image, ::MetadataLib::IMetadata* metadata,
                                     std::chrono::milliseconds timestamp)
{
    ImageFrame frame;
    frame.image = image;
    frame.metadata = metadata;
    frame.timestamp = timestamp;
    return AppendFrame(frame);
}

unsigned int MemoryImageData::AppendFrame(const ImageFrame& frame)
{
    // Read before locking, so that calls into the image do not hold up other threads and an
    // unreadable image throws with the container unchanged.
    const MemoryFrameShape shape = MemoryFrameShapeOf(frame);
    unsigned int number = 0;
    {
        std::unique_lock lock(m_impl->mutex);
        // Checked under the same exclusive lock that stores the frame; otherwise two threads
        // appending differently shaped first frames could both pass.
        m_impl->CheckFits(shape.size, shape.pixelType);
        m_impl->frames.push_back(frame);
        m_impl->timeline.Append(frame.timestamp);
        // The first frame fixes the shape here. For later frames this rewrites equal values, since
        // CheckFits has already compared them.
        m_impl->size = shape.size;
        m_impl->pixelType = shape.pixelType;
        // Taken while still locked, so a concurrent append cannot shift it: the third frame gets
        // number 2.
        number = static_cast<unsigned int>(m_impl->frames.size() - 1);
    }
    // Fired after the lock is released, because a slot that reads the container would otherwise
    // deadlock on the non-recursive mutex. With several producers, notifications may therefore
    // arrive in another order than the frame numbers.
    FireImageAppended(number);
    return number;
}

void MemoryImageData::ReplaceFrame(unsigned int frame, const ImageFrame& replacement)
{
    const MemoryFrameShape shape = MemoryFrameShapeOf(replacement);
    ImageFrame released;   // the old references go outside the lock
    std::unique_lock lock(m_impl->mutex);
    // FrameAt returns a const reference but the vector itself is not const, so writing through the
    // cast is valid under the exclusive lock.
    ImageFrame& stored = const_cast<ImageFrame&>(m_impl->FrameAt(frame));
    // The one frame of a container whose size no constructor set may take another shape.
    if (m_impl->frames.size() != 1 || m_impl->sizeGiven)
        m_impl->CheckFits(shape.size, shape.pixelType);
    // Declared before the lock and filled here, the copy keeps the old image and metadata alive
    // until after the unlock, so their release cannot run under the mutex.
    released = stored;
    // Only image and metadata change. The stored time stamp stays, in step with the timeline, and
    // the replacement's own stamp is ignored.
    stored.image = replacement.image;
    stored.metadata = replacement.metadata;
    // When a sole frame took a new shape, later appends are checked against that one.
    m_impl->size = shape.size;
    m_impl->pixelType = shape.pixelType;
    lock.unlock();
}

ImageFrame MemoryImageData::GetFrame(unsigned int frame) const
{
    std::shared_lock lock(m_impl->mutex);
    return m_impl->FrameAt(frame);
}

void MemoryImageData::Clear()
{
    std::vector<ImageFrame> released;
    {
        std::unique_lock lock(m_impl->mutex);
        // The swap leaves the container empty in constant time. Size and pixel type are kept, so
        // GetImageSize still answers and the next append must match the earlier shape.
        released.swap(m_impl->frames);
        m_impl->timeline.Clear();
    }
    // The references go outside the lock.
}

Qyr::Imaging::size_2d<int> MemoryImageData::GetImageSize() const
{
    std::shared_lock lock(m_impl->mutex);
    // A default-constructed size is returned until a constructor or a first frame has set one.
    return m_impl->size.value_or(Qyr::Imaging::size_2d<int>{});
}

unsigned int MemoryImageData::GetFrameCount() const
{
    std::shared_lock lock(m_impl->mutex);
    return static_cast<unsigned int>(m_impl->frames.size());
}

std::chrono::milliseconds MemoryImageData::GetFrameTimestamp(unsigned int frame) const
{
    std::shared_lock lock(m_impl->mutex);
    return m_impl->timeline.At(frame);
}

unsigned int MemoryImageData::GetFrameNumberFromTimestamp(std::chrono::milliseconds timestamp) const
{
    std::shared_lock lock(m_impl->mutex);
    // An empty container also yields 0, which GetFrame would then refuse; check the frame count
    // first.
    return m_impl->timeline.Find(timestamp);
}

bool MemoryImageData::SupportsFrameLookupByTimestamp() const
{
    // The flag is only reported: GetFrameNumberFromTimestamp works whatever its value.
    return m_impl->lookupByTimestamp.load();
}

void MemoryImageData::SetSupportsFrameLookupByTimestamp(bool supported)
{
    m_impl->lookupByTimestamp.store(supported);
}

Qyr::MetadataLib::Metadata MemoryImageData::GetMetadata(unsigned int frame) const
{
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    {
        std::shared_lock lock(m_impl->mutex);
        // Only the reference is taken under the lock; the conversion runs afterwards, so its COM
        // calls do not block appends.
        metadata = m_impl->FrameAt(frame).metadata;
    }
    // A frame without metadata gives an empty record, whereas a missing frame throws above.
    if (!metadata)
        return Qyr::MetadataLib::Metadata{};
    return Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata);
}

} // namespace Qyr::Oskel::Filters
