// Kernel convolution against OpenCV's separable filter and as invariants; the radial Wiener
// filter on a clean image and on white noise; every pixel type of the data model through both,
// and the frames they cannot take refused with the reason.
#include "NumericTestSupport.h"
#include "PixelKinds.h"

#include <opencv2/imgproc.hpp>

namespace PipelineTests {

namespace {

ATL::CComPtr<Strainex::IKernelConvolutionFilter> Convolution()
{
    return Create<Strainex::IKernelConvolutionFilter>(Strainex::CLSID_KernelConvolutionFilter);
}

// The array is destroyed here whatever put_Kernel answers, and its result is returned so that a
// test can expect success or a particular refusal.
HRESULT PutTaps(Strainex::IKernelConvolutionFilter* filter, const std::vector<float>& taps, VARTYPE type = VT_R4)
{
    SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(taps.size()));
    // Only float arrays get the taps. With another type the elements stay zero and the vector
    // supplies just the count. An empty vector skips the copy, as its data pointer may be null.
    if (type == VT_R4 && !taps.empty()) {
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        std::memcpy(data, taps.data(), taps.size() * sizeof(float));
        SafeArrayUnaccessData(array);
    }
    const HRESULT hr = filter->put_Kernel(array);
    SafeArrayDestroy(array);
    return hr;
}

// Samples the bell out to four sigma on each side, so the count is always odd: sigma 2 gives r = 8
// and 17 taps, sigma 99 gives r = 396 and 793 taps. Dividing by the sum makes the taps add up to
// one, up to rounding, which keeps a flat area at its level.
std::vector<float> Gaussian(double sigma)
{
    const int r = static_cast<int>(4 * sigma + 0.5);
    std::vector<float> taps(static_cast<size_t>(2 * r + 1));
    float sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += taps[static_cast<size_t>(i + r)] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
    for (float& t : taps)
        t /= sum;
    return taps;
}

// Adds noise to a ramp that rises by 1 per column and falls by 0.5 per row, so x = 4, y = 2 starts
// from 103. The differing slopes make swapped axes or a wrong border show up in a comparison.
Floats Noisy(LONG width, LONG height, unsigned seed)
{
    Floats f{width, height, Noise(static_cast<size_t>(width * height), 20, seed)};
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            f.values[static_cast<size_t>(y * width + x)] += 100 + x - 0.5 * y;
    return f;
}

} // namespace

TEST(KernelConvolution, IdentityKernelsGiveTheImageBackAsFloats)
{
    // Declared first so that it is destroyed last, after the chain and the COM pointers in the
    // test have been released.
    MtaScope mta;
    auto filter = Convolution();
    // One chain serves all the kernels, so a kernel put between two runs must take effect on the
    // next frame.
    Chain chain(filter.p);
    auto image = Image16(13, 9, 3);
    // An empty kernel counts as identity, and so does a single 1 at index n / 2, the middle of an
    // odd count.
    for (const auto& taps : {std::vector<float>{}, std::vector<float>{1}, std::vector<float>{0, 1, 0}, std::vector<float>{0, 0, 0, 1, 0, 0, 0}}) {
        SCOPED_TRACE(taps.size());
        ASSERT_EQ(PutTaps(filter, taps), S_OK);
        const Floats out = ReadFloats(chain.Run(image));
        ASSERT_EQ(out.width, 13);
        // Image16 was given 3 as its base, so x = 2, y = 1 holds 3 + 2 + 7 = 12. The largest value
        // is 71, and floats hold such whole numbers exactly, hence the exact comparison.
        for (LONG y = 0; y < 9; ++y)
            for (LONG x = 0; x < 13; ++x)
                EXPECT_EQ(out.at(x, y), 3 + x + 7 * y);
    }
}

