// The image filters, their kernels and their factory, with real frames through the pipeline's
// convolution, radial Wiener and arithmetic filters.
#include "FilterTestSupport.h"

#include "ImageFilter.h"
#include "ImageFilterFactory.h"

#include "ComErrors/HResultException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace ImageFilterTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataProcessing;
using FilterTestSupport::Feeder;
using FilterTestSupport::Floats;
using NodeTestSupport::Reader;
using BlurSigma = Types::BlurKernelFilterSettings::SigmaTag;
using HighPassSigma = Types::HighPassFilterSettings::SigmaTag;
using KernelSize = Types::MeanKernelFilterSettings::KernelSizeTag;
using HighestFrequency = Types::WienerFilterSettings::HighestFrequencyTag;
using EdgeSmoothing = Types::WienerFilterSettings::EdgeSmoothingTag;

// Checks the kernel builders on plain numbers first, then the filters on real frames, and last the
// factory and the filter set that build on them. The builders turn a sigma or a size into taps,
// SeparableKernel turns the taps into a matrix, and a filter applies that matrix to the images
// passing through it. An impulse image makes the applied kernel visible, so a test can tell the
// kernel a filter reports from the one it really uses. The factory keeps the last kernel and
// settings, and the set creates its filters through one such factory, so earlier calls decide what
// later ones start from.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Gives a 25 x 25 image with its centre at (12, 12). That holds kernels of up to 25 taps, which is
// just what sigma 3 needs; a longer one would be cut off at the border.
constexpr LONG kImpulseRadius = 12;

std::unique_ptr<OperationSettings> Settings() { return std::make_unique<OperationSettings>(); }

// Sets a single item and leaves the others out, so a filter given these settings has to fill in
// its own defaults for the rest.
template <class Tag>
std::unique_ptr<OperationSettings> SettingsWith(typename Tag::ValueType value)
{
    auto settings = Settings();
    settings->SetValue<Tag>(value);
    return settings;
}

// The kernel a filter applies, seen in its response to an impulse: the n x n block around the
// centre, and whether everything outside it is 0.
struct SeenKernel {
    // Row by row, the order in which the elements are compared with IKernel::GetMatrix.
    std::vector<float> matrix;
    bool zeroOutside = true;
};

// Expects an odd number of taps. For 9 the radius is 4, so columns and rows 8 to 16 count as
// inside and the block holds 81 values.
SeenKernel Seen(const Floats& out, std::size_t taps)
{
    SeenKernel seen;
    const LONG r = static_cast<LONG>(taps / 2);
    for (LONG y = 0; y < out.height; ++y)
        for (LONG x = 0; x < out.width; ++x) {
            const bool inside = std::abs(x - kImpulseRadius) <= r && std::abs(y - kImpulseRadius) <= r;
            if (inside)
                seen.matrix.push_back(static_cast<float>(out.at(x, y)));
            else if (out.at(x, y) != 0.0)
                seen.zeroOutside = false;
        }
    return seen;
}

