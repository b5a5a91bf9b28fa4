/*
 * Checks the spectrum code with GoogleTest, from colour assignment and event decoding through
 * energy calibration to spectrum storage, EELS images and line lookups. Calibration enters as
 * detector entries in a metadata object, from which an energy axis or a spectrum info is derived;
 * the EELS image test also sends it the other way and reads it back. Tests build their own objects
 * and share the small helpers here rather than mutable state. Within a test the steps often depend
 * on order, because one manager, iterator, metadata object or image is carried through several
 * expectations.
 */
#include "Spectra/EdsEventStream.h"
#include "Spectra/EelsSpectrumImage.h"
#include "Spectra/EnergyAxis.h"
#include "Spectra/SpectrumColor.h"
#include "Spectra/SpectrumProfile.h"
#include "SpectralHelpers.h"
#include "SpectroscopyTables.h"
#include "TestExperiment.h"

#include <QColor>

#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace SpectraTesting {

using namespace Qyr::Oskel::DataModel;
using Qyr::Imaging::coordinate;
using Qyr::Imaging::rectangle;
using Qyr::Imaging::size_2d;
using Rgba = SpectrumColorManager::Rgba;
using Qyr::Oskel::SpectrumStream::EdsEventStreamIterator;
using Qyr::Oskel::SpectrumStream::RasterIterator;
using Qyr::Oskel::SpectrumStream::XYBinSpectrumStream;
using xyBin = EdsEventStreamIterator::xyBin;

// The spectrum info of a record is read through a COM metadata object.
struct SpectraApartment {
    // Construction and destruction pair the two COM calls. Tests declare the apartment first, so
    // it is destroyed last and COM stays initialised while their other locals are torn down.
    SpectraApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~SpectraApartment() { ::CoUninitialize(); }
};

// Sets nothing but the name, so a test can leave out the field whose absence it checks. Fill in
// the other fields before the pointer is moved into Detectors, because it is null afterwards.
std::unique_ptr<Qyr::MetadataLib::AnalyticalDetector> AnalyticalDetector(const std::string& name)
{
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    detector->DetectorName = name;
    return detector;
}

// ---- colours

TEST(SpectrumColorManager, HandsOutThePaletteInOrderAndReusesReleasedColours)
{
    // Before the first request there is no current colour, which shows as index -1 and a fully
    // transparent black.
    SpectrumColorManager manager(SpectrumColorManager::DefaultSpectrumColors());
    EXPECT_EQ(manager.GetCurrentIndex(), -1);
    EXPECT_EQ(manager.GetCurrentColor(), (Rgba{0, 0, 0, 0}));
    const auto palette = SpectrumColorManager::DefaultSpectrumColors();
    ASSERT_EQ(palette.size(), 14u);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(manager.RequestNextColor(), palette[i]) << i;
        EXPECT_EQ(manager.GetCurrentIndex(), i);
    }
    // Index 1 is in use and is freed. Indices -1 and 14 lie just outside the fourteen palette
    // slots 0 to 13 and must change nothing, so the used count drops from 14 to 13 and no further.
    manager.ReleaseColor(1);
    manager.ReleaseColor(-1);
    manager.ReleaseColor(14);
    EXPECT_EQ(manager.GetNumberOfColorsUsed(), 13);
    // A freed slot is handed out again before a new colour is made, and the current index goes
    // back to that slot.
    EXPECT_EQ(manager.RequestNextColor(), palette[1]);
    EXPECT_EQ(manager.GetCurrentIndex(), 1);
    // The fifteenth colour is new: blue is farthest from the fourteen.
    EXPECT_EQ(manager.RequestNextColor(), (Rgba{0, 0, 255, 255}));
    // The generated colour is appended behind the palette, so it gets index 14 and can be tracked
    // like a palette entry.
    EXPECT_EQ(manager.GetCurrentIndex(), 14);
    EXPECT_EQ(manager.GetCurrentColor(), (Rgba{0, 0, 255, 255}));

    // With no palette the first request already needs a generated colour. For an empty set that is
    // the first default colour, hence the comparison with palette[0].
    SpectrumColorManager empty({});
    EXPECT_EQ(empty.RequestNextColor(), palette[0]);
    EXPECT_EQ(empty.GetCurrentIndex(), 0);
}

