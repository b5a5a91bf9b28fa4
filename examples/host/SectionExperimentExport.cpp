// Experiment export: an experiment holding a single image, a 5-frame series and a spectrum image
// is exported through its export-all model, as the export-all dialog does: the two displays as
// 16-bit TIFF files named after the experiment ("Run 7 HAADF.tif"; the series frame by frame in
// "Run 7/"), then the spectrum image as a Lispix RPL/RAW pair. The single image's raw frame is
// saved as an MRC2014 file whose header is read back and printed.

#include "DemoSection.h"
#include "HostExperimentParts.h"

#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Export/ExperimentExportSettings.h"
#include "Export/Raw.h"
#include "Features/ExportableImageDescriptor.h"
#include "Features/Feature.h"
#include "Features/FeatureNetwork.h"
#include "Features/SIFeature.h"
#include "Image/Image.h"
#include "InputNodes.h"
#include "HostSimulation/LinkReportingOutput.h"
#include "Operations/Operation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/PipelineOutput.h"
#include "Operations/TypedOutputs.h"
#include "Presenter/ViewCallInterfaces.h"
#include "Spectra/SpectrumCube.h"
#include "Threading/BackgroundWorker.h"

#include "Diagnostics/Exception.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "chromaline/Chromaline.h"
#include "filters/ImageData.h"
#include "pixelbank/Pixelbank.h"

#include <QCoreApplication>
#include <QDir>
#include <QObject>

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ExperimentExportSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
namespace fs = std::filesystem;

// Side of every test frame in pixels, making a 16-bit frame 2 * 64 * 64 = 8192 bytes. The NX and
// NY checks below spell out 64 and have to change along with it.
constexpr LONG kSide = 64;

// Builds a diagonal gradient raised by 100 per index, so the frames of a series can be told apart:
// pixel (0, 0) of frame 4 is 400 and its largest value is 400 + 126 = 526. If creation or the
// layout query fails, the image is returned as it is, possibly null.
ATL::CComPtr<Pixelbank::IRawImage2> Frame(int index)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    PixelbankStandIn::CreatePackedImage(kSide, kSide, 16, 0, &image);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    // The null test comes first, so the layout is not queried for an image that was not created.
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, &pixels)))
        return image;
    for (LONG y = 0; y < kSide; ++y)
        for (LONG x = 0; x < kSide; ++x) {
            const auto value = static_cast<std::uint16_t>(100 * index + x + y);
            // Rows are rowStride bytes apart and start after dataOffset; within a row the pixels
            // are packed at 2 bytes each. memcpy makes no demand on the alignment of the target.
            std::memcpy(pixels + layout.dataOffset + y * layout.rowStride + 2 * x, &value, 2);
        }
    return image;
}

// Fills a native record and converts it into a COM object. The result is null when the COM class
// cannot be created.
ATL::CComPtr<::MetadataLib::IMetadata> FrameMetadata()
{
    Qyr::MetadataLib::Metadata record;
    record.BinaryResult.Detector = "HAADF";
    record.BinaryResult.PixelSize = std::make_pair(2e-10, 2e-10);
    // A fixed time instead of the clock, so the metadata is the same for every frame and every
    // run.
    record.Acquisition.AcquisitionStartDatetime = Qyr::MetadataLib::TimePoint(std::chrono::seconds(1577880000));
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    // The result code is not looked at; a failed call leaves the pointer null, which the test
    // below catches. COM must already be initialised on the calling thread.
    CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                     reinterpret_cast<void**>(&metadata));
    if (metadata)
        Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    return metadata;
}

using Qyr::Platform::HostSimulation::LinkReportingOutput;

// The source of an acquisition's display: it sends its current frame, and sends it again to
// every sink linked later (the export's chain among them).
class FrameSource : public Operation
{
public:
    // Members are constructed in declaration order, not in the order written here. Output is
    // declared last, after the node and the stored frame, so both exist by the time its callback
    // can reach Send. Moving output further up the class would break that.
    FrameSource(Experiment& experiment, Threading::BackgroundWorker&)
        : Operation(experiment), output(*this, node.GetSource(1), [this] { Send(); })
    {
    }
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    // Stores the frame before sending it, so a sink linked later gets the same frame through the
    // callback of output.
    void Show(ATL::CComPtr<Pixelbank::IRawImage2> frame, ATL::CComPtr<::MetadataLib::IMetadata> metadata)
    {
        m_frame = frame;
        m_metadata = metadata;
        Send();
    }

