// The experiment exporter: where its files go, which displays it queues, and its job loop on the
// experiment's worker (progress, end, cancel, failures, the modified flag, repeated exports); and
// the export-all model that passes its progress and end to a view.

#include "ExportSupport.h"
#include "camexport/CamExportSupport.h"

#include "Displays/ColorMixDisplay.h"
#include "Experiment/Experiment.h"
#include "Export/ExperimentExporter.h"
#include "Export/ExportAllModel.h"
#include "Features/FeatureNetwork.h"
#include "Features/ImageExportFeature.h"

#include "Diagnostics/Exception.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QXmlStreamReader>
#include <QObject>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace ExperimentExporterTests {

using namespace ExportSupport;
using Exporting::ExperimentExportSettings;
namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
struct ScratchFolder
{
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "qyr-export-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchFolder()
    {
        std::error_code error;
        fs::remove_all(path, error);
    }
    std::wstring Wide() const { return path.wstring(); }
    fs::path path;
};

// The files below the folder, as paths relative to it.
std::set<std::string> FilesIn(const fs::path& folder)
{
    std::set<std::string> files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), folder).generic_string());
    return files;
}

TEST(ExportedPaths, FollowTheExperimentNameTheFolderAndTheSeriesFlag)
{
    ComApartment apartment;
    Testing::TestExperiment experiment;
    struct Row {
        const char* what;
        std::wstring experimentPath;
        std::wstring folder;
        std::wstring name;
        std::wstring suffix;
        Exporting::ExportType type;
        bool several;
        std::wstring expected;
    };
    const Row rows[] = {
        {"a series", L"C:\\data\\Run 7.dat", L"C:\\out", L"HAADF", L"", Exporting::TIFF16, true, L"C:/out/Run 7/HAADF.tif"},
        {"a single frame", L"C:\\data\\Run 7.dat", L"C:\\out", L"HAADF", L"", Exporting::TIFF16, false, L"C:/out/Run 7 HAADF.tif"},
        {"illegal characters in name and suffix, folder ending in a separator", L"/data/Run 7.dat", L"/out/",
         L"A*B?<x>", L" v:1", Exporting::PNG, false, L"/out/Run 7 A_B__x_ v_1.png"},
        {"an empty folder", L"/data/Run 7.dat", L"", L"HAADF", L"", Exporting::SVG, false, L"Run 7 HAADF.svg"},
        {"an empty folder, a series", L"/data/Run 7.dat", L"", L"HAADF", L"", Exporting::MRC, true, L"Run 7/HAADF.mrc"},
        {"experiment .", L".", L"/out", L"HAADF", L"", Exporting::TIFF16, false, L"/out/. HAADF.tif"},
        {"experiment ..", L"/data/..", L"/out", L"HAADF", L"", Exporting::TIFF16, false, L"/out/.. HAADF.tif"},
        {"experiment with ':'", L"C:\\data\\Run:7.dat", L"/out", L"HAADF", L"", Exporting::TIFF16, false, L"/out/Run HAADF.tif"},
        {"a name beginning with its only '.'", L"/data/.run", L"/out", L"HAADF", L"", Exporting::JPEG, false, L"/out/.run HAADF.jpg"},
        {"a type without suffix", L"/data/Run 7.dat", L"/out", L"HAADF", L"", Exporting::ExportTypeCount, false, L"/out/Run 7 HAADF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ExperimentExporter exporter(experiment.GetBackgroundWorker(), experiment, row.experimentPath);
        EXPECT_EQ(exporter.GetExportedImagePath(row.folder, row.name, row.suffix, row.type, row.several), row.expected);
    }
}

// The exporter's jobs run on the experiment's worker: every call of a test goes there.
class ExperimentExporting : public ::testing::Test
{
protected:
    ExperimentExporting()
    {
        experiment.SetOffscreenRenderingInfrastructure(offscreen.Infrastructure());
        worker.Call([] { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); });
    }
    ~ExperimentExporting() override
    {
        worker.Call([this] {
            exporter.reset();
            ::CoUninitialize();
        });
    }

    void MakeExporter(const std::wstring& experimentPath = L"/data/Run 7.dat")
    {
        worker.Call([&] {
            exporter = std::make_unique<ExperimentExporter>(worker, experiment, experimentPath);
            finishedConnection = exporter->ConnectExportFinished([this] { ++finished; });
            progressConnection = exporter->ConnectExportProgressChanged([this](const double& value) {
                progress.push_back(value);
                if (onProgress)
                    onProgress();
            });
        });
    }
    ExperimentExportSettings Settings(Exporting::ExportType type = Exporting::TIFF16) const
    {
        ExperimentExportSettings settings;
        settings.exportType = type;
        settings.folder = folder.Wide();
        settings.exportRendered = false;
        return settings;
    }
    // Runs Export on the worker; the text of the warning it throws, empty when none.
    std::string Export(const ExperimentExportSettings& settings)
    {
        std::string warning;
        worker.Call([&] {
            try {
                exporter->Export(settings);
            } catch (const Exception::Warning& error) {
                warning = error.what();
            }
        });
        return warning;
    }
    bool WaitForFinished(int count = 1)
    {
        return RunWorkerUntil(worker, [&] { return finished >= count; });
    }
    std::vector<std::wstring> QueuedNames() const
    {
        std::vector<std::wstring> names;
        for (const auto& job : exporter->GetQueue())
            names.push_back(job.descriptor.label);
        return names;
    }

    ComApartment apartment;
    // The host's off-screen resources for rendered exports; they outlive the experiment.
    CamExportSupport::OffscreenResources offscreen;
    Testing::TestExperiment experiment;
    Threading::BackgroundWorker& worker = experiment.GetBackgroundWorker();
    ScratchFolder folder;
    std::unique_ptr<ExperimentExporter> exporter;
    int finished = 0;
    std::vector<double> progress;
    std::function<void()> onProgress;
    fastsignals::scoped_connection finishedConnection;
    fastsignals::scoped_connection progressConnection;
};

