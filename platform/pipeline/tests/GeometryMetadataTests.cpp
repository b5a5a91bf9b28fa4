// The geometry filters adjust a frame's metadata on a copy: a cut moves the offset by the cut's
// corner in pixel sizes, scaling multiplies the pixel size by the resampling ratio, a quarter turn
// swaps the pixel's sides; frames without a pixel size keep the received metadata object. The FFT
// and its inverse carry the reciprocal calibration, on odd and even widths and heights. One table
// follows a frame through every operation that changes its geometry, and the FFT of each result.
#include "PipelineTestSupport.h"

#include "strainex/NumericFilters.h"

#include "MetadataCom/MetadataConversion.h"
#include "ImagingTypes/PixelUnits.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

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

// A crop area of fractions of the frame: left, top, right, bottom.
ATL::CComPtr<QyrComTypesLib::IRectangleFloat> Fractions(double left, double top, double right, double bottom)
{
    auto area = Create<QyrComTypesLib::IRectangleFloat>(QyrComTypesLib::CLSID_RectangleFloat);
    area->put_Left(left);
    area->put_Top(top);
    area->put_Right(right);
    area->put_Bottom(bottom);
    return area;
}

ATL::CComPtr<QyrComTypesLib::ISize2DInt> Size(LONG width, LONG height)
{
    auto size = Create<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(width);
    size->put_Height(height);
    return size;
}

