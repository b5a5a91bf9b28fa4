/*
 * Creates 2-D and 1-D textures and sets how they are sampled. A constructor generates a name, puts
 * it under a NameGuard, binds it through the nested Bind, allocates storage, sets the parameters
 * and releases the guard last; leaving scope then puts the earlier binding back. OpenGL calls here
 * work on the context current on the calling thread. Mipmap and EnableAnisitropicFiltering do not
 * bind anything themselves, so the caller keeps a Bind alive around them.
 */
#include "OpenGL/Texture.h"

#include "OpenGL/Errors.h"
#include "OpenGL/Functions.h"
#include "OpenGL/PixelBuffer.h"
#include "OpenGL/PixelBufferBinding.h"
#include "OpenGL/SystemCheck.h"
#include "OpenGL/TextureLog.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#ifndef GL_TEXTURE_MAX_ANISOTROPY
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY
#define GL_MAX_TEXTURE_MAX_ANISOTROPY 0x84FF
#endif

namespace Qyr::Oskel::GL {

const unsigned int Texture::m_target = GL_TEXTURE_2D;
const unsigned int Texture1D::m_target = GL_TEXTURE_1D;

namespace {

void AllocateLevel(const Descriptor& descriptor, GLint level, unsigned int width, unsigned int height)
{
    // With no unpack buffer bound, the null pointer leaves the texels undefined; with one bound,
    // it is offset 0 into that buffer and the texels are read from there.
    glTexImage2D(GL_TEXTURE_2D, level, descriptor.GetFormat(), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, descriptor.SuggestedPixelFormat(),
                 descriptor.SuggestedChannelType(), nullptr);
}

void CommonParameters(GLenum target)
{
    // Only level 0 counts at first. OpenGL's initial state expects a mipmap chain, and a texture
    // without one would be incomplete and not sample properly.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void SwizzleRedOf(GLenum target)
{
    // A red-only texture reads as grey instead of red: a stored 0.5 is sampled as (0.5, 0.5, 0.5,
    // 1), since a missing alpha reads as 1.
    const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ALPHA};
    glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
}

// Deletes the texture name unless released: a constructor that throws leaves no texture behind.
struct NameGuard {
    GLuint& id;
    bool released = false;
    ~NameGuard()
    {
        if (!released)
            glDeleteTextures(1, &id);
    }
};

} // namespace

// ---- Texture::Bind ---------------------------------------------------------------------------

Texture::Bind::Bind(const Texture& texture) : m_target(Texture::m_target), m_id(texture.Id())
{
    Rebind();
}

Texture::Bind::~Bind()
{
    // False after an explicit Unbind, so the earlier binding is not restored twice.
    if (m_bound) {
        try {
            Unbind();
        } catch (...) {
            // A destructor has nowhere to report to; the binding stays as it is.
        }
    }
}

void Texture::Bind::Rebind()
{
    if (m_bound)
        throw std::runtime_error("Texture already bound");
    // Read before the bind, otherwise the guard would record its own texture. Each Rebind reads it
    // afresh, so Unbind returns to what was bound just before the latest Rebind.
    m_previous = Current(m_target);
    glBindTexture(m_target, m_id);
    m_bound = true;
}

void Texture::Bind::Unbind()
{
    if (!m_bound)
        throw std::runtime_error("Texture not bound");
    GLuint previous = m_previous;
    // Binding a deleted name is an error in a core profile and creates a new, empty texture in a
    // compatibility profile, hence the fallback to 0.
    if (previous != 0 && glIsTexture(previous) != GL_TRUE)
        previous = 0;
    glBindTexture(m_target, previous);
    m_bound = false;
}

unsigned int Texture::Bind::Current(unsigned int target)
{
    if (target != GL_TEXTURE_2D)
        return 0;
    GLint current = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &current);
    CheckError();
    return static_cast<unsigned int>(current);
}

// ---- Texture ---------------------------------------------------------------------------------

Texture::Texture(const Descriptor& descriptor, bool withMipmapLevels) : m_descriptor(descriptor)
{
    glGenTextures(1, &m_id);
    // The destructor does not run when a constructor throws, so the guard has to delete the name.
    // It is declared before the Bind and therefore destroyed after it, once the earlier binding is
    // back.
    NameGuard guard{m_id};
    Bind bind(*this);
    const auto& size = m_descriptor.GetSize();
    AllocateLevel(m_descriptor, 0, size.width, size.height);
    // Each level halves both sides, rounding down: 8 x 8 adds 4 x 4, 2 x 2 and 1 x 1 as levels 1
    // to 3. A height that reaches 0 ends the loop early, so 8 x 2 adds only 4 x 1.
    if (withMipmapLevels && size.width > 1) {
        unsigned int width = size.width;
        unsigned int height = size.height;
        for (GLint level = 1; width > 1; ++level) {
            width /= 2;
            height /= 2;
            if (width == 0 || height == 0)
                break;
            AllocateLevel(m_descriptor, level, width, height);
        }
    }
    // Needs the Bind above still in force. It also limits sampling to level 0, so the extra levels
    // stay unused until Mipmap raises the limit.
    InitParameters();
    guard.released = true;
}