TEST(KernelConvolution, ANormalisedGaussianKeepsTheSumAwayFromTheBorders)
{
    MtaScope mta;
    auto filter = Convolution();
    ASSERT_EQ(PutTaps(filter, Gaussian(2.0)), S_OK);
    Chain chain(filter.p);
    const LONG size = 64;
    // A bell of sigma 3 whose centre is at least 30 pixels from each border. There it has fallen
    // to about e^-50, so the 17 taps carry no noticeable weight over the edge and the sums can be
    // compared.
    auto blob = [&](LONG x, LONG y) { return std::exp(-(std::pow(x - 30.0, 2) + std::pow(y - 33.0, 2)) / 18.0); };
    const Floats out = ReadFloats(chain.Run(FloatImage(size, size, blob)));
    double before = 0, after = 0, peakBefore = blob(30, 33);
    for (LONG y = 0; y < size; ++y)
        for (LONG x = 0; x < size; ++x) {
            before += blob(x, y);
            after += out.at(x, y);
        }
    EXPECT_NEAR(after, before, 1e-4 * before);
    // The variances add, 9 + 4 = 13, so the peak should fall from 1 to about 9 / 13 = 0.69.
    EXPECT_LT(out.at(30, 33), peakBefore);   // and it does blur
}

TEST(KernelConvolution, TheResultEqualsOpenCvsSeparableFilterWithTheMirrorBorder)
{
    MtaScope mta;
    auto filter = Convolution();
    Chain chain(filter.p);
    struct Case {
        const char* name;
        std::vector<float> taps;
        LONG width, height;
    };
    // The asymmetric taps would expose a reversed kernel, and the even count fixes which of the
    // two middle taps is the centre. In the last case the radius of 396 far exceeds the 50 x 40
    // image, so the mirror has to be applied repeatedly.
    const Case cases[] = {
        {"three taps", {0.25f, 0.5f, 0.25f}, 31, 17},
        {"nine taps, asymmetric", {0.1f, -0.2f, 0.3f, 0.05f, 0.5f, 0.07f, -0.1f, 0.2f, 0.08f}, 40, 25},
        {"even count", {0.2f, 0.3f, 0.4f, 0.1f}, 20, 12},
        {"longer than the image", Gaussian(5.0), 24, 30},
        {"sigma 99: 793 taps", Gaussian(99.0), 50, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(PutTaps(filter, c.taps), S_OK);
        const Floats input = Noisy(c.width, c.height, 3);
        const Floats out = ReadFloats(chain.Run(FloatImage(input)));
        std::vector<float> in32(input.values.begin(), input.values.end());
        // The Mat only wraps the vector's memory, so in32 must outlive src.
        cv::Mat src(c.height, c.width, CV_32F, in32.data()), dst;
        cv::Mat kernel(1, static_cast<int>(c.taps.size()), CV_32F, const_cast<float*>(c.taps.data()));
        // Anchor -1 means index n / 2, which is tap 2 of the four in the even case.
        // BORDER_REFLECT_101 mirrors without repeating the edge pixel: x = -1 reads x = 1. OpenCV
        // does not flip the taps, so the filter must not either.
        cv::sepFilter2D(src, dst, CV_32F, kernel, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
        double worst = 0;
        for (LONG y = 0; y < c.height; ++y)
            for (LONG x = 0; x < c.width; ++x)
                worst = std::max(worst, std::abs(out.at(x, y) - dst.at<float>(y, x)));
        EXPECT_LT(worst, 1e-3);
    }
}

TEST(KernelConvolution, BadKernelsAreRefusedAndTheOldKernelStays)
{
    MtaScope mta;
    auto filter = Convolution();
    // A valid two-tap kernel goes in first, so that there is something to keep through the
    // refusals.
    ASSERT_EQ(PutTaps(filter, {0.5f, 0.5f}), S_OK);
    EXPECT_EQ(PutTaps(filter, {1, 2}, VT_R8), E_INVALIDARG);
    EXPECT_EQ(PutTaps(filter, {1, std::nanf(""), 1}), E_INVALIDARG);
    EXPECT_EQ(PutTaps(filter, std::vector<float>(5000, 0.0f)), E_INVALIDARG);
    // Called directly because PutTaps always passes an array. A null pointer is an error, unlike
    // an empty array, which is accepted.
    EXPECT_EQ(filter->put_Kernel(nullptr), E_POINTER);
    SAFEARRAY* kept = nullptr;
    ASSERT_EQ(filter->get_Kernel(&kept), S_OK);
    // Two taps counted from 0 have the upper bound 1. Starting at -1, the value of an empty array,
    // means the check cannot pass unless the bound is really read.
    LONG upper = -1;
    SafeArrayGetUBound(kept, 1, &upper);
    EXPECT_EQ(upper, 1);
    SafeArrayDestroy(kept);
}

TEST(KernelConvolution, ADisabledFilterPassesFramesUnchanged)
{
    MtaScope mta;
    auto filter = Convolution();
    ASSERT_EQ(PutTaps(filter, Gaussian(1.0)), S_OK);
    ASSERT_EQ(filter->put_Enabled(VARIANT_FALSE), S_OK);
    // Starts as the opposite of the expected value, so a getter that writes nothing fails the
    // test.
    VARIANT_BOOL enabled = VARIANT_TRUE;
    filter->get_Enabled(&enabled);
    EXPECT_EQ(enabled, VARIANT_FALSE);
    Chain chain(filter.p);
    auto image = Image16(8, 8, 1);
    // Compares pointers: the very same image object must come out, not an equal copy.
    EXPECT_EQ(chain.Run(image).p, image.p);
}

TEST(RadialWiener, ACleanImageIsNearlyUnchangedAtHighestFrequencyOne)
{
    MtaScope mta;
    auto wiener = Create<Strainex::IRadialWienerFilter>(Strainex::CLSID_RadialWienerFilter);
    ASSERT_EQ(wiener->put_HighestFrequency(1.0), S_OK);
    ASSERT_EQ(wiener->put_EdgeSmoothing(0.05), S_OK);
    const LONG size = 64;
    // Three whole periods across and two down, between 40 and 60. The product starts with a
    // double, so x / size is never an integer division.
    auto smooth = [&](LONG x, LONG y) { return 50 + 10 * std::sin(2 * kPi * 3 * x / size) * std::cos(2 * kPi * 2 * y / size); };
    Chain chain(wiener.p);
    const Floats out = ReadFloats(chain.Run(FloatImage(size, size, smooth)));
    ASSERT_EQ(out.width, size);
    double worst = 0;
    for (LONG y = 8; y < size - 8; ++y)   // away from the smoothed edges
        for (LONG x = 8; x < size - 8; ++x)
            worst = std::max(worst, std::abs(out.at(x, y) - smooth(x, y)));
    EXPECT_LT(worst, 0.05);
}

TEST(RadialWiener, ThePowerOfWhiteNoiseDrops)
{
    MtaScope mta;
    auto wiener = Create<Strainex::IRadialWienerFilter>(Strainex::CLSID_RadialWienerFilter);
    ASSERT_EQ(wiener->put_HighestFrequency(0.5), S_OK);
    const LONG size = 128;
    const auto noise = Noise(static_cast<size_t>(size * size), 5, 21);
    Chain chain(wiener.p);
    const Floats out = ReadFloats(chain.Run(FloatImage(size, size, [&](LONG x, LONG y) { return 100 + noise[static_cast<size_t>(y * size + x)]; })));
    double mean = 0, power = 0;
    for (double v : out.values)
        mean += v;
    mean /= static_cast<double>(out.values.size());
    // Power is taken about the output's own mean, so the constant level of 100 does not count.
    // That is why the mean needs a pass of its own first.
    for (double v : out.values)
        power += (v - mean) * (v - mean);
    power /= static_cast<double>(out.values.size());
    // The mean of 16384 samples with deviation 5 scatters by about 5 / 128 = 0.04, well inside the
    // tolerance.
    EXPECT_NEAR(mean, 100, 0.5);
    EXPECT_LT(power, 0.25 * 25);   // the input's noise power is 25
}

TEST(RadialWiener, OutOfRangeParametersAreRefusedAndTheOldOnesStay)
{
    MtaScope mta;
    auto wiener = Create<Strainex::IRadialWienerFilter>(Strainex::CLSID_RadialWienerFilter);
    double value = 0;
    wiener->get_HighestFrequency(&value);
    EXPECT_EQ(value, 0.8);
    wiener->get_EdgeSmoothing(&value);
    EXPECT_EQ(value, 0.05);
    // NaN compares false with everything, so a range check has to reject it on purpose. Zero is
    // refused here too, while the edge smoothing list below starts just under zero.
    for (double bad : {0.0, -0.1, 1.5, std::nan("")})
        EXPECT_EQ(wiener->put_HighestFrequency(bad), E_INVALIDARG) << bad;
    for (double bad : {-0.01, 1.01, std::nan("")})
        EXPECT_EQ(wiener->put_EdgeSmoothing(bad), E_INVALIDARG) << bad;
    wiener->get_HighestFrequency(&value);
    EXPECT_EQ(value, 0.8);
}

// Every pixel type of the data model through the smoothing filters: real pixels are filtered (the
// identity kernel gives each frame's values back as floats), every other type is refused with a
// reason naming its pixels and nothing is passed on; so is a frame the radial Wiener filter is too
// small for (one pixel wide or high).
TEST(Smoothing, EveryPixelTypeIsFilteredOrRefusedWithTheReason)
{
    using namespace PixelKinds;
    MtaScope mta;
    for (const bool wiener : {false, true}) {
        for (const Kind& kind : AllKinds()) {
            SCOPED_TRACE(testing::Message() << (wiener ? "radial Wiener, " : "kernel convolution, ") << kind.name);
            // The lambda runs at once for each kind. ASSERT_TRUE and the plain returns leave only
            // the lambda, so the loop goes on with the next kind.
            [&] {
            ATL::CComPtr<IUnknown> filter;
            std::unique_ptr<Chain> chain;
            if (wiener) {
                auto typed = Create<Strainex::IRadialWienerFilter>(Strainex::CLSID_RadialWienerFilter);
                chain = std::make_unique<Chain>(typed.p);
                filter = typed;
            } else {
                auto typed = Convolution();
                chain = std::make_unique<Chain>(typed.p);
                filter = typed;
            }
            // Subscribed before the run, so that a refusal raised while the frame passes through
            // is caught.
            Advised refusals(filter, __uuidof(Strainex::IFrameRefusalEvents));
            const auto image = MakeImage(kind, 6, 4);
            const auto out = chain->Run(image);
            if (!kind.numeric() || !kind.scalar()) {
                EXPECT_FALSE(out) << "nothing is passed on";
                ExpectRefusalNaming(*refusals.sink, kind);
                return;
            }
            EXPECT_TRUE(Reasons(*refusals.sink).empty());
            ASSERT_TRUE(out);
            // The Wiener filter alters the values, so for it an accepted frame with no refusal is
            // enough.
            if (wiener)
                return;
            const Floats back = ReadFloats(out);
            for (LONG y = 0; y < 4; ++y)
                for (LONG x = 0; x < 6; ++x) {
                    const double v = ComponentOf(kind, image, x, y, 0);
                    // The tolerance is relative, leaving room for rounding wide integers and
                    // doubles to float. A pixel of 0 must come back as exactly 0.
                    EXPECT_NEAR(back.at(x, y), v, 1e-6 * std::fabs(v)) << x << ", " << y;
                }
            }();
        }
    }
    SCOPED_TRACE("radial Wiener, one pixel wide");
    auto typed = Create<Strainex::IRadialWienerFilter>(Strainex::CLSID_RadialWienerFilter);
    Advised refusals(typed, __uuidof(Strainex::IFrameRefusalEvents));
    Chain chain(typed.p);
    EXPECT_FALSE(chain.Run(FloatImage(1, 9, [](LONG, LONG y) { return y; })));
    const auto reasons = Reasons(*refusals.sink);
    // Must be an ASSERT, since the next line indexes the first reason.
    ASSERT_EQ(reasons.size(), 1u);
    // The reason has to give both the minimum size and the frame's own, width first.
    EXPECT_NE(reasons[0].find(L"2 x 2 pixels or more; this one is 1 x 9"), std::wstring::npos);
}

} // namespace PipelineTests
