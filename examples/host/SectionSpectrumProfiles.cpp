// Spectrum profiles: a synthetic spectrum image of two phases (iron on the left half, copper on
// the right half, 8 x 4 pixels of 512 channels of 20 eV) gets a line drawn across it. Profile
// input extracts one spectrum per point, the spectral filter passes it on (first switched off,
// then smoothing along the line), and the profile quantification integrates the iron and copper
// lines per point (fast mapping). The iron profile, which steps where the phases meet, is printed
// both ways, then exported through a plot display node as CSV with positions calibrated by the
// image's pixel size; the file's first lines follow.

#include "DemoSection.h"
#include "HostExperimentParts.h"

#include "Experiment/Experiment.h"
#include "Operations/Operation.h"
#include "Operations/ProfileInputOperation.h"
#include "Operations/ProfileQuantificationOperation.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PatternAcquisitionBuffer.h"
#include "PlotDisplayNode.h"
#include "Profiles/Profiles.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/SafeArray.h"
#include "Spectra/SpectrumCube.h"
#include "Threading/BackgroundWorker.h"
#include "Widgets/PlotSeries.h"

#include "CheckedCoCreateInstance.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"

#include <objbase.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <vector>
#include <sstream>
#include <string>
#include <thread>

namespace SpectrumProfilesSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

// The 32 pixels hold 20 events each, 640 in all, and each pixel's events lie in a single channel.
constexpr int kWidth = 8, kHeight = 4, kBins = 512, kCounts = 20;
constexpr double kDispersion = 20.0;
// At 20 eV per channel these are 6400 eV and 8040 eV, the K-alpha energies of iron and copper.
// They have to be moved if the dispersion changes.
constexpr int kIronBin = 320, kCopperBin = 402;

// Gives the profile input something to connect to: an operation with no processing of its own
// whose output simply presents the cube it is given.
class CubeSource : public Operation
{
public:
    explicit CubeSource(Experiment& experiment) : Operation(experiment), output(*this) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    SpectrumImageOutput output;
};

// The two-phase cube, with its EDS calibration and a pixel size of 2.5 nm in its metadata.
void FillCube(SpectrumCube& cube)
{
    // The order in this function matters: the cube is created with its size, axis and metadata
    // first, and events are added afterwards.
    auto size = Qyr::CheckedCoCreateInstance<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(kWidth);
    size->put_Height(kHeight);
    auto factory = Qyr::CheckedCoCreateInstance<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Offset(0.0);
    info->put_Dispersion(kDispersion);
    info->put_StopEnergy(kDispersion * kBins);
    Qyr::MetadataLib::Metadata record;
    // The plot reads this value back through the pipeline. It is what turns point numbers into
    // positions in nanometres in the exported file.
    record.BinaryResult.PixelSize = std::make_pair(2.5, 2.5);
    record.BinaryResult.PixelSizeXUnit = "nm";
    record.Scan.ScanSize = {kWidth, kHeight};
    record.Optics.AccelerationVoltage = 200e3;
    record.BinaryResult.Detector = "EDS";
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    detector->DetectorName = "EDS";
    detector->Enabled = true;
    // Repeats the axis already given in the spectrum information; the two must agree, as both
    // describe the same channels.
    detector->Dispersion = kDispersion;
    detector->OffsetEnergy = 0.0;
    record.Detectors.push_back(std::move(detector));
    auto metadata = Qyr::CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    cube.Create(size, kBins, Chromaline::SpectrumEncoding_UInt16, info, metadata);

    const LONG total = kWidth * kHeight * kCounts;
    // One row per event with three 16-bit columns: x, y and channel.
    Qyr::SafeArray events(VT_UI2, {SAFEARRAYBOUND{static_cast<ULONG>(total), 0}, SAFEARRAYBOUND{3, 0}});
    LONG k = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int e = 0; e < kCounts; ++e, ++k) {
                std::uint16_t values[3] = {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                                           static_cast<std::uint16_t>(x < kWidth / 2 ? kIronBin : kCopperBin)};
                for (LONG c = 0; c < 3; ++c) {
                    LONG index[2] = {k, c};
                    ::SafeArrayPutElement(events.get(), index, &values[c]);
                }
            }
    auto write = cube.GetWriteAccess();
    // The second argument counts 16-bit values, not events: 3 * 640 = 1920.
    write.get()->AddEvents(events.get(), 3 * total);
}

