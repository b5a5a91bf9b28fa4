/*
 * Holds an image first in system memory and later in a texture with a mapped pixel buffer, and
 * routes each call to whichever of the two exists. SharedBuffer owns at most one of them at a
 * time: InitializeGL, run by Render, builds the GLBuffer from the InitialBuffer and then drops the
 * latter, and DeinitializeGL drops both for good. Updates pass through CheckUpdate and are copied
 * by InRowBands, straight or through ConvertPixels. SharedBuffer's mutex is held for the whole of
 * an Update or Render, so a copy never overlaps the move to the card or an upload.
 */
#include "DisplayBuffers/SharedBuffer.h"

#include "DisplayBuffers/PixelFormats.h"
#include "OpenGL/Errors.h"
#include "OpenGL/Functions.h"
#include "OpenGL/PixelBuffer.h"
#include "OpenGL/Texture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

namespace Qyr::Oskel::Types {

using namespace Imaging;

namespace {

// Calls rows(top, bottom) over rows [first, last) of `rowBytes` each: in bands of a quarter
// mebibyte or more (at most 32) on the runner's threads when there is a runner, otherwise in one
// piece. There are more bands than the pipeline's runner has threads: each thread takes the next
// band when it is done with one, so a thread that starts late (its core busy with other work)
// leaves its share to the others instead of holding the copy back by a whole eighth of it.
void InRowBands(unsigned int first, unsigned int last, std::size_t rowBytes, const BandRunner& runner,
                const std::function<void(unsigned int, unsigned int)>& rows)
{
    // Needs first <= last, or the unsigned difference wraps; CheckUpdate has rejected such
    // rectangles before the callers get here.
    const unsigned int height = last - first;
    const std::uint64_t bytes = std::uint64_t(rowBytes) * height;
    // The shift divides by 262144 bytes. 4096 rows of 8192 bytes are 32 MiB, which gives 128,
    // capped to 32 bands of 128 rows each. The cap at height keeps every band at least one row
    // high.
    const auto bands = static_cast<unsigned int>(std::min<std::uint64_t>({bytes >> 18, 32, height}));
    if (!runner || bands < 2) {
        rows(first, last);
        return;
    }
    // The lambda refers to locals of this call, so the runner must not return before its last band
    // is done.
    runner(bands, [&](unsigned int band) {
        // Multiplying before dividing makes each band end exactly where the next begins, and 64
        // bits keep the product from overflowing. Ten rows in three bands give 0-3, 3-6 and 6-10.
        rows(first + static_cast<unsigned int>(std::uint64_t(height) * band / bands),
             first + static_cast<unsigned int>(std::uint64_t(height) * (band + 1) / bands));
    });
}

// The image and rectangle every Update takes: the buffer's pixel type and size, a rectangle
// inside the image, pixels to read when the rectangle is not empty.
void CheckUpdate(PixelType::type bufferType, const size_2d<unsigned int>& bufferSize, const dynamic_image_ref& image,
                 const rectangle<unsigned int>& r)
{
    if (image.pixel_type != bufferType) {
        GetPixelFormat(image.pixel_type);   // an unsupported type is reported as such
        throw std::invalid_argument("Image update: the image's pixel type differs from the buffer's");
    }
    if (image.size != bufferSize)
        throw std::invalid_argument("Image update: the image's size differs from the buffer's");
    // Edges in the wrong order are refused here, so the widths and heights that callers compute by
    // unsigned subtraction cannot wrap. Right and bottom are exclusive and may equal the image's
    // size.
    if (r.left > r.right || r.top > r.bottom || r.right > bufferSize.width || r.bottom > bufferSize.height)
        throw std::invalid_argument("Image update: the rectangle does not lie within the image");
    // A null pointer is accepted with an empty rectangle, because no pixel is read then.
    if (image.data == nullptr && r.right > r.left && r.bottom > r.top)
        throw std::invalid_argument("Image update: the image has no pixels");
}

} // namespace

// ---- InitialBuffer ---------------------------------------------------------------------------

InitialBuffer::InitialBuffer(const size_2d<unsigned int>& size, PixelType::type type)
{
    const auto bytes = GetPixelFormat(type).bytes;
    // The first factor is widened so that the product is computed in std::size_t and not in 32-bit
    // unsigned arithmetic.
    const std::size_t byteCount = std::size_t(bytes) * size.width * size.height;
    storage = std::make_unique<std::uint8_t[]>(byteCount);   // value-initialised: zero-filled
    image.pixel_type = type;
    image.size = size;
    image.offset = 0;
    image.pixel_stride = bytes;
    image.row_stride = std::ptrdiff_t(bytes) * size.width;
    image.data = storage.get();
}

InitialBuffer::~InitialBuffer() = default;
// The view in image holds a raw pointer into storage. Moving the unique_ptr hands over the same
// heap block, so that pointer stays right in the object moved to.
InitialBuffer::InitialBuffer(InitialBuffer&& other) noexcept = default;
InitialBuffer& InitialBuffer::operator=(InitialBuffer&& other) noexcept = default;

void InitialBuffer::Update(const dynamic_image_ref& source, const rectangle<unsigned int>& r, const BandRunner& bands)
{
    CheckUpdate(image.pixel_type, image.size, source, r);
    // The valid area is a bounding box, not a list of rectangles: updates of (0, 0)-(10, 10) and
    // (20, 20)-(30, 30) leave it at (0, 0)-(30, 30). Pixels in between that no update has written
    // are still zero and are uploaded as such.
    valid.left = std::min(valid.left, r.left);
    valid.top = std::min(valid.top, r.top);
    valid.right = std::max(valid.right, r.right);
    valid.bottom = std::max(valid.bottom, r.bottom);
    const auto bytes = GetPixelFormat(image.pixel_type).bytes;
    if (r.right <= r.left)
        return;
    const std::size_t rowBytes = std::size_t(r.right - r.left) * bytes;
    InRowBands(r.top, r.bottom, rowBytes, bands, [&](unsigned int top, unsigned int bottom) {
        for (unsigned int row = top; row < bottom; ++row) {
            auto* target = const_cast<std::uint8_t*>(image.PixelAddress(r.left, row));
            const auto* from = source.PixelAddress(r.left, row);
            // The storage is always packed, so a row can be copied whole only if the source's
            // pixels are packed too; otherwise each pixel is picked out at the source's stride.
            if (source.pixel_stride == static_cast<std::ptrdiff_t>(bytes))
                std::memcpy(target, from, rowBytes);
            else
                for (unsigned int x = r.left; x < r.right; ++x, target += bytes, from += source.pixel_stride)
                    std::memcpy(target, from, bytes);
        }
    });
}

GL::Descriptor InitialBuffer::GetDescriptor() const
{
    return GL::Descriptor(image.size, GetPixelFormat(image.pixel_type).textureFormat, GL::ColorSpace::Default);
}

std::shared_ptr<GL::Texture> InitialBuffer::Render() const
{
    GL::EnsureDebugGroupFunctions();
    auto texture = std::make_shared<GL::Texture>(GetDescriptor(), false);
    const auto& size = texture->Size();
    // With nothing to upload, the texture is returned with its size and format but without any
    // pixels written to it.
    if (size.width == 0 || size.height == 0 || valid.right == valid.left || valid.bottom == valid.top)
        return texture;

    const auto& format = GetPixelFormat(image.pixel_type);
    const auto width = valid.right - valid.left;
    const auto height = valid.bottom - valid.top;
    GL::Texture::Bind bind(*texture);
    // OpenGL's default alignment of 4 expects each row to start at a multiple of 4 bytes. Rows
    // here have no padding: five RGB24 pixels take 15 bytes, and the next row would be read from
    // byte 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (!format.converted) {
        // The valid area is read in place from the full-width storage.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(image.size.width));
        // The row length, counted in pixels, tells OpenGL to step by the full image width. For a
        // valid area 100 pixels wide in a 640 pixel image, it reads 100 and skips 540 to reach the
        // next row.
        glTexSubImage2D(GL::Texture::m_target, 0, static_cast<GLint>(valid.left), static_cast<GLint>(valid.top),
                        static_cast<GLsizei>(width), static_cast<GLsizei>(height), format.uploadFormat,
                        format.uploadType, image.PixelAddress(valid.left, valid.top));
    } else {
        // Pixels the texture cannot take as they stand (wider than its texels, or blue first)
        // go up in the texture's own layout.
        const auto descriptor = texture->GetDescriptor();
        // Bytes per texel of the texture, which can differ from the bytes per pixel of the image:
        // 2 against 4 for UInt32.
        const std::size_t texel = descriptor.StrideX();
        std::vector<std::uint8_t> texels(texel * width * height);
        for (unsigned int row = 0; row < height; ++row)
            ConvertPixels(image.pixel_type, image.PixelAddress(valid.left, valid.top + row), image.pixel_stride,
                          texels.data() + texel * width * row, width);
        // The temporary rows are exactly as wide as the upload, and 0 means just that.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL::Texture::m_target, 0, static_cast<GLint>(valid.left), static_cast<GLint>(valid.top),
                        static_cast<GLsizei>(width), static_cast<GLsizei>(height), descriptor.SuggestedPixelFormat(),
                        descriptor.SuggestedChannelType(), texels.data());
    }
    // Pixel store settings belong to the context and would affect later uploads by other code, so
    // both go back to OpenGL's defaults.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return texture;
}

