// Spectra in the experiment: a synthetic EDS event stream of two frames (Poisson-like counts
// around two peaks on a 16 x 16 scan) is stored in a Filters stream store; its events fill a new
// spectrum cube through a write access; the cube is saved to a spectrum-image store in a scratch
// folder and reloaded by a second cube. The reloaded summed spectrum is printed beside a direct
// histogram of the events.
#include "DemoSection.h"

#include "Experiment/Experiment.h"
#include "Features/OffscreenRenderingInfrastructure.h"
#include "Logic/ILogicModel.h"
#include "Operations/OperationFactories.h"
#include "Spectra/SafeArray.h"
#include "Spectra/SpectrumCube.h"
#include "Spectra/SpectrumStream.h"
#include "Threading/BackgroundWorker.h"

#include "chromaline/Chromaline.h"
#include "filters/SpectrumImageData.h"
#include "filters/SpectrumStreamData.h"
#include "spectrum/SpectrumImageView.h"

#include <QCoreApplication>

#include <objbase.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace SpectraSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

// Minimal logic model that exists only so an ExperimentContext can be built. Queries with an empty
// answer return null, false or a default object.
class HostLogic : public Logic::ILogicModel {
public:
    QuantificationSettingsModel& GetQuantificationSettingsModel() override
    {
        // The return type is a reference, so there is no null to hand back; throwing is the only
        // way to answer without a settings object.
        throw std::logic_error("the example host has no quantification settings");
    }
    Experiment* GetCurrentExperiment() const override { return nullptr; }
    bool IsTrivaneAvailable() const override { return false; }
    // No export is rendered here.
    OffscreenRenderingInfrastructure GetOffscreenRenderingInfrastructure() const override { return {}; }
};

// The interface ID comes from the template argument, so the pointer written through the void**
// cast is of the type the CComPtr holds. The calling thread must have COM initialised. A failed
// creation becomes an exception, so callers use the result without testing it.
template <class I>
ATL::CComPtr<I> Create(const CLSID& clsid)
{
    ATL::CComPtr<I> object;
    if (FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(I), reinterpret_cast<void**>(&object))))
        throw std::runtime_error("CoCreateInstance failed");
    return object;
}

