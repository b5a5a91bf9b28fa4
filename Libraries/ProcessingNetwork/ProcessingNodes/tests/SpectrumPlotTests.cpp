// The typed plot fills and the quantified spectrum presenter: counts per second, merged markers,
// cursor read-outs, derived plots, EELS spectra, identification texts and the view signals.
#include "PlotDataConversion.h"
#include "QuantifiedSpectrumPresenter.h"

#include "Metadata/Metadata.h"
#include "Strings/StringConversion.h"
#include "Widgets/LineIdentifiers.h"
#include "Widgets/PlotSeries.h"
#include "Widgets/SpectrumPresenters.h"
#include "presenters/PlotSeries.h"
#include "spectrum/SpectrumRef.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace SpectrumPlotTests {

using namespace Qyr::Oskel;
namespace Brix = Qyr::Imaging::Brix;
using DataProcessing::FillPatternValues;
using DataProcessing::FillSpectrumPlot;
using DataProcessing::FillSpectrumPlotWithBounds;
using DataProcessing::QuantifiedSpectrumPresenter;
using Qyr::Imaging::Spectrum::spectrum_info;
using Qyr::Imaging::Spectrum::StlSpectrum;
using Qyr::MetadataLib::AnalyticalDetector;
using Qyr::MetadataLib::Metadata;
using Types::ScaleType;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A float spectrum of the values, with the calibration.
StlSpectrum FloatSpectrum(const std::vector<float>& values, double offset, double dispersion)
{
    spectrum_info info;
    info.offset = offset;
    info.dispersion = dispersion;
    // The stop energy is the upper edge of the last channel: 20 values from -100 in steps of 10
    // end at 100.
    info.stop_energy = offset + dispersion * static_cast<double>(values.size());
    // Encoding 3 is the 32-bit float, which must agree with the element size copied below.
    StlSpectrum spectrum(3, static_cast<std::int64_t>(values.size()), info);
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty())
        std::memcpy(spectrum.data, values.data(), values.size() * sizeof(float));
    return spectrum;
}

// An analytical detector named "EDS", the binary result's detector, with the values given.
Metadata EdsMetadata(std::optional<double> realTime, std::optional<std::int32_t> beginEnergy = 0)
{
    Metadata metadata;
    auto detector = std::make_unique<AnalyticalDetector>();
    detector->DetectorName = "EDS";
    detector->RealTime = realTime;
    detector->BeginEnergy = beginEnergy;
    metadata.Detectors.push_back(std::move(detector));
    metadata.BinaryResult.Detector = "EDS";
    return metadata;
}

// Unlike EdsMetadata this sets no real time and does not name a detector in the binary result. The
// presenter treats spectra that come with it as EELS.
Metadata EelsMetadata(std::int32_t beginEnergy)
{
    Metadata metadata;
    auto detector = std::make_unique<AnalyticalDetector>();
    detector->DetectorName = "GatanEels";
    detector->BeginEnergy = beginEnergy;
    metadata.Detectors.push_back(std::move(detector));
    return metadata;
}

TEST(SpectrumFill, ChannelsBelowTheBeginEnergyBecomeZero)
{
    // Channel 9 covers -10 to 0 and is cleared; channel 10 starts at the begin energy of 0 and
    // stays. The factor 3 is applied on top, so the kept samples of 2 become 6.
    const auto spectrum = FloatSpectrum(std::vector<float>(20, 2.0f), -100.0, 10.0);
    Widgets::DisplayPlot plot;
    const QRectF given(1, 2, 3, 4);
    FillSpectrumPlot<float>(spectrum, plot, 0.0, given, 3.0);
    ASSERT_EQ(plot.Y().size(), 20u);
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_EQ(plot.Y()[i], i < 10 ? 0.0 : 6.0) << i;
    // This fill takes the rectangle as given and does not derive it from the samples; the other
    // fill computes it.
    EXPECT_EQ(plot.DataRectangle(), given);
    EXPECT_EQ(plot.XStart(), -100.0);
    EXPECT_EQ(plot.XStep(), 10.0);
}

