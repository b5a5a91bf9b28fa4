// The full quantification of a spectrum image over the model its pixels share, on cubes rendered
// here from known per-pixel compositions with Poisson noise: two phases and a gradient. Each
// pixel's mass fractions lie within the error the point quantifier reports for the same pixel
// (four errors each; over the map the mean deviation stays within a third of an error and the
// scatter near one), the maps of a uniform specimen agree with the composition of its summed
// spectrum, pixels whose continuum another window shapes are quantified on their own (and right),
// the lines of an element not asked for leave the pixels on the shared model, and without a
// background the shared model is the point quantifier's fit of each pixel.

#include "BrixLib/MapQuantifier.h"
#include "BrixLib/Simulation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace MapQuantifierTest {

using namespace Qyr::Imaging::Brix;
using BrixTest::EdsAxis;

constexpr int kChannels = 2048;
constexpr int kWidth = 12;
constexpr int kHeight = 8;

// The composition at pixel (x, y): an oxide phase on the left (iron rising from top to bottom),
// a copper-nickel phase on the right.
std::map<int, double> TruthAt(int x, int y)
{
    const double t = static_cast<double>(y) / (kHeight - 1);
    if (x < kWidth / 2)
        return {{8, 0.40}, {14, 0.40 - 0.2 * t}, {26, 0.20 + 0.2 * t}, {28, 0.0}, {29, 0.0}};
    return {{8, 0.0}, {14, 0.0}, {26, 0.10}, {28, 0.30}, {29, 0.60}};
}

struct Cube {
    std::vector<std::vector<float>> pixels;
    std::vector<double> sum;
};

// Every pixel Poisson-sampled from its composition at `counts` counts (a fifth of them continuum),
// with the detector preset `presetAt` gives the pixel (the record's own elsewhere).
template <class Truth, class Preset>
Cube Render(double counts, Truth truth, Preset presetAt, unsigned seed)
{
    const KfactorDb db{AtomicInfo()};
    Cube cube;
    cube.sum.assign(kChannels, 0.0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            auto info = EdsAxis(kChannels);
            info.acquisition.edx->detector_preset = presetAt(x, y);
            SimulationParameters p;
            p.lineCounts = 0.8 * counts;
            p.backgroundCounts = 0.2 * counts;
            p.seed = seed + static_cast<unsigned>(y * kWidth + x);
            std::map<int, double> present;
            for (const auto& [z, c] : truth(x, y))
                if (c > 0)
                    present[z] = c;
            cube.pixels.push_back(SimulateThinFilmSpectrum(db, info, kChannels, present, p));
            for (int j = 0; j < kChannels; ++j)
                cube.sum[static_cast<std::size_t>(j)] += cube.pixels.back()[static_cast<std::size_t>(j)];
        }
    return cube;
}

EdxQuantifier::Settings Settings(int background)
{
    EdxQuantifier::Settings settings;
    settings.backgroundMethod = background;
    settings.beginEnergy = 200;
    for (const int z : {8, 14, 26, 28, 29}) {
        settings.enabledFamilies.push_back({z, K, true});
        BrixTest::RequestEveryFamily(settings, z);   // iron's L lines lie under oxygen's K line
    }
    return settings;
}

// The map's values of one pixel, from its channels with counts (of stretch `unit` of a map given in
// stretches of its acquisition, where it is not negative).
EdxMapQuantifier::Values MapValues(const EdxMapQuantifier& map, EdxMapQuantifier::Scratch& scratch, const std::vector<float>& pixel,
                                   long long unit = -1)
{
    std::vector<std::int32_t> channels;
    std::vector<double> counts;
    for (int j = 0; j < kChannels; ++j)
        if (pixel[static_cast<std::size_t>(j)] > 0) {
            channels.push_back(j);
            counts.push_back(pixel[static_cast<std::size_t>(j)]);
        }
    EdxMapQuantifier::Values values;
    if (unit >= 0)
        map.Quantify(static_cast<std::size_t>(unit), channels.data(), counts.data(), channels.size(), scratch, values);
    else
        map.Quantify(channels.data(), counts.data(), channels.size(), scratch, values);
    return values;
}

double Fraction(const Composition& composition, int z, double Constituent::*field)
{
    for (const auto& c : composition.elements)
        if (c.atomicNumber == z)
            return c.*field;
    return 0.0;
}