// Which descriptors are queued: by kind, colour mix (never for MRC) and the settings' flags; the
// spectrum-image type queues its one job. The descriptors have no image source, so the first job
// fails and leaves the queue as it was built.
TEST_F(ExperimentExporting, QueueingFollowsKindsColourMixesAndFlags)
{
    worker.Call([&] {
        AddFeature<DisplayFeature>(experiment, L"K0", 0, 1u, false);
        AddFeature<DisplayFeature>(experiment, L"K1", 1, 1u, false);
        AddFeature<DisplayFeature>(experiment, L"K3", 3, 1u, false);
        auto* mix = experiment.CreateColorMixDisplay(L"Mix", 1, true, nullptr, "M");
        AddFeature<DisplayFeature>(experiment, mix, 1);
    });
    MakeExporter();
    struct Row {
        const char* what;
        Exporting::ExportType type;
        bool kind0, kind1, colorMix;
        std::vector<std::wstring> expected;
    };
    const Row rows[] = {
        {"kind 1 and colour mixes (the defaults)", Exporting::PNG, false, true, true, {L"K1", L"Mix"}},
        {"kind 0 only", Exporting::PNG, true, false, false, {L"K0"}},
        {"everything", Exporting::TIFF16, true, true, true, {L"K0", L"K1", L"Mix"}},
        {"no colour mix in MRC", Exporting::MRC, true, true, true, {L"K0", L"K1"}},
        {"colour mixes only", Exporting::JPEG, false, false, true, {L"Mix"}},
        {"nothing", Exporting::PNG, false, false, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ExperimentExportSettings settings = Settings(row.type);
        settings.includeKind0Images = row.kind0;
        settings.includeKind1Images = row.kind1;
        settings.includeColorMixImages = row.colorMix;
        settings.exportRendered = true;
        Export(settings);
        worker.Call([&] { EXPECT_EQ(QueuedNames(), row.expected); });
    }

    // The spectrum-image type: one job without display, whether it writes or not.
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "writing the spectrum image" : "not writing it");
        ExperimentExportSettings settings = Settings(Exporting::RPL);
        settings.exportSpectrumImage = write;
        const int before = finished;
        // Without a spectrum-imaging feature the job only logs: the export finishes normally.
        EXPECT_EQ(Export(settings), "");
        ASSERT_TRUE(WaitForFinished(before + 1));
        worker.Call([&] {
            ASSERT_EQ(exporter->GetQueue().size(), 1u);
            const auto& job = exporter->GetQueue().front();
            EXPECT_EQ(job.descriptor.kind, 2);
            EXPECT_EQ(job.descriptor.display, nullptr);
            EXPECT_EQ(job.settings.imageCount, 0);
            EXPECT_EQ(job.settings.path, (folder.path / "Run 7").wstring());
        });
        EXPECT_TRUE(progress.empty());   // the job weighs nothing and reports nothing
    }
}

