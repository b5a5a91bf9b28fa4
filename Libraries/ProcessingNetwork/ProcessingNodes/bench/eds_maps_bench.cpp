// Spectra per second through the EDS image quantification node and its EDX quantification filter
// in fast mapping, over a held 256 x 256 cube of 4096 channels with about 200 counts per pixel,
// 10 elements with 2 windows each (K-alpha and K-beta), against a plain loop summing the same
// windows over the same spectra held dense in memory (16-bit counts), in the same run. And the
// full quantification (atomic fractions, the node's default settings and with the modelled
// continuum, 4 workers) of a
// 128 x 128 cube of 2048 channels at about 300 counts a pixel (two phases and a gradient of O,
// Si, Fe and Cu) against plain least squares of the same pixels over the same elements on one
// thread. Built, not run by the tests.
#include "EdsImageQuantificationNode.h"
#include "EdsMapHelpers.h"

#include "BrixLib/Simulation.h"
#include "MetadataLib/ComTypes.h"
#include "chromaline/Chromaline.h"
#include "conduvia/EdxQuantification.h"
#include "pipelinesim/SimulatedSpectrumSource.h"

#include <Eigen/Dense>

#include <atlbase.h>
#include <objbase.h>
#include <oleauto.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace EdsMapsBench {

namespace Brix = Qyr::Imaging::Brix;
namespace DP = Qyr::Oskel::DataProcessing;

// Builds two synthetic scans once each, from fixed random seeds, and keeps every scan both as an
// event list and as a dense array of counts. The event list fills a compressed cube for the node,
// while the dense array feeds the plain loop, so both sides of a comparison work on the same
// counts. Setup stays outside the timed loops: the node is configured and handed its cube first,
// and each iteration is then one Flush. All benchmarks report pixels as items, which makes their
// rates directly comparable.
constexpr long Side = 256;
constexpr long Channels = 4096;
// In eV per channel: 4096 channels reach 20480 eV, so the highest line, 10264 eV, falls in channel
// 2052, well inside the axis.
constexpr double Dispersion = 5.0;
constexpr int CountsPerPixel = 200;

// Must be the first local of a benchmark. Locals are destroyed in reverse order, so the node lets
// go of its COM objects before CoUninitialize runs.
struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

// Ten elements, Ti to Ga: K-alpha and K-beta energies (eV).
const std::vector<std::pair<int, std::pair<double, double>>>& Elements()
{
    // The position in this list matters as well as the content: Scan picks elements by index, and
    // PlainWindowLoop numbers its maps in the same order.
    static const std::vector<std::pair<int, std::pair<double, double>>> elements = {
        {22, {4510, 4932}}, {23, {4952, 5427}}, {24, {5415, 5947}}, {25, {5899, 6490}}, {26, {6404, 7058}},
        {27, {6930, 7649}}, {28, {7478, 8265}}, {29, {8048, 8905}}, {30, {8639, 9572}}, {31, {9252, 10264}}};
    return elements;
}

// Two entries per element, 20 in all, with K-beta at 0.15 against 1.0 for K-alpha. The node and
// the plain loop both take their windows from this list.
std::vector<Brix::LineIdentifier> Lines()
{
    std::vector<Brix::LineIdentifier> lines;
    for (const auto& [z, energies] : Elements()) {
        lines.emplace_back(z, 0, energies.first, 1.0);
        lines.emplace_back(z, 2, energies.second, 0.15);
    }
    return lines;
}

// The events of the whole scan (x, y, channel), each pixel's counts spread over the lines of
// two elements that change across the scan, and a flat background.
struct Scan {
    // Parallel arrays: entry i of the three together is one event. The scan has 256 x 256 x 200 =
    // 13,107,200 events, and coordinates and channels all fit 16 bits.
    std::vector<std::uint16_t> xs, ys, channels;
    std::vector<std::uint16_t> dense;   // Side x Side x Channels, pixel after pixel

