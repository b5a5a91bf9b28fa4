// Raw images made by the factory from a description: strides, zeroed pixels, the size object and
// refused descriptions.
#include "pixelbank/Pixelbank.h"
#include "MetadataLib/ComTypes.h"

#include <atlbase.h>
#include <objbase.h>

#include <gtest/gtest.h>

namespace RawImageTests {

struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

ATL::CComPtr<Pixelbank::IRawImageFormat> Describe(LONG w, LONG h, LONG bits, LONG enc, LONGLONG pixelStride, LONGLONG rowStride)
{
    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    EXPECT_EQ(CoCreateInstance(Pixelbank::CLSID_RawImageFormat, nullptr, CLSCTX_ALL, __uuidof(Pixelbank::IRawImageFormat),
                               reinterpret_cast<void**>(&format)), S_OK);
    format->put_Width(w);
    format->put_Height(h);
    format->put_BitsPerPixel(bits);
    format->put_Encoding(enc);
    format->put_PixelStride(pixelStride);
    format->put_RowStride(rowStride);
    return format;
}

TEST(RawImages, TheFactoryMakesZeroedImagesWithTheDescribedLayout)
{
    Mta mta;
    ATL::CComPtr<Pixelbank::IRawImageFactory> factory;
    ASSERT_EQ(CoCreateInstance(Pixelbank::CLSID_RawImageFactory, nullptr, CLSCTX_ALL, __uuidof(Pixelbank::IRawImageFactory),
                               reinterpret_cast<void**>(&factory)), S_OK);
    struct Row {
        const char* name;
        LONG w, h, bits, enc;
        LONGLONG pixelStride, rowStride;
        LONG mode;
        LONGLONG expectPixel, expectRow;
    };
    const Row rows[] = {
        {"float packed", 512, 256, 32, 2, 4, 2048, 2, 4, 2048},
        {"24-bit colour", 10, 3, 24, 3, 0, 0, 1, 3, 30},
        {"padded rows kept in mode 2", 10, 4, 16, 0, 2, 32, 2, 2, 32},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        ASSERT_EQ(factory->CreateImage(Describe(row.w, row.h, row.bits, row.enc, row.pixelStride, row.rowStride), row.mode, &image), S_OK);
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        ASSERT_EQ(PixelbankStandIn::ReadLayout(image, layout, &pixels), S_OK);
        EXPECT_EQ(layout.pixelStride, row.expectPixel);
        EXPECT_EQ(layout.rowStride, row.expectRow);
        for (LONGLONG i = 0; i < layout.rowStride * layout.height; ++i)
            ASSERT_EQ(pixels[i], 0);
        ATL::CComPtr<IUnknown> sizeUnknown;
        ASSERT_EQ(image->get_Size(&sizeUnknown), S_OK);
        ATL::CComQIPtr<QyrComTypesLib::ISize2DInt> size(sizeUnknown);
        LONG w = 0, h = 0;
        size->get_Width(&w);
        size->get_Height(&h);
        EXPECT_EQ(w, row.w);
        EXPECT_EQ(h, row.h);
    }
    ATL::CComPtr<Pixelbank::IRawImage2> refused;
    EXPECT_EQ(factory->CreateImage(Describe(0, 4, 16, 0, 0, 0), 1, &refused), E_INVALIDARG);
    EXPECT_EQ(factory->CreateImage(Describe(4, 4, 12, 0, 0, 0), 1, &refused), E_INVALIDARG);
    EXPECT_EQ(factory->CreateImage(Describe(4, 4, 16, 0, 2, 4), 2, &refused), E_INVALIDARG);   // rows overlap
    EXPECT_EQ(factory->CreateImage(nullptr, 1, &refused), E_POINTER);
}

} // namespace RawImageTests
