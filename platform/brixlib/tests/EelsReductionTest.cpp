/*
 * Renders noise-free spectra and small spectrum images with known answers and compares the
 * library's edge quantification, masked sums, line profiles and spatial smoothing with them.
 * RenderEels supplies edge spectra with their true areas; Reference and PixelImage wrap counts for
 * the overloads that take a spectrum reference or a pixel image. The quantification tests choose
 * edges, derive windows, build a quantifier or mapper and compare its output with the rendered
 * input. The two families of overloads refuse bad input differently: those tested first throw
 * std::invalid_argument, the later ones std::runtime_error.
 */
#include "BrixLib/Eels.h"
#include "BrixLib/Reduction.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>

namespace EelsReductionTest {

using namespace Qyr::Imaging;
using namespace Qyr::Imaging::Brix;

namespace {

spectrum_info EelsAxis()
{
    // Channel j is centred at 150 + (j + 0.5) * 0.5 eV, so the 1024 channels run from 150.25 to
    // 661.75 eV. The window test relies on this range holding the K edges of carbon and oxygen but
    // ending short of iron's L3.
    spectrum_info info;
    info.dispersion = 0.5;
    info.offset = 150.0;
    info.stop_energy = 150.0 + 1024 * 0.5;
    return info;
}

// Power-law background plus C K and O K edges (steps decaying as the background does).
std::vector<float> RenderEels(const spectrum_info& info, double carbon, double oxygen, double& carbonArea, double& oxygenArea,
                              double width)
{
    // The factor 150^r makes the background 2e5 counts at 150 eV. Near carbon's edge at 284 eV it
    // has fallen to about 29,400, so a step of 3000 stands roughly a tenth above it.
    const double r = 3.0, a = 2e5 * std::pow(150.0, r);
    const double ec = IonizationEdge(6, SubShellK).Energy(), eo = IonizationEdge(8, SubShellK).Energy();
    std::vector<float> s(1024);
    // The areas are overwritten by each call. They are plain sums of counts over channels, not
    // multiplied by the dispersion, so a width of 50 eV adds up 100 channels. Each holds its own
    // edge only: the carbon counts under oxygen's edge are not in oxygenArea.
    carbonArea = oxygenArea = 0;
    for (int j = 0; j < 1024; ++j) {
        const double e = info.offset + (j + 0.5) * info.dispersion;
        // The step decays with the background's own exponent, so background plus carbon beyond the
        // carbon edge is still a single power law of exponent 3. A power law fitted in front of
        // oxygen can therefore describe both; another decay here would bend the curve and shift
        // the expected net intensity.
        const double c = e >= ec ? carbon * std::pow(e / ec, -r) : 0.0;
        const double o = e >= eo ? oxygen * std::pow(e / eo, -r) : 0.0;
        s[j] = static_cast<float>(a * std::pow(e, -r) + c + o);
        if (e >= ec && e < ec + width)
            carbonArea += c;
        if (e >= eo && e < eo + width)
            oxygenArea += o;
    }
    return s;
}

TEST(Eels, EdgesFromAtomicData)
{
    EXPECT_NEAR(IonizationEdge(6, SubShellK).Energy(), 284.2, 2.0);
    // The wide tolerance accepts 531.1 to 555.1 eV, which takes in both the 532 eV common in EELS
    // tables and the free-atom binding energy of 543.1 eV.
    EXPECT_NEAR(IonizationEdge(8, SubShellK).Energy(), 543.1, 12.0);
    EXPECT_EQ(ShellOf(L3), 1);
    EXPECT_EQ(SubShell(L3), 3);
    const auto iron = MajorIonizationEdges(26);
    ASSERT_FALSE(iron.empty());
    EXPECT_EQ(iron.front().Subshell(), L3);   // Fe K (7112 eV) is beyond the EELS range
    const auto near = FindEdgeCandidates(285.0, 10.0);
    ASSERT_FALSE(near.empty());
    EXPECT_EQ(near.front().AtomicNumber(), 6);
    EXPECT_GT(Atom(26).AllAtomicIonizationEdges().size(), 5u);
}

TEST(Eels, NetAndModelIntensitiesMatchRenderedEdges)
{
    const auto info = EelsAxis();
    EelsQuantificationSettings settings;
    settings.edges = {IonizationEdge(6, SubShellK), IonizationEdge(8, SubShellK)};
    double carbonArea = 0, oxygenArea = 0;
    // The truth is summed over the same integration width that the settings give the windows. With
    // a different width the areas would disagree even for a perfect background fit.
    const auto s = RenderEels(info, 3000.0, 1500.0, carbonArea, oxygenArea, settings.integrationWidth);
    const std::vector<double> values(s.begin(), s.end());
    const auto windows = EelsWindowsGenerator::CreateIntEelsWindows(settings);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NEAR(NetEdgeIntensity(values.data(), 1024, info, windows[0]), carbonArea, 0.03 * carbonArea);
    EXPECT_NEAR(NetEdgeIntensity(values.data(), 1024, info, windows[1]), oxygenArea, 0.03 * oxygenArea);

    const EelsModelQuantifier model(settings, info, 1024);
    const auto result = model.Quantify(s);
    ASSERT_EQ(result.Edges.size(), 2u);
    EXPECT_NEAR(result.exponent, 3.0, 0.05);
    EXPECT_NEAR(result.Edges[0].Intensity(), carbonArea, 0.03 * carbonArea);
    EXPECT_NEAR(result.Edges[1].Intensity(), oxygenArea, 0.03 * oxygenArea);
    // These channels lie at 155.25, 400.25 and 650.25 eV: before both edges, between them and
    // beyond both, so the residual is checked with zero, one and two edges contributing.
    for (int j : {10, 500, 1000})
        EXPECT_NEAR(result.Residual[j], s[j] - result.ModeledSpectrum[j], 1e-3f);

    // A model needs at least one edge in this form, and a spectrum must have the channel count the
    // quantifier was built for: 10 counts do not fit its 1024.
    EXPECT_THROW(EelsModelQuantifier({}, info, 1024), std::invalid_argument);
    EXPECT_THROW(model.Quantify(std::vector<float>(10)), std::invalid_argument);
}

TEST(Eels, MapsSeparateTwoRegions)
{
    const auto info = EelsAxis();
    const int w = 8, h = 4;
    std::vector<float> cube(static_cast<std::size_t>(w) * h * 1024);
    double ca = 0, oa = 0;
    const auto carbonOnly = RenderEels(info, 3000.0, 0.0, ca, oa, 50);
    const auto oxygenOnly = RenderEels(info, 0.0, 3000.0, ca, oa, 50);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::copy_n((x < w / 2 ? carbonOnly : oxygenOnly).begin(), 1024, cube.begin() + (static_cast<std::size_t>(y) * w + x) * 1024);
    // Strides are in bytes: 4096 from pixel to pixel and 32768 from row to row. They must agree
    // with the (y * w + x) * 1024 indexing used to fill the cube.
    Spectrum::layout_2d layout{w, h, 1024 * 4, w * 1024 * 4};
    const Spectrum::dynamic_spectrum_image_ref ref(cube.data(), Spectrum::Float32, 1024, layout, info);
    EelsQuantificationSettings settings;
    settings.edges = {IonizationEdge(6, SubShellK), IonizationEdge(8, SubShellK)};
    Thread::MultiThreadedPool pool(2);
    for (bool modelled : {false, true}) {
        // Fresh maps for each pass, filled with -1, so that values written by the net pass cannot
        // stand in for the modelled one and untouched pixels can be recognised.
        std::vector<float> c(w * h, -1.0f), o(w * h, -1.0f);
        const std::vector<image_ref<float>> maps{{w, h, c.data(), 4, w * 4}, {w, h, o.data(), 4, w * 4}};
        // The bounds are left, top, right and bottom, the last two exclusive.
        const rectangle<int> rows{0, 1, w, 3};   // only rows 1 and 2
        if (modelled)
            EelsMapper(&pool).CalculateModeledIntensityMaps(ref, settings, rows, maps);
        else
            EelsMapper(&pool).CalculateNetIntensityMaps(ref, settings, rows, maps);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto i = static_cast<std::size_t>(y * w + x);
                if (y == 0 || y == 3) {
                    EXPECT_EQ(c[i], -1.0f);   // outside the rectangle: untouched
                    continue;
                }
                // The absent element is compared by magnitude, because subtracting a fitted
                // background can leave a small intensity of either sign where there is no edge.
                if (x < w / 2)
                    EXPECT_GT(c[i], 10 * std::abs(o[i])) << x << "," << y << " modelled " << modelled;
                else
                    EXPECT_GT(o[i], 10 * std::abs(c[i])) << x << "," << y << " modelled " << modelled;
            }
        EXPECT_THROW(EelsMapper(&pool).CalculateNetIntensityMaps(ref, settings, {0, 0, w + 1, h}, maps), std::invalid_argument);
    }
}

// Sums the same random cube with a pool and without one, then compares both with a plain loop over
// pixels. The template lets one body cover each encoding the reducer is tested with, and the fixed
// seed makes a failure repeatable.
template <class T>
void CheckMaskedSum()
{
    const int w = 5, h = 3, bins = 7;
    std::vector<T> cube(static_cast<std::size_t>(w) * h * bins);
    std::mt19937 random(3);
    // Values stay below 200 so that they fit std::uint8_t, the narrowest type tested.
    for (auto& v : cube)
        v = static_cast<T>(random() % 200);
    // The weights cycle through 0, 0.5 and 1, covering pixels left out, halved and taken whole.
    // With these weights the integer-valued counts add up exactly in double, so the order in which
    // threads combine their parts cannot change the result.
    std::vector<float> mask(w * h);
    for (int i = 0; i < w * h; ++i)
        mask[i] = (i % 3) * 0.5f;
    const Spectrum::spectrum_image_data<T> data{cube.data(), w, h, bins, bins * static_cast<std::int64_t>(sizeof(T)),
                                                w * bins * static_cast<std::int64_t>(sizeof(T)), sizeof(T)};
    Thread::MultiThreadedPool pool(3);
    // Both vectors go in empty and are indexed up to `bins` afterwards, so Reduce has to size them
    // itself.
    std::vector<double> onPool, serial;
    SpectrumReducerTyped<T>(&pool).Reduce(data, mask.data(), onPool);
    SpectrumReducerTyped<T>(nullptr).Reduce(data, mask.data(), serial);
    for (int b = 0; b < bins; ++b) {
        double direct = 0;
        for (int p = 0; p < w * h; ++p)
            direct += mask[p] * static_cast<double>(cube[static_cast<std::size_t>(p) * bins + b]);
        // The absolute term keeps the tolerance above zero for a channel whose direct sum is 0.
        EXPECT_NEAR(onPool[b], direct, 1e-9 * std::abs(direct) + 1e-9);
        EXPECT_NEAR(serial[b], direct, 1e-9 * std::abs(direct) + 1e-9);
    }
}

TEST(Reduction, MaskedSumsEqualDirectSummation)
{
    CheckMaskedSum<std::uint8_t>();
    CheckMaskedSum<std::uint16_t>();
    CheckMaskedSum<std::uint32_t>();
    CheckMaskedSum<float>();
    CheckMaskedSum<double>();
    std::vector<double> sum;
    EXPECT_THROW(SpectrumReducerTyped<float>(nullptr).Reduce({}, nullptr, sum), std::invalid_argument);
}

TEST(Reduction, ProfileMaskOfAHorizontalLine)
{
    SpectrumProfileMask mask;
    // From the centre of pixel (1, 2) to the centre of pixel (5, 2), three pixels wide.
    mask.compute({1.5, 2.5}, {5.5, 2.5}, 3.0, {8, 8});
    // Pixel i spans i to i + 1, so its centre is i + 0.5. The line is 4 pixels long and sampled
    // one pixel apart with both ends included: x = 1.5, 2.5, 3.5, 4.5 and 5.5.
    ASSERT_EQ(mask.points, 5);
    for (int p = 0; p < 5; ++p) {
        std::vector<SpectrumProfileMask::Entry> mine;
        for (const auto& e : mask.entries)
            if (e.point == p)
                mine.push_back(e);
        // A width of 3 centred on y = 2.5 reaches from 1 to 4, which covers rows 1, 2 and 3 whole.
        // Equal weights of a third make each point a mean rather than a sum.
        ASSERT_EQ(mine.size(), 3u) << p;
        for (const auto& e : mine) {
            EXPECT_EQ(e.x, 1 + p);
            EXPECT_GE(e.y, 1);
            EXPECT_LE(e.y, 3);
            EXPECT_NEAR(e.weight, 1.0f / 3.0f, 1e-6f);
        }
    }
    // At the image edge the pixels outside are left out.
    mask.compute({0.5, 0.5}, {2.5, 0.5}, 3.0, {8, 8});
    // The strip around y = 0.5 reaches up to -1, so row -1 would be an entry if it were not
    // dropped; reading it would index in front of the image.
    for (const auto& e : mask.entries)
        EXPECT_GE(e.y, 0);

    // Profile spectra: weighted means of the covered pixels.
    std::vector<std::uint16_t> cube(8 * 8 * 2);
    // Each pixel stores its own x in channel 0 and y in channel 1, so a profile's counts directly
    // reveal which pixels were averaged.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            cube[(y * 8 + x) * 2] = static_cast<std::uint16_t>(x);
            cube[(y * 8 + x) * 2 + 1] = static_cast<std::uint16_t>(y);
        }
    Spectrum::layout_2d layout{8, 8, 4, 32};
    const Spectrum::dynamic_spectrum_image_ref ref(cube.data(), Spectrum::UInt16, 2, layout, spectrum_info{});
    // The same line as fractions of the image, over the mask's own size.
    SpectrumProfileMask sized({8, 8});
    // The fractions are scaled by the size given to the constructor: 1.5 / 8 becomes 1.5 again on
    // an axis of 8 pixels. The result must then match the line given in pixels above.
    const auto& result = sized.compute({coordinate<double>{1.5 / 8, 2.5 / 8}, coordinate<double>{5.5 / 8, 2.5 / 8}}, 3.0);
    ASSERT_EQ(result.points, 5);
    Spectrum::ContiguousSpectrumImageView view(ref);
    std::vector<float> counts(5 * 2, -1.0f);
    const Spectrum::spectrum_profile_ref profile{counts.data(), 2, 5};
    Thread::MultiThreadedPool pool(2);
    SpectrumProfile(&pool, view, result, profile);
    for (int p = 0; p < 5; ++p) {
        // At point p the three covered pixels share x = 1 + p, and their rows average to (1 + 2 +
        // 3) / 3 = 2.
        EXPECT_NEAR(counts[p * 2], 1 + p, 1e-5);
        EXPECT_NEAR(counts[p * 2 + 1], 2, 1e-5);
    }
    // A profile of another size is refused before anything is written.
    std::vector<float> small(4, -1.0f);
    // The target has room for 2 points where the mask has 5.
    EXPECT_THROW(SpectrumProfile(nullptr, view, result, {small.data(), 2, 2}), std::invalid_argument);
    EXPECT_EQ(small[0], -1.0f);
}

