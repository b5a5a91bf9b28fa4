// Spectrum operations: a synthetic EDS acquisition of four detector segments (segment 3 shadowed:
// a tenth of the others' events) is stored as event streams; the cube selection builds the
// spectrum image of frames 5 to 24 of segments 1, 2 and 3, which is compared with a dense count of
// the same events; the spectral filter smooths it (Gaussian, sigma 1) printing its progress; the
// spectrum of each segment goes through a spectrum input blocklet into the pipeline, where the
// segment check's listeners read it and the check names the shadowed segment.
#include "DemoSection.h"
#include "HostExperimentParts.h"

#include "Operations/CubeSelectOperation.h"
#include "Operations/SegmentDataQualityCheckOperation.h"
#include "Operations/SpectralFilterOperation.h"
#include "Operations/SpectrumInputBlocklet.h"
#include "Operations/TypedOutputs.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/SpectrumCube.h"
#include "Threading/BackgroundWorker.h"

#include "CheckedCoCreateInstance.h"
#include "MetadataCom/MetadataConversion.h"
#include "chromaline/Chromaline.h"
#include "filters/SpectrumStreamData.h"
#include "spectrum/SpectrumImageView.h"

#include <objbase.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace SpectrumOperationsSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
using Qyr::Oskel::Types::EdsSegmentType;

// Cells of the counts tables sit at (y * W + x) * Bins + channel, which gives 16 * 16 * 256 =
// 65536 cells. Dense, Counts and the stream writer rely on this row-by-row pixel order, so a
// change of order has to be made in all three.
constexpr int W = 16, H = 16, Bins = 256, Segments = 4, Frames = 30;
constexpr double Dispersion = 40.0;   // eV per channel: 0 to 10.24 keV
// Cannot be mistaken for an event, because the channels written to a stream are clamped to 0..255.
constexpr std::uint16_t EndOfPixel = 0xFFFF;

// Stands in as the owning operation for outputs that no real operation produces: the stream
// outputs and the segments' spectrum outputs in Run are constructed with a reference to it, so it
// has to outlive them.
struct HostOperation : Operation {
    explicit HostOperation(Experiment& experiment) : Operation(experiment) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
};

// The times are running totals, not the duration of one frame. Index 0 is the empty start given to
// a new store, and index 30, the last frame, gives 15 s real and 12 s live time, the same values
// Header() writes for the whole acquisition.
Qyr::MetadataLib::Metadata FrameRecord(unsigned index)
{
    Qyr::MetadataLib::Metadata record;
    record.Scan.ScanSize = {W, H};
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    detector->DetectorName = "SegDet1";
    detector->RealTime = 0.5 * index;
    detector->LiveTime = 0.4 * index;
    record.Detectors.push_back(std::move(detector));
    return record;
}

// Events of every segment and frame as (x, y, channel); two peaks over a flat background.
struct Acquisition {
    // Indexed as [segment - 1][frame][event], with frames counted from 0. Dense and
    // SegmentSpectrum recompute their results from this copy, independently of the streams.
    std::vector<std::vector<std::vector<std::array<int, 3>>>> events;
    // Owns the stream data. Run hands raw pointers from here to the experiment's streams, so the
    // Acquisition must live longer than those streams.
    std::vector<std::unique_ptr<Filters::MemorySpectrumStreamData>> stores;

    // Writes each event twice in the same pass, once as a stream word and once as a plain triple,
    // so that the cube built from the streams can be compared with a count that never touched
    // them.
    Acquisition()
    {
        // The fixed seed repeats the same engine sequence on each run. The distributions may still
        // turn it into different events with another standard library, so no check depends on
        // exact counts.
        std::mt19937 random(11);
        std::normal_distribution<double> peakA(43.0, 2.0), peakB(160.0, 3.0);
        // The flat background starts at channel 5, and kind draws 0 to 9 with equal chance to
        // choose where an event comes from.
        std::uniform_int_distribution<int> flat(5, Bins - 1), kind(0, 9);
        events.resize(Segments);
        for (int s = 0; s < Segments; ++s) {
            stores.push_back(std::make_unique<Filters::MemorySpectrumStreamData>(Bins, FrameRecord(0)));
            for (unsigned f = 0; f < Frames; ++f) {
                std::vector<std::uint16_t> words;
                std::vector<std::array<int, 3>> frame;
                for (int p = 0; p < W * H; ++p) {
                    for (int k = 0; k < 6; ++k) {
                        // A full segment gets 6 * 256 * 30 = 46080 events and the shadowed one
                        // about 4608. The test on s comes first, so the extra random number is
                        // drawn for this segment alone; swapping the operands would change the
                        // events of the other segments too.
                        if (s == 2 && random() % 10 != 0)
                            continue;   // segment 3 is shadowed
                        const int which = kind(random);
                        // Kinds 0 to 3 (40 %) go to the peak at channel 43, or 1720 eV, kinds 4
                        // and 5 (20 %) to the one at channel 160, or 6400 eV, and the remaining 40
                        // % to the background.
                        int bin = which < 4 ? static_cast<int>(peakA(random)) : which < 6 ? static_cast<int>(peakB(random)) : flat(random);
                        // A normal distribution has no bounds, so a far outlier is moved to the
                        // first or last channel. Without this the channel could index outside the
                        // pixel's cells in Dense.
                        bin = std::min(std::max(bin, 0), Bins - 1);
                        words.push_back(static_cast<std::uint16_t>(bin));
                        // Pixel 35, for example, becomes x = 3, y = 2.
                        frame.push_back({p % W, p / W, bin});
                    }
                    // Written even for a pixel without events, which is common in the shadowed
                    // segment. The words carry no coordinates, so the number of markers passed is
                    // what tells a pixel's position.
                    words.push_back(EndOfPixel);
                }
                // The record describes the state after this frame, hence f + 1: the first frame is
                // stored with 0.5 s real time rather than 0.
                stores.back()->BeginFrame(FrameRecord(f + 1));
                stores.back()->AppendWords(words);
                events[s].push_back(std::move(frame));
            }
        }
    }

