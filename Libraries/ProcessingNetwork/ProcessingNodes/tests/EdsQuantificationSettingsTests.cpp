// The EDS image quantification settings: what a record sends to the spectral library's quantifier,
// the checked enumeration casts, and the summation areas of shapes with their masks.
#include "EdsImageQuantificationSettings.h"
#include "EdsMapHelpers.h"
#include "SpectralHelpers.h"

#include "BrixLibCom/BrixLibCom.h"
#include "CheckedCoCreateInstance.h"
#include "ComErrors/HResultException.h"
#include "Types/Shape.h"
#include "pixelbank/Pixelbank.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace EdsQuantificationSettingsTests {

using namespace Qyr::Oskel::DataProcessing;
namespace Brix = Qyr::Imaging::Brix;
namespace Types = Qyr::Oskel::Types;

// Each test joins the multithreaded COM apartment in SetUp and leaves it in TearDown. The helpers
// turn a failed HRESULT into an exception, so a broken COM call ends the test instead of yielding
// default values that might pass.
class EdsSettings : public ::testing::Test {
protected:
    // S_FALSE (1), for a thread that is already initialised, passes as well as S_OK (0); only
    // negative codes fail.
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    // The smart pointers are locals of the test bodies, so their references are released before
    // this call. A COM pointer kept as a fixture member would outlive it.
    void TearDown() override { CoUninitialize(); }

    // The root object is only needed to create the quantifier and its reference is dropped on
    // return; the caller owns the returned one.
    static ATL::CComPtr<BrixLib::IEdxQuantifier> NewQuantifier()
    {
        auto root = Qyr::CheckedCoCreateInstance<BrixLib::IBrix>(BrixLib::CLSID_Brix);
        ATL::CComPtr<BrixLib::IEdxQuantifier> quantifier;
        Qyr::ThrowIfFailed(root->CreateQuantifier(&quantifier));
        return quantifier;
    }
    // Reads the settings back from the quantifier itself, so the tests compare what arrived there
    // and not what the record held.
    static Brix::EdxQuantifier::Settings Read(BrixLib::IEdxQuantifier* quantifier)
    {
        Brix::EdxQuantifier::Settings settings;
        Qyr::ThrowIfFailed(BrixLibStandIn::GetQuantifierSettings(quantifier, settings));
        return settings;
    }
};

TEST_F(EdsSettings, ANewRecordSendsItsDefaultsToTheQuantifier)
{
    auto quantifier = NewQuantifier();
    // Values a new record must overwrite.
    Qyr::ThrowIfFailed(quantifier->put_BackgroundMethod(2));
    // The seeds differ from the values expected below, 4 against 1 here and 2 against 0 for the
    // background, so those checks cannot pass unless ApplyQuantifierSettings really writes the
    // fields.
    Qyr::ThrowIfFailed(quantifier->put_CrossSectionMethod(4));
    Qyr::ThrowIfFailed(quantifier->put_AbsorptionMode(2));
    Qyr::ThrowIfFailed(quantifier->put_Weighting(0));
    Qyr::ThrowIfFailed(quantifier->put_OffsetSearchRange(5.0));

    ApplyQuantifierSettings(quantifier, QuantifierSettings{});
    const auto sent = Read(quantifier);
    EXPECT_EQ(sent.backgroundMethod, 0);
    EXPECT_TRUE(sent.backgroundWindows.empty());
    EXPECT_EQ(sent.multiPolyOrder, 2);
    EXPECT_EQ(sent.multiPolyParameter, 1);
    EXPECT_EQ(sent.remeasureOffsetRange, 0.0);
    EXPECT_EQ(sent.remeasureDispersionRange, 0.0);
    EXPECT_EQ(sent.remeasureSignificance, 0.0);
    EXPECT_EQ(sent.crossSectionMethod, 1);
    // Absorption mode was seeded with 2, so None shows that a record left at its defaults switches
    // the correction off again.
    EXPECT_EQ(sent.matrixCorrection, Brix::MatrixCorrection::None);
}

