/*
 * Drives SharedBuffer from source pixels to texture: Update copies a rectangle of an image in,
 * Render hands out the texture, and ReadBack fetches its texels for comparison with expected
 * bytes. The first Render moves a buffer from system memory to the graphics card, so whether a
 * test calls it before or after Update decides which copy path is exercised, and several tests run
 * both. Tests that render need a current GL context, which they require in their first line.
 * Several also finish with an error check, because GL keeps errors pending until they are asked
 * for.
 */
#include "GLContext.h"

#include "DisplayBuffers/PixelFormats.h"
#include "DisplayBuffers/SharedBuffer.h"
#include "OpenGL/Errors.h"
#include "OpenGL/Texture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace DisplayBufferTests {

using namespace Qyr::Oskel;
using namespace Qyr::Imaging;
using Types::SharedBuffer;

namespace {

// An image of one pixel type whose pixels are given as raw bytes, row by row.
struct Image {
    PixelType::type type;
    size_2d<unsigned int> size;
    // Packed without padding between pixels or rows; Ref relies on this to work out its strides.
    std::vector<std::uint8_t> bytes;

    // Gives a view into `bytes`, valid while this image lives and the vector is not resized. The
    // pixel size comes from the data: 12 bytes for 2 by 2 RGB pixels give 3 bytes per pixel and 6
    // per row. An image without pixels would divide by zero.
    dynamic_image_ref Ref()
    {
        const auto b = std::ptrdiff_t(bytes.size() / (size.width * size.height));
        return {type, size, 0, b, b * size.width, bytes.data()};
    }
};

// `values` holds channels, not pixels: a 2 by 2 image takes 4 numbers for a grey type, 8 for a
// complex one and 12 for RGB. The count is not checked against the size.
template <class T>
Image MakeImage(PixelType::type type, unsigned int width, unsigned int height, const std::vector<T>& values)
{
    Image image{type, {width, height}, std::vector<std::uint8_t>(values.size() * sizeof(T))};
    std::memcpy(image.bytes.data(), values.data(), image.bytes.size());
    return image;
}

// The texture's texels, read back in the texture's own layout.
std::vector<std::uint8_t> ReadBack(const GL::Texture& texture)
{
    const auto& d = texture.GetDescriptor();
    std::vector<std::uint8_t> texels(d.ByteSize());
    // glGetTexImage reads whatever texture is bound, so `bind` has to stay in scope until the read
    // is done.
    GL::Texture::Bind bind(texture);
    // With the default alignment of 4, each row would start on a multiple of four bytes. A 2 by 2
    // one-byte texture would then take 6 bytes and overrun the 4 reserved here.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, d.SuggestedPixelFormat(), d.SuggestedChannelType(), texels.data());
    // Pack alignment is context state, so the GL default is put back for whatever runs next.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return texels;
}

// Keeps the machine's byte order, which is also the order in which glGetTexImage delivers 16-bit
// and float channels.
template <class T>
std::vector<std::uint8_t> Bytes(const std::vector<T>& values)
{
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// One row per supported pixel type: 2 by 2 pixels and the texels they must become.
struct UploadCase {
    const char* name;
    Image image;
    std::vector<std::uint8_t> texels;
};

std::vector<UploadCase> UploadCases()
{
    const std::uint64_t u64unit = 0x0001000100010001ULL;   // (2^64 - 1) / 65535
    // Wide integers keep their fraction of the full range, not their low bits: for 32 bits one
    // 16-bit step is 65537, so 65537 * 3 becomes 3, and for signed values it is about 65538, so
    // 65538 * 4 becomes 4. Signed rows start at -127 and its wider counterparts because a signed
    // normalized format maps -128 and -127 both to -1. Floats are not scaled or clamped, as 1e6
    // shows.
    return {
        {"uint8", MakeImage<std::uint8_t>(PixelType::UInt8, 2, 2, {1, 2, 3, 255}), Bytes<std::uint8_t>({1, 2, 3, 255})},
        {"uint16", MakeImage<std::uint16_t>(PixelType::UInt16, 2, 2, {0, 1, 40000, 65535}),
         Bytes<std::uint16_t>({0, 1, 40000, 65535})},
        {"uint32", MakeImage<std::uint32_t>(PixelType::UInt32, 2, 2, {0, 65537u * 3, 65537u * 40000, 0xFFFFFFFFu}),
         Bytes<std::uint16_t>({0, 3, 40000, 65535})},
        {"uint64", MakeImage<std::uint64_t>(PixelType::UInt64, 2, 2, {0, u64unit * 3, u64unit * 40000, ~0ULL}),
         Bytes<std::uint16_t>({0, 3, 40000, 65535})},
        {"int8", MakeImage<std::int8_t>(PixelType::Int8, 2, 2, {-127, -1, 0, 127}), Bytes<std::int8_t>({-127, -1, 0, 127})},
        {"int16", MakeImage<std::int16_t>(PixelType::Int16, 2, 2, {-32767, -5, 5, 32767}),
         Bytes<std::int16_t>({-32767, -5, 5, 32767})},
        {"int32", MakeImage<std::int32_t>(PixelType::Int32, 2, 2, {-2147483647, 0, 65538 * 4, 2147483647}),
         Bytes<std::int16_t>({-32767, 0, 4, 32767})},
        {"int64", MakeImage<std::int64_t>(PixelType::Int64, 2, 2, {-9223372036854775807LL, 0, 0, 9223372036854775807LL}),
         Bytes<std::int16_t>({-32767, 0, 0, 32767})},
        {"float", MakeImage<float>(PixelType::Float32, 2, 2, {0.f, 0.25f, -3.5f, 1e6f}),
         Bytes<float>({0.f, 0.25f, -3.5f, 1e6f})},
        {"double", MakeImage<double>(PixelType::Float64, 2, 2, {0.0, 0.25, -3.5, 1e6}),
         Bytes<float>({0.f, 0.25f, -3.5f, 1e6f})},
        {"complex float", MakeImage<float>(PixelType::ComplexFloat32, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8}),
         Bytes<float>({1, 2, 3, 4, 5, 6, 7, 8})},
        {"complex double", MakeImage<double>(PixelType::ComplexFloat64, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8}),
         Bytes<float>({1, 2, 3, 4, 5, 6, 7, 8})},
        {"rgb", MakeImage<std::uint8_t>(PixelType::RGB24, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         Bytes<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
        {"bgr", MakeImage<std::uint8_t>(PixelType::BGR24, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         Bytes<std::uint8_t>({3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10})},
    };
}

} // namespace

// Checks the table without a GL context. The upload format and type describe the source pixels,
// the texture format what is kept: UInt32 is read as 4-byte integers but stored in 16 bits. RGB24
// and BGR24 share a texture format and differ just in the upload format.
TEST(DisplayBuffers, PixelTypeTable)
{
    const struct {
        PixelType::type type;
        unsigned int bytes;
        int textureFormat;
        unsigned int uploadFormat, uploadType;
    } rows[] = {
        {PixelType::UInt8, 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE},
        {PixelType::UInt16, 2, GL_R16, GL_RED, GL_UNSIGNED_SHORT},
        {PixelType::UInt32, 4, GL_R16, GL_RED, GL_UNSIGNED_INT},
        {PixelType::UInt64, 8, GL_R16, GL_RED, GL_UNSIGNED_INT64_ARB},
        {PixelType::Int8, 1, GL_R8_SNORM, GL_RED, GL_BYTE},
        {PixelType::Int16, 2, GL_R16_SNORM, GL_RED, GL_SHORT},
        {PixelType::Int32, 4, GL_R16_SNORM, GL_RED, GL_INT},
        {PixelType::Int64, 8, GL_R16_SNORM, GL_RED, GL_INT64_ARB},
        {PixelType::Float32, 4, GL_R32F, GL_RED, GL_FLOAT},
        {PixelType::Float64, 8, GL_R32F, GL_RED, GL_DOUBLE},
        {PixelType::ComplexFloat32, 8, GL_RG32F, GL_RG, GL_FLOAT},
        {PixelType::ComplexFloat64, 16, GL_RG32F, GL_RG, GL_DOUBLE},
        {PixelType::RGB24, 3, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE},
        {PixelType::BGR24, 3, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE},
    };
    for (const auto& row : rows) {
        const auto& format = Types::GetPixelFormat(row.type);
        EXPECT_EQ(format.bytes, row.bytes) << row.type;
        EXPECT_EQ(format.textureFormat, row.textureFormat) << row.type;
        EXPECT_EQ(format.uploadFormat, row.uploadFormat) << row.type;
        EXPECT_EQ(format.uploadType, row.uploadType) << row.type;
    }
    // The unsupported types must already be refused when the buffer is constructed, before there
    // is any texture.
    for (int rejected : {11, 12, 14, 15, 17, 19, -1}) {
        try {
            Types::InitialBuffer buffer({4, 4}, static_cast<PixelType::type>(rejected));
            ADD_FAILURE() << rejected;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "SWITCH_PIXELENCODING_WITHCOMPLEX: Format not supported");
        }
    }
}

// Every supported type, through the first upload and through the streaming path, arrives in the
// texture as the texels of the texture's format (wide types narrowed, blue-green-red reordered).
TEST(DisplayBuffers, EveryPixelTypeReachesTheTexture)
{
    REQUIRE_GL_CONTEXT();
    // The reference is not const because Ref needs writable bytes; the loop keeps the temporary
    // vector alive.
    for (auto& c : UploadCases()) {
        SCOPED_TRACE(c.name);
        SharedBuffer first(c.image.size, c.image.type);
        // No Render has happened yet, so this lands in system memory and reaches the card with the
        // first upload.
        first.Update(c.image.Ref(), {0, 0, 2, 2});
        auto texture = first.Render();
        ASSERT_TRUE(texture);
        EXPECT_EQ(ReadBack(*texture), c.texels);

        SharedBuffer streamed(c.image.size, c.image.type);
        ASSERT_TRUE(streamed.Render());   // on the graphics card, nothing uploaded yet
        // Rectangles are left, top, right, bottom, with right and bottom excluded. The three
        // updates cover the top row, pixel (1, 1) and pixel (0, 1), so each pixel arrives once,
        // through both whole-row and part-row copies.
        streamed.Update(c.image.Ref(), {0, 0, 2, 1});   // whole rows
        streamed.Update(c.image.Ref(), {1, 1, 2, 2});   // one pixel
        streamed.Update(c.image.Ref(), {0, 1, 1, 2});
        texture = streamed.Render();
        EXPECT_EQ(ReadBack(*texture), c.texels);
        EXPECT_NO_THROW(GL::CheckError());
    }
}

TEST(DisplayBuffers, ValidAreaAndStates)
{
    REQUIRE_GL_CONTEXT();
    auto image = MakeImage<std::uint16_t>(PixelType::UInt16, 4, 3, std::vector<std::uint16_t>(12, 9));
    SharedBuffer buffer({4, 3}, PixelType::UInt16);
    EXPECT_EQ(buffer.GetValid(), (rectangle<unsigned int>{0, 0, 0, 0}));
    EXPECT_EQ(buffer.GetDescriptor(), GL::Descriptor({4, 3}, GL_R16, GL::ColorSpace::Default));
    buffer.Update(image.Ref(), {2, 1, 4, 3});
    // The valid area runs from the origin to the far corner of the update, so it can include
    // pixels that were not written, such as (0, 0) here. The smaller update that follows does not
    // shrink it.
    EXPECT_EQ(buffer.GetValid(), (rectangle<unsigned int>{0, 0, 4, 3}));
    buffer.Update(image.Ref(), {0, 0, 1, 1});
    EXPECT_EQ(buffer.GetValid(), (rectangle<unsigned int>{0, 0, 4, 3}));

    auto texture = buffer.Render();
    EXPECT_EQ(buffer.GetValid(), (rectangle<unsigned int>{0, 0, 4, 3}));
    EXPECT_EQ(buffer.Render(), texture);   // the same texture, shared

    // This is final for the buffer: a later Update is ignored without an error, Render gives no
    // texture, and the descriptor and valid area go back to their empty values.
    buffer.DeinitializeGL();
    buffer.Update(image.Ref(), {0, 0, 4, 3});
    EXPECT_EQ(buffer.Render(), nullptr);
    EXPECT_EQ(buffer.GetDescriptor(), GL::Descriptor());
    EXPECT_EQ(buffer.GetValid(), (rectangle<unsigned int>{0, 0, 0, 0}));

    SharedBuffer fresh({4, 3}, PixelType::UInt16);
    auto empty = fresh.Render();
    ASSERT_TRUE(empty);
    // 4 by 3 pixels of 2 bytes make 24 bytes, and they must be zero: rendering before any update
    // shows a cleared texture, not leftover memory.
    EXPECT_EQ(ReadBack(*empty), std::vector<std::uint8_t>(24, 0));

    auto finished = std::make_unique<GL::Texture>(GL::Descriptor({2, 2}, GL_R8, GL::ColorSpace::Default), false);
    // The id is taken before the move, because `finished` is null afterwards.
    const auto id = finished->Id();
    SharedBuffer fromTexture(std::move(finished));
    auto small = MakeImage<std::uint8_t>(PixelType::UInt8, 2, 2, {1, 2, 3, 4});
    fromTexture.Update(small.Ref(), {0, 0, 2, 2});   // ignored
    EXPECT_EQ(fromTexture.Render()->Id(), id);
    EXPECT_EQ(fromTexture.Render()->Id(), id);
    // The zeros show that the update with 1 to 4 did not reach the adopted texture.
    EXPECT_EQ(ReadBack(*fromTexture.Render()), std::vector<std::uint8_t>(4, 0));
    EXPECT_NO_THROW(GL::CheckError());
}

// Updates that do not fit the buffer are refused, in system memory and on the graphics card,
// instead of reading or writing past either buffer.
TEST(DisplayBuffers, UpdatesThatDoNotFitAreRefused)
{
    REQUIRE_GL_CONTEXT();
    auto wide = MakeImage<std::uint64_t>(PixelType::UInt64, 4, 4, std::vector<std::uint64_t>(16, ~0ULL));
    auto other = MakeImage<std::uint16_t>(PixelType::UInt16, 4, 4, std::vector<std::uint16_t>(16, 1));
    auto bigger = MakeImage<std::uint64_t>(PixelType::UInt64, 8, 4, std::vector<std::uint64_t>(32, 1));
    for (bool onCard : {false, true}) {
        SCOPED_TRACE(onCard ? "on the graphics card" : "in system memory");
        SharedBuffer buffer({4, 4}, PixelType::UInt64);
        if (onCard)
            buffer.Render();
        EXPECT_THROW(buffer.Update(wide.Ref(), {0, 0, 5, 4}), std::invalid_argument);
        // Left is beyond right here. In unsigned arithmetic the width 2 - 3 would become
        // 4294967295, so a check of the right edge alone would not catch it.
        EXPECT_THROW(buffer.Update(wide.Ref(), {3, 0, 2, 4}), std::invalid_argument);
        // The rectangle fits, but the pixels are 2 bytes wide where the buffer expects 8.
        EXPECT_THROW(buffer.Update(other.Ref(), {0, 0, 1, 1}), std::invalid_argument);
        // An image larger than the buffer is refused even for a rectangle inside both: the sizes
        // have to match.
        EXPECT_THROW(buffer.Update(bigger.Ref(), {0, 0, 1, 1}), std::invalid_argument);
        auto unsupported = wide.Ref();
        unsupported.pixel_type = static_cast<PixelType::type>(17);
        // An unknown pixel type gives a runtime_error, unlike the invalid_argument of the other
        // refusals.
        EXPECT_THROW(buffer.Update(unsupported, {0, 0, 1, 1}), std::runtime_error);
        // Refused updates leave the valid area as it was: nothing in system memory, and the full
        // width on the card, where Render had already made the whole buffer valid.
        EXPECT_EQ(buffer.GetValid().right, onCard ? 4u : 0u);

        // The buffer must still work after the refusals; the largest 64-bit values arrive as
        // 65535.
        buffer.Update(wide.Ref(), {0, 0, 4, 4});
        auto texture = buffer.Render();
        EXPECT_EQ(ReadBack(*texture), Bytes(std::vector<std::uint16_t>(16, 65535)));
    }
    EXPECT_NO_THROW(GL::CheckError());
}

TEST(DisplayBuffers, SuccessiveRoundsOfUpdatesEachReachTheTexture)
{
    REQUIRE_GL_CONTEXT();
    SharedBuffer buffer({2, 2}, PixelType::UInt8);
    // Moves the buffer to the card first, so the updates below are streamed into an existing
    // texture and not part of its first upload.
    buffer.Render();
    auto first = MakeImage<std::uint8_t>(PixelType::UInt8, 2, 2, {1, 2, 3, 4});
    auto second = MakeImage<std::uint8_t>(PixelType::UInt8, 2, 2, {9, 9, 9, 9});
    buffer.Update(first.Ref(), {0, 0, 2, 2});
    EXPECT_EQ(ReadBack(*buffer.Render()), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(ReadBack(*buffer.Render()), (std::vector<std::uint8_t>{1, 2, 3, 4}));   // nothing new
    buffer.Update(second.Ref(), {1, 1, 2, 2});
    // Just pixel (1, 1) changes to 9; the other three texels must survive from the earlier round.
    EXPECT_EQ(ReadBack(*buffer.Render()), (std::vector<std::uint8_t>{1, 2, 3, 9}));
    buffer.Update(second.Ref(), {0, 0, 2, 1});
    EXPECT_EQ(ReadBack(*buffer.Render()), (std::vector<std::uint8_t>{9, 9, 3, 9}));
}

// An upload the driver refuses is reported by Render, not dropped.
TEST(DisplayBuffers, ARefusedUploadIsReported)
{
    REQUIRE_GL_CONTEXT();
    SharedBuffer buffer({2, 2}, PixelType::UInt8);
    const GLuint id = buffer.Render()->Id();
    glDeleteTextures(1, &id);   // the texture loses its storage behind the buffer's back
    auto image = MakeImage<std::uint8_t>(PixelType::UInt8, 2, 2, {1, 2, 3, 4});
    // Update stands outside the try block: it has to accept the pixels, and the failure is
    // expected from the Render that uploads them.
    buffer.Update(image.Ref(), {0, 0, 2, 2});
    try {
        buffer.Render();
        ADD_FAILURE() << "the refused upload went unnoticed";
    } catch (const GL::Error& e) {
        EXPECT_EQ(e.GetErrorCode(), GL_INVALID_OPERATION);
    }
    // Render has already taken the error out of GL's queue, so nothing is left to be blamed on a
    // later call.
    EXPECT_EQ(glGetError(), 0u);
}

TEST(DisplayBuffers, StridedImagesAreReadPixelByPixel)
{
    REQUIRE_GL_CONTEXT();
    // Every other byte of a 3 by 2 image, rows padded to 8 bytes.
    std::vector<std::uint8_t> raw(16, 0);
    const std::uint8_t values[6] = {10, 20, 30, 40, 50, 60};
    // The pixel at x = 2, y = 1 goes to byte 1 * 8 + 2 * 2 = 12 and holds 60. The bytes in between
    // stay 0.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            raw[y * 8 + x * 2] = values[y * 3 + x];
    // The pixel stride of 2 and the row stride of 8 are given separately. A copy that took the
    // source as packed would pick up the zeros in between.
    const dynamic_image_ref image{PixelType::UInt8, {3, 2}, 0, 2, 8, raw.data()};
    for (bool onCard : {false, true}) {
        SharedBuffer buffer({3, 2}, PixelType::UInt8);
        if (onCard)
            buffer.Render();
        buffer.Update(image, {0, 0, 3, 2});
        EXPECT_EQ(ReadBack(*buffer.Render()), std::vector<std::uint8_t>(values, values + 6)) << onCard;
    }
}

// A large update given a band runner is copied in bands, each band once, and reaches every pixel
// of its rectangle and none beside it: whole rows, part rows, a strided source, in system memory
// and on the graphics card. A small one is copied in one piece without the runner.
TEST(DisplayBuffers, LargeUpdatesCopiedInBandsReachEveryPixelOfTheirRectangleOnce)
{
    REQUIRE_GL_CONTEXT();
    struct Row {
        const char* name;
        unsigned int width, height;
        rectangle<unsigned int> r;
        unsigned int stride;   // in pixels: 1 packed, 2 every other pixel
        bool onCard;
        unsigned int bands;    // how many bands the runner is asked for
    };
    // Bands are the copied bytes divided by 262,144, rounded down: 4,218,880 gives 16 and
    // 3,679,200 gives 14. Source gaps do not count, so the strided rows still use 2 bytes per
    // pixel. 4096 x 2048 would give 64 and is capped at 32. 500 x 500 comes to a single band,
    // which is copied directly, hence the 0.
    const Row rows[] = {
        // One band per whole quarter mebibyte of the rectangle, at most 32: 4,218,880 bytes.
        {"whole rows, 2048 x 1030, in memory", 2048, 1030, {0, 0, 2048, 1030}, 1, false, 16},
        {"whole rows, 2048 x 1030, on the card", 2048, 1030, {0, 0, 2048, 1030}, 1, true, 16},
        // 1800 x 1022 pixels of 2 bytes: 3,679,200 bytes.
        {"part rows, 2048 x 1030, in memory", 2048, 1030, {100, 7, 1900, 1029}, 1, false, 14},
        {"part rows, 2048 x 1030, on the card", 2048, 1030, {100, 7, 1900, 1029}, 1, true, 14},
        // 1494 x 1399 pixels: 4,180,212 bytes.
        {"every other pixel, 1500 x 1400, in memory", 1500, 1400, {3, 1, 1497, 1400}, 2, false, 15},
        {"every other pixel, 1500 x 1400, on the card", 1500, 1400, {3, 1, 1497, 1400}, 2, true, 15},
        {"whole rows, 4096 x 1024, on the card", 4096, 1024, {0, 0, 4096, 1024}, 1, true, 32},
        {"whole rows, 4096 x 2048, in memory: no more than 32 bands", 4096, 2048, {0, 0, 4096, 2048}, 1, false, 32},
        {"under a mebibyte, 700 x 700, in memory", 700, 700, {0, 0, 700, 700}, 1, false, 3},
        {"under half a mebibyte, 500 x 500, in memory", 500, 500, {0, 0, 500, 500}, 1, false, 0},
    };
    // Neighbours differ by 7 across and 13 down, so a copy shifted by one pixel or row shows.
    // Larger sums wrap to 16 bits, in the source and the expectation alike.
    const auto value = [](unsigned int x, unsigned int y) { return static_cast<std::uint16_t>(x * 7 + y * 13 + 1); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // In strided rows the gaps keep 0xDEAD, which would turn up in the result if the stride
        // were ignored.
        std::vector<std::uint16_t> source(std::size_t(row.width) * row.height * row.stride, 0xDEAD);
        for (unsigned int y = 0; y < row.height; ++y)
            for (unsigned int x = 0; x < row.width; ++x)
                source[(std::size_t(y) * row.width + x) * row.stride] = value(x, y);
        const auto pixel = std::ptrdiff_t(sizeof(std::uint16_t) * row.stride);
        const dynamic_image_ref image{PixelType::UInt16, {row.width, row.height}, 0, pixel, pixel * row.width, source.data()};
        const std::vector<std::uint16_t> background(std::size_t(row.width) * row.height, 5);
        const dynamic_image_ref backgroundImage{PixelType::UInt16, {row.width, row.height}, 0, 2, 2 * std::ptrdiff_t(row.width),
                                                const_cast<std::uint16_t*>(background.data())};

        SharedBuffer buffer({row.width, row.height}, PixelType::UInt16);
        // Fills the whole buffer with 5 first, so that a write beside the rectangle can be told
        // from an untouched pixel. In the card rows, the Render that follows sends the tested
        // update down the streaming path.
        buffer.Update(backgroundImage, {0, 0, row.width, row.height});
        if (row.onCard)
            buffer.Render();
        unsigned int asked = 0;
        std::vector<int> runs;
        // The runner has to call `band` once for each index below `bands` and return after the
        // last has finished. The bands may run at the same time and in any order.
        buffer.Update(image, row.r, [&](unsigned int bands, const std::function<void(unsigned int)>& band) {
            asked = bands;
            // Sized before the threads start, so each thread changes its own element and no lock
            // is needed.
            runs.assign(bands, 0);
            std::vector<std::thread> threads;
            for (unsigned int b = 0; b < bands; ++b)
                threads.emplace_back([&, b] {
                    band(b);
                    ++runs[b];
                });
            // Joining here keeps `band` and the captured locals alive for as long as a thread uses
            // them.
            for (auto& thread : threads)
                thread.join();
        });
        EXPECT_EQ(asked, row.bands);
        // When the runner is not called, `asked` stays 0 and `runs` stays empty, which matches the
        // row that expects 0 bands.
        EXPECT_EQ(runs, std::vector<int>(row.bands, 1));

        std::vector<std::uint8_t> bytes;
        if (row.onCard) {
            bytes = ReadBack(*buffer.Render());
        } else {
            // In system memory there is no texture to read, and Render would move the buffer to
            // the card, so the pixels are fetched with CopyPixels.
            dynamic_image_ref copied;
            ASSERT_TRUE(buffer.CopyPixels(bytes, copied));
        }
        ASSERT_EQ(bytes.size(), std::size_t(row.width) * row.height * 2);
        std::size_t wrong = 0;
        for (unsigned int y = 0; y < row.height; ++y)
            for (unsigned int x = 0; x < row.width; ++x) {
                std::uint16_t held;
                // Copies the two bytes out because `bytes` is a byte array, and reading it through
                // a 16-bit pointer would break the aliasing rules.
                std::memcpy(&held, bytes.data() + (std::size_t(y) * row.width + x) * 2, 2);
                const bool inside = x >= row.r.left && x < row.r.right && y >= row.r.top && y < row.r.bottom;
                const std::uint16_t expected = inside ? value(x, y) : 5;
                // `wrong` grows on mismatches alone, because && stops at an equal pixel. The first
                // three are reported one by one and the rest just counted, since a broken band
                // could spoil hundreds of thousands.
                if (held != expected && ++wrong <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << held << ", not " << expected;
            }
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_NO_THROW(GL::CheckError());
}

} // namespace DisplayBufferTests
