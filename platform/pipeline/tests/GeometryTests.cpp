// Geometry filters as invariants: a cut equals the source pixels, 2:1 scaling averages 2×2
// blocks for every scalar pixel type, rotation by 0 is the identity and by π/2 a transpose plus
// flip that turns the image counter-clockwise on screen; complex and colour pixels are turned and scaled component by component; a turn of pixels
// that are not square resamples the specimen, not the pixel grid; bad settings are refused.
#include "NumericTestSupport.h"
#include "PixelKinds.h"

#include "MetadataCom/MetadataConversion.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace PipelineTests {

// Reads pixel (x, y) of a scalar image as double.
double Pixel(Pixelbank::IRawImage2* image, LONG x, LONG y)
{
    PixelbankStandIn::RawImageLayout l;
    BYTE* p = nullptr;
    PixelbankStandIn::ReadLayout(image, l, &p);
    const BYTE* at = p + l.dataOffset + y * l.rowStride + x * l.pixelStride;
    auto load = [&](auto tag) {
        decltype(tag) v;
        std::memcpy(&v, at, sizeof v);
        return static_cast<double>(v);
    };
    switch (l.encoding * 1000 + l.bitsPerPixel) {
    case 8: return load(uint8_t{});
    case 16: return load(uint16_t{});
    case 32: return load(uint32_t{});
    case 64: return load(uint64_t{});
    case 1008: return load(int8_t{});
    case 1016: return load(int16_t{});
    case 1032: return load(int32_t{});
    case 1064: return load(int64_t{});
    case 2032: return load(float{});
    case 2064: return load(double{});
    }
    ADD_FAILURE() << "unexpected pixel type";
    return 0;
}

void SetPixel(Pixelbank::IRawImage2* image, LONG x, LONG y, double value)
{
    PixelbankStandIn::RawImageLayout l;
    BYTE* p = nullptr;
    PixelbankStandIn::ReadLayout(image, l, &p);
    BYTE* at = p + l.dataOffset + y * l.rowStride + x * l.pixelStride;
    auto store = [&](auto v) { std::memcpy(at, &v, sizeof v); };
    switch (l.encoding * 1000 + l.bitsPerPixel) {
    case 8: store(static_cast<uint8_t>(value)); break;
    case 16: store(static_cast<uint16_t>(value)); break;
    case 32: store(static_cast<uint32_t>(value)); break;
    case 64: store(static_cast<uint64_t>(value)); break;
    case 1008: store(static_cast<int8_t>(value)); break;
    case 1016: store(static_cast<int16_t>(value)); break;
    case 1032: store(static_cast<int32_t>(value)); break;
    case 1064: store(static_cast<int64_t>(value)); break;
    case 2032: store(static_cast<float>(value)); break;
    case 2064: store(value); break;
    }
}

LONG WidthOf(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout l;
    PixelbankStandIn::ReadLayout(image, l, nullptr);
    return l.width;
}

LONG HeightOf(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout l;
    PixelbankStandIn::ReadLayout(image, l, nullptr);
    return l.height;
}

// Sends one image through a filter into a snapshot and returns what came out (null for none).
template <typename Filter>
ATL::CComPtr<Pixelbank::IRawImage2> Through(Filter* filter, Pixelbank::IRawImage2* image)
{
    ATL::CComPtr<Pixelbank::IRawImage2> result;
    SendThrough(filter, image)->get_Image(&result);
    return result;
}

// Sets the scale filter's size.
template <typename Filter>
HRESULT ScaleTo(Filter* scale, LONG width, LONG height)
{
    auto size = Create<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(width);
    size->put_Height(height);
    return scale->put_Size(size);
}

class Geometry : public ::testing::Test {
protected:
    MtaScope mta;
};

