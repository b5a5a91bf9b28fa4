#include "Image/Image.h"

#include "filters/ImageData.h"
#include "pixelbank/PixelTypes.h"
#include "pixelbank/Pixelbank.h"

#include "ExperimentLogger.h"

#include "ComErrors/HResultException.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/Conversion.h"

#include <boost/log/sources/record_ostream.hpp>

#include <atomic>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

// The own buffer: the raw image and the changed signal. Accesses share it, so that one that
// outlives the image still has its buffer; the image marks it detached when it ends, after which
// ending a write access fires nothing.
class Image::ImageImpl : public std::enable_shared_from_this<Image::ImageImpl> {
public:
    explicit ImageImpl(ATL::CComPtr<Pixelbank::IRawImage2> buffer)
        : m_buffer(std::move(buffer))
    {
    }

    Pixelbank::IRawImage2* Buffer() const { return m_buffer; }
    fastsignals::signal<void()>& Changed() { return m_changed; }
    void Detach() { m_attached.store(false); }
    bool IsAttached() const { return m_attached.load(); }

private:
    ATL::CComPtr<Pixelbank::IRawImage2> m_buffer;
    fastsignals::signal<void()> m_changed;
    std::atomic<bool> m_attached{true};
};

namespace ImageDetail {

const std::runtime_error& NoImage()
{
    static const std::runtime_error error("Image does not exist");
    return error;
}

} // namespace ImageDetail

// Pixel types -------------------------------------------------------------------------------------

// The one pixel-type table of the raw-image library (pixelbank/PixelTypes.h), with its texts.
int Image::GetRawImageBits(Imaging::PixelType::type pixelType)
{
    return ::GetRawImageBits(static_cast<int>(pixelType));
}

int Image::GetRawImageEncoding(Imaging::PixelType::type pixelType)
{
    return ::GetRawImageEncoding(static_cast<int>(pixelType));
}

Imaging::PixelType::type Image::PixelTypeFromEncoding(int encoding, int bits)
{
    if (const auto code = PixelbankStandIn::PixelTypes::FromEncodingBits(encoding, bits))
        return static_cast<Imaging::PixelType::type>(*code);
    throw std::invalid_argument("Unsupported RawImage encoding/bits");
}

// Image -----------------------------------------------------------------------------------------

Image::Image(Experiment& experiment)
    : Data(experiment)
    , m_imageAppended(std::make_shared<fastsignals::signal<void(const unsigned int&)>>())
{
}

Image::Image(Experiment& experiment, const std::vector<Filters::IImageData*>& container)
    : Image(experiment)
{
    m_container = container;
    if (!m_container.empty())
        ConnectImageAppendedSignal();
}

Image::Image(Experiment& experiment, Imaging::size_2d<unsigned int> size, Imaging::PixelType::type pixelType)
    : Image(experiment)
{
    using MetadataLib::Com::Conversion::CreateComObject;
    const LONG encoding = GetRawImageEncoding(pixelType);
    const LONG bits = GetRawImageBits(pixelType);

    auto description = CreateComObject<Pixelbank::IRawImageFormat>(Pixelbank::CLSID_RawImageFormat);
    ThrowIfFailed(description->put_Width(LONG(size.width)));
    ThrowIfFailed(description->put_Height(LONG(size.height)));
    ThrowIfFailed(description->put_Encoding(encoding));
    ThrowIfFailed(description->put_BitsPerPixel(bits));
    ThrowIfFailed(description->put_DataOffset(0));

    auto factory = CreateComObject<Pixelbank::IRawImageFactory>(Pixelbank::CLSID_RawImageFactory);
    ATL::CComPtr<Pixelbank::IRawImage2> buffer;
    ThrowIfFailed(factory->CreateImage(description, Pixelbank::RawImageCreatePacked, &buffer));
    if (!buffer)
        throw std::runtime_error("Image does not exist");
    m_impl = std::make_shared<ImageImpl>(std::move(buffer));
}