TEST_F(EdsSettings, WindowsAbsorptionAndFamiliesReachTheQuantifier)
{
    auto quantifier = NewQuantifier();
    QuantifierSettings settings;
    // An enum initialised from an integer in braces gets no range check from the language; the
    // check happens in ApplyQuantifierSettings. 2 is accepted here, while 3 is refused in the next
    // test.
    settings.backgroundMethod = BackgroundMethod{2};
    settings.backgroundWindows = {{1000.0, 1200.0}, {3000.0, 3500.0}};
    settings.absorptionCorrection = true;
    ApplyQuantifierSettings(quantifier, settings);
    // Families travel separately from the settings record, through their own setter. Both entries
    // carry true and both come back in enabledFamilies, in the order given.
    Qyr::ThrowIfFailed(quantifier->put_Families(CreateFamilies({{26, Brix::K, true}, {79, Brix::M, true}})));
    const auto sent = Read(quantifier);
    EXPECT_EQ(sent.backgroundMethod, 2);
    // Fatal on purpose: the next line indexes element 1, which must exist.
    ASSERT_EQ(sent.backgroundWindows.size(), 2u);
    EXPECT_EQ(sent.backgroundWindows[1], (Brix::EnergyWindow{3000.0, 3500.0}));
    EXPECT_EQ(sent.matrixCorrection, Brix::MatrixCorrection::Absorption);
    ASSERT_EQ(sent.enabledFamilies.size(), 2u);
    EXPECT_EQ(sent.enabledFamilies[1].atomicNumber, 79);
    EXPECT_EQ(sent.enabledFamilies[1].family, Brix::M);
}

TEST_F(EdsSettings, ValuesOutOfRangeAreRefusedWithTheCastText)
{
    struct Case {
        const char* name;
        // std::function lets lambdas with different captures share one array. They capture the
        // records by reference, so those must be declared before the table and live until the loop
        // ends.
        std::function<void()> call;
        // The whole what() text is compared, including both qualified enum names and the number,
        // so renaming an enum or moving it to another namespace changes the expected string.
        std::string text;
    };
    auto quantifier = NewQuantifier();
    QuantifierSettings badMethod;
    // Each record has just one bad field and keeps the defaults elsewhere, so the exception names
    // the cast under test.
    badMethod.backgroundMethod = BackgroundMethod{3};
    QuantifierSettings badCrossSection;
    badCrossSection.ionizationCrossSectionMethod = static_cast<Brix::EDX_IonizationCrossSectionMethods>(6);
    const Case cases[] = {
        {"background method", [&] { ApplyQuantifierSettings(quantifier, badMethod); },
         "bad_enum_cast: enum_cast<enum Qyr::Oskel::DataProcessing::BrixBackgroundMethod>(enum "
         "Qyr::Oskel::DataProcessing::BackgroundMethod(3))"},
        {"cross section", [&] { ApplyQuantifierSettings(quantifier, badCrossSection); },
         "bad_enum_cast: enum_cast<enum Qyr::Oskel::DataProcessing::BrixCrossSectionMethod>(enum "
         "Qyr::Imaging::Brix::EDX_IonizationCrossSectionMethods(6))"},
        {"units", [] { ToEdxQuantMode(static_cast<EdxQuantUnits>(4)); },
         "bad_enum_cast: enum_cast<enum Qyr::Oskel::DataProcessing::EdxQuantMode>(enum "
         "Qyr::Oskel::DataProcessing::EdxQuantUnits(4))"},
        {"family", [] { CreateFamilies({{26, static_cast<Brix::AtomicShellFamily>(3), true}}); },
         "bad_enum_cast: enum_cast<enum Qyr::Imaging::Brix::AtomicShellFamily>(enum "
         "Qyr::Imaging::Brix::AtomicShellFamily(3))"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Non-fatal, so the remaining cases still run. An exception of another type is not
            // caught here and fails the test.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const Qyr::bad_enum_cast& error) {
            EXPECT_EQ(std::string(error.what()), c.text) << c.name;
        }
    }
    // The accepted counterpart to the refused units value 4: WeightFractions converts to 3.
    EXPECT_EQ(ToEdxQuantMode(WeightFractions), EdxQuantMode{3});
}

