/*
 * Tests how integration shapes turn an annotation's geometry into an area, a label and, for EELS
 * data, a summed spectrum. Shape coordinates are fractions of the image, so an area is a fraction
 * too. One fixture supplies the experiment, worker and annotation; a second adds a small spectrum
 * image with known pixel values. The EDS tests push an image through a node and read the stamped
 * metadata at the far end. The EELS tests connect the operation to the spectrum image and compare
 * its output with a sum computed here pixel by pixel.
 */
#include "ProfileTestSupport.h"
#include "TestExperiment.h"

#include "CheckedCoCreateInstance.h"

#include "Annotations/Annotation.h"
#include "Operations/IntegrationShapeOperation.h"
#include "Operations/TypedOutputs.h"
#include "Spectra/EelsSpectrumImage.h"
#include "Spectra/Spectrum.h"
#include "Threading/BackgroundWorker.h"
#include "Types/Shape.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <cmath>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace IntegrationShapeTests {

using namespace Qyr::Oskel::DataModel;
using Qyr::Imaging::coordinate;
using Qyr::Imaging::size_2d;
using Qyr::Oskel::polymorphic_value;
namespace Types = Qyr::Oskel::Types;
using Testing::TestExperiment;

// Brings the test's thread into the multithreaded COM apartment, which creating the metadata
// object in the EDS test depends on.
struct Apartment {
    Apartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
};

class SourceOperation : public InputOperation
{
public:
    explicit SourceOperation(Experiment& experiment) : InputOperation(experiment) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
};

polymorphic_value<Types::Shape> Rectangle(double left, double top, double right, double bottom)
{
    return polymorphic_value<Types::Shape>(Types::RectangleShape(left, top, right, bottom, 0.0));
}

// A right triangle with two legs of 0.5, so its area is 0.5 · 0.5 / 2 = 0.125.
polymorphic_value<Types::Shape> Triangle()
{
    return polymorphic_value<Types::Shape>(
        Types::PolygonShape({coordinate<double>{0.0, 0.0}, coordinate<double>{0.5, 0.0}, coordinate<double>{0.0, 0.5}}));
}

// Returns nullopt for a name that is not there, so a test can tell a missing property from one
// with an empty value.
std::optional<Qyr::MetadataLib::CustomPropertyValue> Property(const Qyr::MetadataLib::Metadata& metadata,
                                                              const std::wstring& name)
{
    auto it = metadata.CustomProperties.find(name);
    if (it == metadata.CustomProperties.end())
        return std::nullopt;
    return it->second;
}

