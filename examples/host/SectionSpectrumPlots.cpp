// A thin-film Fe-Ni spectrum rendered by the spectral library is sent by the simulated spectrum
// source into a spectrum node (filter variant). The section prints the counts the node's plot shows
// above the detector's begin energy, the merged Fe and Ni line markers the presenter builds from the
// K and L lines, the candidates the cursor read-out offers at 6.4 keV, and exports the spectrum as
// TXT and MSA.
#include "DemoSection.h"

#include "QuantifiedSpectrumPresenter.h"
#include "SpectrumNode.h"
#include "Threading/BackgroundWorker.h"

#include "BrixLib/Simulation.h"
#include "Exporting/PlotExport.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "Strings/StringConversion.h"
#include "Widgets/LineIdentifiers.h"
#include "Widgets/PlotSeries.h"
#include "Widgets/SpectrumPresenters.h"
#include "conduvia/EdxQuantification.h"
#include "pipelinesim/SimulatedSpectrumSource.h"

#include <objbase.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace SpectrumPlotsSection {

namespace Brix = Qyr::Imaging::Brix;
namespace DP = Qyr::Oskel::DataProcessing;
namespace Threading = Qyr::Oskel::Threading;

constexpr int g_channels = 2048;
// The first channel that counts as shown is 20, at exactly 200 eV; channels 0 to 19 lie below.
constexpr std::int32_t g_beginEnergy = 200;   // eV

std::string Narrow(const std::wstring& text)
{
    return Qyr::Oskel::Conversion::String::ToUtf8(text);
}