// The spectrum-image pair goes into a folder named after the experiment unless the chosen folder
// is one: its last component, not any part of its text, decides.
TEST_F(ExperimentExporting, TheSpectrumImageFolderIsNamedAfterTheExperimentUnlessItIsOne)
{
    MakeExporter(L"/data/Run 7.dat");
    const struct {
        std::wstring folder;
        std::wstring expected;
    } rows[] = {
        {L"/out/Run 7", L"/out/Run 7"},
        {L"/out/Run 7/", L"/out/Run 7/"},
        {L"/out/Run 7 old", L"/out/Run 7 old/Run 7"},
        {L"/Run 7/out", L"/Run 7/out/Run 7"},
    };
    for (const auto& row : rows) {
        ExperimentExportSettings settings = Settings(Exporting::RPL);
        settings.folder = row.folder;
        Export(settings);
        worker.Call([&] { EXPECT_EQ(exporter->GetQueue().front().settings.path, row.expected); });
    }
}

// Two displays of 1 and 3 images: the overall progress weighs them 1 : 3, the end is signalled
// once, the single image goes to its file and the series frame by frame into its folder.
TEST_F(ExperimentExporting, ProgressIsWeightedByImagesAndTheEndIsSignalledOnce)
{
    DisplayFeature* single = nullptr;
    worker.Call([&] {
        single = &AddFeature<DisplayFeature>(experiment, L"HAADF", 1, 1u);
        AddFeature<DisplayFeature>(experiment, L"BF", 1, 3u);
        experiment.ResetModified();
    });
    MakeExporter();
    ExperimentExportSettings settings = Settings(Exporting::TIFF16);
    settings.exportAllFrames = true;
    EXPECT_EQ(Export(settings), "");
    ASSERT_TRUE(WaitForFinished());
    Settle(worker);   // nothing more arrives
    EXPECT_EQ(finished, 1);
    ASSERT_FALSE(progress.empty());
    // The single image reports 1.0 (weight 1/4); the series its first image of three (1/3 of its
    // weight 3/4), then 1.0.
    EXPECT_DOUBLE_EQ(progress.front(), 0.25);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    // The single image beside the folder named after the experiment, the series' frames in it.
    EXPECT_EQ(FilesIn(folder.path),
              (std::set<std::string>{"Run 7 HAADF.tif", "Run 7/BF 0.tif", "Run 7/BF 1.tif", "Run 7/BF 2.tif"}));
    // Exporting never marks an unchanged experiment as changed; the temporary features are gone.
    worker.Call([&] {
        EXPECT_FALSE(experiment.IsModified());
        EXPECT_TRUE(experiment.GetFeatureNetwork().GetFeaturesOfType<ImageExportFeature>().empty());
        // An experiment that was changed before stays changed.
        experiment.SetModified("test");
    });
    EXPECT_EQ(Export(settings), "");
    ASSERT_TRUE(WaitForFinished(2));
    worker.Call([&] { EXPECT_TRUE(experiment.IsModified()); });
    (void)single;
}