// ---- GLBuffer --------------------------------------------------------------------------------

GLBuffer::GLBuffer(const InitialBuffer& initial)
    : texture(initial.Render()),
      mapped(std::make_unique<GL::MappedBuffer>(texture->GetDescriptor(), false, true)),
      pixelType(initial.GetImage().pixel_type)
{
}

// A null texture is allowed: Render then returns a null pointer and GetDescriptor a default
// descriptor.
GLBuffer::GLBuffer(std::unique_ptr<GL::Texture> finished) : texture(std::move(finished)) {}

GLBuffer::~GLBuffer()
{
    std::lock_guard lock(mutex);
    mapped.reset();
    texture.reset();
}

void GLBuffer::Update(const dynamic_image_ref& image, const rectangle<unsigned int>& r, const BandRunner& bands)
{
    std::lock_guard lock(mutex);
    // Tested before the arguments are, so without mapped memory an update is dropped silently,
    // even one that CheckUpdate would refuse.
    if (!mapped || mapped->Data() == nullptr)
        return;
    const auto& descriptor = mapped->GetDescriptor();
    CheckUpdate(pixelType, descriptor.GetSize(), image, r);
    if (r.right <= r.left || r.bottom <= r.top)
        return;

    // Fetched anew on each call and used only under the lock, because Render maps the buffer again
    // between updates.
    auto* memory = static_cast<std::uint8_t*>(mapped->Data());
    // Target positions are computed from the descriptor's strides, not from the image's, since the
    // mapped memory is laid out in texels.
    const std::size_t texel = descriptor.StrideX();
    const std::size_t targetRow = descriptor.StrideY();
    const auto& format = GetPixelFormat(pixelType);
    const auto width = r.right - r.left;
    const bool packedRows = image.pixel_stride == static_cast<std::ptrdiff_t>(format.bytes) &&
                            image.row_stride == std::ptrdiff_t(format.bytes) * image.size.width;
    // One memcpy can span several rows only if nothing lies between them. That calls for packed
    // source rows, a rectangle of the full width and a type that needs no conversion; it also
    // relies on the mapped rows being bytes times width long.
    if (!format.converted && packedRows && r.left == 0 && r.right == image.size.width) {
        // Whole rows: one block per band.
        InRowBands(r.top, r.bottom, std::size_t(format.bytes) * width, bands, [&](unsigned int top, unsigned int bottom) {
            std::memcpy(memory + targetRow * top, image.PixelAddress(0, top), std::size_t(format.bytes) * width * (bottom - top));
        });
    } else {
        // The bands are sized by the bytes written, not those read. They cover separate rows, so
        // the threads need no lock among themselves.
        InRowBands(r.top, r.bottom, texel * width, bands, [&](unsigned int top, unsigned int bottom) {
            for (unsigned int row = top; row < bottom; ++row)
                ConvertPixels(pixelType, image.PixelAddress(r.left, row), image.pixel_stride,
                              memory + targetRow * row + texel * r.left, width);
        });
    }
    // Comes after the copy, so a rectangle is registered only once its pixels are in place; if the
    // copy throws, it is not registered.
    mapped->UpdateRectangles(r);
}

