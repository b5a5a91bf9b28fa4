// The Fourier filters as physics: round trips, peaks of a cosine, Parseval, the windows' closed
// forms, Hermitian completion, masks, display conversion and the complex conversion codes; and
// filters making their transforms for new sizes on several threads at once.
#include "NumericTestSupport.h"
#include "PixelKinds.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <complex>
#include <memory>
#include <random>
#include <thread>

namespace PipelineTests {

class Fourier : public ::testing::Test {
protected:
    MtaScope mta;
    ATL::CComPtr<Strainex::IFftFilter> fft = Create<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
    ATL::CComPtr<Strainex::IInverseFftFilter> inverse = Create<Strainex::IInverseFftFilter>(Strainex::CLSID_InverseFftFilter);
    ATL::CComPtr<Strainex::IFftUnfoldFilter> unfold = Create<Strainex::IFftUnfoldFilter>(Strainex::CLSID_FftUnfoldFilter);

    static double Cosine(LONG x, LONG y, LONG width, LONG height, int kx, int ky)
    {
        return std::cos(2 * kPi * (static_cast<double>(kx) * x / width + static_cast<double>(ky) * y / height));
    }
};

TEST_F(Fourier, ForwardThenInverseGivesTheInputBack)
{
    struct Case {
        const char* name;
        LONG width, height;
    };
    const Case cases[] = {{"square", 64, 64},           {"odd height", 64, 33},
                          {"wide, odd height", 128, 17}, {"tiny", 4, 3},
                          {"tall", 8, 125},              {"large: rows and columns in batches", 512, 256},
                          {"large, a last batch of three rows", 514, 259}, {"large, tall", 258, 1030}};
    Chain chain(fft.p, inverse.p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto noise = Noise(static_cast<size_t>(c.width * c.height), 10, 7);
        auto image = FloatImage(c.width, c.height, [&](LONG x, LONG y) { return 100 + noise[static_cast<size_t>(y * c.width + x)]; });
        const Floats back = ReadFloats(chain.Run(image));
        ASSERT_EQ(back.width, c.width);
        ASSERT_EQ(back.height, c.height);
        double error = 0, norm = 0;
        for (LONG y = 0; y < c.height; ++y)
            for (LONG x = 0; x < c.width; ++x) {
                const double expected = 100 + noise[static_cast<size_t>(y * c.width + x)];
                error += std::pow(back.at(x, y) - expected, 2);
                norm += expected * expected;
            }
        EXPECT_LT(std::sqrt(error / norm), 1e-5);
    }
}

TEST_F(Fourier, FiltersOnTheirOwnThreadsTransformNewSizesAtOnce)
{
    // Every filter's first frame of a size makes the transform plans on the filter's thread; the
    // planner must not be entered by two threads at once.
    constexpr int kChains = 6;
    struct Run {
        LONG width, height;
        std::unique_ptr<Chain> chain;
        ATL::CComPtr<Strainex::IFftFilter> fft;
        ATL::CComPtr<Strainex::IInverseFftFilter> inverse;
        ATL::CComPtr<Pixelbank::IRawImage2> image, back;
    };
    std::vector<Run> runs(kChains);
    for (int i = 0; i < kChains; ++i) {
        Run& run = runs[static_cast<size_t>(i)];
        run.width = 96 + 2 * i;
        run.height = 80 + 3 * i;
        run.fft = Create<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
        run.inverse = Create<Strainex::IInverseFftFilter>(Strainex::CLSID_InverseFftFilter);
        run.chain = std::make_unique<Chain>(run.fft.p, run.inverse.p);
        run.image = FloatImage(run.width, run.height, [i](LONG x, LONG y) { return 50 + std::sin(0.3 * x + i) * std::cos(0.2 * y) * 20; });
    }
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (Run& run : runs)
        threads.emplace_back([&ready, &run] {
            MtaScope threadMta;
            ready.fetch_add(1);
            while (ready.load() < kChains)
                std::this_thread::yield();
            run.back = run.chain->Run(run.image);
        });
    for (auto& thread : threads)
        thread.join();
    for (const Run& run : runs) {
        SCOPED_TRACE(testing::Message() << run.width << " x " << run.height);
        ASSERT_TRUE(run.back);
        const Floats in = ReadFloats(run.image), back = ReadFloats(run.back);
        ASSERT_EQ(back.width, run.width);
        ASSERT_EQ(back.height, run.height);
        double worst = 0;
        for (LONG y = 0; y < run.height; ++y)
            for (LONG x = 0; x < run.width; ++x)
                worst = std::max(worst, std::abs(back.at(x, y) - in.at(x, y)));
        EXPECT_LT(worst, 1e-3);
    }
}

// Every real pixel type of the data model is transformed as its values are, on the frame shapes a
// user meets (even, odd, one pixel wide or high), against the transform computed here by its
// definition: a frame of odd width without its last column, a frame one pixel wide along its
// one column.
TEST_F(Fourier, EveryRealPixelTypeOfTheDataModelIsTransformed)
{
    using namespace PixelKinds;
    struct Shape {
        LONG width, height;
    };
    for (const Kind& kind : AllKinds()) {
        for (const Shape shape : {Shape{16, 12}, Shape{7, 5}, Shape{1, 8}, Shape{8, 1}}) {
            SCOPED_TRACE(testing::Message() << kind.name << ", " << shape.width << " x " << shape.height);
            // Each row on its own: a failed row ends only itself.
            [&] {
            auto source = MakeImage(kind, shape.width, shape.height);
            auto transform = Create<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
            Advised refusals(transform, __uuidof(Strainex::IFrameRefusalEvents));
            Chain chain(transform.p);
            auto folded = chain.Run(source);
            if (!kind.numeric() || !kind.scalar()) {
                EXPECT_FALSE(folded) << "a real transform of pixels that are not real numbers";
                ExpectRefusalNaming(*refusals.sink, kind);
                return;
            }
            EXPECT_TRUE(Reasons(*refusals.sink).empty());
            ASSERT_TRUE(folded) << "the transform is passed on";
            const LONG width = shape.width == 1 ? 1 : shape.width - shape.width % 2, height = shape.height;
            const std::vector<double> all = ScalarValues(kind, source, shape.width, shape.height);
            std::vector<double> kept;
            double sum = 0;
            for (LONG y = 0; y < height; ++y)
                for (LONG x = 0; x < width; ++x) {
                    kept.push_back(all[static_cast<size_t>(y) * shape.width + x]);
                    sum += std::fabs(kept.back());
                }
            const auto truth = FoldedDft(kept, width, height);
            const Complexes got = ReadComplexes(folded);
            ASSERT_EQ(got.width, width / 2 + 1);
            ASSERT_EQ(got.height, height);
            for (LONG ky = 0; ky < height; ++ky)
                for (LONG kx = 0; kx < got.width; ++kx)
                    ASSERT_LT(std::abs(got.at(kx, ky) - truth[static_cast<size_t>(ky) * got.width + kx]), 1e-6 * sum)
                        << kx << ", " << ky;
            }();
        }
    }
}

// A frame a filter cannot take is refused with its reason once while the frames that follow are
// refused for the same reason (a live stream of them says it once, not at every frame); a frame
// that passes in between, or another reason, tells it again. Each refusal carries the frame's
// number.
TEST_F(Fourier, ARefusalIsToldOnceForARunOfFramesAndAgainAfterAFramePassed)
{
    Advised refusals(fft, __uuidof(Strainex::IFrameRefusalEvents));
    Chain chain(fft.p);
    const auto complex = ComplexImage(8, 4, [](LONG x, LONG y) { return std::complex<double>(x, y); });
    const auto colour = PackedImage(8, 4, 24, 3, [](LONG, LONG, BYTE* p) { p[0] = p[1] = p[2] = 7; });
    const auto real = FloatImage(8, 4, [](LONG x, LONG) { return x; });
    for (auto* image : {complex.p, complex.p, complex.p, real.p, complex.p, colour.p, colour.p})
        chain.Run(image);
    const auto calls = refusals.sink->Calls(0);
    ASSERT_EQ(calls.size(), 3u) << "complex (three in a row), complex again after a real frame, colour";
    const auto reason = [&](size_t i) { return std::wstring(calls[i].args[1].bstrVal); };
    EXPECT_NE(reason(0).find(L"complex pixels of two 32-bit floats"), std::wstring::npos);
    EXPECT_EQ(reason(1), reason(0));
    EXPECT_NE(reason(2).find(L"RGB colour pixels"), std::wstring::npos);
    // The input filter numbers the frames it sends 0, 1, 2, ...: the refused ones were 0, 4 and 5.
    EXPECT_EQ(calls[0].args[0].lVal, 0);
    EXPECT_EQ(calls[1].args[0].lVal, 4);
    EXPECT_EQ(calls[2].args[0].lVal, 5);
}

TEST_F(Fourier, AFrameOfOddWidthIsTransformedWithoutItsLastColumn)
{
    Chain chain(fft.p);
    const auto folded = LayoutOf(chain.Run(FloatImage(33, 8, [](LONG x, LONG) { return x; })));
    EXPECT_EQ(folded.width, 17);   // the folded width of 32 columns
    EXPECT_EQ(folded.encoding, 10);
    Chain round(fft.p, inverse.p);
    const Floats back = ReadFloats(round.Run(FloatImage(33, 8, [](LONG x, LONG) { return x; })));
    ASSERT_EQ(back.width, 32);
    EXPECT_NEAR(back.at(31, 3), 31, 1e-4);
}

TEST_F(Fourier, ACosineGivesItsTwoPeaksAtPlusAndMinusK)
{
    const LONG width = 64, height = 48;
    struct Case {
        int kx, ky;
    };
    Chain chain(fft.p, unfold.p);
    for (const Case c : {Case{5, 0}, Case{0, 7}, Case{3, -4}, Case{12, 9}}) {
        SCOPED_TRACE(testing::Message() << "k = (" << c.kx << ", " << c.ky << ")");
        const Complexes spectrum = ReadComplexes(chain.Run(FloatImage(width, height, [&](LONG x, LONG y) { return Cosine(x, y, width, height, c.kx, c.ky); })));
        ASSERT_EQ(spectrum.width, width);
        ASSERT_EQ(spectrum.height, height);
        const double half = width * height / 2.0;
        EXPECT_NEAR(std::abs(spectrum.at(width / 2 + c.kx, height / 2 + c.ky)), half, 1e-3 * half);
        EXPECT_NEAR(std::abs(spectrum.at(width / 2 - c.kx, height / 2 - c.ky)), half, 1e-3 * half);
        double elsewhere = 0;
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x)
                if (!(x == width / 2 + c.kx && y == height / 2 + c.ky) && !(x == width / 2 - c.kx && y == height / 2 - c.ky))
                    elsewhere = std::max(elsewhere, std::abs(spectrum.at(x, y)));
        EXPECT_LT(elsewhere, 1e-3 * half);
    }
}

