// Camera export: a simulated camera series of 10 frames of a drifting specimen is stored and shown
// in a series display; a drift-corrected frame integration (DCFI) integrates it while the
// experiment reports itself busy; the integrated image is exported as the display shows it (scale
// bar, data bar and one label) through an image export feature, written as a PNG and as SVG; the
// source series is collected for an ".mpg" video export at 256 x 256. Every file's path and size
// is printed.

#include "DemoSection.h"
#include "GuiApplication.h"
#include "HostExperimentParts.h"

#include "DataStorage/ImageStoreNode.h"
#include "Displays/ImageSeriesDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/DcfiFeature.h"
#include "Features/ExportVideoFeature.h"
#include "Features/Feature.h"
#include "Features/FeatureNetwork.h"
#include "Features/ImageExportFeature.h"
#include "Features/OffscreenRenderingInfrastructure.h"
#include "Image/Image.h"
#include "InputNodes.h"
#include "Operations/Operation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/LabelOverlay.h"
#include "Pipeline/PipelineEnds.h"
#include "Threading/BackgroundWorker.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "filters/ImageData.h"
#include "pipelinesim/SimulatedAcquisition.h"
#include "pixelbank/Pixelbank.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>
#include <QXmlStreamReader>

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CameraExportSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

// Both the width and the height of a simulated frame, and the size expected of the exported PNG.
constexpr long kSize = 128;
constexpr int kFrames = 10;
// Drift in pixels from one frame to the next. Over the 9 steps between the first and the last of
// 10 frames it adds up to 2.25 pixels in x and -1.35 in y.
constexpr double kDriftX = 0.25;
constexpr double kDriftY = -0.15;

// The stored camera series: a series output over its image, and an image output the features
// derived from the series do not use.
class CameraSeriesRoot : public InputOperation
{
public:
    // CreateOperation is called with the image alone, so the experiment and the worker in front of
    // it come from the operation network. The worker is not needed here and stays unnamed.
    CameraSeriesRoot(Experiment& experiment, Threading::BackgroundWorker&, Image* image)
        : InputOperation(experiment), series(*this, image), plain(*this, input.GetSource(1))
    {
    }
    // The series is already stored and this operation makes no connection of its own, so there is
    // nothing to undo.
    void Disconnect() override {}
    // Progress goes to the plain image output only; the series output is not told.
    void UpdateProgress(const ProgressMap& progress) override { plain.UpdateProgress(progress); }

    // Must stay declared before plain: members are initialised in the order of declaration, and
    // plain is built from input.GetSource(1).
    DataProcessing::ImageInputNode input;
    ImageSeriesOutput series;
    ImageOutput plain;
};

// The camera feature of this example: the stored series in a series display; it gives its series
// to the DCFI and video export features derived from the display.
class CameraSeriesFeature : public Feature
{
public:
    // The order matters: the operation and the display both take the image made first. The series
    // is created from the address of frames, so the caller keeps frames alive as long as the
    // experiment uses it.
    CameraSeriesFeature(Experiment& experiment, Filters::MemoryImageData& frames)
        : Feature(experiment, experiment.GetBackgroundWorker())
    {
        image = experiment.CreateImageSeries({&frames});
        root = experiment.GetOperationNetwork().CreateOperation<CameraSeriesRoot>(image);
        display = experiment.CreateImageSeriesDisplay(L"Camera", 1, true, *image, 0, {}, "camera",
                                                      DisplayView{{0.0, 0.0, 1.0}}, {});
    }
    // Displays are compared by address. For a display other than this feature's own the answer is
    // null.
    IImageOutput* GetImageOutput(const DataModel::Display& d) const override
    {
        return &d == static_cast<const DataModel::Display*>(display) ? &root->plain : nullptr;
    }
    IImageSeriesOutput* GetImageSeriesOutput(const DataModel::Display& d) const override
    {
        return &d == static_cast<const DataModel::Display*>(display) ? &root->series : nullptr;
    }