// Feeds one impulse through the filter on a source of its own and compares the response with the
// given kernel. The filter is disconnected at the end because that source dies with this function.
void ExpectApplies(ImageFilter& filter, const IKernel& kernel)
{
    Feeder feeder;
    auto output = filter.Connect(feeder.source);
    Reader reader(*output);
    const Floats out = FilterTestSupport::RunThrough(feeder, reader, FilterTestSupport::Impulse(kImpulseRadius));
    const auto expected = kernel.GetMatrix();
    // One side is enough, since the kernels are square.
    const auto seen = Seen(out, static_cast<std::size_t>(kernel.GetSize().first));
    // Fatal, because the loop below indexes both vectors with the same counter.
    ASSERT_EQ(seen.matrix.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(seen.matrix[i], expected[i], 1e-6) << "element " << i;
    EXPECT_TRUE(seen.zeroOutside);
    filter.Disconnect();
}

// ---- kernel builders ----------------------------------------------------------------------------

struct GaussianCase {
    const char* name;
    double sigma;
    std::size_t taps;
};

TEST(KernelBuilders, GaussianKernelsHaveTwiceFourSigmaPlusAHalfTapsAndSumToOne)
{
    // The count is 2 * floor(4 * sigma + 0.5) + 1. Sigma 0.1 gives floor(0.9) = 0 and one tap,
    // 0.125 gives floor(1.0) = 1 and three, and 512 gives floor(2048.5) = 2048 and 4097.
    const GaussianCase cases[] = {
        {"sigma 1 gives 9", 1.0, 9},   {"sigma 0.1 gives 1", 0.1, 1},     {"sigma 0.125 gives 3", 0.125, 3},
        {"sigma 20 gives 161", 20.0, 161}, {"sigma 0 gives 1", 0.0, 1}, {"the longest kernel", 512.0, 4097},
    };
    for (const auto& c : cases) {
        const auto taps = CreateGaussianKernel(c.sigma, true);
        ASSERT_EQ(taps.size(), c.taps) << c.name;
        // The tolerance leaves room for the rounding of up to 4097 float taps.
        EXPECT_NEAR(std::accumulate(taps.begin(), taps.end(), 0.0), 1.0, 1e-4) << c.name;
        for (std::size_t i = 0; i < taps.size() / 2; ++i)
            EXPECT_EQ(taps[i], taps[taps.size() - 1 - i]) << c.name;
        const auto raw = CreateGaussianKernel(c.sigma, false);
        // Without normalisation the middle tap is exp(0) = 1, and this also holds for sigma 0,
        // where no division by sigma may spoil it.
        EXPECT_EQ(raw[raw.size() / 2], 1.0f) << c.name;
    }
    EXPECT_EQ(CreateGaussianKernel(0.0, true), std::vector<float>{1.0f});
    // Sigma 1 has nine taps with the middle at index 4, so index 5 lies one step away: exp(-1 /
    // 2), about 0.607.
    EXPECT_NEAR(CreateGaussianKernel(1.0, false)[5], std::exp(-0.5), 1e-7);
}

TEST(KernelBuilders, AverageKernelsSpreadTheSizeOverTheTaps)
{
    // An even size puts half a tap at each end: 4 becomes 0.5, 1, 1, 1, 0.5, and dividing by 4
    // gives 0.125, 0.25, 0.25, 0.25, 0.125. Sizes up to 1 leave a single tap, which normalises to
    // 1.
    const struct {
        double size;
        std::vector<float> taps;
    } cases[] = {
        {2.0, {0.25f, 0.5f, 0.25f}},
        {3.0, {1.0f / 3, 1.0f / 3, 1.0f / 3}},
        {4.0, {0.125f, 0.25f, 0.25f, 0.25f, 0.125f}},
        {1.0, {1.0f}},
        {0.5, {1.0f}},
    };
    for (const auto& c : cases) {
        const auto taps = CreateAverageKernel(c.size, true);
        ASSERT_EQ(taps.size(), c.taps.size()) << c.size;
        for (std::size_t i = 0; i < taps.size(); ++i)
            EXPECT_FLOAT_EQ(taps[i], c.taps[i]) << c.size << " tap " << i;
    }
    const auto raw = CreateAverageKernel(4.0, false);
    // Unnormalised taps add up to the size itself.
    EXPECT_FLOAT_EQ(std::accumulate(raw.begin(), raw.end(), 0.0f), 4.0f);
}

TEST(KernelBuilders, RefuseArgumentsThatGiveNoKernelOrOneTooLong)
{
    // The limit is 4097 taps. Sigma 512.125 gives floor(2049.0) = 2049 and so 4099 taps, and the
    // even size 4098 needs one tap more than its size, also 4099.
    const struct {
        const char* name;
        // Wrapped in a function so that the throw happens inside EXPECT_THROW and not while the
        // table is being built.
        std::function<std::vector<float>()> build;
    } cases[] = {
        {"NaN sigma", [] { return CreateGaussianKernel(kNaN, true); }},
        {"infinite sigma", [] { return CreateGaussianKernel(kInfinity, true); }},
        {"negative sigma", [] { return CreateGaussianKernel(-0.5, true); }},
        {"sigma of 4099 taps", [] { return CreateGaussianKernel(512.125, true); }},
        {"huge sigma", [] { return CreateGaussianKernel(1e300, false); }},
        {"NaN size", [] { return CreateAverageKernel(kNaN, true); }},
        {"negative size", [] { return CreateAverageKernel(-3.0, true); }},
        {"infinite size", [] { return CreateAverageKernel(kInfinity, true); }},
        {"size of 4099 taps", [] { return CreateAverageKernel(4098.0, true); }},
    };
    for (const auto& c : cases)
        EXPECT_THROW(c.build(), std::invalid_argument) << c.name;
    // The other side of the limit: an odd size has as many taps as its value, so 4097 is still
    // accepted.
    EXPECT_EQ(CreateAverageKernel(4097.0, true).size(), 4097u);
}

TEST(KernelBuilders, SeparableKernelMatrixIsTheOuterProductOfItsTaps)
{
    SeparableKernel kernel({0.25f, 0.5f, 0.25f});
    EXPECT_EQ(kernel.GetSize(), std::make_pair(3, 3));
    // Each element is the product of two taps: 0.25 * 0.25 = 0.0625 in a corner, 0.25 * 0.5 =
    // 0.125 on an edge, 0.5 * 0.5 = 0.25 in the middle.
    EXPECT_EQ(kernel.GetMatrix(),
              (std::vector<float>{0.0625f, 0.125f, 0.0625f, 0.125f, 0.25f, 0.125f, 0.0625f, 0.125f, 0.0625f}));
    auto clone = kernel.Clone();
    // Shrinking the original to one tap must not reach the clone, which holds taps of its own.
    kernel.SetValues({1.0f});
    EXPECT_EQ(clone->GetSize(), std::make_pair(3, 3));
}

// ---- the filters --------------------------------------------------------------------------------

class ImageFilters_ : public NodeTestSupport::MtaTest {};

TEST_F(ImageFilters_, BlurFilterOnEmptySettingsHoldsSigmaOneAndAppliesANineTapKernel)
{
    // The settings contain no sigma, so the filter adds the item itself with the value 1.
    BlurKernelFilter filter(Settings());
    const auto* sigma = filter.GetSettings().FindItem<BlurSigma>();
    ASSERT_NE(sigma, nullptr);
    EXPECT_EQ(sigma->Get(), 1.0);
    EXPECT_EQ(sigma->GetDescription().name, "Sigma");
    EXPECT_EQ(filter.GetKernel().GetSize().first, 9);
    EXPECT_EQ(filter.GetType(), Types::ImageFilter::GaussianBlur);
    EXPECT_EQ(filter.GetLabel(), L"Gaussian blur");
    ExpectApplies(filter, SeparableKernel(CreateGaussianKernel(1.0, true)));
}

TEST_F(ImageFilters_, MeanFilterOfSizeFourAppliesFiveTaps)
{
    MeanKernelFilter filter(SettingsWith<KernelSize>(4));
    ExpectApplies(filter, SeparableKernel({0.125f, 0.25f, 0.25f, 0.25f, 0.125f}));
    EXPECT_EQ(filter.GetLabel(), L"Average");
}

TEST_F(ImageFilters_, KernelSizeTagTakesAnUnsignedValue)
{
    auto settings = Settings();
    settings->SetValue<KernelSize>(3);
    // The item stores an int but also takes an unsigned value that fits into one.
    settings->FindItem<KernelSize>()->SetValue(std::any(5u));
    EXPECT_EQ(settings->FindItem<KernelSize>()->Get(), 5);
    // 4000000000 is above the largest 32-bit int, 2147483647, so the value is ignored and the 5
    // from before stays.
    settings->FindItem<KernelSize>()->SetValue(std::any(4000000000u));
    EXPECT_EQ(settings->FindItem<KernelSize>()->Get(), 5);
}

TEST_F(ImageFilters_, AnEditToTheSameValueDoesNothingAnotherSignalsFirstThenRecomputes)
{
    BlurKernelFilter filter(Settings());
    std::vector<std::int32_t> sizesAtSignal;
    // Reads the kernel while the signal is being raised, which shows whether subscribers are
    // called before or after the new kernel is in place.
    auto connection = filter.ConnectComputeModeSwitch([&] { sizesAtSignal.push_back(filter.GetKernel().GetSize().first); });

    filter.GetSettings().ChangeSettingItem(std::make_unique<Types::SettingItem<BlurSigma>>(1.0));
    EXPECT_TRUE(sizesAtSignal.empty());
    EXPECT_EQ(filter.GetKernel().GetSize().first, 9);

    filter.GetSettings().ChangeSettingItem(std::make_unique<Types::SettingItem<BlurSigma>>(2.0));
    // The subscriber still saw the 9 taps of sigma 1. The 17 taps of sigma 2, from 2 * floor(8.5)
    // + 1, appear only once the signal has returned.
    EXPECT_EQ(sizesAtSignal, std::vector<std::int32_t>{9});
    EXPECT_EQ(filter.GetKernel().GetSize().first, 17);
    ExpectApplies(filter, SeparableKernel(CreateGaussianKernel(2.0, true)));
}

TEST_F(ImageFilters_, SetSettingsAppliesTheNewSettingsButDoesNotFollowThem)
{
    BlurKernelFilter filter(Settings());
    auto replacement = SettingsWith<BlurSigma>(0.125);
    // Taken before the move. It stays usable because the filter then owns the object and keeps it
    // alive.
    auto* kept = replacement.get();
    filter.SetSettings(std::move(replacement));
    EXPECT_EQ(filter.GetKernel().GetSize().first, 3);
    kept->ChangeSettingItem(std::make_unique<Types::SettingItem<BlurSigma>>(2.0));
    // A filter that listened to the replaced settings would now have 17 taps instead of 3.
    EXPECT_EQ(filter.GetKernel().GetSize().first, 3);
}

TEST_F(ImageFilters_, RefusedValuesNameTheSettingAndTheFilterKeepsItsKernel)
{
    const struct {
        const char* name;
        std::function<void(OperationSettings&)> set;
        const char* setting;
    } cases[] = {
        {"NaN sigma", [](OperationSettings& s) { s.SetValue<BlurSigma>(kNaN); }, "Sigma"},
        {"negative sigma", [](OperationSettings& s) { s.SetValue<BlurSigma>(-1.0); }, "Sigma"},
        {"sigma of a kernel too long", [](OperationSettings& s) { s.SetValue<BlurSigma>(1e6); }, "Sigma"},
    };
    for (const auto& c : cases) {
        BlurKernelFilter filter(Settings());
        // Done outside the try block: storing a bad value has to succeed, and only applying it may
        // be refused.
        c.set(filter.GetSettings());
        try {
            filter.ApplySettings();
            ADD_FAILURE() << c.name << " was taken";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.setting), std::string::npos) << c.name << ": " << error.what();
        }
        EXPECT_EQ(filter.GetKernel().GetSize().first, 9) << c.name;
        // The size alone would not reveal a kernel already handed to the pipeline, so the refused
        // value is also checked on a real frame.
        ExpectApplies(filter, SeparableKernel(CreateGaussianKernel(1.0, true)));
    }
    MeanKernelFilter mean(Settings());
    mean.GetSettings().SetValue<KernelSize>(-5);
    EXPECT_THROW(mean.ApplySettings(), std::invalid_argument);
    // The default size is 3, and that kernel has to survive the refused -5.
    ExpectApplies(mean, SeparableKernel(CreateAverageKernel(3.0, true)));
    // The constructor applies its settings as well, so a bad value means no filter comes into
    // being.
    EXPECT_THROW(BlurKernelFilter(SettingsWith<BlurSigma>(kNaN)), std::invalid_argument);
}

