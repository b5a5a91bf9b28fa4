// Plot displays: a synthetic quantification output hands two quantified spectra to a spectrum
// display whose recording views (standing in for the document window) print what they receive;
// an energy window is placed and prints the count statistics of both spectra; a background window
// added on the display is pushed into the quantification options; the spectra are exported to
// one CSV file, whose name is printed. Then a plot display shows two profiles fed through the
// pipeline and exports them to one CSV file, whose columns are printed.

#include "DemoSection.h"
#include "HostExperimentParts.h"

#include "Displays/PlotDisplay.h"
#include "Displays/SpectrumDisplay.h"
#include "Experiment/Experiment.h"
#include "InputNodes.h"
#include "Pipeline/PatternAcquisitionBuffer.h"
#include "Exporting/PlotExport.h"
#include "Operations/Operation.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/SpectrumWindows.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/QuantifiedSpectrum.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/Markers.h"
#include "presenters/PlotDisplay.h"
#include "presenters/SpectrumDisplay.h"

#include "motifset/Motifset.h"

#include <QColor>
#include <QCoreApplication>
#include <QObject>

#include <objbase.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace PlotDisplaysSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

// A view that prints the calls it receives and keeps no plot or marker. The printed words are not
// always the method names: AddPlot prints AddSeries and Close prints ModelDestroyed, so search the
// output by the text passed to Note.
class PlotView : public QObject, public View::IPlotDisplay
{
public:
    // The name prefixes each printed line, which tells the spectrum display's plot view from the
    // profile display's.
    explicit PlotView(std::string name = "plot view") : m_name(std::move(name)) {}
    void Note(const std::string& call) { QyrHost::Line(m_name + ": " + call); }
    void AddPlot(std::shared_ptr<Presenter::IPlotPresenter>) override { Note("AddSeries"); }
    void RemovePlot(std::shared_ptr<Presenter::IPlotPresenter>) override { Note("RemoveSeries"); }
    void Close() override { Note("ModelDestroyed"); }
    void PhysicalScaleUnavailable() override { Note("PhysicalScaleUnavailable"); }
    void SetScale(bool physical, const std::wstring& unit, double factor) override
    {
        std::ostringstream text;
        text << "SetXScale " << (physical ? "physical" : "pixels") << " " << QyrHost::Narrow(unit) << " " << factor;
        Note(text.str());
    }
    // From here to AddRangeMarker the calls are accepted and leave no trace in the output.
    void SetAxisLabels(bool, const std::wstring&, const std::wstring&) override {}
    void SetLegendVisible(bool) override {}
    void ZoomToFit() override {}
    void AddPositionMarker(std::shared_ptr<Presenter::PositionMarker>) override {}
    void AddRangeMarker(std::pair<double, double>, bool) override {}
    // An export error is only printed; it fails no check by itself. The section notices a failed
    // export by looking at the file.
    void ShowExportError(const std::wstring& message) override { Note("ShowError " + QyrHost::Narrow(message)); }

private:
    std::string m_name;
};

// Prints the coming and going of background windows and ignores the other calls. The markers
// passed in are not kept.
class SpectrumView : public QObject, public View::ISpectrumDisplay
{
public:
    void AddBackgroundWindow(std::shared_ptr<Presenter::RangeMarker>) override
    {
        QyrHost::Line("spectrum view: AttachBackgroundWindow");
    }
    void RemoveBackgroundWindow(std::shared_ptr<Presenter::RangeMarker>) override
    {
        QyrHost::Line("spectrum view: DetachBackgroundWindow");
    }
    void ClearEnergyWindows() override {}
    void AddPositionMarkerAt(double) override {}
    void AddEnergyWindow(std::pair<double, double>) override {}
};

// Besides printing, this view keeps the statistics it was last given, which Run then compares with
// values computed directly from the ramps.
class RangeView : public QObject, public View::IRangeMarker
{
public:
    void SetRange(const std::pair<double, double>& range) override
    {
        std::ostringstream text;
        text << "energy window view: SetRange " << range.first << " " << range.second;
        QyrHost::Line(text.str());
    }
    void SetSpectraStatistics(const Types::SpectraStatistics& statistics) override
    {
        QyrHost::Line("energy window view: SetCountStatistics, " + std::to_string(statistics.size()) + " spectra");
        // Each call replaces the earlier statistics. Until the first call the list is empty, so
        // Run's check for two spectra fails if nothing was delivered.
        last = statistics;
        for (const auto& entry : statistics) {
            std::ostringstream text;
            const auto& s = entry.statistics;
            text << "  [" << s.rangeStart << ", " << s.rangeEnd << "] eV: min " << s.minimumCount << ", max "
                 << s.maximumCount << ", total " << s.totalCount << ", mean " << s.mean << ", sd "
                 << s.standardDeviation;
            QyrHost::Line(text.str());
        }
    }
    Types::SpectraStatistics last;   // the statistics last shown
};

