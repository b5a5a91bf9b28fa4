// A detector record narrower than its detector's statistics allow. A line's width adds the
// detector's noise and the statistics of its charge in squares, so a silicon detector's width at
// Mn K-alpha is never below the Fano limit (118 eV with a Fano factor of 0.112 and 3.8 eV a pair);
// a record that states less has no real noise (its square would be negative), and one whose noise
// or Fano factor is negative or not a number describes no detector. Such a record is refused with
// a message that says why, on every path that takes it (identification, the quantifier with the
// elements found or given, spectrum maps), never read as an empty spectrum or as "not detected".
// A record at or just above the limit is a real detector's (the best are a few eV above it) and is
// quantified right.

#include "BrixLib/MapQuantifier.h"

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace RecordWidthLimitTest {

using namespace BrixRendered;

namespace {

const Specimen kSteel{"Fe-18Cr-10Ni", {{24, 0.18}, {26, 0.72}, {28, 0.10}}};

Case CaseOf(double recorded, unsigned seed)
{
    Case c{"record width", kSteel, {}, seed};
    c.acquisition.totalCounts = 3e5;
    c.acquisition.detector.fwhmAtMnKa = 120;
    c.acquisition.recordedFwhm = recorded;
    return c;
}

// Whether `run` throws std::invalid_argument whose message names the detector record and why.
::testing::AssertionResult RefusedWithReason(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::invalid_argument& e) {
        const std::string what = e.what();
        if (what.find("detector record") != std::string::npos && what.find("refused") != std::string::npos)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "refused without saying why: " << what;
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "failed otherwise: " << e.what();
    }
    return ::testing::AssertionFailure() << "not refused";
}

struct BadRecord {
    const char* what;
    double recordedFwhm;   // the record's width at Mn K-alpha given to the harness (0: the detector's)
    bool setNoise = false;  // the record's noise set directly, not the harness's
    double noise = 0;
    bool setFano = false;   // the record's Fano factor set directly
    double fano = 0;
};

spectrum_info BadRecordOf(const BadRecord& r, const Case& c)
{
    spectrum_info info = Record(c.specimen, c.acquisition);
    if (r.setNoise)
        info.acquisition.edx->electronic_noise = r.noise;
    if (r.setFano)
        info.acquisition.edx->fano_factor = r.fano;
    return info;
}

} // namespace

TEST(RecordWidthLimit, ARecordNoDetectorMakesIsRefusedOnEveryPath)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const AtomicInfo atomic;
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const BadRecord& r : {BadRecord{"116 eV on a 120 eV detector", 116}, BadRecord{"117 eV on a 120 eV detector", 117},
                               BadRecord{"a negative noise", 0, true, -20}, BadRecord{"a noise not a number", 0, true, nan},
                               BadRecord{"an infinite noise", 0, true, std::numeric_limits<double>::infinity()},
                               BadRecord{"a negative Fano factor", 0, false, 0, true, -0.112},
                               BadRecord{"a Fano factor not a number", 0, false, 0, true, nan}}) {
        SCOPED_TRACE(r.what);
        Case c = CaseOf(r.recordedFwhm, 7);
        const spectrum_info record = BadRecordOf(r, c);
        // The spectrum as the detector records it (the counts do not depend on the record's width).
        Case good = CaseOf(0, 7);
        BrixRendered::Run run = Rendered(good);
        const int n = c.specimen.channels;
        const double floor = good.acquisition.detector.Floor();

        // Identified automatically.
        EXPECT_TRUE(RefusedWithReason([&] {
            std::unique_ptr<ModeledBackgroundFitter> fitter(CreateBackgroundModeled(record, n, atomic, floor, {}, 2, nullptr));
            const float* b = fitter->Background(run.counts.data());
            const std::vector<float> background(b, b + n);
            const PeakIdClassifier classifier(&pool, atomic, record, n, {85, 86, 87, 88, 89}, PeakIdClassifier::preBgFilter_default);
            PeakIdParameters parameters;
            PeakIdFindings findings;
            classifier.eval(run.counts, background, parameters, findings);
        })) << "identification";
        // The identification alone, on a background from a sound record.
        EXPECT_TRUE(RefusedWithReason([&] {
            std::unique_ptr<ModeledBackgroundFitter> fitter(CreateBackgroundModeled(run.record, n, atomic, floor, {}, 2, nullptr));
            const float* b = fitter->Background(run.counts.data());
            const std::vector<float> background(b, b + n);
            const PeakIdClassifier classifier(&pool, atomic, record, n, {85, 86, 87, 88, 89}, PeakIdClassifier::preBgFilter_default);
            PeakIdParameters parameters;
            PeakIdFindings findings;
            classifier.eval(run.counts, background, parameters, findings);
        })) << "identification on a sound background";

        // The elements given, with and without the axis measured.
        std::set<int> chosen;
        for (const auto& [z, w] : c.specimen.truth)
            chosen.insert(z);
        for (const bool measure : {false, true}) {
            EdxQuantifier::Settings settings = SettingsFor(chosen, floor);
            settings.measureEnergyAxis = measure;
            EXPECT_TRUE(RefusedWithReason([&] {
                const EdxQuantifier quantifier(settings, {record, n});
                quantifier(BrixTest::FloatRef(run.counts, record), true, 0.0f);
            })) << "quantifier, axis measured " << measure;

            // A spectrum map: its sum and a pixel.
            std::vector<double> sum(run.counts.begin(), run.counts.end());
            EXPECT_TRUE(RefusedWithReason([&] {
                const EdxMapQuantifier map(settings, {record, n}, sum, 16);
                (void)map.SumResults();
            })) << "map, axis measured " << measure;
        }
    }
}

// A record at the limit (a noise of nothing) and just above it, on a detector a few eV wider: the
// composition of the rendered steel, with the elements found and given.
TEST(RecordWidthLimit, ARecordAtOrJustAboveTheLimitIsQuantifiedRight)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const double recorded : {117.5, 118.5, 120.0}) {
        for (const unsigned seed : {3u, 8u}) {
            const Case c = CaseOf(recorded, seed);
            SCOPED_TRACE("record " + Fixed(recorded, 1) + " eV, seed " + std::to_string(seed));
            const Judged automatic = Automatic(c, &pool);
            EXPECT_EQ(automatic.outcome, Outcome::Right) << automatic.composition << ": " << automatic.faults << NotesOf(automatic);
            const Judged byHand = ByHand(c);
            EXPECT_EQ(byHand.outcome, Outcome::Right) << byHand.composition << ": " << byHand.faults << NotesOf(byHand);
        }
    }
}

} // namespace RecordWidthLimitTest
