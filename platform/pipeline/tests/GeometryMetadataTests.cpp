// The geometry filters adjust a frame's metadata on a copy: a cut moves the offset by the cut's
// corner in pixel sizes, scaling multiplies the pixel size by the resampling ratio; rotation and
// frames without a pixel size keep the received metadata object. The FFT and its inverse carry
// the reciprocal calibration, on odd and even widths and heights.
#include "PipelineTestSupport.h"

#include "strainex/NumericFilters.h"

#include "MetadataCom/MetadataConversion.h"

#include <optional>

namespace PipelineTests {

namespace geometrymetadata {

ATL::CComPtr<MetadataLib::IMetadata> WithGeometry(std::optional<std::pair<double, double>> pixelSize,
                                                  std::optional<Qyr::MetadataLib::Vector2<double>> offset)
{
    Qyr::MetadataLib::Metadata record;
    record.BinaryResult.PixelSize = pixelSize;
    record.BinaryResult.Offset = offset;
    auto object = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, object);
    return object;
}

// Sends one image (20 x 10 unless given) with metadata through a filter; the metadata of what
// came out.
template <typename Filter>
ATL::CComPtr<MetadataLib::IMetadata> MetadataThrough(Filter* filter, MetadataLib::IMetadata* metadata, LONG width = 20,
                                                     LONG height = 10)
{
    ATL::CComPtr<MetadataLib::IMetadata> result;
    SendThrough(filter, Image16(width, height, 0), metadata)->GetMetadata(&result);
    return result;
}

ATL::CComPtr<QyrComTypesLib::ISize2DInt> Size(LONG width, LONG height)
{
    auto size = Create<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(width);
    size->put_Height(height);
    return size;
}

// On pixels of 2 x 3 with the first pixel at (10, 20): a cut's corner moves the offset by its
// column times 2 and its row times 3; resampling W x H to w x h multiplies the pixel's width by
// W / w and its height by H / h, also when the two differ and on odd sizes. Worked by hand.
TEST(GeometryMetadata, CutAndScaleAdjustPixelSizeAndOffsetOnACopy)
{
    MtaScope mta;
    enum Kind { Cut, CutFractions, Scale, Rotate };
    struct Row {
        const char* name;
        Kind kind;
        LONG width, height;                      // the frame
        LONG w, h;                               // the scale filter's size
        bool withPixelSize;
        std::pair<double, double> pixelSize;     // expected
        Qyr::MetadataLib::Vector2<double> offset;   // expected
        bool sameObject;
    };
    const Row rows[] = {
        {"cut at (3, 2) moves the offset", Cut, 20, 10, 0, 0, true, {2, 3}, {16, 26}, false},
        // 0.25 to 0.75 of 21 x 11: columns from floor(5.25 + 0.5) = 5, rows from floor(2.75 + 0.5) = 3.
        {"a cut by fractions of an odd frame starts at its rounded corner", CutFractions, 21, 11, 0, 0, true, {2, 3}, {20, 29},
         false},
        {"halving doubles the pixel size", Scale, 20, 10, 10, 5, true, {4, 6}, {10, 20}, false},
        {"doubling halves the pixel size", Scale, 20, 10, 40, 20, true, {1, 1.5}, {10, 20}, false},
        {"halving the width only doubles the pixel's width only", Scale, 20, 10, 10, 10, true, {4, 3}, {10, 20}, false},
        {"an odd frame 21 x 11 to 7 x 4", Scale, 21, 11, 7, 4, true, {6, 3 * 11.0 / 4}, {10, 20}, false},
        {"rotation keeps the metadata", Rotate, 20, 10, 0, 0, true, {2, 3}, {10, 20}, true},
        {"without a pixel size the cut keeps the metadata", Cut, 20, 10, 0, 0, false, {0, 0}, {10, 20}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto received = WithGeometry(row.withPixelSize ? std::optional(std::pair{2.0, 3.0}) : std::nullopt,
                                     Qyr::MetadataLib::Vector2<double>{10, 20});
        ATL::CComPtr<MetadataLib::IMetadata> passed;
        if (row.kind == Cut) {
            auto cut = Create<Strainex::ICutFilter>(Strainex::CLSID_CutFilter);
            auto area = Create<QyrComTypesLib::IRectangleInt>(QyrComTypesLib::CLSID_RectangleInt);
            area->put_Left(3);
            area->put_Top(2);
            area->put_Right(8);
            area->put_Bottom(6);
            ASSERT_EQ(cut->put_ScanArea(area), S_OK);
            passed = MetadataThrough(cut.p, received, row.width, row.height);
        } else if (row.kind == CutFractions) {
            auto cut = Create<Strainex::ICutFilter>(Strainex::CLSID_CutFilter);
            auto area = Create<QyrComTypesLib::IRectangleFloat>(QyrComTypesLib::CLSID_RectangleFloat);
            area->put_Left(0.25);
            area->put_Top(0.25);
            area->put_Right(0.75);
            area->put_Bottom(0.75);
            ASSERT_EQ(cut->put_CropArea(area), S_OK);
            passed = MetadataThrough(cut.p, received, row.width, row.height);
        } else if (row.kind == Rotate) {
            auto rotation = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
            ASSERT_EQ(rotation->put_Angle(0.3), S_OK);
            passed = MetadataThrough(rotation.p, received, row.width, row.height);
        } else {
            auto scale = Create<Strainex::IScaleFilter>(Strainex::CLSID_ScaleFilter);
            ASSERT_EQ(scale->put_Size(Size(row.w, row.h)), S_OK);
            passed = MetadataThrough(scale.p, received, row.width, row.height);
        }
        ASSERT_TRUE(passed);
        EXPECT_EQ(passed.p == received.p, row.sameObject);
        const auto out = Qyr::MetadataLib::Com::Conversion::FromComMetadata(passed);
        if (row.withPixelSize) {
            ASSERT_TRUE(out.BinaryResult.PixelSize);
            EXPECT_DOUBLE_EQ(out.BinaryResult.PixelSize->first, row.pixelSize.first);
            EXPECT_DOUBLE_EQ(out.BinaryResult.PixelSize->second, row.pixelSize.second);
        }
        ASSERT_TRUE(out.BinaryResult.Offset);
        EXPECT_DOUBLE_EQ(out.BinaryResult.Offset->X, row.offset.X);
        EXPECT_DOUBLE_EQ(out.BinaryResult.Offset->Y, row.offset.Y);
        // What was received is untouched.
        const auto in = Qyr::MetadataLib::Com::Conversion::FromComMetadata(received);
        EXPECT_DOUBLE_EQ(in.BinaryResult.Offset->X, 10);
        if (row.withPixelSize) {
            EXPECT_DOUBLE_EQ(in.BinaryResult.PixelSize->first, 2);
        }
    }
}

// The transform of a W x H frame of px x py pixels: one frequency step is 1 / (W' px) by
// 1 / (H py), W' the even width the transform keeps (an odd width loses its last column), in the
// reciprocal of the pixel size's unit; its inverse, W' x H, gives the frame's pixel size and unit
// back. Worked by hand for each row.
TEST(GeometryMetadata, TheFftCarriesTheReciprocalCalibrationAndTheInverseTurnsItBack)
{
    MtaScope mta;
    struct Row {
        const char* name;
        LONG width, height;
        double px, py;
        std::optional<std::string> unit;   // of both axes
        double stepX, stepY;               // 1 / (W' px), 1 / (H py)
        std::string reciprocal;
    };
    const Row rows[] = {
        {"even 20 x 10", 20, 10, 2.0, 4.0, std::nullopt, 1.0 / 40, 1.0 / 40, "1/m"},
        {"odd width 21 x 10 (20 kept)", 21, 10, 2.0, 4.0, std::nullopt, 1.0 / 40, 1.0 / 40, "1/m"},
        {"odd height 20 x 11", 20, 11, 2.0, 4.0, "m", 1.0 / 40, 1.0 / 44, "1/m"},
        {"odd both 101 x 37 (100 kept)", 101, 37, 1e-9, 3e-9, "m", 1.0 / 100e-9, 1.0 / 111e-9, "1/m"},
        {"2:1 frame of square pixels 64 x 32", 64, 32, 0.5, 0.5, "nm", 1.0 / 32, 1.0 / 16, "1/nm"},
        {"1:2 frame of 2:1 pixels 32 x 65", 32, 65, 2.0, 1.0, "nm", 1.0 / 64, 1.0 / 65, "1/nm"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Qyr::MetadataLib::Metadata record;
        record.BinaryResult.PixelSize = std::pair{row.px, row.py};
        record.BinaryResult.PixelSizeXUnit = row.unit;
        record.BinaryResult.PixelSizeYUnit = row.unit;
        record.BinaryResult.Offset = Qyr::MetadataLib::Vector2<double>{1, 1};
        auto received = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
        Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, received);

        auto fftInput = Create<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
        auto fft = Create<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
        auto inverse = Create<Strainex::IInverseFftFilter>(Strainex::CLSID_InverseFftFilter);
        auto spectrum = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        auto back = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        ATL::CComPtr<Flumen::IPipelineSource> source;
        fftInput->get_Output(&source);
        Link(fft.p, source);
        Link(spectrum.p, OutputOf(fft.p));
        Link(inverse.p, OutputOf(fft.p));
        Link(back.p, OutputOf(inverse.p));
        fftInput->put_Metadata(received);
        fftInput->SendImage(Image16(row.width, row.height, 0));
        fft->Flush();
        spectrum->Flush();
        inverse->Flush();
        back->Flush();

        ATL::CComPtr<MetadataLib::IMetadata> transformed;
        ASSERT_EQ(spectrum->GetMetadata(&transformed), S_OK);
        const auto f = Qyr::MetadataLib::Com::Conversion::FromComMetadata(transformed);
        ASSERT_TRUE(f.BinaryResult.PixelSize);
        EXPECT_NEAR(f.BinaryResult.PixelSize->first, row.stepX, row.stepX * 1e-12);
        EXPECT_NEAR(f.BinaryResult.PixelSize->second, row.stepY, row.stepY * 1e-12);
        EXPECT_EQ(f.BinaryResult.PixelSizeXUnit, row.reciprocal);
        EXPECT_EQ(f.BinaryResult.PixelSizeYUnit, row.reciprocal);

        ATL::CComPtr<MetadataLib::IMetadata> image;
        ASSERT_EQ(back->GetMetadata(&image), S_OK);
        const auto b = Qyr::MetadataLib::Com::Conversion::FromComMetadata(image);
        ASSERT_TRUE(b.BinaryResult.PixelSize);
        EXPECT_NEAR(b.BinaryResult.PixelSize->first, row.px, row.px * 1e-12);
        EXPECT_NEAR(b.BinaryResult.PixelSize->second, row.py, row.py * 1e-12);
        EXPECT_EQ(b.BinaryResult.PixelSizeXUnit, row.unit.value_or("m"));
        EXPECT_EQ(b.BinaryResult.PixelSizeYUnit, row.unit.value_or("m"));
        // What was received is untouched.
        const auto in = Qyr::MetadataLib::Com::Conversion::FromComMetadata(received);
        EXPECT_EQ(in.BinaryResult.PixelSize->first, row.px);
        EXPECT_EQ(in.BinaryResult.PixelSizeXUnit, row.unit);
    }
}

} // namespace geometrymetadata

} // namespace PipelineTests
