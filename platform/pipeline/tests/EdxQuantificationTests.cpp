// The EDX quantification filter over a held cube: the fast-mapping window set takes only 2 x n
// arrays of VT_I4; the element outputs follow the window count; a flush sends one float map per
// element (the sum of its windows' channels, both ends inclusive) and then the summed spectrum of
// the whole scan; a mode outside 0 to 3 is refused. Summation areas sum the spectra under their
// masks and take the place of the filter's own full-area spectrum; the properties keep their
// values and refuse bad ones.
#include "PipelineTestSupport.h"
#include "NumericTestSupport.h"

#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/ComTypes.h"
#include "chromaline/Chromaline.h"
#include "conduvia/EdxQuantification.h"
#include "pipelinesim/SimulatedEdsSource.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace EdxQuantificationTests {

using namespace PipelineTests;

constexpr LONG kWidth = 4;
constexpr LONG kHeight = 2;
constexpr LONG kBins = 8;

// Counts of pixel (x, y), bin b in the test cube: element A (bins 1 and 2) in the left half,
// element B (bins 5 to 6) in the right half, one background count in bin 7 everywhere.
std::uint16_t CountAt(LONG x, LONG y, LONG b)
{
    const bool left = x < kWidth / 2;
    if (b == 1)
        return left ? static_cast<std::uint16_t>(3 + y) : 0;
    if (b == 2)
        return left ? 2 : 0;
    if (b == 5 || b == 6)
        return left ? 0 : static_cast<std::uint16_t>(4 + x);
    return b == 7 ? 1 : 0;
}

ATL::CComPtr<Chromaline::ICompressedSpectrumImage> TestCube()
{
    auto factory = Create<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    auto size = Create<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(kWidth);
    size->put_Height(kHeight);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Dispersion(10.0);
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
    EXPECT_EQ(factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, kBins, size, info, VARIANT_FALSE, &cube), S_OK);
    std::vector<std::array<std::uint16_t, 3>> events;
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            for (LONG b = 0; b < kBins; ++b)
                for (int n = 0; n < CountAt(x, y, b); ++n)
                    events.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(b)});
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(events.size()), 0}, {3, 0}};
    SAFEARRAY* array = ::SafeArrayCreate(VT_UI2, 2, bounds);
    for (size_t i = 0; i < events.size(); ++i)
        for (LONG c = 0; c < 3; ++c) {
            LONG index[2] = {static_cast<LONG>(i), c};
            ::SafeArrayPutElement(array, index, &events[i][static_cast<size_t>(c)]);
        }
    EXPECT_EQ(cube->AddEvents(array, static_cast<LONG>(3 * events.size())), S_OK);
    ::SafeArrayDestroy(array);
    return cube;
}

// A 2 x n VT_I4 array of the windows (first, last).
SAFEARRAY* Windows(const std::vector<std::pair<LONG, LONG>>& windows)
{
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {static_cast<ULONG>(windows.size()), 0}};
    SAFEARRAY* array = ::SafeArrayCreate(VT_I4, 2, bounds);
    for (size_t i = 0; i < windows.size(); ++i) {
        LONG first[2] = {0, static_cast<LONG>(i)};
        LONG last[2] = {1, static_cast<LONG>(i)};
        LONG values[2] = {windows[i].first, windows[i].second};
        ::SafeArrayPutElement(array, first, &values[0]);
        ::SafeArrayPutElement(array, last, &values[1]);
    }
    return array;
}

ATL::CComPtr<Flumen::IPipelineSource> OutputPin(Conduvia::IEdxQuantificationFilter* filter, LONG index)
{
    ATL::CComPtr<Flumen::IPipelinePins> outputs;
    EXPECT_EQ(filter->get_Outputs(&outputs), S_OK);
    ATL::CComPtr<IDispatch> pin;
    EXPECT_EQ(outputs->get_Item(index, &pin), S_OK);
    ATL::CComQIPtr<Flumen::IPipelineSource> source(pin);
    return source;
}

class EdxQuantification : public ::testing::Test {
protected:
    MtaScope mta;
};