TEST(SpectrumColorManager, MostDifferentColour)
{
    struct Row {
        const char* name;
        std::vector<Rgba> given;
        Rgba expected;
    };
    // In the tie row each of the six remaining corners of the RGB cube differs from black or from
    // white in a single channel, so none is farther than another. The expected blue pins down how
    // the tie is broken; changing the order in which corners are tried would change the colours
    // users get.
    const Row rows[] = {
        {"none gives the first default", {}, {0, 150, 50, 255}},
        {"black gives white", {{0, 0, 0, 255}}, {255, 255, 255, 255}},
        {"white gives black", {{255, 255, 255, 255}}, {0, 0, 0, 255}},
        {"ties go to the later corner", {{0, 0, 0, 255}, {255, 255, 255, 255}}, {0, 0, 255, 255}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SpectrumColorManager::MostDifferentColorRGB(row.given), row.expected) << row.name;
}

TEST(SpectrumColor, CurveColoursTakeFixedAlphas)
{
    SpectrumColor color;
    EXPECT_EQ(color.IndexInColorManager(), -1);
    // Until a colour is set, the residual curve is opaque black with alpha 255; the fixed alpha of
    // 153 applies after SetColor.
    EXPECT_EQ(color.iGetResidualColor(), (Qyr::Imaging::rgba_type<int>{0, 0, 0, 255}));
    // The incoming alpha of 17 is dropped. Measured, background and modeled curves take 204, which
    // is 80 % of 255, and the residual takes 153, which is 60 %.
    color.SetColor(Rgba{10, 20, 30, 17});
    EXPECT_EQ(color.iGetMeasuredColor(), (Qyr::Imaging::rgba_type<int>{10, 20, 30, 204}));
    EXPECT_EQ(color.iGetBackgroundColor(), (Qyr::Imaging::rgba_type<int>{10, 20, 30, 204}));
    EXPECT_EQ(color.iGetModeledColor(), (Qyr::Imaging::rgba_type<int>{10, 20, 30, 204}));
    EXPECT_EQ(color.iGetResidualColor(), (Qyr::Imaging::rgba_type<int>{10, 20, 30, 153}));
    color.SetColor(QColor(1, 2, 3, 4));
    EXPECT_EQ(color.iGetMeasuredColor(), (Qyr::Imaging::rgba_type<int>{1, 2, 3, 204}));
    EXPECT_EQ(SpectrumColor::GetAlphaFromPercent(100.0f), 255);
    // Unlike the curve colours, the plain conversion to QColor and back keeps the alpha, here 8.
    EXPECT_EQ(SpectrumColor::toImagingRgbaInt(SpectrumColor::toQColor(Rgba{5, 6, 7, 8})), (Rgba{5, 6, 7, 8}));
}

// ---- event stream decoding

TEST(RasterIterator, WalksRowsAndFrames)
{
    // The iterator starts on {0, 0} and Next moves before it returns, so the first result is {1,
    // 0}. The sixth step on this 3 x 2 raster wraps to {0, 0} and completes frame 1.
    RasterIterator raster({3, 2});
    const std::vector<coordinate<int>> expected{{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 0}};
    for (const auto& position : expected)
        EXPECT_EQ(raster.Next(), position);
    EXPECT_EQ(raster.FrameNumber(), 1);
    for (int i = 0; i < 6; ++i)
        raster.Next();
    EXPECT_EQ(raster.FrameNumber(), 2);
    // One step off the origin gives Reset something to undo. Reset returns to {0, 0} but keeps the
    // frame count at 2.
    raster.Next();
    EXPECT_EQ(raster.Reset(), (coordinate<int>{0, 0}));
    EXPECT_EQ(raster.FrameNumber(), 2);

    // With a width of 1 each step ends a row, so x stays 0 and y advances.
    RasterIterator column({1, 5});
    EXPECT_EQ(column.Next(), (coordinate<int>{0, 1}));
    EXPECT_EQ(column.Next(), (coordinate<int>{0, 2}));

    for (const auto& size : {size_2d<int>{0, 3}, size_2d<int>{3, 0}, size_2d<int>{-1, 2}})
        EXPECT_THROW(RasterIterator{size}, std::invalid_argument) << size.width << " x " << size.height;
}

TEST(XYBinSpectrumStream, DecodesEventsAtTheirPixels)
{
    struct Row {
        const char* name;
        std::vector<std::uint16_t> words;
        size_2d<int> size;
        std::vector<xyBin> expected;
    };
    // The word 0xFFFF moves on to the next pixel, and other words are channel numbers counted at
    // the present pixel. In the first row 5 and 7 fall on {0, 0}, two markers step over {1, 0} to
    // {0, 1}, and 9 lands there. In the last row two markers wrap the 2 x 1 raster, so both events
    // are at {0, 0}; the output does not tell the frames apart.
    const Row rows[] = {
        {"empty pixel between", {5, 7, 0xFFFF, 0xFFFF, 9}, {2, 2}, {{0, 0, 5}, {0, 0, 7}, {0, 1, 9}}},
        {"two events in one pixel", {5, 0xFFFF, 7, 9, 0xFFFF}, {2, 1}, {{0, 0, 5}, {1, 0, 7}, {1, 0, 9}}},
        {"leading marker, channel 0", {0xFFFF, 0}, {2, 1}, {{1, 0, 0}}},
        {"second frame starts over", {1, 0xFFFF, 0xFFFF, 2}, {2, 1}, {{0, 0, 1}, {0, 0, 2}}},
    };
    for (const auto& row : rows) {
        // The entry already in the vector shows that decoding appends: it accounts for the extra
        // one in the size and the shifted start of the comparison.
        std::vector<xyBin> out{{9, 9, 9}};
        XYBinSpectrumStream(row.words, row.size, out);
        // This has to be an ASSERT, because std::equal below takes no end for the second range and
        // would read past a shorter output.
        ASSERT_EQ(out.size(), row.expected.size() + 1) << row.name;
        EXPECT_TRUE(std::equal(row.expected.begin(), row.expected.end(), out.begin() + 1)) << row.name;
    }

    // Stepping by hand exposes what the decoded list leaves out. The first marker moves to {1, 0},
    // the second wraps to {0, 0} and raises the frame to 1, and a marker is reported as no event.
    EdsEventStreamIterator iterator{RasterIterator({2, 1})};
    EXPECT_TRUE(iterator.Step(3).isEvent);
    iterator.Step(0xFFFF);
    const auto next = iterator.Step(0xFFFF);
    EXPECT_FALSE(next.isEvent);
    EXPECT_EQ(next.frame, 1);
    EXPECT_EQ(next.position, (coordinate<int>{0, 0}));
}

// ---- energy axis and spectrum info

TEST(EnergyAxis, ValuesAndDerivationFromMetadata)
{
    const SpectraApartment apartment;
    // The arguments are dispersion, offset and bin count. The range ends at offset plus bin count
    // times dispersion, 100 + 2048 * 0.5 = 1124, which is the upper edge of the last bin and not
    // its start.
    const EnergyAxis axis(0.5, 100.0, 2048);
    EXPECT_DOUBLE_EQ(axis.Dispersion(), 0.5);
    EXPECT_DOUBLE_EQ(axis.Offset(), 100.0);
    EXPECT_EQ(axis.BinCount(), 2048);
    EXPECT_DOUBLE_EQ(axis.ElectronicsNoise(), 0.0);
    EXPECT_DOUBLE_EQ(axis.CalculateEnergyRange().minimum, 100.0);
    EXPECT_DOUBLE_EQ(axis.CalculateEnergyRange().maximum, 1124.0);
    EXPECT_DOUBLE_EQ(EnergyAxis().CalculateEnergyRange().maximum, 0.0);

    const std::string noDetector = "No Analytical detector found or did not contain Offset Energy and Dispersion.";
    Qyr::MetadataLib::Metadata metadata;
    // The metadata is captured by reference, so each call tests the detectors present at that
    // moment. A constructor that does not throw is reported through ADD_FAILURE.
    auto expectError = [&](const std::string& text, const char* name) {
        try {
            EnergyAxis failing(metadata, 4096);
            ADD_FAILURE() << name;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), text) << name;
        }
    };
    expectError(noDetector, "no detectors");
    // This detector has a dispersion but no offset energy, and half a calibration counts as none.
    // It stays in the list for the next step.
    auto partial = AnalyticalDetector("Ardel");
    partial->Dispersion = 5.0;
    metadata.Detectors.push_back(std::move(partial));
    expectError(noDetector, "no offset energy");

    // The acquisition's metadata always yields an EDX part: an EELS detector alone gives the
    // default noise.
    auto eels = AnalyticalDetector("GatanEels");
    eels->Dispersion = 0.25;
    eels->OffsetEnergy = -50.0;
    metadata.Detectors.push_back(std::move(eels));
    // The incomplete detector still comes first in the list, so the constructor has to look past
    // it to the calibrated one.
    EXPECT_DOUBLE_EQ(EnergyAxis(metadata, 4096).ElectronicsNoise(), 28.6);

    // The list is emptied so that the values below can come from one detector alone.
    metadata.Detectors.clear();
    auto eds = AnalyticalDetector("Ardel");
    eds->Dispersion = 5.0;
    eds->OffsetEnergy = -480.0;
    eds->ElectronicsNoise = 31.0;
    eds->Enabled = true;
    metadata.Detectors.push_back(std::move(eds));
    const EnergyAxis derived(metadata, 4096);
    EXPECT_DOUBLE_EQ(derived.Offset(), -480.0);
    EXPECT_DOUBLE_EQ(derived.Dispersion(), 5.0);
    EXPECT_DOUBLE_EQ(derived.ElectronicsNoise(), 31.0);
    EXPECT_TRUE(EnergyAxis::ContainsAnalyticalDetector(metadata));
}

