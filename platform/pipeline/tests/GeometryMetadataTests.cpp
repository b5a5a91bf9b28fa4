// The geometry filters adjust a frame's metadata on a copy: a cut moves the offset by the cut's
// corner in pixel sizes, scaling multiplies the pixel size by the resampling ratio; rotation and
// frames without a pixel size keep the received metadata object.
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

// Sends one image with metadata through a filter; the metadata of what came out.
template <typename Filter>
ATL::CComPtr<MetadataLib::IMetadata> MetadataThrough(Filter* filter, MetadataLib::IMetadata* metadata)
{
    ATL::CComPtr<MetadataLib::IMetadata> result;
    SendThrough(filter, Image16(20, 10, 0), metadata)->GetMetadata(&result);
    return result;
}

TEST(GeometryMetadata, CutAndScaleAdjustPixelSizeAndOffsetOnACopy)
{
    MtaScope mta;
    enum Kind { Cut, Half, Double, Rotate };
    struct Row {
        const char* name;
        Kind kind;
        bool withPixelSize;
        std::pair<double, double> pixelSize;   // expected
        Qyr::MetadataLib::Vector2<double> offset;   // expected
        bool sameObject;
    };
    const Row rows[] = {
        {"cut at (3, 2) moves the offset", Cut, true, {2, 3}, {16, 26}, false},
        {"halving doubles the pixel size", Half, true, {4, 6}, {10, 20}, false},
        {"doubling halves the pixel size", Double, true, {1, 1.5}, {10, 20}, false},
        {"rotation keeps the metadata", Rotate, true, {2, 3}, {10, 20}, true},
        {"without a pixel size the cut keeps the metadata", Cut, false, {0, 0}, {10, 20}, true},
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
            passed = MetadataThrough(cut.p, received);
        } else if (row.kind == Rotate) {
            auto rotation = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
            ASSERT_EQ(rotation->put_Angle(0.3), S_OK);
            passed = MetadataThrough(rotation.p, received);
        } else {
            auto scale = Create<Strainex::IScaleFilter>(Strainex::CLSID_ScaleFilter);
            auto size = Create<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
            size->put_Width(row.kind == Half ? 10 : 40);
            size->put_Height(row.kind == Half ? 5 : 20);
            ASSERT_EQ(scale->put_Size(size), S_OK);
            passed = MetadataThrough(scale.p, received);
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

TEST(GeometryMetadata, TheFftCarriesTheReciprocalCalibrationAndTheInverseTurnsItBack)
{
    MtaScope mta;
    auto fft = Create<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
    auto inverse = Create<Strainex::IInverseFftFilter>(Strainex::CLSID_InverseFftFilter);
    // Image16 of 20 × 10 pixels of 2 × 4 (units): one frequency step is 1 / 40 by 1 / 40.
    auto received = WithGeometry(std::pair{2.0, 4.0}, Qyr::MetadataLib::Vector2<double>{1, 1});
    const auto spectrum = Qyr::MetadataLib::Com::Conversion::FromComMetadata(MetadataThrough(fft.p, received));
    ASSERT_TRUE(spectrum.BinaryResult.PixelSize);
    EXPECT_DOUBLE_EQ(spectrum.BinaryResult.PixelSize->first, 1.0 / 40);
    EXPECT_DOUBLE_EQ(spectrum.BinaryResult.PixelSize->second, 1.0 / 40);
    auto fftInput = Create<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    ATL::CComPtr<Flumen::IPipelineSource> source;
    fftInput->get_Output(&source);
    Link(fft.p, source);
    Link(inverse.p, OutputOf(fft.p));
    Link(snapshot.p, OutputOf(inverse.p));
    fftInput->put_Metadata(received);
    fftInput->SendImage(Image16(20, 10, 0));
    fft->Flush();
    inverse->Flush();
    snapshot->Flush();
    ATL::CComPtr<MetadataLib::IMetadata> back;
    ASSERT_EQ(snapshot->GetMetadata(&back), S_OK);
    const auto image = Qyr::MetadataLib::Com::Conversion::FromComMetadata(back);
    ASSERT_TRUE(image.BinaryResult.PixelSize);
    EXPECT_NEAR(image.BinaryResult.PixelSize->first, 2.0, 1e-12);
    EXPECT_NEAR(image.BinaryResult.PixelSize->second, 4.0, 1e-12);
}

} // namespace geometrymetadata

} // namespace PipelineTests
