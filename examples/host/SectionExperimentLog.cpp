// The experiment log and the series displays: an experiment's log shows the result table of a
// two-element quantification; a quantification settings model is written as the six lines of the
// application log; three image-series displays under one synchroniser follow a frame chosen in
// the first; and a camera display's detector shapes are computed from a sample
// detector-properties file.
#include "DemoSection.h"
#include "HostExperimentParts.h"

#include "DisplayCapabilities/DetectorShapeOverlayCapability.h"
#include "Displays/HtmlDisplay.h"
#include "Displays/ImageSeriesDisplay.h"
#include "Displays/SeriesSynchronizer.h"
#include "HostSimulation/SimulatedCameraDetector.h"
#include "Image/Image.h"
#include "Markers/Markers.h"
#include "Operations/FormatQuantificationSettings.h"
#include "Operations/SeriesSelectOperation.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Threading/BackgroundWorker.h"

#include "Acquisition/IAcquisition.h"
#include "BrixLib/Quantifier.h"
#include "Metadata/Metadata.h"
#include "filters/ImageData.h"

#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace HostExperimentLog {

namespace Brix = Qyr::Imaging::Brix;
namespace DM = Qyr::Oskel::DataModel;
namespace Oskel = Qyr::Oskel;
namespace Threading = Qyr::Oskel::Threading;

// A series of a fixed number of frames.
class Frames : public Oskel::Filters::IImageData
{
public:
    // The frame count is the only state. Sizes and times are computed and frames come back empty,
    // so nothing that uses this series can depend on pixel content.
    explicit Frames(unsigned int count) : m_count(count) {}
    Qyr::Imaging::size_2d<int> GetImageSize() const override { return {64, 64}; }
    unsigned int GetFrameCount() const override { return m_count; }
    std::chrono::milliseconds GetFrameTimestamp(unsigned int frame) const override
    {
        // Frames lie 100 ms apart, with frame 0 at time zero: frame 7 is at 700 ms. The lookup
        // below must use the same step; it rounds down, so 750 ms also gives frame 7.
        return std::chrono::milliseconds(100 * frame);
    }
    unsigned int GetFrameNumberFromTimestamp(std::chrono::milliseconds time) const override
    {
        return static_cast<unsigned int>(time.count() / 100);
    }
    bool SupportsFrameLookupByTimestamp() const override { return true; }
    Qyr::MetadataLib::Metadata GetMetadata(unsigned int) const override { return {}; }
    // Returns the index of the added frame, which is the count before the increment: a series of
    // 20 returns 20 and then holds 21. The frame itself is not kept.
    unsigned int AppendFrame(const Oskel::Filters::ImageFrame&) override { return m_count++; }
    Oskel::Filters::ImageFrame GetFrame(unsigned int) const override { return {}; }
    void ReplaceFrame(unsigned int, const Oskel::Filters::ImageFrame&) override {}

private:
    unsigned int m_count;
};

// The series-select operation of one detector, printing the frames it is asked for and keeping them.
class PrintingSelection : public DM::ISeriesSelectOperation
{
public:
    explicit PrintingSelection(std::string name) : m_name(std::move(name)) {}
    // Runs at once on the caller's thread, so the request is already in the list when the call
    // returns. The checks in MoveLinkedSeries read that list without waiting.
    void SelectFrameAsync(unsigned int index) override { SelectFrame(index); }
    void SelectFrame(unsigned int index) override
    {
        QyrHost::Line(m_name + ": series-select operation shows frame " + std::to_string(index));
        selected.push_back(index);
    }
    // Recorded like an exact request, so the list does not tell which of the three calls brought
    // the frame.
    void SelectNearestFrame(unsigned int index) override { SelectFrame(index); }
    long SelectFrameByTimestamp(std::chrono::milliseconds) override { return 0; }
    void TrackLastFrame() override
    {
        QyrHost::Line(m_name + ": series-select operation follows the newest frame");
        ++tracked;
    }
    void SelectLastFrame() override {}
    void Play() override {}
    void StopPlayback() override {}
    void Stop() override {}
    // The callback is dropped and an empty connection returned: nobody is told of playback, which
    // this class does not perform.
    fastsignals::connection ConnectPlayFinished(fastsignals::function<void()>) override { return {}; }
    fastsignals::connection ConnectPlayProgressChanged(fastsignals::function<void(const double&)>) override
    {
        return {};
    }

