// The EELS image quantification of a 256 x 256 x 2048 float spectrum image with four elements in
// mode 0 (integration windows), its slices and map pushes included, against one EelsMapper call
// over the whole image with the same windows and a pool of the same size, in the same run. The
// operation's overhead is the ratio of the two times (mapper / operation; 1 is none).
#include "TestExperiment.h"

#include "Operations/EelsImageQuantificationOperation.h"
#include "Operations/TypedOutputs.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/EelsSpectrumImage.h"
#include "Threading/BackgroundWorker.h"

#include "BrixLib/Eels.h"
#include "thread/ThreadPool.h"

#include <benchmark/benchmark.h>
#include <objbase.h>

#include <cmath>
#include <memory>
#include <vector>

namespace EelsImageQuantificationBenchmarks {

using namespace Qyr::Oskel::DataModel;
namespace Brix = Qyr::Imaging::Brix;
namespace Types = Qyr::Oskel::Types;

constexpr int Side = 256;
constexpr int Bins = 2048;
constexpr double Offset = 150.0;
// The set is sorted and free of duplicates, so the list made from it in Mapper has one entry per
// element in ascending order.
const std::set<int> Elements{6, 7, 8, 26};

// Serves only as the operation that owns the spectrum image output; it has nothing to disconnect
// or report.
class Owner : public InputOperation
{
public:
    explicit Owner(Experiment& experiment) : InputOperation(experiment) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
};

// Holds the input that both benchmarks share. The pixels alone are 256 * 256 * 2048 floats, 512
// MiB, which is why there is one scene and not one per benchmark.
struct Scene {
    Scene()
    {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        settings = std::make_unique<ImageQuantificationSettingsModel>(worker, Types::QuantificationSettingsType::SpectrumImage);
        settings->GetPeriodicTableModel().SetSelectedElements(Elements);
        settings->GetQuantificationOptionsModel().SetQuantificationMode(Types::QuantificationMode{0});
        image = std::make_unique<EelsSpectrumImage>(experiment, Bins, Qyr::Imaging::size_2d<int>{Side, Side});
        Qyr::Imaging::Spectrum::spectrum_info info;
        info.offset = Offset;
        info.dispersion = 1.0;
        // With a dispersion of 1.0 the 2048 bins run from 150 to 2198.
        info.stop_energy = Offset + Bins;
        image->GetData().SetSpectrumInfo(info);
        // The falling power law is the same for all pixels, so pow runs once per bin and not 134
        // million times.
        std::vector<float> base(Bins), values(Bins);
        for (int b = 0; b < Bins; ++b)
            base[static_cast<std::size_t>(b)] = static_cast<float>(1e9 * std::pow(Offset + b + 0.5, -2.5));
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                // The factor runs from 1.00 to 1.06 in steps of 0.01 and shifts with x + y, so
                // neighbouring pixels differ while the data stays the same in each run.
                for (int b = 0; b < Bins; ++b)
                    values[static_cast<std::size_t>(b)] =
                        base[static_cast<std::size_t>(b)] * (1.0f + 0.01f * static_cast<float>((x + y + b) % 7));
                Qyr::Imaging::Spectrum::spectrum_ref ref;
                ref.data = values.data();
                ref.encoding = Qyr::Imaging::Spectrum::Float32;
                ref.bin_count = Bins;
                image->GetData().SetPixel({x, y}, ref);
            }
        Qyr::MetadataLib::Metadata record;
        auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
        // Repeats the offset and dispersion of the spectrum info above; change them together so
        // that the image has one energy axis.
        detector->OffsetEnergy = Offset;
        detector->Dispersion = 1.0;
        record.Detectors.push_back(std::move(detector));
        image->SetMetadata(record);
        owner = std::make_unique<Owner>(experiment);
        output = std::make_unique<EelsSpectrumImageOutput>(*owner, image.get());
    }

    // The experiment and the worker come first because the objects below are built with references
    // to them. Members are destroyed in reverse order, so the output goes before its owner and
    // image, and these two go last.
    Testing::TestExperiment experiment;
    Qyr::Oskel::Threading::BackgroundWorker worker{"EelsBench"};
    std::unique_ptr<ImageQuantificationSettingsModel> settings;
    std::unique_ptr<EelsSpectrumImage> image;
    std::unique_ptr<Owner> owner;
    std::unique_ptr<EelsSpectrumImageOutput> output;
};

Scene& TheScene()
{
    // Built on the first call. Both benchmarks call this before their loop, so filling the image
    // is not timed.
    static Scene scene;
    return scene;
}

void Operation(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state) {
        // A new operation for each iteration puts its construction, connection and destruction
        // into the measured time, along with the calculation.
        EelsImageQuantificationOperation operation(scene.experiment, scene.worker, *scene.settings);
        operation.Connect(*scene.output);
        operation.Wait();
    }
}

void Mapper(benchmark::State& state)
{
    Scene& scene = TheScene();
    Qyr::Imaging::Thread::MultiThreadedPool pool(0);
    std::vector<int> list(Elements.begin(), Elements.end());
    // Carries no pixel data, only the format and the energy axis for which the windows are made.
    // Its offset, dispersion and bin count must match those of the scene.
    Qyr::Imaging::Spectrum::spectrum_ref reference;
    reference.encoding = Qyr::Imaging::Spectrum::Float64;
    reference.bin_count = Bins;
    reference.info.offset = Offset;
    reference.info.dispersion = 1.0;
    const auto windows = Brix::EelsWindowsGenerator::CreateIntEelsWindows(Brix::MajorIonizationEdges(list), reference);
    const Brix::EelsMapper mapper(&pool, Brix::EelsQuantificationSettings(windows, 0));
    // One map of 65536 floats per element, allocated before the loop and reused by each iteration.
    std::vector<std::vector<float>> maps(list.size(), std::vector<float>(std::size_t(Side) * Side));
    std::vector<Brix::EelsMapRef> refs;
    // Each entry pairs an element with its map; the strides are in bytes, 4 per pixel and 1024 per
    // row. The entries point into maps, which must not be resized while refs is in use.
    for (std::size_t i = 0; i < list.size(); ++i)
        refs.push_back({list[i], {Side, Side, maps[i].data(), 4, Side * 4}});
    for (auto _ : state)
        mapper.CalculateNetIntensityMaps(scene.image->GetData(), {0, 0, Side, Side}, refs);
}

// Both run exactly three iterations, timed by the wall clock because the work is spread over
// threads. If the mapper took 90 ms and the operation 100 ms, the ratio would be 0.9.
BENCHMARK(Mapper)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Operation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace EelsImageQuantificationBenchmarks

BENCHMARK_MAIN();
