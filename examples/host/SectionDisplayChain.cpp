// The display chain: simulated STEM frames (an imaging frame, then a diffraction frame) flow
// through a rotatable display group (automatic levels, rotation pi/6) that tracks the projector
// mode of the frames' metadata; after the diffraction frame the group's gamma is 0.5. The chain
// is then exported off screen as an image with its metadata and as an SVG file.

#include "DemoSection.h"
#include "GuiApplication.h"
#include "HostExperimentParts.h"

#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "ImageNode.h"
#include "Operations/DisplayGroup.h"
#include "Operations/ExportRenderOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/RotationOperation.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PipelineEnds.h"
#include "Threading/BackgroundWorker.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "pipelinesim/SimulatedAcquisition.h"
#include "pixelbank/Pixelbank.h"

#include <QDir>
#include <QGuiApplication>

#include <objbase.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>

namespace DisplayChainSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

// The simulated acquisition's output as an image output.
class StemSourceOperation : public Operation
{
public:
    // Takes output 0 of the acquisition and wraps it, so that a group or levels operation can
    // connect to Output() as to any other operation's output. CreateOperation is called with the
    // acquisition alone and supplies the experiment and the worker, so these two parameters must
    // stay in front.
    StemSourceOperation(Experiment& experiment, Threading::BackgroundWorker&, PipelineStandIn::SimulatedAcquisition& acquisition)
        : Operation(experiment)
    {
        ATL::CComPtr<Flumen::IPipelineSource> output;
        acquisition.GetOutput(0, &output);
        m_output = std::make_unique<ImageOutput>(*this, std::make_shared<Pipeline::ImagingPipelineSource>(output));
    }
    // A source has no input operation to let go of, and it reports no progress of its own, so both
    // overrides are empty.
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    IImageOutput& Output() { return *m_output; }

private:
    std::unique_ptr<ImageOutput> m_output;
};

// Builds the metadata record that a simulated acquisition is given. The two records of this
// section differ in the projector mode alone, so a change of gamma between the frames comes from
// the mode and not from voltage, detector or pixel size.
ATL::CComPtr<::MetadataLib::IMetadata> ProjectorMetadata(Qyr::MetadataLib::OpticsProjectorMode mode)
{
    Qyr::MetadataLib::Metadata record;
    record.Optics.ProjectorMode = mode;
    record.Optics.AccelerationVoltage = 300000.0;
    record.BinaryResult.Detector = "HAADF";
    record.BinaryResult.PixelSize = std::make_pair(2e-10, 2e-10);
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    // Creating the metadata object needs COM on the calling thread; Run calls CoInitializeEx
    // before it comes here.
    CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                     reinterpret_cast<void**>(&metadata));
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    return metadata;
}