// The metadata of the FFT of a frame (a 16-bit image of width x height with the metadata given)
// and of the inverse FFT of that transform.
std::pair<ATL::CComPtr<MetadataLib::IMetadata>, ATL::CComPtr<MetadataLib::IMetadata>> ThroughFftAndBack(
    MetadataLib::IMetadata* received, LONG width, LONG height)
{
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
    fftInput->SendImage(Image16(width, height, 0));
    fft->Flush();
    spectrum->Flush();
    inverse->Flush();
    back->Flush();
    std::pair<ATL::CComPtr<MetadataLib::IMetadata>, ATL::CComPtr<MetadataLib::IMetadata>> out;
    EXPECT_EQ(spectrum->GetMetadata(&out.first), S_OK);
    EXPECT_EQ(back->GetMetadata(&out.second), S_OK);
    return out;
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
        // Turned by 0.3 rad, 2 x 3 pixels become square ones of 2 (resampled): the frame of 40 x 30
        // keeps its centre (30, 35) and is 20 x 15 of them, so its corner lies at (10, 20).
        {"a turn of pixels that are not square makes them square", Rotate, 20, 10, 0, 0, true, {2, 2}, {10, 20}, false},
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
            ASSERT_EQ(cut->put_CropArea(Fractions(0.25, 0.25, 0.75, 0.75)), S_OK);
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

        const auto [transformed, image] = ThroughFftAndBack(received, row.width, row.height);
        ASSERT_TRUE(transformed);
        ASSERT_TRUE(image);
        const auto f = Qyr::MetadataLib::Com::Conversion::FromComMetadata(transformed);
        ASSERT_TRUE(f.BinaryResult.PixelSize);
        EXPECT_NEAR(f.BinaryResult.PixelSize->first, row.stepX, row.stepX * 1e-12);
        EXPECT_NEAR(f.BinaryResult.PixelSize->second, row.stepY, row.stepY * 1e-12);
        EXPECT_EQ(f.BinaryResult.PixelSizeXUnit, row.reciprocal);
        EXPECT_EQ(f.BinaryResult.PixelSizeYUnit, row.reciprocal);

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

// A pixel size's unit written in another common form is read as that unit, by the one reader of
// pixel units that every writer, figure and filter uses, and the FFT of a record in it carries
// the reciprocal in the form the reader knows (never "1/nm^-1", which nothing reads), its inverse
// the unit again. Worked by hand: 2 nm pixels (or 2 of the unit) on a 20 x 10 frame, steps
// 1 / 40 by 1 / 20 of the reciprocal.
TEST(GeometryMetadata, AUnitInAnotherCommonFormIsReadAsThatUnitAndItsFftIsLabelledInTheReadersForm)
{
    MtaScope mta;
    namespace units = Qyr::Imaging::PixelUnits;
    using units::Dimension;
    struct Row {
        const char* unit;                 // UTF-8
        Dimension dimension;
        double factor;                    // m or 1/m per unit
        const char* transformed;          // the FFT's unit
        const char* back;                 // its inverse's
    };
    const Row rows[] = {
        {"nm", Dimension::Length, 1e-9, "1/nm", "nm"},
        {"1/nm", Dimension::ReciprocalLength, 1e9, "nm", "1/nm"},
        {"nm^-1", Dimension::ReciprocalLength, 1e9, "nm", "1/nm"},
        {"nm-1", Dimension::ReciprocalLength, 1e9, "nm", "1/nm"},
        {"nm^(-1)", Dimension::ReciprocalLength, 1e9, "nm", "1/nm"},
        {"nm\xE2\x81\xBB\xC2\xB9", Dimension::ReciprocalLength, 1e9, "nm", "1/nm"},   // nm⁻¹
        {"nm\xCB\x89\xC2\xB9", Dimension::ReciprocalLength, 1e9, "nm", "1/nm"},       // nmˉ¹, the display form
        {"1 / nm", Dimension::ReciprocalLength, 1e9, "nm", "1/nm"},
        {" nm ", Dimension::Length, 1e-9, "1/nm", "nm"},
        {"1/nm^-1", Dimension::Length, 1e-9, "1/nm", "nm"},   // what an FFT of "nm^-1" was labelled
        {"\xC3\x85^-1", Dimension::ReciprocalLength, 1e10, "\xC3\x85", "1/\xC3\x85"},   // Å^-1
        {"\xC2\xB5m-1", Dimension::ReciprocalLength, 1e6, "\xC2\xB5m", "1/\xC2\xB5m"},  // µm-1
        {"m^-1", Dimension::ReciprocalLength, 1, "m", "1/m"},
        {"px", Dimension::Unknown, 0, "1/px", "px"},
        {"nm^-2", Dimension::Unknown, 0, "1/nm^-2", "nm^-2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.unit);
        const units::Unit read = units::Parse(std::string_view(row.unit));
        EXPECT_EQ(read.dimension, row.dimension);
        EXPECT_NEAR(read.factor, row.factor, 1e-12 * row.factor);
        const std::wstring wide = units::Detail::Widen(row.unit);
        EXPECT_EQ(units::Parse(std::wstring_view(wide)).dimension, row.dimension) << "read alike from a wide text";

        Qyr::MetadataLib::Metadata record;
        record.BinaryResult.PixelSize = std::pair{2.0, 2.0};
        record.BinaryResult.PixelSizeXUnit = row.unit;
        record.BinaryResult.PixelSizeYUnit = row.unit;
        auto received = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
        Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, received);
        const auto [transformed, image] = ThroughFftAndBack(received, 20, 10);
        ASSERT_TRUE(transformed);
        ASSERT_TRUE(image);
        const auto f = Qyr::MetadataLib::Com::Conversion::FromComMetadata(transformed);
        const auto b = Qyr::MetadataLib::Com::Conversion::FromComMetadata(image);
        ASSERT_TRUE(f.BinaryResult.PixelSize);
        EXPECT_DOUBLE_EQ(f.BinaryResult.PixelSize->first, 1.0 / 40);
        EXPECT_DOUBLE_EQ(f.BinaryResult.PixelSize->second, 1.0 / 20);
        EXPECT_EQ(f.BinaryResult.PixelSizeXUnit, row.transformed);
        EXPECT_EQ(f.BinaryResult.PixelSizeYUnit, row.transformed);
        EXPECT_EQ(b.BinaryResult.PixelSizeXUnit, row.back);
        if (row.dimension != Dimension::Unknown) {
            // The FFT's unit is read as the reciprocal of the record's, the inverse's as the record's.
            const units::Unit step = units::Parse(f.BinaryResult.PixelSizeXUnit);
            EXPECT_NE(step.dimension, row.dimension);
            EXPECT_TRUE(step.IsKnown());
            EXPECT_NEAR(step.factor, 1 / row.factor, 1e-12 / row.factor);
            EXPECT_EQ(units::Parse(b.BinaryResult.PixelSizeXUnit).dimension, row.dimension);
        } else {
            EXPECT_FALSE(units::Parse(f.BinaryResult.PixelSizeXUnit).IsKnown()) << "an unknown unit stays unknown";
        }
    }
}

// Every operation that changes a frame's geometry, and the FFT of its result: per row the sizes,
// the pixel's sides, their unit and the origin (the corner of the first pixel, in the pixel
// size's unit) that a user measuring the result expects, worked by hand for each row.
//
// - A turn keeps the frame's centre where it was (the output's coordinates are the input's turned
//   about that centre). A quarter turn swaps the pixel's sides; a half turn keeps them. Any other
//   angle keeps square pixels, and makes pixels that are not square square ones of the smaller
//   side, the frame resampled in the specimen's coordinates: turned by 30 degrees, the 40 x 30 nm
//   frame of 20 x 10 pixels of 2 x 3 nm is 20 x 15 pixels of 2 nm (crop mode 0), and the whole
//   turned frame 25 x 23 (crop mode 1: 20 cos 30 + 15 sin 30 = 24.8, 20 sin 30 + 15 cos 30 = 23.0).
// - A cut moves the origin by its corner; binning 2 x 2 doubles the pixel's sides.
// - The FFT of a W x H result of p x q pixels: steps 1 / (W' p) by 1 / (H q) (W' the even width
//   it keeps) in the reciprocal unit, its origin the zero frequency (0, 0) in the folded form and
//   the first sample's frequency (-W'/2 steps, -floor(H / 2) steps) unfolded; the inverse gives
//   p x q back with its unit, at the origin (the real-space position does not survive the
//   transform).
TEST(GeometryMetadata, EveryGeometryChangeCarriesSizesUnitsAndOriginWorkedByHand)
{
    MtaScope mta;
    const double pi = std::numbers::pi;
    enum class Op { Turn, TurnThenCut, Cut, Bin };
    struct Geometry {
        LONG width, height;
        double px, py;
        std::string unit;
        double x, y;   // origin
    };
    struct Row {
        const char* name;
        Geometry in;
        Op op;
        double angle;   // radians
        LONG mode;      // crop mode of the turn
        Geometry out;
    };
    const Row rows[] = {
        // Centre of 20 x 10 of 2 x 3 at (100, 50): (120, 65).
        {"2 x 3 nm turned 90, size kept", {20, 10, 2, 3, "nm", 100, 50}, Op::Turn, pi / 2, 0, {20, 10, 3, 2, "nm", 90, 55}},
        {"2 x 3 nm turned 90, whole", {20, 10, 2, 3, "nm", 100, 50}, Op::Turn, pi / 2, 1, {10, 20, 3, 2, "nm", 105, 45}},
        {"2 x 3 nm turned -90, whole", {20, 10, 2, 3, "nm", 100, 50}, Op::Turn, -pi / 2, 1, {10, 20, 3, 2, "nm", 105, 45}},
        {"2 x 3 nm turned 180", {20, 10, 2, 3, "nm", 100, 50}, Op::Turn, pi, 1, {20, 10, 2, 3, "nm", 100, 50}},
        {"2 x 3 nm turned 270, whole", {20, 10, 2, 3, "nm", 100, 50}, Op::Turn, 3 * pi / 2, 1, {10, 20, 3, 2, "nm", 105, 45}},
        {"2 x 3 nm turned 30, size kept", {20, 10, 2, 3, "nm", 100, 50}, Op::Turn, pi / 6, 0, {20, 15, 2, 2, "nm", 100, 50}},
        {"2 x 3 nm turned 30, whole", {20, 10, 2, 3, "nm", 100, 50}, Op::Turn, pi / 6, 1, {25, 23, 2, 2, "nm", 95, 42}},
        // 3 x 2 nm: the frame 60 x 20 nm, 30 x 10 of 2 nm, centre (130, 60); whole turned frame
        // 30 cos 30 + 10 sin 30 = 31.0 by 30 sin 30 + 10 cos 30 = 23.7.
        {"3 x 2 nm turned 90, whole", {20, 10, 3, 2, "nm", 100, 50}, Op::Turn, pi / 2, 1, {10, 20, 2, 3, "nm", 120, 30}},
        {"3 x 2 nm turned 30, whole", {20, 10, 3, 2, "nm", 100, 50}, Op::Turn, pi / 6, 1, {31, 24, 2, 2, "nm", 99, 36}},
        // 1 x 1 nm, centre (110, 55): 20 cos 30 + 10 sin 30 = 22.3, 20 sin 30 + 10 cos 30 = 18.7.
        {"1 x 1 nm turned 90, whole", {20, 10, 1, 1, "nm", 100, 50}, Op::Turn, pi / 2, 1, {10, 20, 1, 1, "nm", 105, 45}},
        {"1 x 1 nm turned 30, whole", {20, 10, 1, 1, "nm", 100, 50}, Op::Turn, pi / 6, 1, {23, 19, 1, 1, "nm", 98.5, 45.5}},
        // Odd 21 x 11 of 2 x 3: centre (121, 66.5).
        {"odd 21 x 11 of 2 x 3 nm turned 90, whole", {21, 11, 2, 3, "nm", 100, 50}, Op::Turn, pi / 2, 1,
         {11, 21, 3, 2, "nm", 104.5, 45.5}},
        {"odd 21 x 11 of 2 x 3 nm turned 180", {21, 11, 2, 3, "nm", 100, 50}, Op::Turn, pi, 0, {21, 11, 2, 3, "nm", 100, 50}},
        // Reciprocal: 2e7 x 3e7 1/m from (0, 0), centre (2e8, 1.5e8).
        {"2 x 3 (1e7 1/m) turned 90, whole", {20, 10, 2e7, 3e7, "1/m", 0, 0}, Op::Turn, pi / 2, 1,
         {10, 20, 3e7, 2e7, "1/m", 5e7, -5e7}},
        {"2 x 3 (1e7 1/m) turned 30, whole", {20, 10, 2e7, 3e7, "1/m", 0, 0}, Op::Turn, pi / 6, 1,
         {25, 23, 2e7, 2e7, "1/m", -5e7, -8e7}},
        {"1 x 1 (1e7 1/m) turned -90, whole", {20, 10, 1e7, 1e7, "1/m", 0, 0}, Op::Turn, -pi / 2, 1,
         {10, 20, 1e7, 1e7, "1/m", 5e7, -5e7}},
        // Crops: the fractions 0.25 to 0.75 of the (turned) frame; 20 x 10 cut from column 5, row 3
        // (floor(2.5 + 0.5)), 10 x 5.
        {"crop without a turn", {20, 10, 2, 3, "nm", 100, 50}, Op::Cut, 0, 0, {10, 5, 2, 3, "nm", 110, 59}},
        {"crop of 1/m without a turn", {20, 10, 2e7, 3e7, "1/m", 0, 0}, Op::Cut, 0, 0, {10, 5, 2e7, 3e7, "1/m", 1e8, 9e7}},
        {"crop turned 90 (size kept)", {20, 10, 2, 3, "nm", 100, 50}, Op::TurnThenCut, pi / 2, 0, {10, 5, 3, 2, "nm", 105, 61}},
        // 20 x 15 of 2 nm: columns 5 to 15, rows floor(3.75 + 0.5) = 4 to floor(11.25 + 0.5) = 11.
        {"crop turned 30 (size kept)", {20, 10, 2, 3, "nm", 100, 50}, Op::TurnThenCut, pi / 6, 0, {10, 7, 2, 2, "nm", 110, 58}},
        {"crop turned 0 passes the frame's geometry", {20, 10, 2, 3, "nm", 100, 50}, Op::TurnThenCut, 0, 0,
         {10, 5, 2, 3, "nm", 110, 59}},
        {"binning 2 x 2", {20, 10, 2, 3, "nm", 100, 50}, Op::Bin, 0, 0, {10, 5, 4, 6, "nm", 100, 50}},
        {"binning 2 x 2 of an odd frame 21 x 11 (to 10 x 5)", {21, 11, 2, 3, "nm", 100, 50}, Op::Bin, 0, 0,
         {10, 5, 4.2, 6.6, "nm", 100, 50}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Qyr::MetadataLib::Metadata record;
        record.BinaryResult.PixelSize = std::pair{row.in.px, row.in.py};
        record.BinaryResult.PixelSizeXUnit = row.in.unit;
        record.BinaryResult.PixelSizeYUnit = row.in.unit;
        record.BinaryResult.Offset = Qyr::MetadataLib::Vector2<double>{row.in.x, row.in.y};
        auto received = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
        Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, received);

        auto input = Create<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
        ATL::CComPtr<Flumen::IPipelineSource> last;
        input->get_Output(&last);
        std::vector<std::function<void()>> flushes;
        auto rotation = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
        auto cut = Create<Strainex::ICutFilter>(Strainex::CLSID_CutFilter);
        auto scale = Create<Strainex::IScaleFilter>(Strainex::CLSID_ScaleFilter);
        if (row.op == Op::Turn || row.op == Op::TurnThenCut) {
            ASSERT_EQ(rotation->put_Angle(row.angle), S_OK);
            ASSERT_EQ(rotation->put_CropMode(row.mode), S_OK);
            Link(rotation.p, last);
            last = OutputOf(rotation.p);
            flushes.push_back([&] { rotation->Flush(); });
        }
        if (row.op == Op::Cut || row.op == Op::TurnThenCut) {
            ASSERT_EQ(cut->put_CropArea(Fractions(0.25, 0.25, 0.75, 0.75)), S_OK);
            Link(cut.p, last);
            last = OutputOf(cut.p);
            flushes.push_back([&] { cut->Flush(); });
        }
        if (row.op == Op::Bin) {
            ASSERT_EQ(scale->put_Size(Size(10, 5)), S_OK);
            Link(scale.p, last);
            last = OutputOf(scale.p);
            flushes.push_back([&] { scale->Flush(); });
        }
        auto result = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        auto fft = Create<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
        auto unfold = Create<Strainex::IFftUnfoldFilter>(Strainex::CLSID_FftUnfoldFilter);
        auto inverse = Create<Strainex::IInverseFftFilter>(Strainex::CLSID_InverseFftFilter);
        auto folded = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        auto unfolded = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        auto back = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        Link(result.p, last);
        Link(fft.p, last);
        Link(folded.p, OutputOf(fft.p));
        Link(unfold.p, OutputOf(fft.p));
        Link(unfolded.p, OutputOf(unfold.p));
        Link(inverse.p, OutputOf(fft.p));
        Link(back.p, OutputOf(inverse.p));
        input->put_Metadata(received);
        input->SendImage(Image16(row.in.width, row.in.height, 0));
        for (const auto& flush : flushes)
            flush();
        result->Flush();
        fft->Flush();
        folded->Flush();
        unfold->Flush();
        unfolded->Flush();
        inverse->Flush();
        back->Flush();

        const auto near = [](double got, double expected) {
            return std::fabs(got - expected) <= 1e-9 * std::max(1.0, std::fabs(expected));
        };
        const auto check = [&](Conduvia::IRetainedDataFilter* at, const Geometry& g, const char* what) {
            SCOPED_TRACE(what);
            ATL::CComPtr<Pixelbank::IRawImage2> image;
            ASSERT_EQ(at->get_Image(&image), S_OK);
            ASSERT_TRUE(image) << "nothing came out";
            PixelbankStandIn::RawImageLayout layout;
            PixelbankStandIn::ReadLayout(image, layout, nullptr);
            EXPECT_EQ(layout.width, g.width);
            EXPECT_EQ(layout.height, g.height);
            ATL::CComPtr<MetadataLib::IMetadata> metadata;
            ASSERT_EQ(at->GetMetadata(&metadata), S_OK);
            const auto r = Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata).BinaryResult;
            ASSERT_TRUE(r.PixelSize);
            EXPECT_TRUE(near(r.PixelSize->first, g.px)) << r.PixelSize->first << " against " << g.px;
            EXPECT_TRUE(near(r.PixelSize->second, g.py)) << r.PixelSize->second << " against " << g.py;
            EXPECT_EQ(r.PixelSizeXUnit.value_or(""), g.unit);
            EXPECT_EQ(r.PixelSizeYUnit.value_or(""), g.unit);
            ASSERT_TRUE(r.Offset);
            EXPECT_TRUE(near(r.Offset->X, g.x)) << r.Offset->X << " against " << g.x;
            EXPECT_TRUE(near(r.Offset->Y, g.y)) << r.Offset->Y << " against " << g.y;
        };
        check(result, row.out, "the operation's result");
        // Its FFT, by the definition of the transform's frequency step.
        const LONG kept = row.out.width - row.out.width % 2;
        const double kx = 1.0 / (kept * row.out.px), ky = 1.0 / (row.out.height * row.out.py);
        const std::string reciprocal = row.out.unit.rfind("1/", 0) == 0 ? row.out.unit.substr(2) : "1/" + row.out.unit;
        check(folded, {kept / 2 + 1, row.out.height, kx, ky, reciprocal, 0, 0}, "its folded FFT");
        check(unfolded, {kept, row.out.height, kx, ky, reciprocal, -(kept / 2) * kx, -(row.out.height / 2) * ky},
              "its unfolded FFT");
        check(back, {kept, row.out.height, row.out.px, row.out.py, row.out.unit, 0, 0}, "the inverse FFT");
    }
}

} // namespace geometrymetadata

} // namespace PipelineTests