    // These three are set in the constructor and never deleted here; the experiment that created
    // the objects owns them.
    Image* image = nullptr;
    CameraSeriesRoot* root = nullptr;
    ImageSeriesDisplay* display = nullptr;
};

// Fills a plain record and converts it to the COM metadata object the simulation takes. COM must
// already be initialised on the calling thread, which Run does first. At 5e-10 a pixel, the 128
// pixels of a frame span 6.4e-8.
ATL::CComPtr<::MetadataLib::IMetadata> CameraMetadata()
{
    Qyr::MetadataLib::Metadata record;
    record.Optics.AccelerationVoltage = 200000.0;
    record.BinaryResult.Detector = "Camera";
    record.BinaryResult.PixelSize = std::make_pair(5e-10, 5e-10);
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                     reinterpret_cast<void**>(&metadata));
    // The result of CoCreateInstance is judged by the pointer: if creation fails it stays null,
    // and null is returned.
    if (metadata)
        Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    return metadata;
}

// The rendered export (24-bit RGB rows) as a QImage.
QImage ToQImage(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    // The order of the tests matters: a null image is refused before its layout is read, and the
    // bit depth is looked at only after the layout was read successfully. Each refusal gives a
    // null QImage, which Run tests with isNull.
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, &pixels)) || layout.bitsPerPixel != 24)
        return QImage();
    // This image owns its pixels, so the result stays valid after the raw image is released.
    QImage out(static_cast<int>(layout.width), static_cast<int>(layout.height), QImage::Format_RGB888);
    // Rows are copied one by one because their strides can differ. QImage pads each line to a
    // multiple of 4 bytes: 5 pixels hold 15 bytes of colour in a line of 16.
    for (LONG y = 0; y < layout.height; ++y)
        std::memcpy(out.scanLine(static_cast<int>(y)), pixels + layout.dataOffset + y * layout.rowStride,
                    static_cast<std::size_t>(layout.width) * 3);
    return out;
}

