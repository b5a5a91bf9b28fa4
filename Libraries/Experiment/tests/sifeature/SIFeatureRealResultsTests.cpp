// The live spectrum-imaging feature over the simulated spectrum-imaging detectors of a STEM
// acquisition: a specimen with an iron region on the left and a silicon region on the right of a
// carbon matrix. The EDS and EELS maps of each element are bright in its region, and the cube
// holds exactly the X-ray events the selected segments sent.
#include "ExperimentTestSupport.h"
#include "../spectrafeatures/SpectrumTap.h"

#include "Annotations/Annotation.h"
#include "Export/LispixExport.h"
#include "Features/FeatureNetwork.h"
#include "Features/IntegratedSpectraFeature.h"
#include "Features/SIFeatureContext.h"
#include "Features/SpectrumProfileFeature.h"
#include "Spectra/EelsSpectrumImage.h"
#include "Spectra/SpectrumProfile.h"
#include "filters/SpectrumImageData.h"
#include "Operations/IntegrationShapeOperation.h"
#include "Settings/PeriodicTableModel.h"
#include "Types/Shape.h"

#include "Experiment/ExperimentContext.h"
#include "Features/SIFeature.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "HostSimulation/RawImagePixels.h"
#include "MetadataCom/MetadataConversion.h"
#include "Operations/EelsImageQuantificationOperation.h"
#include "Operations/ImageQuantificationOperation.h"
#include "Operations/OperationFactories.h"
#include "Operations/PipelineOutput.h"
#include "Pipeline/PipelineEnds.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/SpectrumCube.h"
#include "presenters/ElementSettings.h"

#include "BrixLib/Kfactors.h"
#include "CheckedCoCreateInstance.h"
#include "Imaging/RawImages.h"
#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "conduvia/EdxQuantification.h"
#include "conduvia/SpectrumFilters.h"
#include "pixelbank/Pixelbank.h"
#include "spectrum/SpectrumImageView.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace SIFeatureRealResultsTests {

using namespace ExperimentTest;
namespace Imaging = Qyr::Imaging;
namespace Sim = Qyr::Platform::HostSimulation;

constexpr long g_size = 12;
constexpr int g_iron = 26;
constexpr int g_silicon = 14;

Types::DetectorType Stem(const char* name)
{
    const auto* type = Types::DetectorType::FromName(name);
    if (!type)
        throw std::invalid_argument(std::string("no detector type ") + name);
    return *type;
}

// Iron on the left third, silicon on the right third, carbon between.
Sim::SpectrumImagingSpecimen Specimen()
{
    Sim::SpectrumImagingSpecimen specimen;
    specimen.matrix = {{6, 1.0}};
    specimen.regions = {{{0.0, 0.0, 1.0 / 3.0, 1.0}, {{g_iron, 0.8}, {6, 0.2}}},
                        {{2.0 / 3.0, 0.0, 1.0, 1.0}, {{g_silicon, 0.8}, {6, 0.2}}}};
    specimen.segmentShares = {0.4, 0.3, 0.2, 0.1, 0.0, 0.0};
    specimen.lineCounts = 150.0;
    specimen.eelsChannels = 1024;
    return specimen;
}

// The last image an output carried, through a retained-data filter.
struct MapTap
{
    explicit MapTap(IImageOutput& output)
    {
        filter = Qyr::CheckedCoCreateInstance<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        EXPECT_EQ(filter->get_Input(&input), S_OK);
        link = dynamic_cast<IPipelineOutput&>(output).Connect(std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSink>(input));
    }
    LONG Received()
    {
        filter->Flush();
        LONG n = 0;
        filter->get_ReceivedFrames(&n);
        return n;
    }
    // The pixels of the last image once more than `before` images came (empty when they did not).
    std::vector<float> Pixels(LONG before)
    {
        const LONG count = before + 1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Received() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        filter->get_Image(&image);
        return Qyr::Platform::HostSimulation::FloatPixels(image);
    }
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    PipelineOutputConnection link;
};

// The means of a map inside and outside one region of the specimen.
std::pair<double, double> Means(const std::vector<float>& map, const Sim::SpectrumImagingDetectors& detectors, int region)
{
    double inside = 0, outside = 0;
    int in = 0, out = 0;
    for (long y = 0; y < g_size; ++y)
        for (long x = 0; x < g_size; ++x) {
            const double v = map.at(static_cast<std::size_t>(y * g_size + x));
            if (detectors.RegionAt(x, y) == region) {
                inside += v;
                ++in;
            } else {
                outside += v;
                ++out;
            }
        }
    return {inside / in, outside / out};
}

// The values of a cube of 16-bit or float channels, pixel by pixel: (y * width + x) * channels +
// channel; empty without data.
std::vector<double> CubeValues(SpectrumCube& cube, long width, long height, int channels)
{
    std::vector<double> values;
    auto read = cube.GetReadAccess();
    if (!read.get())
        return values;
    ATL::CComPtr<Chromaline::INativeSpectrumImageView> native;
    EXPECT_EQ(read.get()->QueryInterface(__uuidof(Chromaline::INativeSpectrumImageView), reinterpret_cast<void**>(&native)),
              S_OK);
    Imaging::Spectrum::SpectrumImageView* view = nullptr;
    if (!native || native->GetNativeView(&view) != S_OK || !view)
        return values;
    const auto slice = view->GetSlice({0, 0, static_cast<int>(width), static_cast<int>(height)}, {0, channels}, nullptr);
    const auto copy = [&](const auto& data) {
        values.reserve(static_cast<std::size_t>(width * height * channels));
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x)
                for (int b = 0; b < channels; ++b)
                    values.push_back(static_cast<double>(data.at(x, y, b)));
    };
    if (view->GetEncoding() == Imaging::Spectrum::Float32)
        copy(slice.get_spectrum_image_data<float>());
    else
        copy(slice.get_spectrum_image_data<std::uint16_t>());
    return values;
}

// The counts of a cube of 16-bit channels, pixel by pixel: (y * width + x) * channels + channel.
std::vector<std::uint32_t> CubeCounts(SpectrumCube& cube, long width, long height, int channels)
{
    const std::vector<double> values = CubeValues(cube, width, height, channels);
    EXPECT_FALSE(values.empty());
    return std::vector<std::uint32_t>(values.begin(), values.end());
}