std::shared_ptr<GL::Texture> GLBuffer::Render()
{
    GL::EnsureDebugGroupFunctions();
    std::lock_guard lock(mutex);
    if (mapped) {
        mapped->Render(*texture);
        // The same pixel buffer takes the next round of updates: making a new one per Render
        // would allocate the whole store each frame (hundreds of milliseconds for a 4096 x 4096
        // image on Mesa), and mapping it again costs nothing.
        mapped->Remap();
        // An upload the driver refused is reported, not dropped.
        GL::CheckError();
    }
    return texture;
}

GL::Descriptor GLBuffer::GetDescriptor() const
{
    return texture ? texture->GetDescriptor() : GL::Descriptor();
}

// ---- SharedBuffer ----------------------------------------------------------------------------

SharedBuffer::SharedBuffer(const size_2d<unsigned int>& size, PixelType::type type)
    : initial(std::make_unique<InitialBuffer>(size, type))
{
}

// Such a buffer skips the system memory stage: InitializeGL finds gl set and does nothing, and
// CopyPixels returns false.
SharedBuffer::SharedBuffer(std::unique_ptr<GL::Texture> texture) : gl(std::make_unique<GLBuffer>(std::move(texture)))
{
}

SharedBuffer::~SharedBuffer()
{
    std::lock_guard lock(mutex);
    initial.reset();
    gl.reset();
}