Image::~Image()
{
    if (m_impl)
        m_impl->Detach();
}

ImageAccess Image::GetReadAccess() const
{
    if (!m_impl)
        throw ImageDetail::NoImage();
    return ImageAccess(static_cast<const ImageImpl&>(*m_impl), ImageAccess::ReadAccessTag{});
}

ImageAccess Image::GetWriteAccess()
{
    if (!m_impl)
        throw ImageDetail::NoImage();
    return ImageAccess(*m_impl, ImageAccess::WriteAccessTag{});
}

Imaging::size_2d<int> Image::GetImageSize() const
{
    if (m_impl) {
        // The description answers without a lock, so that a thread holding a write access may
        // ask as well.
        ATL::CComPtr<Pixelbank::IRawImageFormat> format;
        ThrowIfFailed(m_impl->Buffer()->get_Format(&format));
        LONG width = 0;
        LONG height = 0;
        ThrowIfFailed(format->get_Width(&width));
        ThrowIfFailed(format->get_Height(&height));
        return {int(width), int(height)};
    }
    if (!m_container.empty())
        return m_container.front()->GetImageSize();
    throw ImageDetail::NoImage();
}

unsigned int Image::GetFrameCount() const
{
    return m_container.empty() ? 0u : m_container.front()->GetFrameCount();
}

unsigned int Image::GetFrameNumberFromTimestamp(std::chrono::milliseconds timestamp)
{
    return m_container.empty() ? 0u : m_container.front()->GetFrameNumberFromTimestamp(timestamp);
}

std::chrono::milliseconds Image::GetFrameTimestamp(unsigned int frame)
{
    return m_container.empty() ? std::chrono::milliseconds(0) : m_container.front()->GetFrameTimestamp(frame);
}

bool Image::SupportsFrameLookupByTimestamp() const
{
    return !m_container.empty() && m_container.front()->SupportsFrameLookupByTimestamp();
}

MetadataLib::Metadata Image::GetMetadata(unsigned int frame) const
{
    return m_container.empty() ? MetadataLib::Metadata() : m_container.front()->GetMetadata(frame);
}

void Image::SetImageDataStorageContainer(const std::vector<Filters::IImageData*>& container)
{
    if (&container != &m_container)
        m_container = container;
    // The new source is listened to before the change is announced: a handler of the change may
    // start what appends to it (an integration asks for its first frame), and a frame appended
    // before the image listens would be announced to no one.
    if (!m_container.empty())
        ConnectImageAppendedSignal();
    m_containerChanged();
}

void Image::ConnectImageAppendedSignal()
{
    std::weak_ptr<fastsignals::signal<void(const unsigned int&)>> weak = m_imageAppended;
    m_appendedConnection = m_container.front()->ConnectOnImageAppendedSignal([weak](const unsigned int& frame) {
        if (const auto signal = weak.lock())
            (*signal)(frame);
    });
}

fastsignals::connection Image::ConnectChanged(fastsignals::function<void()> slot)
{
    if (!m_impl)
        throw ImageDetail::NoImage();
    return m_impl->Changed().connect(std::move(slot));
}

fastsignals::connection Image::ConnectImageAppendedSignal(fastsignals::function<void(const unsigned int&)> slot)
{
    return m_imageAppended->connect(std::move(slot));
}

fastsignals::connection Image::ConnectImageDataStorageContainerChangedSignal(fastsignals::function<void()> slot)
{
    return m_containerChanged.connect(std::move(slot));
}

// ImageAccess -------------------------------------------------------------------------------------

struct ImageAccess::LockHolder {
    std::shared_ptr<Image::ImageImpl> image;
    ATL::CComPtr<Pixelbank::IRawImageBuffer> readLock;
    ATL::CComPtr<Pixelbank::IRawImageBuffer> writeLock;
};