TEST_F(ImageFilters_, WienerFilterHoldsItsDefaultsAndRefusesValuesOutsideZeroToOne)
{
    WienerFilter filter(Settings());
    EXPECT_EQ(filter.GetSettings().FindItem<HighestFrequency>()->Get(), 0.8);
    EXPECT_EQ(filter.GetSettings().FindItem<EdgeSmoothing>()->Get(), 0.05);
    const auto user = filter.GetUserOperationSettings(false);
    ASSERT_EQ(user->Items().size(), 2u);
    // The order of the items is part of what is checked: highest frequency first, then edge
    // smoothing.
    EXPECT_EQ(user->Items()[0]->TagType(), typeid(HighestFrequency));
    EXPECT_EQ(user->Items()[1]->TagType(), typeid(EdgeSmoothing));
    EXPECT_FALSE(dynamic_cast<const Types::SettingItemBase&>(*user->Items()[0]).GetDescription().flag);

    // NaN is false in every comparison, so a test for "below 0 or above 1" alone would let it
    // pass.
    for (const double bad : {kNaN, -0.1, 1.5}) {
        filter.GetSettings().SetValue<EdgeSmoothing>(bad);
        try {
            filter.ApplySettings();
            ADD_FAILURE() << bad << " was taken";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("Edge smoothing"), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(WienerFilter(SettingsWith<HighestFrequency>(2.0)), std::invalid_argument);
    // 0 is within 0 to 1 but the filter object takes only (0, 1]: its own refusal comes through.
    EXPECT_THROW(WienerFilter(SettingsWith<HighestFrequency>(0.0)), Qyr::HResultException);
}

TEST_F(ImageFilters_, WienerFilterAtHighestFrequencyOnePassesTheImageNearlyUnchanged)
{
    // With the highest frequency at the top of its range and no edge smoothing, almost nothing is
    // removed. The tolerance below covers what the filtering still changes.
    WienerFilter filter(SettingsWith<HighestFrequency>(1.0));
    filter.GetSettings().SetValue<EdgeSmoothing>(0.0);
    Feeder feeder;
    auto output = filter.Connect(feeder.source);
    Reader reader(*output);
    auto image = FilterTestSupport::FloatImage(32, 32, [](LONG x, LONG y) { return std::sin(0.3 * x) + std::cos(0.2 * y); });
    const Floats out = FilterTestSupport::RunThrough(feeder, reader, image);
    const Floats in = FilterTestSupport::ReadFloats(image);
    ASSERT_EQ(out.values.size(), in.values.size());
    for (std::size_t i = 0; i < in.values.size(); ++i)
        EXPECT_NEAR(out.values[i], in.values[i], 1e-3);
}

TEST_F(ImageFilters_, HighPassIsTheInputMinusItsBlur)
{
    HighPassFilter highPass(SettingsWith<HighPassSigma>(2.0));
    BlurKernelFilter blur(SettingsWith<BlurSigma>(2.0));
    EXPECT_EQ(highPass.GetKernel().GetSize().first, 17);
    // The repeating pattern supplies fine detail for the high-pass to keep, and the ramp in x adds
    // a slow part for it to remove.
    auto image = FilterTestSupport::FloatImage(40, 30, [](LONG x, LONG y) { return (x * 7 + y * 13) % 11 + 0.5 * x; });

    Feeder feeder;
    auto highPassOut = highPass.Connect(feeder.source);
    // Both filters hang on one source, so a single send gives them the same frame and the results
    // can be compared pixel by pixel.
    auto blurOut = blur.Connect(feeder.source);
    Reader highPassReader(*highPassOut);
    Reader blurReader(*blurOut);
    feeder.Send(image);
    // The two branches deliver separately, so each reader has to be waited for.
    ASSERT_TRUE(highPassReader.WaitReceived(1));
    ASSERT_TRUE(blurReader.WaitReceived(1));
    ATL::CComPtr<Pixelbank::IRawImage2> highPassImage, blurImage;
    highPassReader.filter->get_Image(&highPassImage);
    blurReader.filter->get_Image(&blurImage);
    const Floats input = FilterTestSupport::ReadFloats(image);
    const Floats result = FilterTestSupport::ReadFloats(highPassImage);
    const Floats blurred = FilterTestSupport::ReadFloats(blurImage);
    ASSERT_EQ(result.values.size(), input.values.size());
    // Tracks the strongest response, since an output of zeros could otherwise pass wherever the
    // blur equals its input.
    double largest = 0.0;
    for (std::size_t i = 0; i < input.values.size(); ++i) {
        EXPECT_NEAR(result.values[i], input.values[i] - blurred.values[i], 1e-4);
        largest = std::max(largest, std::abs(result.values[i]));
    }
    EXPECT_GT(largest, 0.5);   // not the input minus itself
    highPass.Disconnect();
    blur.Disconnect();
}

TEST_F(ImageFilters_, HighPassOnEmptySettingsUsesSigmaTwentyAndSwitchesBothFilters)
{
    HighPassFilter filter(Settings());
    EXPECT_EQ(filter.GetSettings().FindItem<HighPassSigma>()->Get(), 20.0);
    // Sigma 20 gives 2 * floor(80.5) + 1 = 161 taps.
    EXPECT_EQ(filter.GetKernel().GetSize().first, 161);
    EXPECT_EQ(filter.GetLabel(), L"High-pass");
    filter.SetEnabled(true);
    EXPECT_TRUE(filter.IsEnabled());
    filter.SetEnabled(false);
    EXPECT_FALSE(filter.IsEnabled());
    EXPECT_EQ(filter.GetUserOperationSettings(true)->Items().size(), 1u);
}

// ---- the factory --------------------------------------------------------------------------------

TEST_F(ImageFilters_, FactoryReusesTheKernelForTheRememberedParameterAndComputesAnotherOnce)
{
    ImageFilterFactory factory;
    // With nothing remembered and nothing given, the default sigma 1 is used, and this call fills
    // both the kernel cache and the remembered settings.
    auto first = factory.CreateFilter(Types::ImageFilter::GaussianBlur, Settings());
    ASSERT_NE(factory.FindKernel(Types::ImageFilter::GaussianBlur), nullptr);
    EXPECT_EQ(factory.FindKernel(Types::ImageFilter::GaussianBlur)->GetSize().first, 9);
    EXPECT_EQ(factory.RememberedSettings().FindItem<BlurSigma>()->Get(), 1.0);

    // A kernel cached for the remembered sigma is taken as it is, not computed again.
    factory.StoreKernel(Types::ImageFilter::GaussianBlur, std::make_unique<SeparableKernel>(std::vector<float>{0.25f, 0.5f, 0.25f}));
    auto reused = factory.CreateFilter(Types::ImageFilter::GaussianBlur, Settings());
    auto& reusedBlur = dynamic_cast<BlurKernelFilter&>(*reused);
    EXPECT_EQ(reusedBlur.GetKernel().GetSize().first, 3);
    EXPECT_EQ(reused->GetSettings().FindItem<BlurSigma>()->Get(), 1.0);
    ExpectApplies(*reused, SeparableKernel({0.25f, 0.5f, 0.25f}));

    // Sigma 2 differs from the remembered 1, so the kernel is computed anew and replaces both the
    // cached kernel and the remembered sigma.
    auto other = factory.CreateFilter(Types::ImageFilter::GaussianBlur, SettingsWith<BlurSigma>(2.0));
    EXPECT_EQ(dynamic_cast<BlurKernelFilter&>(*other).GetKernel().GetSize().first, 17);
    EXPECT_EQ(factory.FindKernel(Types::ImageFilter::GaussianBlur)->GetSize().first, 17);
    EXPECT_EQ(factory.RememberedSettings().FindItem<BlurSigma>()->Get(), 2.0);

    // Without settings of its own, the call starts from the remembered ones.
    auto fromRemembered = factory.CreateFilter(Types::ImageFilter::GaussianBlur);
    EXPECT_EQ(fromRemembered->GetSettings().FindItem<BlurSigma>()->Get(), 2.0);
}

TEST_F(ImageFilters_, FactoryRefusesUnsupportedTypes)
{
    ImageFilterFactory factory;
    // Both overloads are tried for each type, since the one without settings must refuse it too.
    for (const auto type : {Types::ImageFilter{0}, Types::ImageFilter::BandPass}) {
        try {
            factory.CreateFilter(type, Settings());
            ADD_FAILURE() << "type " << static_cast<int>(type);
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Unsupported filter type");
        }
        EXPECT_THROW(factory.CreateFilter(type), std::runtime_error);
    }
    try {
        // The Wiener filter is set by frequencies and has no kernel to prepare, so this path
        // refuses it with a message of its own.
        factory.PrepareKernel(Types::ImageFilter::RadialWiener);
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unsupported image filter type request kernel.");
    }
    // No sigma has been remembered for this type, so the default 20 is used, hence 161 taps.
    factory.PrepareKernel(Types::ImageFilter::HighPass);
    EXPECT_EQ(factory.FindKernel(Types::ImageFilter::HighPass)->GetSize().first, 161);
}

TEST_F(ImageFilters_, FactoryWienerFilterGetsTheRequestedValuesAndRemembersThem)
{
    ImageFilterFactory factory;
    // Only one of the two values is given. The other comes from the filter's default 0.05, and the
    // factory remembers both.
    auto filter = factory.CreateFilter(Types::ImageFilter::RadialWiener, SettingsWith<HighestFrequency>(0.5));
    EXPECT_EQ(filter->GetSettings().FindItem<HighestFrequency>()->Get(), 0.5);
    EXPECT_EQ(filter->GetSettings().FindItem<EdgeSmoothing>()->Get(), 0.05);
    EXPECT_EQ(factory.RememberedSettings().FindItem<HighestFrequency>()->Get(), 0.5);
    EXPECT_EQ(factory.RememberedSettings().FindItem<EdgeSmoothing>()->Get(), 0.05);
}

TEST_F(ImageFilters_, FilterSetReplacementRules)
{
    ImageFilters set;
    EXPECT_EQ(set.GetFilterType(), Types::ImageFilter::Average);
    set.SetFilterType(Types::ImageFilter::Average);   // equal: nothing, not even on an empty set
    // No kernel size has been remembered, which shows that the factory was not asked for a filter.
    EXPECT_EQ(set.Factory().RememberedSettings().FindItem<KernelSize>(), nullptr);
    set.SetFilterType(Types::ImageFilter::GaussianBlur);   // empty: one filter made and dropped
    EXPECT_EQ(set.Factory().RememberedSettings().FindItem<BlurSigma>()->Get(), 1.0);
    EXPECT_NE(set.Factory().FindKernel(Types::ImageFilter::GaussianBlur), nullptr);
    EXPECT_EQ(set.Count(), 0u);

    // On an empty set this creates no entry, but the settings and the enabled state are kept for
    // filters added later.
    set.SetFilter(Types::ImageFilter::GaussianBlur, true, SettingsWith<BlurSigma>(3.0));
    EXPECT_EQ(set.Count(), 0u);
    EXPECT_TRUE(set.IsEnabled());
    EXPECT_EQ(set.Factory().RememberedSettings().FindItem<BlurSigma>()->Get(), 3.0);

    // An unknown id yields null, and removing it does nothing.
    EXPECT_EQ(set.GetOutput(7), nullptr);
    set.RemoveFilter(7);

    Feeder feeder;
    // The new filter takes the stored type and the remembered sigma 3, as the centre value checked
    // below confirms.
    auto output = set.AddFilter(7, feeder.source);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(set.Count(), 1u);
    // The id is already present, so the set still holds one filter.
    set.AddFilter(7, feeder.source);
    EXPECT_EQ(set.Count(), 1u);
    {
        // The inner scope ends the reader before the filter it reads from is replaced.
        Reader reader(*set.GetOutput(7));
        ASSERT_EQ(reader.Received(), 0);
        const Floats out = FilterTestSupport::RunThrough(feeder, reader, FilterTestSupport::Impulse(kImpulseRadius));
        // Sigma 3 gives 2 * floor(12.5) + 1 = 25 taps with the middle at index 12. The centre of
        // the response is that tap times itself, once for each direction.
        EXPECT_NEAR(out.at(kImpulseRadius, kImpulseRadius), std::pow(CreateGaussianKernel(3.0, true)[12], 2), 1e-6);
    }

    // Replacements are new and unconnected; the stored type follows SetFilterType only.
    set.SetFilter(Types::ImageFilter::Average, false, SettingsWith<KernelSize>(5));
    EXPECT_EQ(set.GetFilterType(), Types::ImageFilter::GaussianBlur);
    EXPECT_FALSE(set.IsEnabled());
    // Filters are replaced under their ids, so the count stays at one and id 7 can still be
    // removed.
    set.RecreateFilters(Types::ImageFilter::HighPass);
    EXPECT_EQ(set.Count(), 1u);
    set.RemoveFilter(7);
    EXPECT_EQ(set.Count(), 0u);
}

} // namespace ImageFilterTests
