// Spectra per second through EdxQuantifier (six elements, modelled background, absorption
// correction) against a plain loop that solves the same least-squares problem with a design
// matrix factorised once; and the masked sum of a 256 × 256 × 2048 uint16 cube against memcpy.
#include "BrixLib/Quantifier.h"
#include "BrixLib/Reduction.h"
#include "BrixLib/Simulation.h"
#include "thread/ThreadPool.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <thread>

namespace {

using namespace Qyr::Imaging::Brix;

constexpr int kChannels = 4096;
const std::map<int, double> kSpecimen{{8, 0.3}, {13, 0.1}, {14, 0.2}, {22, 0.1}, {26, 0.2}, {29, 0.1}};

spectrum_info BenchAxis(Qyr::Imaging::Spectrum::EdxDetectorPreset::type window = Qyr::Imaging::Spectrum::EdxDetectorPreset::UltraThinWindow)
{
    spectrum_info info;
    info.dispersion = 10.0;
    info.stop_energy = kChannels * 10.0;
    info.acquisition.high_tension = 200e3;
    info.acquisition.thickness = 50e-9;
    info.acquisition.density = 4.0;
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    Qyr::Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
    edx.detector_preset = window;
    edx.detectors.front().elevation = 0.3;
    info.acquisition.edx = edx;
    return info;
}

// Spectra of different noise, rendered through the detector window given (the record the
// quantifier reads names the ultra-thin one).
std::vector<std::vector<float>> Spectra(int count, const spectrum_info& rendered = BenchAxis())
{
    const KfactorDb db{AtomicInfo()};
    std::vector<std::vector<float>> out;
    for (int i = 0; i < count; ++i) {
        SimulationParameters p;
        p.seed = 100 + i;
        // The simulator's default detector: its escape peaks, as every recorded spectrum has them.
        out.push_back(SimulateThinFilmSpectrum(db, rendered, kChannels, kSpecimen, p));
    }
    return out;
}

// One quantifier (one set-up) for every spectrum, as a user quantifies many spectra; each of the
// 16 spectra differs in its noise, and none is quantified twice in a row.
void QuantifySpectra(benchmark::State& state, std::vector<std::vector<float>> spectra)
{
    const auto info = BenchAxis();
    EdxQuantifier::Settings settings;
    settings.backgroundMethod = 1;
    settings.beginEnergy = 200;
    settings.matrixCorrection = MatrixCorrection::Absorption;
    for (const auto& [z, c] : kSpecimen)
        settings.enabledFamilies.push_back({z, K, true});
    const EdxQuantifier quantifier(settings, {info, kChannels});
    std::size_t i = 0;
    for (auto _ : state) {
        auto& s = spectra[i++ % spectra.size()];
        Qyr::Imaging::Spectrum::spectrum_ref ref;
        ref.data = s.data();
        ref.encoding = Qyr::Imaging::Spectrum::Float32;
        ref.bin_count = kChannels;
        ref.info = info;
        benchmark::DoNotOptimize(quantifier(ref, true, 0.0f));
    }
    state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EdxQuantifier(benchmark::State& state)
{
    QuantifySpectra(state, Spectra(16));
}
BENCHMARK(BM_EdxQuantifier);

// The same specimen seen through a beryllium window the record does not describe: the counts ask
// for another continuum shape, and the background's passes run again with the shape free.
void BM_EdxQuantifierOtherWindow(benchmark::State& state)
{
    QuantifySpectra(state, Spectra(16, BenchAxis(Qyr::Imaging::Spectrum::EdxDetectorPreset::BerylliumWindow)));
}
BENCHMARK(BM_EdxQuantifierOtherWindow);

// The same problem solved plainly: rendered peak columns plus three Kramers background terms,
// one HouseholderQR factorisation, one solve per spectrum.
void BM_PlainLeastSquares(benchmark::State& state)
{
    const auto info = BenchAxis();
    const AtomicInfo atomic;
    const auto edx = *info.acquisition.edx;
    const KfactorDb db(atomic);
    const int k = static_cast<int>(kSpecimen.size()) + 2;
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(kChannels, k);
    int c = 0;
    std::vector<float> column(kChannels);
    for (const auto& [z, w] : kSpecimen) {
        std::fill(column.begin(), column.end(), 0.0f);
        for (int line = 0; line < EDX_LineCount; ++line)
            if (toFamily(line) == K && atomic.RadiativePartitioningFunction(z, line) > 0.001) {
                const double e = atomic.EdgeEnergy(z, line), s = Sigma(e, edx);
                render_peak(atomic, column, kChannels, 0.0, 10.0,
                            {e, atomic.RadiativePartitioningFunction(z, line) * 10.0 / (PeakParameters::sq_2pi * s), s}, edx, false);
            }
        for (int j = 0; j < kChannels; ++j)
            a(j, c) = column[j];
        ++c;
    }
    for (int j = 0; j < kChannels; ++j) {
        const double e = (j + 0.5) * 10.0;
        const double kramers = e > 200 ? (200e3 - e) / e * db.DetectorEfficiency(e, edx) : 0.0;
        a(j, c) = kramers;
        a(j, c + 1) = kramers * e / 200e3;
    }
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(a);
    auto spectra = Spectra(16);
    std::size_t i = 0;
    Eigen::VectorXd y(kChannels);
    for (auto _ : state) {
        const auto& s = spectra[i++ % spectra.size()];
        for (int j = 0; j < kChannels; ++j)
            y(j) = s[j];
        Eigen::VectorXd x = qr.solve(y);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLeastSquares);

constexpr int kSide = 256, kBins = 2048;

std::vector<std::uint16_t>& Cube()
{
    static std::vector<std::uint16_t> cube = [] {
        std::vector<std::uint16_t> c(static_cast<std::size_t>(kSide) * kSide * kBins);
        for (std::size_t i = 0; i < c.size(); ++i)
            c[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 24);
        return c;
    }();
    return cube;
}

void BM_SpectrumReducer(benchmark::State& state)
{
    auto& cube = Cube();
    const Qyr::Imaging::Spectrum::spectrum_image_data<std::uint16_t> data{cube.data(), kSide, kSide, kBins, kBins * 2,
                                                                         kSide * kBins * 2, 2};
    const std::vector<float> mask(kSide * kSide, 1.0f);
    Qyr::Imaging::Thread::MultiThreadedPool pool(static_cast<int>(std::thread::hardware_concurrency()));
    const SpectrumReducerTyped<std::uint16_t> reducer(&pool);
    std::vector<double> sum;
    for (auto _ : state) {
        reducer.Reduce(data, mask.data(), sum);
        benchmark::DoNotOptimize(sum.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(cube.size() * 2));
}
BENCHMARK(BM_SpectrumReducer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy(benchmark::State& state)
{
    auto& cube = Cube();
    std::vector<std::uint16_t> target(cube.size());
    for (auto _ : state) {
        std::memcpy(target.data(), cube.data(), cube.size() * 2);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(cube.size() * 2));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
