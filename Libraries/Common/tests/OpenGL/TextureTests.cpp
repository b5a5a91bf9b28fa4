/*
 * Tests texture descriptors without a context, then textures, bind guards and pixel buffers
 * against a live one. A Descriptor carries size, format and colour space, and the other objects
 * are built from it. Contents and sizes are read back with plain OpenGL calls, so the classes
 * aren't checked only against themselves. Bindings belong to the context and not to the objects,
 * which is why guards restore what they found and why most read-backs sit in a short scope of
 * their own.
 */
#include "GLContext.h"

#include "OpenGL/Descriptor.h"
#include "OpenGL/Errors.h"
#include "OpenGL/PixelBuffer.h"
#include "OpenGL/Texture.h"

#include <QOpenGLContext>

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace TextureTests {

using namespace Qyr::Oskel::GL;
using Qyr::Imaging::rectangle;
using Qyr::Imaging::size_2d;

namespace {

// Builds a descriptor in the default colour space. A format that isn't supported makes the
// constructor throw.
Descriptor Make(unsigned int width, unsigned int height, int format)
{
    return Descriptor({width, height}, format, ColorSpace::Default);
}

} // namespace

TEST(GLDescriptor, FormatTable)
{
    const struct {
        int format;
        const char* name;
        // strideX is the number of bytes per texel, channels times bytes per channel: 3 times 2
        // gives 6 for RGB16.
        unsigned int channels, strideX;
        // swizzle is set for the single-channel formats and for no others.
        bool swizzle, floating;
        // Integer formats state their range in stored values, floating-point ones use 0 to 1.
        double minimum, maximum;
        unsigned int pixelFormat, channelType;
        // Format of a frame buffer made to match. The SNORM formats turn into the unsigned format
        // of the same width, the others stay as they are.
        int renderFormat;
    } rows[] = {
        {GL_R8, "R8", 1, 1, true, false, 0, 255, GL_RED, GL_UNSIGNED_BYTE, GL_R8},
        {GL_R8_SNORM, "R8_SNORM", 1, 1, true, false, -128, 127, GL_RED, GL_BYTE, GL_R8},
        {GL_R16, "R16", 1, 2, true, false, 0, 65535, GL_RED, GL_UNSIGNED_SHORT, GL_R16},
        {GL_R16_SNORM, "R16_SNORM", 1, 2, true, false, -32768, 32767, GL_RED, GL_SHORT, GL_R16},
        {GL_R32F, "R32F", 1, 4, true, true, 0, 1, GL_RED, GL_FLOAT, GL_R32F},
        {GL_RGB8, "RGB8", 3, 3, false, false, 0, 255, GL_RGB, GL_UNSIGNED_BYTE, GL_RGB8},
        {GL_RGB16, "RGB16", 3, 6, false, false, 0, 65535, GL_RGB, GL_UNSIGNED_SHORT, GL_RGB16},
        {GL_RGBA8, "RGBA8", 4, 4, false, false, 0, 255, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8},
        {GL_RGBA16, "RGBA16", 4, 8, false, false, 0, 65535, GL_RGBA, GL_UNSIGNED_SHORT, GL_RGBA16},
        {GL_RG32F, "GL_RG32F", 2, 8, false, true, 0, 1, GL_RG, GL_FLOAT, GL_RG32F},
        {GL_RGB32F, "GL_RGB32F", 3, 12, false, true, 0, 1, GL_RGB, GL_FLOAT, GL_RGB32F},
    };
    for (const auto& row : rows) {
        const auto d = Make(5, 3, row.format);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(d.FormatDescription(), row.name);
        EXPECT_EQ(d.GetChannels(), row.channels);
        EXPECT_EQ(d.StrideX(), row.strideX);
        // Rows are packed without padding: RGB16 at width 5 has 30 bytes per row and 90 bytes for
        // the 3 rows.
        EXPECT_EQ(d.StrideY(), row.strideX * 5);
        EXPECT_EQ(d.ByteSize(), row.strideX * 15u);
        EXPECT_EQ(d.RequiresSwizzling(), row.swizzle);
        EXPECT_EQ(d.IsFloatingpoint(), row.floating);
        // The maximum is the largest value a texel holds (2^bits - 1), not 2^bits.
        EXPECT_EQ(d.IntensityRange(), (Qyr::Imaging::range<double>{row.minimum, row.maximum}));
        EXPECT_EQ(d.SuggestedPixelFormat(), row.pixelFormat);
        EXPECT_EQ(d.SuggestedChannelType(), row.channelType);
        EXPECT_EQ(d.CreateFrameBufferDescriptor(), Make(5, 3, row.renderFormat));
    }
}

TEST(GLDescriptor, SizesAlignmentComparisonAndErrors)
{
    // The alignment is the largest of 1, 2, 4 and 8 that divides the bytes of a row: 9 bytes give
    // 1, 4 give 4, 16 give 8 and 2 give 2. An empty descriptor has 0 bytes per row, which 8
    // divides as well.
    EXPECT_EQ(Make(3, 1, GL_RGB8).RowAlignment(), 1u);
    EXPECT_EQ(Make(2, 2, GL_R16).RowAlignment(), 4u);
    EXPECT_EQ(Make(4, 4, GL_RGBA8).RowAlignment(), 8u);
    EXPECT_EQ(Make(1, 1, GL_R16).RowAlignment(), 2u);
    EXPECT_EQ(Descriptor().RowAlignment(), 8u);

    const Descriptor none;
    EXPECT_TRUE(none.IsEmpty());
    // One side of 0 is enough to be empty.
    EXPECT_TRUE(Make(0, 4, GL_R8).IsEmpty());
    EXPECT_FALSE(Make(1, 1, GL_R8).IsEmpty());
    EXPECT_EQ(none.IntensityRange(), (Qyr::Imaging::range<double>{0, 1}));
    // A default descriptor can be asked for its range, but the channel type and pixel format have
    // no answer and throw, each with its own text. ADD_FAILURE is reached only if nothing was
    // thrown.
    try {
        none.SuggestedChannelType();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported texture format bit depth");
    }
    try {
        none.SuggestedPixelFormat();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported texture format channel count");
    }
    try {
        // GL_BGR is refused on construction, before any query is made.
        Make(1, 1, GL_BGR);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Texture format not supported");
    }

    // Width and height are maximised separately, so 100x50 and 60x80 give 100x80, a size neither
    // operand has.
    const auto max = Make(100, 50, GL_R8).Max(Make(60, 80, GL_R16_SNORM));
    EXPECT_EQ(max, Make(100, 80, GL_R16_SNORM));
    EXPECT_EQ(Make(1, 1, GL_R16).Max(Make(1, 1, GL_R16)).GetFormat(), GL_R16);
    // Equality ignores the colour space, so the next line has to compare it explicitly.
    EXPECT_EQ(Descriptor({1, 1}, GL_R8, ColorSpace(3)), Make(1, 1, GL_R8));
    EXPECT_EQ(Descriptor({1, 1}, GL_R8, ColorSpace(3)).GetColorSpace(), ColorSpace(3));
}

TEST(GLTexture, BindGuardsRestoreThePreviousBinding)
{
    REQUIRE_GL_CONTEXT();
    Texture outer(Make(4, 4, GL_R8), false);
    Texture inner(Make(4, 4, GL_R8), false);
    {
        // Each guard remembers the texture it found bound and puts it back when it ends, so guards
        // must end in reverse order of their creation. Here the inner one returns to outer, and
        // the outer one to 0.
        Texture::Bind a(outer);
        EXPECT_EQ(Texture::Bind::Current(GL_TEXTURE_2D), outer.Id());
        {
            Texture::Bind b(inner);
            EXPECT_EQ(Texture::Bind::Current(GL_TEXTURE_2D), inner.Id());
            // A guard is either bound or released. Repeating the state it is already in throws
            // instead of being ignored.
            try {
                b.Rebind();
                ADD_FAILURE();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Texture already bound");
            }
            b.Unbind();
            EXPECT_EQ(Texture::Bind::Current(GL_TEXTURE_2D), outer.Id());
            try {
                b.Unbind();
                ADD_FAILURE();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Texture not bound");
            }
            // Bound again so that the end of this scope tests the destructor, not the explicit
            // Unbind.
            b.Rebind();
        }
        EXPECT_EQ(Texture::Bind::Current(GL_TEXTURE_2D), outer.Id());
    }
    EXPECT_EQ(Texture::Bind::Current(GL_TEXTURE_2D), 0u);
    EXPECT_EQ(Texture::Bind::Current(GL_TEXTURE_1D), 0u);

    // A previous texture deleted in the meantime is replaced by 0.
    auto doomed = std::make_unique<Texture>(Make(2, 2, GL_R8), false);
    Texture::Bind d(*doomed);
    {
        Texture::Bind e(inner);
        // The guard still remembers the deleted texture's name. Binding it again would raise an
        // error in a core profile or create a new, empty texture in a compatibility profile.
        doomed.reset();
    }
    EXPECT_EQ(Texture::Bind::Current(GL_TEXTURE_2D), 0u);

    Texture1D line(Make(8, 1, GL_RGBA8));
    {
        Texture1D::Bind b(line);
        EXPECT_EQ(Texture1D::Bind::Current(GL_TEXTURE_1D), line.Id());
    }
    EXPECT_EQ(Texture1D::Bind::Current(GL_TEXTURE_1D), 0u);
    EXPECT_NO_THROW(CheckError());
}

TEST(GLTexture, AllocationMipmapsAndParameters)
{
    REQUIRE_GL_CONTEXT();
    // Lists the sizes of the allocated mipmap levels. A level that doesn't exist reports width 0,
    // which ends the loop; the bound of 12 covers textures up to 2048 texels wide.
    auto levels = [](const Texture& t) {
        Texture::Bind b(t);
        std::vector<std::pair<int, int>> sizes;
        for (int level = 0; level < 12; ++level) {
            GLint w = 0, h = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
            if (w == 0)
                break;
            sizes.emplace_back(w, h);
        }
        return sizes;
    };
    // Halving stops as soon as one side reaches 1: 8x2 goes to 4x1 and no further. 1x4 is already
    // there and keeps only its base level, while 512x256 takes 8 halvings to reach 2x1.
    EXPECT_EQ(levels(Texture(Make(8, 2, GL_R8), true)), (std::vector<std::pair<int, int>>{{8, 2}, {4, 1}}));
    EXPECT_EQ(levels(Texture(Make(1, 4, GL_R8), true)).size(), 1u);
    EXPECT_EQ(levels(Texture(Make(512, 256, GL_R8), true)).size(), 9u);   // levels 0 to 8

    Texture grey(Make(2, 2, GL_R16), false);
    Texture::Bind b(grey);
    // A single-channel texture feeds red into green and blue as well, so that it appears grey and
    // not red.
    GLint swizzle[4] = {};
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    EXPECT_EQ(swizzle[0], GL_RED);
    EXPECT_EQ(swizzle[1], GL_RED);
    EXPECT_EQ(swizzle[2], GL_RED);
    EXPECT_EQ(swizzle[3], GL_ALPHA);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    grey.Mipmap();
    grey.EnableAnisitropicFiltering();
    EXPECT_NO_THROW(CheckError());

    try {
        Texture1D tall(Make(4, 2, GL_R8));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "1D textures must have height = 1");
    }
    // A height of 0 is accepted, so an empty descriptor doesn't trip the height rule.
    EXPECT_NO_THROW(Texture1D(Make(4, 0, GL_R8)));
}