// The peak is a channel index, not an energy. On a tie the lowest channel is reported, and an
// empty spectrum gives total 0 and peak channel 0.
std::string Peak(const std::vector<long>& spectrum)
{
    const auto peak = std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin();
    // The 0L start value makes the sum run in long; a plain 0 would narrow it to int at each step.
    const long total = std::accumulate(spectrum.begin(), spectrum.end(), 0L);
    return "total counts " + std::to_string(total) + ", peak channel " + std::to_string(peak);
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Spectra: event stream, spectrum cube, storage");
    std::unique_ptr<QCoreApplication> application;
    // Qt allows one application object per process, so an existing one is reused and the pointer
    // stays empty.
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, hence
        // statics instead of temporaries.
        static int argc = 1;
        static char name[] = "qyr-host";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    constexpr int width = 16, height = 16, channels = 256;

    // The event stream: per pixel a few events near channel 60 or 170, then the pixel marker.
    Qyr::MetadataLib::Metadata record;
    record.Scan.ScanSize = {width, height};
    Filters::MemorySpectrumStreamData streamStore(channels, record);
    // The fixed seed repeats the same events on every run with the same standard library. The
    // distributions may differ between libraries, so the checks compare against the direct
    // histogram and not against fixed counts.
    std::mt19937 random(18);
    std::poisson_distribution<int> events(3.0);
    std::normal_distribution<double> lowPeak(60.0, 4.0), highPeak(170.0, 6.0);
    std::vector<long> direct(channels, 0);
    for (int frame = 0; frame < 2; ++frame) {
        streamStore.BeginFrame(record);
        std::vector<std::uint16_t> words;
        for (int pixel = 0; pixel < width * height; ++pixel) {
            for (int n = events(random); n > 0; --n) {
                // About a third of the events go to the high peak: pixel 0 with three events draws
                // high for n = 3 (3 % 3 is 0), then low for n = 2 and n = 1.
                const double energy = (pixel + n) % 3 == 0 ? highPeak(random) : lowPeak(random);
                // The cast truncates, so 60.9 lands in channel 60. The clamp keeps the bin a valid
                // index into the histogram and below the 0xFFFF marker.
                const auto bin = static_cast<std::uint16_t>(std::clamp(static_cast<int>(energy), 0, channels - 1));
                words.push_back(bin);
                ++direct[bin];
            }
            // Written even for a pixel without events: the words carry no coordinates, so an
            // omitted marker would shift all later pixels of the frame.
            words.push_back(0xFFFF);
        }
        streamStore.AppendWords(words);
    }

    // Declared outside the lambda, like the stream store and the worker, so that they outlive the
    // experiment built on them.
    HostLogic logic;
    Threading::BackgroundWorker worker("Spectra", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                       Threading::MULTI_THREADED);
    const auto folder = QyrHost::ScratchFolder() / "spectra";
    QyrHost::Checks check;
    // Everything is captured by reference and the results are read right afterwards, so this
    // relies on Call returning only when the lambda is done.
    worker.Call([&] {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Experiment experiment(ExperimentContext(std::make_unique<OperationFactories>(), worker, logic));
        auto* stream = experiment.CreateSpectrumStream(&streamStore);
        const auto count = stream->GetStreamDataSize({0, 2});
        QyrHost::Line("stream: " + std::to_string(stream->GetMetadataFrameCount()) + " frames, " +
                      std::to_string(count) + " events");
        // Three 16-bit values per event: 1500 events need 4500 elements.
        Qyr::SafeArray array(VT_UI2, {SAFEARRAYBOUND{static_cast<ULONG>(count), 0}, SAFEARRAYBOUND{3, 0}});
        std::uint32_t counter = 0;
        stream->AppendToSafeArrayFromSelectEvents({0, 2}, array, counter);

        Filters::SpectrumImageStore imageStore(folder);
        auto* cube = experiment.CreateSpectrumCube(&imageStore, false);
        auto size = Create<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
        size->put_Width(width);
        size->put_Height(height);
        auto factory = Create<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        factory->CreateSpectrumInfo(&info);
        info->put_Dispersion(10.0);
        // 256 channels of 10 each put the stop energy at 2560.
        info->put_StopEnergy(10.0 * channels);
        // The 16-bit encoding has to match the element type with which the reloaded slice is read
        // below.
        cube->Create(size, channels, Chromaline::SpectrumEncoding_UInt16, info,
                     Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata));
        {
            // The block ends the write access before the cube is saved.
            auto write = cube->GetWriteAccess();
            // The length counts array elements, not events, hence the factor 3.
            if (FAILED(write.get()->AddEvents(array.get(), static_cast<LONG>(3 * counter))))
                throw std::runtime_error("AddEvents failed");
        }
        cube->SetFramePositions({0, 1});
        cube->Save();
        QyrHost::Line("saved " + std::to_string(imageStore.GetUnfilteredCubeSize()) + " bytes to " +
                      (folder / "unfiltered.cube").string());

        // Create is not called on this cube: its size and counts have to come from what Save put
        // in the store.
        auto* reloaded = experiment.CreateSpectrumCube(&imageStore, false);
        auto read = reloaded->GetReadAccess();
        ATL::CComPtr<Chromaline::INativeSpectrumImageView> native;
        read.get()->QueryInterface(__uuidof(Chromaline::INativeSpectrumImageView), reinterpret_cast<void**>(&native));
        Qyr::Imaging::Spectrum::SpectrumImageView* view = nullptr;
        native->GetNativeView(&view);
        const auto slice = view->GetSlice({0, 0, width, height}, {0, channels}, nullptr);
        const auto data = slice.get_spectrum_image_data<std::uint16_t>();
        std::vector<long> summed(channels, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int b = 0; b < channels; ++b)
                    summed[b] += data.at(x, y, b);
        QyrHost::Line("reloaded cube, summed spectrum: " + Peak(summed));
        QyrHost::Line("direct histogram of the events: " + Peak(direct));
        // The reloaded cube holds exactly the events written: its summed spectrum is their histogram.
        long summedTotal = 0, directTotal = 0, differing = 0;
        // Comparing channel by channel catches what the totals miss: one event moved from channel
        // 60 to 61 leaves the total unchanged but makes two channels differ. The loop stops at the
        // shorter spectrum, so the sizes are checked separately.
        for (std::size_t b = 0; b < summed.size() && b < direct.size(); ++b) {
            summedTotal += summed[b];
            directTotal += direct[b];
            differing += summed[b] != direct[b];
        }
        check.Equal("counts of the reloaded cube", directTotal, summedTotal);
        check.Equal("channels that differ from the events' histogram", 0L, differing);
        check.Equal("channels of the summed spectrum", direct.size(), summed.size());
        read.Release();
        ::CoUninitialize();
    });
    // The image store went out of scope with the lambda, so it no longer uses the folder.
    std::filesystem::remove_all(folder);
    ::CoUninitialize();
    return check.Result();
}

// Constructed during static initialisation; nothing in this namespace calls Run directly.
const QyrHost::RegisterSection g_spectraSection(63, "spectra", Run);

} // namespace SpectraSection