    DataProcessing::ImageInputNode node;

private:
    // Sends nothing until a frame has been shown. A link made before the first Show, as in
    // AcquisitionFeature, is therefore harmless: that sink gets its frame from Show itself.
    void Send()
    {
        if (m_frame)
            node.PushImage(m_frame, m_metadata);
    }

    ATL::CComPtr<Pixelbank::IRawImage2> m_frame;
    ATL::CComPtr<::MetadataLib::IMetadata> m_metadata;

public:
    LinkReportingOutput output;
};

// An acquisition of this example: its frames stored in the image of one display, the last of
// them sent by its source; offered for export as a displayed image (kind 1).
class AcquisitionFeature : public Feature
{
public:
    // Each step needs the one before it: the frames are stored, the image is made over them, the
    // display over the image, and the source is linked before it shows its frame. The count must
    // be at least 1, because the last frame is Frame(frames - 1).
    AcquisitionFeature(Experiment& experiment, const std::wstring& label, int frames)
        : Feature(experiment, experiment.GetBackgroundWorker())
    {
        // Frames are stamped 40 ms apart, so the five of the series lie at 0, 40, 80, 120 and 160
        // ms.
        for (int i = 0; i < frames; ++i)
            stored.Append(Frame(i), FrameMetadata(), std::chrono::milliseconds(40 * i));
        // The image is handed the address of a member, so this object must stay where it is; Run
        // keeps it on the heap through a unique_ptr.
        image = experiment.CreateImageSeries({&stored});
        source = experiment.GetOperationNetwork().CreateOperation<FrameSource>();
        // The label HAADF asks for id A and any other label for B, which keeps the two
        // acquisitions of Run apart.
        display = experiment.CreateImageDisplay(label, 1, true, *image, {}, label == L"HAADF" ? "A" : "B");
        display->ConnectRaw(source->output);
        source->Show(Frame(frames - 1), FrameMetadata());
    }
    // Takes the container away from the image while stored still exists, since members are
    // destroyed only after this body. The image must therefore still be alive when the feature
    // goes.
    ~AcquisitionFeature() override { image->SetImageDataStorageContainer({}); }
    // The descriptor carries plain pointers to the display and to the source's output, so it can
    // be used only while both exist.
    std::vector<ExportableImageDescriptor> GetExportableImageDescriptors() override
    {
        ExportableImageDescriptor descriptor;
        descriptor.kind = 1;
        descriptor.label = display->GetLabel();
        descriptor.display = display;
        descriptor.sources.push_back(ExportableImageSource{&source->output, {}});
        return {descriptor};
    }

    Filters::MemoryImageData stored;
    // These three are made by the experiment and are not deleted here; the feature just keeps
    // pointers to them.
    Image* image = nullptr;
    FrameSource* source = nullptr;
    ImageDisplay* display = nullptr;
};

// The spectrum-imaging feature of this example, over one cube.
class CubeFeature : public SIFeature
{
public:
    CubeFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumCube& cube)
        : SIFeature(experiment, worker, cube)
    {
    }
};

// Returns null when either COM object cannot be created, and Run then adds no spectrum feature.
// The cube belongs to the experiment, so callers must not delete it.
SpectrumCube* CreateCube(Experiment& experiment)
{
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::ISize2DInt),
                     reinterpret_cast<void**>(&size));
    ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
    CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                     __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory));
    if (!size || !factory)
        return nullptr;
    // 16 x 12 positions with 256 channels of 2 bytes give the 98304 bytes that Run expects of the
    // raw file; change these numbers together.
    size->put_Width(16);
    size->put_Height(12);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Offset(0.0);
    info->put_Dispersion(10.0);
    // The end of the energy axis follows from the other values: 0 + 256 channels * 10 = 2560.
    info->put_StopEnergy(2560.0);
    SpectrumCube* cube = experiment.CreateSpectrumCube(nullptr, false);
    cube->Create(size, 256, Chromaline::SpectrumEncoding_UInt16, info, FrameMetadata());
    return cube;
}