TEST(GLMappedBuffer, RecordsRectanglesAndUploadsOnlyThose)
{
    REQUIRE_GL_CONTEXT();
    const auto descriptor = Make(16, 16, GL_R8);
    MappedBuffer mapped(descriptor, false, true);
    ASSERT_NE(mapped.Data(), nullptr);
    // A rectangle is given by two corners, the second one exclusive: {0, 0, 10, 10} covers 0 to 9
    // in both directions.
    mapped.UpdateRectangles({0, 0, 10, 10});
    mapped.UpdateRectangles({2, 2, 5, 5});    // inside the first
    mapped.UpdateRectangles({3, 3, 3, 9});    // empty
    EXPECT_EQ(mapped.Rectangles().size(), 1u);
    // Overlaps the first rectangle without lying inside it, so it is kept as a second entry and
    // the two aren't merged.
    mapped.UpdateRectangles({5, 5, 15, 15});
    EXPECT_EQ(mapped.Rectangles().size(), 2u);

    // The whole buffer is filled, so a 0 in the texture marks a texel that wasn't uploaded.
    std::memset(mapped.Data(), 7, descriptor.ByteSize());
    Texture texture(descriptor, false);
    mapped.Render(texture);
    // Rendering ends the mapping, because OpenGL can't normally read from a buffer that is still
    // mapped. Pointers taken from Data before are invalid from here on.
    EXPECT_EQ(mapped.Data(), nullptr);

    std::vector<std::uint8_t> pixels(256, 0);
    {
        Texture::Bind b(texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    }
    // The index is y * 16 + x.
    EXPECT_EQ(pixels[0 * 16 + 0], 7);      // first rectangle
    EXPECT_EQ(pixels[14 * 16 + 14], 7);    // second rectangle
    EXPECT_EQ(pixels[15 * 16 + 15], 0);    // outside both
    // Column 12 of row 0 lies right of the first rectangle and above the second. Uploading their
    // common bounding box would have set it to 7.
    EXPECT_EQ(pixels[0 * 16 + 12], 0);
    EXPECT_NO_THROW(CheckError());

    MappedBuffer nothing(descriptor, false, true);
    void* before = nothing.Data();
    nothing.Render(texture);   // no rectangle: stays mapped
    EXPECT_EQ(nothing.Data(), before);

    const PixelBufferObject pack(descriptor, true, false, false);
    EXPECT_EQ(pack.Target(), static_cast<unsigned int>(GL_PIXEL_PACK_BUFFER));
    EXPECT_EQ(mapped.GetDescriptor(), descriptor);
}

TEST(GLTexture, FromAnUnpackBufferTakesItsPixels)
{
    REQUIRE_GL_CONTEXT();
    const auto descriptor = Make(3, 2, GL_RGB8);   // rows of 9 bytes: alignment 1
    PixelBufferObject buffer(descriptor, false, true, false);
    ASSERT_EQ(buffer.Target(), static_cast<unsigned int>(GL_PIXEL_UNPACK_BUFFER));
    std::vector<std::uint8_t> data(descriptor.ByteSize());
    // The 18 values run from 1 to 171, fit into a byte and are all different, so swapped rows or
    // channels would show.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 10 + 1);
    // Buffer functions are newer than what the system's OpenGL library is sure to export, so they
    // are looked up through the context.
    auto bindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(GLTest::Context()->getProcAddress("glBindBuffer"));
    auto bufferSubData = reinterpret_cast<PFNGLBUFFERSUBDATAPROC>(GLTest::Context()->getProcAddress("glBufferSubData"));
    bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer.Id());
    bufferSubData(GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr>(data.size()), data.data());
    // Released first, so the Texture constructor has to bind the buffer itself.
    bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);

    Texture texture(buffer);
    EXPECT_EQ(texture.GetDescriptor(), descriptor);
    std::vector<std::uint8_t> back(data.size(), 0);
    {
        Texture::Bind b(texture);
        // With the default alignment of 4, each 9-byte row would start on a multiple of 12 and the
        // read would run past the 18 bytes of back.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data());
    }
    EXPECT_EQ(back, data);
    // A buffer left bound here would make later uploads treat their data pointers as offsets into
    // it.
    GLint unpack = -1;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack);
    EXPECT_EQ(unpack, 0);
    EXPECT_NO_THROW(CheckError());
}

} // namespace TextureTests