    // Segments are numbered from 1 and frames from 0, and both frame ends are included, so 5 to 24
    // covers 20 frames. Nothing is range-checked: callers must keep to segments 1 to 4 and frames
    // 0 to 29.
    std::vector<int> Dense(const std::set<int>& segments, unsigned first, unsigned last) const
    {
        std::vector<int> counts(W * H * Bins, 0);
        for (int s : segments)
            for (unsigned f = first; f <= last; ++f)
                for (const auto& e : events[s - 1][f])
                    ++counts[(e[1] * W + e[0]) * Bins + e[2]];
        return counts;
    }

    // Sums over the whole acquisition, all frames and pixels, regardless of the frames selected
    // for the cube. The totals stay far below 2^24, so a float still counts them exactly.
    std::vector<float> SegmentSpectrum(int segment) const
    {
        std::vector<float> spectrum(Bins, 0.0f);
        for (const auto& frame : events[segment - 1])
            for (const auto& e : frame)
                spectrum[e[2]] += 1.0f;
        return spectrum;
    }
};

ATL::CComPtr<QyrComTypesLib::ISize2DInt> Size()
{
    auto size = Qyr::CheckedCoCreateInstance<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(W);
    size->put_Height(H);
    return size;
}

Qyr::Imaging::Spectrum::spectrum_info Header()
{
    Qyr::Imaging::Spectrum::spectrum_info info;
    info.dispersion = Dispersion;
    // 40 eV times 256 channels gives 10240 eV. It is derived from the same two constants as the
    // cube's channel count, so axis and data stay in step.
    info.stop_energy = Dispersion * Bins;
    info.acquisition.high_tension = 200000;
    // Has to be bound as a reference: the times below are meant for the header's own EDX part, not
    // for a copy.
    auto& edx = info.acquisition.edx.Engage();
    edx.real_time = 15;
    edx.live_time = 12;
    return info;
}

// The detector names SegDet1 to SegDet4 are the same ones Run passes to the cube selection, so a
// change of naming has to be made in both places.
ATL::CComPtr<MetadataLib::IMetadata> CubeMetadata()
{
    Qyr::MetadataLib::Metadata record;
    for (int s = 1; s <= Segments; ++s) {
        auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
        detector->DetectorName = "SegDet" + std::to_string(s);
        record.Detectors.push_back(std::move(detector));
    }
    auto metadata = Qyr::CheckedCoCreateInstance<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    return metadata;
}

// Copies the cube into the layout Dense uses, so that the two vectors can be compared with a plain
// ==.
std::vector<int> Counts(SpectrumCube& cube)
{
    // Kept in a local so that read access lasts until the copy is finished; the view and the slice
    // below are used only while it is held.
    auto read = cube.GetReadAccess();
    ATL::CComPtr<Chromaline::INativeSpectrumImageView> native;
    if (FAILED(read.get()->QueryInterface(__uuidof(Chromaline::INativeSpectrumImageView), reinterpret_cast<void**>(&native))))
        throw std::runtime_error("the cube offers no native view");
    Qyr::Imaging::Spectrum::SpectrumImageView* view = nullptr;
    native->GetNativeView(&view);
    const auto slice = view->GetSlice({0, 0, W, H}, {0, Bins}, nullptr);
    // The element type has to match the UInt16 encoding with which Run creates the cube.
    const auto data = slice.get_spectrum_image_data<std::uint16_t>();
    std::vector<int> counts(W * H * Bins, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int b = 0; b < Bins; ++b)
                counts[(y * W + x) * Bins + b] = data.at(x, y, b);
    return counts;
}