Texture::Texture(const PixelBufferObject& buffer) : m_descriptor(buffer.GetDescriptor())
{
    glGenTextures(1, &m_id);
    NameGuard guard{m_id};
    Bind bind(*this);
    {
        Detail::PixelBufferBinding binding(buffer);
        // Tells OpenGL how rows are padded in the buffer: a row of 5 one-byte pixels takes 8 bytes
        // at alignment 4 but 5 at alignment 1. A mismatch would skew the image.
        glPixelStorei(GL_UNPACK_ALIGNMENT, static_cast<GLint>(m_descriptor.RowAlignment()));
        const auto& size = m_descriptor.GetSize();
        AllocateLevel(m_descriptor, 0, size.width, size.height);
        Detail::LogTextureCreated("Texture. Created buffer " + std::to_string(m_id) + " with size " +
                                  std::to_string(size.width) + " x " + std::to_string(size.height));
        // The alignment belongs to the context, not the texture, so it would affect later uploads.
        // This sets OpenGL's initial value, not the one found on entry.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    InitParameters();
    guard.released = true;
}

Texture::~Texture()
{
    glDeleteTextures(1, &m_id);
}

void Texture::Mipmap() const
{
    static GLFunctions<TextureFunctions> functions;
    // Lifts the limit of 0 set at construction. The filter must change as well, because GL_LINEAR
    // never looks at the mipmap levels.
    glTexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, 1000);
    glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    functions.glGenerateMipmap(m_target);
}

void Texture::EnableAnisitropicFiltering() const
{
    if (!AnisotropicFilterSupported())
        return;
    GLfloat maximum = 0.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maximum);
    // Caps the driver's limit at 2: a maximum of 16 gives 2. A maximum still at 0 leaves the
    // texture unchanged.
    if (maximum > 0.0f)
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, std::min(maximum, 2.0f));
}

void Texture::InitParameters() const
{
    CommonParameters(m_target);
    if (m_descriptor.RequiresSwizzling())
        SwizzleRed();
}

void Texture::SwizzleRed() const
{
    SwizzleRedOf(m_target);
}

// ---- Texture1D -------------------------------------------------------------------------------

Texture1D::Bind::Bind(const Texture1D& texture) : m_target(Texture1D::m_target), m_id(texture.Id())
{
    // Unlike the 2-D guard, this one cannot be bound again after Unbind, and it restores the saved
    // name without testing it, so the previous texture must outlive the guard.
    m_previous = Current(m_target);
    glBindTexture(m_target, m_id);
    m_bound = true;
}

Texture1D::Bind::~Bind()
{
    if (m_bound)
        glBindTexture(m_target, m_previous);
}

void Texture1D::Bind::Unbind()
{
    if (!m_bound)
        throw std::runtime_error("Texture not bound");
    glBindTexture(m_target, m_previous);
    m_bound = false;
}

unsigned int Texture1D::Bind::Current(unsigned int target)
{
    if (target != GL_TEXTURE_1D)
        return 0;
    GLint current = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_1D, &current);
    return static_cast<unsigned int>(current);
}

Texture1D::Texture1D(Descriptor descriptor) : m_descriptor(descriptor)
{
    glGenTextures(1, &m_id);
    NameGuard guard{m_id};
    // Checked after the guard exists, so the throw also deletes the new name.
    if (m_descriptor.GetSize().height > 1)
        throw std::runtime_error("1D textures must have height = 1");
    Bind bind(*this);
    glTexImage1D(m_target, 0, m_descriptor.GetFormat(), static_cast<GLsizei>(m_descriptor.GetSize().width), 0,
                 m_descriptor.SuggestedPixelFormat(), m_descriptor.SuggestedChannelType(), nullptr);
    InitParameters();
    guard.released = true;
}

Texture1D::~Texture1D()
{
    glDeleteTextures(1, &m_id);
}

void Texture1D::InitParameters() const
{
    CommonParameters(m_target);
    if (m_descriptor.RequiresSwizzling())
        SwizzleRed();
}

void Texture1D::SwizzleRed() const
{
    SwizzleRedOf(m_target);
}

} // namespace Qyr::Oskel::GL