TEST_F(Geometry, ACutEqualsTheSourcePixelsAndIsClampedToTheFrame)
{
    struct Row {
        const char* name;
        bool fractions;
        double area[4];                   // left, top, right, bottom
        LONG left, top, width, height;   // expected, in pixels of a 20 × 10 frame
    };
    const Row rows[] = {
        {"scan area inside", false, {3, 2, 8, 6}, 3, 2, 5, 4},
        {"scan area over the edge", false, {15, 8, 25, 18}, 15, 8, 5, 2},
        {"crop fractions", true, {0.25, 0.5, 0.75, 1.0}, 5, 5, 10, 5},
        // A box drawn as a line (a crop keeps it 0.001 wide) keeps the column it lies on.
        {"crop narrower than a pixel", true, {0.5, 0.25, 0.501, 0.75}, 10, 3, 1, 5},
        {"crop lower than a pixel at the bottom", true, {0.1, 0.999, 0.3, 1.0}, 2, 9, 4, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto cut = Create<Strainex::ICutFilter>(Strainex::CLSID_CutFilter);
        if (row.fractions) {
            auto area = Create<QyrComTypesLib::IRectangleFloat>(QyrComTypesLib::CLSID_RectangleFloat);
            area->put_Left(row.area[0]);
            area->put_Top(row.area[1]);
            area->put_Right(row.area[2]);
            area->put_Bottom(row.area[3]);
            ASSERT_EQ(cut->put_CropArea(area), S_OK);
        } else {
            auto area = Create<QyrComTypesLib::IRectangleInt>(QyrComTypesLib::CLSID_RectangleInt);
            area->put_Left(static_cast<LONG>(row.area[0]));
            area->put_Top(static_cast<LONG>(row.area[1]));
            area->put_Right(static_cast<LONG>(row.area[2]));
            area->put_Bottom(static_cast<LONG>(row.area[3]));
            ASSERT_EQ(cut->put_ScanArea(area), S_OK);
        }
        auto source = Image16(20, 10, 3);
        auto result = Through(cut.p, source);
        ASSERT_TRUE(result);
        ASSERT_EQ(WidthOf(result), row.width);
        ASSERT_EQ(HeightOf(result), row.height);
        for (LONG y = 0; y < row.height; ++y)
            for (LONG x = 0; x < row.width; ++x)
                ASSERT_EQ(Pixel(result, x, y), Pixel(source, x + row.left, y + row.top));
        EXPECT_EQ(Pixel(source, 0, 0), 3);   // the received pixels are untouched
    }
}

TEST_F(Geometry, BadAreasAndSizesAreRefused)
{
    auto cut = Create<Strainex::ICutFilter>(Strainex::CLSID_CutFilter);
    auto crop = Create<QyrComTypesLib::IRectangleFloat>(QyrComTypesLib::CLSID_RectangleFloat);
    crop->put_Right(std::nan(""));
    crop->put_Bottom(1);
    EXPECT_EQ(cut->put_CropArea(crop), E_INVALIDARG);
    crop->put_Left(0.5);
    crop->put_Right(0.25);   // right of the left edge is required
    EXPECT_EQ(cut->put_CropArea(crop), E_INVALIDARG);
    EXPECT_EQ(cut->put_ScanArea(nullptr), E_POINTER);
    auto scale = Create<Strainex::IScaleFilter>(Strainex::CLSID_ScaleFilter);
    auto size = Create<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(-4);
    size->put_Height(4);
    EXPECT_EQ(scale->put_Size(size), E_INVALIDARG);
    auto rotation = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
    EXPECT_EQ(rotation->put_Angle(std::numeric_limits<double>::infinity()), E_INVALIDARG);
    EXPECT_EQ(rotation->put_CropMode(3), E_INVALIDARG);

    // A cut area outside the frame passes nothing, and the filter goes on with the next area.
    auto area = Create<QyrComTypesLib::IRectangleInt>(QyrComTypesLib::CLSID_RectangleInt);
    area->put_Left(100);
    area->put_Right(104);
    area->put_Bottom(4);
    ASSERT_EQ(cut->put_ScanArea(area), S_OK);
    EXPECT_EQ(Through(cut.p, Image16(8, 8, 0)).p, nullptr);
    area->put_Left(0);
    area->put_Right(4);
    ASSERT_EQ(cut->put_ScanArea(area), S_OK);
    EXPECT_TRUE(Through(cut.p, Image16(8, 8, 0)));
}

TEST_F(Geometry, HalvingAveragesTwoByTwoBlocksForEveryScalarType)
{
    struct Kind {
        LONG encoding, bits;
    };
    const Kind kinds[] = {{0, 8}, {0, 16}, {0, 32}, {0, 64}, {1, 8}, {1, 16}, {1, 32}, {1, 64}, {2, 32}, {2, 64}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(testing::Message() << "encoding " << kind.encoding << ", " << kind.bits << " bits");
        ATL::CComPtr<Pixelbank::IRawImage2> source;
        ASSERT_EQ(PixelbankStandIn::CreatePackedImage(8, 6, kind.bits, kind.encoding, &source), S_OK);
        for (LONG y = 0; y < 6; ++y)
            for (LONG x = 0; x < 8; ++x)
                SetPixel(source, x, y, (x * 3 + y * 5) % 17 * 4);   // block sums stay divisible by 4
        auto scale = Create<Strainex::IScaleFilter>(Strainex::CLSID_ScaleFilter);
        ASSERT_EQ(ScaleTo(scale.p, 4, 3), S_OK);
        auto result = Through(scale.p, source);
        ASSERT_TRUE(result);
        ASSERT_EQ(WidthOf(result), 4);
        ASSERT_EQ(HeightOf(result), 3);
        for (LONG y = 0; y < 3; ++y)
            for (LONG x = 0; x < 4; ++x) {
                const double mean = (Pixel(source, 2 * x, 2 * y) + Pixel(source, 2 * x + 1, 2 * y) +
                                     Pixel(source, 2 * x, 2 * y + 1) + Pixel(source, 2 * x + 1, 2 * y + 1)) / 4;
                ASSERT_NEAR(Pixel(result, x, y), mean, kind.encoding == 2 ? 1e-4 : 0.5) << x << ", " << y;
            }
    }
}

TEST_F(Geometry, DoublingInterpolatesBetweenPixelCentres)
{
    ATL::CComPtr<Pixelbank::IRawImage2> source;
    ASSERT_EQ(PixelbankStandIn::CreatePackedImage(2, 1, 32, 2, &source), S_OK);
    SetPixel(source, 0, 0, 0);
    SetPixel(source, 1, 0, 4);
    auto scale = Create<Strainex::IScaleFilter>(Strainex::CLSID_ScaleFilter);
    auto size = Create<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(4);
    size->put_Height(1);
    ASSERT_EQ(scale->put_Size(size), S_OK);
    auto result = Through(scale.p, source);
    ASSERT_TRUE(result);
    const double expected[] = {0, 1, 3, 4};   // centres at -0.25, 0.25, 0.75, 1.25 source pixels, clamped at the edges
    for (LONG x = 0; x < 4; ++x)
        EXPECT_NEAR(Pixel(result, x, 0), expected[x], 1e-6) << x;
}

TEST_F(Geometry, RotationByZeroIsTheIdentityAndByAQuarterTurnCounterClockwiseATransposePlusFlip)
{
    auto source = Image16(5, 3, 10);
    struct Row {
        const char* name;
        double angle;
        LONG mode;
    };
    for (const Row& row : {Row{"zero, keep size", 0.0, 0}, Row{"zero, whole image", 0.0, 1}, Row{"zero, inscribed", 0.0, 2}}) {
        SCOPED_TRACE(row.name);
        auto rotation = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
        ASSERT_EQ(rotation->put_Angle(row.angle), S_OK);
        ASSERT_EQ(rotation->put_CropMode(row.mode), S_OK);
        auto result = Through(rotation.p, source);
        ASSERT_TRUE(result);
        ASSERT_EQ(WidthOf(result), 5);
        ASSERT_EQ(HeightOf(result), 3);
        for (LONG y = 0; y < 3; ++y)
            for (LONG x = 0; x < 5; ++x)
                ASSERT_EQ(Pixel(result, x, y), Pixel(source, x, y));
    }
    auto rotation = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
    ASSERT_EQ(rotation->put_Interpolate(1), S_OK);
    ASSERT_EQ(rotation->put_Angle(std::numbers::pi / 2), S_OK);
    ASSERT_EQ(rotation->put_CropMode(1), S_OK);
    auto turned = Through(rotation.p, source);
    ASSERT_TRUE(turned);
    ASSERT_EQ(WidthOf(turned), 3);
    ASSERT_EQ(HeightOf(turned), 5);
    // Counter-clockwise on screen (y down): the source's top row, read from its right end, is the
    // turned image's left column read from the top.
    for (LONG y = 0; y < 5; ++y)
        for (LONG x = 0; x < 3; ++x)
            ASSERT_EQ(Pixel(turned, x, y), Pixel(source, 4 - y, x)) << x << ", " << y;
}

TEST_F(Geometry, CropModesFrameTheTurnedImage)
{
    struct Row {
        LONG mode;
        LONG width, height;
    };
    // A 100 × 50 image turned by 30 degrees.
    for (const Row& row : {Row{0, 100, 50}, Row{1, 112, 94}, Row{2, 53, 26}}) {
        SCOPED_TRACE(row.mode);
        auto rotation = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
        rotation->put_Angle(std::numbers::pi / 6);
        rotation->put_CropMode(row.mode);
        auto result = Through(rotation.p, Image16(100, 50, 0));
        ASSERT_TRUE(result);
        EXPECT_EQ(WidthOf(result), row.width);
        EXPECT_EQ(HeightOf(result), row.height);
    }
}

// A pixel type of several components: its encoding, bits, and the size of one component.
struct ComponentKind {
    const char* name;
    LONG encoding, bits;
    int components;
    bool floating;   // components are floats (4 or 8 bytes), else bytes
};

const ComponentKind kComponentKinds[] = {
    {"complex64", 10, 64, 2, true},
    {"complex128", 10, 128, 2, true},
    {"RGB24", 3, 24, 3, false},
    {"BGR24", 5, 24, 3, false},
    {"RGBA32", 4, 32, 4, false},
};

double Component(Pixelbank::IRawImage2* image, const ComponentKind& kind, LONG x, LONG y, int k)
{
    PixelbankStandIn::RawImageLayout l;
    BYTE* p = nullptr;
    PixelbankStandIn::ReadLayout(image, l, &p);
    const int bytes = kind.bits / 8 / kind.components;
    const BYTE* at = p + l.dataOffset + y * l.rowStride + x * l.pixelStride + k * bytes;
    if (!kind.floating)
        return *at;
    if (bytes == 4) {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
    double v;
    std::memcpy(&v, at, 8);
    return v;
}

ATL::CComPtr<Pixelbank::IRawImage2> ComponentImage(const ComponentKind& kind, LONG width, LONG height,
                                                   const std::function<double(LONG, LONG, int)>& value)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, kind.bits, kind.encoding, &image), S_OK);
    PixelbankStandIn::RawImageLayout l;
    BYTE* p = nullptr;
    PixelbankStandIn::ReadLayout(image, l, &p);
    const int bytes = kind.bits / 8 / kind.components;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            for (int k = 0; k < kind.components; ++k) {
                BYTE* at = p + y * l.rowStride + x * l.pixelStride + k * bytes;
                const double v = value(x, y, k);
                if (!kind.floating) {
                    *at = static_cast<BYTE>(v);
                } else if (bytes == 4) {
                    const float f = static_cast<float>(v);
                    std::memcpy(at, &f, 4);
                } else {
                    std::memcpy(at, &v, 8);
                }
            }
    return image;
}