void SharedBuffer::Update(const dynamic_image_ref& image, const rectangle<unsigned int>& r, const BandRunner& bands)
{
    // If neither buffer exists, which is the state after DeinitializeGL, the update is ignored
    // without its arguments being checked.
    std::lock_guard lock(mutex);
    if (gl)
        gl->Update(image, r, bands);
    else if (initial)
        initial->Update(image, r, bands);
}

std::shared_ptr<GL::Texture> SharedBuffer::Render()
{
    GL::EnsureDebugGroupFunctions();
    std::lock_guard lock(mutex);
    InitializeGL();
    return gl ? gl->Render() : nullptr;
}

// Expects the caller to hold the mutex; it must not lock it itself, as std::mutex is not
// recursive. After DeinitializeGL both pointers are empty and it returns at once, so a released
// buffer is not created again.
void SharedBuffer::InitializeGL()
{
    if (gl || !initial)
        return;
    // The system memory copy is dropped only after the GLBuffer is complete. If its constructor
    // throws, gl stays empty and initial stays in place, so a later Render can try again.
    gl = std::make_unique<GLBuffer>(*initial);
    initial.reset();
    GL::CheckError();
}

// Final for this object: a buffer not yet rendered loses its pixels as well. From then on Render
// returns null, GetValid an empty rectangle and GetDescriptor a default descriptor.
void SharedBuffer::DeinitializeGL()
{
    GL::EnsureDebugGroupFunctions();
    std::lock_guard lock(mutex);
    gl.reset();
    initial.reset();
    GL::CheckError();
}

GL::Descriptor SharedBuffer::GetDescriptor() const
{
    std::lock_guard lock(mutex);
    if (gl)
        return gl->GetDescriptor();
    if (initial)
        return initial->GetDescriptor();
    return GL::Descriptor();
}

rectangle<unsigned int> SharedBuffer::GetValid() const
{
    std::lock_guard lock(mutex);
    if (initial)
        return initial->GetValid();
    // Once on the card, the whole texture counts as valid; the bounding box of the updates went
    // away with the initial buffer.
    if (gl) {
        const auto size = gl->GetDescriptor().GetSize();
        return {0, 0, size.width, size.height};
    }
    return {0, 0, 0, 0};
}

// Copies the full image, including the zeros outside the valid area. When it returns false, both
// arguments are left untouched.
bool SharedBuffer::CopyPixels(std::vector<std::uint8_t>& pixels, dynamic_image_ref& image) const
{
    std::lock_guard lock(mutex);
    if (!initial)
        return false;
    const dynamic_image_ref& source = initial->GetImage();
    const std::size_t rowBytes = std::size_t(source.pixel_stride) * source.size.width;
    pixels.resize(rowBytes * source.size.height);
    for (unsigned int y = 0; y < source.size.height; ++y)
        std::memcpy(pixels.data() + rowBytes * y, source.PixelAddress(0, y), rowBytes);
    // Pixel type, size and pixel stride are taken over from the source; the fields set below make
    // the view describe the copy instead. The view is usable only while the caller neither resizes
    // nor destroys the vector.
    image = source;
    image.offset = 0;
    image.row_stride = static_cast<std::ptrdiff_t>(rowBytes);
    image.data = pixels.data();
    return true;
}

} // namespace Qyr::Oskel::Types