TEST_F(Fourier, ParsevalHoldsAndTheUnfoldedSpectrumIsHermitian)
{
    const LONG width = 32, height = 21;
    auto noise = Noise(static_cast<size_t>(width * height), 3, 11);
    Chain chain(fft.p, unfold.p);
    const Complexes spectrum = ReadComplexes(chain.Run(FloatImage(width, height, [&](LONG x, LONG y) { return noise[static_cast<size_t>(y * width + x)]; })));
    double energy = 0, spectral = 0;
    for (double v : noise)
        energy += v * v;
    for (auto c : spectrum.values)
        spectral += std::norm(c);
    EXPECT_NEAR(spectral / (width * height), energy, 1e-4 * energy);
    // F(k) = conj(F(-k)) about the centre (W/2, H/2) for odd H.
    for (LONG dy = -(height / 2); dy <= height / 2; ++dy)
        for (LONG dx = -(width / 2) + 1; dx < width / 2; ++dx) {
            const auto a = spectrum.at(width / 2 + dx, height / 2 + dy);
            const auto b = spectrum.at(width / 2 - dx, height / 2 - dy);
            EXPECT_NEAR(std::abs(a - std::conj(b)), 0, 1e-3);
        }
}

TEST_F(Fourier, TheFoldedSpectrumAgreesWithADirectSumAndWithOpenCv)
{
    const LONG width = 8, height = 6;
    auto noise = Noise(static_cast<size_t>(width * height), 1, 5);
    Chain chain(fft.p);
    const Complexes folded = ReadComplexes(chain.Run(FloatImage(width, height, [&](LONG x, LONG y) { return noise[static_cast<size_t>(y * width + x)]; })));
    ASSERT_EQ(folded.width, width / 2 + 1);
    cv::Mat in(height, width, CV_64F, noise.data());
    cv::Mat reference;
    cv::dft(in, reference, cv::DFT_COMPLEX_OUTPUT);
    for (LONG v = 0; v < height; ++v)
        for (LONG u = 0; u < folded.width; ++u) {
            std::complex<double> sum = 0;
            for (LONG y = 0; y < height; ++y)
                for (LONG x = 0; x < width; ++x)
                    sum += noise[static_cast<size_t>(y * width + x)] *
                           std::exp(std::complex<double>(0, -2 * kPi * (static_cast<double>(u) * x / width + static_cast<double>(v) * y / height)));
            EXPECT_NEAR(std::abs(folded.at(u, v) - sum), 0, 1e-4);
            const auto cvValue = reference.at<cv::Vec2d>(v, u);
            EXPECT_NEAR(std::abs(folded.at(u, v) - std::complex<double>(cvValue[0], cvValue[1])), 0, 1e-4);
        }
}