TEST(Reduction, ProfileConvolutionAlongTheLineMirrorsAtTheEnds)
{
    // Four points of two channels: channel 0 runs 0, 1, 2, 6; channel 1 is constant.
    std::vector<float> in{0, 5, 1, 5, 2, 5, 6, 5};
    std::vector<float> out(8, -1.0f);
    // Profiles are stored point after point with the channels side by side, so a point's neighbour
    // along the line is two floats away. The constant channel would change if channels were mixed.
    const Spectrum::spectrum_profile_ref source{in.data(), 2, 4}, target{out.data(), 2, 4};
    SpatialConvolveSpectrumProfileData(source, {0.25f, 0.5f, 0.25f}, target);
    // Point 0 mirrors point 1 in front of it; point 3 mirrors point 2 behind it.
    const float expected[4] = {0.25f * 1 + 0.5f * 0 + 0.25f * 1, 0.25f * 0 + 0.5f * 1 + 0.25f * 2,
                               0.25f * 1 + 0.5f * 2 + 0.25f * 6, 0.25f * 2 + 0.5f * 6 + 0.25f * 2};
    // The expected values are 0.5, 1, 2.75 and 4. The end point itself is not repeated by the
    // mirror: repeating it would give 0.25 at point 0 instead of 0.5.
    for (int p = 0; p < 4; ++p) {
        EXPECT_FLOAT_EQ(out[p * 2], expected[p]) << p;
        EXPECT_FLOAT_EQ(out[p * 2 + 1], 5.0f) << p;
    }
    // A single point is its own mirror: a normalised kernel keeps it.
    std::vector<float> one{3, 4}, oneOut(2);
    // Both neighbours fall back on the point itself, so channel 0 becomes 0.2 * 3 + 0.6 * 3 + 0.2
    // * 3 = 3.
    SpatialConvolveSpectrumProfileData({one.data(), 2, 1}, {0.2f, 0.6f, 0.2f}, {oneOut.data(), 2, 1});
    EXPECT_FLOAT_EQ(oneOut[0], 3.0f);
    EXPECT_FLOAT_EQ(oneOut[1], 4.0f);
    // A kernel of even length has no centre weight to place on a point, and the target must have
    // as many points as the source: 3 do not match 4.
    EXPECT_THROW(SpatialConvolveSpectrumProfileData(source, {0.5f, 0.5f}, target), std::invalid_argument);
    EXPECT_THROW(SpatialConvolveSpectrumProfileData(source, {1.0f}, {out.data(), 2, 3}), std::invalid_argument);
}