// Each component keeps its own values through a quarter turn, a halving and a cut; an unturned
// frame passes as it came. Values are multiples of 4 below 256, so block means are exact.
TEST_F(Geometry, ComplexAndColourPixelsAreTurnedScaledAndCutComponentByComponent)
{
    const auto value = [](LONG x, LONG y, int k) { return static_cast<double>(((x * 3 + y * 5 + k * 7) % 16) * 4 + k); };
    for (const ComponentKind& kind : kComponentKinds) {
        SCOPED_TRACE(kind.name);
        auto source = ComponentImage(kind, 6, 4, value);

        auto rotation = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
        ASSERT_EQ(rotation->put_CropMode(1), S_OK);
        auto unturned = Through(rotation.p, source);
        EXPECT_EQ(unturned.p, source.p) << "an unturned frame passes as it came";
        ASSERT_EQ(rotation->put_Angle(std::numbers::pi / 2), S_OK);
        auto turned = Through(rotation.p, source);
        ASSERT_TRUE(turned) << "the turned frame is passed on";
        ASSERT_EQ(WidthOf(turned), 4);
        ASSERT_EQ(HeightOf(turned), 6);
        for (LONG y = 0; y < 6; ++y)
            for (LONG x = 0; x < 4; ++x)
                for (int k = 0; k < kind.components; ++k)
                    ASSERT_EQ(Component(turned, kind, x, y, k), value(5 - y, x, k)) << x << ", " << y << ", " << k;

        auto scale = Create<Strainex::IScaleFilter>(Strainex::CLSID_ScaleFilter);
        ASSERT_EQ(ScaleTo(scale.p, 3, 2), S_OK);
        auto halved = Through(scale.p, source);
        ASSERT_TRUE(halved) << "the halved frame is passed on";
        for (LONG y = 0; y < 2; ++y)
            for (LONG x = 0; x < 3; ++x)
                for (int k = 0; k < kind.components; ++k) {
                    const double mean = (value(2 * x, 2 * y, k) + value(2 * x + 1, 2 * y, k) + value(2 * x, 2 * y + 1, k) +
                                         value(2 * x + 1, 2 * y + 1, k)) / 4;
                    ASSERT_NEAR(Component(halved, kind, x, y, k), mean, kind.floating ? 1e-5 : 0.5) << x << ", " << y << ", " << k;
                }

        auto cut = Create<Strainex::ICutFilter>(Strainex::CLSID_CutFilter);
        auto area = Create<QyrComTypesLib::IRectangleInt>(QyrComTypesLib::CLSID_RectangleInt);
        area->put_Left(1);
        area->put_Top(1);
        area->put_Right(4);
        area->put_Bottom(3);
        ASSERT_EQ(cut->put_ScanArea(area), S_OK);
        auto part = Through(cut.p, source);
        ASSERT_TRUE(part);
        for (LONG y = 0; y < 2; ++y)
            for (LONG x = 0; x < 3; ++x)
                for (int k = 0; k < kind.components; ++k)
                    ASSERT_EQ(Component(part, kind, x, y, k), value(x + 1, y + 1, k));
    }
    // Pixels whose components have no number format known here (the complex encoding 12) are
    // turned by a quarter turn, whole, and refused with the reason by a turn that interpolates.
    ATL::CComPtr<Pixelbank::IRawImage2> unknown;
    ASSERT_EQ(PixelbankStandIn::CreatePackedImage(4, 4, 64, 12, &unknown), S_OK);
    auto rotation = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
    ASSERT_EQ(rotation->put_Angle(std::numbers::pi / 2), S_OK);
    EXPECT_TRUE(Through(rotation.p, unknown));
    auto interpolating = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
    Advised refusals(interpolating, __uuidof(Strainex::IFrameRefusalEvents));
    ASSERT_EQ(interpolating->put_Angle(0.5), S_OK);
    EXPECT_EQ(Through(interpolating.p, unknown).p, nullptr);
    const auto reasons = PixelKinds::Reasons(*refusals.sink);
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_NE(reasons[0].find(L"encoding 12 (64 bits)"), std::wstring::npos);
}

