/*
 * Wraps framebuffers, vertex buffers and vertex arrays in move-only owners and binds them through
 * scoped guards. A guard reads the current binding, binds its own object and puts the earlier
 * binding back when it ends, so guards can nest. It keeps only a reference, so the guarded object
 * must outlive it. To draw, a caller binds a vertex array, fills it once, and calls Draw while it
 * is bound. Entry points come largely from two function tables built on first use, so an OpenGL
 * context must be current by then.
 */
#include "OpenGL/FrameBuffer.h"

#include "OpenGL/Errors.h"
#include "OpenGL/Functions.h"
#include "OpenGL/Texture.h"

#include <utility>

namespace Qyr::Oskel::GL {

namespace {

// Built on the first call, in the context current at that moment. If an entry point is missing the
// constructor throws, the static stays unbuilt, and the next call tries again.
GLFunctions<FrameBufferFunctions>& Frames()
{
    static GLFunctions<FrameBufferFunctions> functions;
    return functions;
}

// Vertex arrays and their vertex buffers share one table of both kinds of entry points.
class ArrayBufferFunctions : public GLFunctions<ArrayFunctions>, public GLFunctions<BufferFunctions> {};

// The two base tables share no entry point name, so calls through this object need not say which
// base they mean.
ArrayBufferFunctions& Arrays()
{
    static ArrayBufferFunctions functions;
    return functions;
}

} // namespace

// ---- Buffer ----------------------------------------------------------------------------------

Buffer::Buffer() : m_target(GL_DRAW_FRAMEBUFFER)
{
    Frames().glGenFramebuffers(1, &m_id);
}

Buffer::~Buffer()
{
    if (m_id != 0)
        Frames().glDeleteFramebuffers(1, &m_id);
}

Buffer::Buffer(Buffer&& other) noexcept : m_id(std::exchange(other.m_id, 0u)), m_target(other.m_target) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept
{
    // Without this test, self-assignment would delete the framebuffer and then keep its dead name.
    if (this != &other) {
        if (m_id != 0)
            Frames().glDeleteFramebuffers(1, &m_id);
        m_id = std::exchange(other.m_id, 0u);
        m_target = other.m_target;
    }
    return *this;
}

Buffer::Bind::Bind(const Buffer& buffer) : m_buffer(buffer)
{
    GLint previous = 0;
    // GL_FRAMEBUFFER_BINDING reports the draw binding, which matches the GL_DRAW_FRAMEBUFFER
    // target set in the constructor. The read binding is not touched.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    m_previous = static_cast<unsigned int>(previous);
    Frames().glBindFramebuffer(m_buffer.Target(), m_buffer.id());
}

Buffer::Bind::~Bind()
{
    Frames().glBindFramebuffer(m_buffer.Target(), m_previous);
}

// ---- FrameBuffer -----------------------------------------------------------------------------

FrameBuffer::FrameBuffer(const Texture& texture)
{
    Apply(texture);   // on a throw, ~Buffer deletes the framebuffer name
}

void FrameBuffer::Apply(const Texture& texture)
{
    GLenum status;
    {
        // The guard ends with this block, so the earlier framebuffer is bound again before an
        // incomplete status is thrown.
        Bind bind(*this);
        auto& functions = Frames();
        functions.glFramebufferTexture2D(Target(), GL_COLOR_ATTACHMENT0, Texture::Target(), texture.Id(), 0);
        status = functions.glCheckFramebufferStatus(Target());
    }
    if (status != GL_FRAMEBUFFER_COMPLETE)
        throw FrameBufferIncompleteError(status);
}

// The caller must provide room for one pixel in the given format and type: GL_RGBA with
// GL_UNSIGNED_BYTE, for example, writes 4 bytes to data.
void FrameBuffer::ReadPixels(int x, int y, unsigned int format, unsigned int type, void* data) const
{
    auto& functions = Frames();
    // glReadBuffer and glReadPixels act on the framebuffer bound for reading, so this bind has to
    // come first.
    functions.glBindFramebuffer(GL_READ_FRAMEBUFFER, id());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(x, y, 1, 1, format, type, data);
    functions.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    CheckError();
}

// ---- VertexBuffer ----------------------------------------------------------------------------

VertexBuffer::VertexBuffer() : m_target(GL_ARRAY_BUFFER)
{
    Arrays().glGenBuffers(1, &m_id);
}

VertexBuffer::~VertexBuffer()
{
    if (m_id != 0)
        Arrays().glDeleteBuffers(1, &m_id);
}

VertexBuffer::VertexBuffer(VertexBuffer&& other) noexcept
    : m_id(std::exchange(other.m_id, 0u)), m_target(other.m_target)
{
}

VertexBuffer& VertexBuffer::operator=(VertexBuffer&& other) noexcept
{
    if (this != &other) {
        if (m_id != 0)
            Arrays().glDeleteBuffers(1, &m_id);
        m_id = std::exchange(other.m_id, 0u);
        m_target = other.m_target;
    }
    return *this;
}

void VertexBuffer::LoadVertices(const TexturedQuad& quad)
{
    auto& functions = Arrays();
    CheckError();
    // OpenGL copies the 64 bytes during this call, so the quad may be a temporary.
    functions.glBufferData(GL_ARRAY_BUFFER, sizeof(TexturedQuad), &quad, GL_STATIC_DRAW);
    constexpr GLsizei stride = sizeof(TexturedQuad::Vertex);
    // Both attribute pointers record the buffer bound to GL_ARRAY_BUFFER now, and their offsets
    // count from its start. With a stride of 16, vertex 2 has its position at byte 32 and its
    // texture coordinate at 32 + 8 = 40.
    functions.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
    functions.glEnableVertexAttribArray(0);
    functions.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(8));
    functions.glEnableVertexAttribArray(1);
    CheckError();
}