// The default is 4.5 * 28.6 = 128.7. A detector with a noise of 20 does not lower it to 4.5 * 20 =
// 90. With begin energies of 100 and 130 present the result is 130, and the noise of 90, which
// would give 405, does not override it.
TEST(SpectralHelpers, BeginEnergy)
{
    using Qyr::Oskel::DataProcessing::GetSpectrumBeginEnergy;
    Qyr::MetadataLib::Metadata metadata;
    EXPECT_DOUBLE_EQ(GetSpectrumBeginEnergy(metadata), 4.5 * 28.6);
    auto low = AnalyticalDetector("a");
    low->ElectronicsNoise = 20.0;
    metadata.Detectors.push_back(std::move(low));
    EXPECT_DOUBLE_EQ(GetSpectrumBeginEnergy(metadata), 4.5 * 28.6);
    auto first = AnalyticalDetector("b");
    first->BeginEnergy = 100;
    auto second = AnalyticalDetector("c");
    second->BeginEnergy = 130;
    second->ElectronicsNoise = 90.0;
    metadata.Detectors.push_back(std::move(first));
    metadata.Detectors.push_back(std::move(second));
    EXPECT_DOUBLE_EQ(GetSpectrumBeginEnergy(metadata), 130.0);
}

// ---- spectrum profile