TEST(MapQuantifier, EveryPixelOfTwoPhasesAndAGradientLiesWithinItsReportedErrorOfTheTruth)
{
    const Cube cube = Render(20000, TruthAt, [](int, int) { return Qyr::Imaging::Spectrum::EdxDetectorPreset::UltraThinWindow; }, 11);
    const auto settings = Settings(1);
    const EdxQuantifier point(settings, {EdsAxis(kChannels), kChannels});
    const EdxMapQuantifier map(settings, {EdsAxis(kChannels), kChannels}, cube.sum, cube.pixels.size());
    auto scratch = map.MakeScratch();
    double deviations = 0, squares = 0;
    int count = 0, own = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            auto pixel = cube.pixels[static_cast<std::size_t>(y * kWidth + x)];
            const auto values = MapValues(map, *scratch, pixel);
            own += values.own ? 1 : 0;
            const auto reported = point(BrixTest::FloatRef(pixel, EdsAxis(kChannels)), false, 0.0f).composition;
            const auto truth = TruthAt(x, y);
            for (std::size_t e = 0; e < map.Elements().size(); ++e) {
                const int z = map.Elements()[e];
                const double error = Fraction(reported, z, &Constituent::massFractionError);
                if (!(truth.at(z) > 0))
                    continue;   // not there: no error to hold it to
                ASSERT_GT(error, 0) << x << ", " << y << " Z " << z;
                const double deviation = (values.massFraction[e] - truth.at(z)) / error;
                EXPECT_LT(std::abs(deviation), 4.0) << x << ", " << y << " Z " << z << ": " << values.massFraction[e] << " for "
                                                    << truth.at(z) << " ± " << error;
                deviations += deviation;
                squares += deviation * deviation;
                ++count;
            }
        }
    const double mean = deviations / count;
    const double scatter = std::sqrt(squares / count - mean * mean);
    EXPECT_LT(std::abs(mean), 0.33) << "scatter " << scatter;
    EXPECT_GT(scatter, 0.6);
    EXPECT_LT(scatter, 1.4);
    EXPECT_EQ(own, 0);
}

TEST(MapQuantifier, TheMapsOfAUniformSpecimenAgreeWithItsComposition)
{
    const auto uniform = [](int, int) { return std::map<int, double>{{8, 0.35}, {14, 0.25}, {26, 0.30}, {28, 0.0}, {29, 0.10}}; };
    const Cube cube = Render(5000, uniform, [](int, int) { return Qyr::Imaging::Spectrum::EdxDetectorPreset::UltraThinWindow; }, 300);
    for (const int background : {1, 2, 0}) {
        auto settings = Settings(background);
        const EdxMapQuantifier map(settings, {EdsAxis(kChannels), kChannels}, cube.sum, cube.pixels.size());
        auto scratch = map.MakeScratch();
        const auto& composition = map.SumResults().composition;
        std::vector<double> mean(map.Elements().size(), 0.0), squares(map.Elements().size(), 0.0);
        for (const auto& pixel : cube.pixels) {
            const auto values = MapValues(map, *scratch, pixel);
            for (std::size_t e = 0; e < mean.size(); ++e) {
                mean[e] += values.massFraction[e] / static_cast<double>(cube.pixels.size());
                squares[e] += values.massFraction[e] * values.massFraction[e] / static_cast<double>(cube.pixels.size());
            }
        }
        for (std::size_t e = 0; e < mean.size(); ++e) {
            const int z = map.Elements()[e];
            // An element that is not there has fractions held at 0 or above in every pixel: their
            // mean is no fraction of the summed spectrum.
            if (!(uniform(0, 0).at(z) > 0))
                continue;
            const double whole = Fraction(composition, z, &Constituent::massFraction);
            const double ofMean = std::sqrt(std::max(0.0, squares[e] - mean[e] * mean[e]) / static_cast<double>(cube.pixels.size()));
            // The mean of ratios leans from the ratio of means by about a tenth of a pixel's
            // relative variance at these counts: within three errors of the mean and 0.002.
            EXPECT_NEAR(mean[e], whole, 3 * ofMean + 0.002) << "background " << background << " Z " << z;
        }
    }
}