// Large frames are transformed a dimension at a time, in batches of rows and blocks of columns:
// the spectrum is the direct sum at every frequency tried, the edges and a last short batch among
// them.
TEST_F(Fourier, ALargeFramesSpectrumIsItsDirectSum)
{
    struct Case {
        const char* name;
        LONG width, height;
    };
    const Case cases[] = {{"512 x 256", 512, 256}, {"a last batch of three rows and a last block of two columns", 514, 259}, {"tall", 258, 1030}};
    Chain chain(fft.p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto noise = Noise(static_cast<size_t>(c.width * c.height), 1, 13);
        const Complexes folded = ReadComplexes(chain.Run(FloatImage(c.width, c.height, [&](LONG x, LONG y) { return noise[static_cast<size_t>(y * c.width + x)]; })));
        ASSERT_EQ(folded.width, c.width / 2 + 1);
        ASSERT_EQ(folded.height, c.height);
        double energy = 0;
        for (const double v : noise)
            energy += v * v;
        const double tolerance = 2e-5 * std::sqrt(energy * static_cast<double>(noise.size()));
        std::mt19937 random(3);
        std::vector<std::pair<LONG, LONG>> frequencies{{0, 0}, {folded.width - 1, 0}, {0, c.height - 1}, {folded.width - 1, c.height - 1}, {folded.width - 2, c.height / 2}};
        for (int k = 0; k < 12; ++k)
            frequencies.emplace_back(static_cast<LONG>(random() % static_cast<unsigned>(folded.width)), static_cast<LONG>(random() % static_cast<unsigned>(c.height)));
        for (const auto& [u, v] : frequencies) {
            // sum over y of e^(-2 pi i v y / h) times the row's sum over x of f e^(-2 pi i u x / w)
            std::complex<double> sum = 0;
            for (LONG y = 0; y < c.height; ++y) {
                std::complex<double> row = 0;
                for (LONG x = 0; x < c.width; ++x)
                    row += noise[static_cast<size_t>(y * c.width + x)] * std::polar(1.0, -2 * kPi * static_cast<double>(u * x % c.width) / c.width);
                sum += row * std::polar(1.0, -2 * kPi * static_cast<double>(v * y % c.height) / c.height);
            }
            EXPECT_NEAR(std::abs(folded.at(u, v) - sum), 0, tolerance) << "at (" << u << ", " << v << ")";
        }
    }
}