VertexBuffer::Bind::Bind(const VertexBuffer& buffer) : m_previous(Current()), m_buffer(buffer)
{
    Arrays().glBindBuffer(m_buffer.m_target, m_buffer.m_id);
    CheckError();
}

VertexBuffer::Bind::~Bind()
{
    Arrays().glBindBuffer(m_buffer.m_target, m_previous);
}

unsigned int VertexBuffer::Bind::Current()
{
    GLint current = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &current);
    return static_cast<unsigned int>(current);
}

// ---- VertexArray -----------------------------------------------------------------------------

VertexArray::VertexArray()
{
    Arrays().glGenVertexArrays(1, &m_id);   // a throw here destroys m_buffer, deleting its name
}

// The member m_buffer is destroyed after this body, so the vertex array goes before the buffer its
// attributes refer to.
VertexArray::~VertexArray()
{
    if (m_id != 0)
        Arrays().glDeleteVertexArrays(1, &m_id);
}

VertexArray::VertexArray(VertexArray&& other) noexcept
    : m_buffer(std::move(other.m_buffer)), m_id(std::exchange(other.m_id, 0u))
{
}

VertexArray& VertexArray::operator=(VertexArray&& other) noexcept
{
    if (this != &other) {
        if (m_id != 0)
            Arrays().glDeleteVertexArrays(1, &m_id);
        m_id = std::exchange(other.m_id, 0u);
        // This also deletes the vertex buffer held here until now.
        m_buffer = std::move(other.m_buffer);
    }
    return *this;
}

VertexArray::Bind::Bind(const VertexArray& array) : m_previous(Current()), m_array(array)
{
    Arrays().glBindVertexArray(m_array.m_id);
    CheckError();
}

VertexArray::Bind::~Bind()
{
    Arrays().glBindVertexArray(m_previous);
}

unsigned int VertexArray::Bind::Current()
{
    GLint current = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &current);
    return static_cast<unsigned int>(current);
}

// The caller must have this vertex array bound, or the attributes land in whichever one is. The
// vertex array remembers the buffer per attribute, so the guard may restore GL_ARRAY_BUFFER
// afterwards.
void VertexArray::FillBuffer(const TexturedQuad& quad)
{
    VertexBuffer::Bind bind(m_buffer);
    m_buffer.LoadVertices(quad);
}

void VertexArray::Draw()
{
    // Four strip vertices give two triangles that share the edge between vertices 1 and 2.
    Arrays().glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    CheckError();
}

} // namespace Qyr::Oskel::GL
