#pragma once
// Framebuffers that render into a Texture, and the vertex array with its vertex buffer that holds
// the textured quad a scene draws. Each owns one OpenGL object; none can be copied, and a moved-
// from object owns nothing, so every OpenGL object is deleted exactly once.

#include "CommonExport.h"

namespace Qyr::Oskel::GL {

class Texture;

class COMMON_EXPORT Buffer {
public:
    class COMMON_EXPORT Bind {
    public:
        explicit Bind(const Buffer& buffer);
        ~Bind();
        Bind(const Bind&) = delete;
        Bind& operator=(const Bind&) = delete;

    private:
        unsigned int m_previous = 0;
        const Buffer& m_buffer;
    };

    virtual ~Buffer();
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    virtual void Apply(const Texture& texture) = 0;
    unsigned int id() const { return m_id; }
    unsigned int Target() const { return m_target; }

protected:
    Buffer();

private:
    unsigned int m_id = 0;
    unsigned int m_target;
};

class COMMON_EXPORT FrameBuffer : public Buffer {
public:
    // Throws FrameBufferIncompleteError when the texture cannot be rendered into.
    explicit FrameBuffer(const Texture& texture);

    // Attaches the texture as colour attachment 0 and checks completeness.
    void Apply(const Texture& texture) override;

    // One pixel of colour attachment 0 at (x, y). Leaves no framebuffer bound for reading.
    template <class Pixel>
    Pixel Read(int x, int y, unsigned int format, unsigned int type) const
    {
        Pixel pixel{};
        ReadPixels(x, y, format, type, &pixel);
        return pixel;
    }

private:
    void ReadPixels(int x, int y, unsigned int format, unsigned int type, void* data) const;
};

// Four vertices in triangle-strip order: position x, y, texture coordinate u, v.
struct TexturedQuad {
    struct Vertex {
        float x, y, u, v;
    };
    Vertex vertices[4];
};
static_assert(sizeof(TexturedQuad) == 64, "the vertex buffer layout is 4 x 16 tightly packed bytes");

class COMMON_EXPORT VertexBuffer {
public:
    class COMMON_EXPORT Bind {
    public:
        explicit Bind(const VertexBuffer& buffer);
        ~Bind();
        Bind(const Bind&) = delete;
        Bind& operator=(const Bind&) = delete;

        static unsigned int Current();

    private:
        unsigned int m_previous;
        const VertexBuffer& m_buffer;
    };

    VertexBuffer();
    virtual ~VertexBuffer();
    VertexBuffer(VertexBuffer&& other) noexcept;
    VertexBuffer& operator=(VertexBuffer&& other) noexcept;
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;

    unsigned int Id() const { return m_id; }
    // Loads the quad into the buffer bound to GL_ARRAY_BUFFER and sets attributes 0 (position)
    // and 1 (texture coordinate) of the vertex array bound now.
    void LoadVertices(const TexturedQuad& quad);

private:
    unsigned int m_id = 0;
    unsigned int m_target;
};

class COMMON_EXPORT VertexArray {
public:
    class COMMON_EXPORT Bind {
    public:
        explicit Bind(const VertexArray& array);
        ~Bind();
        Bind(const Bind&) = delete;
        Bind& operator=(const Bind&) = delete;

        static unsigned int Current();

    private:
        unsigned int m_previous;
        const VertexArray& m_array;
    };

    VertexArray();
    virtual ~VertexArray();
    VertexArray(VertexArray&& other) noexcept;
    VertexArray& operator=(VertexArray&& other) noexcept;
    VertexArray(const VertexArray&) = delete;
    VertexArray& operator=(const VertexArray&) = delete;

    unsigned int Id() const { return m_id; }
    // Binds the vertex buffer (with its guard) and loads the quad.
    void FillBuffer(const TexturedQuad& quad);
    // Draws 4 vertices as a triangle strip from the vertex array bound now.
    void Draw();

private:
    VertexBuffer m_buffer;
    unsigned int m_id = 0;
};

} // namespace Qyr::Oskel::GL