TEST(SpectrumFill, BoundsFollowTheOffsetTheWholeAxisFlagAndTheInitialMaximum)
{
    struct Row {
        const char* name;
        std::vector<float> values;
        double offset;
        bool wholeAxis;
        QRectF expected;
    };
    // The right edge is offset + 10 * count, for example -100 + 120 = 20. The left edge is the
    // offset, raised to 0 when it is negative unless the whole axis is asked for. The top never
    // falls below 1 and the bottom never rises above 0, so a flat or tiny spectrum still gets a
    // usable height.
    const std::vector<Row> rows = {
        {"negative offset starts at 0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 7}, -100.0, false,
         QRectF(QPointF(0, 0), QPointF(20, 7))},
        {"whole axis starts at the offset", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 7}, -100.0, true,
         QRectF(QPointF(-100, 0), QPointF(20, 7))},
        {"positive offset starts there", {3, 4}, 50.0, false, QRectF(QPointF(50, 0), QPointF(70, 4))},
        {"small samples keep the maximum 1", {0.5f, 0.5f, 0.5f}, 0.0, false, QRectF(QPointF(0, 0), QPointF(30, 1))},
        {"negative samples lower the minimum", {-2, 3}, 0.0, false, QRectF(QPointF(0, -2), QPointF(20, 3))},
    };
    for (const auto& row : rows) {
        const auto spectrum = FloatSpectrum(row.values, row.offset, 10.0);
        Widgets::DisplayPlot plot;
        const QRectF rectangle = FillSpectrumPlotWithBounds<float>(spectrum, 0.0, plot, 1.0, row.wholeAxis);
        EXPECT_EQ(rectangle, row.expected) << row.name;
        EXPECT_EQ(plot.DataRectangle(), row.expected) << row.name;
    }
}

TEST(SpectrumFill, AnEmptySpectrumAndAWrongEncoding)
{
    const auto empty = FloatSpectrum({}, 0.0, 10.0);
    Widgets::DisplayPlot plot;
    // The 7 and the small rectangle are markers: finding them unchanged afterwards proves that an
    // empty spectrum leaves the plot alone.
    plot.Y() = {7.0};
    plot.SetDataRectangle(QRectF(1, 1, 1, 1));
    FillSpectrumPlot<float>(empty, plot, 0.0, QRectF(5, 5, 5, 5), 1.0);
    EXPECT_EQ(plot.Y(), std::vector<double>{7.0});
    EXPECT_EQ(plot.DataRectangle(), QRectF(1, 1, 1, 1));
    // The returned rectangle has a negative width and height, which tells the caller that no
    // bounds were found. The plot keeps its own rectangle.
    EXPECT_EQ(FillSpectrumPlotWithBounds<float>(empty, 0.0, plot, 1.0, false), QRectF(0, 0, -1, -1));
    EXPECT_EQ(plot.DataRectangle(), QRectF(1, 1, 1, 1));

    const auto floats = FloatSpectrum({1, 2}, 30.0, 5.0);
    Widgets::DisplayPlot wrong;
    wrong.Y() = {9.0};
    try {
        // The template type must match the encoding of the samples. Asking for 16-bit integers in
        // a float spectrum throws instead of reinterpreting the bytes.
        FillSpectrumPlot<std::uint16_t>(floats, wrong, 0.0, QRectF(), 1.0);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "spectrum::get_spectrum_data(): invalid typecast");
    }
    EXPECT_EQ(wrong.XStart(), 30.0);   // the x axis is set before the check
    EXPECT_EQ(wrong.Y(), std::vector<double>{9.0});
    EXPECT_THROW(FillSpectrumPlotWithBounds<double>(floats, 0.0, wrong, 1.0, false), std::runtime_error);
    EXPECT_EQ(wrong.Y().size(), 2u);   // resized before the check
}

