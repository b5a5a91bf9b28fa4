// Thin-film EDS spectra of known compositions, rendered from the atomic data as the detector records
// them (counts from its lower limit, 4.5 noise widths above zero, and its zero-energy peak; each
// frame carries the detector's record, its noise included; the lines follow the ionisation
// cross-sections the analysis is set to), are sent by the simulated spectrum source into a
// spectrum output; the spectrum quantification operation takes each through its node's EDX
// spectrum filter, the summed-spectra processing and the quantification engine. Three specimens
// (O/Si/Cu; MoS2, whose Mo L lines lie under the S K lines; CaCO3, whose C K line lies near the
// detector's lower limit), each with automatic identification and with the elements chosen by
// hand; and B4C with boron chosen by hand, whose K line lies below that limit, which the
// composition must name as not quantified. The section prints the composition that arrives on the operation's composition signal
// beside the truth, the identified lines as the element settings hold them, and the files the CSV
// export writes; every mass and atomic fraction must lie within 0.03 of the truth, every atomic
// fraction be its mass fraction over the standard atomic weight, every error lie between the
// counting bound of the sent counts and twice it, each with what the energy axis's error (1 to 2
// eV) does to the fractions (the upper bound also with what the families' line intensities 15 %
// off do to the split of families within a resolution of each other), and every exported line
// must be of the family its element was quantified by.
#include "DemoSection.h"
#include "HostExperimentParts.h"

#include "Operations/SpectroscopyInputOperations.h"
#include "Operations/SpectrumQuantificationOperation.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/Element.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/Spectrum.h"
#include "Threading/BackgroundWorker.h"

#include "BrixLib/BackgroundMethod.h"
#include "BrixLib/Simulation.h"
#include "CheckedCoCreateInstance.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "pipelinesim/SimulatedSpectrumSource.h"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Brix = Qyr::Imaging::Brix;
namespace DM = Qyr::Oskel::DataModel;
namespace Threading = Qyr::Oskel::Threading;

constexpr int g_edsChannels = 2048;

struct Specimen {
    const char* name;
    const char* folder;
    std::map<int, double> truth;   // mass fractions by atomic number
    bool automatic;                // elements identified, or chosen by hand
    // Elements with no line above the detector's lower limit: the composition names them as not
    // quantified and its fractions are those of the others.
    std::set<int> unmeasurable = {};
};

// Standard atomic weights (IUPAC, abridged), typed in: the atomic fractions' truth is the mass
// fractions' over these.
const std::map<int, double> g_standardWeights = {{5, 10.81},  {6, 12.011}, {8, 15.999}, {14, 28.085},
                                                 {16, 32.06}, {20, 40.078}, {29, 63.546}, {42, 95.95}};

std::map<int, double> AtomicFractionsOf(const std::map<int, double>& mass)
{
    double sum = 0;
    for (const auto& [z, w] : mass)
        sum += w / g_standardWeights.at(z);
    std::map<int, double> atomic;
    for (const auto& [z, w] : mass)
        atomic[z] = sum > 0 ? w / g_standardWeights.at(z) / sum : 0.0;
    return atomic;
}

// The solution X of A X = B (Gauss-Jordan with partial pivoting) for a few unknowns.
std::vector<std::vector<double>> SolveSmall(std::vector<std::vector<double>> a, std::vector<std::vector<double>> b)
{
    const std::size_t n = a.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c || a[c][c] == 0.0)
                continue;
            const double f = a[r][c] / a[c][c];
            for (std::size_t k = 0; k < n; ++k)
                a[r][k] -= f * a[c][k];
            for (std::size_t k = 0; k < b[r].size(); ++k)
                b[r][k] -= f * b[c][k];
        }
    }
    for (std::size_t r = 0; r < n; ++r)
        for (auto& v : b[r])
            v = a[r][r] != 0.0 ? v / a[r][r] : 0.0;
    return b;
}