    // MoveLinkedSeries empties this after registration and then expects exactly one entry, so
    // every further request counts, even one for the same frame.
    std::vector<unsigned int> selected;   // the frames asked for, in order
    int tracked = 0;                      // how often it was told to follow the newest frame

private:
    std::string m_name;
};

// Gives the detector-shape capability a camera to measure against. The detector is the one real
// part; the other answers are empty or fixed values.
class CameraAcquisition : public Oskel::DataProcessing::AcquisitionNodes::ICameraAcquisition
{
public:
    // Points at the member below, which this object owns. The acquisition must therefore outlive
    // whatever keeps the pointer.
    Oskel::Logic::ICameraDetector* GetCameraDetector() override { return &camera; }
    Oskel::Types::CameraPreset GetSettings() override { return {}; }
    std::shared_ptr<Oskel::Pipeline::ISource> GetSource() override { return {}; }
    int GetFrameLimit() override { return 0; }
    std::string GetDisplayName() override { return "Camera"; }
    Oskel::Types::ProjectorMode GetProjectorMode() override { return Oskel::Types::ProjectorMode{2}; }
    void FinishPreRecording() override {}
    Qyr::Platform::HostSimulation::SimulatedCameraDetector camera;
};

// Positions and sizes are printed as fractions of the camera's width, at the stream's default six
// significant digits: 600 / 1024 = 0.5859375 appears as 0.585938. The exact values are compared in
// CheckShape, not through this text.
std::string Describe(const char* name, const Oskel::Types::DetectorOverlayProperties& overlay)
{
    std::ostringstream text;
    text << name << ": kind " << overlay.kind << (overlay.visible ? ", visible" : ", hidden") << ", centre ("
         << overlay.position.x << ", " << overlay.position.y << "), sizes " << overlay.dimension1 << " x "
         << overlay.dimension2;
    return text.str();
}

// A percentage as the log's table shows it, two decimals.
std::string Percent(double fraction)
{
    // Takes a fraction, not a percentage: 0.3333 gives "33.33" and 0.004 gives "0.40". snprintf
    // cuts a text that does not fit and still terminates it.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 100.0 * fraction);
    return text;
}

// Feeds one composition to the experiment's log display, reads the page back as text and compares
// its table cells with cells built from the same numbers. It touches the experiment, so Run calls
// it on the worker.
void PrintLog(QyrHost::Checks& check, DM::Experiment& experiment)
{
    // Two elements in the proportions of quartz. The atomic fractions add up to one (0.3333 +
    // 0.6667), and so do the mass fractions (0.4674 + 0.5326). Every figure within an element
    // differs, so swapped columns would show in the comparison.
    Brix::Composition composition;
    Brix::Constituent silicon;
    silicon.atomicNumber = 14;
    silicon.atomicFraction = 0.3333;
    silicon.atomicFractionError = 0.004;
    silicon.massFraction = 0.4674;
    silicon.massFractionError = 0.005;
    silicon.fitError = 0.012;
    silicon.families = {Brix::K};
    Brix::Constituent oxygen;
    oxygen.atomicNumber = 8;
    oxygen.atomicFraction = 0.6667;
    oxygen.atomicFractionError = 0.006;
    oxygen.massFraction = 0.5326;
    oxygen.massFractionError = 0.007;
    oxygen.fitError = 0.02;
    oxygen.families = {Brix::K};
    composition.elements = {silicon, oxygen};
    // The angle brackets in the name are there for the escaping check: copied raw into the page,
    // they would read as a tag and the search for "&lt;grain 1&gt;" would fail.
    experiment.GetLogDisplay().HandleSpectrumCompositionChanged(composition, L"Quartz <grain 1>");
    const std::string log = QyrHost::Narrow(experiment.GetLogDisplay().GetText().GetText());
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        QyrHost::Line("log: " + line);

    // The spectrum's name, escaped for the page, and one table row per element: its number,
    // symbol, family and the composition's fractions and errors in percent.
    check.That("the log names the spectrum, escaped", log.find("Analysis of spectrum: Quartz &lt;grain 1&gt;") != std::string::npos,
               log.substr(0, 120));
    // Cells in reading order, row by row, elements in the order they have in the composition.
    // Silicon's row is 14, Si, K, 33.33, 0.40, 46.74, 0.50, 1.20.
    std::vector<std::string> expected;
    for (const auto& [element, symbol] : {std::pair{silicon, "Si"}, std::pair{oxygen, "O"}}) {
        for (const std::string& cell :
             {std::to_string(element.atomicNumber), std::string(symbol), std::string("K"), Percent(element.atomicFraction),
              Percent(element.atomicFractionError), Percent(element.massFraction), Percent(element.massFractionError),
              Percent(element.fitError)})
            expected.push_back(cell);
    }
    std::vector<std::string> cells;
    // Takes the plain text of a td cell, with or without attributes. Header cells (th) do not
    // match, and neither does a cell with a tag inside it, so a change in the table's markup can
    // make cells vanish from the comparison.
    const std::regex cell("<td[^>]*>([^<]*)</td>");
    // The iterator refers to both the text and the expression while it walks, so both are named
    // variables that live through the loop.
    for (auto it = std::sregex_iterator(log.begin(), log.end(), cell); it != std::sregex_iterator(); ++it)
        cells.push_back((*it)[1]);
    // Puts a whole table into one string, so a single comparison catches a missing, additional or
    // misplaced cell and can show both tables in full. {"14", "Si"} becomes "14 | Si".
    auto joined = [](const std::vector<std::string>& texts) {
        std::string text;
        for (const auto& t : texts)
            text += (text.empty() ? "" : " | ") + t;
        return text;
    };
    check.Equal("the log's table cells", joined(expected), joined(cells));
}

