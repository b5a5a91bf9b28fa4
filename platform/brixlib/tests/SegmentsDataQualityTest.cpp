// Segment statistics and the comparison that finds shadowed segments of an EDS detector.
#include "BrixLib/SegmentsDataQuality.h"
#include "BrixLib/Simulation.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace SegmentsDataQualityTest {

using namespace Qyr::Imaging::Brix;
using namespace Qyr::Imaging::Brix::SegmentsDataQuality;

namespace {

// Wraps a plain number as the segment key, so the tables and the expected sets can be written with
// ints.
EdsSegmentType Segment(int n)
{
    return EdsSegmentType{n};
}

// The spectrum of one segment of a steel specimen: Poisson counts with the segment's own seed,
// scaled by how much of the segment is open to the specimen.
std::vector<float> SegmentSpectrum(int segment, double open, double lineCounts)
{
    // The open fraction scales lines and background alike, so shadowing changes a segment's total
    // but not its expected shape: at 1e5 line counts, 0.3 open gives 30000 line and 6000
    // background counts. The seed depends on the segment alone, so each run repeats the same noise
    // and no two segments share it.
    SimulationParameters p;
    p.lineCounts = lineCounts * open;
    p.backgroundCounts = lineCounts * open / 5;
    p.seed = static_cast<unsigned>(segment + 1);
    return SimulateThinFilmSpectrum(KfactorDb{AtomicInfo()}, BrixTest::EdsAxis(), 2048, {{26, 0.7}, {24, 0.2}, {28, 0.1}}, p);
}

} // namespace

TEST(SegmentsDataQuality, StatisticsCountFromTheBeginEnergyInEveryEncoding)
{
    const auto info = BrixTest::EdsAxis(8, 100.0);   // channel centres 50, 150, ..., 750 eV
    std::vector<float> values{1000, 1000, 1, 2, 3, 4, -5, 10};
    const auto ref = BrixTest::FloatRef(values, info);

    const auto all = CalculateSpectrumStatistics(Segment(2), ref, 0.0);
    EXPECT_EQ(all.SegmentNumber(), Segment(2));
    EXPECT_EQ(all.Channels(), 8);
    // 1000 + 1000 + 1 + 2 + 3 + 4 + 10 = 2020; adding the -5 would give 2015.
    EXPECT_DOUBLE_EQ(all.TotalCounts(), 2020);   // the negative channel carries no counts

    // From 200 eV: the two noise-peak channels are left out.
    const auto cut = CalculateSpectrumStatistics(Segment(2), ref, 200.0);
    EXPECT_EQ(cut.Channels(), 6);
    EXPECT_DOUBLE_EQ(cut.TotalCounts(), 20);
    // The weighted sum is 12000 eV over 20 counts, a mean of 600 eV. The channel at 650 eV holds
    // -5 and is missing from both the sum and the divisor.
    EXPECT_DOUBLE_EQ(cut.MeanEnergy(), (250 * 1 + 350 * 2 + 450 * 3 + 550 * 4 + 750 * 10) / 20.0);

    // Unsigned words cannot hold the -5, so a 0 takes its place and the total from 200 eV stays
    // 20.
    std::vector<std::uint16_t> words{1000, 1000, 1, 2, 3, 4, 0, 10};
    // The copy keeps the axis and the channel count; data and encoding have to change together, or
    // the words would be read as floats.
    Qyr::Imaging::Spectrum::spectrum_ref wordRef = ref;
    wordRef.data = words.data();
    wordRef.encoding = Qyr::Imaging::Spectrum::UInt16;
    EXPECT_DOUBLE_EQ(CalculateSpectrumStatistics(Segment(2), wordRef, 200.0).TotalCounts(), 20);

    const EdsSpectrumStatistics empty;
    EXPECT_EQ(empty.SegmentNumber(), Segment(0));
    EXPECT_EQ(empty.TotalCounts(), 0);
}

TEST(SegmentsDataQuality, BadSpectraAreRefused)
{
    std::vector<float> values(16, 1.0f);
    // Each row spoils one property of an otherwise valid spectrum of 16 channels, so a missing
    // exception points at one check.
    const struct {
        const char* name;
        double dispersion;
        std::int64_t bins;
        int encoding;
        double beginEnergy;
    } rows[] = {
        {"zero dispersion", 0.0, 16, Qyr::Imaging::Spectrum::Float32, 0},
        {"NaN dispersion", std::nan(""), 16, Qyr::Imaging::Spectrum::Float32, 0},
        {"no channels", 10.0, 0, Qyr::Imaging::Spectrum::Float32, 0},
        {"unknown encoding", 10.0, 16, 17, 0},
        {"NaN begin energy", 10.0, 16, Qyr::Imaging::Spectrum::Float32, std::nan("")},
    };
    for (const auto& row : rows) {
        // Built anew for each row, so that one row's bad field does not carry over into the next.
        auto ref = BrixTest::FloatRef(values, BrixTest::EdsAxis(16, 10.0));
        ref.info.dispersion = row.dispersion;
        ref.bin_count = row.bins;
        ref.encoding = row.encoding;
        EXPECT_THROW(CalculateSpectrumStatistics(Segment(1), ref, row.beginEnergy), std::invalid_argument) << row.name;
    }
}

TEST(SegmentsDataQuality, ShadowedSegmentsAreFoundAmongTheOthers)
{
    const struct {
        const char* name;
        std::map<int, double> open;   // the open fraction of each segment present
        double lineCounts;
        // The segments expected back, judged at the threshold of 0.4 used below: 0.3 open is
        // reported, 0.7 is not. With 4 line counts, the segment 0.3 open expects only 1.2 of them,
        // and nothing may be reported.
        std::set<int> low;
    } rows[] = {
        {"all open", {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}, 1e5, {}},
        {"one shadowed", {{1, 1}, {2, 1}, {3, 0.3}, {4, 1}, {5, 1}, {6, 1}}, 1e5, {3}},
        {"two shadowed", {{1, 0.2}, {2, 1}, {3, 1}, {4, 0.1}, {5, 1}, {6, 1}}, 1e5, {1, 4}},
        {"partly shadowed, above the threshold", {{1, 1}, {2, 0.7}, {3, 1}, {4, 1}}, 1e5, {}},
        {"the sum is not a segment", {{0, 6}, {1, 1}, {2, 1}, {3, 0.3}, {4, 1}}, 1e5, {3}},
        {"too few counts to tell", {{1, 1}, {2, 1}, {3, 0.3}, {4, 1}}, 4, {}},
        {"a single segment", {{2, 0.1}}, 1e5, {}},
    };
    for (const auto& row : rows) {
        std::map<EdsSegmentType, EdsSpectrumStatistics> statistics;
        for (const auto& [segment, open] : row.open) {
            // A named, mutable vector, because the reference made from it holds a pointer into its
            // values and they must live until the statistics are calculated.
            auto counts = SegmentSpectrum(segment, open, row.lineCounts);
            const auto ref = BrixTest::FloatRef(counts, BrixTest::EdsAxis());
            statistics[Segment(segment)] = CalculateSpectrumStatistics(Segment(segment), ref, 200.0);
        }
        std::set<EdsSegmentType> expected;
        for (const int s : row.low)
            expected.insert(Segment(s));
        EXPECT_EQ(CompareSegments(statistics, 0.4f), expected) << row.name;
    }
    // The threshold is checked even when there are no segments to compare.
    EXPECT_THROW(CompareSegments({}, 1.5f), std::invalid_argument);
    EXPECT_THROW(CompareSegments({}, std::nanf("")), std::invalid_argument);
}

} // namespace SegmentsDataQualityTest
