/*
 * Moves image data into textures through pixel buffer objects. A MappedBuffer allocates and maps
 * its store on construction, the writer fills the memory and records rectangles, and Render unmaps
 * the store and uploads those rectangles. Render keeps the list and leaves the buffer unmapped, so
 * Remap must come before the next writes. Each step binds the buffer through PixelBufferBinding,
 * which restores the earlier buffer of that target.
 */
#include "OpenGL/PixelBuffer.h"

#include "OpenGL/Functions.h"
#include "OpenGL/PixelBufferBinding.h"
#include "OpenGL/Texture.h"

#include <stdexcept>

namespace Qyr::Oskel::GL {

namespace {

GLFunctions<BufferFunctions>& Buffers()
{
    static GLFunctions<BufferFunctions> functions;
    return functions;
}

} // namespace

namespace Detail {

PixelBufferBinding::PixelBufferBinding(const PixelBufferObject& buffer)
    : m_target(buffer.Target()), m_buffer(buffer)
{
    GLint previous = 0;
    if (m_target == GL_PIXEL_UNPACK_BUFFER)
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &previous);
    else if (m_target == GL_PIXEL_PACK_BUFFER)
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous);
    m_previous = static_cast<unsigned int>(previous);
    // From here on, the pointer argument of pixel transfers for this target is a byte offset into
    // the buffer, which is why the destructor must put the earlier binding back.
    Buffers().glBindBuffer(m_target, m_buffer.Id());
}

PixelBufferBinding::~PixelBufferBinding()
{
    Buffers().glBindBuffer(m_target, m_previous);
}

} // namespace Detail

PixelBufferObject::PixelBufferObject(const Descriptor& descriptor, bool read, bool write, bool stream)
    : m_target(write ? GL_PIXEL_UNPACK_BUFFER : GL_PIXEL_PACK_BUFFER), m_descriptor(descriptor)
{
    auto& functions = Buffers();
    functions.glGenBuffers(1, &m_id);
    Detail::PixelBufferBinding binding(*this);
    // The null pointer reserves the store without filling it, so its contents are undefined until
    // written.
    functions.glBufferData(m_target, static_cast<GLsizeiptr>(m_descriptor.ByteSize()), nullptr,
                           BufferUsage(read, write, stream));
}

PixelBufferObject::~PixelBufferObject()
{
    Buffers().glDeleteBuffers(1, &m_id);
}

// Writing takes precedence: read and write together still give a DRAW usage. With neither, the
// usage is COPY.
unsigned int PixelBufferObject::BufferUsage(bool read, bool write, bool stream)
{
    if (write)
        return stream ? GL_STREAM_DRAW : GL_STATIC_DRAW;
    if (read)
        return stream ? GL_STREAM_READ : GL_STATIC_READ;
    return stream ? GL_STREAM_COPY : GL_STATIC_COPY;
}

MappedBuffer::MappedBuffer(const Descriptor& descriptor, bool read, bool write)
    : m_buffer(descriptor, read, write, true), m_access(ReadWriteMode(read, write))
{
    EnsureDebugGroupFunctions();
    Detail::PixelBufferBinding binding(m_buffer);
    // An empty image is never mapped, so Data stays null for it.
    if (m_buffer.GetDescriptor().ByteSize() != 0)
        m_data = Buffers().glMapBuffer(m_buffer.Target(), m_access);
}

void MappedBuffer::Remap()
{
    // The list is cleared even if the store is still mapped, so rectangles recorded but not
    // rendered are dropped.
    m_rectangles.clear();
    if (m_data != nullptr || m_buffer.GetDescriptor().ByteSize() == 0)
        return;
    Detail::PixelBufferBinding binding(m_buffer);
    m_data = Buffers().glMapBuffer(m_buffer.Target(), m_access);
}

MappedBuffer::~MappedBuffer() = default;   // deleting the buffer unmaps it

const Descriptor& MappedBuffer::GetDescriptor() const
{
    return m_buffer.GetDescriptor();
}

unsigned int MappedBuffer::Id() const
{
    return m_buffer.Id();
}

// Without write the result is GL_READ_ONLY, even when read is false too.
unsigned int MappedBuffer::ReadWriteMode(bool read, bool write)
{
    if (!write)
        return GL_READ_ONLY;
    return read ? GL_READ_WRITE : GL_WRITE_ONLY;
}

void MappedBuffer::UpdateRectangles(const Imaging::rectangle<unsigned int>& rectangle)
{
    if (rectangle.right <= rectangle.left || rectangle.bottom <= rectangle.top)
        return;
    // Only containment in a single recorded rectangle counts. Overlapping ones are both kept, and
    // their common pixels are uploaded twice.
    for (const auto& recorded : m_rectangles)
        if (rectangle.left >= recorded.left && rectangle.top >= recorded.top && rectangle.right <= recorded.right &&
            rectangle.bottom <= recorded.bottom)
            return;
    m_rectangles.push_back(rectangle);
}

void MappedBuffer::Render(Texture& texture)
{
    if (m_rectangles.empty())
        return;
    Detail::PixelBufferBinding binding(m_buffer);
    if (m_data != nullptr) {
        // Cleared before unmapping, so that after a failure Data no longer offers the old address
        // and Remap maps again.
        m_data = nullptr;
        if (Buffers().glUnmapBuffer(m_buffer.Target()) != GL_TRUE)
            throw std::runtime_error("Pixel buffer store corrupt");
    }
    const auto& descriptor = m_buffer.GetDescriptor();
    Texture::Bind bind(texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows in the store span the full image width, not the rectangle's. The row length makes
    // OpenGL skip the rest of each row, and alignment 1 rules out padding.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(descriptor.GetSize().width));
    const auto format = descriptor.SuggestedPixelFormat();
    const auto type = descriptor.SuggestedChannelType();
    for (const auto& r : m_rectangles) {
        // With StrideX 4 and StrideY 400, a rectangle at left 10, top 2 starts at byte 40 + 800 =
        // 840.
        const std::size_t offset = std::size_t(descriptor.StrideX()) * r.left + std::size_t(descriptor.StrideY()) * r.top;
        glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(r.left), static_cast<GLint>(r.top),
                        static_cast<GLsizei>(r.right - r.left), static_cast<GLsizei>(r.bottom - r.top), format, type,
                        reinterpret_cast<const void*>(offset));
    }
    // Both values go back to the OpenGL defaults, since pixel store settings would otherwise
    // affect later uploads in this context.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

} // namespace Qyr::Oskel::GL