// Both numbers are passed to snprintf even if the format uses one, which the C standard allows:
// surplus arguments are ignored. Conversions must be floating-point ones such as %.0f, since both
// arguments are doubles, and text beyond 127 characters is cut off.
std::string Format(const char* format, double a, double b = 0.0)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Wires source, node and view together first, then sends a single spectrum and reads the results
// back from the node's presenter. The inner block ends before CoUninitialize, so the COM pointers
// and the worker are released while COM is still initialised.
int SpectrumPlotsRun(const QyrHost::Options&)
{
    QyrHost::Heading("Spectrum plots: EDX spectrum filter, spectrum node, markers, cursor, exports");
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    QyrHost::Checks check;
    {
        Threading::BackgroundWorker worker("SpectrumDisplay", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        const Brix::KfactorDb database{Brix::AtomicInfo()};
        auto node = std::make_unique<DP::SpectrumNode>(database, worker);
        PipelineStandIn::SimulatedSpectrumSource source;
        ATL::CComPtr<Flumen::IPipelineSource> output;
        source.GetOutput(&output);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        node->GetFilter()->get_Input(&input);
        // The connection is made before anything is sent, so the one spectrum of this section
        // finds the node already listening.
        input->Connect(output);
        Qyr::Oskel::Widgets::PlotViewReceiver view;
        // The node receives the address of a local that is declared after it and would be
        // destroyed before it. The explicit node.reset() further down ends the node while the view
        // still exists.
        node->ConnectPlotTarget(&view);

        // 60 % Fe, 40 % Ni by mass, 10 eV per channel, 200 kV.
        PipelineStandIn::SimulatedEdsCalibration calibration;
        // Converts 18 degrees to radians, about 0.314.
        calibration.elevation = 18.0 * std::numbers::pi / 180.0;
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        // The information sent with the spectrum and the axis used to simulate it are both filled
        // from the same calibration. If they differed, the plot would put the simulated peaks at
        // the wrong energies.
        PipelineStandIn::CreateEdsSpectrumInfo(calibration, g_channels, &info);
        Brix::spectrum_info axis;
        axis.dispersion = calibration.dispersion;
        // 2048 channels of 10 eV end at 20480 eV.
        axis.stop_energy = g_channels * calibration.dispersion;
        axis.acquisition.high_tension = calibration.highTension;
        Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
        Qyr::Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
        edx.electronic_noise = calibration.electronicNoise;
        // Relies on the default initialisation above having created at least one detector, as
        // front() on an empty container is undefined.
        edx.detectors.front().elevation = calibration.elevation;
        // Assigned after the noise and elevation are set, because it is a copy: later changes to
        // edx would not reach the axis. The local is used again for the widths of the line
        // markers.
        axis.acquisition.edx = edx;
        Brix::SimulationParameters parameters;
        parameters.lineCounts = 1e6;
        parameters.backgroundCounts = 2e5;
        // The pairs are atomic number and mass fraction, and the fractions add up to 1.
        const auto counts = Brix::SimulateThinFilmSpectrum(database, axis, g_channels, {{26, 0.6}, {28, 0.4}}, parameters);

        Qyr::MetadataLib::Metadata record;
        auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
        detector->DetectorName = "EDS";
        // This is how the begin energy travels to the node: through the metadata sent along with
        // the spectrum, not through a setting on the node.
        detector->BeginEnergy = g_beginEnergy;
        record.Detectors.push_back(std::move(detector));
        ATL::CComPtr<::MetadataLib::IMetadata> metadata;
        ::CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                           reinterpret_cast<void**>(&metadata));
        Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
        source.SendSpectrum(counts, info, metadata);
        // The spectrum is processed apart from this thread, so the plot is read only after the
        // node has finished its work.
        node->Wait();

        const auto presenter = node->GetPlotPresenter();
        QyrHost::Line("view announced: " + std::string(view.Calls().empty() ? "no" : "yes"));
        double shown = 0.0;
        double below = 0.0;
        std::size_t channels = 0;
        {
            // The access object and the reference into the plot's values are confined to this
            // block. Access is given up before GetCountsAt and the marker code turn to the
            // presenter again.
            const auto access = presenter->Access();
            const auto& y = access->Plot().GetDisplayPlot(0)->Y();
            channels = y.size();
            for (std::size_t i = 0; i < y.size(); ++i) {
                shown += y[i];
                // The sum in shown runs over the whole plot, including this part. It equals the
                // counts from the begin energy on only if below stays 0, which is checked
                // separately at the end.
                if (static_cast<double>(i) * calibration.dispersion < g_beginEnergy)
                    below += y[i];
            }
        }
        QyrHost::Line("plot 0: " + std::to_string(channels) + " channels, " + Format("%.0f counts above %.0f eV", shown, g_beginEnergy) +
                      Format(", %.0f below", below));
        // Two energies at the Fe and Ni K-alpha peaks, and one below the begin energy, where the
        // plot is expected to be blank.
        for (double energy : {6400.0, 7478.0, 150.0})
            QyrHost::Line(Format("counts at %.0f eV: ", energy) + std::to_string(presenter->GetCountsAt(energy)));

        // The K and L lines of Fe and Ni, with the heights the plot shows at their energies.
        std::vector<Brix::LineIdentifier> lines;
        // Gives eight identifiers, four lines for each of the two elements; the presenter groups
        // them into the markers printed below.
        for (int z : {26, 28}) {
            for (int line : {Brix::KA1, Brix::KA2, Brix::KB1, Brix::LA1}) {
                const double energy = database.Atomic().EdgeEnergy(z, line);
                // The height is taken from the plot rather than from the simulated counts, so this
                // has to come after the spectrum has arrived.
                Brix::LineIdentifier identifier(z, line, energy, static_cast<double>(presenter->GetCountsAt(energy)));
                // Uses the same detector description as the simulation, so the marker's width fits
                // the simulated peak at this energy.
                identifier.peak.width = Brix::Sigma(energy, edx);
                lines.push_back(identifier);
            }
        }
        presenter->SetLineIdentifiers(axis, lines);
        {
            // The presenter offers two kinds of access. Going through this base class yields the
            // marker list, while the plain call further up yields the plot.
            auto access = static_cast<Qyr::Oskel::Widgets::IQuantificationPresenter&>(*presenter).Access();
            for (const auto& marker : access->Get().List()) {
                QyrHost::Line("marker " + Narrow(marker.Label()) + Format(" at %.1f eV, height %.0f", marker.Energy(), marker.Height()));
                for (const auto& family : marker.Children())
                    QyrHost::Line("  " + Narrow(family.Label()) + Format(" at %.1f eV, height %.0f", family.Energy(), family.Height()));
            }
        }
        QyrHost::Line("candidates at 6.4 keV: " + Narrow(presenter->GetIdentificationText(6400.0)));

        const auto folder = QyrHost::ScratchFolder() / "spectrum-plots";
        std::filesystem::create_directories(folder);
        const Qyr::Oskel::Exporting::PlotExportLabels labels{L"Spectrum", L"Energy", L"eV", L"Intensity", L"Counts"};
        const auto txt = folder / "fe-ni.txt";
        const auto msa = folder / "fe-ni.msa";
        // The file sizes are read directly after these two calls, so each export has to be
        // complete on disk when it returns.
        node->ExportSpectrum(txt.wstring(), Qyr::Oskel::Exporting::TXT, labels);
        node->ExportSpectrum(msa.wstring(), Qyr::Oskel::Exporting::MSA, labels);
        QyrHost::Line("TXT export: " + txt.string() + " (" + std::to_string(std::filesystem::file_size(txt)) + " bytes)");
        QyrHost::Line("MSA export: " + msa.string() + " (" + std::to_string(std::filesystem::file_size(msa)) + " bytes)");
        // The files' contents are the files helper's to check: here that both were written.
        check.That("the TXT export holds data", std::filesystem::file_size(txt) > 0);
        check.That("the MSA export holds data", std::filesystem::file_size(msa) > 0);
        std::filesystem::remove_all(folder);

        // Ended here, before the view and the worker it was given, and followed by a wait so that
        // work it left behind on the worker can finish.
        node.reset();
        worker.Wait();
        // The plot shows the sent spectrum from the begin energy on, nothing below it.
        double sent = 0.0;
        // The exact complement of the test used for the plot, so a channel on the limit, such as
        // number 20, falls on the same side in both sums.
        for (std::size_t i = 0; i < counts.size(); ++i)
            if (static_cast<double>(i) * calibration.dispersion >= g_beginEnergy)
                sent += counts[i];
        check.Equal("channels of the plot", static_cast<std::size_t>(g_channels), channels);
        check.Equal("counts shown below the begin energy", 0.0, below);
        // The tolerance grows with the total: for 1,000,000 counts it is 0.5 + 1 = 1.5. It covers
        // rounding while the values are converted and added up.
        check.Near("counts shown from the begin energy on", sent, shown, 0.5 + 1e-6 * sent);
    }
    ::CoUninitialize();
    return check.Result();
}

const QyrHost::RegisterSection g_spectrumPlotsSection(69, "spectrum-plots", SpectrumPlotsRun);

} // namespace SpectrumPlotsSection

} // namespace