TEST(SpectrumProfile, ResizeSpectraAndSignals)
{
    const SpectraApartment apartment;
    Testing::TestExperiment experiment;
    // No buffer exists before the first Resize, so the raw pointer is null until then.
    SpectrumProfile profile(experiment);
    EXPECT_EQ(profile.GetRawData(), nullptr);
    profile.Resize(2048, 10);
    EXPECT_EQ(profile.GetBinCount(), 2048);
    EXPECT_EQ(profile.GetSize(), 10);
    float* raw = profile.GetRawData();
    ASSERT_NE(raw, nullptr);
    // Spectra lie one after the other in a single float buffer, so spectrum 9 starts at 9 * 2048 =
    // 18432.
    EXPECT_EQ(static_cast<float*>(profile.GetSpectrum(9).data), raw + 18432);
    EXPECT_EQ(profile.GetSpectrum(9).bin_count, 2048);
    // Valid indices are 0 to 9 here; 10 is the first one past the end.
    for (int index : {10, -1}) {
        try {
            profile.GetSpectrum(index);
            ADD_FAILURE() << index;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Spectrum requested out of bounds");
        }
    }
    // A nonzero count in the first spectrum serves two checks: the empty spectrum must not show
    // it, and the next Resize must clear it.
    raw[5] = 3.0f;
    const auto empty = profile.GetEmptySpectrum();
    EXPECT_EQ(empty.bin_count, 2048);
    const auto zeros = empty.get_spectrum_data<float>();
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](float v) { return v == 0.0f; }));
    profile.Resize(16, 4);
    // Index 5 still lies inside the 16 * 4 = 64 values, so a zero there means the content was
    // reset. The pointer is fetched again because the one taken earlier may not survive a Resize.
    EXPECT_EQ(profile.GetRawData()[5], 0.0f);

    // Counts whose product exceeds an int are computed in 64 bits, and negative ones are refused.
    EXPECT_THROW(profile.Resize(-1, 4), std::invalid_argument);
    // A refused Resize leaves the former dimensions in place.
    EXPECT_EQ(profile.GetBinCount(), 16);

    Qyr::MetadataLib::Metadata metadata;
    auto eds = AnalyticalDetector("Ardel");
    eds->Dispersion = 10.0;
    eds->OffsetEnergy = 5.0;
    metadata.Detectors.push_back(std::move(eds));
    profile.Resize(1024, 1);
    profile.SetMetadata(metadata);
    // The stop energy is 5 + 4096 * 10 = 40965. It is based on 4096 channels, not on the 1024 bins
    // of the profile, which would give 10245.
    EXPECT_DOUBLE_EQ(profile.GetSpectrumInfo().stop_energy, 5.0 + 4096 * 10.0);

    std::vector<int> calls;
    // Notifying without a subscriber is allowed and must leave the call list empty.
    profile.NotifySpectrumProfileDataChanged(nullptr);
    auto first = profile.ConnectSpectrumProfileDataChangedSignal([&](ISpectrumProfileOutput*) { calls.push_back(1); });
    auto second = profile.ConnectSpectrumProfileDataChangedSignal([&](ISpectrumProfileOutput*) { calls.push_back(2); });
    // Both connections are held in locals across this call, and the slots run in the order in
    // which they were connected.
    profile.NotifySpectrumProfileDataChanged(nullptr);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