// One table over every pixel type the data model carries and the frame shapes a user meets (even,
// odd, one pixel wide or high): a turn by 0.30 rad (bilinear) followed by a cut, a quarter turn
// and a 2 x 2 binning. Each numeric component holds a linear function of the position, so the
// truth of a bilinear turn is that function at the source point (the output point turned back
// about the frame's centre, clockwise on screen, since the content turns counter-clockwise), and
// that of a binning the mean of the block's four values; a quarter turn moves every pixel's bytes
// unchanged, whatever they hold.
TEST_F(Geometry, EveryPixelTypeOfTheDataModelIsTurnedBinnedAndCut)
{
    using namespace PixelKinds;
    struct Shape {
        LONG width, height;
    };
    const Shape shapes[] = {{16, 12}, {7, 5}, {1, 8}, {8, 1}};
    const double angle = 0.30;
    for (const Kind& kind : AllKinds()) {
        for (const Shape shape : shapes) {
            SCOPED_TRACE(testing::Message() << kind.name << ", " << shape.width << " x " << shape.height);
            // Each row on its own: a failed row ends only itself.
            [&] {
            const LONG W = shape.width, H = shape.height;
            auto source = MakeImage(kind, W, H);
            ASSERT_TRUE(source);
            // Integers are rounded to the nearest value; floats keep their own precision.
            const double tolerance = kind.integer() ? 0.5 + 1e-6 : 1e-5 * (std::fabs(kind.base) + std::fabs(kind.step) + 10);

            // A turn by 0.30 rad, then a cut of the frame's middle.
            auto rotation = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
            ASSERT_EQ(rotation->put_Angle(angle), S_OK);
            auto cut = Create<Strainex::ICutFilter>(Strainex::CLSID_CutFilter);
            auto area = Create<QyrComTypesLib::IRectangleInt>(QyrComTypesLib::CLSID_RectangleInt);
            const LONG left = W / 4, top = H / 4, right = std::max(left + 1, W - W / 4), bottom = std::max(top + 1, H - H / 4);
            area->put_Left(left);
            area->put_Top(top);
            area->put_Right(right);
            area->put_Bottom(bottom);
            ASSERT_EQ(cut->put_ScanArea(area), S_OK);
            {
                Advised refusals(rotation, __uuidof(Strainex::IFrameRefusalEvents));
                Chain chain(rotation.p, cut.p);
                auto turned = chain.Run(source);
                if (!kind.numeric()) {
                    EXPECT_FALSE(turned) << "a turn that interpolates components of no known number format";
                    ExpectRefusalNaming(*refusals.sink, kind);
                } else {
                    EXPECT_TRUE(Reasons(*refusals.sink).empty());
                    ASSERT_TRUE(turned) << "the turned crop is passed on";
                    ASSERT_EQ(LayoutOf(turned).width, right - left);
                    ASSERT_EQ(LayoutOf(turned).height, bottom - top);
                    ASSERT_EQ(LayoutOf(turned).encoding, kind.encoding);
                    ASSERT_EQ(LayoutOf(turned).bitsPerPixel, kind.bits);
                    const double c = std::cos(angle), s = std::sin(angle), cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
                    for (LONG y = 0; y < bottom - top; ++y)
                        for (LONG x = 0; x < right - left; ++x) {
                            const double dx = x + left - cx, dy = y + top - cy;
                            const double sx = c * dx - s * dy + cx, sy = s * dx + c * dy + cy;
                            for (int k = 0; k < kind.components; ++k) {
                                const double got = ComponentOf(kind, turned, x, y, k);
                                if (sx < -0.5 || sy < -0.5 || sx > W - 0.5 || sy > H - 0.5)
                                    ASSERT_EQ(got, 0) << "outside the source at " << x << ", " << y;
                                else if (sx >= 0 && sy >= 0 && sx <= W - 1 && sy <= H - 1)
                                    ASSERT_NEAR(got, kind.Value(sx, sy, k), tolerance) << x << ", " << y << ", " << k;
                            }
                        }
                }
            }

            // A quarter turn: the source's top row, read from its right end, becomes the left
            // column read from the top; every pixel's bytes as they were.
            auto quarter = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
            ASSERT_EQ(quarter->put_Angle(std::numbers::pi / 2), S_OK);
            ASSERT_EQ(quarter->put_CropMode(1), S_OK);
            {
                Chain chain(quarter.p);
                auto turned = chain.Run(source);
                ASSERT_TRUE(turned) << "the quarter turn is passed on";
                ASSERT_EQ(LayoutOf(turned).width, H);
                ASSERT_EQ(LayoutOf(turned).height, W);
                for (LONG y = 0; y < W; ++y)
                    for (LONG x = 0; x < H; ++x)
                        ASSERT_TRUE(SameBytes(kind, turned, x, y, source, W - 1 - y, x)) << x << ", " << y;
            }

            // A 2 x 2 binning (an axis of one pixel stays one pixel).
            if ((W % 2 != 0 && W != 1) || (H % 2 != 0 && H != 1))
                return;
            const LONG bw = W == 1 ? 1 : W / 2, bh = H == 1 ? 1 : H / 2;
            auto scale = Create<Strainex::IScaleFilter>(Strainex::CLSID_ScaleFilter);
            ASSERT_EQ(ScaleTo(scale.p, bw, bh), S_OK);
            Advised refusals(scale, __uuidof(Strainex::IFrameRefusalEvents));
            Chain chain(scale.p);
            auto binned = chain.Run(source);
            if (!kind.numeric()) {
                EXPECT_FALSE(binned) << "a binning that averages components of no known number format";
                ExpectRefusalNaming(*refusals.sink, kind);
                return;
            }
            EXPECT_TRUE(Reasons(*refusals.sink).empty());
            ASSERT_TRUE(binned) << "the binned frame is passed on";
            ASSERT_EQ(LayoutOf(binned).width, bw);
            ASSERT_EQ(LayoutOf(binned).height, bh);
            ASSERT_EQ(LayoutOf(binned).bitsPerPixel, kind.bits);
            const LONG fx = W / bw, fy = H / bh;
            for (LONG y = 0; y < bh; ++y)
                for (LONG x = 0; x < bw; ++x)
                    for (int k = 0; k < kind.components; ++k) {
                        double mean = 0;
                        for (LONG j = 0; j < fy; ++j)
                            for (LONG i = 0; i < fx; ++i)
                                mean += ComponentOf(kind, source, x * fx + i, y * fy + j, k);
                        mean /= static_cast<double>(fx * fy);
                        ASSERT_NEAR(ComponentOf(kind, binned, x, y, k), mean, tolerance) << x << ", " << y << ", " << k;
                    }
            }();
        }
    }
}