TEST(Reduction, SpatialConvolutionAveragesNeighbours)
{
    const int w = 4, h = 3, bins = 2;
    std::vector<std::uint32_t> cube(w * h * bins);
    for (int i = 0; i < w * h; ++i) {
        cube[i * bins] = static_cast<std::uint32_t>(i);
        cube[i * bins + 1] = 7;
    }
    Spectrum::layout_2d layout{w, h, bins * 4, w * bins * 4};
    const Spectrum::dynamic_spectrum_image_ref ref(cube.data(), Spectrum::UInt32, bins, layout, spectrum_info{});
    std::vector<float> out(w * h * bins, -1.0f);
    const Spectrum::spectrum_image_data<float> target{out.data(), w, h, bins, bins * 4, w * bins * 4, 4};
    Thread::MultiThreadedPool pool(2);
    // Radius 1 averages the 3 x 3 block around a pixel, divided by the number of pixels that lie
    // inside the image: 45 / 9 = 5 in the interior, 10 / 4 = 2.5 at the corner.
    SpatialConvolveSpectrumImage(&pool, ref, target, 1);
    // Pixel (1, 1) averages pixels 0-2, 4-6, 8-10; corner (0, 0) averages 0, 1, 4, 5.
    EXPECT_FLOAT_EQ(out[(1 * w + 1) * bins], (0 + 1 + 2 + 4 + 5 + 6 + 8 + 9 + 10) / 9.0f);
    EXPECT_FLOAT_EQ(out[0], (0 + 1 + 4 + 5) / 4.0f);
    // The constant channel shows the divisor at the far corner: four sevens over 4 give 7, while
    // dividing by the full 9 would give about 3.1.
    EXPECT_FLOAT_EQ(out[(2 * w + 3) * bins + 1], 7.0f);
    // Radius 0 leaves only the pixel itself, so pixel (3, 2) keeps its index 2 * 4 + 3 = 11.
    SpatialConvolveSpectrumImage(nullptr, ref, target, 0);
    EXPECT_FLOAT_EQ(out[(2 * w + 3) * bins], 11.0f);
    EXPECT_THROW(SpatialConvolveSpectrumImage(&pool, ref, target, -1), std::invalid_argument);
    const Spectrum::spectrum_image_data<float> wrong{out.data(), w - 1, h, bins, bins * 4, w * bins * 4, 4};
    EXPECT_THROW(SpatialConvolveSpectrumImage(&pool, ref, wrong, 1), std::invalid_argument);
}