// ---- EELS spectrum image

struct EelsImageProbe {
    Testing::TestExperiment experiment;
    // Rectangles pile up over successive calls of Fill, so a test clears them before it looks at a
    // new case.
    std::vector<rectangle<int>> rows;

    // Listens for row signals while it adds one spectrum of ones for each given pixel, then
    // disconnects. The sample count is taken from the image itself, so AddSpectrum does not fail
    // on a length mismatch here.
    void Fill(EelsSpectrumImage& image, const std::vector<coordinate<int>>& pixels)
    {
        auto connection =
            image.ConnectSpectrumImageDataChangedSignal([this](const rectangle<int>& row) { rows.push_back(row); });
        std::vector<float> samples(static_cast<std::size_t>(image.GetData().GetBinCount()), 1.0f);
        for (const auto& pixel : pixels)
            image.AddSpectrum({samples.data(), static_cast<std::int64_t>(samples.size())}, {}, pixel);
        connection.disconnect();
    }
};

TEST(EelsSpectrumImage, SignalsCompletedRows)
{
    // The probe is declared before the images because they are built on its experiment and their
    // slots write into its row list; it therefore outlives them.
    EelsImageProbe probe;
    EelsSpectrumImage image(probe.experiment, 8, {4, 3});
    // Four pixels complete row 0 of the 4 x 3 image, while the single pixel in row 1 does not
    // complete that row, so one signal is expected. Its rectangle holds left, top, right and
    // bottom, with the last two exclusive.
    probe.Fill(image, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 1}});
    ASSERT_EQ(probe.rows.size(), 1u);
    EXPECT_EQ(probe.rows[0], (rectangle<int>{0, 0, 4, 1}));
    // Bin 7 is the last of the 8 bins, so this shows the whole spectrum was stored even though its
    // row has not been signalled. A pixel never added reads as zero.
    EXPECT_EQ(image.GetData().GetPixel({2, 1}).get_spectrum_data<float>()[7], 1.0f);
    EXPECT_EQ(image.GetData().GetPixel({3, 2}).get_spectrum_data<float>()[7], 0.0f);

    probe.rows.clear();
    // In an image one pixel wide the first pixel of a row is also its last, so each spectrum
    // signals its own row.
    EelsSpectrumImage narrow(probe.experiment, 8, {1, 3});
    probe.Fill(narrow, {{0, 0}, {0, 1}, {0, 2}});
    EXPECT_EQ(probe.rows, (std::vector<rectangle<int>>{{0, 0, 1, 1}, {0, 1, 1, 2}, {0, 2, 1, 3}}));

    probe.rows.clear();
    // Valid x positions are 0 to 3, so 4 is the first one outside.
    EXPECT_THROW(probe.Fill(image, {{4, 0}}), std::out_of_range);
    std::vector<float> shorter(4, 1.0f);
    try {
        // The pixel is valid, so the refusal comes from the length alone: 4 samples for 8 bins.
        image.AddSpectrum({shorter.data(), 4}, {}, {3, 2});
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "BinCount mismatch.");
    }
    EXPECT_TRUE(probe.rows.empty());
}