    Scan()
    {
        // The fixed seed gives the same scan on every run with the same standard library, so
        // timings of different runs stay comparable.
        std::mt19937 random(5);
        // A standard deviation of 25 eV spreads each line over about 5 channels to either side.
        std::normal_distribution<double> width(0.0, 25.0);
        std::uniform_int_distribution<int> background(100, Channels - 1);
        // Allocates 65536 spectra of 4096 two-byte counts, 512 MiB, which stay in memory until the
        // program ends.
        dense.assign(static_cast<std::size_t>(Side) * Side * Channels, 0);
        for (long y = 0; y < Side; ++y)
            for (long x = 0; x < Side; ++x) {
                // Integer division cuts the scan into ten bands: x = 25 gives 250 / 256 = 0, x =
                // 26 gives 1 and x = 255 gives 9. Columns choose element a and rows element b, so
                // in blocks where both indices agree the two are the same element.
                const auto& a = Elements()[static_cast<std::size_t>(x * 10 / Side)].second;
                const auto& b = Elements()[static_cast<std::size_t>(y * 10 / Side)].second;
                for (int n = 0; n < CountsPerPixel; ++n) {
                    int channel = 0;
                    // Every fifth count is background, 40 of the 200 in a pixel, which leaves 160
                    // for the lines.
                    if (n % 5 == 4)
                        channel = background(random);
                    else {
                        // Odd counts go to a and even ones to b, 80 each once the background
                        // counts are taken out.
                        const auto& e = n % 2 ? a : b;
                        // Multiples of 3 take the K-beta energy. Of a pixel's 160 line counts that
                        // makes 54 K-beta and 106 K-alpha.
                        const double energy = (n % 3 ? e.first : e.second) + width(random);
                        // The conversion truncates, so 6404 eV gives 1280.8 and lands in channel
                        // 1280. The clamp keeps any outlier of the normal distribution inside the
                        // array.
                        channel = std::clamp(static_cast<int>(energy / Dispersion), 0, static_cast<int>(Channels - 1));
                    }
                    xs.push_back(static_cast<std::uint16_t>(x));
                    ys.push_back(static_cast<std::uint16_t>(y));
                    channels.push_back(static_cast<std::uint16_t>(channel));
                    // Row after row, with the channel running fastest. A pixel has 200 counts in
                    // total, so a 16-bit entry cannot overflow.
                    ++dense[(static_cast<std::size_t>(y) * Side + static_cast<std::size_t>(x)) * Channels + static_cast<std::size_t>(channel)];
                }
            }
    }
};

const Scan& TheScan()
{
    // Built on the first call and shared afterwards. Both fast-mapping benchmarks call this before
    // their timed loop, so building the scan is not measured.
    static const Scan scan;
    return scan;
}

// A held cube of `side` x `side` pixels and `channels` channels on the calibration `info`, with
// the events (x, y, channel) of a scan.
ATL::CComPtr<Chromaline::ICompressedSpectrumImage> CubeOf(long side, long channels, Chromaline::ISpectrumInfo* info,
                                                         const std::vector<std::uint16_t>& xs, const std::vector<std::uint16_t>& ys,
                                                         const std::vector<std::uint16_t>& bins)
{
    ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
    CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL, __uuidof(Chromaline::ISpectrumImageFactory),
                     reinterpret_cast<void**>(&factory));
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::ISize2DInt),
                     reinterpret_cast<void**>(&size));
    size->put_Width(side);
    size->put_Height(side);
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
    factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, channels, size, info, VARIANT_FALSE, &cube);
    const auto count = static_cast<ULONG>(xs.size());
    // The first dimension of a SAFEARRAY varies fastest in memory. With the events as the first
    // dimension, all x values lie together, then all y values, then all channels.
    SAFEARRAYBOUND bounds[2] = {{count, 0}, {3, 0}};
    SAFEARRAY* array = ::SafeArrayCreate(VT_UI2, 2, bounds);
    void* raw = nullptr;
    ::SafeArrayAccessData(array, &raw);
    auto* data = static_cast<std::uint16_t*>(raw);
    // Event i has its x at data[i], its y at data[count + i] and its channel at data[2 * count +
    // i]. The three vectors must therefore have the same length, since count is taken from xs
    // alone.
    std::memcpy(data, xs.data(), count * sizeof(std::uint16_t));
    std::memcpy(data + count, ys.data(), count * sizeof(std::uint16_t));
    std::memcpy(data + 2 * count, bins.data(), count * sizeof(std::uint16_t));
    ::SafeArrayUnaccessData(array);
    // The length counts array elements, not events, hence three per event. The access lock is
    // given back before the call, and the array is destroyed only after it.
    cube->AddEvents(array, static_cast<LONG>(3 * count));
    ::SafeArrayDestroy(array);
    return cube;
}

// Sets only the dispersion on the spectrum info; NodeFastMapping gives the node the same value,
// with offset 0, through SetEnergyCalibration.
ATL::CComPtr<Chromaline::ICompressedSpectrumImage> Cube()
{
    ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
    CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL, __uuidof(Chromaline::ISpectrumImageFactory),
                     reinterpret_cast<void**>(&factory));
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Dispersion(Dispersion);
    const auto& scan = TheScan();
    return CubeOf(Side, Channels, info, scan.xs, scan.ys, scan.channels);
}

