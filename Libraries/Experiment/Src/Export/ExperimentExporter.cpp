/*
 * Runs an export as a chain of steps over m_queue. Export fills the queue, registers each job's
 * weight with m_progress and enters ExportJob, which runs the job at m_index and schedules itself
 * on the worker until the index reaches the queue's end; there the finished signal goes out. An
 * image job puts a temporary feature into the experiment's network, collects its output in a local
 * buffer and writes that to files, while the feature's progress signal feeds the overall progress.
 * A failing job ends the chain.
 */
#include "Export/ExperimentExporter.h"

#include "Displays/ColorMixDisplay.h"
#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Export/ExportedImageFiles.h"
#include "Export/LispixExport.h"
#include "Features/FeatureNetwork.h"
#include "Image/Image.h"
#include "Operations/ExportStorageOperation.h"

#include "DataStorage/ImageStoreNode.h"
#include "Diagnostics/Exception.h"
#include "Exporting/ExportHelper.h"
#include "Files/TextFile.h"
#include "Threading/BackgroundWorker.h"

#include "filters/ImageData.h"
#include "win32text.h"

#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>

#include <cwctype>
#include <stdexcept>
#include <typeinfo>

namespace Qyr::Oskel::DataModel {

namespace ExperimentExporterDetail {

// The key ExportImage looks up in the feature's progress map; the other steps in that map are not
// reported.
constexpr Types::ProcessingStep kExporting{4};
// The job that writes the spectrum image; it has no display.
constexpr std::int32_t kSpectrumImageKind = 2;

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The file-name part of a path: after the drive and after the last separator.
std::wstring FileNamePart(const std::wstring& path)
{
    // For "C:\data\run.x" the start moves from 0 to 2 past the drive, to 3 and then to 8, which
    // leaves "run.x". A path that ends in a separator gives an empty name.
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0]))
        start = 2;
    for (std::size_t i = start; i < path.size(); ++i)
        if (IsSeparator(path[i]))
            start = i + 1;
    return path.substr(start);
}

// The folder and the name with one separator between them (none after an empty folder or one
// that already ends in a separator), every separator as '/'.
std::wstring Join(const std::wstring& folder, const std::wstring& name)
{
    // "D:\out" and "a.png" give "D:/out/a.png". With an empty folder the call only turns the
    // separators of the name, which is how the spectrum-image job uses it.
    std::wstring joined = folder;
    if (!joined.empty() && !IsSeparator(joined.back()))
        joined += L'\\';
    joined += name;
    for (wchar_t& c : joined)
        if (c == L'\\')
            c = L'/';
    return joined;
}

// The last component of a folder, trailing separators passed over.
std::wstring LastComponent(std::wstring folder)
{
    // Without this loop "D:\scans\" would give an empty name instead of "scans".
    while (!folder.empty() && IsSeparator(folder.back()))
        folder.pop_back();
    return FileNamePart(folder);
}

// Registering and reporting must both go through this cast, because the progress map is searched
// by the resulting pointer. A null display, or one that is not an ImageDisplay, becomes the null
// key.
const ImageDisplay* ProgressKey(const Display* display)
{
    return dynamic_cast<const ImageDisplay*>(display);
}

// The signature the export warning names as its origin.
constexpr const char* kExportJobSignature = "void __cdecl Qyr::Oskel::DataModel::ExperimentExporter::ExportJob(void)";

[[noreturn]] void ThrowExportWarning(const std::string& message)
{
    Exception::Warning warning(message);
    warning << ::boost::throw_function(kExportJobSignature) << ::boost::throw_file("ExperimentExporter")
            << ::boost::throw_line(__LINE__);
    throw warning;
}