// ---- the forms the operations call ----------------------------------------------------------------

Spectrum::spectrum_ref Reference(const spectrum_info& info, std::int64_t channels, void* data = nullptr)
{
    // Wraps an axis, and optionally counts, as a spectrum reference. Without data it serves the
    // window generators, which are given just the axis and channel count here. With data it keeps
    // the caller's pointer, so the buffer must outlive the reference and hold at least `channels`
    // values.
    Spectrum::spectrum_ref ref;
    ref.data = data;
    // The pointer carries no type, so a buffer passed in must be of floats to match this encoding.
    ref.encoding = data ? Spectrum::Float32 : Spectrum::Float64;
    ref.bin_count = channels;
    ref.info = info;
    return ref;
}

TEST(Eels, WindowsOnlyForEdgesOnTheReferenceAxis)
{
    const auto edges = MajorIonizationEdges(std::vector<int>{6, 8, 26});
    // The overload for several elements yields the lists of the single elements together, none
    // dropped yet; the axis does the filtering further down.
    ASSERT_EQ(edges.size(), MajorIonizationEdges(6).size() + MajorIonizationEdges(8).size() + MajorIonizationEdges(26).size());
    EXPECT_EQ(edges.front().AtomicNumber(), 6);
    const auto info = EelsAxis();   // 150 to 662 eV: C K and O K, not Fe L3 (708 eV)
    for (bool model : {false, true}) {
        SCOPED_TRACE(model ? "model windows" : "integration windows");
        const EelsWindows w = model ? EelsWindowsGenerator::CreateModelEelsWindows(edges, Reference(info, 1024))
                                    : EelsWindowsGenerator::CreateIntEelsWindows(edges, Reference(info, 1024));
        ASSERT_EQ(w.edges.size(), 2u);
        ASSERT_EQ(w.windows.size(), 2u);
        // Edges and windows are parallel arrays: entry i of one belongs to entry i of the other,
        // also after edges off the axis have been removed.
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_GE(w.windows[i].background.begin, info.offset);
            EXPECT_LE(w.windows[i].signal.end, info.stop_energy);
            EXPECT_EQ(w.windows[i].signal.begin, w.edges[i].Energy());
        }
        // Model windows share the background before the lowest edge.
        EXPECT_EQ(model, w.windows[0].background.end == w.windows[1].background.end);
    }
    // The energies in `info` are unchanged; zero channels alone leave no axis for an edge to lie
    // on.
    EXPECT_TRUE(EelsWindowsGenerator::CreateIntEelsWindows(edges, Reference(info, 0)).edges.empty());
}