// The offset and dispersion of a cube's calibration.
std::pair<double, double> CubeCalibration(SpectrumCube& cube)
{
    auto read = cube.GetReadAccess();
    EXPECT_TRUE(read.get());
    double offset = std::numeric_limits<double>::quiet_NaN(), dispersion = offset;
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    if (read.get() && SUCCEEDED(read.get()->get_SpectrumInfo(&info)) && info) {
        info->get_Offset(&offset);
        info->get_Dispersion(&dispersion);
    }
    return {offset, dispersion};
}

struct ComApartment
{
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
};

// An experiment on its own worker with a live spectrum image of EDS segments 1 and 2 over the
// specimen, iron and silicon selected, EELS included.
struct RealFixture
{
    RealFixture() : worker(std::make_unique<Threading::BackgroundWorker>("SIFeatureReal"))
    {
        PipelineStandIn::SimulationSettings settings;
        settings.width = g_size;
        settings.height = g_size;
        settings.linesPerBlock = g_size;
        worker->Call([&] {
            apartment = std::make_unique<ComApartment>();
            experiment = std::make_unique<Experiment>(ExperimentContext(std::make_unique<OperationFactories>(), *worker,
                                                                        std::make_shared<Presenter::Window>(), logic,
                                                                        std::shared_ptr<LoadHandle>{}));
            acquisition = std::make_unique<Sim::SimulatedStemAcquisition>(std::vector<Types::DetectorType>{Stem("HAADF")},
                                                                          settings, Specimen());
            EdsSegmentSelection selection;
            for (int s : {1, 2}) {
                selection.segments[Types::EdsSegmentType{s}] = "EDS" + std::to_string(s);
                selection.names.insert("EDS" + std::to_string(s));
            }
            const Imaging::Brix::KfactorDb db{Imaging::Brix::AtomicInfo()};
            const Types::EdsElementSettings eds(db.Atomic());
            Types::PeriodicTable table;
            table.selectedElements = {g_iron, g_silicon};
            const QuantificationOptionsModel options(*worker, Types::QuantificationSettingsType::SpectrumImage);
            feature = std::make_unique<SIFeature>(*experiment, *worker, selection, std::set<Types::DetectorType>{Stem("HAADF")},
                                                  Imaging::rectangle<double>{0.0, 0.0, 1.0, 1.0},
                                                  Imaging::size_2d<unsigned int>{g_size, g_size}, 1.0, false, 1,
                                                  static_cast<int>(Specimen().eelsChannels), table, eds,
                                                  std::map<int, QColor>{}, options, *acquisition);
            // As a user's selection in the periodic table does: each element maps its default lines.
            for (int z : {g_iron, g_silicon})
                feature->GetImageQuantificationSettingsModel().GetEdsElementSettingsModel().UseDefaultLineSelection(z);
        });
    }
    ~RealFixture()
    {
        worker->Call([&] {
            feature.reset();
            acquisition.reset();
            experiment.reset();
            apartment.reset();
        });
        worker.reset();
    }
    Sim::SpectrumImagingDetectors& Detectors() const { return *acquisition->SpectrumImaging(); }
    // Acquires on this thread, then passes everything through the network and the maps out.
    void Acquire(long scans)
    {
        acquisition->Acquire(scans);
        worker->Call([&] { experiment->Flush(false); });
    }

    TestLogic logic;
    std::unique_ptr<Threading::BackgroundWorker> worker;
    std::unique_ptr<ComApartment> apartment;
    std::unique_ptr<Experiment> experiment;
    std::unique_ptr<Sim::SimulatedStemAcquisition> acquisition;
    std::unique_ptr<SIFeature> feature;
};

// Holds the frames on their way into the live cube in the image quantification's decoupling
// queue until it is flushed (as a loaded machine can leave them); called on the fixture's worker.
void HoldTheDecouplingQueue(SIFeature& feature)
{
    const auto queue = feature.GetImageQuantificationOperation()->GetNode().GetDecouplingQueue();
    ASSERT_TRUE(queue);
    ASSERT_EQ(queue->put_Switch(0), S_OK);
}

// The full-area spectrum of the image quantification's last result (empty without one); called on
// the fixture's worker.
std::vector<double> FullAreaSpectrum(RealFixture& f)
{
    ATL::CComQIPtr<Conduvia::IEdxQuantificationResult> result(
        f.feature->GetImageQuantificationOperation()->GetNode().GetFilterResult());
    LONG count = 0;
    if (!result || FAILED(result->get_SpectrumCount(&count)) || count < 1)
        return {};
    ATL::CComPtr<Chromaline::ISpectrum> spectrum;
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    void* data = nullptr;
    LONG bins = 0;
    if (FAILED(result->GetSpectrum(count - 1, &spectrum)) || FAILED(spectrum->get_BinCount(&bins)) ||
        FAILED(spectrum->get_Buffer(&buffer)) || FAILED(buffer->GetData(&data)))
        return {};
    return std::vector<double>(static_cast<const double*>(data), static_cast<const double*>(data) + bins);
}

// The channels in which a spectrum of 4096 channels differs from the direct sum over the pixels
// of a cube of the fixture's size (the values as CubeValues gives them).
long ChannelsDifferingFromThePixelSum(const std::vector<double>& spectrum, const std::vector<double>& cube)
{
    std::vector<double> direct(4096, 0.0);
    for (std::size_t p = 0; p < static_cast<std::size_t>(g_size * g_size); ++p)
        for (std::size_t b = 0; b < direct.size(); ++b)
            direct[b] += cube.at(p * 4096 + b);
    long differing = 0;
    for (std::size_t b = 0; b < direct.size(); ++b)
        differing += std::abs(spectrum.at(b) - direct[b]) > 1e-9 * std::max(1.0, direct[b]);
    return differing;
}