// Gives the experiment back its unchanged state on every way out of an image export.
class ModifiedGuard
{
public:
    // The state is taken at construction, so the guard has to exist before the feature is added.
    // An experiment that was already modified stays modified.
    explicit ModifiedGuard(Experiment& experiment) : m_experiment(experiment), m_wasModified(experiment.IsModified()) {}
    ~ModifiedGuard()
    {
        if (!m_wasModified && m_experiment.IsModified())
            m_experiment.ResetModified();
    }
    ModifiedGuard(const ModifiedGuard&) = delete;
    ModifiedGuard& operator=(const ModifiedGuard&) = delete;

private:
    Experiment& m_experiment;
    bool m_wasModified;
};

} // namespace ExperimentExporterDetail

IExperimentExporter::~IExperimentExporter() = default;

ExperimentExporter::ExperimentExporter(Threading::BackgroundWorker& worker, Experiment& experiment,
                                       const std::wstring& experimentPath)
    : m_worker(worker)
    , m_experiment(experiment)
    , m_featureNetwork(experiment.GetFeatureNetwork())
    , m_experimentPath(experimentPath)
    , m_finished(std::make_shared<fastsignals::signal<void()>>())
    , m_progressChanged(std::make_shared<fastsignals::signal<void(const double&)>>())
{
    m_experiment.Flush(false);
}

ExperimentExporter::~ExperimentExporter()
{
    // The progress slot and the scheduled step both hold a bare pointer to this exporter, so both
    // are ended before the members go.
    m_featureConnection.disconnect();
    // Cancels the next step, or waits for it when it is running.
    m_scheduledWork.Cancel();
    m_scheduledWork.Wait();
}

void ExperimentExporter::Export(const Exporting::ExperimentExportSettings& settings)
{
    // Later steps read these settings on the worker after this call has returned, so they are
    // copied rather than referred to.
    m_settings = settings;
    // A finished export leaves its jobs behind: they are not written a second time.
    if (!m_running)
        m_queue.clear();
    if (m_settings.exportType == Exporting::RPL)
        QueueSpectrumImagesForExport();
    else
        QueueDisplaysForExport();
    // The weights must be in place before the start: the first job runs inside StartExport, and
    // progress for an unregistered display throws. With an empty queue the finished signal is
    // emitted before Export returns, so listeners have to be connected beforehand.
    InitProgress();
    StartExport();
}

void ExperimentExporter::Cancel()
{
    // m_index stays as it is; the next ExportJob finds it at or beyond the size 0 and emits the
    // finished signal.
    m_queue.clear();
}

fastsignals::connection ExperimentExporter::ConnectExportFinished(fastsignals::function<void()> slot)
{
    return m_finished->connect(std::move(slot));
}

fastsignals::connection ExperimentExporter::ConnectExportProgressChanged(fastsignals::function<void(const double&)> slot)
{
    return m_progressChanged->connect(std::move(slot));
}

void ExperimentExporter::QueueDisplaysForExport()
{
    for (const ExportableImageDescriptor& descriptor : m_experiment.GetExportableImageDescriptors()) {
        // The null check comes first because typeid on a dereferenced null pointer throws. The
        // comparison matches the exact type, not classes derived from it.
        const bool colorMix = descriptor.display && typeid(*descriptor.display) == typeid(ColorMixDisplay);
        // A colour mix of kind 1 is chosen by its own switch alone, but one of kind 0 is also
        // chosen by includeKind0Images. With the default settings a kind 0 image that is no colour
        // mix is left out.
        const bool selected = (m_settings.includeKind0Images && descriptor.kind == 0) ||
                              (m_settings.includeKind1Images && descriptor.kind == 1 && !colorMix) ||
                              (m_settings.includeColorMixImages && colorMix);
        if (!selected)
            continue;
        ImageExportSettings settings = GetImageExportSettings(descriptor);
        // A colour mix has no raw data an MRC file could hold.
        if (colorMix && settings.exportType == Exporting::MRC)
            continue;
        m_queue.push_back(Job{descriptor, std::move(settings)});
    }
}