TEST_F(Fourier, EachWindowMatchesItsClosedForm)
{
    // The inverse of the transform of a windowed constant image is the window itself.
    const LONG n = 33;   // odd height: all samples of the window column survive
    struct Case {
        const char* name;
        LONG code;
        double tapering;
        std::function<double(double u)> closed;   // u = i / (n - 1)
    };
    const Case cases[] = {
        {"none", 0, 1.0, [](double) { return 1.0; }},
        {"Hann", 1, 1.0, [](double u) { return 0.5 - 0.5 * std::cos(2 * kPi * u); }},
        {"Hamming", 2, 1.0, [](double u) { return 0.54 - 0.46 * std::cos(2 * kPi * u); }},
        {"Bartlett", 3, 1.0, [](double u) { return 1 - std::abs(2 * u - 1); }},
        {"Tukey 0.5", 4, 0.5,
         [](double u) {
             const double e = std::min(u, 1 - u);
             return e >= 0.25 ? 1.0 : 0.5 - 0.5 * std::cos(2 * kPi * e / 0.5);
         }},
        {"Blackman-Harris", 5, 1.0,
         [](double u) {
             return 0.35875 - 0.48829 * std::cos(2 * kPi * u) + 0.14128 * std::cos(4 * kPi * u) - 0.01168 * std::cos(6 * kPi * u);
         }},
    };
    Chain chain(fft.p, inverse.p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(fft->SetWindow(c.code, c.tapering), S_OK);
        const LONG nx = 34;   // even: every column is transformed
        const Floats w = ReadFloats(chain.Run(FloatImage(nx, n, [](LONG, LONG) { return 1.0; })));
        ASSERT_EQ(w.height, n);
        ASSERT_EQ(w.width, nx);
        for (LONG i : {0L, 3L, 8L, 16L, 25L, 32L})
            for (LONG x : {1L, 5L, 17L}) {
                const double expected = c.closed(static_cast<double>(i) / (n - 1)) * c.closed(static_cast<double>(x) / (nx - 1));
                EXPECT_NEAR(w.at(x, i), expected, 1e-5) << "sample " << x << ", " << i;
            }
    }
}