// An integrated-spectra feature over the fixture's spectrum image, one rectangle (fractions of the
// scan) per entry, each integrated spectrum read through a tap; made and taken down on the
// fixture's worker.
struct IntegratedRectangles
{
    struct Rectangle
    {
        const wchar_t* label;
        double left, top, right, bottom;
    };
    IntegratedRectangles(RealFixture& fixture, const std::vector<Rectangle>& rectangles) : f(fixture)
    {
        f.worker->Call([&] {
            host = std::make_unique<SpectrumQuantificationSettingsModel>(*f.worker);
            f.logic.quantificationSettings = host.get();
            std::vector<Annotation*> shapes;
            for (const Rectangle& r : rectangles)
                shapes.push_back(f.experiment->CreateIntegratedShape(
                    polymorphic_value<Types::Shape>(Types::RectangleShape(r.left, r.top, r.right, r.bottom, 0.0)), r.label));
            spectra = std::make_unique<IntegratedSpectraFeature>(
                *f.experiment, *f.worker, f.feature.get(), *shapes[0], host->GetPeriodicTableModel().GetPeriodicTable(),
                host->GetEdsElementSettingsModel().GetElementSettings(), host->GetQuantificationOptionsModel());
            for (std::size_t i = 1; i < shapes.size(); ++i)
                spectra->AddIntegrationShape(*shapes[i]);
            for (Annotation* shape : shapes)
                taps.push_back(
                    std::make_unique<SpectraFeaturesTestSupport::Tap>(spectra->GetIntegrationShapeOperation(*shape)->Output()));
        });
    }
    ~IntegratedRectangles()
    {
        f.worker->Call([&] {
            taps.clear();
            spectra.reset();
            f.logic.quantificationSettings = nullptr;
            host.reset();
        });
    }
    IntegratedRectangles(const IntegratedRectangles&) = delete;
    IntegratedRectangles& operator=(const IntegratedRectangles&) = delete;

    RealFixture& f;
    std::unique_ptr<SpectrumQuantificationSettingsModel> host;
    std::unique_ptr<IntegratedSpectraFeature> spectra;
    std::vector<std::unique_ptr<SpectraFeaturesTestSupport::Tap>> taps;
};

// Every map of a selected element, EDS (X-ray lines) and EELS (ionisation edges), is bright in
// that element's region and dark elsewhere.
TEST(SIFeatureRealResults, EachMapIsBrightInItsElementsRegion)
{
    struct Row
    {
        const char* name;
        bool eels;
        int z;
        int region;
    };
    const Row rows[] = {{"EDS Fe", false, g_iron, 0},
                        {"EDS Si", false, g_silicon, 1},
                        {"EELS Fe", true, g_iron, 0},
                        {"EELS Si", true, g_silicon, 1}};
    ComApartment apartment;
    RealFixture f;
    std::vector<std::unique_ptr<MapTap>> taps;
    f.worker->Call([&] {
        ASSERT_TRUE(f.feature->HasEels());
        for (const Row& row : rows)
            taps.push_back(std::make_unique<MapTap>(
                row.eels ? f.feature->GetEelsImageQuantificationOperation()->GetElementalOutput(row.z)
                         : f.feature->GetImageQuantificationOperation()->ElementalMapOutput(row.z)));
    });
    ASSERT_EQ(taps.size(), std::size(rows));
    std::vector<LONG> before;
    for (const auto& tap : taps)
        before.push_back(tap->Received());
    f.Acquire(2);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const auto map = taps[i]->Pixels(before[i]);
        ASSERT_EQ(map.size(), static_cast<std::size_t>(g_size * g_size));
        const auto [inside, outside] = Means(map, f.Detectors(), rows[i].region);
        EXPECT_GT(inside, 5.0);
        EXPECT_GT(inside, 4.0 * outside);
    }
    f.worker->Call([&] { taps.clear(); });
}

// A spectrum profile along the centres of one row of the fixture's scan, with the spectrum
// image's settings; made on the fixture's worker.
std::unique_ptr<SpectrumProfileFeature> RowProfile(RealFixture& f, long row)
{
    auto& settings = f.feature->GetQuantificationSettingsModel();
    auto& eds = settings.GetEdsElementSettingsModel();
    return std::make_unique<SpectrumProfileFeature>(
        *f.experiment, *f.worker, f.feature.get(), Imaging::coordinate<double>{0.5 / g_size, (row + 0.5) / g_size},
        Imaging::coordinate<double>{(g_size - 0.5) / g_size, (row + 0.5) / g_size}, 1.0,
        settings.GetPeriodicTableModel().GetPeriodicTable(), eds.GetElementSettings(), eds.GetElementColors(),
        settings.GetQuantificationOptionsModel(), L"Profile");
}

// The threads of the pipeline filters of one class made while it lives take each frame up late
// (as one thread on a loaded machine may); filters made afterwards are on time again.
struct LateFilterThreads
{
    LateFilterThreads(const CLSID& filterClass, std::chrono::microseconds delay) : filterClass(filterClass)
    {
        PipelineStandIn::SetFrameHandlingDelay(filterClass, delay);
    }
    ~LateFilterThreads() { PipelineStandIn::SetFrameHandlingDelay(filterClass, std::chrono::microseconds{0}); }
    LateFilterThreads(const LateFilterThreads&) = delete;
    LateFilterThreads& operator=(const LateFilterThreads&) = delete;
    CLSID filterClass;
};