TEST_F(EdxQuantification, TheWindowSetTakesOnlyTwoRowsOfIntegers)
{
    auto set = Create<Conduvia::IFastMappingWindowSet>(Conduvia::CLSID_FastMappingWindowSet);
    SAFEARRAY* good = Windows({{1, 2}, {4, 4}});
    EXPECT_EQ(set->Add(good), S_OK);
    ::SafeArrayDestroy(good);

    SAFEARRAYBOUND three[2] = {{3, 0}, {2, 0}};
    SAFEARRAYBOUND floats[2] = {{2, 0}, {2, 0}};
    struct Case {
        const char* name;
        SAFEARRAY* array;
    } cases[] = {
        {"one dimension", ::SafeArrayCreateVector(VT_I4, 0, 4)},
        {"three rows", ::SafeArrayCreate(VT_I4, 2, three)},
        {"floats", ::SafeArrayCreate(VT_R4, 2, floats)},
        {"null", nullptr},
        {"last before first", Windows({{5, 3}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set->Add(c.array), E_INVALIDARG) << c.name;
        if (c.array)
            ::SafeArrayDestroy(c.array);
    }
    LONG count = 0;
    ASSERT_EQ(set->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    SAFEARRAY* back = nullptr;
    ASSERT_EQ(set->GetWindows(0, &back), S_OK);
    LONG* data = nullptr;
    ::SafeArrayAccessData(back, reinterpret_cast<void**>(&data));
    EXPECT_EQ((std::vector<LONG>(data, data + 4)), (std::vector<LONG>{1, 2, 4, 4}));
    ::SafeArrayUnaccessData(back);
    ::SafeArrayDestroy(back);
}

TEST_F(EdxQuantification, AHeldCubeIsMappedByItsWindowsOnFlush)
{
    auto filter = Create<Conduvia::IEdxQuantificationFilter>(Conduvia::CLSID_EdxQuantificationFilter);
    auto set = Create<Conduvia::IFastMappingWindowSet>(Conduvia::CLSID_FastMappingWindowSet);
    SAFEARRAY* a = Windows({{1, 1}, {2, 2}});   // element A: two windows of one channel
    SAFEARRAY* b = Windows({{5, 6}});           // element B: one window of two channels
    ASSERT_EQ(set->Add(a), S_OK);
    ASSERT_EQ(set->Add(b), S_OK);
    ::SafeArrayDestroy(a);
    ::SafeArrayDestroy(b);

    LONG count = -1;
    ASSERT_EQ(filter->get_ElementOutputCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(filter->SetFastMappingWindows(set), S_OK);
    ASSERT_EQ(filter->get_ElementOutputCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    ATL::CComPtr<Flumen::IPipelinePins> outputs;
    ASSERT_EQ(filter->get_Outputs(&outputs), S_OK);
    LONG pins = 0;
    ASSERT_EQ(outputs->get_Count(&pins), S_OK);
    EXPECT_EQ(pins, 3);   // two maps and the full-area spectrum

    std::vector<ATL::CComPtr<Conduvia::IRetainedDataFilter>> snapshots;
    for (LONG i = 0; i < 3; ++i) {
        snapshots.push_back(Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter));
        Link(snapshots.back().p, OutputPin(filter, i));
    }
    ASSERT_EQ(filter->TakeCube(TestCube(), nullptr), S_OK);
    ASSERT_EQ(filter->Flush(0), S_OK);
    for (auto& snapshot : snapshots)
        snapshot->Flush();

    const std::vector<std::vector<std::pair<LONG, LONG>>> elementWindows = {{{1, 1}, {2, 2}}, {{5, 6}}};
    for (size_t e = 0; e < 2; ++e) {
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        ASSERT_EQ(snapshots[e]->get_Image(&image), S_OK);
        ASSERT_TRUE(image) << e;
        const auto map = ReadFloats(image);
        ASSERT_EQ(map.width, kWidth);
        ASSERT_EQ(map.height, kHeight);
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x) {
                double expected = 0;
                for (const auto& [first, last] : elementWindows[e])
                    for (LONG bin = first; bin <= last; ++bin)
                        expected += CountAt(x, y, bin);
                EXPECT_EQ(map.at(x, y), expected) << "element " << e << " at " << x << ", " << y;
            }
    }

    ATL::CComPtr<IUnknown> data;
    ASSERT_EQ(snapshots[2]->get_Spectrum(&data), S_OK);
    ATL::CComQIPtr<Chromaline::ISpectrum> total(data);
    ASSERT_TRUE(total);
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    void* samples = nullptr;
    ASSERT_EQ(total->get_Buffer(&buffer), S_OK);
    ASSERT_EQ(buffer->GetData(&samples), S_OK);
    for (LONG bin = 0; bin < kBins; ++bin) {
        double expected = 0;
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x)
                expected += CountAt(x, y, bin);
        EXPECT_EQ(static_cast<const double*>(samples)[bin], expected) << bin;
    }

    // Clearing the windows leaves the full-area spectrum alone.
    ASSERT_EQ(filter->SetFastMappingWindows(nullptr), S_OK);
    ASSERT_EQ(outputs->get_Count(&pins), S_OK);
    EXPECT_EQ(pins, 1);
}

TEST_F(EdxQuantification, ModesOutsideZeroToThreeAreRefused)
{
    auto filter = Create<Conduvia::IEdxQuantificationFilter>(Conduvia::CLSID_EdxQuantificationFilter);
    for (LONG mode : {-1, 4})
        EXPECT_EQ(filter->put_Mode(mode), E_INVALIDARG) << mode;
    LONG mode = -1;
    ASSERT_EQ(filter->get_Mode(&mode), S_OK);
    EXPECT_EQ(mode, 0);
    // Without a held cube a mode change has nothing to quantify.
    EXPECT_EQ(filter->put_Mode(2), S_OK);
}

} // namespace EdxQuantificationTests

namespace EdxQuantificationTests {

// An event frame of these words from the feeder.
void PushWords(Feeder& feeder, const std::vector<std::uint16_t>& words)
{
    ASSERT_EQ(feeder.sink->put_Mode(0), S_OK);
    auto frame = Create<Strainexin::IFrame>(Strainexin::CLSID_ImageFrame);
    ATL::CComQIPtr<Strainexin::IEventFrameSetup> setup(frame);
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI2, 0, static_cast<ULONG>(words.size()));
    void* data = nullptr;
    ASSERT_EQ(::SafeArrayAccessData(array, &data), S_OK);
    std::memcpy(data, words.data(), words.size() * sizeof(std::uint16_t));
    ::SafeArrayUnaccessData(array);
    ASSERT_EQ(setup->SetEvents(array), S_OK);
    ::SafeArrayDestroy(array);
    ASSERT_EQ(feeder.sink->PushFrame(frame, 0), S_OK);
}

TEST_F(EdxQuantification, LiveEventFramesAddIntoTheHeldCubeInRasterOrder)
{
    auto filter = Create<Conduvia::IEdxQuantificationFilter>(Conduvia::CLSID_EdxQuantificationFilter);
    auto set = Create<Conduvia::IFastMappingWindowSet>(Conduvia::CLSID_FastMappingWindowSet);
    SAFEARRAY* a = Windows({{1, 2}});
    ASSERT_EQ(set->Add(a), S_OK);
    ::SafeArrayDestroy(a);
    ASSERT_EQ(filter->SetFastMappingWindows(set), S_OK);

    // An empty cube of the test's size.
    auto factory = Create<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    auto size = Create<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(kWidth);
    size->put_Height(kHeight);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
    ASSERT_EQ(factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, kBins, size, info, VARIANT_FALSE, &cube), S_OK);
    ASSERT_EQ(filter->TakeCube(cube, nullptr), S_OK);

    Feeder feeder;
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ASSERT_EQ(filter->get_Input(&input), S_OK);
    ASSERT_EQ(input->Connect(feeder.source), S_OK);
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    Link(snapshot.p, OutputPin(filter, 0));

    // Pixel 0: channels 1, 2 and 7 (7 lies outside the window); pixel 1: nothing; pixel 2: two
    // counts in channel 2, the second frame continuing the first's pixel; pixel 3: a word beyond
    // the bins, not counted.
    PushWords(feeder, {1, 2, 7, 0xFFFF, 0xFFFF, 2});
    PushWords(feeder, {2, 0xFFFF, 9, 0xFFFF});
    ASSERT_EQ(filter->Flush(0), S_OK);
    snapshot->Flush();

    ATL::CComPtr<Pixelbank::IRawImage2> image;
    ASSERT_EQ(snapshot->get_Image(&image), S_OK);
    const auto map = ReadFloats(image);
    const std::vector<double> expected{2, 0, 2, 0, 0, 0, 0, 0};
    EXPECT_EQ(map.values, expected);
}

} // namespace EdxQuantificationTests

