#pragma once
// 2-D and 1-D textures that own one OpenGL texture each, with scoped binding guards that put the
// previous binding back.

#include "CommonExport.h"
#include "OpenGL/Descriptor.h"

namespace Qyr::Oskel::GL {

class PixelBufferObject;

class COMMON_EXPORT Texture {
public:
    class COMMON_EXPORT Bind {
    public:
        explicit Bind(const Texture& texture);
        ~Bind();
        Bind(const Bind&) = delete;
        Bind& operator=(const Bind&) = delete;

        // Throws std::runtime_error "Texture already bound" when bound.
        void Rebind();
        // Throws std::runtime_error "Texture not bound" when not bound. A previous texture that
        // was deleted in between is replaced by 0.
        void Unbind();
        // The texture bound to GL_TEXTURE_2D now (0 for any other target); checks for errors.
        static unsigned int Current(unsigned int target);

    private:
        bool m_bound = false;
        unsigned int m_target;
        unsigned int m_id;
        unsigned int m_previous = 0;
    };

    // Allocates level 0 (and, when asked, every mipmap level down to width 1), no data.
    Texture(const Descriptor& descriptor, bool withMipmapLevels);
    // Allocates the texture and fills it from an unpack buffer (a pack buffer only allocates).
    explicit Texture(const PixelBufferObject& buffer);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    unsigned int Id() const { return m_id; }
    const Descriptor& GetDescriptor() const { return m_descriptor; }
    const Imaging::size_2d<unsigned int>& Size() const { return m_descriptor.GetSize(); }
    static unsigned int Target() { return m_target; }

    // On the texture bound now: levels up to 1000, nearest-mipmap filtering, glGenerateMipmap.
    void Mipmap() const;
    void EnableAnisitropicFiltering() const;

    static const unsigned int m_target;

private:
    void InitParameters() const;
    void SwizzleRed() const;

    unsigned int m_id = 0;
    Descriptor m_descriptor;
};

class COMMON_EXPORT Texture1D {
public:
    class COMMON_EXPORT Bind {
    public:
        explicit Bind(const Texture1D& texture);
        ~Bind();
        Bind(const Bind&) = delete;
        Bind& operator=(const Bind&) = delete;

        void Unbind();
        static unsigned int Current(unsigned int target);

    private:
        bool m_bound = false;
        unsigned int m_target;
        unsigned int m_id;
        unsigned int m_previous = 0;
    };

    // Throws std::runtime_error "1D textures must have height = 1" for a height above 1.
    explicit Texture1D(Descriptor descriptor);
    ~Texture1D();
    Texture1D(const Texture1D&) = delete;
    Texture1D& operator=(const Texture1D&) = delete;

    unsigned int Id() const { return m_id; }
    const Descriptor& GetDescriptor() const { return m_descriptor; }
    const Imaging::size_2d<unsigned int>& Size() const { return m_descriptor.GetSize(); }
    static unsigned int Target() { return m_target; }

    static const unsigned int m_target;

private:
    void InitParameters() const;
    void SwizzleRed() const;

    unsigned int m_id = 0;
    Descriptor m_descriptor;
};

} // namespace Qyr::Oskel::GL