// After a scan and the experiment's flush the cube holds exactly the events the segments sent,
// also when the thread of one filter on the way from the segments to the cube takes its frames up
// late: the flush waits for each of them. A spectrum profile drawn along one row right after the
// flush shows that row of the scan.
TEST(SIFeatureRealResults, TheCubeHoldsExactlyTheEventsOfTheSelectedSegments)
{
    struct Row
    {
        const char* name;
        CLSID filterClass;
        std::chrono::microseconds delay;
    };
    constexpr std::chrono::milliseconds late{50};
    const Row rows[] = {{"every filter on time", CLSID_NULL, std::chrono::microseconds{0}},
                        {"the segments' mix filter late", Conduvia::CLSID_MixFilter, late},
                        {"the metadata-injection filter late", Conduvia::CLSID_MetadataInjectionFilter, late},
                        {"the decoupling queue late", Conduvia::CLSID_DecouplingQueueFilter, late},
                        {"the quantification filter late", Conduvia::CLSID_EdxQuantificationFilter, late}};
    constexpr long profiledRow = 5;
    ComApartment apartment;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LateFilterThreads lateThreads(row.filterClass, row.delay);
        RealFixture f;
        f.Acquire(1);
        const auto& detectors = f.Detectors();
        // The counts the words of segments 1 and 2 name, pixel by pixel.
        std::vector<std::uint32_t> expected(static_cast<std::size_t>(g_size * g_size * 4096), 0);
        std::uint64_t events = 0;
        for (int segment : {1, 2}) {
            long pixel = 0;
            for (const std::uint16_t word : detectors.LastEdsWords(segment)) {
                if (word == 0xFFFF) {
                    ++pixel;
                    continue;
                }
                ++expected[static_cast<std::size_t>(pixel * 4096 + word)];
                ++events;
            }
        }
        EXPECT_EQ(events, detectors.SentEdsEvents(1) + detectors.SentEdsEvents(2));
        ASSERT_GT(events, 0u);
        // Checked on the worker: the row's name goes with its failures there.
        f.worker->Call([&] {
            SCOPED_TRACE(row.name);
            const auto counts = CubeCounts(f.feature->GetSpectrumCube(), g_size, g_size, 4096);
            ASSERT_EQ(counts.size(), expected.size());
            std::uint64_t total = 0;
            long differing = 0;
            for (std::size_t i = 0; i < counts.size(); ++i) {
                total += counts[i];
                differing += counts[i] != expected[i];
            }
            EXPECT_EQ(total, events);
            EXPECT_EQ(differing, 0);
        });
        f.worker->Call([&] {
            SCOPED_TRACE(row.name);
            std::unique_ptr<SpectrumProfileFeature> profile;
            ASSERT_NO_THROW(profile = RowProfile(f, profiledRow));
            const SpectrumProfile& along = profile->GetStorageData().profileOutput->GetSpectrumProfile();
            ASSERT_EQ(along.GetSize(), g_size);
            long differing = 0;
            for (int p = 0; p < along.GetSize(); ++p) {
                const auto spectrum = along.GetSpectrum(p);
                ASSERT_EQ(spectrum.bin_count, 4096);
                const auto* counts = static_cast<const float*>(spectrum.data);
                const std::size_t pixel = static_cast<std::size_t>(profiledRow * g_size + p) * 4096;
                for (int c = 0; c < 4096; ++c)
                    differing += counts[c] != static_cast<float>(expected[pixel + static_cast<std::size_t>(c)]);
            }
            EXPECT_EQ(differing, 0);
            profile.reset();
        });
    }
}