TEST(EelsSpectrumImage, CalibrationThroughTheMetadataAndBack)
{
    Testing::TestExperiment experiment;
    // The metadata records the 512 x 512 scan size passed here, not the 2 x 2 spectra the image
    // stores.
    EelsSpectrumImage image(experiment, 2048, {2, 2}, {0.25, 0.25, 0.75, 0.75}, {512, 512}, 1e-3);
    EXPECT_EQ(image.GetMetadata().Scan.ScanSize.Width, 512);
    EXPECT_DOUBLE_EQ(*image.GetMetadata().Scan.DwellTime, 1e-3);

    Qyr::Imaging::Spectrum::spectrum_info info;
    info.offset = -50.0;
    info.dispersion = 0.25;
    info.acquisition.high_tension = 300000.0;
    // The calibration must be written to the metadata before it can be read back below. The info
    // has no stop energy set; it follows from the bin count of the image as -50 + 2048 * 0.25 =
    // 462.
    image.SetSpectrumInfoToMetadata(info);
    const auto& metadata = image.GetMetadata();
    EXPECT_DOUBLE_EQ(std::get<double>(metadata.CustomProperties.at(L"Lumivo.Spectrum.StopEnergy")), 462.0);
    EXPECT_EQ(metadata.BinaryResult.Detector, std::optional<std::string>("GatanEels"));
    ASSERT_EQ(metadata.Detectors.size(), 1u);
    EXPECT_EQ(metadata.Detectors[0]->DetectorName, "GatanEels");

    // Reading back updates the data header and also the energy axis, so both must end at 462.
    image.SetMetadataToSpectrumInfo();
    const auto header = image.GetData().GetHeader();
    EXPECT_DOUBLE_EQ(header.info.offset, -50.0);
    EXPECT_DOUBLE_EQ(header.info.dispersion, 0.25);
    EXPECT_DOUBLE_EQ(header.info.stop_energy, 462.0);
    EXPECT_DOUBLE_EQ(header.info.acquisition.high_tension, 300000.0);
    EXPECT_DOUBLE_EQ(image.GetEnergyAxis().CalculateEnergyRange().maximum, 462.0);

    // Text in the offset property cannot calibrate: the calibration stays as it was.
    auto textual = Qyr::MetadataLib::Metadata();
    // The property is a variant, and a wide string in it makes the access as a double throw, even
    // though the text looks like a number.
    textual.CustomProperties[L"Lumivo.Spectrum.Offset"] = std::wstring(L"-50");
    image.SetMetadata(textual);
    EXPECT_THROW(image.SetMetadataToSpectrumInfo(), std::bad_variant_access);
    EXPECT_DOUBLE_EQ(image.GetData().GetHeader().info.offset, -50.0);
}

TEST(EelsSpectrumImage, MissingMetadataDefaults)
{
    struct Row {
        const char* name;
        std::optional<double> voltage;
        double expected;
    };
    // Voltages below 1000 V, like a missing one, are replaced by 200000 V. The pair 999.9 and 1000
    // fixes the limit: 1000 itself is kept.
    const Row rows[] = {
        {"none", std::nullopt, 200000.0}, {"300 V", 300.0, 200000.0}, {"999.9 V", 999.9, 200000.0},
        {"1000 V", 1000.0, 1000.0},       {"80 kV", 80000.0, 80000.0},
    };
    for (const auto& row : rows) {
        Qyr::MetadataLib::Metadata metadata;
        metadata.Optics.AccelerationVoltage = row.voltage;
        // A fresh info for each row keeps one result from passing for the next.
        Qyr::Imaging::Spectrum::spectrum_info info;
        CorrectEelsSpectrumInfoForMissingMetadata(metadata, info);
        EXPECT_DOUBLE_EQ(info.acquisition.high_tension, row.expected) << row.name;
        EXPECT_DOUBLE_EQ(info.acquisition.eels->collection_angle, 0.01) << row.name;
    }
    Qyr::MetadataLib::Metadata metadata;
    auto first = AnalyticalDetector("a");
    first->CollectionAngle = 0.02;
    metadata.Detectors.push_back(std::move(first));
    Qyr::Imaging::Spectrum::spectrum_info info;
    CorrectEelsSpectrumInfoForMissingMetadata(metadata, info);
    EXPECT_DOUBLE_EQ(info.acquisition.eels->collection_angle, 0.02);
    // The second detector has no collection angle, and the result falls back to 0.01. The same
    // info is passed again, so this also shows that the 0.02 already in it is overwritten.
    metadata.Detectors.push_back(AnalyticalDetector("b"));
    CorrectEelsSpectrumInfoForMissingMetadata(metadata, info);
    EXPECT_DOUBLE_EQ(info.acquisition.eels->collection_angle, 0.01);
}

} // namespace SpectraTesting