// A second export writes its own jobs only: the finished export's jobs are not written again.
TEST_F(ExperimentExporting, ASecondExportDoesNotRepeatTheFirst)
{
    worker.Call([&] { AddFeature<DisplayFeature>(experiment, L"HAADF", 1, 1u); });
    MakeExporter();
    EXPECT_EQ(Export(Settings(Exporting::TIFF16)), "");
    ASSERT_TRUE(WaitForFinished());
    const fs::path second = folder.path / "second";
    ExperimentExportSettings settings = Settings(Exporting::TIFF16);
    settings.folder = second.wstring();
    EXPECT_EQ(Export(settings), "");
    ASSERT_TRUE(WaitForFinished(2));
    worker.Call([&] { EXPECT_EQ(QueuedNames(), std::vector<std::wstring>{L"HAADF"}); });
    EXPECT_EQ(FilesIn(second), std::set<std::string>{"Run 7 HAADF.tif"});
    fs::remove(folder.path / "Run 7 HAADF.tif");
    Settle(worker);
    EXPECT_FALSE(fs::exists(folder.path / "Run 7 HAADF.tif"));
}

// Cancel while an image is exported: that image completes, the others are not written, and the
// export finishes at the next step.
TEST_F(ExperimentExporting, CancelLetsTheRunningImageFinish)
{
    worker.Call([&] {
        AddFeature<DisplayFeature>(experiment, L"A", 1, 1u);
        AddFeature<DisplayFeature>(experiment, L"B", 1, 1u);
        AddFeature<DisplayFeature>(experiment, L"C", 1, 1u);
    });
    MakeExporter();
    onProgress = [this] {
        if (progress.size() == 1)
            exporter->Cancel();
    };
    EXPECT_EQ(Export(Settings(Exporting::TIFF16)), "");
    ASSERT_TRUE(WaitForFinished());
    Settle(worker);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(FilesIn(folder.path), std::set<std::string>{"Run 7 A.tif"});
    // The running image reported its progress to the end.
    EXPECT_EQ(progress.size(), 2u);
}

// A failing job ends the export: finished first, then the warning with the file's name and the
// reason, raised to the caller of Export for the first job.
TEST_F(ExperimentExporting, AFailureSignalsFinishedAndRaisesTheWarning)
{
    worker.Call([&] {
        AddFeature<DisplayFeature>(experiment, L"HAADF", 1, 1u);
        experiment.ResetModified();
    });
    MakeExporter();
    // The folder is a file: the image cannot be written.
    const fs::path blocked = folder.path / "blocked";
    { std::ofstream(blocked) << "x"; }
    ExperimentExportSettings settings = Settings(Exporting::TIFF16);
    settings.folder = (blocked / "sub").wstring();
    std::string warning;
    std::string origin;
    int finishedBefore = -1;
    worker.Call([&] {
        try {
            exporter->Export(settings);
        } catch (const Exception::Warning& error) {
            warning = error.what();
            origin = error.GetOrigin();
            finishedBefore = finished;
        }
    });
    EXPECT_EQ(finishedBefore, 1);   // finished was signalled before the warning left
    EXPECT_EQ(warning.rfind("An error occurred while exporting Run 7 HAADF.tif :\n", 0), 0u) << warning;
    EXPECT_GT(warning.size(), std::string("An error occurred while exporting Run 7 HAADF.tif :\n").size());
    EXPECT_NE(origin.find("ExperimentExporter"), std::string::npos) << origin;
    EXPECT_NE(origin.find("void __cdecl Qyr::Oskel::DataModel::ExperimentExporter::ExportJob(void)"), std::string::npos)
        << origin;
    worker.Call([&] {
        EXPECT_FALSE(experiment.IsModified());
        // The failed image's feature is gone, so the next export is not refused.
        EXPECT_TRUE(experiment.GetFeatureNetwork().GetFeaturesOfType<ImageExportFeature>().empty());
        EXPECT_EQ(exporter->GetQueue().size(), 1u);
    });
    EXPECT_EQ(Export(Settings(Exporting::TIFF16)), "");
    ASSERT_TRUE(WaitForFinished(2));
}