TEST_F(EdsSettings, SummationAreasOfShapes)
{
    using Points = std::vector<Qyr::Imaging::coordinate<double>>;
    struct Case {
        const char* name;
        std::shared_ptr<Types::Shape> shape;
        // The scan area as fractions of the frame, while shape coordinates are fractions of the
        // scan area. In "half scan" a 64 x 64 frame with scan {0.5, 0, 1, 0.5} leaves 32 x 32
        // pixels, and the shape covering 0 to 1 fills them from (0, 0).
        Qyr::Imaging::rectangle<double> scan;
        Qyr::Imaging::rectangle<int> pixels;
        // Expected number of mask pixels equal to 1. A negative value means the exact count is not
        // fixed and the mask only has to be non-empty.
        int ones;
    };
    const Qyr::Imaging::rectangle<double> full{0, 0, 1, 1};
    // Edges are fraction times 64, then limited to the scan area. For "rectangle above 1", left is
    // 0.5 * 64 = 32 and top 0.75 * 64 = 48, while right and bottom stop at 64, so 32 * 16 = 512
    // ones.
    const Case cases[] = {
        {"whole scan", std::make_shared<Types::RectangleShape>(0, 0, 1, 1, 0), full, {0, 0, 64, 64}, 4096},
        {"square polygon",
         std::make_shared<Types::PolygonShape>(Points{{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}}), full,
         {16, 16, 48, 48}, 1024},
        // The box comes from the vertices' own extremes, not from the starting 1.0 and 0.0.
        {"small polygon", std::make_shared<Types::PolygonShape>(Points{{0.25, 0.25}, {0.375, 0.25}, {0.375, 0.375}}),
         full, {16, 16, 24, 24}, -1},
        // Fractions outside 0 to 1 stay inside the scan area.
        {"rectangle below 0", std::make_shared<Types::RectangleShape>(-0.5, -0.25, 0.5, 0.5, 0), full, {0, 0, 32, 32}, 1024},
        {"rectangle above 1", std::make_shared<Types::RectangleShape>(0.5, 0.75, 1.5, 2.0, 0), full, {32, 48, 64, 64}, 512},
        {"polygon below 0", std::make_shared<Types::PolygonShape>(Points{{-1.0, -1.0}, {0.5, -1.0}, {0.5, 0.5}, {-1.0, 0.5}}),
         full, {0, 0, 32, 32}, -1},
        // Within half of the scan area: the rectangle is in the scan area's pixels.
        {"half scan", std::make_shared<Types::RectangleShape>(0, 0, 1, 1, 0), {0.5, 0.0, 1.0, 0.5}, {0, 0, 32, 32}, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SummationArea area = ComputeSummationArea(*c.shape, {64, 64}, c.scan);
        // The extra parentheses keep the commas of the braced rectangle from being read as
        // separate macro arguments.
        EXPECT_EQ((Qyr::Imaging::rectangle<int>{area.left, area.top, area.right, area.bottom}), c.pixels);
        // Right and bottom are exclusive, so the mask size is the plain difference of the edges. A
        // mismatch is fatal because the loops below rely on these sizes.
        ASSERT_EQ(area.mask.width, c.pixels.right - c.pixels.left);
        ASSERT_EQ(area.mask.height, c.pixels.bottom - c.pixels.top);
        int ones = 0;
        for (int y = 0; y < area.mask.height; ++y)
            for (int x = 0; x < area.mask.width; ++x) {
                // MaskAt counts from the area's own top left corner, not from the frame's.
                const float value = area.MaskAt(x, y);
                EXPECT_TRUE(value == 0.0f || value == 1.0f);
                ones += value == 1.0f;
            }
        if (c.ones >= 0)
            EXPECT_EQ(ones, c.ones);
        else
            EXPECT_GT(ones, 0);
    }
    try {
        // The scan and size are valid here, so the shape type alone causes the refusal.
        ComputeSummationArea(Types::EllipseShape({0.5, 0.5}, 0.2, 0.2, 0.0, false), {64, 64}, full);
        ADD_FAILURE() << "an ellipse was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Impossible to compute summation area for this shape.");
    }
}