// Builds three stages one after the other on the worker, keeps the outcomes in locals, tears the
// objects down and only then evaluates the checks. A failed comparison therefore still lets the
// later stages run and print.
int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Spectrum operations: cube selection, spectral filter, segment check");
    QyrHost::Checks checks;
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    try {
        Threading::BackgroundWorker worker("SpectrumOperations", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        QyrHost::HostLogic logic;
        // The pointers are declared empty here and filled inside worker.Call, so that the objects
        // are created on the worker while the locals stay reachable from this thread between the
        // calls.
        std::unique_ptr<Experiment> experiment;
        worker.Call([&] {
            experiment = std::make_unique<Experiment>(ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
        });
        // Declared ahead of the streams, which makes it the longer-lived of the two even when an
        // exception unwinds this block.
        Acquisition acquisition;
        std::unique_ptr<HostOperation> sources;
        std::vector<std::unique_ptr<SpectrumStreamOutput>> streams;
        std::unique_ptr<CubeSelectOperation> select;
        std::unique_ptr<ImageQuantificationSettingsModel> settings;
        std::unique_ptr<SpectralFilterOperation> filter;
        std::unique_ptr<SegmentDataQualityCheckOperation> check;
        std::vector<std::unique_ptr<SpectrumInputBlocklet>> blocklets;
        std::vector<std::unique_ptr<SpectrumOutput>> segmentOutputs;
        // A plain pointer to a cube obtained from the experiment; it is not deleted here and not
        // used after the experiment is reset.
        SpectrumCube* cube = nullptr;
        bool equal = false;

        // ---- the cube of frames 5 to 24 of segments 1, 2 and 3 ---------------------------------
        worker.Call([&] {
            sources = std::make_unique<HostOperation>(*experiment);
            cube = experiment->CreateSpectrumCube(nullptr, false);
            ATL::CComPtr<Chromaline::ISpectrumInfo> info = SpectrumInputBlocklet::ToComSpectrumInfo(Header());
            // The cube gets its size, encoding and metadata before the selection operation is
            // given a reference to it.
            cube->Create(Size(), Bins, Chromaline::SpectrumEncoding_UInt16, info, CubeMetadata());
            select = std::make_unique<CubeSelectOperation>(*experiment, worker,
                                                           std::set<std::string>{"SegDet1", "SegDet2", "SegDet3", "SegDet4"}, *cube);
            for (int s = 1; s <= Segments; ++s) {
                streams.push_back(std::make_unique<SpectrumStreamOutput>(
                    *sources, experiment->CreateSpectrumStream(acquisition.stores[s - 1].get())));
                select->Connect(*streams.back(), EdsSegmentType(s), true);
            }
            // A new cube records frames 0 to 0 without holding them: a recorded range away from the
            // acquisition makes the first selection build the cube from the events.
            cube->SetFramePositions({1000, 1000});
            // Starts from the full range 0 to 29, then narrows the segments and finally the
            // frames, so the last step must take events of frames 0 to 4 and 25 to 29 out of the
            // cube again.
            select->SelectFrames({0, Frames - 1});
            select->SelectSegments({EdsSegmentType(1), EdsSegmentType(2), EdsSegmentType(3)});
            select->SelectFrames({5, 24});
            // Compared within the same call, straight after the last selection, so the cube has to
            // be up to date when SelectFrames returns.
            equal = Counts(*cube) == acquisition.Dense({1, 2, 3}, 5, 24);
        });
        QyrHost::Line("events: " + std::to_string(W) + " x " + std::to_string(H) + " pixels, " + std::to_string(Bins) +
                      " channels, " + std::to_string(Segments) + " segments of " + std::to_string(Frames) + " frames");
        QyrHost::Line("selected frames 5-24 of segments 1, 2, 3: the cube " +
                      std::string(equal ? "equals" : "DIFFERS FROM") + " one rebuilt from the events");

        // ---- smoothing ------------------------------------------------------------------------
        std::vector<double> progress;
        bool completed = false;
        worker.Call([&] {
            settings = std::make_unique<ImageQuantificationSettingsModel>(worker, Types::QuantificationSettingsType::SpectrumImage);
            filter = std::make_unique<SpectralFilterOperation>(*experiment, worker, *settings, experiment->CreateSpectrumCube(nullptr, true));
            // Both listeners are attached before the filter gets its input and before smoothing is
            // switched on, so that no early progress step or completion is missed.
            filter->Output().ConnectProgressChanged([&](const ProgressMap& map) {
                const auto it = map.find(Types::ProcessingStep::PreFiltering);
                // The map may hold other steps or repeat a value. Only changes of the
                // pre-filtering value are kept: 0.5, 0.5, 1.0 is recorded as 0.5, 1.0.
                if (it != map.end() && (progress.empty() || progress.back() != it->second))
                    progress.push_back(it->second);
            });
            filter->ConnectPrefilteringCompleted([&] { completed = true; });
            filter->Connect(select->Output());
            settings->GetQuantificationOptionsModel().SetupSpectralFilter(true, {Types::SpectralFilter::Gaussian, 1.0, 3.0});
        });
        // Waits for at most 500 pauses of 10 ms, about 5 s plus the time spent in worker.Wait().
        // Running out is not an error here; it shows up as the failed completion check at the end.
        for (int i = 0; i < 500 && !completed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            worker.Wait();
        }
        std::ostringstream steps;
        for (double p : progress)
            steps << " " << static_cast<int>(p * 100 + 0.5) << "%";
        QyrHost::Line("spectral filter (Gaussian, sigma 1) progress:" + steps.str());
        QyrHost::Line(completed ? "pre-filtering completed" : "pre-filtering DID NOT COMPLETE");

        // ---- the segment check over the segments' spectra --------------------------------------
        std::vector<std::string> warnings;
        worker.Call([&] {
            check = std::make_unique<SegmentDataQualityCheckOperation>(*experiment, worker, SpectraAcquireMode(1));
            // The listener writes to a local vector by reference, so the check has to be reset
            // before the vector goes out of scope.
            check->ConnectDataQualityWarningUpdateSignal([&](const std::string& text) { warnings.push_back(text); });
            // Segment 4 is left out of the selection although it is connected and receives a
            // spectrum like the others.
            check->UpdateSegmentsSelection({EdsSegmentType(1), EdsSegmentType(2), EdsSegmentType(3)});
            for (int s = 1; s <= Segments; ++s) {
                blocklets.push_back(std::make_unique<SpectrumInputBlocklet>());
                segmentOutputs.push_back(std::make_unique<SpectrumOutput>(*experiment, *sources, blocklets.back()->GetSource()));
                check->Connect(*segmentOutputs.back(), EdsSegmentType(s));
            }
            // A separate loop, so that the first spectrum is written only when the four segments
            // are connected to the check.
            for (int s = 1; s <= Segments; ++s) {
                // The spectrum reference below points into this vector, which therefore has to
                // stay alive and unchanged until WriteData returns.
                auto values = acquisition.SegmentSpectrum(s);
                Qyr::Imaging::Spectrum::spectrum_ref spectrum{values.data(), Qyr::Imaging::Spectrum::Float32, Bins, Header()};
                blocklets[s - 1]->WriteData(spectrum, {});
            }
        });
        // Reads the list on the worker and returns a copy, so this thread does not touch the
        // vector while it polls. An empty string stands for no warning yet.
        auto lastWarning = [&] {
            std::string text;
            worker.Call([&] { text = warnings.empty() ? "" : warnings.back(); });
            return text;
        };
        for (int i = 0; i < 500 && lastWarning().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Read once more after the loop, since the loop ends on a warning as well as on the 5 s
        // limit. The check below uses rfind with position 0 as a test for how the text begins.
        const std::string warning = lastWarning();
        QyrHost::Line("segment check: " + (warning.empty() ? std::string("no warning") : warning));

        // Consumers go before what they read from: the check before the segment outputs and their
        // blocklets, the filter before its settings and the selection. The shared source operation
        // goes after the outputs that refer to it, and the experiment goes last.
        worker.Call([&] {
            check.reset();
            segmentOutputs.clear();
            blocklets.clear();
            filter.reset();
            settings.reset();
            select.reset();
            streams.clear();
            sources.reset();
            experiment.reset();
        });
        worker.Wait();
        // The selected frames and segments, rebuilt from the events directly.
        checks.That("the selected cube equals one rebuilt from the events of segments 1 to 3", equal);
        checks.That("the spectral filter's pre-filtering completed", completed);
        // Segment 3 was given fewer counts than the others.
        checks.That("the segment check warns about segment 3", warning.rfind("Segment 3 has", 0) == 0,
                    warning.empty() ? "no warning" : warning);
    } catch (const std::exception& error) {
        // Turns an exception into a failed check, so that the function still reaches
        // CoUninitialize and reports a result. The worker has already been destroyed by then,
        // because it lives inside the try block.
        checks.That("the operations run without an exception", false, error.what());
    }
    ::CoUninitialize();
    return checks.Result();
}

// Constructing this object at program start is what makes the section available; nothing else in
// this code calls Run.
const QyrHost::RegisterSection g_spectrumOperationsSection(70, "spectrum-operations", Run);

} // namespace SpectrumOperationsSection