void ExperimentExporter::QueueSpectrumImagesForExport()
{
    Job job;
    job.descriptor.kind = ExperimentExporterDetail::kSpectrumImageKind;
    // A count of 0 gives the job weight 0. It emits no progress either, so the finished signal is
    // the only report of its end.
    job.settings.imageCount = 0;
    job.settings.exportScaleBar = 0;
    job.settings.exportDataBar = false;
    job.settings.exportLabels = false;
    job.settings.exportAnnotations = false;
    job.settings.rendered = false;
    job.settings.exportType = m_settings.exportType;
    // The pair goes into a folder named after the experiment, unless the chosen folder is one.
    const std::wstring name = GetExperimentName();
    // For an experiment named "run7", the folder "D:/out" becomes "D:/out/run7", while
    // "D:/out/run7/" is kept and gets no second "run7" level.
    if (name.empty() || ExperimentExporterDetail::LastComponent(m_settings.folder) == name)
        job.settings.path = ExperimentExporterDetail::Join(L"", m_settings.folder);
    else
        job.settings.path = ExperimentExporterDetail::Join(m_settings.folder, name);
    m_queue.push_back(std::move(job));
}

ImageExportSettings ExperimentExporter::GetImageExportSettings(const ExportableImageDescriptor& descriptor) const
{
    auto* display = dynamic_cast<ImageDisplay*>(descriptor.display);
    ImageExportSettings settings;
    // The count decides more than the progress weight: above 1 it also selects the series layout
    // of the path and of the written files. A descriptor without an image display counts as 1 and
    // takes the default scale bar alignment.
    settings.imageCount = static_cast<std::int32_t>(GetExportedImagesCount(display, m_settings.exportAllFrames));
    settings.exportType = m_settings.exportType;
    settings.rendered = m_settings.exportRendered;
    settings.exportScaleBar = m_settings.exportScaleBar ? 1 : 0;
    settings.scaleBarAlignment = display ? display->GetImageDisplaySettings().scaleBarAlignment : Types::ScaleBarAlignment{};
    settings.exportDataBar = m_settings.exportDataBar;
    settings.exportLabels = m_settings.exportLabels;
    settings.exportAnnotations = m_settings.exportAnnotations;
    settings.path = GetExportedImagePath(m_settings.folder, descriptor.label, m_settings.nameSuffix,
                                         m_settings.exportType, settings.imageCount > 1);
    return settings;
}

std::uint32_t ExperimentExporter::GetExportedImagesCount(const ImageDisplay* display, bool exportAllFrames)
{
    if (!exportAllFrames || !display || !display->GetImage())
        return 1;
    const unsigned int frames = display->GetImage()->GetFrameCount();
    // A count of 0 would leave the image without any weight in the overall progress.
    return frames == 0 ? 1 : frames;
}

std::wstring ExperimentExporter::GetExperimentName() const
{
    std::wstring name = ExperimentExporterDetail::FileNamePart(m_experimentPath);
    // The colon is cut before the extension, so a dot behind it plays no part: "run:a.b" gives
    // "run".
    if (const auto colon = name.find(L':'); colon != std::wstring::npos)
        name.erase(colon);
    if (name != L"." && name != L"..") {
        // Only the last extension goes: "run.7.x" becomes "run.7".
        const auto dot = name.rfind(L'.');
        if (dot != std::wstring::npos && dot != 0)
            name.erase(dot);
    }
    for (wchar_t& c : name)
        if (c == L'\\')
            c = L'/';
    return name;
}

std::wstring ExperimentExporter::GetExportedImagePath(const std::wstring& folder, const std::wstring& name,
                                                      const std::wstring& nameSuffix, Exporting::ExportType type,
                                                      bool severalImages) const
{
    // Only the name and the suffix are cleaned; the folder has to keep its separators and its
    // drive colon.
    const std::wstring cleanName = FileIO::ReplaceIllegalFilenameCharacters(name);
    const std::wstring cleanSuffix = FileIO::ReplaceIllegalFilenameCharacters(nameSuffix);
    const std::wstring fileSuffix = Exporting::ExportHelper::ExportTypeToFileSuffix(type).toStdWString();
    const std::wstring experimentName = GetExperimentName();
    // The experiment's name becomes a folder for a series and a prefix for a single image. With
    // folder "D:\out", experiment "run", name "Map" and suffix "_a", the path is
    // "D:/out/run/Map_a" or "D:/out/run Map_a", each followed by the file suffix.
    if (severalImages)
        return ExperimentExporterDetail::Join(ExperimentExporterDetail::Join(folder, experimentName),
                                              cleanName + cleanSuffix + fileSuffix);
    return ExperimentExporterDetail::Join(folder, experimentName + L" " + cleanName + cleanSuffix + fileSuffix);
}