TEST_F(EdsSettings, TheTriangleMaskFollowsTheCrossingRule)
{
    // Vertices (0,0), (8,0), (8,8) in pixels: pixel (j, i) is inside when j >= i.
    const SummationArea area = ComputeSummationArea(
        Types::PolygonShape({{0.0, 0.0}, {0.125, 0.0}, {0.125, 0.125}}), {64, 64}, {0, 0, 1, 1});
    // 0.125 * 64 = 8 exactly, so no rounding blurs the edge. Row 3, for example, holds ones in
    // columns 3 to 7: a pixel on the diagonal counts as inside.
    ASSERT_EQ(area.mask.width, 8);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(area.MaskAt(j, i), j >= i ? 1.0f : 0.0f) << j << "," << i;
}

TEST_F(EdsSettings, AnAreaBecomesARawImageOfItsScanPosition)
{
    // On 16 x 16 pixels this gives left 4, top 8, right 8 and bottom 12, a mask of 4 x 4.
    const SummationArea area =
        ComputeSummationArea(Types::RectangleShape(0.25, 0.5, 0.5, 0.75, 0), {16, 16}, {0, 0, 1, 1});
    ATL::CComPtr<Pixelbank::IRawImage2> image = SummationAreaToRawImage(area);
    ASSERT_TRUE(image);
    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    Qyr::ThrowIfFailed(image->get_Format(&format));
    LONG width = 0, height = 0;
    Qyr::ThrowIfFailed(format->get_Width(&width));
    Qyr::ThrowIfFailed(format->get_Height(&height));
    // The image runs from the scan origin to the area's right and bottom edges, 8 x 12, neither
    // the 4 x 4 mask nor the full 16 x 16 scan. The zeros before the mask carry its position.
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 12);
    ATL::CComPtr<Pixelbank::IRawImageBuffer> data;
    Qyr::ThrowIfFailed(image->LockRead(0, 1.0, &data));
    // The view points into the locked buffer, so data has to stay in scope as long as rows are
    // read.
    const auto view = FromComRawImage(image, data);
    double sum = 0.0;
    for (int y = 0; y < view.height; ++y) {
        // row_stride is in bytes, hence the step through unsigned char before the cast to float;
        // adding it to a float pointer would move four times too far.
        const auto* row = reinterpret_cast<const float*>(static_cast<const unsigned char*>(view.first_pixel()) + y * view.row_stride);
        for (int x = 0; x < view.width; ++x) {
            const bool inside = x >= 4 && y >= 8;
            EXPECT_EQ(row[x], inside ? 1.0f : 0.0f) << x << "," << y;
            sum += row[x];
        }
    }
    // 4 x 4 ones. The sum also catches an image too small to reach the mask, which the per-pixel
    // checks alone would let through.
    EXPECT_EQ(sum, 16.0);
}

TEST_F(EdsSettings, ACloneSharesTheAreasComObjects)
{
    EdsImageQuantificationSettings settings;
    settings.units = AtomicFractions;
    settings.summationAreas.push_back(ComputeFullSummationArea({8, 8}, {0, 0, 1, 1}));
    const auto clone = settings.Clone();
    // The reference cast throws std::bad_cast if Clone yields another type. copy refers into
    // clone, which must outlive it.
    const auto& copy = dynamic_cast<const EdsImageQuantificationSettings&>(*clone);
    EXPECT_EQ(copy.units, AtomicFractions);
    ASSERT_EQ(copy.summationAreas.size(), 1u);
    // Pointer equality: the clone copies the record but shares the mask image, so a change to the
    // pixels through one would show in the other.
    EXPECT_EQ(copy.summationAreas[0].mask.com_image, settings.summationAreas[0].mask.com_image);
    EXPECT_EQ(copy.summationAreas[0].right, 8);
}