// The least relative error any fit of the sent spectrum can give each element's intensity: the
// Cramér-Rao bound of a model in which each element's lines (all its families together) have one
// intensity each and the continuum is known, sqrt((F^-1)_ee) with F_ab = Σ g_a g_b / μ over the
// channels, g_e the element's counts in each channel and μ the counts sent (their expected values).
// The element's counts are the sent lines split into the elements rendered alone (a linear
// least-squares split, exact for a thin film). The quantification fits each family on its own and
// the continuum too, so its errors can only be larger.
std::map<int, double> CountingBound(const Brix::KfactorDb& database, const Brix::spectrum_info& axis,
                                    Brix::SimulationParameters parameters, const std::map<int, double>& rendered,
                                    const std::vector<int>& elements, const std::vector<float>& sent)
{
    parameters.backgroundCounts = 0;
    parameters.zeroPeakCounts = 0;
    const auto lines = Brix::SimulateThinFilmSpectrum(database, axis, g_edsChannels, rendered, parameters);
    std::vector<std::vector<float>> alone;
    for (const int z : elements)
        alone.push_back(Brix::SimulateThinFilmSpectrum(database, axis, g_edsChannels, {{z, rendered.at(z)}}, parameters));
    const std::size_t n = elements.size();
    std::vector<std::vector<double>> normal(n, std::vector<double>(n, 0.0)), right(n, std::vector<double>(1, 0.0));
    for (std::size_t a = 0; a < n; ++a)
        for (int j = 0; j < g_edsChannels; ++j) {
            const auto i = static_cast<std::size_t>(j);
            right[a][0] += double(alone[a][i]) * lines[i];
            for (std::size_t b = 0; b < n; ++b)
                normal[a][b] += double(alone[a][i]) * alone[b][i];
        }
    const auto shares = SolveSmall(normal, right);
    std::vector<std::vector<double>> fisher(n, std::vector<double>(n, 0.0)), identity(n, std::vector<double>(n, 0.0));
    for (std::size_t a = 0; a < n; ++a) {
        identity[a][a] = 1.0;
        for (int j = 0; j < g_edsChannels; ++j) {
            const auto i = static_cast<std::size_t>(j);
            if (!(sent[i] > 0))
                continue;
            for (std::size_t b = 0; b < n; ++b)
                fisher[a][b] += shares[a][0] * alone[a][i] * shares[b][0] * alone[b][i] / sent[i];
        }
    }
    const auto covariance = SolveSmall(fisher, identity);
    std::map<int, double> bound;
    for (std::size_t e = 0; e < n; ++e)
        bound[elements[e]] = std::sqrt(std::max(0.0, covariance[e][e]));
    return bound;
}

// What an energy axis `shift` eV off does to the elements' intensities: the sent lines recorded that
// far up and down the axis, each fitted with the elements' lines in place (weighted by the sent
// counts), half the difference of the shares found, relative to the shares in place. The errors of
// a composition whose axis is measured carry this for the axis's error (about 1.25 eV: the atomic
// data's placement of a family's lines).
std::vector<double> AxisEffect(const Brix::KfactorDb& database, const Brix::spectrum_info& axis, Brix::SimulationParameters parameters,
                               const std::map<int, double>& rendered, const std::vector<int>& elements, const std::vector<float>& sent,
                               double shift)
{
    parameters.backgroundCounts = 0;
    parameters.zeroPeakCounts = 0;
    std::vector<std::vector<float>> alone;
    for (const int z : elements)
        alone.push_back(Brix::SimulateThinFilmSpectrum(database, axis, g_edsChannels, {{z, rendered.at(z)}}, parameters));
    const std::size_t n = elements.size();
    auto sharesOf = [&](const std::vector<float>& lines) {
        std::vector<std::vector<double>> normal(n, std::vector<double>(n, 0.0)), right(n, std::vector<double>(1, 0.0));
        for (std::size_t a = 0; a < n; ++a)
            for (int j = 0; j < g_edsChannels; ++j) {
                const auto i = static_cast<std::size_t>(j);
                const double w = sent[i] > 0 ? 1.0 / sent[i] : 0.0;
                right[a][0] += w * double(alone[a][i]) * lines[i];
                for (std::size_t b = 0; b < n; ++b)
                    normal[a][b] += w * double(alone[a][i]) * alone[b][i];
            }
        return SolveSmall(normal, right);
    };
    auto moved = [&](double by) {
        Brix::spectrum_info on = axis;
        on.offset -= by;
        on.stop_energy -= by;
        return sharesOf(Brix::SimulateThinFilmSpectrum(database, on, g_edsChannels, rendered, parameters));
    };
    const auto in = sharesOf(Brix::SimulateThinFilmSpectrum(database, axis, g_edsChannels, rendered, parameters));
    const auto up = moved(shift), down = moved(-shift);
    std::vector<double> effect;
    for (std::size_t e = 0; e < n; ++e)
        effect.push_back(in[e][0] > 0 ? 0.5 * (up[e][0] - down[e][0]) / in[e][0] : 0.0);
    return effect;
}