// Registers three displays with one synchroniser, picks a frame in the first and looks at all
// three. The synchroniser is given raw pointers; it is declared last and so destroyed first,
// before the displays and operations it was given.
void MoveLinkedSeries(QyrHost::Checks& check, DM::Experiment& experiment, Threading::BackgroundWorker& worker)
{
    std::vector<std::unique_ptr<Frames>> frames;
    std::vector<std::unique_ptr<PrintingSelection>> selections;
    std::vector<std::unique_ptr<DM::ImageSeriesDisplay>> displays;
    DM::SeriesSynchronizer synchronizer;
    for (const char* name : {"HAADF", "BF", "DF"}) {
        // Twenty frames are numbered 0 to 19, so the frame 7 picked below exists in every series.
        frames.push_back(std::make_unique<Frames>(20));
        DM::Image* image = experiment.CreateImageSeries({frames.back().get()});
        // The label is widened character by character, which is right only for plain ASCII names
        // such as these three.
        displays.push_back(std::make_unique<DM::ImageSeriesDisplay>(
            experiment, worker, name, std::wstring(name, name + std::char_traits<char>::length(name)), image, 19, 0,
            true, false, Oskel::Types::ScaleBarVisibility::Visible, Oskel::Types::ScaleBarAlignment::Default,
            Oskel::Types::DataBarVisibility::Hidden, std::set<Oskel::Types::DisplayCapability>{},
            DM::DisplayView{{0.0, 0.0, 1.0}}, std::vector<Oskel::Types::Annotation>{}));
        selections.push_back(std::make_unique<PrintingSelection>(name));
        synchronizer.AddSeries(selections.back().get(), displays.back().get(), nullptr);
    }
    QyrHost::Line(std::string("three series registered, linked: ") + (synchronizer.IsLinked() ? "yes" : "no"));
    check.Equal("the series are linked", true, synchronizer.IsLinked());
    // Starts the count afresh, so that the checks below see only what the pick causes. A request
    // made during registration would otherwise be counted with it.
    for (auto& selection : selections)
        selection->selected.clear();
    QyrHost::Line("the user picks frame 7 in the HAADF display:");
    Oskel::Model::IImageSeries& haadf = *displays.front();
    // The results are read straight after this call, with no wait in between, so the other
    // displays and all three operations must have been told by the time it returns.
    haadf.FrameSelected(7);
    // displays and selections were filled in the same pass of the loop above, so one index names
    // the same series in both.
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const auto& display = displays[i];
        const std::string name = QyrHost::Narrow(display->GetLabel());
        QyrHost::Line(name + " display: frame " + std::to_string(display->GetSeriesIndex()) +
                      (display->GetTrackingLastFrame() ? ", following the newest" : ", fixed"));
        // Every linked series shows the frame picked in one of them, and stops following the newest.
        check.Equal(name + " display's frame", 7u, static_cast<unsigned int>(display->GetSeriesIndex()));
        check.Equal(name + " display follows the newest frame", false, display->GetTrackingLastFrame());
        // One request is shown as its frame number; otherwise their number is shown, as in "0
        // requests" or "2 requests". A frame asked for twice thus fails, even if both requests
        // were for frame 7.
        check.Equal(name + " operation asked once, for frame 7", std::string("7"),
                    selections[i]->selected.size() == 1 ? std::to_string(selections[i]->selected.front())
                                                        : std::to_string(selections[i]->selected.size()) + " requests");
    }
}