TEST(MapQuantifier, PixelsOfAnotherContinuumAreQuantifiedOnTheirOwn)
{
    // A block of pixels seen through a beryllium window the record does not describe.
    const auto beryllium = [](int x, int y) { return x >= 8 && y >= 5; };
    const Cube cube = Render(
        20000, TruthAt,
        [&](int x, int y) {
            return beryllium(x, y) ? Qyr::Imaging::Spectrum::EdxDetectorPreset::BerylliumWindow
                                   : Qyr::Imaging::Spectrum::EdxDetectorPreset::UltraThinWindow;
        },
        500);
    const auto settings = Settings(1);
    const EdxQuantifier point(settings, {EdsAxis(kChannels), kChannels});
    const EdxMapQuantifier map(settings, {EdsAxis(kChannels), kChannels}, cube.sum, cube.pixels.size());
    auto scratch = map.MakeScratch();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            auto pixel = cube.pixels[static_cast<std::size_t>(y * kWidth + x)];
            const auto values = MapValues(map, *scratch, pixel);
            EXPECT_EQ(values.own, beryllium(x, y)) << x << ", " << y;
            if (!values.own)
                continue;
            // On its own the pixel is the point quantifier's.
            const auto alone = point(BrixTest::FloatRef(pixel, EdsAxis(kChannels)), false, 0.0f).composition;
            for (std::size_t e = 0; e < map.Elements().size(); ++e)
                EXPECT_DOUBLE_EQ(values.massFraction[e], Fraction(alone, map.Elements()[e], &Constituent::massFraction));
        }
}

// Molybdenum in every pixel, not asked for: its L and K lines lie clear of the others' and the summed
// spectrum shows them, so their channels are left out of the shared continuum, and no pixel is
// taken for one of another continuum. The fractions of the elements asked for are those the
// point quantifier gives each pixel (normalised without molybdenum), within its errors.
TEST(MapQuantifier, LinesOfAnElementNotAskedForLeaveThePixelsOnTheSharedModel)
{
    const auto withMolybdenum = [](int x, int y) {
        auto truth = TruthAt(x, y);
        for (auto& [z, c] : truth)
            c *= 0.9;
        truth[42] = 0.1;
        return truth;
    };
    const Cube cube = Render(20000, withMolybdenum, [](int, int) { return Qyr::Imaging::Spectrum::EdxDetectorPreset::UltraThinWindow; }, 900);
    const auto settings = Settings(1);
    const EdxQuantifier point(settings, {EdsAxis(kChannels), kChannels});
    const EdxMapQuantifier map(settings, {EdsAxis(kChannels), kChannels}, cube.sum, cube.pixels.size());
    auto scratch = map.MakeScratch();
    int own = 0;
    for (auto pixel : cube.pixels) {
        const auto values = MapValues(map, *scratch, pixel);
        own += values.own ? 1 : 0;
        const auto alone = point(BrixTest::FloatRef(pixel, EdsAxis(kChannels)), false, 0.0f).composition;
        for (std::size_t e = 0; e < map.Elements().size(); ++e) {
            const int z = map.Elements()[e];
            const double error = Fraction(alone, z, &Constituent::massFractionError);
            if (error > 0)
                EXPECT_LT(std::abs(values.massFraction[e] - Fraction(alone, z, &Constituent::massFraction)), 3 * error) << "Z " << z;
        }
    }
    EXPECT_EQ(own, 0);
}

// Without a background each pixel is the point quantifier's fit, to the fit's tolerance (1e-4): also
// where an element may be quantified by either of two families (iron and copper by their K or their
// L lines, all asked for), each pixel taking the family that stands best in its own fit, as the
// point quantifier does (the less significant family put copper up to 0.014 off).
TEST(MapQuantifier, WithoutABackgroundEachPixelIsThePointQuantifiersFit)
{
    const Cube cube = Render(3000, TruthAt, [](int, int) { return Qyr::Imaging::Spectrum::EdxDetectorPreset::UltraThinWindow; }, 700);
    for (const bool twoFamilies : {false, true}) {
        SCOPED_TRACE(twoFamilies ? "K and L lines of iron and copper" : "K lines");
        auto settings = Settings(0);
        if (twoFamilies) {
            settings.enabledFamilies.push_back({29, L, true});
            settings.enabledFamilies.push_back({26, L, true});
        }
        const EdxQuantifier point(settings, {EdsAxis(kChannels), kChannels});
        const EdxMapQuantifier map(settings, {EdsAxis(kChannels), kChannels}, cube.sum, cube.pixels.size());
        auto scratch = map.MakeScratch();
        for (auto pixel : cube.pixels) {
            const auto values = MapValues(map, *scratch, pixel);
            const auto alone = point(BrixTest::FloatRef(pixel, EdsAxis(kChannels)), false, 0.0f).composition;
            for (std::size_t e = 0; e < map.Elements().size(); ++e) {
                const int z = map.Elements()[e];
                EXPECT_NEAR(values.massFraction[e], Fraction(alone, z, &Constituent::massFraction), 1e-4) << "Z " << z;
                EXPECT_NEAR(values.atomicFraction[e], Fraction(alone, z, &Constituent::atomicFraction), 1e-4) << "Z " << z;
            }
        }
    }
}