void ExperimentExporter::InitProgress()
{
    // Two jobs with image counts 1 and 3 get the weights 0.25 and 0.75. Jobs that share a display
    // share one entry, which holds the count of the last one.
    m_progress.Reset();
    for (const Job& job : m_queue)
        m_progress.AddDisplay(ExperimentExporterDetail::ProgressKey(job.descriptor.display),
                              static_cast<std::uint32_t>(job.settings.imageCount));
}

void ExperimentExporter::StartExport()
{
    m_index = 0;
    m_running = true;
    ExportJob();
}

void ExperimentExporter::EmitFinished()
{
    // Cleared before the signal, so that a slot which calls Export again starts with an emptied
    // queue. The local pointer keeps the signal alive for the length of the call.
    m_running = false;
    const auto finished = m_finished;
    (*finished)();
}

void ExperimentExporter::ExportJob()
{
    // The end is a step of its own: with three jobs, the fourth call finds index 3 and emits the
    // finished signal.
    if (m_index >= static_cast<std::int32_t>(m_queue.size())) {
        EmitFinished();
        return;
    }
    // A copy: Cancel may empty the queue while the job runs.
    const Job job = m_queue[static_cast<std::size_t>(m_index)];
    try {
        ExportTarget(job);
    } catch (const std::exception& error) {
        // Listeners hear of the end before the exception leaves. The index is not advanced and
        // nothing is scheduled, so the jobs behind the failed one are not run.
        EmitFinished();
        std::string message = "An error occurred while exporting " +
                              Win32Text::ToUtf8(ExperimentExporterDetail::FileNamePart(job.settings.path));
        // Only runtime errors add their reason to the message; others, such as std::out_of_range,
        // leave just the file name.
        if (dynamic_cast<const std::runtime_error*>(&error))
            message += std::string(" :\n") + error.what();
        ExperimentExporterDetail::ThrowExportWarning(message);
    } catch (...) {
        EmitFinished();
        ExperimentExporterDetail::ThrowExportWarning(
            "An error occurred while exporting " +
            Win32Text::ToUtf8(ExperimentExporterDetail::FileNamePart(job.settings.path)));
    }
    // The index moves on before scheduling, because the worker may start the next step at once and
    // would otherwise find the same job again.
    ++m_index;
    m_scheduledWork = m_worker.Schedule([this] { ExportJob(); });
}

void ExperimentExporter::ExportTarget(const Job& job)
{
    switch (job.descriptor.kind) {
    case 0:
    case 1:
        ExportImage(job.descriptor, job.settings);
        break;
    case ExperimentExporterDetail::kSpectrumImageKind:
        // With exportSpectrumImage off the job writes nothing, yet the chain still goes on to the
        // finished signal.
        if (m_settings.exportType == Exporting::RPL && m_settings.exportSpectrumImage)
            ExportSpectrumImage(job.settings.path);
        break;
    default:
        break;
    }
}