TEST(PatternFill, GapsAreBridgedBetweenValidSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        std::vector<float> samples;
        std::vector<double> expected;
    };
    // A gap between two valid samples is filled on a straight line: from 1 to 4 over three steps
    // gives 2 and 3. At the ends one neighbour is missing, so the value becomes 0. The limit works
    // only upwards: 2e38 counts as missing although a float can hold it, while minus infinity
    // passes through.
    const std::vector<Row> rows = {
        {"two missing inside", {1, nan, nan, 4}, {1, 2, 3, 4}},
        {"missing at both ends", {nan, 2, nan}, {0, 2, 0}},
        {"too large is missing", {1, 2e38f, 3}, {1, 2, 3}},
        {"minus infinity is a value", {-inf, 5}, {-static_cast<double>(inf), 5}},
        {"nothing", {}, {}},
    };
    for (const auto& row : rows) {
        // The target starts longer than any row and filled with 42, so leftovers from an earlier
        // fill or a missing resize would show.
        std::vector<double> target{42.0, 42.0, 42.0, 42.0, 42.0, 42.0};
        FillPatternValues<float>(row.samples.data(), row.samples.size(), target);
        EXPECT_EQ(target, row.expected) << row.name;
    }
    // Samples wider than a float keep every digit: 32-bit integers beyond 2^24, doubles whose
    // detail lies below a float's last place, also where a gap is bridged between them.
    const std::vector<std::uint32_t> large{16777217u, 4294967295u, 33554433u};
    std::vector<double> target;
    FillPatternValues<std::uint32_t>(large.data(), large.size(), target);
    EXPECT_EQ(target, (std::vector<double>{16777217.0, 4294967295.0, 33554433.0}));
    const std::vector<double> fine{1.0 + 0x1p-40, static_cast<double>(nan), 1.0 + 0x1p-38, 33554435.0};
    FillPatternValues<double>(fine.data(), fine.size(), target);
    // The gap runs from 1 + 2^-40 to 1 + 2^-38, a distance of 3 * 2^-40. Half of that is 2^-40 +
    // 2^-41, which is added to the left neighbour. In float arithmetic all three values would
    // collapse to 1.
    EXPECT_EQ(target, (std::vector<double>{1.0 + 0x1p-40, 1.0 + 0x1p-40 + 0x1p-40 + 0x1p-41, 1.0 + 0x1p-38, 33554435.0}));
}

TEST(AcquisitionTime, SourcesAndPrecedence)
{
    // Provides both sources of a time: the detector's real time, if one is given, and the scan,
    // whose area, size and dwell time serve as a fallback.
    const auto withArea = [](std::optional<double> realTime) {
        Metadata metadata = EdsMetadata(realTime);
        metadata.CustomProperties[L"Lumivo.IntegrationShape.Area"] = 0.25;
        metadata.Scan.ScanArea = Qyr::MetadataLib::Rectangle<double>{0.0, 0.0, 1.0, 0.5};
        metadata.Scan.ScanSize = {10, 20};
        metadata.Scan.DwellTime = 0.01;
        return metadata;
    };
    // On the linear scale the time is 1 even though the detector has a real time of 2, so counts
    // are divided only on the logarithmic scale.
    EXPECT_EQ(DataProcessing::GetAcquisitionTime(EdsMetadata(2.0), ScaleType::Linear), 1.0);
    EXPECT_EQ(DataProcessing::GetAcquisitionTime(Metadata(), ScaleType::Logarithmic), 1.0);
    EXPECT_EQ(DataProcessing::GetAcquisitionTime(EdsMetadata(2.0), ScaleType::Logarithmic), 2.0);
    // Without a real time the scan supplies it: 0.25 of a scan area of 0.5, times 10 * 20 points,
    // times 0.01 per point, gives 0.25.
    EXPECT_DOUBLE_EQ(DataProcessing::GetAcquisitionTime(withArea(std::nullopt), ScaleType::Logarithmic),
                     0.25 * 0.5 * 200 * 0.01);
    // The real time takes precedence over the scan and is scaled by the shape's area alone: 4 *
    // 0.25 = 1.
    EXPECT_DOUBLE_EQ(DataProcessing::GetAcquisitionTime(withArea(4.0), ScaleType::Logarithmic), 1.0);
    // A time of 0 would later be a divisor, so it is refused here. The presenter tests below show
    // how the caller copes with the exception.
    EXPECT_THROW(DataProcessing::GetAcquisitionTime(EdsMetadata(0.0), ScaleType::Logarithmic), std::runtime_error);
    Metadata wrongKind = withArea(std::nullopt);
    wrongKind.CustomProperties[L"Lumivo.IntegrationShape.Area"] = std::wstring(L"a quarter");
    // The property is read as a number without a conversion, so a text under the same key ends in
    // the variant's own exception.
    EXPECT_THROW(DataProcessing::GetAcquisitionTime(wrongKind, ScaleType::Logarithmic), std::bad_variant_access);
}

// Counts the redraws the presenter asks for.
class RedrawCounter : public QObject, public View::IPlotSeries
{
public:
    void DataChanged() override { ++redraws; }
    void SetPlotColor(int, const QColor&) override {}
    void SetPlotLabel(int, const std::wstring&) override {}
    void SetYScale(const Types::QuantityName&) override {}
    void SetXScale(const Types::QuantityName&) override {}
    void SetUsePrimaryAxis(bool) override {}
    void SetYAxisScaleType(int) override {}
    void Close() override {}
    void SetSeriesLabel(const std::wstring&) override {}
    int redraws = 0;
};