namespace EdxQuantificationTests {

// The summed spectrum of the retained filter behind an output.
std::vector<double> RetainedSpectrum(Conduvia::IRetainedDataFilter* snapshot)
{
    snapshot->Flush();
    ATL::CComPtr<IUnknown> data;
    EXPECT_EQ(snapshot->get_Spectrum(&data), S_OK);
    ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
    std::vector<double> values;
    if (!spectrum)
        return values;
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    void* samples = nullptr;
    EXPECT_EQ(spectrum->get_Buffer(&buffer), S_OK);
    EXPECT_EQ(buffer->GetData(&samples), S_OK);
    LONG bins = 0;
    spectrum->get_BinCount(&bins);
    values.assign(static_cast<const double*>(samples), static_cast<const double*>(samples) + bins);
    return values;
}

LONG PinCount(Conduvia::IEdxQuantificationFilter* filter)
{
    ATL::CComPtr<Flumen::IPipelinePins> outputs;
    EXPECT_EQ(filter->get_Outputs(&outputs), S_OK);
    LONG pins = 0;
    EXPECT_EQ(outputs->get_Count(&pins), S_OK);
    return pins;
}

TEST_F(EdxQuantification, EachSummationAreaSumsTheSpectraOfItsMaskAndReplacesTheFullArea)
{
    auto filter = Create<Conduvia::IEdxQuantificationFilter>(Conduvia::CLSID_EdxQuantificationFilter);
    EXPECT_EQ(PinCount(filter), 1);
    // The left column pair of the top row, and the whole scan; the masks start at the scan's
    // first pixel and may be smaller than the scan.
    const auto topLeft = FloatImage(2, 1, [](LONG, LONG) { return 1.0; });
    const auto whole = FloatImage(kWidth, kHeight, [](LONG, LONG) { return 1.0; });
    ASSERT_EQ(filter->AddSummationArea(topLeft, nullptr), S_OK);
    ASSERT_EQ(filter->AddSummationArea(whole, nullptr), S_OK);
    EXPECT_EQ(PinCount(filter), 2);   // no element maps, two areas: no output of the filter's own

    std::vector<ATL::CComPtr<Conduvia::IRetainedDataFilter>> snapshots;
    for (LONG i = 0; i < 2; ++i) {
        snapshots.push_back(Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter));
        Link(snapshots.back().p, OutputPin(filter, i));
    }
    ASSERT_EQ(filter->TakeCube(TestCube(), nullptr), S_OK);
    ASSERT_EQ(filter->Flush(0), S_OK);
    const auto area = RetainedSpectrum(snapshots[0]);
    const auto total = RetainedSpectrum(snapshots[1]);
    ASSERT_EQ(area.size(), static_cast<size_t>(kBins));
    ASSERT_EQ(total.size(), static_cast<size_t>(kBins));
    for (LONG b = 0; b < kBins; ++b) {
        double expectedArea = CountAt(0, 0, b) + CountAt(1, 0, b);
        double expectedTotal = 0;
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x)
                expectedTotal += CountAt(x, y, b);
        EXPECT_EQ(area[static_cast<size_t>(b)], expectedArea) << b;
        EXPECT_EQ(total[static_cast<size_t>(b)], expectedTotal) << b;
    }

    // The result holds what was sent.
    ATL::CComPtr<IUnknown> unknown;
    ASSERT_EQ(filter->GetResult(&unknown), S_OK);
    ATL::CComQIPtr<Conduvia::IEdxQuantificationResult> result(unknown);
    ASSERT_TRUE(result);
    LONG maps = -1, spectra = -1;
    ASSERT_EQ(result->get_MapCount(&maps), S_OK);
    ASSERT_EQ(result->get_SpectrumCount(&spectra), S_OK);
    EXPECT_EQ(maps, 0);
    EXPECT_EQ(spectra, 2);
    ATL::CComPtr<Chromaline::ISpectrum> missing;
    EXPECT_EQ(result->GetSpectrum(2, &missing), E_INVALIDARG);

    // An area replaced at its index; an index outside the areas is refused.
    const auto bottomRow = FloatImage(kWidth, kHeight, [](LONG, LONG y) { return y == 1 ? 1.0 : 0.0; });
    EXPECT_EQ(filter->SetSummationArea(0, bottomRow, nullptr), S_OK);
    EXPECT_EQ(filter->SetSummationArea(2, bottomRow, nullptr), E_INVALIDARG);
    EXPECT_EQ(filter->SetSummationArea(-1, bottomRow, nullptr), E_INVALIDARG);
    EXPECT_EQ(filter->AddSummationArea(nullptr, nullptr), E_POINTER);
    ASSERT_EQ(filter->Flush(0), S_OK);
    const auto replaced = RetainedSpectrum(snapshots[0]);
    for (LONG b = 0; b < kBins; ++b) {
        double expected = 0;
        for (LONG x = 0; x < kWidth; ++x)
            expected += CountAt(x, 1, b);
        EXPECT_EQ(replaced[static_cast<size_t>(b)], expected) << b;
    }

    ASSERT_EQ(filter->ClearSummationAreas(), S_OK);
    EXPECT_EQ(PinCount(filter), 1);
}