// The same energy axis as the cube's, in the form ComputeFastMappingWindows takes, ending at 5 x
// 4096 = 20480 eV.
Qyr::Imaging::Spectrum::spectrum_info Axis()
{
    Qyr::Imaging::Spectrum::spectrum_info info;
    info.dispersion = Dispersion;
    info.stop_energy = Dispersion * Channels;
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    info.acquisition.edx = edx;
    return info;
}

void NodeFastMapping(benchmark::State& state)
{
    Mta mta;
    DP::EdsImageQuantificationNode node;
    std::vector<Brix::EnabledFamily> families;
    for (const auto& [z, energies] : Elements())
        families.push_back({z, Brix::K, true});
    node.SetEnergyCalibration(0.0, Dispersion);
    node.SetOutputFamilies(families);
    node.SetEnergyLines(Lines());
    node.ApplySettings();
    // The node is fully configured and its settings applied before the cube arrives, so the loop
    // below times nothing but Flush on a held cube.
    node.GetFilter()->TakeCube(Cube(), nullptr);
    for (auto _ : state)
        node.Flush(false);
    // Counts 65536 items per iteration, which makes the reported item rate spectra per second.
    state.SetItemsProcessed(state.iterations() * Side * Side);
}

void PlainWindowLoop(benchmark::State& state)
{
    const auto& scan = TheScan();
    // Windows are computed once, outside the timing, from the same line list the node receives.
    const auto windows = DP::ComputeFastMappingWindows(Lines(), 5.0, Axis(), Qyr::Imaging::Fit(), 0.0);
    std::vector<std::vector<DP::ChannelWindow>> elements;
    for (const auto& [z, energies] : Elements()) {
        const auto found = windows.find(z);
        // An element without windows still gets an empty list, so index e keeps matching
        // Elements(); its map is then all zeros.
        elements.push_back(found == windows.end() ? std::vector<DP::ChannelWindow>{} : found->second);
    }
    std::vector<std::vector<float>> maps(elements.size(), std::vector<float>(static_cast<std::size_t>(Side) * Side));
    for (auto _ : state) {
        for (std::size_t p = 0; p < static_cast<std::size_t>(Side) * Side; ++p) {
            const std::uint16_t* spectrum = scan.dense.data() + p * Channels;
            for (std::size_t e = 0; e < elements.size(); ++e) {
                double sum = 0;
                for (const auto& w : elements[e])
                    for (std::int32_t c = w.first; c <= w.last; ++c)
                        sum += spectrum[c];
                maps[e][p] = static_cast<float>(sum);
            }
        }
        // Together with ClobberMemory this makes the compiler treat the maps as read, so it cannot
        // drop the summing loop.
        benchmark::DoNotOptimize(maps.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Side * Side);
}

// Real time is used because the default CPU time covers only the benchmark's own thread and would
// leave out work done on others.
BENCHMARK(NodeFastMapping)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainWindowLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- full quantification --------------------------------------------------------------------

constexpr long MapSide = 128;
constexpr long MapChannels = 2048;
// The mean of a Poisson distribution, so single pixels hold somewhat more or fewer events.
constexpr double MapCounts = 300;
// The order fixes the matrix columns in PlainLeastSquaresPerPixel, where oxygen is column 0.
const std::vector<int> MapElements = {8, 14, 26, 29};

// Single origin of the calibration: MapAxis and MapCube both read it, so the plain fit and the
// cube share one energy axis.
PipelineStandIn::SimulatedEdsCalibration MapCalibration()
{
    return {};   // 10 eV a channel from 0, 200 kV, 45 eV noise
}

Qyr::Imaging::Spectrum::spectrum_info MapAxis()
{
    const auto calibration = MapCalibration();
    Qyr::Imaging::Spectrum::spectrum_info info;
    info.dispersion = calibration.dispersion;
    info.offset = calibration.offset;
    info.stop_energy = calibration.offset + calibration.dispersion * MapChannels;
    info.acquisition.high_tension = calibration.highTension;
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    // The defaults must come first: they would overwrite the values set below, and
    // detectors.front() needs at least one detector in the list.
    Qyr::Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
    edx.electronic_noise = calibration.electronicNoise;
    edx.detector_preset = static_cast<Qyr::Imaging::Spectrum::EdxDetectorPreset::type>(calibration.preset);
    edx.detectors.front().elevation = calibration.elevation;
    info.acquisition.edx = edx;
    return info;
}

// Every pixel's events: the expected spectrum of its place (an oxide phase left, a metal phase
// right, each with a gradient from top to bottom) at MapCounts counts, sampled event by event.
struct MapScan {
    std::vector<std::uint16_t> xs, ys, channels;
    std::vector<std::uint16_t> dense;   // MapSide x MapSide x MapChannels, pixel after pixel

    MapScan()
    {
        const Brix::KfactorDb db{Brix::AtomicInfo()};
        Brix::SimulationParameters p;
        // Only the ratio of the two matters for the scan, three parts lines to one part
        // background, because the sampling below divides out the total.
        p.lineCounts = 0.75;
        p.backgroundCounts = 0.25;
        const auto axis = MapAxis();
        // Two pairs, the left phase's top and bottom followed by the right phase's. The fractions
        // of each entry sum to 1.
        const std::vector<std::map<int, double>> phases = {{{8, 0.45}, {14, 0.40}, {26, 0.15}},
                                                           {{8, 0.30}, {14, 0.20}, {26, 0.45}, {29, 0.05}},
                                                           {{26, 0.60}, {29, 0.40}},
                                                           {{26, 0.20}, {29, 0.70}, {14, 0.10}}};
        std::vector<std::vector<double>> spectra;
        for (const auto& phase : phases) {
            const auto s = Brix::SimulateThinFilmSpectrum(db, axis, MapChannels, phase, p);
            spectra.emplace_back(s.begin(), s.end());
        }
        std::mt19937 random(11);
        dense.assign(static_cast<std::size_t>(MapSide) * MapSide * MapChannels, 0);
        std::vector<double> cumulative(MapChannels);
        for (long y = 0; y < MapSide; ++y)
            for (long x = 0; x < MapSide; ++x) {
                // Runs from 0 in the top row to exactly 1 in the bottom row, y = 127, so both end
                // compositions occur unmixed.
                const double t = static_cast<double>(y) / (MapSide - 1);
                // Picks the first entry of a pair: columns 0 to 63 blend spectra 0 and 1, the
                // others spectra 2 and 3.
                const std::size_t phase = x < MapSide / 2 ? 0 : 2;
                double total = 0;
                for (long c = 0; c < MapChannels; ++c) {
                    // The running sum serves as an unnormalised distribution function; its last
                    // value is the upper limit of the uniform draw.
                    total += (1 - t) * spectra[phase][static_cast<std::size_t>(c)] + t * spectra[phase + 1][static_cast<std::size_t>(c)];
                    cumulative[static_cast<std::size_t>(c)] = total;
                }
                std::poisson_distribution<int> count(MapCounts);
                std::uniform_real_distribution<double> uniform(0.0, total);
                for (int n = count(random); n > 0; --n) {
                    // Finds the first channel whose running sum exceeds the draw. With sums 2, 2,
                    // 5 a draw of 1.5 gives channel 0 and a draw of 2 gives channel 2, so a
                    // channel that adds nothing is never hit.
                    const auto channel = std::upper_bound(cumulative.begin(), cumulative.end(), uniform(random)) - cumulative.begin();
                    // A draw that rounding brings up to the total would find the end, index 2048;
                    // it is put in the last channel instead.
                    const auto c = std::min<long>(static_cast<long>(channel), MapChannels - 1);
                    xs.push_back(static_cast<std::uint16_t>(x));
                    ys.push_back(static_cast<std::uint16_t>(y));
                    channels.push_back(static_cast<std::uint16_t>(c));
                    ++dense[(static_cast<std::size_t>(y) * MapSide + static_cast<std::size_t>(x)) * MapChannels + static_cast<std::size_t>(c)];
                }
            }
    }
};

const MapScan& TheMapScan()
{
    static const MapScan scan;
    return scan;
}

ATL::CComPtr<Chromaline::ICompressedSpectrumImage> MapCube()
{
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    PipelineStandIn::CreateEdsSpectrumInfo(MapCalibration(), MapChannels, &info);
    const auto& scan = TheMapScan();
    return CubeOf(MapSide, MapChannels, info, scan.xs, scan.ys, scan.channels);
}

// The node's default settings (no background); with `modelled` the modelled continuum instead.
void FullQuantification(benchmark::State& state, bool modelled)
{
    Mta mta;
    // The worker count is set outside the node and outlives it, so the last line of this function
    // puts it back to 0 for the next benchmark.
    PipelineStandIn::SetQuantificationWorkers(4);
    DP::EdsImageQuantificationNode node;
    std::vector<Brix::EnabledFamily> families;
    for (const int z : MapElements)
        families.push_back({z, Brix::K, true});
    node.SetQuantificationUnits(DP::AtomicFractions);
    node.SetOutputFamilies(families);
    if (modelled)
        node.SetBackgroundCorrection(2, false, {}, 2);
    node.ApplySettings();
    node.GetFilter()->TakeCube(MapCube(), nullptr);
    for (auto _ : state)
        node.Flush(false);
    state.SetItemsProcessed(state.iterations() * MapSide * MapSide);
    // Read after the loop and reported as it stands, neither per second nor per iteration.
    state.counters["own pixels"] = static_cast<double>(PipelineStandIn::QuantifiedOnTheirOwn());
    PipelineStandIn::SetQuantificationWorkers(0);
}

// BENCHMARK registers a function that takes only the state, so this wrapper and the next fix the
// background choice.
void NodeFullQuantification(benchmark::State& state)
{
    FullQuantification(state, false);
}

void NodeFullQuantificationModelled(benchmark::State& state)
{
    FullQuantification(state, true);
}

// The elements' K families rendered on the axis beside two Kramers terms, one HouseholderQR
// factorisation, one solve per pixel.
void PlainLeastSquaresPerPixel(benchmark::State& state)
{
    const auto info = MapAxis();
    const Brix::AtomicInfo atomic;
    const auto edx = *info.acquisition.edx;
    const Brix::KfactorDb db(atomic);
    // One column per element plus the two continuum terms, which gives a 2048 x 6 matrix.
    const auto k = static_cast<Eigen::Index>(MapElements.size()) + 2;
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(MapChannels, k);
    std::vector<float> column(MapChannels);
    Eigen::Index c = 0;
    for (const int z : MapElements) {
        // All K lines of one element are rendered into this buffer, so it is cleared between
        // elements.
        std::fill(column.begin(), column.end(), 0.0f);
        for (int line = 0; line < Brix::EDX_LineCount; ++line)
            if (Brix::toFamily(line) == Brix::K && atomic.RadiativePartitioningFunction(z, line) > 0.001) {
                const double e = atomic.EdgeEnergy(z, line), s = Brix::Sigma(e, edx);
                // The height is weight x dispersion / (sqrt(2 pi) x s), so the peak's channels sum
                // to about the line's weight, however wide the peak is.
                Brix::render_peak(atomic, column, MapChannels, info.offset, info.dispersion,
                                  {e, atomic.RadiativePartitioningFunction(z, line) * info.dispersion / (Brix::PeakParameters::sq_2pi * s), s},
                                  edx, false);
            }
        for (long j = 0; j < MapChannels; ++j)
            a(j, c) = column[static_cast<std::size_t>(j)];
        ++c;
    }
    const double e0 = info.acquisition.high_tension;
    for (long j = 0; j < MapChannels; ++j) {
        // The channel's centre: with 10 eV channels from 0, channel 0 lies at 5 eV.
        const double e = info.offset + (j + 0.5) * info.dispersion;
        // The cut at 200 eV keeps the 1/e term from growing steeply near zero. On this axis
        // channels 0 to 19 stay 0, and channel 20, at 205 eV, is the first with a value.
        const double kramers = e > 200 ? (e0 - e) / e * db.DetectorEfficiency(e, edx) : 0.0;
        a(j, c) = kramers;
        // The same curve times e / e0, so the fit can tilt the continuum as well as scale it.
        a(j, c + 1) = kramers * e / e0;
    }
    // The matrix is the same for every pixel, so it is factorised once before the timing; the loop
    // measures only the solves.
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(a);
    const auto& scan = TheMapScan();
    Eigen::VectorXd y(MapChannels);
    std::vector<double> first(static_cast<std::size_t>(MapSide) * MapSide);
    for (auto _ : state) {
        for (std::size_t p = 0; p < static_cast<std::size_t>(MapSide) * MapSide; ++p) {
            const std::uint16_t* spectrum = scan.dense.data() + p * MapChannels;
            for (long j = 0; j < MapChannels; ++j)
                y(j) = spectrum[j];
            // An unweighted fit without bounds, so coefficients can come out negative. Only the
            // first is stored, which is enough to keep the solve from being optimised away.
            const Eigen::VectorXd x = qr.solve(y);
            first[p] = x(0);
        }
        benchmark::DoNotOptimize(first.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MapSide * MapSide);
}

BENCHMARK(NodeFullQuantification)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NodeFullQuantificationModelled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainLeastSquaresPerPixel)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace EdsMapsBench

BENCHMARK_MAIN();