TEST(Eels, ModelQuantifierOfASpectrumRef)
{
    const auto info = EelsAxis();
    double ca = 0, oa = 0;
    auto counts = RenderEels(info, 3000.0, 1500.0, ca, oa, 50);
    const auto spectrum = Reference(info, 1024, counts.data());
    const EelsWindows windows =
        EelsWindowsGenerator::CreateModelEelsWindows(MajorIonizationEdges(std::vector<int>{6, 8}), spectrum);
    const EelsModelQuantifier quantifier(EelsQuantificationSettings(windows, 1, 1), info);
    const EelsModelResult result = quantifier.Quantify(spectrum);
    const auto modelled = result.ModeledSpectrum();
    const auto residual = result.Residual(spectrum);
    ASSERT_EQ(modelled.size(), 1024u);
    ASSERT_EQ(residual.size(), 1024u);
    double peak = 0, largest = 0;
    for (std::size_t j = 0; j < 1024; ++j) {
        EXPECT_NEAR(residual[j], counts[j] - modelled[j], 1e-6 * std::abs(counts[j]) + 1e-9);
        peak = std::max(peak, static_cast<double>(counts[j]));
        largest = std::max(largest, std::abs(residual[j]));
    }
    // The highest counts are in the first channel, about 199,000 at 150.25 eV, so the limit is
    // close to 3,980 counts.
    EXPECT_LT(largest, 0.02 * peak);

    // No windows: a defined result, the spectrum left as residual.
    const EelsModelResult none = EelsModelQuantifier(EelsQuantificationSettings(EelsWindows{}, 1, 1), info).Quantify(spectrum);
    // The result still has the spectrum's 1024 channels, so callers can index it without first
    // asking whether there were windows.
    EXPECT_EQ(none.ModeledSpectrum(), std::vector<double>(1024, 0.0));
    EXPECT_EQ(none.Background(), std::vector<double>(1024, 0.0));
    EXPECT_DOUBLE_EQ(none.Residual(spectrum)[100], counts[100]);

    // Refusals are runtime errors.
    spectrum_info flat = info;
    flat.dispersion = 0;
    // std::runtime_error is not a base of std::invalid_argument, so a handler written for the
    // earlier overloads does not catch this. With zero dispersion all channels would fall on one
    // energy.
    EXPECT_THROW(EelsModelQuantifier(EelsQuantificationSettings(windows, 1, 1), flat), std::runtime_error);
    auto bad = spectrum;
    bad.encoding = 9;
    EXPECT_THROW(quantifier.Quantify(bad), std::runtime_error);
}