// Two integration rectangles on the live spectrum image (a 12 x 12 scan): each integrated
// spectrum is the sum of the cube's spectra of the pixels inside its rectangle, channel by channel.
TEST(SIFeatureRealResults, AnIntegratedSpectrumIsTheSumOfTheCubesPixelsInsideItsRectangle)
{
    struct Area
    {
        const wchar_t* label;
        double left, top, right, bottom;   // fractions of the scan
        long x0, y0, x1, y1;               // its pixels on the 12 x 12 scan: [x0, x1) x [y0, y1)
    };
    const Area areas[] = {{L"iron", 0.0, 0.25, 0.25, 0.75, 0, 3, 3, 9}, {L"silicon", 0.75, 0.5, 1.0, 1.0, 9, 6, 12, 12}};
    ComApartment apartment;
    RealFixture f;
    IntegratedRectangles rectangles(f, {{areas[0].label, areas[0].left, areas[0].top, areas[0].right, areas[0].bottom},
                                        {areas[1].label, areas[1].left, areas[1].top, areas[1].right, areas[1].bottom}});
    auto& taps = rectangles.taps;
    f.Acquire(1);
    std::vector<std::uint32_t> cube;
    f.worker->Call([&] { cube = CubeCounts(f.feature->GetSpectrumCube(), g_size, g_size, 4096); });
    ASSERT_EQ(cube.size(), static_cast<std::size_t>(g_size * g_size * 4096));
    for (std::size_t i = 0; i < std::size(areas); ++i) {
        const Area& area = areas[i];
        SCOPED_TRACE(i == 0 ? "iron area" : "silicon area");
        std::vector<double> expected(4096, 0.0);
        for (long y = area.y0; y < area.y1; ++y)
            for (long x = area.x0; x < area.x1; ++x)
                for (std::size_t b = 0; b < expected.size(); ++b)
                    expected[b] += cube[static_cast<std::size_t>(y * g_size + x) * 4096 + b];
        double total = 0.0;
        for (const double count : expected)
            total += count;
        ASSERT_GT(total, 0.0);
        // The integrated spectrum arrives through the quantification's thread: wait for one that
        // holds the area's counts, at most 20 s.
        std::vector<double> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            got = taps[i]->Last();
            got.resize(expected.size(), 0.0);
            if (got == expected || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        double gotTotal = 0.0;
        long differing = 0;
        for (std::size_t b = 0; b < expected.size(); ++b) {
            gotTotal += got[b];
            differing += got[b] != expected[b];
        }
        EXPECT_EQ(gotTotal, total);
        EXPECT_EQ(differing, 0);
    }
}


// A spectrum image rebuilt from a record that holds its cubes but no maps computes its EDS maps
// from the stored cube when asked to: each map is bright in its element's region, and equals,
// pixel for pixel, the map the live feature computed from the same cube while it was acquired
// (both placed with the detector the acquisition describes).
//
// The save recipe runs as it is and after something has read the live cube (its size, as the
// spectral filter, the profile input and the export do): the stored cube equals the live one.
TEST(SIFeatureRealResults, ARebuiltSpectrumImageWithoutStoredMapsComputesItsMapsFromTheCube)
{
    struct Row
    {
        const char* name;
        bool readFirst;         // a read access on the live cube before the save
        bool framelessStem;     // the rebuilt feature's STEM images hold no frames
    };
    const Row rows[] = {{"saved as acquired", false, false},
                        {"the live cube read before the save", true, false},
                        {"a rebuilt STEM image without frames", false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool readFirst = row.readFirst;
        const int elements[] = {g_iron, g_silicon};
        ComApartment apartment;
        RealFixture f;
        std::vector<std::unique_ptr<MapTap>> liveTaps;
        f.worker->Call([&] {
            for (int z : elements)
                liveTaps.push_back(std::make_unique<MapTap>(f.feature->GetImageQuantificationOperation()->ElementalMapOutput(z)));
        });
        std::vector<LONG> liveBefore;
        for (const auto& tap : liveTaps)
            liveBefore.push_back(tap->Received());
        f.Acquire(1);
        std::vector<std::vector<float>> liveMaps;
        for (std::size_t i = 0; i < liveTaps.size(); ++i)
            liveMaps.push_back(liveTaps[i]->Pixels(liveBefore[i]));

        Qyr::Oskel::Filters::SpectrumImageStore unfilteredStore;
        Qyr::Oskel::Filters::SpectrumImageStore filteredStore;
        std::unique_ptr<SIFeature> rebuilt;
        std::vector<std::unique_ptr<MapTap>> taps;
        std::vector<std::uint32_t> liveCube;
        bool stored = false;
        f.worker->Call([&] {
            if (readFirst) {
                auto read = f.feature->GetSpectrumCube().GetReadAccess();
                EXPECT_TRUE(read.get());
            }
            f.feature->GetSpectrumCube().SetSpectrumImageStorageSink(&unfilteredStore);
            f.feature->GetSpectrumCube().Save();
            liveCube = CubeCounts(f.feature->GetSpectrumCube(), g_size, g_size, 4096);
            f.feature->GetFilteredSpectrumCube().SetSpectrumImageStorageSink(&filteredStore);
            f.feature->GetFilteredSpectrumCube().Save();
            SIFeatureContext context = CaptureSIFeatureContext(*f.feature);
            context.spectrumStreams.clear();
            context.spectrumCube = f.experiment->CreateSpectrumCube(&unfilteredStore, false);
            context.filteredSpectrumCube = f.experiment->CreateSpectrumCube(&filteredStore, true);
            stored = unfilteredStore.HasUnfilteredCube();
            if (!stored)
                return;
            EXPECT_EQ(CubeCounts(*context.spectrumCube, g_size, g_size, 4096), liveCube);
            // An experiment stored without its maps: the rebuilt feature has only the cube to go by.
            context.edsElementMaps.clear();
            context.eelsElementMaps.clear();
            if (row.framelessStem)
                for (auto& selection : context.stemSelections)
                    selection.image = f.experiment->CreateImageSeries({});
            rebuilt = std::make_unique<SIFeature>(*f.experiment, *f.worker, context);
            // The cube read back from the store keeps the detector's axis.
            const auto [offset, dispersion] = CubeCalibration(rebuilt->GetSpectrumCube());
            EXPECT_EQ(offset, Sim::SpectrumImagingDetectors::EdsOffset);
            EXPECT_EQ(dispersion, Sim::SpectrumImagingDetectors::EdsDispersion);
            // The node places its summation areas on the scan's pixels: the cube's own 12 x 12.
            const auto& settings = dynamic_cast<const Qyr::Oskel::DataProcessing::EdsImageQuantificationSettings&>(
                dynamic_cast<Qyr::Oskel::DataProcessing::EdsImageQuantificationNode&>(
                    rebuilt->GetImageQuantificationOperation()->GetNode())
                    .GetSettings());
            ASSERT_FALSE(settings.summationAreas.empty());
            const auto& full = settings.summationAreas.back();
            EXPECT_EQ(full.right - full.left, g_size);
            EXPECT_EQ(full.bottom - full.top, g_size);
            for (int z : elements)
                taps.push_back(std::make_unique<MapTap>(rebuilt->GetImageQuantificationOperation()->ElementalMapOutput(z)));
        });
        ASSERT_TRUE(stored) << "the save stored no cube";
        ASSERT_TRUE(rebuilt);
        std::vector<LONG> before;
        for (const auto& tap : taps)
            before.push_back(tap->Received());
        // No acquisition drives the stored spectrum image: the quantification runs when asked to.
        f.worker->Call([&] { rebuilt->GetImageQuantificationOperation()->TriggerQuantification(); });
        for (std::size_t i = 0; i < taps.size(); ++i) {
            SCOPED_TRACE(elements[i] == g_iron ? "Fe map" : "Si map");
            const auto map = taps[i]->Pixels(before[i]);
            ASSERT_EQ(map.size(), static_cast<std::size_t>(g_size * g_size));
            const auto [inside, outside] = Means(map, f.Detectors(), elements[i] == g_iron ? 0 : 1);
            EXPECT_GT(inside, 5.0);
            EXPECT_GT(inside, 4.0 * outside);
            const auto& live = liveMaps[i];
            ASSERT_EQ(live.size(), map.size());
            long differing = 0;
            for (std::size_t p = 0; p < map.size(); ++p)
                if (map[p] != live[p]) {
                    if (differing < 3)
                        ADD_FAILURE() << "pixel (" << p % g_size << ", " << p / g_size << "): rebuilt " << map[p] << ", live "
                                      << live[p];
                    ++differing;
                }
            EXPECT_EQ(differing, 0);
        }
        f.worker->Call([&] {
            taps.clear();
            liveTaps.clear();
            rebuilt.reset();
        });
    }
}

// A full quantification the operation stopped while the scan ran (as it does when a spectral
// filter run starts before the running quantification ended, and a run that ends without a filtered
// cube brings no settings back) quantifies the scan at the flush: the flush does not fail, each
// element's map is bright in its own region of the specimen, and the full-area spectrum is the sum
// of the cube's pixels.
TEST(SIFeatureRealResults, AFullQuantificationStoppedDuringTheScanQuantifiesItAtTheFlush)
{
    struct Row
    {
        const char* name;
        int mode;
        bool stopBeforeTheScan;
    };
    const Row rows[] = {{"mode 1, stopped before the scan", 1, true},
                        {"mode 2, stopped before the scan", 2, true},
                        {"mode 2, stopped after the scan, before its flush", 2, false}};
    ComApartment apartment;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RealFixture f;
        std::vector<std::unique_ptr<MapTap>> taps;
        f.worker->Call([&] {
            f.feature->GetImageQuantificationSettingsModel().GetQuantificationOptionsModel().SetQuantificationMode(
                Types::QuantificationMode{row.mode});
            for (int z : {g_iron, g_silicon})
                taps.push_back(std::make_unique<MapTap>(f.feature->GetImageQuantificationOperation()->ElementalMapOutput(z)));
        });
        std::vector<LONG> before;
        for (const auto& tap : taps)
            before.push_back(tap->Received());
        auto stop = [&] { f.worker->Call([&] { f.feature->GetImageQuantificationOperation()->GetNode().StopQuantification(); }); };
        if (row.stopBeforeTheScan)
            stop();
        f.acquisition->Acquire(1);
        if (!row.stopBeforeTheScan)
            stop();
        EXPECT_NO_THROW(f.worker->Call([&] { f.experiment->Flush(false); }));

        const int regions[] = {0, 1};
        for (std::size_t i = 0; i < taps.size(); ++i) {
            SCOPED_TRACE(i == 0 ? "Fe" : "Si");
            const auto map = taps[i]->Pixels(before[i]);
            ASSERT_EQ(map.size(), static_cast<std::size_t>(g_size * g_size));
            const auto [inside, outside] = Means(map, f.Detectors(), regions[i]);
            EXPECT_GT(inside, outside);
        }
        std::vector<double> cube, summed;
        f.worker->Call([&] {
            cube = CubeValues(f.feature->GetSpectrumCube(), g_size, g_size, 4096);
            summed = FullAreaSpectrum(f);
        });
        ASSERT_EQ(cube.size(), static_cast<std::size_t>(g_size * g_size * 4096));
        ASSERT_EQ(summed.size(), 4096u);
        EXPECT_EQ(ChannelsDifferingFromThePixelSum(summed, cube), 0);
        EXPECT_GT(std::accumulate(cube.begin(), cube.end(), 0.0), 0.0);
        f.worker->Call([&] { taps.clear(); });
    }
}

// The spectral filter switched on before the scan or after it, in each quantification mode: the
// experiment flushes, the filtered cube holds the smoothed counts of the scan (as many as the
// unfiltered cube: the kernel is normalised and mirrored at the border), and the integrated
// spectrum over the whole image equals the direct sum over the filtered cube's pixels.
TEST(SIFeatureRealResults, TheSpectralFilterWorksSwitchedOnBeforeOrAfterTheScan)
{
    struct Row
    {
        const char* name;
        int mode;
        bool before;
    };
    const Row rows[] = {{"mode 0, on before", 0, true}, {"mode 1, on before", 1, true}, {"mode 2, on before", 2, true},
                        {"mode 0, on after", 0, false}, {"mode 1, on after", 1, false}, {"mode 2, on after", 2, false}};
    ComApartment apartment;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RealFixture f;
        auto switchOn = [&] {
            f.worker->Call([&] {
                auto& options = f.feature->GetImageQuantificationSettingsModel().GetQuantificationOptionsModel();
                options.SetupSpectralFilter(true, {Types::SpectralFilter::Average, 1.0, 3.0});
            });
        };
        f.worker->Call([&] {
            f.feature->GetImageQuantificationSettingsModel().GetQuantificationOptionsModel().SetQuantificationMode(
                Types::QuantificationMode{row.mode});
        });
        if (row.before)
            switchOn();
        EXPECT_NO_THROW(f.Acquire(1));
        if (!row.before) {
            switchOn();
            EXPECT_NO_THROW(f.worker->Call([&] { f.experiment->Flush(false); }));
        }
        std::vector<double> unfiltered, filtered;
        f.worker->Call([&] {
            unfiltered = CubeValues(f.feature->GetSpectrumCube(), g_size, g_size, 4096);
            filtered = CubeValues(f.feature->GetFilteredSpectrumCube(), g_size, g_size, 4096);
        });
        EXPECT_EQ(unfiltered.size(), static_cast<std::size_t>(g_size * g_size * 4096));
        EXPECT_EQ(filtered.size(), unfiltered.size());
        if (unfiltered.empty() || filtered.size() != unfiltered.size())
            continue;
        double raw = 0, smooth = 0;
        for (std::size_t i = 0; i < unfiltered.size(); ++i) {
            raw += unfiltered[i];
            smooth += filtered[i];
        }
        EXPECT_GT(raw, 0.0);
        EXPECT_NEAR(smooth, raw, 0.02 * raw);
        // The quantification ran on the filtered cube: its full-area spectrum is the sum of the
        // filtered cube's pixels, channel by channel.
        std::vector<double> summed;
        f.worker->Call([&] { summed = FullAreaSpectrum(f); });
        ASSERT_EQ(summed.size(), 4096u);
        EXPECT_EQ(ChannelsDifferingFromThePixelSum(summed, filtered), 0);
    }
}