// The export-all dialog's view: progress and end arrive on the GUI thread.
class ExportView : public QObject, public View::IExportAll
{
public:
    // A plain vector without a lock: it is filled while WaitForEnd processes events and read by
    // the same thread afterwards.
    void ExportProgressChanged(double value) override { progress.push_back(value); }
    void ExportFinished() override { ++finished; }
    std::vector<double> progress;
    std::atomic<int> finished{0};
};

// The count is a running total over all exports, because finished is never reset: 1 after the
// first run, 2 after the second. It gives up after 1000 passes of at least 10 ms, roughly ten
// seconds, without reporting it; the final check on finished shows the shortfall.
void WaitForEnd(ExportView& view, int count)
{
    for (int i = 0; i < 1000 && view.finished < count; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The MRC2014 header fields this example prints, and the checks of what is known: the 64 x 64
// 16-bit frame 0 of the HAADF image (pixel (x, y) = x + y) and its statistics, computed here.
void PrintMrcHeader(QyrHost::Checks& check, const fs::path& path)
{
    // Binary mode matters on Windows, where text mode would alter line-end bytes within the pixel
    // data. A file that cannot be opened yields no bytes and fails the size test below.
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // All the fixed offsets read below lie within these 1024 bytes, so a shorter file must stop
    // here.
    if (!check.That("the MRC file holds its 1024-byte header", bytes.size() >= 1024, std::to_string(bytes.size()) + " bytes")) {
        QyrHost::Line("MRC " + path.string() + ": not written");
        return;
    }
    // Words are 4 bytes and counted from 0, while the MRC standard counts from 1: NVERSION, word
    // 28 there, is integer(27) here and starts at byte 108. The bytes are taken in the host's
    // order.
    const auto integer = [&](std::size_t word) {
        std::int32_t v = 0;
        std::memcpy(&v, bytes.data() + 4 * word, 4);
        return v;
    };
    const auto real = [&](std::size_t word) {
        float v = 0;
        std::memcpy(&v, bytes.data() + 4 * word, 4);
        return v;
    };
    QyrHost::Line("MRC " + path.string() + ": " + std::to_string(bytes.size()) + " bytes");
    QyrHost::Line("  NX " + std::to_string(integer(0)) + ", NY " + std::to_string(integer(1)) + ", NZ " +
                  std::to_string(integer(2)) + ", MODE " + std::to_string(integer(3)));
    QyrHost::Line("  cell " + std::to_string(real(10)) + " x " + std::to_string(real(11)) + " x " +
                  std::to_string(real(12)) + " angstrom");
    QyrHost::Line("  DMIN " + std::to_string(real(19)) + ", DMAX " + std::to_string(real(20)) + ", DMEAN " +
                  std::to_string(real(21)) + ", RMS " + std::to_string(real(54)));
    // EXTTYP and MAP are four characters with no terminating zero, hence the explicit length.
    QyrHost::Line("  NSYMBT " + std::to_string(integer(23)) + ", EXTTYP \"" + std::string(bytes.data() + 104, 4) +
                  "\", NVERSION " + std::to_string(integer(27)) + ", MAP \"" + std::string(bytes.data() + 208, 4) +
                  "\"");
    check.Equal("MRC NX", 64, integer(0));
    check.Equal("MRC NY", 64, integer(1));
    check.Equal("MRC NZ", 1, integer(2));
    check.Equal("MRC MODE (unsigned 16-bit)", 6, integer(3));
    check.Equal("MRC NVERSION", 20140, integer(27));
    check.Equal("MRC MAP", std::string("MAP "), std::string(bytes.data() + 208, 4));
    // Recomputes the statistics from x + y alone. For a side of 64 the mean is 2 * 31.5 = 63 and
    // the deviation is the square root of 682.5, about 26.12.
    double sum = 0, squares = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            sum += x + y, squares += static_cast<double>(x + y) * (x + y);
    const double n = static_cast<double>(kSide) * kSide, mean = sum / n;
    // The minimum and maximum are whole numbers that a float holds exactly; mean and RMS get a
    // wider tolerance for rounding.
    check.Near("MRC DMIN", 0.0, real(19), 1e-6);
    check.Near("MRC DMAX", 2.0 * (kSide - 1), real(20), 1e-6);
    check.Near("MRC DMEAN", mean, real(21), 1e-4);
    check.Near("MRC RMS (the deviation from the mean)", std::sqrt(squares / n - mean * mean), real(54), 1e-4);
    // The data follow the header and its extended header: the frame's pixels read back.
    const std::size_t data = 1024 + static_cast<std::size_t>(integer(23));
    // Without an extended header this is 1024 + 8192 = 9216 bytes. The exact match also keeps the
    // pixel reads below inside the buffer, which is why a mismatch returns.
    if (!check.Equal("MRC file size", data + 2 * static_cast<std::size_t>(n), bytes.size()))
        return;
    int wrong = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Row y of the file is compared with row y of the frame, so rows stored upside down
            // would be noticed: pixel (0, 0) would read 63 instead of 0.
            std::uint16_t v = 0;
            std::memcpy(&v, bytes.data() + data + 2 * (static_cast<std::size_t>(y) * kSide + x), 2);
            if (v != x + y)
                ++wrong;
        }
    check.Equal("MRC pixels that differ from the frame's", 0, wrong);
}

// Lists files at all depths, so the frames in the series' subfolder appear too. The folder must
// exist, because the iterator throws otherwise.
void PrintFiles(const fs::path& folder)
{
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            lines.push_back(fs::relative(entry.path(), folder).generic_string() + " (" +
                            std::to_string(entry.file_size()) + " bytes)");
    // Directory iteration has no specified order; sorting makes the printed list repeatable.
    std::sort(lines.begin(), lines.end());
    for (const auto& line : lines)
        QyrHost::Line("  " + line);
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Experiment export: TIFF files, a Lispix pair and a raw MRC2014 frame");
    // The view of the export-all dialog receives its calls through the Qt event loop.
    static int argc = 1;
    static char name[] = "qyr-host";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance())
        application = std::make_unique<QCoreApplication>(argc, argv);
    // Fails if this thread already runs in a single-threaded apartment. Returning at once is right
    // then, as a failed call must not be paired with CoUninitialize.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    QyrHost::Checks check;
    {
        // The block ends the life of everything in it that may hold COM objects before
        // CoUninitialize runs below.
        QyrHost::HostLogic logic;
        Threading::BackgroundWorker worker("ExperimentExport", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        std::unique_ptr<Experiment> experiment;
        const fs::path folder = QyrHost::ScratchFolder() / "experiment-export";
        std::error_code error;
        // With the error code overload a failure does not throw here, and a folder that already
        // exists is no error.
        fs::create_directories(folder, error);

        AcquisitionFeature* single = nullptr;
        worker.Call([&] {
            experiment = std::make_unique<Experiment>(
                ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
            auto haadf = std::make_unique<AcquisitionFeature>(*experiment, L"HAADF", 1);
            // Ownership moves to the feature network on the next line, so the plain pointer is
            // kept for the MRC export. It is valid until the experiment is destroyed.
            single = haadf.get();
            experiment->GetFeatureNetwork().AddFeature(std::move(haadf));
            experiment->GetFeatureNetwork().AddFeature(std::make_unique<AcquisitionFeature>(*experiment, L"Series", 5));
            if (SpectrumCube* cube = CreateCube(*experiment))
                experiment->GetFeatureNetwork().AddFeature(std::make_unique<CubeFeature>(*experiment, worker, *cube));
            experiment->ResetModified();
        });
        QyrHost::Line("experiment C:\\data\\Run 7.dat: a single image (HAADF), a 5-frame series (Series) and a "
                      "16 x 12 spectrum image of 256 channels");

        // The export-all dialog: its model on the experiment's worker, its view here.
        auto presenter = std::make_shared<Presenter::ExportAll>();
        ExportView view;
        presenter->GetViewSource().AttachView(view);
        // The path supplies only the name "Run 7" for the exported files; they are written to the
        // folder given in the settings, not to C:\data.
        worker.Call([&] { experiment->CreateExportAllModel(presenter, L"C:\\data\\Run 7.dat"); });
        // Runs one export on the worker and turns a warning into text there, so that it does not
        // leave the lambda; an empty result means no warning. The end is announced separately
        // through the view, so each call is followed by WaitForEnd.
        const auto exportAll = [&](const Exporting::ExperimentExportSettings& settings) {
            std::string failure;
            worker.Call([&] {
                try {
                    experiment->ExportAll(settings);
                } catch (const Exception::Warning& warning) {
                    failure = warning.what();
                }
            });
            return failure;
        };

        // ---- the image displays as 16-bit TIFF files -------------------------------------------
        Exporting::ExperimentExportSettings images;
        images.exportType = Exporting::TIFF16;
        images.folder = folder.wstring();
        images.exportAllFrames = true;
        images.exportRendered = false;
        const std::string imagesFailure = exportAll(images);
        WaitForEnd(view, 1);
        // Read before the second export starts, so it holds the progress of the TIFF run alone.
        std::string values;
        for (const double value : view.progress)
            values += " " + std::to_string(value);
        QyrHost::Line("TIFF export: progress" + values + "; finished " + std::to_string(view.finished.load()) +
                      " time(s)" + (imagesFailure.empty() ? "" : "; " + imagesFailure));

        // ---- the spectrum image as a Lispix pair -----------------------------------------------
        Exporting::ExperimentExportSettings cube;
        // A fresh settings object, so none of the image options set above carry over into this
        // run.
        cube.exportType = Exporting::RPL;
        cube.folder = folder.wstring();
        cube.exportSpectrumImage = true;
        cube.lispixExportType = 0;
        const std::string cubeFailure = exportAll(cube);
        WaitForEnd(view, 2);
        // Subtracts the TIFF run from the running total, so a completed Lispix run prints 1.
        QyrHost::Line("Lispix export: finished " + std::to_string(view.finished.load() - 1) + " time(s)" +
                      (cubeFailure.empty() ? "" : "; " + cubeFailure));
        // The model goes first, on its worker, and then the view is detached while both view and
        // presenter still exist.
        worker.Call([&] { experiment->DestroyExportAllModel(); });
        presenter->GetViewSource().DetachView(view);

        // ---- the single image's raw frame as MRC2014 -------------------------------------------
        const fs::path mrc = folder / "raw" / "Run 7 HAADF.mrc";
        std::string mrcFailure;
        // The exception is caught on the worker and kept as text. When the display has no raw
        // output nothing is written and no text is set; the header check then reports the missing
        // file.
        worker.Call([&] {
            try {
                if (single->display->GetRaw())
                    single->display->GetRaw()->Export(mrc.wstring(), Exporting::MRC);
            } catch (const std::exception& e) {
                mrcFailure = e.what();
            }
        });
        if (!mrcFailure.empty())
            QyrHost::Line("MRC export failed: " + mrcFailure);

        QyrHost::Line("files in " + folder.string() + ":");
        PrintFiles(folder);
        PrintMrcHeader(check, mrc);

        check.Equal("TIFF export error", std::string(), imagesFailure);
        check.Equal("Lispix export error", std::string(), cubeFailure);
        check.Equal("MRC export error", std::string(), mrcFailure);
        check.Equal("export-all runs finished", 2, view.finished.load());
        // One TIFF per single image, one per frame of the series, each at least its 64 x 64 16-bit
        // pixels (the TIFF's own layout is the writer's tests' business).
        std::vector<fs::path> tiffs{folder / "Run 7 HAADF.tif"};
        for (int frame = 0; frame < 5; ++frame)
            tiffs.push_back(folder / "Run 7" / ("Series " + std::to_string(frame) + ".tif"));
        // Existence is tested before the size, because file_size throws for a missing file. The
        // lower bound is 8192 bytes.
        for (const auto& tiff : tiffs)
            check.That(tiff.filename().string() + " holds the frame's pixels",
                       fs::exists(tiff) && fs::file_size(tiff) >= 2u * kSide * kSide,
                       fs::exists(tiff) ? std::to_string(fs::file_size(tiff)) + " bytes" : "missing");
        // The Lispix pair: the raw cube is 16 x 12 spectra of 256 16-bit channels.
        check.Equal("size of Run 7.raw", std::uintmax_t{16u * 12u * 256u * 2u},
                    fs::exists(folder / "Run 7.raw") ? fs::file_size(folder / "Run 7.raw") : std::uintmax_t{0});
        check.That("Run 7.rpl is written", fs::exists(folder / "Run 7.rpl"));
        // The experiment was created on the worker and is destroyed there, while the worker still
        // runs; single dangles from here on.
        worker.Call([&] { experiment.reset(); });
    }
    // Balances the successful CoInitializeEx above.
    CoUninitialize();
    return check.Result();
}

const QyrHost::RegisterSection experimentExportSectionRegistration(69, "experiment-export", Run);

} // namespace ExperimentExportSection
