// Storage and inputs: a simulated STEM acquisition of 10 frames enters the experiment through a
// STEM input cut to a scan area and is stored frame by frame into an image, printing the progress
// maps as they arrive. Then a series selection replays the stored series frame by frame into a
// second image (through an export storage operation); each replayed frame's checksum is printed
// beside that of the frame the cut produced.

#include "DemoSection.h"
#include "HostExperimentParts.h"

#include "DataAccessNode.h"
#include "DataStorage/ImageStoreNode.h"
#include "Experiment/Experiment.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "Image/Image.h"
#include "Operations/ExportStorageOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/StemInputOperation.h"
#include "Threading/BackgroundWorker.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "filters/ImageData.h"
#include "pixelbank/Pixelbank.h"

#include <objbase.h>

#include <chrono>
#include <cstdint>
#include <iomanip>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace StorageInputsSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

std::mutex g_printMutex;

void Say(const std::string& text)
{
    std::lock_guard lock(g_printMutex);
    QyrHost::Line(text);
}

// FNV-1a over the frame's pixels.
std::string Checksum(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, &pixels)))
        return "none";
    std::uint64_t hash = 14695981039346656037ull;
    const auto bytes = static_cast<std::size_t>(layout.width * layout.pixelStride);
    for (LONG y = 0; y < layout.height; ++y)
        for (std::size_t i = 0; i < bytes; ++i) {
            hash ^= pixels[layout.dataOffset + y * layout.rowStride + i];
            hash *= 1099511628211ull;
        }
    std::ostringstream text;
    text << std::hex << std::setw(16) << std::setfill('0') << hash << " (" << std::dec << layout.width << "x"
         << layout.height << ")";
    return text.str();
}

std::string ProgressText(const ProgressMap& progress)
{
    std::ostringstream text;
    for (const auto& [step, value] : progress)
        text << " " << static_cast<int>(step) << "=" << value;
    return text.str();
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Storage and inputs: a STEM series cut, stored and replayed");
    QyrHost::Checks check;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        Threading::BackgroundWorker worker("StorageInputs", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        QyrHost::HostLogic logic;
        std::unique_ptr<Experiment> experiment;
        worker.Call([&] {
            experiment = std::make_unique<Experiment>(ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
        });

        // Every simulated frame says what was scanned: 64 x 64, the whole scan.
        PipelineStandIn::SimulationSettings settings;
        settings.width = 64;
        settings.height = 64;
        settings.linesPerBlock = 16;
        settings.driftX = 0.5;
        settings.noise = 3;
        Qyr::MetadataLib::Metadata record;
        record.Scan.ScanSize = {64, 64};
        record.Scan.ScanArea = Qyr::MetadataLib::Rectangle<double>{0.0, 0.0, 1.0, 1.0};
        CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                         reinterpret_cast<void**>(&settings.metadata));
        Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, settings.metadata);
        const Types::DetectorType haadf = *Types::DetectorType::FromName("HAADF");
        Qyr::Platform::HostSimulation::SimulatedStemAcquisition acquisition({haadf}, settings);

        Filters::MemoryImageData acquired;
        Filters::MemoryImageData replayed;
        std::unique_ptr<Image> image;
        std::unique_ptr<Image> replay;
        StemInputOperation* input = nullptr;
        fastsignals::scoped_connection progressConnection;
        worker.Call([&] {
            image = std::make_unique<Image>(*experiment, std::vector<Filters::IImageData*>{&acquired});
            replay = std::make_unique<Image>(*experiment, std::vector<Filters::IImageData*>{&replayed});
            input = experiment->GetOperationNetwork().CreateOperation<StemInputOperation>(
                haadf, acquisition, image.get(), Qyr::Imaging::rectangle<double>{0.25, 0.25, 0.75, 0.75},
                Qyr::Imaging::size_2d<unsigned int>{64, 64});
            input->SetAcquisitionInfo(true, 10, Types::StemSeriesMode::Frames);
            progressConnection = input->Output().ConnectProgressChanged(
                [](const ProgressMap& progress) { Say("progress" + ProgressText(progress)); });
            Say("scan area (0.25, 0.25, 0.75, 0.75) of 64 x 64: cut region (16, 16, 48, 48)");
        });

        Say("acquiring 10 frames in blocks of 16 lines");
        for (int frame = 0; frame < 10; ++frame) {
            acquisition.Acquire(1);
            // Each frame's progress is printed once the tap has reported it.
            input->GetDataAccessNode()->Flush();
            worker.Wait();
        }
        worker.Call([&] { input->Flush(true); });
        // The store appends on its own thread: give the last frame a moment to land.
        for (int wait = 0; wait < 500 && acquired.GetFrameCount() < 10; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Say("the image holds " + std::to_string(acquired.GetFrameCount()) + " frame(s)");

        check.Equal("frames stored", 10u, acquired.GetFrameCount());
        // The scan area (0.25 .. 0.75 of 64) cuts every stored frame to 32 x 32.
        for (unsigned int i = 0; i < acquired.GetFrameCount(); ++i) {
            PixelbankStandIn::RawImageLayout layout;
            BYTE* pixels = nullptr;
            PixelbankStandIn::ReadLayout(acquired.GetFrame(i).image, layout, &pixels);
            check.Equal("stored frame " + std::to_string(i) + " width", 32L, static_cast<long>(layout.width));
            check.Equal("stored frame " + std::to_string(i) + " height", 32L, static_cast<long>(layout.height));
        }
        worker.Call([&] {
            auto& network = experiment->GetOperationNetwork();
            auto* selection = network.CreateOperation<SeriesSelectOperation>();
            auto* exporter = network.CreateOperation<ExportStorageOperation>(replay.get());
            selection->Connect(input->SeriesOutput());
            // The first frame selected before the exporter is linked: it takes the shown frame at
            // once (the selection sends nothing more until asked), then every frame selected.
            selection->SelectFrame(0);
            exporter->Connect(selection->GetImageOutput());
            Say("replaying frame by frame: replayed checksum | stored (cut) checksum");
            for (unsigned int i = 0; i < acquired.GetFrameCount(); ++i) {
                if (i > 0)
                    selection->SelectFrame(i);
                exporter->GetStoreNode().Wait();
                const auto back = replayed.GetFrameCount() > i ? Checksum(replayed.GetFrame(i).image) : std::string("missing");
                const auto cut = Checksum(acquired.GetFrame(i).image);
                check.Equal("checksum of replayed frame " + std::to_string(i) + " (the stored one's)", cut, back);
                Say("frame " + std::to_string(i) + ": " + back + " | " + cut);
            }
            network.DeleteOperation(exporter);
            network.DeleteOperation(selection);
        });
        check.Equal("frames replayed", acquired.GetFrameCount(), replayed.GetFrameCount());

        worker.Call([&] {
            progressConnection.disconnect();
            experiment->GetOperationNetwork().DeleteOperation(input);
            image.reset();
            replay.reset();
            experiment.reset();
        });
    }
    CoUninitialize();
    return check.Result();
}

const QyrHost::RegisterSection storageInputsSectionRegistration(62, "storage-inputs", Run);

} // namespace StorageInputsSection