// The spectral filter switched on before the scan, with every frame of the scan still waiting in
// the image quantification's decoupling queue when the experiment flushes (the queue holds them
// until it is flushed, as a loaded machine can leave them): the flush still takes the whole scan.
// The unfiltered cube holds exactly the events the segments sent, the filtered cube as many
// counts, and the quantification's full-area spectrum is the sum of the filtered cube's pixels.
TEST(SIFeatureRealResults, TheSpectralFilterAtTheFlushTakesTheFramesStillQueuedForTheLiveCube)
{
    ComApartment apartment;
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        RealFixture f;
        f.worker->Call([&] {
            auto& options = f.feature->GetImageQuantificationSettingsModel().GetQuantificationOptionsModel();
            options.SetQuantificationMode(Types::QuantificationMode{mode});
            options.SetupSpectralFilter(true, {Types::SpectralFilter::Average, 1.0, 3.0});
            HoldTheDecouplingQueue(*f.feature);
        });
        EXPECT_NO_THROW(f.Acquire(1));
        const auto& detectors = f.Detectors();
        const double sent = static_cast<double>(detectors.SentEdsEvents(1) + detectors.SentEdsEvents(2));
        ASSERT_GT(sent, 0.0);
        std::vector<double> unfiltered, filtered, summed;
        f.worker->Call([&] {
            unfiltered = CubeValues(f.feature->GetSpectrumCube(), g_size, g_size, 4096);
            filtered = CubeValues(f.feature->GetFilteredSpectrumCube(), g_size, g_size, 4096);
            summed = FullAreaSpectrum(f);
        });
        EXPECT_EQ(unfiltered.size(), static_cast<std::size_t>(g_size * g_size * 4096));
        EXPECT_EQ(filtered.size(), unfiltered.size());
        EXPECT_EQ(std::accumulate(unfiltered.begin(), unfiltered.end(), 0.0), sent);
        EXPECT_NEAR(std::accumulate(filtered.begin(), filtered.end(), 0.0), sent, 0.02 * sent);
        EXPECT_EQ(summed.size(), 4096u);
        if (summed.size() == 4096u && filtered.size() == static_cast<std::size_t>(g_size * g_size * 4096))
            EXPECT_EQ(ChannelsDifferingFromThePixelSum(summed, filtered), 0);
    }
}