// An overlay against the shape it must have, in the camera's frame.
void CheckShape(QyrHost::Checks& check, const char* name, const Oskel::Types::DetectorOverlayProperties& overlay,
                std::int32_t kind, bool visible, double x, double y, double dimension1, double dimension2)
{
    const std::string what = name;
    check.Equal(what + ": kind", kind, overlay.kind);
    check.Equal(what + ": visible", visible, overlay.visible);
    // Positions and sizes are in camera widths, where one pixel is 1 / 1024, about 0.001. The
    // tolerance is far below that and allows for rounding only.
    check.Near(what + ": centre x", x, overlay.position.x, 1e-9);
    check.Near(what + ": centre y", y, overlay.position.y, 1e-9);
    check.Near(what + ": size 1", dimension1, overlay.dimension1, 1e-9);
    check.Near(what + ": size 2", dimension2, overlay.dimension2, 1e-9);
}

// Writes a settings file, lets the capability read it and compares the five outlines. Run calls
// this outside worker.Call, because it hands its own steps to the worker.
void PrintDetectorShapes(QyrHost::Checks& check, Threading::BackgroundWorker& worker)
{
    const auto folder = QyrHost::ScratchFolder() / "detector-properties";
    std::filesystem::create_directories(folder);
    // Sends system-wide INI files to the scratch folder, so the sample does not end up among the
    // machine's own settings. Qt applies the path only to QSettings objects created afterwards, so
    // this must come before the first of them.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString::fromStdString(folder.string()));
    QCoreApplication::setOrganizationName("QyrHost");
    // Qt is asked where it would look for the file instead of the path being put together here, so
    // the file written is the one those settings are read from.
    const std::string path =
        QSettings(QSettings::IniFormat, QSettings::SystemScope, "QyrHost", "DetectorOverlayProperties")
            .fileName()
            .toStdString();
    // An output stream does not create missing folders; without this the file would silently not
    // be written.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the capability is built. The backslash in the key is how QSettings writes a group in
    // an INI file: the key is Position/x.
    std::ofstream(path) << "[HAADF]\nDimension1=60\nDimension2=320\n"
                           "[BF]\nDistanceToCrossover=2\nPosition\\x=40\nDimension2=30\n"
                           "[DF]\nPresent=false\n";
    QyrHost::Line("detector-properties file " + path + ":");
    CameraAcquisition acquisition;
    std::unique_ptr<DM::DetectorShapeOverlayCapability> shapes;
    // The capability is created on the worker, and released there at the end. The lines after this
    // one use it at once, so they count on Call returning only when the work is done.
    worker.Call([&] {
        shapes = std::make_unique<DM::DetectorShapeOverlayCapability>(worker, &acquisition,
                                                                        "DetectorOverlayProperties");
    });
    QyrHost::Line(Describe("camera frame (Vemra)", shapes->m_CameraOverlay.Get()));
    QyrHost::Line(Describe("bright field", shapes->m_BfOverlay.Get()));
    QyrHost::Line(Describe("dark field", shapes->m_DfOverlay.Get()));
    QyrHost::Line(Describe("filter aperture", shapes->m_FilterApertureOverlay.Get()));
    QyrHost::Line(Describe("HAADF", shapes->m_HaadfOverlay.Get()));
    // The simulated camera is 1024 pixels wide at distance 1 from the crossover; every outline is
    // projected onto it (a detector twice as far looks half as large) and given in camera widths.
    // The file's values where it has them, the built-in outlines (Vemra 600 x 600, filter aperture
    // 20 x 20, DF 4 x 48) elsewhere.
    constexpr double width = 1024.0;
    CheckShape(check, "camera frame", shapes->m_CameraOverlay.Get(), 1, true, 0, 0, 600 / width, 600 / width);
    // At distance 2 everything is halved: the centre is 40 / 2048 = 0.01953125 and size 2 is 30 /
    // 2048, about 0.01465. The file gives no Dimension1 for this detector, and 0 is expected for
    // it.
    CheckShape(check, "bright field", shapes->m_BfOverlay.Get(), 2, true, 40 / (2 * width), 0, 0, 30 / (2 * width));
    // Present=false hides the outline, but its sizes are still expected: 4 / 1024 and 48 / 1024.
    CheckShape(check, "dark field", shapes->m_DfOverlay.Get(), 2, false, 0, 0, 4 / width, 48 / width);
    CheckShape(check, "filter aperture", shapes->m_FilterApertureOverlay.Get(), 3, true, 0, 0, 20 / width, 20 / width);
    CheckShape(check, "HAADF", shapes->m_HaadfOverlay.Get(), 4, true, 0, 0, 60 / width, 320 / width);
    // Released on the worker, and before acquisition, whose address it was given, goes out of
    // scope.
    worker.Call([&] { shapes.reset(); });
    std::filesystem::remove_all(folder);
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Experiment log, quantification settings text, linked series, detector shapes");
    QyrHost::Checks check;
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        // The inner block makes the worker and everything built on it go before CoUninitialize.
        // Within the block the worker is declared first and so is destroyed last.
        Threading::BackgroundWorker worker("ExperimentLog", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        QyrHost::HostLogic logic;
        std::unique_ptr<DM::Experiment> experiment;
        worker.Call([&] {
            experiment = std::make_unique<DM::Experiment>(
                DM::ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
            PrintLog(check, *experiment);
            // The settings the logged result was computed with: oxygen and silicon, at 200 kV.
            DM::SpectrumQuantificationSettingsModel settings(worker);
            settings.GetPeriodicTableModel().SetSelectedElements({8, 14});
            // This is a copy: the voltage set in it reaches the model only through SetMetadata. It
            // is in volts, so 200000 should be written as 200 kV.
            Qyr::MetadataLib::Metadata conditions = settings.GetMetadata();
            conditions.Optics.AccelerationVoltage = 200000.0;
            settings.SetMetadata(conditions);
            const auto lines = DM::FormatQuantificationSettings(settings);
            for (const auto& line : lines)
                QyrHost::Line("settings: " + QyrHost::Narrow(line));
            // Its title, then one line per group of settings, each as the log's reader looks for
            // it: the two elements with their lines, the voltage.
            const char* const starts[] = {"Quantification settings for Integrated Spectrum", "Elements used: O (",
                                          "Tilt: Alpha: 0 degrees", "Background correction:", "Absorption correction:",
                                          "Calibration:"};
            check.Equal("settings lines", std::size(starts), lines.size());
            // A wrong number of lines is reported above but does not end the run, so the loop
            // stops at the shorter of the two lists. rfind from position 0 can match only at the
            // start, which makes it a prefix test.
            for (std::size_t i = 0; i < std::min(std::size(starts), lines.size()); ++i)
                check.That("settings line " + std::to_string(i + 1) + " starts \"" + starts[i] + "\"",
                           QyrHost::Narrow(lines[i]).rfind(starts[i], 0) == 0, QyrHost::Show(QyrHost::Narrow(lines[i])));
            if (lines.size() >= 3) {
                // The comma in ", Si (" requires silicon to follow another element in the list, as
                // it should after oxygen.
                const std::string elements = QyrHost::Narrow(lines[1]), voltage = QyrHost::Narrow(lines[2]);
                check.That("the elements line names silicon too", elements.find(", Si (") != std::string::npos,
                           QyrHost::Show(elements));
                check.That("the conditions line gives 200 kV", voltage.find("Acceleration voltage: 200 kV") != std::string::npos,
                           QyrHost::Show(voltage));
            }
            MoveLinkedSeries(check, *experiment, worker);
        });
        PrintDetectorShapes(check, worker);
        // Left to its pointer, the experiment would be destroyed on this thread at the end of the
        // block; it is released on the worker that created it.
        worker.Call([&] { experiment.reset(); });
    }
    ::CoUninitialize();
    return check.Result();
}

// Constructing this object at program start registers Run under the section's name, so no other
// code here needs to call it.
const QyrHost::RegisterSection experimentLogSectionRegistration(88, "experiment-log", Run);

} // namespace HostExperimentLog