// Gives each test a presenter with four plots and a view that counts redraws. Plot 0 shows the
// measured spectrum; plots 1 to 3 take the derived curves in the order in which SetDerived
// receives them.
class PresenterFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        presenter = std::make_shared<QuantifiedSpectrumPresenter>(atomic);
        AddPlots(4);
        presenter->GetViewSource().AttachView(view);
    }
    // The view is declared last and therefore destroyed first. It has to be detached here, or the
    // presenter would for a moment refer to a view that no longer exists.
    void TearDown() override { presenter->GetViewSource().DetachView(view); }

    // The first plot of each call is the bounded one and the rest are plain. AddPlots(4) makes one
    // plus three, and AddPlots(1) appends another bounded plot.
    void AddPlots(int count)
    {
        auto& source = presenter->GetViewSource();
        source.AddBoundedPlot({0, 150, 50, 255}, {0, 150, 50, 255}, {0.0, 0.0, 0.0, 20000.0}, true);
        for (int i = 1; i < count; ++i)
            source.AddPlot({1, 2, 3, 255}, false);
    }
    std::vector<double> PlotValues(std::size_t index)
    {
        const auto access = presenter->Access();
        return access->Plot().GetDisplayPlot(index)->Y();
    }
    // Redraw requests may be queued, so the events run before the counter is read. The counter
    // runs from the attach onwards, so tests compare it with an earlier value.
    int Redraws()
    {
        QCoreApplication::processEvents();
        return view.redraws;
    }
    std::vector<Widgets::LineIdentifier> Markers()
    {
        // The cast picks the Access of the marker interface; called on the presenter directly,
        // Access gives the plot. The list is returned by value, so the tests can inspect it after
        // the access has ended.
        auto access = static_cast<Widgets::IQuantificationPresenter&>(*presenter).Access();
        return access->Get().List();
    }

    Brix::AtomicInfo atomic;
    std::shared_ptr<QuantifiedSpectrumPresenter> presenter;
    RedrawCounter view;
};

TEST_F(PresenterFixture, CountsPerSecondDividesByTheAcquisitionTime)
{
    const auto spectrum = FloatSpectrum({100, 100, 100}, 0.0, 10.0);
    const auto empty = FloatSpectrum({}, 0.0, 10.0);
    presenter->SetSpectrum(spectrum, EdsMetadata(std::nullopt));
    presenter->SetYAxisScaleType(spectrum, empty, empty, empty, {}, std::vector<Brix::LineIdentifier>{},
                                 ScaleType::Logarithmic);
    EXPECT_EQ(PlotValues(0), (std::vector<double>{100, 100, 100}));   // no time: t = 1

    // Goes back to linear first, because setting the type that is already active does nothing and
    // the switch below would have no effect.
    presenter->SetYAxisScaleType(spectrum, empty, empty, empty, {}, std::vector<Brix::LineIdentifier>{}, ScaleType::Linear);
    presenter->SetSpectrum(spectrum, EdsMetadata(2.0));
    presenter->SetYAxisScaleType(spectrum, empty, empty, empty, {}, std::vector<Brix::LineIdentifier>{},
                                 ScaleType::Logarithmic);
    // 100 counts over a real time of 2 give 50 in each channel.
    EXPECT_EQ(PlotValues(0), (std::vector<double>{50, 50, 50}));
    {
        const auto access = presenter->Access();
        EXPECT_EQ(access->Plot().GetYAxisScaleType(), 1);
    }
    EXPECT_EQ(presenter->GetCountsAt(15.0), 100);   // the counts, not the rate

    // The same type again does nothing.
    const int before = Redraws();
    presenter->SetYAxisScaleType(spectrum, empty, empty, empty, {}, std::vector<Brix::LineIdentifier>{},
                                 ScaleType::Logarithmic);
    EXPECT_EQ(Redraws(), before);
}