std::string Size(long width, long height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// Polls the condition on the calling thread until it holds or the limit has passed. The condition
// is tested before the clock, so one that already holds returns at once, and it gets a last test
// after the final sleep. Run ignores the result: after a timeout the checks that follow report
// what is lacking.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The experiment is created, used and destroyed inside worker.Call, while this thread polls for
// results and makes the checks. The four steps build on each other: the stored series feeds the
// DCFI and the video, and the DCFI display feeds the image export.
int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Camera export: DCFI of a drifting camera series, rendered, SVG and video export");
    // The export renders on the host's off-screen thread: a graphical Qt application is needed.
    std::unique_ptr<QGuiApplication> application;
    // Without a graphical application the section is skipped, and that counts as success.
    if (!QyrHost::EnsureGuiApplication(application, "no off-screen export can be made"))
        return 0;
    // This fails if the thread already belongs to a single-threaded apartment. A thread already in
    // the multithreaded one succeeds, and CoUninitialize at the end balances the call.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    QyrHost::Checks check;
    {
        // The host's off-screen resources, as the application makes them; they outlive the
        // experiment.
        QOffscreenSurface surface;
        // Qt requires an off-screen surface to be created and destroyed on the thread of the
        // graphical application, so this is done here and not on the render thread.
        surface.create();
        QOpenGLContext context;
        context.create();
        QThread renderThread;
        // The name is set before start because Qt passes it to the operating system's thread when
        // the thread starts.
        renderThread.setObjectName("OffscreenRenderThread");
        renderThread.start();
        QyrHost::HostLogic logic;
        logic.offscreen = OffscreenRenderingInfrastructure{&surface, &renderThread, &context};

        // Declared before the experiment, so that the experiment is destroyed first if an
        // exception leaves this block early.
        Threading::BackgroundWorker worker("CameraExport", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        std::unique_ptr<Experiment> experiment;
        // The code relies on Call returning only after the function has run: the function captures
        // locals by reference, and the lines after each Call read what it set.
        worker.Call([&] {
            experiment = std::make_unique<Experiment>(
                ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
        });

        // ---- 1. the simulated camera series ---------------------------------------------------
        PipelineStandIn::SimulationSettings settings;
        settings.kind = PipelineStandIn::SimulationSettings::Kind::Camera;
        settings.width = kSize;
        settings.height = kSize;
        settings.driftX = kDriftX;
        settings.driftY = kDriftY;
        settings.noise = 20;
        // A fixed seed keeps the simulated noise the same from run to run.
        settings.seed = 11;
        settings.metadata = CameraMetadata();
        PipelineStandIn::SimulatedAcquisition acquisition(settings);
        // Declared outside the block below because only the frames are kept; the pipeline parts
        // that fill it end with that block.
        Filters::MemoryImageData seriesFrames;
        {
            ATL::CComPtr<Flumen::IPipelineSource> camera;
            acquisition.GetOutput(0, &camera);
            DataStorage::ImageStoreNode store;
            // The destination is set and the sink connected before Acquire, so that no frame
            // arrives without a place to go.
            store.SetImageDataStore(&seriesFrames);
            Pipeline::ImagingPipelineSource cameraSource(camera);
            auto sink = store.GetSink(0);
            sink->Connect(cameraSource);
            acquisition.Acquire(kFrames);
            // Waits for the store to finish with the frames before the sink is disconnected;
            // disconnecting earlier could lose the last ones.
            store.Wait();
            sink->Disconnect();
        }
        QyrHost::Line("camera series: " + std::to_string(seriesFrames.GetFrameCount()) + " frames of " +
                      Size(kSize, kSize) + ", drifting (" + std::to_string(kDriftX) + ", " + std::to_string(kDriftY) +
                      ") pixels per frame");

        // ---- 2. DCFI, with its progress and the experiment's busy flag ------------------------
        Filters::MemoryImageData integratedFrames;
        // Plain pointers to features the network owns after AddFeature. They are valid until
        // RemoveFeature or the end of the experiment.
        CameraSeriesFeature* camera = nullptr;
        DcfiFeature* dcfi = nullptr;
        // Guards busy, which the callback fills while this thread may read it. The completion
        // count is atomic for the same reason.
        std::mutex mutex;
        std::vector<bool> busy;
        std::atomic<int> completed{0};
        // The connections are declared out here so that they last beyond the Call that makes them.
        fastsignals::scoped_connection busyConnection;
        fastsignals::scoped_connection completedConnection;
        worker.Call([&] {
            auto feature = std::make_unique<CameraSeriesFeature>(*experiment, seriesFrames);
            // The pointer is taken before the move, which leaves the unique_ptr empty.
            camera = feature.get();
            experiment->GetFeatureNetwork().AddFeature(std::move(feature));
            auto integration = std::make_unique<DcfiFeature>(*experiment, worker, camera, *camera->display,
                                                             CorrelationFunction{0}, 0.5, false);
            dcfi = integration.get();
            experiment->GetFeatureNetwork().AddFeature(std::move(integration));
            // The experiment's storage of the integrated frames.
            dcfi->GetOutputImage()->SetImageDataStorageContainer({&integratedFrames});
            // Both subscriptions are made before Run, so the change to busy at the start is heard
            // too. The check further down expects exactly one true followed by one false.
            busyConnection = experiment->ConnectBusy([&](const bool& value) {
                std::lock_guard lock(mutex);
                busy.push_back(value);
            });
            completedConnection = dcfi->ConnectDcfiCompleted([&] { ++completed; });
            // This only starts the integration; its end is found by polling below.
            dcfi->Run();
            QyrHost::Line(std::string("DCFI started: experiment busy ") +
                          (experiment->IsDcfiInProgress() ? "true" : "false"));
        });
        // Keeps its value between polls, so each frame is reported once even if several arrive
        // together: a count going from 2 to 5 prints 3 / 10, 4 / 10 and 5 / 10.
        unsigned reported = 0;
        WaitUntil(
            [&] {
                const unsigned count = integratedFrames.GetFrameCount();
                for (; reported < count; ++reported)
                    QyrHost::Line("DCFI progress: " + std::to_string(reported + 1) + " / " + std::to_string(kFrames) +
                                  " frames integrated");
                // Both conditions are needed, because the last frame and the completion signal
                // need not arrive at the same moment.
                return count >= static_cast<unsigned>(kFrames) && completed.load() > 0;
            },
            QyrHost::WaitLimit);
        // Starts as true, so the check below passes only if the experiment itself answered that it
        // is no longer busy.
        bool stillBusy = true;
        worker.Call([&] { stillBusy = experiment->IsDcfiInProgress(); });
        {
            std::lock_guard lock(mutex);
            std::string changes;
            for (bool value : busy)
                changes += value ? " true" : " false";
            QyrHost::Line("DCFI completed " + std::to_string(completed.load()) + " time(s); busy flag changes:" + changes +
                          "; busy now " + (stillBusy ? "true" : "false"));
        }
        check.Equal("frames integrated by DCFI", static_cast<unsigned>(kFrames), integratedFrames.GetFrameCount());
        check.Equal("DCFI completions", 1, completed.load());
        check.Equal("the experiment busy once DCFI completed", false, stillBusy);
        {
            std::lock_guard lock(mutex);
            // Two changes, on and then off, give the expected text; a missing, repeated or
            // reversed change gives "other".
            check.Equal("busy flag changes (on, then off)", std::string("true false"),
                        std::string(busy.size() == 2 && busy[0] && !busy[1] ? "true false" : "other"));
        }

        // ---- 3. the rendered export of the DCFI display, PNG and SVG ---------------------------
        const QString folder = QString::fromStdString(QyrHost::ScratchFolder().string());
        const QString pngPath = QDir(folder).filePath("dcfi.png");
        const QString svgPath = QDir(folder).filePath("dcfi.svg");
        Filters::MemoryImageData rendered;
        std::unique_ptr<ImageExportFeature> exporter;
        std::vector<double> progress;
        int finished = 0;
        fastsignals::scoped_connection progressConnection;
        fastsignals::scoped_connection finishedConnection;
        // The exception is caught on the worker and carried over as text, so the section goes on
        // to report it and still reaches the video export and the teardown.
        std::string exportError;
        worker.Call([&] {
            try {
                // at throws if the display offers no descriptor, and the handler below turns that
                // into the export error.
                ExportableImageDescriptor descriptor = dcfi->GetExportableImageDescriptors().at(0);
                // The display's own overlays are dropped, which leaves the label added next as the
                // only one in the descriptor.
                descriptor.overlays.clear();
                descriptor.overlays.push_back(std::make_shared<LabelOverlay>(
                    *experiment, worker, Types::Label("DCFI", Types::ElementalMapType{}, {255, 255, 0}, true, true)));
                ImageExportSettings exportSettings;
                // This path is for the SVG only. The PNG is saved by this function, from the
                // rendered frame.
                exportSettings.path = svgPath.toStdWString();
                exportSettings.exportScaleBar = 1;
                exportSettings.exportDataBar = true;
                exportSettings.exportLabels = true;
                exportSettings.exportType = 2;
                // Unlike the DCFI and video features, the exporter is not given to the feature
                // network. This function owns it and has to destroy it before the experiment.
                exporter = std::make_unique<ImageExportFeature>(*experiment, worker, descriptor, exportSettings);
                // The storage is attached before Export so that the rendered frame is kept where
                // this thread can find it.
                exporter->GetOutputImage().SetImageDataStorageContainer({&rendered});
                progressConnection = exporter->ConnectProgressChanged([&](const ImageExportFeature::ProgressMap& map) {
                    for (const auto& [step, value] : map)
                        progress.push_back(value);
                });
                finishedConnection = exporter->ConnectExportFinished([&] { ++finished; });
                // The DCFI display already shows the integrated image: the export draws it at
                // once, then writes the same drawing as SVG.
                exporter->Export();
                exporter->ExportSVG();
            } catch (const std::exception& error) {
                exportError = error.what();
            }
        });
        if (!exportError.empty())
            QyrHost::Line("export failed: " + exportError);
        WaitUntil([&] { return rendered.GetFrameCount() > 0; }, QyrHost::WaitLimit);
        QImage picture;
        if (rendered.GetFrameCount() > 0)
            picture = ToQImage(rendered.GetFrame(rendered.GetFrameCount() - 1).image);
        // A null picture is not saved, and pngWritten is then false.
        const bool pngWritten = !picture.isNull() && picture.save(pngPath, "PNG");
        {
            std::string values;
            for (double value : progress)
                values += " " + std::to_string(value);
            QyrHost::Line("image export progress:" + values + "; finished " + std::to_string(finished) + " time(s)");
        }
        // The checks use the file as read back from disk, not the picture in memory. A missing or
        // unreadable file gives a null image of width and height 0, which fails the size checks.
        const QImage reread(pngPath);
        QyrHost::Line("PNG " + pngPath.toStdString() + ": " +
                      (pngWritten && !reread.isNull() ? Size(reread.width(), reread.height()) : std::string("not written")) +
                      ", " + std::to_string(QFileInfo(pngPath).size()) + " bytes");
        bool svgWellFormed = false;
        {
            QFile svg(svgPath);
            if (svg.open(QIODevice::ReadOnly)) {
                // The reader finds errors only as it advances, so the document is read to its end
                // before hasError is asked. An error also ends the loop. If the file cannot be
                // opened, the flag stays false.
                QXmlStreamReader xml(&svg);
                while (!xml.atEnd())
                    xml.readNext();
                svgWellFormed = !xml.hasError();
            }
        }
        QyrHost::Line("SVG " + svgPath.toStdString() + ": " + std::to_string(QFileInfo(svgPath).size()) + " bytes, " +
                      (svgWellFormed ? "well-formed XML" : "not well-formed"));
        check.Equal("export error", std::string(), exportError);
        // The rendered DCFI image, written as PNG and read back: the display's 128 x 128 (its pixels
        // are a rendering, checked by the export's own tests against known images).
        check.Equal("PNG written", true, pngWritten);
        check.Equal("PNG width read back", static_cast<int>(kSize), reread.width());
        check.Equal("PNG height read back", static_cast<int>(kSize), reread.height());
        check.Equal("SVG is well-formed XML", true, svgWellFormed);
        // The integrated specimen, not an empty drawing: the middle of the picture, clear of the
        // label, scale bar and data bar, holds more than one grey.
        int darkest = 255, brightest = 0;
        // For 128 pixels this covers rows and columns 32 to 95. The limits start reversed, at 255
        // and 0, so an image that could not be read fails the check below, as does one of a single
        // grey.
        for (int y = reread.height() / 4; y < reread.height() * 3 / 4; ++y)
            for (int x = reread.width() / 4; x < reread.width() * 3 / 4; ++x) {
                const int grey = qGray(reread.pixel(x, y));
                darkest = std::min(darkest, grey);
                brightest = std::max(brightest, grey);
            }
        QyrHost::Line("PNG middle greys from " + std::to_string(darkest) + " to " + std::to_string(brightest));
        check.That("the PNG middle shows an image (its darkest grey below its brightest)", darkest < brightest);

        // ---- 4. the source series collected for an ".mpg" export at 256 x 256 -----------------
        const QString mpgPath = QDir(folder).filePath("camera.mpg");
        Filters::MemoryImageData collected;
        ExportVideoFeature* video = nullptr;
        std::atomic<int> videoFinished{0};
        fastsignals::scoped_connection videoConnection;
        worker.Call([&] {
            ExportVideoSettings videoSettings;
            videoSettings.size = {256, 256};
            videoSettings.frameCount = static_cast<std::uint32_t>(seriesFrames.GetFrameCount());
            videoSettings.path = mpgPath.toStdWString();
            // The kind is derived from the path, so the path has to be set first.
            videoSettings.fileKind = ExportFileKind(videoSettings.path);
            // The source is the camera feature and its display, so the video shows the drifting
            // frames and not the integrated ones.
            auto feature = std::make_unique<ExportVideoFeature>(*experiment, worker, camera, *camera->display, videoSettings);
            video = feature.get();
            experiment->GetFeatureNetwork().AddFeature(std::move(feature));
            video->GetOutputImage().SetImageDataStorageContainer({&collected});
            // The storage and this subscription are in place before Export, so neither a frame nor
            // the finishing signal is missed.
            videoConnection = video->ConnectExportFinished([&] { ++videoFinished; });
            video->Export();
        });
        // As with the DCFI, both the signal and the full number of frames are awaited, in
        // whichever order they come.
        WaitUntil([&] { return videoFinished.load() > 0 && collected.GetFrameCount() >= static_cast<unsigned>(kFrames); },
                  QyrHost::WaitLimit);
        long frameWidth = 0, frameHeight = 0;
        // Without a frame the size stays 0 x 0, so the checks below fail instead of frame 0 being
        // read from an empty store.
        if (collected.GetFrameCount() > 0) {
            PixelbankStandIn::RawImageLayout layout;
            BYTE* pixels = nullptr;
            if (SUCCEEDED(PixelbankStandIn::ReadLayout(collected.GetFrame(0).image, layout, &pixels)))
                frameWidth = layout.width, frameHeight = layout.height;
        }
        QyrHost::Line("video " + mpgPath.toStdString() + " (file kind " + std::to_string(ExportFileKind(mpgPath.toStdWString())) +
                      "): " + std::to_string(collected.GetFrameCount()) + " frames of " + Size(frameWidth, frameHeight) +
                      " collected for the encoder");

        check.Equal("video frames collected for the encoder", static_cast<unsigned>(kFrames), collected.GetFrameCount());
        // The frames must have the asked size, twice the 128 pixels of the source in each
        // direction.
        check.Equal("video frame width (the asked size)", 256L, frameWidth);
        check.Equal("video frame height", 256L, frameHeight);
        check.Equal("video exports finished", 1, videoFinished.load());

        // The teardown runs on the worker, like the other work on the experiment. The connections
        // are cut first, so no callback reaches this function's locals while the features go. The
        // exporter and the two derived features follow, and the experiment they refer to comes
        // last.
        worker.Call([&] {
            videoConnection.disconnect();
            progressConnection.disconnect();
            finishedConnection.disconnect();
            completedConnection.disconnect();
            busyConnection.disconnect();
            exporter.reset();
            // The pointer is null if the feature was never made.
            if (video)
                experiment->GetFeatureNetwork().RemoveFeature(video);
            if (dcfi)
                experiment->GetFeatureNetwork().RemoveFeature(dcfi);
            experiment.reset();
        });
        // quit ends the thread's event loop and wait blocks until the thread has finished.
        // Destroying a QThread that is still running would abort the program.
        renderThread.quit();
        renderThread.wait();
    }
    // The block above has ended by now, so the COM pointers held by its locals are released before
    // COM is closed.
    CoUninitialize();
    return check.Result();
}

const QyrHost::RegisterSection cameraExportSectionRegistration(68, "camera-export", Run);

} // namespace CameraExportSection