// A pixel image of w x h pixels, pixel (x, y) filled by `fill`.
std::unique_ptr<Spectrum::SpectrumImaging::PixelSpectrumImage<float>> PixelImage(
    int w, int h, const spectrum_info& info, int bins, const std::function<std::vector<float>(int, int)>& fill)
{
    Spectrum::SpectrumImaging::PixelSpectrumImageHeader header;
    header.bin_count = bins;
    header.info = info;
    header.size = {w, h};
    auto image = std::make_unique<Spectrum::SpectrumImaging::PixelSpectrumImage<float>>(header);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The counts need a name, because Reference keeps their address for SetPixel to read.
            // `fill` must return at least `bins` values, since that is the length the reference
            // announces.
            auto values = fill(x, y);
            image->SetPixel({x, y}, Reference(info, bins, values.data()));
        }
    return image;
}

// One map per element; an element's edges all add into its map, and an element without an edge
// in the settings gets zeros.
TEST(Eels, MapperFillsOneMapPerElement)
{
    const auto info = EelsAxis();
    double ca = 0, oa = 0;
    const auto carbon = RenderEels(info, 3000.0, 0.0, ca, oa, 50);
    const auto oxygen = RenderEels(info, 0.0, 3000.0, ca, oa, 50);
    const int w = 6, h = 3;
    const auto image = PixelImage(w, h, info, 1024, [&](int x, int) { return x < 3 ? carbon : oxygen; });
    const auto windows = EelsWindowsGenerator::CreateIntEelsWindows(MajorIonizationEdges(std::vector<int>{6, 8}),
                                                                    Reference(info, 1024));
    Thread::MultiThreadedPool pool(2);
    for (bool modelled : {false, true}) {
        SCOPED_TRACE(modelled);
        const EelsMapper mapper(&pool, EelsQuantificationSettings(windows, modelled ? 1 : 0, modelled ? 1 : 0));
        // Iron's map starts at -1 too, so finding 0 there later proves that the mapper wrote it
        // rather than skipped it.
        std::vector<float> c(w * h, -1.0f), o(w * h, -1.0f), fe(w * h, -1.0f);
        // Each map is tied to its element by atomic number. Iron has no edge in the windows, which
        // were made for carbon and oxygen.
        const std::vector<EelsMapRef> maps{{6, {w, h, c.data(), 4, w * 4}}, {8, {w, h, o.data(), 4, w * 4}},
                                           {26, {w, h, fe.data(), 4, w * 4}}};
        if (modelled)
            mapper.CalculateModeledIntensityMaps(*image, {0, 1, w, 3}, maps);
        else
            mapper.CalculateNetIntensityMaps(*image, {0, 1, w, 3}, maps);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto i = static_cast<std::size_t>(y * w + x);
                if (y == 0) {
                    EXPECT_EQ(c[i], -1.0f);
                    continue;
                }
                EXPECT_EQ(fe[i], 0.0f);
                if (x < 3)
                    EXPECT_GT(c[i], 10 * std::abs(o[i]));
                else
                    EXPECT_GT(o[i], 10 * std::abs(c[i]));
            }
        EXPECT_THROW(mapper.CalculateNetIntensityMaps(*image, {0, 0, w + 1, h}, maps), std::runtime_error);
    }
    // Two edges of one element in range add up in its map.
    const IonizationEdge first(6, SubShellK);
    // Assembled by hand to hold carbon's K edge twice with the same window. Both arrays must grow
    // together because they are matched by index.
    EelsWindows twice;
    twice.edges = {first, first};
    twice.windows = {windows.windows[0], windows.windows[0]};
    std::vector<float> once(w * h), both(w * h);
    EelsMapper(&pool, EelsQuantificationSettings(windows, 0)).CalculateNetIntensityMaps(*image, {0, 0, w, h}, {{6, {w, h, once.data(), 4, w * 4}}});
    EelsMapper(&pool, EelsQuantificationSettings(twice, 0)).CalculateNetIntensityMaps(*image, {0, 0, w, h}, {{6, {w, h, both.data(), 4, w * 4}}});
    // Pixel 0 is on the carbon side, so its intensity is clearly above zero; an edge that replaced
    // the previous one instead of adding to it would give once[0].
    EXPECT_NEAR(both[0], 2 * once[0], 1e-3f * std::abs(once[0]));
}