TEST(IntegrationShapeArea, OfEachKindOfShape)
{
    struct Case {
        const char* name;
        polymorphic_value<Types::Shape> shape;
        double area;
    };
    // The rectangle is 0.4 wide and 0.5 high, giving 0.2. An ellipse and an empty shape both count
    // as area 0 instead of raising an error.
    const Case cases[] = {
        {"rectangle", Rectangle(0.1, 0.2, 0.5, 0.7), 0.5 * 0.4},
        {"polygon", Triangle(), 0.125},
        {"ellipse", polymorphic_value<Types::Shape>(Types::EllipseShape({0.5, 0.5}, 0.2, 0.1, 0.0, false)), 0.0},
        {"no shape", polymorphic_value<Types::Shape>(), 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(IntegrationShapeArea(c.shape), c.area, 1e-12);
    }
}

// Member order matters: COM is initialised before the experiment exists, and the annotation and
// owner, which are built from the experiment, are destroyed before it.
struct ShapeFixture : ::testing::Test {
    Apartment apartment;
    TestExperiment experiment;
    Qyr::Oskel::Threading::BackgroundWorker worker{"IntegrationShapeTests"};
    std::shared_ptr<Annotation> annotation = std::make_shared<Annotation>(experiment, worker);
    SourceOperation owner{experiment};

    // Waits for the worker before the members that its pending work may use are destroyed.
    void TearDown() override { worker.Wait(); }
};

// The EDS operation stamps area and label onto what passes its injection node.
TEST_F(ShapeFixture, EdsShapeStampsAreaAndLabelOntoPassingData)
{
    annotation->SetGeometry(Triangle());
    annotation->SetLabel(L"Grain 1");
    IntegrationShapeOperation operation(experiment, worker, *annotation, 16);
    auto input = Qyr::Oskel::DataProcessing::MakeUniqueNode<Qyr::Oskel::DataProcessing::ImageInputNode>();
    operation.Connect(input->GetSource(1));
    ProfileTestSupport::Reader reader(dynamic_cast<IPipelineOutput&>(operation.Output()));
    auto push = [&] {
        Qyr::Imaging::raw_image raw = Qyr::Oskel::DataProcessing::CreateRawImage({2, 2}, 8);
        ATL::CComPtr<Pixelbank::IRawImage2> image = raw.com_image;
        raw = {};
        // Each push gets new metadata, so a label or area read later was stamped during that pass
        // and is not left over from an earlier one.
        auto metadata = Qyr::CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
        input->PushImage(image, metadata);
    };
    push();
    ASSERT_TRUE(reader.WaitReceived(1));
    auto record = reader.Metadata();
    EXPECT_EQ(Property(record, L"Lumivo.Plot.Label"), Qyr::MetadataLib::CustomPropertyValue(std::wstring(L"Grain 1")));
    const auto area = Property(record, L"Lumivo.IntegrationShape.Area");
    // Stops the test here if the property is missing or not a double, because the next line
    // dereferences it.
    ASSERT_TRUE(area && std::holds_alternative<double>(*area));
    EXPECT_NEAR(std::get<double>(*area), 0.125, 1e-9);

    // The label changes through the annotation and the geometry through the operation; the next
    // image must carry both, with area 0.5 · 0.5 = 0.25.
    annotation->SetLabel(L"Grain 2");
    operation.UpdateGeometry(Rectangle(0.0, 0.0, 0.5, 0.5));
    push();
    ASSERT_TRUE(reader.WaitReceived(2));
    record = reader.Metadata();
    EXPECT_EQ(Property(record, L"Lumivo.Plot.Label"), Qyr::MetadataLib::CustomPropertyValue(std::wstring(L"Grain 2")));
    EXPECT_NEAR(std::get<double>(*Property(record, L"Lumivo.IntegrationShape.Area")), 0.25, 1e-9);
    // The output's own spectrum carries the area of the latest geometry too.
    EXPECT_NEAR(std::get<double>(*Property(operation.Output().GetSpectrum()->GetMetadata(), L"Lumivo.IntegrationShape.Area")),
                0.25, 1e-12);
    // Connecting a node source does not give this operation a Source(): asking for it throws.
    EXPECT_THROW(operation.Source(), std::logic_error);
}

TEST_F(ShapeFixture, UpdateGeometryWithTheCurrentShapeDoesNotSetItAgain)
{
    annotation->SetGeometry(Rectangle(0.1, 0.1, 0.3, 0.3));
    IntegrationShapeOperation operation(experiment, worker, *annotation, 8);
    int shapeChanges = 0;
    auto connection = annotation->ConnectShapeChangedSignal([&](const polymorphic_value<Types::Shape>&) { ++shapeChanges; });
    std::vector<bool> modified;
    auto modifiedConnection = experiment.ConnectModified([&](const bool& value) { modified.push_back(value); });
    // A separate shape object with the same bounds: shapes are compared by value, so no change is
    // signalled, and the area stays 0.2 · 0.2 = 0.04.
    operation.UpdateGeometry(Rectangle(0.1, 0.1, 0.3, 0.3));
    EXPECT_EQ(shapeChanges, 0);
    EXPECT_NEAR(std::get<double>(*Property(operation.Output().GetSpectrum()->GetMetadata(), L"Lumivo.IntegrationShape.Area")),
                0.04, 1e-12);
    // Only the right bound moves, from 0.3 to 0.4, which is enough for exactly one signal.
    operation.UpdateGeometry(Rectangle(0.1, 0.1, 0.4, 0.3));
    EXPECT_EQ(shapeChanges, 1);
    // The annotation and the experiment outlive this body, while the callbacks refer to its local
    // variables.
    connection.disconnect();
    modifiedConnection.disconnect();
}

// Width and height differ so that swapped axes would show. The output holds a plain pointer to the
// image and is declared after it, so it is destroyed first.
struct EelsShapeFixture : ShapeFixture {
    static constexpr int width = 10;
    static constexpr int height = 4;
    static constexpr int bins = 6;
    std::unique_ptr<EelsSpectrumImage> image;
    std::unique_ptr<EelsSpectrumImageOutput> output;

    void SetUp() override
    {
        image = std::make_unique<EelsSpectrumImage>(experiment, bins, size_2d<int>{width, height});
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                Set(x, y);
        output = std::make_unique<EelsSpectrumImageOutput>(owner, image.get());
    }

    // Pixel (x, y) holds (1 + x + 10 y) · (b + 1) in bin b.
    static std::vector<float> PixelValues(int x, int y)
    {
        // Pixel (3, 2) has the factor 1 + 3 + 20 = 24, so its bins run 24, 48 … 144. Factors go
        // from 1 to 40 without repeating, and these whole numbers are exact in float.
        std::vector<float> values(bins);
        for (int b = 0; b < bins; ++b)
            values[static_cast<std::size_t>(b)] = static_cast<float>((1 + x + 10 * y) * (b + 1));
        return values;
    }
    void Set(int x, int y)
    {
        auto values = PixelValues(x, y);
        // The reference borrows the buffer of values, which has to stay alive until SetPixel
        // returns.
        Qyr::Imaging::Spectrum::spectrum_ref ref;
        ref.data = values.data();
        ref.encoding = Qyr::Imaging::Spectrum::Float32;
        ref.bin_count = bins;
        image->GetData().SetPixel({x, y}, ref);
    }
    // Right and bottom are exclusive. For (3, 2, 8, 4) ten pixels are added, and bin 0 becomes 24
    // + … + 28 + 34 + … + 38 = 310.
    static std::vector<double> DirectSum(long left, long top, long right, long bottom)
    {
        std::vector<double> sum(bins, 0.0);
        for (long y = top; y < bottom; ++y)
            for (long x = left; x < right; ++x) {
                const auto values = PixelValues(static_cast<int>(x), static_cast<int>(y));
                for (int b = 0; b < bins; ++b)
                    sum[static_cast<std::size_t>(b)] += values[static_cast<std::size_t>(b)];
            }
        return sum;
    }
    // Results can be compared for exact equality with DirectSum, since both add small whole
    // numbers.
    static std::vector<double> Sum(EelsIntegrationShapeOperation& operation)
    {
        return Qyr::Imaging::Spectrum::SpectrumToDoubleVector(operation.Output().GetSpectrum()->GetData());
    }
};

TEST_F(EelsShapeFixture, SumsThePixelsOfTheShapesRectangle)
{
    // On 10 by 4 pixels this gives 2.5, 2, 7.5 and 4; both halves round up, to 3 and 8.
    annotation->SetGeometry(Rectangle(0.25, 0.5, 0.75, 1.0));
    EelsIntegrationShapeOperation operation(experiment, worker, *annotation, bins);
    operation.Connect(*output);
    const auto area = operation.GetAreaInPixels();
    EXPECT_EQ(area, (Qyr::Imaging::rectangle<long>{3, 2, 8, 4}));   // 2.5 rounds to 3
    EXPECT_EQ(Sum(operation), DirectSum(3, 2, 8, 4));
    // A second Connect is refused, and the first connection stays in place.
    EXPECT_THROW(operation.Connect(*output), std::logic_error);
    EXPECT_EQ(&operation.Source(), output.get());
}

// Each bound is kept within the image, also for a rectangle reaching left of or above it.
TEST_F(EelsShapeFixture, BoundsAreClampedAtEachEdge)
{
    struct Case {
        const char* name;
        double left, top, right, bottom;
        Qyr::Imaging::rectangle<long> pixels;
    };
    // For example, -0.3 · 10 = -3 becomes 0, 1.4 · 10 = 14 becomes 10, and 2.0 · 4 = 8 becomes 4.
    // The opposite bound keeps its own value, so the rectangle shrinks instead of shifting.
    const Case cases[] = {
        {"left of the image", -0.3, 0.25, 0.5, 0.75, {0, 1, 5, 3}},
        {"above the image", 0.2, -0.5, 0.6, 0.5, {2, 0, 6, 2}},
        {"right of the image", 0.5, 0.0, 1.4, 0.5, {5, 0, 10, 2}},
        {"below the image", 0.0, 0.5, 0.3, 2.0, {0, 2, 3, 4}},
    };
    // One operation serves all cases, so each new geometry must replace the previous sum. The sum
    // is read straight after UpdateGeometry, without waiting.
    EelsIntegrationShapeOperation operation(experiment, worker, *annotation, bins);
    operation.Connect(*output);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        operation.UpdateGeometry(Rectangle(c.left, c.top, c.right, c.bottom));
        EXPECT_EQ(operation.GetAreaInPixels(), c.pixels);
        EXPECT_EQ(Sum(operation), DirectSum(c.pixels.left, c.pixels.top, c.pixels.right, c.pixels.bottom));
    }
}