// An operation that does no work. It serves as the owner that the spectrum output and both profile
// outputs need at construction, so it has to outlive them.
class SyntheticQuantification : public Operation
{
public:
    explicit SyntheticQuantification(Experiment& experiment) : Operation(experiment) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
};

// A quantification output whose spectra the section makes.
class SyntheticOutput : public QuantifiedSpectrumOutput
{
public:
    using QuantifiedSpectrumOutput::QuantifiedSpectrumOutput;
    // An index with no entry yields an empty list, and operator[] adds that entry to the map. The
    // pointers do not own the spectra; Run's vector does.
    std::vector<QuantifiedSpectrum*> GetSpectra(int index) override { return spectra[index]; }
    std::map<int, std::vector<QuantifiedSpectrum*>> spectra;
};

// A ramp of 100 channels of 10 eV, scaled.
DataProcessing::SharedSpectrum Ramp(float scale)
{
    std::vector<float> values(100);
    // Channel i holds scale x (i + 1): with scale 2, channel 10 (100 eV) holds 22. Run's expected
    // statistics repeat this formula, so the two must change together.
    for (int i = 0; i < 100; ++i)
        values[static_cast<std::size_t>(i)] = scale * static_cast<float>(i + 1);
    Qyr::Imaging::Spectrum::spectrum_ref ref;
    // The reference only borrows the vector's storage, which ends with this function.
    ref.data = values.data();
    ref.encoding = Qyr::Imaging::Spectrum::Float32;
    ref.bin_count = 100;
    ref.info.dispersion = 10.0;
    ref.info.offset = 0.0;
    // 100 channels of 10 eV from offset 0 end at 1000 eV; a change to the channel count or the
    // dispersion has to be carried over here.
    ref.info.stop_energy = 1000.0;
    return DataProcessing::SharedSpectrum(ref);
}

// Describes the detector that goes with the ramps. Its dispersion and offset repeat those set in
// Ramp and have to stay in step with them.
Qyr::MetadataLib::Metadata EdsRecord()
{
    Qyr::MetadataLib::Metadata record;
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    detector->DetectorName = "EDS";
    detector->BeginEnergy = 0;
    detector->Dispersion = 10.0;
    detector->OffsetEnergy = 0.0;
    detector->ElectronicsNoise = 30.0;
    detector->Enabled = true;
    // The record takes over the detector, so its fields have to be filled in before this line.
    record.Detectors.push_back(std::move(detector));
    return record;
}

// Runs the Qt events pending for the calling thread, which lets calls queued to the views arrive.
// Handling one event can post another, hence several passes. It does not wait: work still under
// way on another thread is not covered.
void Deliver()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// A one-dimensional pattern (a profile) of the values, as the profile operations send them.
ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> Pattern(const std::vector<double>& values)
{
    ATL::CComPtr<Motifset::IPositionsList> positions;
    ATL::CComPtr<Motifset::IPatternDefinition> definition;
    ATL::CComPtr<Motifset::IPatternFactory> factory;
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer;
    // The first class that cannot be created ends the chain, and the caller gets an empty pointer.
    if (FAILED(positions.CoCreateInstance(Motifset::CLSID_PositionsList)) ||
        FAILED(definition.CoCreateInstance(Motifset::CLSID_PatternDefinition)) ||
        FAILED(factory.CoCreateInstance(Motifset::CLSID_PatternFactory)))
        return nullptr;
    // The definition carries one position per value, and the loop below writes exactly that many
    // elements.
    positions->put_Count(static_cast<LONG>(values.size()));
    definition->SetPositions(positions, 0, 0, 0, 1);
    if (FAILED(factory->CreateBuffer(2, 32, definition, &buffer)))
        return nullptr;
    auto view = DataProcessing::CreatePatternAcquisitionBuffer(buffer);
    // The values are narrowed to float. The small whole numbers used here survive that exactly, so
    // the CSV checks can compare without a tolerance.
    for (std::size_t i = 0; i < values.size(); ++i)
        view->Data<float>()[i] = static_cast<float>(values[i]);
    return buffer;
}