// A spectrum profile made while the scan runs (its spectra come from the live cube) leaves the
// acquisition on the cube: made between the two scans of an acquisition, or with the second
// scan's frames still held in the decoupling queue, the cube after the last flush holds exactly
// the events the segments sent. The profile, along the centres of one row, shows that row of the
// first scan: each point is its pixel's spectrum in the cube of a first scan taken alone (the
// simulated detectors send the same events for the same seed).
TEST(SIFeatureRealResults, ASpectrumProfileMadeDuringTheScanLeavesTheWholeScanInTheCube)
{
    struct Row
    {
        const char* name;
        bool holdTheSecondScan;
        bool profileBeforeTheSecondScan;
    };
    const Row rows[] = {{"between two scans", false, true},
                        {"between two scans, the second held in the queue", true, true},
                        {"the second scan held in the queue", true, false}};
    constexpr long profiledRow = 5;
    ComApartment apartment;
    std::vector<double> firstScanCube;
    {
        RealFixture reference;
        reference.Acquire(1);
        reference.worker->Call([&] { firstScanCube = CubeValues(reference.feature->GetSpectrumCube(), g_size, g_size, 4096); });
    }
    ASSERT_EQ(firstScanCube.size(), static_cast<std::size_t>(g_size * g_size * 4096));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RealFixture f;
        const auto& detectors = f.Detectors();
        const auto sentSoFar = [&] { return static_cast<double>(detectors.SentEdsEvents(1) + detectors.SentEdsEvents(2)); };
        f.Acquire(1);
        const double firstScan = sentSoFar();
        ASSERT_GT(firstScan, 0.0);
        if (row.holdTheSecondScan)
            f.worker->Call([&] { HoldTheDecouplingQueue(*f.feature); });
        if (!row.profileBeforeTheSecondScan)
            f.acquisition->Acquire(1);
        long differing = 0;
        double profiled = 0.0;
        std::unique_ptr<SpectrumProfileFeature> profile;
        f.worker->Call([&] {
            profile = RowProfile(f, profiledRow);
            const SpectrumProfile& along = profile->GetStorageData().profileOutput->GetSpectrumProfile();
            ASSERT_EQ(along.GetSize(), g_size);
            for (int p = 0; p < along.GetSize(); ++p) {
                const auto spectrum = along.GetSpectrum(p);
                ASSERT_EQ(spectrum.bin_count, 4096);
                const auto* counts = static_cast<const float*>(spectrum.data);
                const std::size_t pixel = static_cast<std::size_t>(profiledRow * g_size + p) * 4096;
                for (int c = 0; c < 4096; ++c) {
                    profiled += counts[c];
                    if (counts[c] != firstScanCube[pixel + static_cast<std::size_t>(c)])
                        ++differing;
                }
            }
        });
        if (row.profileBeforeTheSecondScan)
            f.acquisition->Acquire(1);
        EXPECT_NO_THROW(f.worker->Call([&] { f.experiment->Flush(false); }));
        const double sent = sentSoFar();
        EXPECT_GT(sent, firstScan);
        EXPECT_EQ(differing, 0);
        EXPECT_GT(profiled, 0.0);
        std::vector<double> cube;
        f.worker->Call([&] {
            cube = CubeValues(f.feature->GetSpectrumCube(), g_size, g_size, 4096);
            profile.reset();
        });
        ASSERT_EQ(cube.size(), static_cast<std::size_t>(g_size * g_size * 4096));
        EXPECT_EQ(std::accumulate(cube.begin(), cube.end(), 0.0), sent);
    }
}