TEST_F(EdsSettings, FastMappingWindowsIncludeTheirLastChannel)
{
    Qyr::Imaging::Spectrum::spectrum_info info;
    // With 10 eV per channel from offset 0, iron's 6400 eV falls on channel 640, the number used
    // at the end of the test.
    info.dispersion = 10.0;
    info.offset = 0.0;
    info.stop_energy = 40960.0;
    info.acquisition.edx = Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo{};
    Brix::LineIdentifier iron;
    iron.atomicNumber = 26;
    iron.peak.energy = 6400.0;
    Brix::LineIdentifier copper;
    copper.atomicNumber = 29;
    copper.peak.energy = 8040.0;
    Brix::LineIdentifier carbon;   // below the cut: no window
    carbon.atomicNumber = 6;
    carbon.peak.energy = 277.0;
    const std::vector<Brix::LineIdentifier> lines{iron, copper, carbon};
    const Qyr::Imaging::Fit fit;

    const auto windows = ComputeFastMappingWindows(lines, 5.0, info, fit, 500.0);
    const auto ranges = GetLineChannelRanges(lines, 5.0, info, fit, 500.0);
    ASSERT_EQ(windows.size(), ranges.size());
    // An element whose lines all lie below the 500 eV cut has no entry at all, rather than an
    // empty list.
    EXPECT_EQ(windows.count(6), 0u);
    for (const auto& [element, list] : ranges) {
        ASSERT_EQ(windows.at(element).size(), list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(windows.at(element)[i].first, static_cast<std::int32_t>(list[i].first));
            // The ranges are half-open and the windows closed. A range of 630 to 651 would become
            // the window 630 to 650; dropping the - 1 would add a channel to each window.
            EXPECT_EQ(windows.at(element)[i].last, static_cast<std::int32_t>(list[i].second - 1));
        }
    }
    // The line's own channel lies inside its window, with channels on both sides.
    const ChannelWindow ironWindow = windows.at(26).front();
    EXPECT_LT(ironWindow.first, 640);
    EXPECT_GT(ironWindow.last, 640);
    EXPECT_THROW(GetSpectrumInfoFromMetadata(nullptr, 4096), Qyr::HResultException);
    // The fit maps each edge linearly: 2 * 100 + 5 = 205 and 2 * 200 + 5 = 405.
    EXPECT_EQ(ComputeBackgroundWindows({{100.0, 200.0}}, Qyr::Imaging::Fit(2.0, 5.0, 1.0)),
              (std::vector<Brix::EnergyWindow>{{205.0, 405.0}}));
}