// What the families' resolved lines (every line more than one detector width from its family's
// principal line) made `tolerance` stronger do to the elements' intensities, where another
// element's lines lie within a resolution of them (the split of Mo L and S K rests on
// molybdenum's L-beta against its L-alpha). Each family is a column of its own, as the
// quantifier fits them, and an element's intensity is that of its highest family on the axis (the
// one it is quantified by here). The lines of a span of energies are rendered by the simulator's
// begin energy (lines from it up rendered whole, none below): a family's lines lie between the
// geometric means of its principal line's energy and its neighbours', its resolved lines below
// and above one width of its principal line. Each family perturbed in turn is fitted with every
// family's lines in place (weighted by the sent counts, as AxisEffect fits), less what the same
// lines do to that family's fit alone (its k-factor, measured on the same lines, takes that up):
// per family perturbed, the relative changes of the elements' intensities.
std::vector<std::vector<double>> LineIntensityEffect(const Brix::KfactorDb& database, const Brix::spectrum_info& axis,
                                                     Brix::SimulationParameters parameters, const std::map<int, double>& rendered,
                                                     const std::vector<int>& elements, const std::vector<float>& sent,
                                                     double tolerance)
{
    parameters.backgroundCounts = 0;
    parameters.zeroPeakCounts = 0;
    const double floor = parameters.beginEnergy;
    const Brix::AtomicInfo& atomic = database.Atomic();
    // The element's lines from `begin` up, at their counts in the element's whole spectrum: the
    // simulator gives whatever it renders the line counts asked for, so the lines are scaled to the
    // whole spectrum at the channel of their highest count (where the lines below `begin` add no
    // more than a flank).
    auto simulate = [&](int z, double begin) {
        Brix::SimulationParameters p = parameters;
        p.beginEnergy = std::max(floor, begin);
        const auto r = Brix::SimulateThinFilmSpectrum(database, axis, g_edsChannels, {{z, rendered.at(z)}}, p);
        return std::vector<double>(r.begin(), r.end());
    };
    auto render = [&](int z, double begin) {
        std::vector<double> part = simulate(z, begin);
        if (!(begin > floor))
            return part;
        const std::vector<double> whole = simulate(z, floor);
        const auto at = static_cast<std::size_t>(std::max_element(part.begin(), part.end()) - part.begin());
        const double scale = part[at] > 0 ? whole[at] / part[at] : 0.0;
        for (double& v : part)
            v *= scale;
        return part;
    };
    auto minus = [](std::vector<double> a, const std::vector<double>& b) {
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] -= b[i];
        return a;
    };
    struct Family {
        std::size_t element;
        std::vector<double> lines, resolved;
    };
    std::vector<Family> families;
    std::vector<std::size_t> quantifiedBy(elements.size());
    for (std::size_t e = 0; e < elements.size(); ++e) {
        const int z = elements[e];
        std::vector<double> principal;
        for (const auto family : {Brix::M, Brix::L, Brix::K}) {
            const auto line = Brix::PrincipalLine(atomic, z, family);
            const double energy = line == Brix::NoLine ? 0.0 : atomic.EdgeEnergy(z, line);
            if (energy > floor && energy < axis.stop_energy)
                principal.push_back(energy);
        }
        for (std::size_t f = 0; f < principal.size(); ++f) {
            const double width = Brix::Sigma(principal[f], *axis.acquisition.edx);
            const double low = f == 0 ? floor : std::sqrt(principal[f - 1] * principal[f]);
            const double high = f + 1 == principal.size() ? axis.stop_energy : std::sqrt(principal[f] * principal[f + 1]);
            const auto a = render(z, low), b = render(z, principal[f] - width), c = render(z, principal[f] + width),
                       d = render(z, high);
            Family family{e, minus(a, d), minus(a, b)};
            const auto above = minus(c, d);
            for (std::size_t i = 0; i < above.size(); ++i)
                family.resolved[i] += above[i];
            quantifiedBy[e] = families.size();
            families.push_back(std::move(family));
        }
    }
    auto fit = [&](const std::vector<std::size_t>& columns, const std::vector<double>& lines) {
        std::vector<std::vector<double>> normal(columns.size(), std::vector<double>(columns.size(), 0.0)),
            right(columns.size(), std::vector<double>(1, 0.0));
        for (std::size_t a = 0; a < columns.size(); ++a)
            for (int j = 0; j < g_edsChannels; ++j) {
                const auto i = static_cast<std::size_t>(j);
                const double w = sent[i] > 0 ? 1.0 / sent[i] : 0.0;
                right[a][0] += w * families[columns[a]].lines[i] * lines[i];
                for (std::size_t b = 0; b < columns.size(); ++b)
                    normal[a][b] += w * families[columns[a]].lines[i] * families[columns[b]].lines[i];
            }
        return SolveSmall(normal, right);
    };
    std::vector<std::size_t> all(families.size());
    std::vector<double> base(static_cast<std::size_t>(g_edsChannels), 0.0);
    for (std::size_t f = 0; f < families.size(); ++f) {
        all[f] = f;
        for (std::size_t i = 0; i < base.size(); ++i)
            base[i] += families[f].lines[i];
    }
    const auto in = fit(all, base);
    std::vector<std::vector<double>> effects;
    for (std::size_t f = 0; f < families.size(); ++f) {
        std::vector<double> lines = base, own = families[f].lines;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            lines[i] += tolerance * families[f].resolved[i];
            own[i] += tolerance * families[f].resolved[i];
        }
        const auto moved = fit(all, lines);
        const double self = fit({f}, own)[0][0] - 1.0;
        std::vector<double> relative;
        for (std::size_t e = 0; e < elements.size(); ++e) {
            const std::size_t q = quantifiedBy[e];
            relative.push_back((in[q][0] > 0 ? (moved[q][0] - in[q][0]) / in[q][0] : 0.0) - (q == f ? self : 0.0));
        }
        effects.push_back(std::move(relative));
    }
    return effects;
}