// Hashes the visible pixels of the exported image and hands back its size. For a null image or an
// unreadable layout the result is 0 and width and height keep the caller's values; Run starts them
// at 0, so its size checks then fail.
std::uint32_t Checksum(Pixelbank::IRawImage2* image, long& width, long& height)
{
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, &pixels)))
        return 0;
    width = layout.width;
    height = layout.height;
    // FNV-1a over the rows' pixel bytes.
    std::uint32_t hash = 2166136261u;
    // Three bytes a pixel are hashed. Rows start rowStride apart, so padding behind the last pixel
    // of a row does not enter the checksum: 96 pixels give 288 bytes, whatever the stride.
    const std::size_t rowBytes = std::size_t(layout.width) * 3;
    for (LONG y = 0; y < layout.height; ++y)
        for (std::size_t i = 0; i < rowBytes; ++i) {
            hash ^= pixels[layout.dataOffset + y * layout.rowStride + i];
            hash *= 16777619u;
        }
    return hash;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Display chain");
    // The export renders on a Qt thread of its own: it needs a graphical Qt application.
    std::unique_ptr<QGuiApplication> application;
    // Without a graphical application the section is skipped and counts as passed. The return
    // stands before CoInitializeEx, so there is no COM initialisation to undo.
    if (!QyrHost::EnsureGuiApplication(application, "no off-screen export can be made"))
        return 0;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    QyrHost::Checks check;
    {
        // All objects of the chain live in this inner block. It ends before CoUninitialize, so the
        // COM pointers held by the settings and by the chain are released while COM is still up.
        QyrHost::HostLogic logic;
        Threading::BackgroundWorker worker("DisplayChain", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        PipelineStandIn::SimulationSettings settings;
        settings.width = 96;
        settings.height = 64;
        settings.linesPerBlock = 16;
        settings.noise = 5;
        settings.metadata = ProjectorMetadata(Qyr::MetadataLib::OpticsProjectorMode::Imaging);
        auto imaging = std::make_unique<PipelineStandIn::SimulatedAcquisition>(settings);
        // The second acquisition shares size, block height and noise with the first; the mode and
        // the seed are what change. Equal frame sizes keep the expected export size valid for
        // either source.
        settings.metadata = ProjectorMetadata(Qyr::MetadataLib::OpticsProjectorMode::Diffraction);
        settings.seed = 2;
        auto diffraction = std::make_unique<PipelineStandIn::SimulatedAcquisition>(settings);

        // These are declared out here because several later worker calls use them. The raw
        // pointers do not own: the operations belong to the experiment's network, which must
        // outlive their use.
        std::unique_ptr<Experiment> experiment;
        std::unique_ptr<RotatableDisplayGroup> group;
        StemSourceOperation* imagingSource = nullptr;
        StemSourceOperation* diffractionSource = nullptr;
        ExportRenderOperation* render = nullptr;
        // The experiment and its operations are built, changed and torn down on the worker. Call
        // returns when the function has run, so capturing locals by reference is fine and the
        // pointers are set afterwards.
        worker.Call([&] {
            experiment = std::make_unique<Experiment>(
                ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
            imagingSource = experiment->GetOperationNetwork().CreateOperation<StemSourceOperation>(*imaging);
            diffractionSource = experiment->GetOperationNetwork().CreateOperation<StemSourceOperation>(*diffraction);
            ImageDisplayContext context;
            context.label = L"HAADF";
            ImageDisplay* display = experiment->CreateImageDisplay(context);
            group = std::make_unique<RotatableDisplayGroup>(*experiment, *display, std::numbers::pi / 6,
                                                            Types::CropMode{1}, 0.0);
            group->Connect(imagingSource->Output());
            // Tracking starts at mode 0, imaging, which is also the mode of the first frame; the
            // diffraction frame later moves it to 1.
            group->TrackProjectorMode(Types::ProjectorMode{0});
            group->ConnectProjectorModeChanged([](const Types::ProjectorMode& mode) {
                QyrHost::Line("projector mode changed to " + std::to_string(static_cast<int>(mode)));
            });
        });
        // Frames pass through the pipeline on other threads than this one. Flush lets the levels'
        // image node finish what it holds, and the empty call then gives work queued on the worker
        // its turn. Reading mode or gamma without this could still show the state before the
        // frame.
        auto settle = [&] {
            group->GetLevelsOperation()->GetImageNode().Flush();
            worker.Call([] {});
        };
        auto report = [&](const std::string& what) {
            worker.Call([&] {
                auto* levels = group->GetLevelsOperation();
                std::ostringstream line;
                line << what << ": mode " << static_cast<int>(group->GetProjectorMode()) << ", auto levels "
                     << (levels->autoLevels.Get() ? "on" : "off") << ", gamma " << levels->gamma.Get() << ", rotation "
                     << group->GetRotationOperation()->GetRotation();
                QyrHost::Line(line.str());
            });
        };
        imaging->Acquire(1);
        settle();
        report("after an imaging frame");
        const double imagingGamma = group->GetLevelsOperation()->gamma.Get();
        // The imaging projector mode keeps the levels' gamma 1, the diffraction mode gives 0.5.
        check.Equal("gamma for an imaging frame", 1.0, imagingGamma);

        // The same display now shows the diffraction acquisition.
        worker.Call([&] {
            // Only the input of the levels is exchanged; the rotation behind them and the group
            // stay as they are. The old source is let go first, so the levels have one input at a
            // time.
            group->GetLevelsOperation()->Disconnect();
            group->GetLevelsOperation()->Connect(diffractionSource->Output());
        });
        diffraction->Acquire(1);
        settle();
        report("after a diffraction frame");
        const double diffractionGamma = group->GetLevelsOperation()->gamma.Get();
        check.Equal("gamma for a diffraction frame", 0.5, diffractionGamma);
        worker.Call([&] {
            // Mode 1 is diffraction here. The rotation is checked as well, because a change of
            // mode and source must leave the group's angle alone.
            check.Equal("projector mode after a diffraction frame", 1, static_cast<int>(group->GetProjectorMode()));
            check.Near("rotation (radians)", std::numbers::pi / 6, group->GetRotationOperation()->GetRotation(), 1e-12);
        });

        long width = 0;
        long height = 0;
        std::uint32_t checksum = 0;
        const std::string svgPath = (QyrHost::ScratchFolder() / "display-chain.svg").string();
        worker.Call([&] {
            render = experiment->GetOperationNetwork().CreateOperation<ExportRenderOperation>(OffscreenRenderingInfrastructure{});
            // Connecting to the rotation's output, the last step of the chain, makes the export
            // show the levels and the turn together.
            render->Connect(group->GetRotationOperation()->Output());
            render->SetName(L"HAADF");
            render->AddScaleBar(Types::ScaleBarAlignment::Default);
            render->AddDataBar();
        });
        worker.Call([&] {
            render->Export();
            // The rendered image is there after Export, so the checksum has to follow it. The
            // checksum is printed and not compared; what is checked is the size.
            checksum = Checksum(render->GetRenderedImage(), width, height);
            render->ExportSvg(std::wstring(svgPath.begin(), svgPath.end()));
            const auto& metadata = render->GetMetadata();
            QyrHost::Line("exported image " + std::to_string(width) + " x " + std::to_string(height) + ", checksum " +
                          std::to_string(checksum) + ", detector " + metadata.BinaryResult.Detector.value_or("?"));
            QyrHost::Line("exported SVG " + svgPath);
        });
        // Crop mode 1 keeps the whole turned frame: the bounding box of 96 x 64 turned by 30 degrees
        // (to the pixel, the rounding of the edge being the renderer's).
        const double turn = std::numbers::pi / 6;
        // With cos 30° = 0.866 and sin 30° = 0.5 the width is 83.1 + 32 = 115.1 and the height 48
        // + 55.4 = 103.4 pixels.
        check.Near("exported width (the turned frame's bounding box)", 96 * std::cos(turn) + 64 * std::sin(turn),
                   static_cast<double>(width), 1.0);
        check.Near("exported height (the turned frame's bounding box)", 96 * std::sin(turn) + 64 * std::cos(turn),
                   static_cast<double>(height), 1.0);
        // The size is asked for after the existence check, since file_size throws for a missing
        // file.
        check.That("the SVG is written", std::filesystem::exists(svgPath) && std::filesystem::file_size(svgPath) > 0, svgPath);
        worker.Call([&] {
            // Taken down from the end of the chain to its start: the export reads the group's
            // rotation, and the group refers to the experiment and its display, so the experiment
            // goes last.
            experiment->RemoveOperation(render);
            group.reset();
            experiment.reset();
        });
    }
    CoUninitialize();
    return check.Result();
}

// Constructing this object is what registers Run under its name; nothing else in the section
// refers to it.
const QyrHost::RegisterSection displayChainSectionRegistration(63, "display-chain", Run);

} // namespace DisplayChainSection