TEST_F(EdxQuantification, PropertiesKeepTheirValuesAndBadValuesAreRefused)
{
    auto filter = Create<Conduvia::IEdxQuantificationFilter>(Conduvia::CLSID_EdxQuantificationFilter);
    LONG value = 0;
    ASSERT_EQ(filter->get_MinimumPixelCounts(&value), S_OK);
    EXPECT_EQ(value, -1);
    ASSERT_EQ(filter->put_MinimumPixelCounts(12), S_OK);
    ASSERT_EQ(filter->get_MinimumPixelCounts(&value), S_OK);
    EXPECT_EQ(value, 12);
    ASSERT_EQ(filter->put_ProgressInterval(5), S_OK);
    ASSERT_EQ(filter->get_ProgressInterval(&value), S_OK);
    EXPECT_EQ(value, 5);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(filter->SetAbsorption(100.0, 7.9, 2), S_OK);
    EXPECT_EQ(filter->SetAbsorption(nan, 7.9, 2), E_INVALIDARG);
    EXPECT_EQ(filter->SetAbsorption(100.0, -1.0, 2), E_INVALIDARG);
    EXPECT_EQ(filter->SetAbsorption(100.0, 7.9, 3), E_INVALIDARG);
    EXPECT_EQ(filter->SetFit(1.0, 0.0, 1.0), S_OK);
    EXPECT_EQ(filter->SetFit(0.0, 0.0, 1.0), E_INVALIDARG);
    EXPECT_EQ(filter->SetFit(1.0, nan, 1.0), E_INVALIDARG);

    // Only a quantifier of the spectral library is taken; without one there is nothing to
    // quantify a held cube with in modes 1 to 3.
    auto other = Create<Conduvia::IFastMappingWindowSet>(Conduvia::CLSID_FastMappingWindowSet);
    EXPECT_EQ(filter->putref_Quantifier(other), E_INVALIDARG);
    ASSERT_EQ(filter->TakeCube(TestCube(), nullptr), S_OK);
    EXPECT_TRUE(FAILED(filter->put_Mode(2)));
    ATL::CComPtr<IUnknown> result;
    ASSERT_EQ(filter->GetResult(&result), S_OK);
    EXPECT_FALSE(result);
}