// The change of fraction e from the relative changes of the intensities: f_e (d_e − Σ f_j d_j).
double FractionChange(const std::vector<double>& fractions, const std::vector<double>& relative, std::size_t e)
{
    double mean = 0;
    for (std::size_t j = 0; j < fractions.size(); ++j)
        mean += fractions[j] * relative[j];
    return std::abs(fractions[e] * (relative[e] - mean));
}

// The first-order error of fraction e from the relative errors of the intensities:
// s_e^2 = (r_e f_e (1 - f_e))^2 + sum over j != e of (r_j f_j f_e)^2.
double FractionError(const std::vector<double>& fractions, const std::vector<double>& relative, std::size_t e)
{
    double s = std::pow(relative[e] * fractions[e] * (1.0 - fractions[e]), 2);
    for (std::size_t j = 0; j < fractions.size(); ++j)
        if (j != e)
            s += std::pow(relative[j] * fractions[j] * fractions[e], 2);
    return std::sqrt(s);
}

// The combined composition table the export writes, by its published layout: for each quantified
// element (the symbol row's order) its atomic fraction, atomic error, mass fraction, mass error
// and fit error in percent, each the composition's value × 100 to the six digits written, and the
// atomic fractions the truth's within 3 percentage points.
void CheckCompositionTable(QyrHost::Checks& check, const std::filesystem::path& file, const std::string& specimen,
                           const Brix::Composition& composition, const std::map<int, double>& truthAtomic)
{
    std::ifstream in(file);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::stringstream text(line);
        for (std::string cell; std::getline(text, cell, ',');)
            cells.push_back(cell);
        rows.push_back(cells);
    }
    const std::size_t n = composition.elements.size();
    // Label, then six groups of n cells, a gap cell between groups.
    const std::size_t columns = 1 + 6 * n + 5;
    if (!check.That(specimen + " composition table has its header, unit, symbol and data rows",
                    rows.size() == 4 && rows[2].size() == columns && rows[3].size() == columns,
                    std::to_string(rows.size()) + " rows"))
        return;
    for (std::size_t e = 0; e < n; ++e) {
        const auto& c = composition.elements[e];
        const std::string symbol = DM::Element::SymbolString(c.atomicNumber);
        check.Equal(specimen + " composition table's symbol of column " + std::to_string(e + 1), symbol,
                    rows[2][1 + e]);
        const double values[] = {c.atomicFraction, c.atomicFractionError, c.massFraction, c.massFractionError, c.fitError};
        const char* names[] = {"atomic fraction", "atomic error", "mass fraction", "mass error", "fit error"};
        for (std::size_t g = 0; g < 5; ++g) {
            const std::string cell = rows[3][1 + (g + 1) * (n + 1) + e];
            const double written = std::strtod(cell.c_str(), nullptr);
            check.Near(specimen + " " + symbol + " " + names[g] + " in the composition table (%)", 100 * values[g],
                       written, 5e-6 * std::abs(100 * values[g]));
        }
        const auto expected = truthAtomic.find(c.atomicNumber);
        check.Near(specimen + " " + symbol + " atomic fraction in the composition table against the truth (%)",
                   expected == truthAtomic.end() ? 0.0 : 100 * expected->second,
                   std::strtod(rows[3][1 + (n + 1) + e].c_str(), nullptr), 3.0);
    }
}