TEST_F(Fourier, BadWindowParametersAreRefusedAndTheOldOnesStay)
{
    ASSERT_EQ(fft->SetWindow(2, 0.4), S_OK);
    for (auto [code, tapering] : {std::pair{6L, 0.5}, {-1L, 0.5}, {1L, std::nan("")}, {1L, 0.0}, {1L, 1.5}})
        EXPECT_EQ(fft->SetWindow(code, tapering), E_INVALIDARG);
    LONG code = -1;
    double tapering = 0;
    fft->get_WindowCode(&code);
    fft->get_Tapering(&tapering);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(tapering, 0.4);
}

TEST_F(Fourier, TheFrameNumberAndMetadataPassOn)
{
    Feeder feeder;
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    Link(fft.p, feeder.source);
    Link(snapshot.p, OutputOf(fft.p));
    auto metadata = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    feeder.counter = 41;
    feeder.Push(FloatImage(8, 8, [](LONG x, LONG) { return x; }), metadata, 12.5);
    fft->Flush();
    snapshot->Flush();
    LONG number = -1;
    snapshot->get_FrameNumber(&number);
    EXPECT_EQ(number, 41);
    ATL::CComPtr<MetadataLib::IMetadata> passed;
    ASSERT_EQ(snapshot->GetMetadata(&passed), S_OK);
    EXPECT_EQ(passed.p, metadata.p);
}

class FourierMask : public Fourier {
protected:
    ATL::CComPtr<Strainex::IFftMaskFilter> mask = Create<Strainex::IFftMaskFilter>(Strainex::CLSID_FftMaskFilter);

    static ATL::CComPtr<Pixelbank::IRawImage2> ByteMask(LONG width, LONG height, const std::function<bool(LONG, LONG)>& inside, LONG bits = 8)
    {
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, bits, 0, &image), S_OK);
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        PixelbankStandIn::ReadLayout(image, layout, &pixels);
        if (bits == 8)
            for (LONG y = 0; y < height; ++y)
                for (LONG x = 0; x < width; ++x)
                    pixels[y * layout.rowStride + x] = inside(x, y) ? 1 : 0;
        return image;
    }
};