TEST_F(EdsSettings, CountsPerPixel)
{
    // Channels of 10 eV from 0: channel 0 (0 eV) and 1 (10 eV) lie below a cut of 15 eV.
    const std::vector<float> channels{100.0f, 100.0f, 3.0f, 5.0f};
    const Qyr::Imaging::rectangle<double> full{0, 0, 1, 1};
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> channels;
        Qyr::Imaging::size_2d<std::uint32_t> frame;
        Qyr::Imaging::rectangle<double> scan;
        double expected;   // NaN: not a number
    };
    // Counts above the cut are 3 + 5 = 8, divided by the pixels scanned: 8 / 4 = 2 for the full 2
    // x 2 frame, 8 / 2 = 4 for half of four columns. From 0.5 to 0.505 of 64 columns both edges
    // land on 32, so there are no pixels: 8 / 0 is infinity and 0 / 0 is NaN.
    const Case cases[] = {
        {"2 x 2", channels, {2, 2}, full, 2.0},
        {"half the columns", channels, {4, 1}, {0.5, 0.0, 1.0, 1.0}, 4.0},
        {"fractions beyond the frame are clamped", channels, {2, 2}, {0.0, 0.0, 3.0, 1.0}, 2.0},
        // 100000 x 100000 pixels: the 32-bit product would overflow.
        {"large frame", {0.0f, 0.0f, 2e10f}, {100000, 100000}, full, 2.0},
        {"no columns", channels, {64, 64}, {0.5, 0.0, 0.505, 1.0}, infinity},
        {"no counts above the cut, no pixels", {0.0f, 0.0f, 0.0f}, {64, 64}, {0.5, 0.0, 0.505, 1.0}, nan},
        // Edges stay within the frame: one that is no number is its first row, an infinite or a
        // negative one its last or first column; never a wrapped 64-bit count.
        {"a scan edge that is no number", channels, {64, 64}, {0.0, 0.0, 1.0, nan}, infinity},
        {"an infinite scan edge", channels, {4, 1}, {0.5, 0.0, infinity, 1.0}, 4.0},
        {"a negative scan edge", channels, {4, 1}, {-2.0, 0.0, 0.5, 1.0}, 4.0},
    };
    for (const auto& c : cases) {
        const double value = ComputeCountsPerPixel(c.channels, 0.0, 10.0, 15.0, c.frame, c.scan);
        // NaN compares unequal even to itself, so EXPECT_EQ could never pass for it.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(value)) << c.name;
        else
            EXPECT_EQ(value, c.expected) << c.name;
    }
}

TEST_F(EdsSettings, SpectrumEncodings)
{
    const std::uint16_t words[] = {1, 65535};
    // Encoding 1 reads unsigned 16-bit words; 65535 would come out as -1 if they were taken as
    // signed. The encoding number must match the element type of the buffer passed.
    EXPECT_EQ(SpectrumChannelsToFloat(1, words, 2), (std::vector<float>{1.0f, 65535.0f}));
    const double doubles[] = {0.5, 2.0};
    EXPECT_EQ(SpectrumChannelsToFloat(4, doubles, 2), (std::vector<float>{0.5f, 2.0f}));
    try {
        // The buffer and count are the ones that worked above, so only the encoding number can
        // cause the exception.
        SpectrumChannelsToFloat(5, words, 2);
        ADD_FAILURE() << "encoding 5 was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "SWITCH_SPECTRUMENCODING: Encoding not implemented");
    }
}

TEST_F(EdsSettings, ImageFilterValuesAreChecked)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::int32_t type;
        double value;
        bool refused;
    };
    // Zero is still accepted for type 1, while negative, NaN, infinite and very large values are
    // refused. 1e300 does not fit any integer type, so it has to be rejected as a double, before a
    // conversion whose result would be undefined.
    const Case cases[] = {{1, 2.0, false}, {1, 0.0, false}, {2, 5.7, false}, {1, nan, true},  {2, nan, true},
                          {1, -1.0, true}, {2, -3.0, true},  {1, 1e6, true},  {2, 5000.0, true}, {2, infinity, true},
                          {2, 1e300, true}};
    for (const auto& c : cases) {
        if (c.refused)
            EXPECT_THROW(CheckImageFilterParameter(c.type, c.value), std::invalid_argument) << c.type << " " << c.value;
        else
            EXPECT_NO_THROW(CheckImageFilterParameter(c.type, c.value)) << c.type << " " << c.value;
    }
    EXPECT_NO_THROW(CheckWienerFilter(0.8, 0.05));
    // 1.0 for the first value and 0.0 for the second are themselves allowed; 1.5 and -0.1 lie
    // beyond them.
    EXPECT_NO_THROW(CheckWienerFilter(1.0, 0.0));
    EXPECT_THROW(CheckWienerFilter(1.5, 0.05), std::invalid_argument);
    EXPECT_THROW(CheckWienerFilter(0.8, -0.1), std::invalid_argument);
    // Ordered comparisons with NaN are false, so a check that only asks whether a value is too
    // small or too large would let it through.
    EXPECT_THROW(CheckWienerFilter(nan, 0.05), std::invalid_argument);
}

} // namespace EdsQuantificationSettingsTests