// The sum of the values of a Lispix pair's data file, read as its header gives them (empty
// when the header names a type this reader does not know).
std::optional<double> LispixDataSum(const std::filesystem::path& base)
{
    std::ifstream header(std::filesystem::path(base).replace_extension(".rpl"));
    std::string type;
    int length = 0;
    for (std::string line; std::getline(header, line);) {
        std::istringstream fields(line);
        std::string key, value;
        fields >> key >> value;
        if (key == "data-type")
            type = value;
        else if (key == "data-length")
            length = std::atoi(value.c_str());
    }
    std::ifstream raw(std::filesystem::path(base).replace_extension(".raw"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    const auto sum = [&](auto zero) {
        using T = decltype(zero);
        double total = 0;
        for (std::size_t i = 0; i + sizeof(T) <= bytes.size(); i += sizeof(T)) {
            T v;
            std::memcpy(&v, bytes.data() + i, sizeof(T));
            total += static_cast<double>(v);
        }
        return total;
    };
    if (type == "unsigned" && length == 2)
        return sum(std::uint16_t{});
    if (type == "unsigned" && length == 4)
        return sum(std::uint32_t{});
    if (type == "float" && length == 4)
        return sum(float{});
    return std::nullopt;
}

// A Lispix export of the spectrum image taken while the scan runs (between two scans, or with the
// second scan's frames held in the decoupling queue) writes the counts of the scan so far, the
// events the segments had sent, and leaves the acquisition on the cube: after the last flush the
// cube holds every event sent.
TEST(SIFeatureRealResults, ALispixExportDuringTheScanLeavesTheWholeScanInTheCube)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qyr-si-lispix-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    ComApartment apartment;
    for (const bool holdTheSecondScan : {false, true}) {
        SCOPED_TRACE(holdTheSecondScan ? "the second scan held in the queue" : "between two scans");
        RealFixture f;
        // The export takes the spectrum image of the experiment's features: the network owns the
        // feature until the end of the row (before the fixture ends the acquisition).
        SIFeature* feature = f.feature.get();
        f.worker->Call([&] { f.experiment->GetFeatureNetwork().AddFeature(std::move(f.feature)); });
        const auto& detectors = f.Detectors();
        const auto sentSoFar = [&] { return static_cast<double>(detectors.SentEdsEvents(1) + detectors.SentEdsEvents(2)); };
        f.Acquire(1);
        const double firstScan = sentSoFar();
        ASSERT_GT(firstScan, 0.0);
        if (holdTheSecondScan) {
            f.worker->Call([&] { HoldTheDecouplingQueue(*feature); });
            f.acquisition->Acquire(1);
        }
        const std::filesystem::path base = folder / (holdTheSecondScan ? "held" : "between");
        EXPECT_NO_THROW(f.worker->Call([&] { ExportExperimentSpectrumImageAsLispix(*f.experiment, base.wstring(), 0); }));
        EXPECT_EQ(LispixDataSum(base), std::optional<double>(firstScan));
        if (!holdTheSecondScan)
            f.acquisition->Acquire(1);
        EXPECT_NO_THROW(f.worker->Call([&] { f.experiment->Flush(false); }));
        const double sent = sentSoFar();
        EXPECT_GT(sent, firstScan);
        std::vector<double> cube;
        f.worker->Call([&] {
            cube = CubeValues(feature->GetSpectrumCube(), g_size, g_size, 4096);
            f.experiment->GetFeatureNetwork().Clear();
        });
        ASSERT_EQ(cube.size(), static_cast<std::size_t>(g_size * g_size * 4096));
        EXPECT_EQ(std::accumulate(cube.begin(), cube.end(), 0.0), sent);
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

// The centroid (eV) of the counts within 250 eV of a line, on the axis the spectrum carries.
double Centroid(const std::vector<double>& counts, std::pair<double, double> axis, double line)
{
    double sum = 0, weighted = 0;
    for (std::size_t c = 0; c < counts.size(); ++c) {
        const double e = axis.first + (static_cast<double>(c) + 0.5) * axis.second;
        if (std::abs(e - line) <= 250.0) {
            sum += counts[c];
            weighted += counts[c] * e;
        }
    }
    return sum > 0 ? weighted / sum : std::numeric_limits<double>::quiet_NaN();
}

// Every cube and spectrum the live spectrum image gives carries the calibration the simulated
// detectors were set up with: the EDS cube, the axis read from its metadata, the integrated spectra of two rectangles, the spectra of a profile across the image
// (the point spectra's source), and the EELS cube. And the axis is the detector's to the channel:
// the iron rectangle's K alpha counts centre on 6399.5 eV (Fe K alpha 1 at 6403.8 eV, K alpha 2 at
// 6390.8 eV, half its height), the silicon rectangle's on 1739.8 eV, within 0.4 channel (counting
// noise and the continuum's slope move them by about 3 eV).
TEST(SIFeatureRealResults, EveryCubeAndSpectrumCarriesTheCalibrationOfItsDetector)
{
    const double edsOffset = Sim::SpectrumImagingDetectors::EdsOffset;
    const double edsDispersion = Sim::SpectrumImagingDetectors::EdsDispersion;
    struct Area
    {
        const wchar_t* label;
        double left, right;   // fractions of the scan's width, the whole height
        double line;          // eV
    };
    const Area areas[] = {{L"iron", 0.0, 0.25, 6399.5}, {L"silicon", 0.75, 1.0, 1739.8}};
    ComApartment apartment;
    RealFixture f;
    IntegratedRectangles rectangles(f, {{areas[0].label, areas[0].left, 0.0, areas[0].right, 1.0},
                                        {areas[1].label, areas[1].left, 0.0, areas[1].right, 1.0}});
    auto& taps = rectangles.taps;
    f.Acquire(1);
    f.worker->Call([&] {
        ASSERT_TRUE(f.feature->GetSpectrumCube().HasData());
        const auto [offset, dispersion] = CubeCalibration(f.feature->GetSpectrumCube());
        EXPECT_EQ(offset, edsOffset);
        EXPECT_EQ(dispersion, edsDispersion);
        const auto metadata = f.feature->GetSpectrumCube().GetMetadata();
        ASSERT_TRUE(metadata);
        const EnergyAxis axis(Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata), 4096);
        EXPECT_EQ(axis.Offset(), edsOffset);
        EXPECT_EQ(axis.Dispersion(), edsDispersion);

        // A profile across the middle row: the spectra its points are taken from.
        auto& settings = f.feature->GetQuantificationSettingsModel();
        auto& eds = settings.GetEdsElementSettingsModel();
        SpectrumProfileFeature profile(*f.experiment, *f.worker, f.feature.get(), {0.0, 0.5}, {1.0, 0.5}, 1.0,
                                       settings.GetPeriodicTableModel().GetPeriodicTable(), eds.GetElementSettings(),
                                       eds.GetElementColors(), settings.GetQuantificationOptionsModel(), L"Profile");
        const SpectrumProfile& spectraAlong = profile.GetStorageData().profileOutput->GetSpectrumProfile();
        ASSERT_GT(spectraAlong.GetSize(), 1);
        const auto point = spectraAlong.GetSpectrum(1);
        EXPECT_EQ(point.info.offset, edsOffset);
        EXPECT_EQ(point.info.dispersion, edsDispersion);

        ASSERT_TRUE(f.feature->HasEels());
        const EelsSpectrumImage* eels = f.feature->GetEelsSpectrumImage();
        ASSERT_NE(eels, nullptr);
        const EnergyAxis eelsAxis = eels->GetEnergyAxis();
        EXPECT_EQ(eelsAxis.Offset(), Specimen().eelsOffset);
        EXPECT_EQ(eelsAxis.Dispersion(), Specimen().eelsDispersion);
        EXPECT_EQ(eelsAxis.BinCount(), Specimen().eelsChannels);
    });
    for (std::size_t i = 0; i < std::size(areas); ++i) {
        SCOPED_TRACE(areas[i].label);
        // The integrated spectrum arrives through the quantification's thread: at most 20 s.
        std::vector<double> counts;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        double total = 0;
        while (total <= 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            counts = taps[i]->Last();
            total = 0;
            for (const double c : counts)
                total += c;
        }
        ASSERT_GT(total, 0.0);
        const auto axis = taps[i]->Calibration();
        EXPECT_EQ(axis.first, edsOffset);
        EXPECT_EQ(axis.second, edsDispersion);
        EXPECT_EQ(taps[i]->MetadataCalibration(), axis);
        EXPECT_NEAR(Centroid(counts, axis, areas[i].line), areas[i].line, 0.4 * edsDispersion);
    }
}

} // namespace SIFeatureRealResultsTests