// Polls until at least count frames have arrived, flushing the filter on each turn. The counter is
// read before the deadline is tested, so a frame that is already there is found even if the time
// is up.
bool WaitForFrames(Conduvia::IRetainedDataFilter* filter, LONG count)
{
    const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
    for (;;) {
        filter->Flush();
        LONG received = 0;
        filter->get_ReceivedFrames(&received);
        if (received >= count)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The latest profile the plot's retained-data filter holds, once the pipeline has delivered it.
std::vector<double> RetainedProfile(DataProcessing::PlotDisplayNode& plot)
{
    // A borrowed pointer that takes no reference of its own, so the plot has to stay alive during
    // this function.
    auto* retained = plot.GetRetainedDataFilter().p;
    retained->Flush();
    ATL::CComPtr<IUnknown> data;
    // Without data the result is an empty vector. ShownProfile can never match that, so it then
    // waits out its deadline and returns whatever the plot shows.
    if (FAILED(retained->GetData(&data)) || !data)
        return {};
    const auto view = DataProcessing::CreatePatternAcquisitionBuffer(data);
    std::vector<double> values;
    for (int i = 0; i < view->Count(); ++i)
        values.push_back(view->Data<float>()[i]);
    return values;
}

// What the plot shows, once it shows `expected` (the new-pattern event reaches the plot's
// presenter on the data-access filter's thread), or what it shows after 10 s.
std::vector<double> ShownProfile(DataProcessing::PlotDisplayNode& plot, const std::vector<double>& expected)
{
    // Keeps the last values seen, so a turn in which the plot has no series yet does not discard
    // them, and a timeout still returns something to print.
    std::vector<double> values;
    const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
    for (;;) {
        {
            // The access ends with this inner block, before the pause, so that the presenter can
            // be updated while this thread sleeps.
            const auto access = plot.GetPlotPresenter()->Access();
            if (auto* series = access->Plot().GetDisplayPlot(0))
                values = series->Y();
        }
        // Exact equality is intended: the plot is expected to hold the same numbers, not similar
        // ones. An empty plot never counts as a match.
        if ((!values.empty() && values == expected) || std::chrono::steady_clock::now() > deadline)
            return values;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string ProfileText(const std::vector<double>& values)
{
    std::ostringstream text;
    // One decimal is shown, so a small positive value such as 0.04 prints as 0.0 although the
    // checks, which use the full values, see it as positive.
    text << std::fixed << std::setprecision(1);
    for (double v : values)
        text << ' ' << v;
    return text.str();
}

// Sets up the chain cube, profile input, spectral filter, quantification, plot, then runs it twice
// with different filter settings. Each run is flushed and awaited before its values are read,
// since the results arrive on other threads.
int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Spectrum profiles: line across a two-phase spectrum image, element profile, CSV export");
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    QyrHost::Checks check;
    {
        Threading::BackgroundWorker worker("SpectrumProfiles", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        QyrHost::HostLogic logic;
        std::unique_ptr<Experiment> experiment;
        std::unique_ptr<ImageQuantificationSettingsModel> settings;
        std::unique_ptr<CubeSource> source;
        std::unique_ptr<LineProfile> line;
        std::unique_ptr<ProfileInputOperation> input;
        std::unique_ptr<ProfileSpectralFilterOperation> filter;
        std::unique_ptr<ProfileQuantificationOperation> quantification;
        std::unique_ptr<DataProcessing::PlotDisplayNode> plot;
        // Kept as variables so that the two links to the plot can be cut explicitly before either
        // end is destroyed.
        PipelineOutputConnection toPlot1, toPlot2;
        SpectrumCube* cube = nullptr;

        worker.Call([&] {
            experiment = std::make_unique<Experiment>(
                ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
            settings = std::make_unique<ImageQuantificationSettingsModel>(worker, Types::QuantificationSettingsType::SpectrumImage);
            // Iron has to be among the selected elements, because its output is fetched below by
            // atomic number 26.
            settings->GetPeriodicTableModel().SetSelectedElements({26, 29});
            auto& options = settings->GetQuantificationOptionsModel();
            // The modes on offer are set before one of them is chosen.
            options.SetAvailableQuantificationModes({Types::QuantificationMode(0), Types::QuantificationMode(1)});
            options.SetQuantificationMode(Types::QuantificationMode(0));
            // Off for the first run, so the first profile shows the sharp step the smoothed one is
            // compared with.
            options.UseSpectralFilter(false);
            source = std::make_unique<CubeSource>(*experiment);
            cube = experiment->CreateSpectrumCube(nullptr, false);
        });
        // Runs on this thread between two worker calls, so the cube is complete before the source
        // presents it to the chain.
        FillCube(*cube);
        worker.Call([&] {
            source->output.SetSpectrumCube(cube);
            // Coordinates are fractions of the image. The line runs from (0.0625, 0.625) to
            // (0.9375, 0.625), the centres of the first and last pixel of row 2, so its eight
            // points fall on one pixel centre each, four per phase.
            line = std::make_unique<LineProfile>(*experiment, Qyr::Imaging::coordinate<double>{0.5 / kWidth, 2.5 / kHeight},
                                                 Qyr::Imaging::coordinate<double>{7.5 / kWidth, 2.5 / kHeight}, 1.0, L"line");
            input = std::make_unique<ProfileInputOperation>(*experiment, worker, *line);
            input->Connect(source->output);
            filter = std::make_unique<ProfileSpectralFilterOperation>(*experiment, worker, *settings);
            filter->Connect(input->Output());
            quantification = std::make_unique<ProfileQuantificationOperation>(*experiment, worker, *settings, *line);
            quantification->DisableDebugLogging();
            plot = std::make_unique<DataProcessing::PlotDisplayNode>(worker);
            // A reference cast, so an output that is not a pipeline output would raise
            // std::bad_cast rather than give a null pointer.
            auto& iron = dynamic_cast<IPipelineOutput&>(quantification->GetOutput(26));
            toPlot1 = iron.Connect(plot->GetSink(1));
            toPlot2 = iron.Connect(plot->GetSink(2));
            // The last link to be made: the plot is already attached to the iron output, so it
            // also receives the first result.
            quantification->Connect(filter->Output());
        });
        quantification->Flush(true);
        worker.Wait();
        check.That("the profile reaches its plot within the deadline", WaitForFrames(plot->GetRetainedDataFilter(), 1));
        // Takes the profile that has reached the plot's retained-data filter as the expected one
        // and waits until the presenter shows it too, because the presenter is updated later.
        const std::vector<double> values = ShownProfile(*plot, RetainedProfile(*plot));
        QyrHost::Line("iron (Fe K) counts along the line, " + std::to_string(values.size()) + " points:" + ProfileText(values));
        bool steps = values.size() == 8;
        // Stops at the first point that breaks the pattern: point 3 must be positive, point 4 must
        // not be.
        for (std::size_t i = 0; steps && i < values.size(); ++i)
            steps = (values[i] > 0.0) == (i < 4);
        // The line crosses the iron phase for its first four points, the other phase after.
        check.That("the iron profile is positive on points 0-3 and zero on points 4-7", steps, ProfileText(values));

        // The spectral filter smooths the profile's spectra along the line; the quantification
        // follows the filtered profile.
        worker.Call([&] {
            settings->GetQuantificationOptionsModel().SetupSpectralFilter(true, {Types::SpectralFilter::Gaussian, 0.5, 3.0});
        });
        // Flushed in the direction of the data, with a wait in between: the quantification has the
        // filtered spectra to work on only after the filter has delivered them.
        filter->Flush(true);
        worker.Wait();
        quantification->Flush(true);
        worker.Wait();
        const std::vector<double> smoothed = ShownProfile(*plot, RetainedProfile(*plot));
        QyrHost::Line("with the spectral filter along the line (Gaussian, sigma 0.5):" + ProfileText(smoothed));
        // The size test comes first, so points 3 and 4 of the smoothed profile are read only if
        // they exist.
        bool smooth = smoothed.size() == 8 && smoothed[3] < values[3] && smoothed[4] > 0.0;
        // The small allowance keeps rounding on the flat parts of the profile, where neighbours
        // should be equal, from counting as a rise.
        for (std::size_t i = 1; smooth && i < smoothed.size(); ++i)
            smooth = smoothed[i] <= smoothed[i - 1] + 1e-6;
        // Smoothing along the line spreads the step: lower at point 3, iron at point 4, never rising.
        check.That("the filtered profile spreads the step and falls monotonically", smooth, ProfileText(smoothed));

        const auto folder = QyrHost::ScratchFolder() / "spectrum-profiles";
        std::filesystem::create_directories(folder);
        worker.Call([&] {
            std::ostringstream calibration;
            calibration << "calibrated: " << (plot->IsCalibrated() ? "yes" : "no") << ", pixel size " << plot->GetPixelSize()
                        << ' ' << QyrHost::Narrow(plot->GetPixelUnit());
            QyrHost::Line(calibration.str());
            plot->SetXScale(L"Position", plot->GetPixelUnit());
            // Has to precede the export, because the label becomes part of the file name that is
            // opened below.
            plot->SetSeriesLabel(L"Fe");
            // The path is a stem, not a complete name: "line" together with the label Fe becomes
            // line-Fe-Profile.csv.
            plot->Export((folder / "line").wstring(), Exporting::CSV, 1.0);
        });
        const auto file = folder / "line-Fe-Profile.csv";
        std::ifstream in(file);
        QyrHost::Line("file " + file.filename().string() + ", first lines:");
        std::string row;
        // Prints at most six lines. If the file could not be opened, getline fails at once and
        // nothing is printed; the existence check then reports it.
        for (int n = 0; n < 6 && std::getline(in, row); ++n) {
            // Drops the carriage return of a CRLF line end. The test for an empty row is needed
            // because back() on an empty string is undefined.
            if (!row.empty() && row.back() == '\r')
                row.pop_back();
            QyrHost::Line("  " + row);
        }
        check.That("the CSV export of the Fe profile exists", std::filesystem::exists(file), file.string());
        std::filesystem::remove_all(folder);

        // The links are cut first, then the operations go from the end of the chain to its start.
        // The line is released only after the quantification and the profile input, which were
        // both built with a reference to it.
        worker.Call([&] {
            toPlot1.Disconnect();
            toPlot2.Disconnect();
            quantification.reset();
            plot.reset();
            filter.reset();
            input.reset();
            line.reset();
            source.reset();
        });
        // Lets work still queued on the worker finish while the settings and the experiment exist,
        // which is why those two are released in a second call.
        worker.Wait();
        worker.Call([&] {
            settings.reset();
            experiment.reset();
        });
    }
    ::CoUninitialize();
    return check.Result();
}

// Registers the section while the program's static objects are being constructed, so that it can
// be found by its name.
const QyrHost::RegisterSection spectrumProfilesSectionRegistration(70, "spectrum-profiles", Run);

} // namespace SpectrumProfilesSection