TEST(SpectrumReducer, AccumulatesTheMaskedPixelsIntoTheSum)
{
    spectrum_info info;
    info.dispersion = 1.0;
    const int w = 5, h = 4, bins = 3;
    const auto image = PixelImage(w, h, info, bins, [](int x, int y) {
        return std::vector<float>{float(x + 10 * y), 1.0f, float(y)};
    });
    std::vector<float> mask(w * h, 0.0f);
    // The mask is indexed y * w + x. Pixel (2, 1) counts fully with the values 12, 1, 1, and pixel
    // (3, 2) counts by half with 23, 1, 2.
    mask[1 * w + 2] = 1.0f;
    mask[2 * w + 3] = 0.5f;
    // Starting at 100 tells adding apart from overwriting: channel 0 must end at 100 + 12 + 11.5 =
    // 123.5. A caller who wants the sum alone has to clear the buffer first.
    std::vector<float> sum(bins, 100.0f);
    Thread::MultiThreadedPool pool(3);
    SpectrumReducerTyped<float>::Accumulate(&pool, *image, {0, 0, w, h}, {w, h, mask.data(), 4, w * 4}, {sum.data(), bins});
    EXPECT_FLOAT_EQ(sum[0], 100.0f + 12.0f + 0.5f * 23.0f);   // added to what was there
    EXPECT_FLOAT_EQ(sum[1], 101.5f);
    EXPECT_FLOAT_EQ(sum[2], 100.0f + 1.0f + 1.0f);
    // Only the rectangle's pixels count.
    std::vector<float> part(bins, 0.0f);
    // Rows 0 and 1 only, so pixel (3, 2) drops out although its mask weight is 0.5, and the sum is
    // 12 rather than 23.5.
    SpectrumReducerTyped<float>::Accumulate(nullptr, *image, {0, 0, w, 2}, {w, h, mask.data(), 4, w * 4}, {part.data(), bins});
    EXPECT_FLOAT_EQ(part[0], 12.0f);
    EXPECT_THROW(SpectrumReducerTyped<float>::Accumulate(&pool, *image, {0, 0, w + 1, h}, {w, h, mask.data(), 4, w * 4},
                                                         {sum.data(), bins}),
                 std::runtime_error);
    // The reducer's type must match the image's: this one expects 16-bit counts while the image
    // holds floats, and it refuses rather than converts.
    EXPECT_THROW(SpectrumReducerTyped<std::uint16_t>::Accumulate(&pool, *image, {0, 0, w, h}, {w, h, mask.data(), 4, w * 4},
                                                                 {sum.data(), bins}),
                 std::runtime_error);
}

} // namespace

} // namespace EelsReductionTest