TEST_F(PresenterFixture, ARealTimeOfZeroKeepsTheTypeButNotThePlots)
{
    const auto spectrum = FloatSpectrum({100, 100}, 0.0, 10.0);
    const auto empty = FloatSpectrum({}, 0.0, 10.0);
    presenter->SetSpectrum(spectrum, EdsMetadata(0.0));
    // Taken after the first spectrum has been drawn, so the later comparisons show that neither
    // the failed switch nor the new spectrum asks for a redraw.
    const int before = Redraws();
    presenter->SetYAxisScaleType(spectrum, empty, empty, empty, {}, std::vector<Brix::LineIdentifier>{},
                                 ScaleType::Logarithmic);
    // The new type is stored before the time is found to be unusable. The failure stays inside the
    // presenter, and the plot keeps the counts it had.
    EXPECT_EQ(presenter->GetYAxisScaleType(), ScaleType::Logarithmic);
    EXPECT_EQ(PlotValues(0), (std::vector<double>{100, 100}));
    EXPECT_EQ(Redraws(), before);
    // A new spectrum is not drawn either while the time is 0, and the read-out gives 0.
    presenter->SetSpectrum(FloatSpectrum({7, 7}, 0.0, 10.0), EdsMetadata(0.0));
    EXPECT_EQ(PlotValues(0), (std::vector<double>{100, 100}));
    EXPECT_EQ(presenter->GetCountsAt(5.0), 0);
    EXPECT_EQ(Redraws(), before);
}

TEST_F(PresenterFixture, LinesMergeIntoElementMarkersAndDoubleLinesStandAlone)
{
    spectrum_info info;
    info.dispersion = 10.0;
    // The arguments are the atomic number, the line, its energy and its height. The peak width set
    // below takes part in the line's intensity, which weights the energy of the merged marker.
    Brix::LineIdentifier ka1(26, Brix::KA1, 6404.0, 100.0);
    ka1.peak.width = 50.0;
    Brix::LineIdentifier ka2(26, Brix::KA2, 6391.0, 50.0);
    ka2.peak.width = 50.0;
    Brix::LineIdentifier kb1(26, Brix::KB1, 7058.0, 30.0);
    kb1.peak.width = 0.0;   // no intensity: adds its height, leaves the energy
    // The last argument marks a double line, which must not be merged into an element marker.
    Brix::LineIdentifier twin(28, Brix::KA1, 7478.0, 20.0, true);
    presenter->SetLineIdentifiers(info, {ka1, ka2, kb1, twin});

    const auto markers = Markers();
    ASSERT_EQ(markers.size(), 2u);
    const auto& fe = markers[0];
    EXPECT_EQ(fe.Label(), L"Fe");
    // The heights of all three lines add up, 100 + 50 + 30 = 180, including the line without
    // intensity.
    EXPECT_DOUBLE_EQ(fe.Height(), 180.0);
    // Both widths are 50 and cancel out, so the heights remain as weights: 959950 / 150, about
    // 6399.67. The third line has no intensity and does not pull the energy towards 7058.
    EXPECT_DOUBLE_EQ(fe.Energy(), (100.0 * 6404.0 + 50.0 * 6391.0) / 150.0);
    ASSERT_EQ(fe.Children().size(), 1u);
    const auto& family = fe.Children()[0];
    EXPECT_EQ(family.Label(), L"Fe-K");
    ASSERT_EQ(family.Children().size(), 1u);   // all three lines fill the K shell
    const auto& shell = family.Children()[0];
    EXPECT_EQ(shell.Label(), L"Fe-KK");
    ASSERT_EQ(shell.Children().size(), 3u);
    EXPECT_EQ(shell.Children()[0].Label(), L"Fe-" + Qyr::Oskel::Conversion::String::FromUtf8(Brix::LineStr(Brix::KA1)));
    EXPECT_DOUBLE_EQ(shell.Children()[2].Energy(), 7058.0);

    const auto& ni = markers[1];
    EXPECT_EQ(ni.Label(), L"Ni-" + Qyr::Oskel::Conversion::String::FromUtf8(Brix::LineStr(Brix::KA1)));
    EXPECT_DOUBLE_EQ(ni.Height(), 20.0);
    EXPECT_TRUE(ni.Children().empty());
}