void QuantifySpecimen(QyrHost::Checks& check, const Specimen& specimen)
{
    QyrHost::Line(std::string("specimen ") + specimen.name +
                  (specimen.automatic ? ", elements identified automatically" : ", elements chosen by hand"));
    {
        Threading::BackgroundWorker worker("EdsQuantification", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        QyrHost::HostLogic logic;
        std::unique_ptr<DM::Experiment> experiment;
        std::unique_ptr<DM::SpectrumQuantificationSettingsModel> settings;
        std::unique_ptr<DM::SpectrumQuantificationOperation> operation;
        std::unique_ptr<DM::EELSInputOperation> input;
        PipelineStandIn::SimulatedSpectrumSource source;
        ATL::CComPtr<Flumen::IPipelineSource> output;
        source.GetOutput(&output);

        std::mutex mutex;
        Brix::Composition composition;
        bool arrived = false;
        fastsignals::scoped_connection compositionChanged;
        worker.Call([&] {
            experiment = std::make_unique<DM::Experiment>(
                DM::ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
            settings = std::make_unique<DM::SpectrumQuantificationSettingsModel>(worker);
            settings->GetPeriodicTableModel().SetAutoIDEnabled(specimen.automatic);
            if (!specimen.automatic)
                for (const auto& [z, fraction] : specimen.truth)
                    settings->GetPeriodicTableModel().SetElementSelected(z, true);
            settings->GetQuantificationOptionsModel().SetBackgroundMethod(Brix::BackgroundMethod::Empirical);
            settings->GetQuantificationOptionsModel().SetBgMethodModeled(false);
            operation = std::make_unique<DM::SpectrumQuantificationOperation>(*experiment, worker, *settings);
            compositionChanged = operation->ConnectSpectrumCompositionChanged(
                [&](const Brix::Composition& value, const std::wstring&) {
                    std::lock_guard lock(mutex);
                    composition = value;
                    arrived = true;
                });
            DM::Spectrum* spectrum = experiment->CreateSpectrum();
            input = std::make_unique<DM::EELSInputOperation>(
                *experiment, worker, *spectrum, std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSource>(output));
            operation->Connect(input->Output(), 1);
        });

        // 10 eV per channel, 200 kV.
        const std::map<int, double>& rendered = specimen.truth;
        std::map<int, double> truth;
        double measurable = 0;
        for (const auto& [z, fraction] : rendered)
            if (!specimen.unmeasurable.count(z))
                measurable += fraction;
        for (const auto& [z, fraction] : rendered)
            if (!specimen.unmeasurable.count(z))
                truth[z] = fraction / measurable;
        PipelineStandIn::SimulatedEdsCalibration calibration;
        calibration.elevation = 18.0 * std::numbers::pi / 180.0;
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        PipelineStandIn::CreateEdsSpectrumInfo(calibration, g_edsChannels, &info);
        Brix::spectrum_info axis;
        axis.dispersion = calibration.dispersion;
        axis.stop_energy = g_edsChannels * calibration.dispersion;
        axis.acquisition.high_tension = calibration.highTension;
        Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
        Qyr::Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
        edx.electronic_noise = calibration.electronicNoise;
        edx.detector_preset = Qyr::Imaging::Spectrum::EdxDetectorPreset::UltraThinWindow;
        edx.detectors.front().elevation = calibration.elevation;
        axis.acquisition.edx = edx;
        const Brix::KfactorDb database{Brix::AtomicInfo()};
        Brix::SimulationParameters parameters;
        parameters.lineCounts = 2e6;
        parameters.backgroundCounts = 4e5;
        parameters.zeroPeakCounts = 4e5;
        parameters.beginEnergy = 4.5 * calibration.electronicNoise;
        worker.Call([&] {
            parameters.crossSectionMethod =
                static_cast<int>(settings->GetQuantificationOptionsModel().IonizationCrossSectionModel());
        });
        const auto counts = Brix::SimulateThinFilmSpectrum(database, axis, g_edsChannels, rendered, parameters);
        Qyr::MetadataLib::Metadata record;
        auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
        detector->DetectorName = "EDS";
        detector->Dispersion = calibration.dispersion;
        detector->OffsetEnergy = calibration.offset;
        detector->ElectronicsNoise = calibration.electronicNoise;
        detector->ElevationAngle = calibration.elevation;
        record.Detectors.push_back(std::move(detector));
        const auto metadata = Qyr::CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
        Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
        source.SendSpectrum(counts, info, metadata);

        // The engine pauses a second after each run; the composition comes on the worker.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            worker.Call([&] { operation->Flush(false); });
            worker.Wait();
            std::lock_guard lock(mutex);
            if (arrived || std::chrono::steady_clock::now() > deadline)
                break;
        }

        char text[300];
        check.That("a composition arrived within 60 s", arrived);
        // The families each element was quantified by, as the composition gives them.
        std::map<int, std::set<Brix::AtomicShellFamily>> families;
        {
            std::lock_guard lock(mutex);
            QyrHost::Line(arrived ? "composition on the operation's signal:" : "no composition arrived");
            for (const auto& constituent : composition.elements) {
                const auto expected = truth.find(constituent.atomicNumber);
                const double want = expected == truth.end() ? 0.0 : expected->second;
                std::snprintf(text, sizeof text, "  %-3s mass fraction %6.3f  (truth %5.3f)",
                              DM::Element::SymbolString(constituent.atomicNumber).c_str(), constituent.massFraction,
                              want);
                QyrHost::Line(text);
                // The rendered spectrum's mass fractions, within three percent by mass.
                check.Near(std::string(specimen.name) + " " + DM::Element::SymbolString(constituent.atomicNumber) +
                               " mass fraction",
                           want, constituent.massFraction, 0.03);
                families[constituent.atomicNumber] = constituent.families;
            }
            check.Equal("elements in the composition", truth.size(), composition.elements.size());
            // Atomic fractions: the truth's mass fractions over the standard atomic weights (within
            // 0.03, as the mass fractions), and the composition's own mass fractions over them
            // (0.4 % of themselves: the library's weights against the standard ones).
            // Their errors and those of the mass fractions: at least those of the counting bound
            // propagated to the fractions (less 3 % for rounding) with what an axis 1.25 eV off does
            // to them (less a fifth: the axis's error measured is at least that), and at most twice
            // the counting bound with what an axis 2 eV off does (fitting each family and the
            // continuum on its own, and the overlap of Mo L with S K, add up to half again here).
            const std::map<int, double> truthAtomic = AtomicFractionsOf(truth);
            std::map<int, double> reportedMass;
            std::vector<int> elements;
            std::vector<double> massFractions, atomicFractions;
            for (const auto& constituent : composition.elements) {
                reportedMass[constituent.atomicNumber] = constituent.massFraction;
                elements.push_back(constituent.atomicNumber);
                massFractions.push_back(constituent.massFraction);
                atomicFractions.push_back(constituent.atomicFraction);
            }
            const std::map<int, double> converted = AtomicFractionsOf(reportedMass);
            const std::map<int, double> bound = CountingBound(database, axis, parameters, rendered, elements, counts);
            std::vector<double> relative;
            for (const int z : elements)
                relative.push_back(bound.at(z));
            const std::vector<double> least = AxisEffect(database, axis, parameters, rendered, elements, counts, 1.0);
            const std::vector<double> most = AxisEffect(database, axis, parameters, rendered, elements, counts, 2.0);
            // The errors carry the families' line intensities (15 % either way) where another
            // element's lines lie within a resolution: allowed above.
            const auto intensities = LineIntensityEffect(database, axis, parameters, rendered, elements, counts, 0.15);
            auto intensityChange = [&](const std::vector<double>& fractions, std::size_t e) {
                double sum = 0;
                for (const auto& relative : intensities)
                    sum += std::pow(FractionChange(fractions, relative, e), 2);
                return std::sqrt(sum);
            };
            for (std::size_t e = 0; e < elements.size(); ++e) {
                const auto& constituent = composition.elements[e];
                const std::string name = std::string(specimen.name) + " " + DM::Element::SymbolString(elements[e]);
                const auto expected = truthAtomic.find(elements[e]);
                const double want = expected == truthAtomic.end() ? 0.0 : expected->second;
                const double massBound = FractionError(massFractions, relative, e);
                const double atomicBound = FractionError(atomicFractions, relative, e);
                std::snprintf(text, sizeof text,
                              "  %-3s atomic fraction %6.3f  (truth %5.3f); errors: mass %.5f, atomic %.5f  (counting "
                              "bound %.5f, %.5f; line intensities %.5f)",
                              DM::Element::SymbolString(elements[e]).c_str(), constituent.atomicFraction, want,
                              constituent.massFractionError, constituent.atomicFractionError, massBound, atomicBound,
                              intensityChange(massFractions, e));
                QyrHost::Line(text);
                check.Near(name + " atomic fraction", want, constituent.atomicFraction, 0.03);
                check.Near(name + " atomic fraction from its mass fraction", converted.at(elements[e]),
                           constituent.atomicFraction, 0.004 * converted.at(elements[e]));
                check.InRange(name + " mass error", 0.97 * std::hypot(massBound, FractionChange(massFractions, least, e)),
                              2 * std::hypot(massBound, FractionChange(massFractions, most, e), intensityChange(massFractions, e)),
                              constituent.massFractionError);
                check.InRange(name + " atomic error", 0.97 * std::hypot(atomicBound, FractionChange(atomicFractions, least, e)),
                              2 * std::hypot(atomicBound, FractionChange(atomicFractions, most, e), intensityChange(atomicFractions, e)),
                              constituent.atomicFractionError);
            }
            // Each element chosen that the detector cannot record is named with its reason, and
            // nothing is said beside the compositions of the others.
            std::set<int> unquantified;
            for (const auto& element : composition.unquantified) {
                unquantified.insert(element.atomicNumber);
                QyrHost::Line("  " + DM::Element::SymbolString(element.atomicNumber) + " not quantified: " +
                              element.reason);
            }
            for (const auto& note : composition.notes)
                QyrHost::Line("  note: " + note);
            check.That("the elements named as not quantified are those without a line above the lower limit",
                       unquantified == specimen.unmeasurable);
            check.That(specimen.unmeasurable.empty() ? "no notes beside the composition"
                                                     : "the notes say the fractions leave the unquantified out",
                       specimen.unmeasurable.empty()
                           ? composition.notes.empty()
                           : std::any_of(composition.notes.begin(), composition.notes.end(), [](const std::string& n) {
                                 return n.find("normalised without") != std::string::npos;
                             }));
        }

        worker.Call([&] {
            auto& elements = settings->GetEdsElementSettingsModel();
            std::string held;
            for (const auto& [z, fraction] : truth) {
                held += DM::Element::SymbolString(z) + ":";
                for (const auto& line : elements.GetIdentifiedLines(z))
                    held += " " + Brix::LineIdentifier(z, line, 0.0).FullLine();
                held += "  ";
            }
            QyrHost::Line("identified lines in the element settings: " + held);
        });

        const auto folder = QyrHost::ScratchFolder() / "eds-quantification" / specimen.folder;
        std::filesystem::create_directories(folder);
        worker.Call([&] {
            Qyr::Oskel::Types::ExportQuantificationSettings request;
            request.folder = folder.wstring();
            request.baseName = L"demo";
            request.mode = 1;
            request.labelHeader = L"Spectrum";
            operation->ExportSpectraCompositionAndLines(request);
        });
        {
            std::lock_guard lock(mutex);
            CheckCompositionTable(check, folder / "demo-Composition.csv", specimen.name, composition, AtomicFractionsOf(truth));
        }
        // Each exported line belongs to the family its element was quantified by and carries that
        // family's k-factor; every quantified element has its lines in the file.
        std::map<int, int> exportedLines;
        bool linesFile = false;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            QyrHost::Line("file " + entry.path().filename().string() + ":");
            const bool lines = entry.path().filename().string().find("-Lines.csv") != std::string::npos;
            linesFile = linesFile || lines;
            std::ifstream file(entry.path());
            std::string line;
            int row = 0;
            while (std::getline(file, line)) {
                QyrHost::Line("  " + line);
                if (!lines || ++row <= 2)
                    continue;
                // "Cu-Cu K-L3,<energy>,<intensity>,<absorption>,<k-factor>"
                const auto dash = line.find('-');
                const auto space = line.find(' ');
                const auto kfactor = line.rfind(',');
                if (dash == std::string::npos || space == std::string::npos || kfactor == std::string::npos)
                    continue;
                const std::string symbol = line.substr(0, dash);
                int z = 0;
                for (const auto& [number, fraction] : truth)
                    if (DM::Element::SymbolString(number) == symbol)
                        z = number;
                check.That("exported line " + line.substr(0, line.find(',')) + " is of a quantified element", z != 0);
                if (z == 0)
                    continue;
                ++exportedLines[z];
                const char family = line[space + 1];
                std::string quantified;
                for (const auto f : families[z])
                    quantified += "KLM"[static_cast<int>(f) % 3];
                check.That("exported line " + line.substr(0, line.find(',')) + " is of a family " +
                               DM::Element::SymbolString(z) + " was quantified by (" + quantified + ")",
                           quantified.find(family) != std::string::npos, std::string("family ") + family);
                check.That("k-factor of exported line " + line.substr(0, line.find(',')) + " is positive",
                           std::stod(line.substr(kfactor + 1)) > 0.0, line.substr(kfactor + 1));
            }
        }
        check.That("the export wrote a lines file", linesFile);
        for (const auto& [z, fraction] : truth)
            check.That(DM::Element::SymbolString(z) + " has exported lines", exportedLines[z] > 0);

        worker.Call([&] {
            compositionChanged.disconnect();
            operation.reset();
            input.reset();
            settings.reset();
            experiment.reset();
        });
    }
}