// A profile output fed through its own input node.
struct ProfileFeed {
    explicit ProfileFeed(Operation& owner) : output(std::make_unique<ProfileOutput>(owner))
    {
        // Both members are already built when the body runs, so input can supply the source
        // although it is declared after output.
        static_cast<IPipelineOutput&>(*output).SetSource(input.GetSource(1));
    }
    std::unique_ptr<ProfileOutput> output;
    DataProcessing::ProfileInputNode input;
};

// A plot display with two profiles, exported to one CSV file: true when the file has the
// columns of both.
void ExportTwoProfiles(QyrHost::Checks& check, Threading::BackgroundWorker& worker, Experiment& experiment, Operation& owner)
{
    PlotDisplay* plot = nullptr;
    // The next lines use plot at once, so this relies on Call returning only after the lambda has
    // run on the worker. Later calls that fill locals by reference rely on the same.
    worker.Call([&] { plot = experiment.CreatePlotDisplay(L"Profiles", 1, true, "profiles"); });
    PlotView view("profile plot view");
    plot->Presenter()->GetViewSource().AttachView(view);
    ProfileFeed line(owner);
    ProfileFeed arc(owner);
    QyrHost::Line("connecting two profiles: \"Line\" and \"Arc\"");
    worker.Call([&] {
        // The label given here becomes the column's heading in the CSV, and the order of the two
        // calls matches the column order checked below.
        plot->Connect(*line.output, L"Line", true, QColor(Qt::red), true);
        plot->Connect(*arc.output, L"Arc", true, QColor(Qt::blue), true);
    });
    Deliver();
    // The profiles are pushed after the outputs are connected. The second holds ten times the
    // first, so swapped columns would show in the checks.
    line.input.PushProfile(Pattern({1, 2, 3, 4}), nullptr);
    arc.input.PushProfile(Pattern({10, 20, 30, 40}), nullptr);

    // The nodes take the profiles up on their own threads: export until the file holds both.
    const auto base = QyrHost::ScratchFolder() / "profiles";
    const auto file = std::filesystem::path(base.string() + ".csv");
    std::vector<std::string> lines;
    // A steady clock is used so that a change of the system time can neither cut the wait short
    // nor stretch it.
    const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Removing the file first means that whatever is read next was written by this attempt. A
        // missing file is no error here.
        std::filesystem::remove(file);
        worker.Call([&] { plot->Export(base.wstring(), Exporting::CSV, {}); });
        lines.clear();
        std::ifstream in(file);
        for (std::string row; std::getline(in, row);) {
            // Stripping the line ends lets the header be compared as exact text.
            while (!row.empty() && (row.back() == '\r' || row.back() == ' '))
                row.pop_back();   // the writer ends its lines as the platform's text files do
            lines.push_back(row);
        }
        // More than four lines means the three header lines and at least two positions. The full
        // count of seven is checked afterwards.
        if (lines.size() > 4)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Deliver();
    const bool written = lines.size() > 4;
    if (written) {
        QyrHost::Line("exported " + file.string() + " (" + std::to_string(lines.size()) + " lines)");
        // Shows the three header lines and the first position.
        for (std::size_t i = 0; i < lines.size() && i < 4; ++i)
            QyrHost::Line("  " + lines[i]);
    } else {
        QyrHost::Line("the profile export wrote no complete file");
    }
    // The checks below work on the lines already in memory, so the file can go now, whether or not
    // the export succeeded.
    std::filesystem::remove(file);
    // The plot is disconnected and removed while the feeds and the view, all locals of this
    // function, still exist. The plot pointer is not used after this.
    worker.Call([&] {
        plot->Disconnect();
        experiment.RemoveDisplay(plot);
    });
    Deliver();
    // The file read back: a header naming both profiles, then per position the two values pushed.
    check.Equal("lines of the profile CSV (3 header lines, 4 positions)", std::size_t{7}, lines.size());
    // With no lines read, the count check has already failed, and lines[0] must not be touched.
    if (!lines.empty())
        check.Equal("profile CSV header", std::string("\"Position\",\"Line\",\"Arc\""), lines[0]);
    // Data rows start at index 3. Row 3 gives k = 1 and expects 0, 1, 10; row 6 gives k = 4 and
    // expects 3, 4, 40.
    for (std::size_t i = 3; i < lines.size() && i < 7; ++i) {
        // An empty row leaves all three at -1, a value no row expects, so it cannot pass as
        // position 0.
        double position = -1, first = -1, second = -1;
        char comma = 0;
        std::istringstream row(lines[i]);
        row >> position >> comma >> first >> comma >> second;
        const double k = static_cast<double>(i - 2);
        check.Equal("profile CSV position of row " + std::to_string(i), k - 1, position);
        check.Equal("\"Line\" at position " + std::to_string(i - 3), k, first);
        check.Equal("\"Arc\" at position " + std::to_string(i - 3), 10 * k, second);
    }
}