TEST_F(PresenterFixture, MarkersKeepTheirVisibilityAndScaleWithCountsPerSecond)
{
    {
        // The block ends the access before the presenter is used again. Visibility is switched off
        // while there are no markers yet, so it has to survive the new list set below.
        auto access = static_cast<Widgets::IQuantificationPresenter&>(*presenter).Access();
        access->Get().SetVisible(false);
    }
    const auto spectrum = FloatSpectrum({10, 10}, 0.0, 10.0);
    const auto empty = FloatSpectrum({}, 0.0, 10.0);
    presenter->SetSpectrum(spectrum, EdsMetadata(4.0));
    std::vector<Brix::IonizationEdge> edges{Brix::IonizationEdge(6, Brix::SubShellK)};
    // An intensity of 400 over a real time of 4 gives the height of 100 expected below.
    edges[0].SetIntensity(400.0);
    Brix::IonizationEdge negative(8, Brix::SubShellK);
    // A negative intensity still yields a marker, but its height is held at 0.
    negative.SetIntensity(-3.0);
    edges.push_back(negative);
    presenter->SetYAxisScaleType(spectrum, empty, empty, empty, {}, edges, ScaleType::Logarithmic);
    const auto markers = Markers();
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].Label(), L"C-K");
    EXPECT_DOUBLE_EQ(markers[0].Height(), 100.0);
    EXPECT_DOUBLE_EQ(markers[1].Height(), 0.0);
    auto access = static_cast<Widgets::IQuantificationPresenter&>(*presenter).Access();
    EXPECT_FALSE(access->Get().IsVisible());
}