TEST_F(EelsShapeFixture, OnlyDataChangesOverlappingTheShapeSumAgain)
{
    annotation->SetGeometry(Rectangle(0.25, 0.5, 0.75, 1.0));   // pixels (3, 2) to (8, 4)
    EelsIntegrationShapeOperation operation(experiment, worker, *annotation, bins);
    operation.Connect(*output);
    int sums = 0;
    // Subscribed after Connect, so the first sum is not counted.
    auto connection = operation.Output().GetSpectrum()->ConnectSpectrumDataChangedSignal([&](ISpectrumOutput* const&) { ++sums; });
    struct Case {
        const char* name;
        int row;   // a completed row is signalled
        int sums;
    };
    // The shape covers rows 2 and 3. Row 1 ends where the shape begins, and sharing that edge is
    // not an overlap.
    const Case cases[] = {{"row 0, outside", 0, 0}, {"row 1, touching the top edge", 1, 0}, {"row 3, inside", 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sums = 0;
        // The last pixel of a row completes it. It gets the value it already had, so the count
        // depends on the signal and not on a changed sum.
        auto values = PixelValues(width - 1, c.row);
        Qyr::Imaging::Spectrum::spectrum_info info;
        info.dispersion = 1.0;
        image->AddSpectrum({values.data(), bins}, info, {width - 1, c.row});
        EXPECT_EQ(sums, c.sums);
    }
    connection.disconnect();
}

TEST_F(EelsShapeFixture, LabelAndAreaInTheSpectrumsMetadata)
{
    annotation->SetGeometry(Rectangle(0.0, 0.0, 0.5, 0.5));
    EelsIntegrationShapeOperation operation(experiment, worker, *annotation, bins);
    operation.Connect(*output);
    // The reference is taken once and read again after each change: label and area must be updated
    // in this same spectrum.
    const Spectrum& spectrum = *operation.Output().GetSpectrum();
    // Without a label the property is absent, not an empty text.
    EXPECT_FALSE(Property(spectrum.GetMetadata(), L"Lumivo.Plot.Label"));
    EXPECT_NEAR(std::get<double>(*Property(spectrum.GetMetadata(), L"Lumivo.IntegrationShape.Area")), 0.25, 1e-12);
    annotation->SetLabel(L"Region A");
    EXPECT_EQ(Property(spectrum.GetMetadata(), L"Lumivo.Plot.Label"),
              Qyr::MetadataLib::CustomPropertyValue(std::wstring(L"Region A")));
    // A polygon is not summed; asking for its pixels is refused.
    operation.UpdateGeometry(Triangle());
    // The area still follows the polygon, although its pixels cannot be summed.
    EXPECT_NEAR(std::get<double>(*Property(spectrum.GetMetadata(), L"Lumivo.IntegrationShape.Area")), 0.125, 1e-9);
    // Caught by hand because the message is checked as well as the type.
    try {
        operation.GetAreaInPixels();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported Eels integration shape.");
    }
}

} // namespace IntegrationShapeTests