// Pixels of 2 x 3 nm turned by 30 degrees: the turned frame is made of square pixels of 2 nm, and
// each shows the specimen point that the turn brings onto it. The frame holds a linear function
// of the specimen's coordinates (exact under bilinear interpolation), so each output pixel must
// read the function at the point found by turning its own position back about the centre, in
// nanometres.
TEST_F(Geometry, ATurnOfPixelsThatAreNotSquareResamplesTheSpecimen)
{
    const LONG W = 40, H = 20;
    const double px = 2, py = 3;    // nm
    const double a = 0.7, b = -1.3;   // per nm
    // The function at a point (X, Y) nm from the frame's centre.
    const auto f = [&](double X, double Y) { return 1000 + a * X + b * Y; };
    ATL::CComPtr<Pixelbank::IRawImage2> source;
    ASSERT_EQ(PixelbankStandIn::CreatePackedImage(W, H, 64, 2, &source), S_OK);
    for (LONG y = 0; y < H; ++y)
        for (LONG x = 0; x < W; ++x)
            SetPixel(source, x, y, f((x + 0.5) * px - W * px / 2, (y + 0.5) * py - H * py / 2));
    Qyr::MetadataLib::Metadata record;
    record.BinaryResult.PixelSize = std::pair{px, py};
    record.BinaryResult.PixelSizeXUnit = "nm";
    record.BinaryResult.PixelSizeYUnit = "nm";
    auto metadata = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);

    const double angle = std::numbers::pi / 6;
    auto rotation = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
    ASSERT_EQ(rotation->put_Angle(angle), S_OK);
    ASSERT_EQ(rotation->put_CropMode(0), S_OK);
    auto snapshot = SendThrough(rotation.p, source, metadata);
    ATL::CComPtr<Pixelbank::IRawImage2> turned;
    snapshot->get_Image(&turned);
    ASSERT_TRUE(turned);
    // The 80 x 60 nm frame in pixels of 2 nm.
    ASSERT_EQ(WidthOf(turned), 40);
    ASSERT_EQ(HeightOf(turned), 30);
    const double c = std::cos(angle), s = std::sin(angle);
    int inside = 0;
    for (LONG y = 0; y < 30; ++y)
        for (LONG x = 0; x < 40; ++x) {
            const double X = (x + 0.5) * 2 - 40, Y = (y + 0.5) * 2 - 30;   // nm from the centre
            const double sx = c * X - s * Y, sy = s * X + c * Y;          // the point turned back
            // Only points a pixel away from the frame's edge, where interpolation is between
            // four source pixels.
            if (std::fabs(sx) > W * px / 2 - px || std::fabs(sy) > H * py / 2 - py)
                continue;
            ++inside;
            ASSERT_NEAR(Pixel(turned, x, y), f(sx, sy), 1e-9) << x << ", " << y;
        }
    EXPECT_GT(inside, 400);
}

} // namespace PipelineTests