// BaSO4 on the left, TiO2 on the right, recorded on an axis 15 eV off its record or with its
// dispersion 0.3 % off (either way): the summed spectrum measures the axis once, the dispersion
// too, and every pixel is fitted on it. Barium's L lines lie
// under titanium's K lines; on the record's axis the Ti-free phase read titanium 0.037 and barium
// 0.539 for 0.588, each pixel within two errors and the phase means 28 to 40 of their errors off.
// Each phase's mean lies within 0.015 of its truth, an element not there at most 0.02 (each pixel
// holds it at 0 or above: on a calibrated axis barium's mean in TiO2 is 0.011); the axis
// measured lies within 2 eV of the truth the right way at the lines, its dispersion within 0.05 %,
// and the summed spectrum's note says so.
TEST(MapQuantifier, TwoPhasesOnAnAxisOffItsRecordAreFittedOnTheAxisTheSumMeasures)
{
    const std::map<int, double> barite{{8, 0.2742}, {16, 0.1374}, {22, 0.0}, {56, 0.5884}};
    const std::map<int, double> rutile{{8, 0.4005}, {16, 0.0}, {22, 0.5995}, {56, 0.0}};
    const int width = 12, height = 6;
    // The lines are recorded at gain · E + shift for their energy E (eV).
    struct Recorded {
        double shift, gain;
    };
    for (const auto [shift, gain] : {Recorded{15.0, 1.0}, Recorded{-15.0, 1.0}, Recorded{0.0, 1.003}, Recorded{0.0, 0.997}}) {
        SCOPED_TRACE(testing::Message() << shift << " eV, gain " << gain);
        const KfactorDb db{AtomicInfo()};
        spectrum_info trueAxis = EdsAxis(kChannels);
        trueAxis.dispersion /= gain;
        trueAxis.offset = (trueAxis.offset - shift) / gain;
        trueAxis.stop_energy = trueAxis.offset + kChannels * trueAxis.dispersion;
        std::vector<std::vector<float>> pixels;
        std::vector<double> sum(kChannels, 0.0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                SimulationParameters p;
                p.lineCounts = 0.8 * 4000;
                p.backgroundCounts = 0.2 * 4000;
                p.seed = 40 + static_cast<unsigned>(y * width + x);
                std::map<int, double> present;
                for (const auto& [z, c] : x < width / 2 ? barite : rutile)
                    if (c > 0)
                        present[z] = c;
                pixels.push_back(SimulateThinFilmSpectrum(db, trueAxis, kChannels, present, p));
                for (int j = 0; j < kChannels; ++j)
                    sum[static_cast<std::size_t>(j)] += pixels.back()[static_cast<std::size_t>(j)];
            }
        EdxQuantifier::Settings settings;
        settings.backgroundMethod = 1;
        settings.beginEnergy = 200;
        for (const int z : {8, 16, 22, 56}) {
            settings.enabledFamilies.push_back({z, BrixTest::DefaultFamily(z), true});
            BrixTest::RequestEveryFamily(settings, z);
        }
        settings.measureEnergyAxis = true;
        const EdxMapQuantifier map(settings, {EdsAxis(kChannels), kChannels}, sum, pixels.size());
        const auto& axis = map.SumResults().axis;
        ASSERT_EQ(axis.state, EnergyAxisMeasurement::Corrected);
        // Where the lines lie: `shift` plus the gain's share at the lines' energy.
        EXPECT_NEAR(axis.shift, shift + (gain - 1) * axis.energy, 2.0);
        if (gain != 1.0) {
            // The dispersion measured over the record's: the record's is `gain` times the true one.
            ASSERT_TRUE(axis.gainMeasured);
            EXPECT_NEAR(axis.gain, 1 / gain - 1, 0.0005);
        }
        ASSERT_FALSE(map.SumResults().composition.notes.empty());
        EXPECT_NE(map.SumResults().composition.notes.front().find(axis.shift > 0 ? "eV above their energies" : "eV below their energies"),
                  std::string::npos)
            << map.SumResults().composition.notes.front();
        auto scratch = map.MakeScratch();
        std::map<int, double> left, right;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto values = MapValues(map, *scratch, pixels[static_cast<std::size_t>(y * width + x)]);
                for (std::size_t e = 0; e < map.Elements().size(); ++e)
                    (x < width / 2 ? left : right)[map.Elements()[e]] += values.massFraction[e] / (width / 2 * height);
            }
        for (const auto& [phase, truth] : {std::make_pair(&left, &barite), std::make_pair(&right, &rutile)})
            for (const auto& [z, c] : *truth) {
                if (c > 0)
                    EXPECT_NEAR((*phase)[z], c, 0.015) << "Z " << z << (phase == &left ? " in BaSO4" : " in TiO2");
                else
                    EXPECT_LT((*phase)[z], 0.02) << "Z " << z << (phase == &left ? " in BaSO4" : " in TiO2");
            }
    }
}

} // namespace MapQuantifierTest