void ExperimentExporter::ExportImage(const ExportableImageDescriptor& descriptor, const ImageExportSettings& settings)
{
    // Declared first and therefore destroyed last, after the feature has been removed, so it also
    // covers changes that adding and removing the feature make to the experiment.
    const ExperimentExporterDetail::ModifiedGuard modified(m_experiment);
    if (m_currentFeature)
        throw std::runtime_error("Export feature already exists.");
    // What reaches the feature's output image; it outlives the feature, whose storage writes here
    // until the feature is gone.
    Filters::MemoryImageData frames;
    SetupImageExportFeature(descriptor, settings);
    // The feature leaves the network on every way out, so that a failed image does not refuse
    // every later export as "already exists".
    ImageExportFeature* feature = m_currentFeature;
    struct Removal {
        ExperimentExporter& exporter;
        ImageExportFeature* feature;
        ~Removal()
        {
            // The slot is cut off before the feature goes, so the removal cannot report progress
            // through it.
            exporter.m_featureConnection.disconnect();
            exporter.m_featureNetwork.RemoveFeature(feature);
            exporter.m_currentFeature = nullptr;
        }
    } removal{*this, feature};

    const Display* display = descriptor.display;
    // The feature reports its own steps; the exporting step's value is passed on as this display's
    // share of the whole.
    m_featureConnection = feature->ConnectProgressChanged([this, display](const ImageExportFeature::ProgressMap& progress) {
        const auto step = progress.find(ExperimentExporterDetail::kExporting);
        if (step == progress.end())
            throw std::out_of_range("invalid map<K, T> key");
        UpdateProgress(display, step->second);
    });

    // The frames that reach the feature's output image are written to the files.
    feature->GetOutputImage().SetImageDataStorageContainer({&frames});
    if (settings.exportType == Exporting::SVG) {
        // For SVG the feature is left to do the export itself; the collected frames are not
        // written here.
        feature->ExportSVG();
    } else {
        feature->Export();
        // The buffer is read right after this, so the store node must have finished filling it.
        if (ExportStorageOperation* storage = feature->GetExportStorageOperation())
            storage->GetStoreNode().Wait();
        // A series exported raw writes every frame of the display's image; anything else what
        // reached the output image.
        const Filters::IImageData* written = &frames;
        const auto* imageDisplay = dynamic_cast<const ImageDisplay*>(display);
        if (!settings.rendered && settings.imageCount > 1 && imageDisplay && imageDisplay->GetImage() &&
            !imageDisplay->GetImage()->GetImageDataStorageContainer().empty())
            written = imageDisplay->GetImage()->GetImageDataStorageContainer().front();
        WriteExportedImageFiles(*written, settings.path, settings.imageCount > 1);
    }
    // Detached while the buffer still exists. When an exception skips this line, Removal takes the
    // feature away before the buffer is destroyed.
    feature->GetOutputImage().SetImageDataStorageContainer({});
    // Completes the display's share even when the feature's last report was below 1.
    UpdateProgress(display, 1.0);
}

void ExperimentExporter::SetupImageExportFeature(const ExportableImageDescriptor& descriptor,
                                                 const ImageExportSettings& settings)
{
    auto feature = std::make_unique<ImageExportFeature>(m_experiment, m_worker, descriptor, settings);
    // The network takes over ownership in the next call, so the plain pointer is saved first. The
    // created signal follows the adding, so its listeners meet a feature that is already handed to
    // the network.
    ImageExportFeature* raw = feature.get();
    m_featureNetwork.AddFeature(std::move(feature));
    m_featureNetwork.FireFeatureCreatedSignal(*raw);
    m_currentFeature = raw;
}

void ExperimentExporter::ExportSpectrumImage(const std::wstring& path)
{
    ExportExperimentSpectrumImageAsLispix(m_experiment, path, m_settings.lispixExportType);
}

void ExperimentExporter::UpdateProgress(const Display* display, double value)
{
    // The signal carries the overall value, not the display's: with weights 0.25 and 0.75, the
    // first display done and the second at 0.5, it sends 0.625. Cancel leaves these entries in
    // place, so an image still running can go on reporting.
    m_progress.AddProgress(ExperimentExporterDetail::ProgressKey(display), value);
    const auto progressChanged = m_progressChanged;
    (*progressChanged)(m_progress.GetProgress());
}

} // namespace Qyr::Oskel::DataModel