TEST_F(PresenterFixture, CountsAtRoundToTheNearestChannelCentre)
{
    presenter->SetSpectrum(FloatSpectrum({0, 10, 20, 30}, 0.0, 10.0), EdsMetadata(std::nullopt));
    struct Row {
        double energy;
        std::int64_t counts;
    };
    // With channels of 10 from 0, the energies from 10 up to but not including 20 read channel 1.
    // 39.9 is still in the last channel and 40 is outside. Infinity and NaN must be sorted out
    // before a channel number is formed, because converting them to an integer is undefined.
    const std::vector<Row> rows = {{-1.0, 0},  {0.0, 0},  {5.0, 0},   {9.9, 0},       {10.0, 10},
                                   {14.0, 10}, {35.0, 30}, {39.9, 30}, {40.0, 0},      {kInf, 0},
                                   {kNaN, 0},  {-kInf, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(presenter->GetCountsAt(row.energy), row.counts) << row.energy;

    auto fresh = std::make_shared<QuantifiedSpectrumPresenter>(atomic);
    EXPECT_EQ(fresh->GetCountsAt(5.0), 0);   // no plots at all
}

TEST_F(PresenterFixture, CountsAtFromAnotherThreadWhileSpectraArrive)
{
    std::atomic<bool> done{false};
    // Reads while the main thread replaces spectra and metadata, so the presenter has to guard
    // both against each other.
    std::thread reader([&] {
        while (!done) {
            const auto counts = presenter->GetCountsAt(15.0);
            // All three channels of a spectrum carry the same value, so only 10 or 20 can be read.
            // The 0 covers the time before the first spectrum arrives.
            EXPECT_TRUE(counts == 0 || counts == 10 || counts == 20) << counts;
            (void)presenter->GetIdentificationText(1000.0);
        }
    });
    for (int i = 0; i < 200; ++i) {
        const float value = (i % 2 == 0) ? 10.0f : 20.0f;
        // Values alternate every round and the detector kind every third one, so the reader also
        // meets changes between EDS and EELS identification.
        presenter->SetSpectrum(FloatSpectrum({value, value, value}, 0.0, 10.0),
                               i % 3 == 0 ? EdsMetadata(std::nullopt) : EelsMetadata(0));
        presenter->UpdateMetadata(EdsMetadata(std::nullopt));
    }
    // The flag has to be set before the join, since the reader loops until it sees it.
    done = true;
    reader.join();
}

TEST_F(PresenterFixture, DerivedPlotsNeedFourOrSixPlots)
{
    presenter->SetSpectrum(FloatSpectrum({5, 5, 5}, 0.0, 10.0), EdsMetadata(std::nullopt, 10));
    const auto background = FloatSpectrum({1, 1, 1}, 0.0, 10.0);
    const auto modelled = FloatSpectrum({2, 2, 2}, 0.0, 10.0);
    const auto residual = FloatSpectrum({3, 3, 3}, 0.0, 10.0);
    presenter->SetDerived(background, modelled, residual);
    EXPECT_EQ(PlotValues(1), (std::vector<double>{0, 1, 1}));   // below the begin energy of 10 eV
    EXPECT_EQ(PlotValues(3), (std::vector<double>{0, 3, 3}));

    // With five plots the assignment of curves to plots is not defined, so SetDerived changes
    // nothing: the 9s never appear and plot 1 keeps its old values.
    AddPlots(1);   // five plots now
    presenter->SetDerived(FloatSpectrum({9, 9, 9}, 0.0, 10.0), modelled, residual);
    EXPECT_EQ(PlotValues(1), (std::vector<double>{0, 1, 1}));

    std::uint16_t raw[2] = {1, 2};
    Qyr::Imaging::Spectrum::spectrum_ref unknown;
    unknown.data = raw;
    // No sample type belongs to encoding 9, so the presenter throws before any of the raw values
    // is read.
    unknown.encoding = 9;
    unknown.bin_count = 2;
    EXPECT_THROW(presenter->SetSpectrum(unknown, Metadata()), std::runtime_error);
}

TEST_F(PresenterFixture, EelsSpectraAreDrawnFromMinus5000)
{
    presenter->SetSpectrum(FloatSpectrum({4, 4, 4, 4}, -20.0, 10.0), EelsMetadata(5));
    // The metadata's begin energy of 5 is not applied to a measured EELS spectrum, so even the
    // channels from -20 to 0 keep their counts.
    EXPECT_EQ(PlotValues(0), (std::vector<double>{4, 4, 4, 4}));
    {
        const auto access = presenter->Access();
        // The visible range starts at the offset and not at 0, as the whole-axis flag of the fill
        // does it.
        EXPECT_EQ(access->Plot().GetDisplayPlot(0)->DataRectangle().left(), -20.0);
    }
    const auto series = FloatSpectrum({1, 1, 1, 1}, -20.0, 10.0);
    presenter->SetDerived(series, series, series);
    // Derived curves do follow the detectors. The channels start at -20, -10, 0 and 10, and only
    // the last one starts above 5; the channel from 0 to 10 is cleared although it contains the
    // begin energy.
    EXPECT_EQ(PlotValues(2), (std::vector<double>{0, 0, 0, 1}));   // the detectors' begin energy, 5 eV
}

TEST_F(PresenterFixture, IdentificationTexts)
{
    presenter->SetSpectrum(FloatSpectrum({1}, 0.0, 10.0), EdsMetadata(std::nullopt));
    const std::wstring eds = presenter->GetIdentificationText(6400.0);
    // The wide text is narrowed only for the failure message, which the test framework prints as a
    // narrow string.
    EXPECT_NE(eds.find(L"Fe Ka"), std::wstring::npos) << std::string(eds.begin(), eds.end());
    EXPECT_EQ(presenter->GetIdentificationText(-50000.0), L"");

    presenter->SetSpectrum(FloatSpectrum({1}, 0.0, 10.0), EelsMetadata(0));
    // The same call answers with absorption edges once the metadata names an EELS detector; 285 eV
    // is the region of the carbon K edge.
    const std::wstring eels = presenter->GetIdentificationText(285.0);
    EXPECT_NE(eels.find(L"C K"), std::wstring::npos) << std::string(eels.begin(), eels.end());
}

TEST_F(PresenterFixture, ViewsReceiveThePresenterUntilDisconnected)
{
    Widgets::PlotViewReceiver receiver;
    QuantifiedSpectrumPresenter::ConnectView(presenter, &receiver);
    QCoreApplication::processEvents();
    // The presenter has several base classes, whose addresses within the object can differ. The
    // comparison therefore goes through the same base type that the receiver stores.
    const auto* asPlotPresenter = static_cast<const Presenter::IPlotPresenter*>(presenter.get());
    ASSERT_EQ(receiver.Calls().size(), 1u);
    EXPECT_TRUE(receiver.Calls()[0].connect);
    EXPECT_EQ(receiver.Calls()[0].presenter, asPlotPresenter);

    QuantifiedSpectrumPresenter::DisconnectView(presenter);
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.Calls().size(), 2u);
    EXPECT_FALSE(receiver.Calls()[1].connect);
    // Emits the signal by hand to show that DisconnectView really removed the connection: the
    // receiver's list stays at two calls.
    Q_EMIT presenter->ConnectPlots(presenter);   // no longer connected
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.Calls().size(), 2u);

    // A plain QObject cannot receive the presenter, and ConnectView reports that by throwing
    // instead of leaving the view silently unconnected.
    QObject plain;
    EXPECT_THROW(QuantifiedSpectrumPresenter::ConnectView(presenter, &plain), std::invalid_argument);
}

} // namespace SpectrumPlotTests