// Before any mask is set a frame waits for one (a band-pass never shows an unfiltered spectrum);
// once the mask is removed (SetMask(null)) it passes unchanged, and so do the frames after it, as
// they do through a mask of ones.
TEST_F(FourierMask, BeforeAMaskAFrameWaitsAndWithoutAMaskOrWithOnesTheSpectrumPassesUnchanged)
{
    const LONG width = 32, height = 24;
    auto image = FloatImage(width, height, [](LONG x, LONG y) { return std::sin(x * 0.3) + y; });
    Chain plain(fft.p);
    const Complexes reference = ReadComplexes(plain.Run(image));
    // A transform of its own: linked to the first one's output, the mask would take its last
    // spectrum at once and hold two frames.
    auto ownFft = Create<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
    Chain masked(ownFft.p, mask.p);
    masked.Run(image);
    LONG received = -1;
    masked.snapshot->get_ReceivedFrames(&received);
    EXPECT_EQ(received, 0) << "no mask yet: the frame waits";
    ASSERT_EQ(mask->SetMask(nullptr), S_OK);
    mask->Flush();
    masked.snapshot->Flush();
    masked.snapshot->get_ReceivedFrames(&received);
    ASSERT_EQ(received, 1) << "the waiting frame passes once the mask is removed";
    const Complexes waited = ReadComplexes(LastImage(masked.snapshot));
    const Complexes unmasked = ReadComplexes(masked.Run(image));
    ASSERT_EQ(mask->SetMask(ByteMask(width, height, [](LONG, LONG) { return true; })), S_OK);
    const Complexes ones = ReadComplexes(masked.Run(image));
    masked.snapshot->get_ReceivedFrames(&received);
    EXPECT_EQ(received, 3);
    ASSERT_EQ(ones.values.size(), reference.values.size());
    ASSERT_EQ(waited.values.size(), reference.values.size());
    for (size_t i = 0; i < reference.values.size(); ++i) {
        EXPECT_EQ(waited.values[i], reference.values[i]);
        EXPECT_EQ(unmasked.values[i], reference.values[i]);
        EXPECT_EQ(ones.values[i], reference.values[i]);
    }
}

TEST_F(FourierMask, ADiscMaskRemovesAHighFrequencyCosine)
{
    const LONG width = 64, height = 64;
    auto low = [&](LONG x, LONG y) { return Cosine(x, y, width, height, 2, 1); };
    auto image = FloatImage(width, height, [&](LONG x, LONG y) { return 5 + low(x, y) + Cosine(x, y, width, height, 20, -14); });
    // A disc of radius 8 about the centre of the unfolded spectrum.
    ASSERT_EQ(mask->SetMask(ByteMask(width, height, [&](LONG x, LONG y) { return std::hypot(x - width / 2, y - height / 2) <= 8; })), S_OK);
    Chain chain(fft.p, mask.p, inverse.p);
    const Floats out = ReadFloats(chain.Run(image));
    ASSERT_EQ(out.width, width);
    double worst = 0;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            worst = std::max(worst, std::abs(out.at(x, y) - (5 + low(x, y))));
    EXPECT_LT(worst, 1e-4);
}

// A frame one pixel wide (a line scan standing up) is transformed along its one column: the
// folded form is that column's spectrum (one column, the zero x frequency), the unfolded form the
// same centred at row H / 2, the display conversion its modulus, the inverse gives the frame back,
// and a mask one pixel wide filters it; the frequency step along y is 1 / (H q).
TEST_F(FourierMask, AFrameOnePixelWideIsTransformedAlongItsColumnAndBack)
{
    const LONG height = 9;
    const double values[height] = {3, -1, 4, 1, -5, 9, 2, -6, 5};
    auto image = FloatImage(1, height, [&](LONG, LONG y) { return values[y]; });
    // The column's spectrum by its definition.
    std::vector<std::complex<double>> truth(height);
    for (LONG k = 0; k < height; ++k)
        for (LONG y = 0; y < height; ++y)
            truth[static_cast<size_t>(k)] += values[y] * std::polar(1.0, -2 * kPi * k * y / height);
    Chain folded(fft.p);
    const Complexes f = ReadComplexes(folded.Run(image));
    ASSERT_EQ(f.width, 1);
    ASSERT_EQ(f.height, height);
    for (LONG k = 0; k < height; ++k)
        EXPECT_LT(std::abs(f.at(0, k) - truth[static_cast<size_t>(k)]), 1e-4) << k;

    auto ownFft = Create<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
    Chain centred(ownFft.p, unfold.p);
    const Complexes u = ReadComplexes(centred.Run(image));
    ASSERT_EQ(u.width, 1);
    ASSERT_EQ(u.height, height);
    for (LONG k = 0; k < height; ++k)
        EXPECT_LT(std::abs(u.at(0, (k + height / 2) % height) - truth[static_cast<size_t>(k)]), 1e-4) << k;

    auto displayFft = Create<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
    auto conversion = Create<Strainex::IFftConversionFilter>(Strainex::CLSID_FftConversionFilter);
    ASSERT_EQ(conversion->put_Mode(1), S_OK);
    Chain display(displayFft.p, conversion.p);
    const Floats d = ReadFloats(display.Run(image));
    ASSERT_EQ(d.width, 1);
    for (LONG k = 0; k < height; ++k)
        EXPECT_NEAR(d.at(0, (k + height / 2) % height), std::abs(truth[static_cast<size_t>(k)]), 1e-4) << k;

    // Through a mask of ones one pixel wide, and back.
    ASSERT_EQ(mask->SetMask(ByteMask(1, height, [](LONG, LONG) { return true; })), S_OK);
    auto roundFft = Create<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
    Chain round(roundFft.p, mask.p, inverse.p);
    const Floats back = ReadFloats(round.Run(image));
    ASSERT_EQ(back.width, 1);
    ASSERT_EQ(back.height, height);
    for (LONG y = 0; y < height; ++y)
        EXPECT_NEAR(back.at(0, y), values[y], 1e-5) << y;
}