namespace ImageDetail {

// Reads the buffer's layout into the access; the lock is already held.
void ReadLayout(Pixelbank::IRawImage2& buffer, Imaging::PixelType::type& pixelType, std::int32_t& width,
                std::int32_t& height, std::int64_t& originOffset, std::int64_t& pixelStride, std::int64_t& lineStride)
{
    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    ThrowIfFailed(buffer.get_Format(&format));
    LONG value = 0;
    ThrowIfFailed(format->get_RowStride(&value));
    lineStride = value;
    ThrowIfFailed(format->get_PixelStride(&value));
    pixelStride = value;
    ThrowIfFailed(format->get_DataOffset(&value));
    originOffset = value;
    ThrowIfFailed(format->get_Height(&value));
    height = value;
    ThrowIfFailed(format->get_Width(&value));
    width = value;
    LONG bits = 0;
    LONG encoding = 0;
    ThrowIfFailed(format->get_BitsPerPixel(&bits));
    ThrowIfFailed(format->get_Encoding(&encoding));
    pixelType = Image::PixelTypeFromEncoding(encoding, bits);
}

// Waits without limit for other threads' conflicting locks; the calling thread's own conflicting
// lock fails at once (the library refuses it), so this never deadlocks.
constexpr double g_lockWaitSeconds = -1.0;

} // namespace ImageDetail

ImageAccess::ImageAccess(Image::ImageImpl& image, WriteAccessTag)
    : m_locks(std::make_unique<LockHolder>())
{
    ThrowIfFailed(image.Buffer()->LockWrite(0, ImageDetail::g_lockWaitSeconds, &m_locks->writeLock));
    data = m_locks->writeLock->GetPointer(0);
    // A failure below releases the lock with the holder; nothing fires, as nothing was written.
    ImageDetail::ReadLayout(*image.Buffer(), pixelType, width, height, originOffset, pixelStride, lineStride);
    m_locks->image = image.shared_from_this();
}

ImageAccess::ImageAccess(const Image::ImageImpl& image, ReadAccessTag)
    : m_locks(std::make_unique<LockHolder>())
{
    ThrowIfFailed(image.Buffer()->LockRead(0, ImageDetail::g_lockWaitSeconds, &m_locks->readLock));
    data = m_locks->readLock->GetPointer(0);
    ImageDetail::ReadLayout(*image.Buffer(), pixelType, width, height, originOffset, pixelStride, lineStride);
    m_locks->image = std::const_pointer_cast<Image::ImageImpl>(image.shared_from_this());
}

ImageAccess::ImageAccess(ImageAccess&& other) noexcept
    : pixelType(other.pixelType)
    , width(other.width)
    , height(other.height)
    , originOffset(other.originOffset)
    , pixelStride(other.pixelStride)
    , lineStride(other.lineStride)
    , data(other.data)
    , m_locks(std::move(other.m_locks))
{
}

ImageAccess& ImageAccess::operator=(ImageAccess&& other) noexcept
{
    if (this == &other)
        return *this;
    End();
    pixelType = other.pixelType;
    width = other.width;
    height = other.height;
    originOffset = other.originOffset;
    pixelStride = other.pixelStride;
    lineStride = other.lineStride;
    data = other.data;
    m_locks = std::move(other.m_locks);
    return *this;
}

ImageAccess::~ImageAccess()
{
    End();
}

void ImageAccess::End() noexcept
{
    if (!m_locks)
        return;
    const auto locks = std::move(m_locks);
    if (locks->writeLock && locks->image && locks->image->IsAttached()) {
        // The lock is still held: receivers see the written pixels before any other writer.
        try {
            locks->image->Changed()();
        } catch (const std::exception& error) {
            // A slot's failure must not keep the lock: it is released below all the same.
            BOOST_LOG_SEV(ExperimentLogger(), Logger::error) << "Image changed slot failed: " << error.what();
        } catch (...) {
            BOOST_LOG_SEV(ExperimentLogger(), Logger::error) << "Image changed slot failed";
        }
    }
    locks->writeLock.Release();
    locks->readLock.Release();
}

} // namespace Qyr::Oskel::DataModel