// Model objects are created and torn down through calls on one worker thread, while the views
// belong to this thread and get their calls when Deliver runs. Failures are collected in check;
// only a failed COM start returns early.
int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Plot displays");
    std::unique_ptr<QCoreApplication> application;
    // A process can have just one QCoreApplication, so an existing one is used and the pointer
    // stays empty.
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
        // static and not locals of this block.
        static int argc = 1;
        static char name[] = "qyr-host";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    QyrHost::Checks check;
    {
        // The logic and the worker are declared before the experiment that is built on them, so
        // they outlive it.
        QyrHost::HostLogic logic;
        Threading::BackgroundWorker worker("PlotDisplays", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        static const Qyr::Imaging::Brix::AtomicInfo atomic;
        std::unique_ptr<Experiment> experiment;
        std::unique_ptr<SpectrumQuantificationSettingsModel> settings;
        std::unique_ptr<SyntheticQuantification> quantification;
        std::unique_ptr<SyntheticOutput> output;
        std::vector<std::unique_ptr<QuantifiedSpectrum>> spectra;
        // Not owned here: the experiment creates the display, and RemoveDisplay ends its use.
        SpectrumDisplay* display = nullptr;
        PlotView plotView;
        SpectrumView spectrumView;
        RangeView rangeView;
        worker.Call([&] {
            experiment = std::make_unique<Experiment>(
                ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
            settings = experiment->CreateEdsSpectrumQuantificationSettings();
            settings->GetQuantificationOptionsModel().SetBgMethodMultiPolynomial(3);
            SpectrumDisplaySettingsContext context;
            context.label = L"Spectra";
            // The display gets a plain pointer, so the settings have to stay alive until the
            // display is removed.
            context.quantificationSettings = settings.get();
            display = experiment->CreateSpectrumDisplay(context);
            quantification = std::make_unique<SyntheticQuantification>(*experiment);
            output = std::make_unique<SyntheticOutput>(*quantification);
            const wchar_t* labels[] = {L"Area 1", L"Area 2"};
            // The first spectrum gets scale 1 and the second scale 2, which the expected counts
            // below rebuild as i + 1.
            for (int i = 0; i < 2; ++i) {
                spectra.push_back(std::make_unique<QuantifiedSpectrum>(*experiment, worker, atomic));
                spectra.back()->SetSpectrum(Ramp(static_cast<float>(i + 1)), EdsRecord());
                spectra.back()->SetSeriesLabel(labels[i]);
                // The output holds plain pointers. They stay valid as the vector grows, because
                // only the unique_ptrs move and not the spectra. Index 0 is the one passed to
                // Connect below.
                output->spectra[0].push_back(spectra.back().get());
            }
        });
        // The views are attached before the output is connected, so that the calls the connection
        // causes are recorded.
        display->PlotDisplayPresenter()->GetViewSource().AttachView(plotView);
        display->SpectrumDisplayPresenter()->GetViewSource().AttachView(spectrumView);

        QyrHost::Line("connecting the quantification output (two spectra)");
        worker.Call([&] { display->Connect(*output, 0); });
        Deliver();

        QyrHost::Line("placing an energy window at [100, 300] eV");
        // As the document window does: the view makes the window's presenter and reports the window.
        auto windowPresenter = std::make_shared<Presenter::RangeMarker>();
        // The view has to be attached before the window is reported, otherwise there would be
        // nothing to record the range and the statistics.
        windowPresenter->GetViewSource().AttachView(rangeView);
        worker.Call([&] { display->EnergyWindowAdded({100.0, 300.0}, windowPresenter); });
        Deliver();
        // The counts of the two ramps (scale 1 and 2, channels of 10 eV) in [100, 300) eV, directly.
        check.Equal("spectra in the energy window's statistics", std::size_t{2}, rangeView.last.size());
        // The bound on the list's size keeps a short list from being read past its end; the check
        // above has already recorded the wrong count.
        for (std::size_t i = 0; i < rangeView.last.size() && i < 2; ++i) {
            std::vector<double> counts;
            // The upper edge is excluded, so [100, 300) covers channels 10 to 29, twenty in all.
            // The first ramp then gives counts 11 to 30, total 410 and mean 20.5; the second gives
            // 22 to 60, total 820 and mean 41.
            for (int channel = 0; channel < 100; ++channel)
                if (10.0 * channel >= 100.0 && 10.0 * channel < 300.0)
                    counts.push_back(static_cast<double>(i + 1) * (channel + 1));
            double total = 0, squares = 0;
            for (double c : counts)
                total += c, squares += c * c;
            const double mean = total / static_cast<double>(counts.size());
            const auto& got = rangeView.last[i].statistics;
            const std::string which = "spectrum " + std::to_string(i + 1) + " in [100, 300] eV: ";
            // The counts rise with the channel, so the first is the minimum and the last the
            // maximum.
            check.Near(which + "minimum", counts.front(), got.minimumCount, 1e-9);
            check.Near(which + "maximum", counts.back(), got.maximumCount, 1e-9);
            check.Near(which + "total", total, got.totalCount, 1e-6);
            check.Near(which + "mean", mean, got.mean, 1e-9);
            // The population form, dividing by the 20 channels and not by 19: for the first ramp
            // the root of 33.25, about 5.77.
            check.Near(which + "standard deviation", std::sqrt(squares / static_cast<double>(counts.size()) - mean * mean),
                       got.standardDeviation, 1e-6);
        }

        QyrHost::Line("adding a background window at [500, 600] eV");
        std::vector<Qyr::Imaging::Brix::EnergyWindow> inOptions;
        bool manual = false;
        // The window is added on the display but read from the settings within the same call, so
        // it must have reached the options by the time AddBackgroundWindow returns. The results
        // are copied out for printing on this thread.
        worker.Call([&] {
            display->AddBackgroundWindow(Qyr::Imaging::Brix::EnergyWindow{500.0, 600.0});
            inOptions = settings->GetQuantificationOptionsModel().GetBackgroundWindows();
            manual = settings->GetQuantificationOptionsModel().IsUsingUserBackgroundWindows();
        });
        Deliver();
        for (const auto& window : inOptions) {
            std::ostringstream text;
            text << "quantification options: background window [" << window.begin << ", " << window.end << "] eV"
                 << (manual ? ", manual windows" : "");
            QyrHost::Line(text.str());
        }
        check.Equal("background windows in the quantification options", std::size_t{1}, inOptions.size());
        if (!inOptions.empty()) {
            check.Equal("background window start (eV)", 500.0, static_cast<double>(inOptions[0].begin));
            check.Equal("background window end (eV)", 600.0, static_cast<double>(inOptions[0].end));
        }
        check.Equal("the options use the user's background windows", true, manual);

        // The CSV writer adds the ".csv" suffix to the path it is given.
        const auto base = QyrHost::ScratchFolder() / "spectra";
        const auto file = std::filesystem::path(base.string() + ".csv");
        worker.Call([&] { display->Export(base.wstring(), Exporting::CSV, {}); });
        Deliver();
        // Only the file's presence is tested and its size printed; its content is not compared,
        // unlike that of the profile export. A missing file counts as a failed check.
        if (std::filesystem::exists(file)) {
            QyrHost::Line("exported " + file.string() + " (" + std::to_string(std::filesystem::file_size(file)) +
                          " bytes)");
            std::filesystem::remove(file);
        } else {
            check.That("the spectra export wrote its file", false, file.string() + " is missing");
        }

        // Runs before the teardown because it borrows the same experiment and uses the synthetic
        // operation as owner of its outputs.
        ExportTwoProfiles(check, worker, *experiment, *quantification);

        // Users go before what they use: the display before its output and settings, the output
        // before the spectra it points to and the operation that owns it, and the experiment last,
        // since the others were made from it.
        worker.Call([&] {
            experiment->RemoveDisplay(display);
            output.reset();
            spectra.clear();
            quantification.reset();
            settings.reset();
            experiment.reset();
        });
        // Events still queued by the teardown are handled while the views exist; they are
        // destroyed at the end of this block.
        Deliver();
    }
    // The worker and the model objects went with the block above, so nothing declared there
    // outlives COM on this thread.
    CoUninitialize();
    return check.Result();
}

const QyrHost::RegisterSection plotDisplaysSectionRegistration(71, "plot-displays", Run);

} // namespace PlotDisplaysSection