// An image job that starts while another's feature is still in the network is refused.
TEST_F(ExperimentExporting, AnImageJobDuringAnotherImageIsRefused)
{
    worker.Call([&] { AddFeature<DisplayFeature>(experiment, L"HAADF", 1, 1u); });
    MakeExporter();
    std::string nested;
    onProgress = [&] {
        if (!nested.empty())
            return;
        try {
            exporter->Export(Settings(Exporting::TIFF16));
            nested = "no warning";
        } catch (const Exception::Warning& error) {
            nested = error.what();
        }
    };
    Export(Settings(Exporting::TIFF16));
    Settle(worker);
    EXPECT_NE(nested.find(":\nExport feature already exists."), std::string::npos) << nested;
}

// The export-all dialog's default: the picture as the display shows it, as PNG and as SVG.
TEST_F(ExperimentExporting, ARenderedExportWritesThePictureOfTheDisplay)
{
    worker.Call([&] { AddFeature<DisplayFeature>(experiment, L"HAADF", 1, 1u); });
    MakeExporter();
    for (const auto type : {Exporting::PNG, Exporting::SVG}) {
        SCOPED_TRACE(type);
        ExperimentExportSettings settings = Settings(type);
        settings.exportRendered = true;
        const int before = finished;
        EXPECT_EQ(Export(settings), "");
        ASSERT_TRUE(WaitForFinished(before + 1));
    }
    const QImage picture(QString::fromStdWString((folder.path / "Run 7 HAADF.png").wstring()));
    EXPECT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 0);
    QFile svg(QString::fromStdWString((folder.path / "Run 7 HAADF.svg").wstring()));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    while (!xml.atEnd())
        xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
}

// An experiment without displays finishes during Export itself.
TEST_F(ExperimentExporting, NothingToExportFinishesAtOnce)
{
    MakeExporter();
    worker.Call([&] {
        exporter->Export(Settings(Exporting::TIFF16));
        EXPECT_EQ(finished, 1);
    });
    EXPECT_TRUE(progress.empty());
}

// The view of the export-all dialog, on the GUI thread.
class RecordingView : public QObject, public View::IExportAll
{
public:
    void ExportProgressChanged(double value) override { progress.push_back(value); }
    void ExportFinished() override { ++finished; }
    std::vector<double> progress;
    std::atomic<int> finished{0};
};

// Through the presenter, a view receives the progress values and the end once, also when the
// export fails.
TEST_F(ExperimentExporting, TheExportAllModelPassesProgressAndEndToItsView)
{
    worker.Call([&] { AddFeature<DisplayFeature>(experiment, L"HAADF", 1, 1u); });
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing" : "succeeding");
        auto presenter = std::make_shared<Presenter::ExportAll>();
        RecordingView view;
        presenter->GetViewSource().AttachView(view);
        worker.Call([&] { experiment.CreateExportAllModel(presenter, L"/data/Run 7.dat"); });
        ExperimentExportSettings settings = Settings(Exporting::TIFF16);
        if (failing) {
            const fs::path blocked = folder.path / "blocked";
            { std::ofstream(blocked) << "x"; }
            settings.folder = (blocked / "sub").wstring();
        }
        bool warned = false;
        worker.Call([&] {
            try {
                experiment.ExportAll(settings);
            } catch (const Exception::Warning&) {
                warned = true;
            }
        });
        EXPECT_EQ(warned, failing);
        for (int i = 0; i < 500 && view.finished == 0; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Settle(worker);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.finished, 1);
        // The image reports its export before its file fails to be written.
        EXPECT_EQ(view.progress, (failing ? std::vector<double>{1.0} : std::vector<double>{1.0, 1.0}));
        worker.Call([&] { experiment.DestroyExportAllModel(); });
        EXPECT_EQ(experiment.GetExportAllModel(), nullptr);
        presenter->GetViewSource().DetachView(view);
    }
}

} // namespace ExperimentExporterTests