TEST_F(FourierMask, MasksThatAreNotByteImagesOfEvenWidthAreRefused)
{
    EXPECT_EQ(mask->SetMask(ByteMask(31, 16, [](LONG, LONG) { return true; })), E_INVALIDARG);
    EXPECT_EQ(mask->SetMask(ByteMask(32, 16, [](LONG, LONG) { return true; }, 16)), E_INVALIDARG);
    // A mask made for another size: the frame is not passed on (it waits for a mask of its size).
    ASSERT_EQ(mask->SetMask(ByteMask(16, 16, [](LONG, LONG) { return true; })), S_OK);
    Chain chain(fft.p, mask.p);
    chain.Run(FloatImage(32, 16, [](LONG x, LONG) { return x; }));
    LONG received = -1;
    chain.snapshot->get_ReceivedFrames(&received);
    EXPECT_EQ(received, 0);
}

// A frame that no mask of its size has been set for waits for one (the very first frame, from which
// the first mask is made, and after a scan-size change the first frame of the new size) and passes
// masked once that is set, before the frames that follow it; a waiting frame passes unmasked when
// the mask is removed.
TEST_F(FourierMask, AFrameWithoutAMaskOfItsSizeWaitsForOneAndPassesFirst)
{
    const LONG width = 64, height = 64;
    auto low = [&](LONG x, LONG y) { return Cosine(x, y, width, height, 2, 1); };
    auto frame = [&](double offset) {
        return FloatImage(width, height, [&](LONG x, LONG y) { return offset + low(x, y) + Cosine(x, y, width, height, 20, -14); });
    };
    auto settle = [&](Chain& chain) {
        mask->Flush();
        inverse->Flush();
        chain.snapshot->Flush();
    };
    auto worst = [&](const Floats& out, double offset, bool filtered) {
        double w = 0;
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x)
                w = std::max(w, std::abs(out.at(x, y) - (offset + low(x, y) + (filtered ? 0 : Cosine(x, y, width, height, 20, -14)))));
        return w;
    };
    const auto disc = [&] { return ByteMask(width, height, [&](LONG x, LONG y) { return std::hypot(x - width / 2, y - height / 2) <= 8; }); };
    Chain chain(fft.p, mask.p, inverse.p);
    LONG received = 0;
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "no mask yet" : "a mask of another size");
        if (!first) {
            ASSERT_EQ(mask->SetMask(ByteMask(16, 16, [](LONG, LONG) { return true; })), S_OK);
        }
        const LONG before = received;
        chain.Run(frame(5));
        LONG waited = -1, later = -1;
        chain.snapshot->get_ReceivedFrames(&received);
        EXPECT_EQ(received, before);   // waiting
        ASSERT_EQ(mask->SetMask(disc()), S_OK);
        settle(chain);
        chain.snapshot->get_ReceivedFrames(&received);
        ASSERT_EQ(received, before + 1);
        chain.snapshot->get_FrameNumber(&waited);
        EXPECT_LT(worst(ReadFloats(LastImage(chain.snapshot)), 5, true), 1e-4);
        const Floats next = ReadFloats(chain.Run(frame(7)));
        chain.snapshot->get_ReceivedFrames(&received);
        chain.snapshot->get_FrameNumber(&later);
        EXPECT_EQ(received, before + 2);
        EXPECT_GT(later, waited);
        EXPECT_LT(worst(next, 7, true), 1e-4);
    }

    ASSERT_EQ(mask->SetMask(ByteMask(16, 16, [](LONG, LONG) { return true; })), S_OK);
    chain.Run(frame(9));
    ASSERT_EQ(mask->SetMask(nullptr), S_OK);
    settle(chain);
    chain.snapshot->get_ReceivedFrames(&received);
    ASSERT_EQ(received, 5);
    EXPECT_LT(worst(ReadFloats(LastImage(chain.snapshot)), 9, false), 1e-4);
}