// A live cube takes the energy axis of the frames' detector. Each row is a detector calibration
// the frames' metadata give (offset and dispersion as the detector record holds them, the
// voltage, the electronics noise); the simulated EDS source sends one scan whose pixels each hold
// counts in the channel of a line energy on that axis. The cube the filter starts, and the summed
// spectrum it sends, must carry that offset and dispersion to the last bit, the voltage and the
// noise, and the counts must lie in the channel whose energy range holds the line.
TEST_F(EdxQuantification, ALiveCubeCarriesTheEnergyAxisOfTheFramesDetector)
{
    struct Calibration {
        const char* name;
        double offset;       // eV at the lower edge of channel 0
        double dispersion;   // eV per channel
        double voltage;      // V
        double noise;        // eV
    };
    const Calibration rows[] = {
        {"20 eV from -1920 eV", -1920.0, 20.0, 200e3, 45.0},
        {"10 eV from 0", 0.0, 10.0, 300e3, 60.0},
        {"5 eV from -95.5 eV", -95.5, 5.0, 80e3, 70.0},
    };
    const double line = 8047.8;   // Cu K alpha 1, eV
    constexpr long width = 3, height = 2;
    for (const Calibration& row : rows) {
        SCOPED_TRACE(row.name);
        Qyr::MetadataLib::Metadata record;
        record.Scan.ScanSize = {static_cast<int>(width), static_cast<int>(height)};
        record.Optics.AccelerationVoltage = row.voltage;
        auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
        detector->DetectorName = "EDS";
        detector->Dispersion = row.dispersion;
        detector->OffsetEnergy = row.offset;
        detector->ElectronicsNoise = row.noise;
        record.Detectors.push_back(std::move(detector));
        auto metadata = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
        Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);

        // The channel whose range [offset + c d, offset + (c + 1) d) holds the line, by hand.
        const long channel = static_cast<long>(std::floor((line - row.offset) / row.dispersion));
        PipelineStandIn::EdsSourceSettings settings;
        settings.width = width;
        settings.height = height;
        settings.metadata = metadata;
        settings.expected = [channel](long x, long y) {
            std::vector<float> counts(static_cast<std::size_t>(channel + 10), 0.0f);
            counts[static_cast<std::size_t>(channel)] = static_cast<float>(50 + 10 * (y * width + x));
            return counts;
        };
        PipelineStandIn::SimulatedEdsSource source(settings);
        ATL::CComPtr<Flumen::IPipelineSource> output;
        ASSERT_EQ(source.GetOutput(&output), S_OK);

        auto filter = Create<Conduvia::IEdxQuantificationFilter>(Conduvia::CLSID_EdxQuantificationFilter);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        ASSERT_EQ(filter->get_Input(&input), S_OK);
        ASSERT_EQ(input->Connect(output), S_OK);
        auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        Link(snapshot.p, OutputPin(filter, 0));
        ASSERT_EQ(source.Acquire(1), S_OK);
        ASSERT_EQ(filter->Flush(0), S_OK);

        ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
        ASSERT_EQ(filter->GetCurrentCube(&cube), S_OK);
        ASSERT_TRUE(cube);
        ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
        ASSERT_EQ(cube->get_Size(&size), S_OK);
        LONG w = 0, h = 0;
        size->get_Width(&w);
        size->get_Height(&h);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        LONG bins = 0;
        ASSERT_EQ(cube->get_BinCount(&bins), S_OK);
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        ASSERT_EQ(cube->get_SpectrumInfo(&info), S_OK);
        double offset = 0, dispersion = 0, stop = 0, voltage = 0, noise = 0;
        info->get_Offset(&offset);
        info->get_Dispersion(&dispersion);
        info->get_StopEnergy(&stop);
        EXPECT_EQ(offset, row.offset);
        EXPECT_EQ(dispersion, row.dispersion);
        EXPECT_DOUBLE_EQ(stop, row.offset + bins * row.dispersion);
        ATL::CComPtr<Chromaline::ISpectrumAcquisitionInfo> acquisition;
        ASSERT_EQ(info->get_AcquisitionInfo(&acquisition), S_OK);
        ASSERT_TRUE(acquisition);
        acquisition->get_HighTension(&voltage);
        EXPECT_EQ(voltage, row.voltage);
        ATL::CComQIPtr<Chromaline::IEdxSpectrumAcquisitionInfo> edx(acquisition);
        ASSERT_TRUE(edx);
        edx->get_ElectronicNoise(&noise);
        EXPECT_EQ(noise, row.noise);

        // The summed spectrum of the scan: on the same axis, every count in the line's channel.
        snapshot->Flush();
        ATL::CComPtr<IUnknown> data;
        ASSERT_EQ(snapshot->get_Spectrum(&data), S_OK);
        ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
        ASSERT_TRUE(spectrum);
        ATL::CComPtr<Chromaline::ISpectrumInfo> sumInfo;
        ASSERT_EQ(spectrum->get_SpectrumInfo(&sumInfo), S_OK);
        double sumOffset = 0, sumDispersion = 0;
        sumInfo->get_Offset(&sumOffset);
        sumInfo->get_Dispersion(&sumDispersion);
        EXPECT_EQ(sumOffset, row.offset);
        EXPECT_EQ(sumDispersion, row.dispersion);
        const auto sum = RetainedSpectrum(snapshot);
        ASSERT_GT(sum.size(), static_cast<std::size_t>(channel));
        double total = 0;
        for (const double count : sum)
            total += count;
        EXPECT_GT(total, 0.0);
        EXPECT_EQ(sum[static_cast<std::size_t>(channel)], total);
        const double low = sumOffset + channel * sumDispersion;
        EXPECT_LE(low, line);
        EXPECT_GT(low + sumDispersion, line);
        ASSERT_EQ(input->Disconnect(), S_OK);
    }
}

} // namespace EdxQuantificationTests