// ---- reference tables and default lines

namespace SpectraTesting {

TEST(SpectroscopyTables, ValuesAndLookups)
{
    using namespace Qyr::Oskel::DataProcessing;
    EXPECT_EQ(g_defaultLinesSecond, (std::vector<Qyr::Imaging::Brix::EDX_Lines>{Qyr::Imaging::Brix::EDX_Lines(8),
                                                                                Qyr::Imaging::Brix::EDX_Lines(9)}));
    ASSERT_EQ(g_defaultLinesFourth.size(), 2u);
    EXPECT_EQ(g_defaultLinesFourth[0], Qyr::Imaging::Brix::asLineId({20, 23}, false));
    EXPECT_EQ(g_edsDetectorModels.size(), 7u);
    EXPECT_EQ(g_edsDetectorModels.at(L"8832d7a6-3992-4ed6-b03c-7df74a723c83"), L"Peakor");
    // Keys are matched exactly as lower-case text without braces, so a GUID in another notation
    // has to be converted before the lookup.
    EXPECT_EQ(g_edsDetectorModels.count(L"8832D7A6-3992-4ED6-B03C-7DF74A723C83"), 0u);
    EXPECT_EQ(g_edsDetectorModels.count(L"{8832d7a6-3992-4ed6-b03c-7df74a723c83}"), 0u);
    char text[16];
    // The factor between the full width at half maximum and the sigma of a Gaussian is 2 * sqrt(2
    // * ln 2), about 2.35482, so a sigma of 10 prints as 23.548. Rounding to three decimals avoids
    // comparing floating-point values bit by bit.
    std::snprintf(text, sizeof text, "%.3f", FwhmPerSigma * 10.0);
    EXPECT_STREQ(text, "23.548");
    EXPECT_STREQ(Qyr::Imaging::Spectrum::RplDataType, "data-type");
}

TEST(SpectralHelpers, DefaultLinesAndGrouping)
{
    using namespace Qyr::Oskel::DataProcessing;
    const Qyr::Imaging::Brix::AtomicInfo atomic;
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo acquisition;
    Qyr::Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(acquisition);
    // Iron in a wide range: its K lines are the first family.
    const auto iron = GetDefaultLineIdentifiers(atomic, 26, {100.0, 20000.0}, acquisition);
    EXPECT_EQ(iron, g_defaultLinesFirst);
    // Every proposed line lies in the range and the element has it.
    for (int z : {6, 29, 79}) {
        const auto lines = GetDefaultLineIdentifiers(atomic, z, {100.0, 20000.0}, acquisition);
        for (auto line : lines)
            EXPECT_TRUE(HasLine(atomic, z, line)) << z;
        // Lines found by range must meet two conditions: an edge energy not below the lower limit,
        // and a radiative partitioning value of at least 0.1, which keeps weak lines out.
        for (auto line : GetLinesInEnergyRange(atomic, z, {100.0, 20000.0})) {
            EXPECT_GE(atomic.EdgeEnergy(z, line), 100.0);
            EXPECT_GE(atomic.RadiativePartitioningFunction(z, line), 0.1);
        }
    }
    // Nothing lies in an empty range.
    EXPECT_TRUE(GetLinesInEnergyRange(atomic, 26, {1.0, 2.0}).empty());

    // The two iron lines are separated by an oxygen line and given as 1 before 0. Grouping must
    // bring them together under key 26 and keep their input order instead of sorting them.
    std::vector<Qyr::Imaging::Brix::LineIdentifier> identifiers{{26, 1, 6400.0}, {8, 0, 525.0}, {26, 0, 6403.0}};
    const auto groups = GroupLinesByElement(identifiers);
    EXPECT_EQ(groups.at(26), (std::vector<Qyr::Imaging::Brix::EDX_Lines>{Qyr::Imaging::Brix::EDX_Lines(1),
                                                                         Qyr::Imaging::Brix::EDX_Lines(0)}));
    EXPECT_EQ(groups.size(), 2u);
}

} // namespace SpectraTesting