TEST_F(Fourier, TheConversionShowsLogOfOnePlusTheModulusCentred)
{
    auto conversion = Create<Strainex::IFftConversionFilter>(Strainex::CLSID_FftConversionFilter);
    const LONG width = 16, height = 8;
    Chain chain(fft.p, conversion.p);
    const Floats display = ReadFloats(chain.Run(FloatImage(width, height, [](LONG, LONG) { return 2.0; })));
    ASSERT_EQ(display.width, width);
    ASSERT_EQ(display.height, height);
    EXPECT_NEAR(display.at(width / 2, height / 2), std::log1p(2.0 * width * height), 1e-5);
    EXPECT_NEAR(display.at(0, 0), 0, 1e-5);
    EXPECT_EQ(conversion->put_Mode(3), E_INVALIDARG);
}

TEST_F(Fourier, TheComplexConversionCodesGiveRealPartPhaseModulusAndImaginaryPart)
{
    auto conversion = Create<Strainex::IComplexConversionFilter>(Strainex::CLSID_ComplexConversionFilter);
    auto image = ComplexImage(3, 2, [](LONG x, LONG y) { return std::complex<double>(x - 1.0, y + 0.5); });
    struct Case {
        ULONG code;
        std::function<double(std::complex<double>)> expected;
    };
    const Case cases[] = {{0, [](auto c) { return c.real(); }},
                          {1, [](auto c) { return std::arg(c); }},
                          {2, [](auto c) { return std::abs(c); }},
                          {3, [](auto c) { return c.imag(); }}};
    Chain chain(conversion.p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(conversion->put_Mode(c.code), S_OK);
        const Floats out = ReadFloats(chain.Run(image));
        for (LONG y = 0; y < 2; ++y)
            for (LONG x = 0; x < 3; ++x)
                EXPECT_NEAR(out.at(x, y), c.expected({x - 1.0, y + 0.5}), 1e-6);
    }
    EXPECT_EQ(conversion->put_Mode(4), E_INVALIDARG);
    ULONG mode = 9;
    conversion->get_Mode(&mode);
    EXPECT_EQ(mode, 3u);
    ASSERT_EQ(conversion->put_Enabled(VARIANT_FALSE), S_OK);
    EXPECT_EQ(chain.Run(image).p, image.p);   // disabled: the frame passes as it came
}

// Complex pixels of the encodings 12 and 17, whose parts nothing here can read, are refused by the
// complex conversion with the reason, not passed on as if they were real; real and colour frames
// pass unchanged.
TEST_F(Fourier, TheComplexConversionRefusesComplexPixelsItCannotReadAndPassesRealOnes)
{
    auto conversion = Create<Strainex::IComplexConversionFilter>(Strainex::CLSID_ComplexConversionFilter);
    Advised refusals(conversion, __uuidof(Strainex::IFrameRefusalEvents));
    Chain chain(conversion.p);
    const auto unknown = PackedImage(4, 4, 64, 17, [](LONG, LONG, BYTE*) {});
    chain.Run(unknown);
    LONG received = -1;
    chain.snapshot->get_ReceivedFrames(&received);
    EXPECT_EQ(received, 0);
    const auto calls = refusals.sink->Calls(0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(std::wstring(calls[0].args[1].bstrVal).find(L"complex pixels of encoding 17 (64 bits)"), std::wstring::npos);
    const auto real = FloatImage(4, 4, [](LONG x, LONG) { return x; });
    EXPECT_EQ(chain.Run(real).p, real.p);
    const auto colour = PackedImage(4, 4, 24, 3, [](LONG, LONG, BYTE* p) { p[0] = 1; });
    EXPECT_EQ(chain.Run(colour).p, colour.p);
}

} // namespace PipelineTests