int EdsQuantificationRun(const QyrHost::Options&)
{
    QyrHost::Heading("EDS quantification: spectrum output, EDX spectrum filter, composition, CSV export");
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    QyrHost::Checks check;
    // 40 % O, 35 % Si, 25 % Cu; MoS2 (40.1 % S, 59.9 % Mo by mass); CaCO3 (12.0 % C, 48.0 % O,
    // 40.0 % Ca), whose C K line lies 75 eV above the detector's lower limit.
    const Specimen specimens[] = {
        {"O/Si/Cu", "osicu-identified", {{8, 0.40}, {14, 0.35}, {29, 0.25}}, true},
        {"O/Si/Cu", "osicu-chosen", {{8, 0.40}, {14, 0.35}, {29, 0.25}}, false},
        {"MoS2", "mos2-identified", {{16, 0.4006}, {42, 0.5994}}, true},
        {"MoS2", "mos2-chosen", {{16, 0.4006}, {42, 0.5994}}, false},
        {"CaCO3", "caco3-identified", {{6, 0.1200}, {8, 0.4796}, {20, 0.4004}}, true},
        {"CaCO3", "caco3-chosen", {{6, 0.1200}, {8, 0.4796}, {20, 0.4004}}, false},
        // B4C (78.3 % B, 21.7 % C by mass) with boron chosen by hand: its K line (183 eV) lies
        // below the detector's lower limit (202.5 eV), so boron is named as not quantified and
        // carbon is all of the composition.
        {"B4C", "b4c-chosen", {{5, 0.7826}, {6, 0.2174}}, false, {5}},
    };
    for (const Specimen& specimen : specimens)
        QuantifySpecimen(check, specimen);
    ::CoUninitialize();
    return check.Result();
}

const QyrHost::RegisterSection g_edsQuantificationSection(68, "eds-quantification", EdsQuantificationRun);

} // namespace