namespace MapQuantifierTest {

// A homogeneous map recorded row after row while the detector's calibration drifted: the lines of
// row y recorded at E · (1 + gain · t) + shift · t for their energy E, t = y / (rows − 1).
struct DriftingMap {
    std::vector<std::vector<float>> pixels;    // row after row
    std::vector<std::vector<double>> rows;     // each row's summed counts
    std::vector<std::size_t> rowPixels;
};

DriftingMap RenderDrifting(const std::map<int, double>& truth, int width, int height, double counts, double gain, double shift,
                           unsigned seed)
{
    const KfactorDb db{AtomicInfo()};
    DriftingMap map;
    for (int y = 0; y < height; ++y) {
        const double t = static_cast<double>(y) / (height - 1);
        spectrum_info trueAxis = EdsAxis(kChannels);
        trueAxis.dispersion /= 1.0 + gain * t;
        trueAxis.offset = (trueAxis.offset - shift * t) / (1.0 + gain * t);
        trueAxis.stop_energy = trueAxis.offset + kChannels * trueAxis.dispersion;
        map.rows.emplace_back(kChannels, 0.0);
        map.rowPixels.push_back(static_cast<std::size_t>(width));
        // The row's expected counts (the simulation without noise), each pixel Poisson-sampled.
        SimulationParameters p;
        p.lineCounts = 0.8 * counts;
        p.backgroundCounts = 0.2 * counts;
        p.seed = 0;
        const std::vector<float> expected = SimulateThinFilmSpectrum(db, trueAxis, kChannels, truth, p);
        std::mt19937 random(seed + static_cast<unsigned>(y));
        for (int x = 0; x < width; ++x) {
            std::vector<float> pixel(kChannels, 0.0f);
            for (int j = 0; j < kChannels; ++j) {
                const double mean = expected[static_cast<std::size_t>(j)];
                pixel[static_cast<std::size_t>(j)] = mean > 0 ? static_cast<float>(std::poisson_distribution<int>(mean)(random)) : 0.0f;
                map.rows.back()[static_cast<std::size_t>(j)] += pixel[static_cast<std::size_t>(j)];
            }
            map.pixels.push_back(std::move(pixel));
        }
    }
    return map;
}

// The mean mass fraction of each element over each quarter of the rows, and the error of that mean.
struct QuarterMeans {
    std::vector<std::map<int, double>> mean, error;
};

QuarterMeans MeansByQuarter(const EdxMapQuantifier& map, const DriftingMap& cube, int width, int height)
{
    QuarterMeans out;
    out.mean.resize(4);
    out.error.resize(4);
    auto scratch = map.MakeScratch();
    std::vector<std::map<int, double>> squares(4);
    std::vector<int> count(4, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto values = MapValues(map, *scratch, cube.pixels[static_cast<std::size_t>(y * width + x)], y);
            const int q = 4 * y / height;
            ++count[static_cast<std::size_t>(q)];
            for (std::size_t e = 0; e < map.Elements().size(); ++e) {
                out.mean[static_cast<std::size_t>(q)][map.Elements()[e]] += values.massFraction[e];
                squares[static_cast<std::size_t>(q)][map.Elements()[e]] += values.massFraction[e] * values.massFraction[e];
            }
        }
    for (std::size_t q = 0; q < 4; ++q)
        for (auto& [z, sum] : out.mean[q]) {
            const double n = count[q];
            sum /= n;
            out.error[q][z] = std::sqrt(std::max(0.0, squares[q][z] / n - sum * sum) / n);
        }
    return out;
}

EdxQuantifier::Settings MeasuredSettings(const std::map<int, double>& truth)
{
    EdxQuantifier::Settings settings;
    settings.backgroundMethod = 1;
    settings.beginEnergy = 200;
    for (const auto& [z, w] : truth) {
        settings.enabledFamilies.push_back({z, BrixTest::DefaultFamily(z), true});
        BrixTest::RequestEveryFamily(settings, z);
    }
    settings.measureEnergyAxis = true;
    return settings;
}

// Homogeneous maps of 32 x 32 pixels at 4,000 counts whose calibration drifted from the first row
// to the last (the gain 0 -> 0.2 % and 0 -> 0.4 %, the offset 0 -> 16 eV), given row by row. Fitted on
// the map's one axis, BaTiO3 read titanium 0.200 in the first quarter of the rows and 0.236 in the
// last for 0.205 (each quarter's error 0.0007) at 0.2 %, 0.166 -> 0.244 at 0.4 % and 0.170 -> 0.239
// over 16 eV; PbS sulphur 0.151 -> 0.117 for 0.134. The axis is measured on parts of the rows, each
// part fitted on its own: every quarter's mean lies within max(0.01, 3 of its errors) of the truth
// (the simulator's lines are the model's own, and the drift's mean lies within what the summed
// spectrum's measurement takes); the drift is reported, the first and last parts' axes place the
// lines alike, and the summed spectrum's notes say the axis moved.
TEST(MapQuantifierDrift, AMapWhoseCalibrationDriftsIsFollowedAcrossItsRows)
{
    const std::map<int, double> batio3{{8, 0.2058}, {22, 0.2053}, {56, 0.5889}};
    const std::map<int, double> pbs{{16, 0.1340}, {82, 0.8660}};
    struct Row {
        const char* name;
        const std::map<int, double>* truth;
        double gain, shift;
    };
    const int width = 32, height = 32;
    for (const Row& r : {Row{"BaTiO3, gain 0 -> 0.2 %", &batio3, 0.002, 0.0}, Row{"BaTiO3, gain 0 -> 0.4 %", &batio3, 0.004, 0.0},
                         Row{"BaTiO3, offset 0 -> 16 eV", &batio3, 0.0, 16.0}, Row{"PbS, gain 0 -> 0.2 %", &pbs, 0.002, 0.0}}) {
        SCOPED_TRACE(r.name);
        const DriftingMap cube = RenderDrifting(*r.truth, width, height, 4000, r.gain, r.shift, 70);
        const EdxMapQuantifier map(MeasuredSettings(*r.truth), {EdsAxis(kChannels), kChannels}, cube.rows, cube.rowPixels);
        const QuarterMeans means = MeansByQuarter(map, cube, width, height);
        for (std::size_t q = 0; q < 4; ++q)
            for (const auto& [z, w] : *r.truth)
                EXPECT_NEAR(means.mean[q].at(z), w, std::max(0.01, 3 * means.error[q].at(z))) << "quarter " << q + 1 << ", Z " << z;
        const auto& drift = map.AxisDrift();
        ASSERT_TRUE(drift.moved);
        EXPECT_TRUE(drift.followed);
        ASSERT_GE(drift.parts.size(), 4u);
        // The parts' axes place their lines alike: a line of 2 or 5 keV, recorded in a part's rows at
        // their mean t, read on the first part's axis and on the last's lies off its energy by the
        // same amount (what the parts share is the summed spectrum's to measure), within 1 eV or
        // three of the parts' counting errors.
        const auto& axis = map.SumResults().axis;
        const spectrum_info record = EdsAxis(kChannels);
        auto readOff = [&](const EdxMapQuantifier::DriftPart& part, double e) {
            const double t = (part.firstUnit + 0.5 * (part.units - 1.0)) / (height - 1);
            const double channel = (e * (1.0 + r.gain * t) + r.shift * t - record.offset) / record.dispersion;
            return part.axis.offset + channel * part.axis.dispersion - e;
        };
        auto errorOf = [](const EdxMapQuantifier::DriftPart& part, double e) {
            return std::hypot(part.shiftError, (e - part.energy) * part.gainError);
        };
        for (const double e : {2000.0, 5000.0}) {
            const auto& a = drift.parts.front();
            const auto& b = drift.parts.back();
            EXPECT_NEAR(readOff(a, e), readOff(b, e), std::max(1.0, 3 * std::hypot(errorOf(a, e), errorOf(b, e)))) << e << " eV";
        }
        EXPECT_NE(axis.state, EnergyAxisMeasurement::NotMeasured);
        bool noted = false;
        for (const auto& note : map.SumResults().composition.notes)
            noted = noted || note.rfind("The energy axis moved during the acquisition", 0) == 0;
        EXPECT_TRUE(noted);
    }
}

// A map whose calibration holds still, given row by row, a homogeneous one and one of two phases
// one above the other (BaSO4 over TiO2, barium's L lines under titanium's K lines): no part's axis
// stands off the map's, nothing is said, and every pixel is fitted on the map's one axis (the
// values those of the map given whole).
TEST(MapQuantifierDrift, AMapWhoseCalibrationHoldsIsFittedOnItsOneAxis)
{
    const std::map<int, double> batio3{{8, 0.2058}, {22, 0.2053}, {56, 0.5889}};
    const int width = 32, height = 32;
    const DriftingMap homogeneous = RenderDrifting(batio3, width, height, 4000, 0.0, 0.0, 90);
    DriftingMap phases = RenderDrifting({{8, 0.2742}, {16, 0.1374}, {56, 0.5884}}, width, height / 2, 4000, 0.0, 0.0, 95);
    const DriftingMap rutile = RenderDrifting({{8, 0.4005}, {22, 0.5995}}, width, height / 2, 4000, 0.0, 0.0, 97);
    phases.pixels.insert(phases.pixels.end(), rutile.pixels.begin(), rutile.pixels.end());
    phases.rows.insert(phases.rows.end(), rutile.rows.begin(), rutile.rows.end());
    phases.rowPixels.insert(phases.rowPixels.end(), rutile.rowPixels.begin(), rutile.rowPixels.end());
    for (const auto& [name, cube] : {std::pair<const char*, const DriftingMap*>{"homogeneous", &homogeneous}, {"two phases", &phases}}) {
        SCOPED_TRACE(name);
        const auto settings = MeasuredSettings({{8, 0.0}, {16, 0.0}, {22, 0.0}, {56, 0.0}});
        const EdxMapQuantifier map(settings, {EdsAxis(kChannels), kChannels}, cube->rows, cube->rowPixels);
        std::vector<double> whole(kChannels, 0.0);
        for (const auto& row : cube->rows)
            for (int j = 0; j < kChannels; ++j)
                whole[static_cast<std::size_t>(j)] += row[static_cast<std::size_t>(j)];
        const EdxMapQuantifier given(settings, {EdsAxis(kChannels), kChannels}, whole, cube->pixels.size());
        const auto& drift = map.AxisDrift();
        EXPECT_GE(drift.parts.size(), 4u);
        EXPECT_FALSE(drift.moved) << drift.largest << " eV";
        for (const auto& note : map.SumResults().composition.notes)
            EXPECT_NE(note.rfind("The energy axis moved during the acquisition", 0), 0u) << note;
        auto scratch = map.MakeScratch();
        for (int y = 0; y < height; y += 5) {
            const auto& pixel = cube->pixels[static_cast<std::size_t>(y * width)];
            const auto byRow = MapValues(map, *scratch, pixel, y);
            const auto byWhole = MapValues(given, *scratch, pixel);
            EXPECT_EQ(byRow.massFraction, byWhole.massFraction) << "row " << y;
        }
    }
}

} // namespace MapQuantifierTest
