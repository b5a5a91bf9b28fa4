/*
 * Holds the data of one experiment and creates, lists, announces and removes its parts. Images,
 * markers and spectra live in member vectors and are handed out as raw pointers, while displays go
 * to the layout, features to the feature network and operations to the operation network. Creating
 * a display ends in ReportChange, which marks the experiment modified unless m_isShuttingDown is
 * set. Error reports and the modified mark on load can be scheduled on the background worker, so
 * the destructor cancels and waits for that work before it destroys the signals.
 */
#include "Experiment/Experiment.h"

#include "Annotations/Annotation.h"
#include "BrixDatabase/BrixDatabase.h"
#include "Displays/ColorMixDisplay.h"
#include "Displays/HtmlDisplay.h"
#include "Displays/ImageDisplay.h"
#include "Displays/ImageSeriesDisplay.h"
#include "Displays/MultiImageDisplay.h"
#include "Displays/PlotDisplay.h"
#include "Displays/SpectrumDisplay.h"
#include "Displays/SpectrumProfileDisplay.h"
#include "Features/MathDialogModel.h"
#include "Features/DcfiFeature.h"
#include "Features/Feature.h"
#include "Image/Image.h"
#include "Markers/Markers.h"
#include "Profiles/Profiles.h"
#include "Features/FeatureNetwork.h"
#include "Features/EELSSpectraFeature.h"
#include "Features/IntegratedSpectraFeature.h"
#include "Features/SIFeature.h"
#include "Features/PointSpectraFeature.h"
#include "Features/SpectroscopyFeatures.h"
#include "Features/SpectrumProfileFeature.h"
#include "Layout/DisplayLayout.h"
#include "Logic/ILogicModel.h"
#include "Operations/Operation.h"
#include "Operations/OperationNetwork.h"
#include "Settings/Preference.h"
#include "Export/ExportAllModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Spectra/EelsSpectrumImage.h"
#include "Spectra/Spectrum.h"
#include "Spectra/SpectrumCube.h"
#include "Spectra/SpectrumProfile.h"
#include "Spectra/SpectrumStream.h"
#include "Strings/StringConversion.h"
#include "Threading/BackgroundWorker.h"

#include <QSettings>
#include <QString>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace ExperimentDetail {

constexpr const char* g_reasonPrefix = "Qyr::Oskel::DataModel::Experiment::";

// The scale-bar and data-bar settings stored for a display name.
struct BarSettings
{
    Types::ScaleBarVisibility scaleBar;
    Types::ScaleBarAlignment alignment;
    Types::DataBarVisibility dataBar;
};

// Reads the bars stored under the display's name; missing keys give a visible scale bar and no
// data bar. The two bars are never both visible, because the data bar wins: stored values 1 and 1
// give a hidden scale bar and a visible data bar. A negative alignment becomes 0.
BarSettings ReadBarSettings(const std::wstring& name)
{
    const QString display = QString::fromStdWString(name);
    // The display name takes the place of %1, so displays with the same name share their stored
    // values.
    auto read = [&](const char* key, int fallback) {
        QSettings settings;
        return settings.value(QString(key).arg(display), fallback).toInt();
    };
    const int scale = read("ImageDisplay/%1/ScaleBarVisibility", 1);
    const int data = read("ImageDisplay/%1/DataBarVisibility", 0);
    const int alignment = read("ImageDisplay/%1/ScaleBarAlignment", 0);
    return BarSettings{(scale > 0 && data <= 0) ? Types::ScaleBarVisibility::Visible : Types::ScaleBarVisibility::Hidden,
                       Types::ScaleBarAlignment(alignment > 0 ? alignment : 0),
                       data > 0 ? Types::DataBarVisibility::Visible : Types::DataBarVisibility::Hidden};
}

} // namespace ExperimentDetail

// The order in the body matters. The log display needs the layout, and creating it reports a
// change, so ResetModified comes afterwards to let a new experiment start unmodified. The layout
// signal is connected last, so building the log display cannot reach its handler.
Experiment::Experiment(ExperimentContext context)
    : ModifiableTree(context.loadHandle)
    , m_backgroundWorker(context.worker)
    , m_logic(context.logic)
    , m_displayLayout(context.window ? std::make_unique<DisplayLayout>(context.worker, context.window)
                                     : std::make_unique<DisplayLayout>(context.worker))
    , m_featureNetwork(std::make_unique<FeatureNetwork>(*this, context.worker))
    , m_operationsFactory(std::move(context.operationFactories))
    , m_preference(std::make_unique<Preference>())
    , m_busySignal(std::make_unique<fastsignals::signal<void(const bool&)>>())
    , m_featureCreatedSignal(std::make_unique<fastsignals::signal<void(Feature&)>>())
    , m_featureRemovedSignal(std::make_unique<fastsignals::signal<void(Feature&)>>())
    , m_errorSignal(std::make_unique<fastsignals::signal<void(const std::string&)>>())
    , m_saveRequestedSignal(
          std::make_unique<fastsignals::signal<void(const std::wstring&, QuantificationSettingsModel&)>>())
    , m_loadRequestedSignal(std::make_unique<fastsignals::signal<void(
                                const std::wstring&, const Types::QuantificationSettingsSaveLoadType&,
                                IQuantificationSettingsFeature* const&)>>())
{
    // This runs before the operation network exists, so CreateHtmlDisplay must not use
    // m_operationNetwork.
    m_logDisplay = CreateHtmlDisplay(L"Experiment log");
    m_operationNetwork = std::make_unique<OperationNetwork>(*this, m_backgroundWorker);
    if (m_operationsFactory)
        m_operationsFactory->SetOperationNetwork(*m_operationNetwork);
    ResetModified();
    m_displayLayout->ConnectLayoutModified([this] {
        if (!m_isShuttingDown)
            SetModified("Qyr::Oskel::DataModel::Experiment::OnLayoutModified");
    });
}

// Takes the experiment apart in a fixed order: first the models that refer to it, then the
// contents of the network and the layout, then scheduled work, the signals and finally the data
// objects. Moving a step can leave an object using something already destroyed.
Experiment::~Experiment()
{
    // Set first, because clearing the network and the layout can report changes, and these must no
    // longer mark the experiment modified.
    m_isShuttingDown = true;
    m_mathDialogModel.reset();
    m_exportAllModel.reset();
    m_featureNetwork->Clear();
    m_displayLayout->Clear();
    // A pending delivery is cancelled; one already running is waited for.
    m_modifiedOnLoadWork.Cancel();
    m_modifiedOnLoadWork.Wait();
    m_errorWork.Cancel();
    m_errorWork.Wait();
    // The signals go only after both waits, since the scheduled error report emits m_errorSignal.
    // Code that can still run later has to test its signal for null, as OnError and
    // FireFeatureRemovedSignal do.
    m_loadRequestedSignal.reset();
    m_saveRequestedSignal.reset();
    m_errorSignal.reset();
    m_featureRemovedSignal.reset();
    m_featureCreatedSignal.reset();
    m_busySignal.reset();
    m_operationNetwork.reset();
    m_operationsFactory.reset();
    m_preference.reset();
    m_annotations.clear();
    m_integratedShapes.clear();
    m_spectrumProfiles.clear();
    m_eelsSpectrumImages.clear();
    m_spectrumStreams.clear();
    m_spectrumCubes.clear();
    m_texts.clear();
    m_rangeMarkers.clear();
    m_positionMarkers.clear();
    m_arcs.clear();
    m_lines.clear();
    m_images.clear();
    m_labels.clear();
    // The network and the layout were emptied above, but the objects themselves stay until the
    // data is gone, so a call that reaches them during the clean-up still finds them.
    m_featureNetwork.reset();
    m_displayLayout.reset();
}

// Empties the features and displays ahead of destruction while the data objects stay. The
// destructor repeats these steps, so Stop is optional and both Clear calls must bear being made
// twice.
void Experiment::Stop()
{
    m_isShuttingDown = true;
    m_featureNetwork->Clear();
    m_displayLayout->Clear();
}

// Changes reported while the experiment is being taken apart are dropped here, whichever path they
// come by.
void Experiment::SetModified(const std::string& reason)
{
    if (m_isShuttingDown)
        return;
    ModifiableTree::SetModified(reason);
}

// Builds the reason from the prefix and the operation name, so "RemoveDisplay" is reported as
// "Qyr::Oskel::DataModel::Experiment::RemoveDisplay". The early test saves building the string
// during shutdown; SetModified tests the flag again.
void Experiment::ReportChange(const char* operation)
{
    if (!m_isShuttingDown)
        SetModified(std::string(ExperimentDetail::g_reasonPrefix) + operation);
}

// The returned connection does not disconnect by itself when it goes out of scope. A subscriber
// that can die before the experiment should keep it in a scoped_connection, as
// SpectrumProfileDisplay does for the feature-removed signal.
fastsignals::connection Experiment::ConnectBusy(fastsignals::function<void(const bool&)> slot)
{
    return m_busySignal->connect(std::move(slot));
}

fastsignals::connection Experiment::ConnectModified(fastsignals::function<void(const bool&)> slot)
{
    return ConnectTreeModified(slot);
}

fastsignals::connection Experiment::ConnectFeatureCreatedSignal(fastsignals::function<void(Feature&)> slot)
{
    return m_featureCreatedSignal->connect(std::move(slot));
}

fastsignals::connection Experiment::ConnectFeatureRemovedSignal(fastsignals::function<void(Feature&)> slot)
{
    return m_featureRemovedSignal->connect(std::move(slot));
}

fastsignals::advanced_connection Experiment::ConnectOnError(fastsignals::function<void(const std::string&)> slot)
{
    return m_errorSignal->connect_advanced(std::move(slot));
}

fastsignals::connection Experiment::ConnectToSaveRequestedSignal(
    fastsignals::function<void(const std::wstring&, QuantificationSettingsModel&)> slot)
{
    return m_saveRequestedSignal->connect(std::move(slot));
}

fastsignals::connection Experiment::ConnectToLoadRequestedSignal(
    fastsignals::function<void(const std::wstring&, const Types::QuantificationSettingsSaveLoadType&,
                               IQuantificationSettingsFeature* const&)>
        slot)
{
    return m_loadRequestedSignal->connect(std::move(slot));
}

// Subscribers are called on the background thread in both cases: directly when the caller is
// already there, otherwise through scheduled work. A direct call returns after the subscribers
// have run, a scheduled one before.
void Experiment::OnError(const std::string& message)
{
    // The scheduled work outlives this call, so it carries its own copy of the text instead of the
    // caller's reference.
    std::string copy = message;
    if (m_backgroundWorker.IsOnBackgroundThread())
    {
        if (m_errorSignal)
            (*m_errorSignal)(copy);
        return;
    }
    // A newer report replaces one that has not been delivered yet.
    m_errorWork = m_backgroundWorker.Schedule([this, copy = std::move(copy)] {
        if (m_errorSignal)
            (*m_errorSignal)(copy);
    });
}

// The experiment counts as busy while it acquires or while DCFI is in progress, and the signal is
// sent only when that combined state changes. If DCFI is running when an acquisition starts and
// ends, no signal is sent; the one with false follows when DCFI ends.
void Experiment::SetAcquiring(bool acquiring)
{
    if (acquiring == m_isAcquiring)
        return;
    m_isAcquiring = acquiring;
    if (!m_isDcfiInProgress)
        (*m_busySignal)(acquiring);
}

// The counterpart of SetAcquiring for DCFI, with one flag shared by all DCFI features.
void Experiment::SetDcfiInProgress(bool inProgress)
{
    if (inProgress == m_isDcfiInProgress)
        return;
    // One feature ending does not end the state while another still runs. With two features in
    // progress, the first call with false returns here and the flag stays true. A feature must
    // therefore stop reporting IsInProgress before it makes this call, or it holds the state up
    // itself.
    if (!inProgress)
        for (DcfiFeature* feature : m_featureNetwork->GetFeaturesOfType<DcfiFeature>())
            if (feature->IsInProgress())
                return;
    m_isDcfiInProgress = inProgress;
    if (!m_isAcquiring)
        (*m_busySignal)(inProgress);
}

// Marks the experiment modified because of something found while loading; outside loading it does
// nothing. The flag m_isModifiedOnLoad is set at once, but the switch to edit mode and the
// modified mark follow later as scheduled work.
void Experiment::SetModifiedOnLoad()
{
    if (!IsLoading())
        return;
    m_isModifiedOnLoad = true;
    m_modifiedOnLoadWork = m_backgroundWorker.Schedule([this] {
        // Shutdown can begin between scheduling and running, and also during SwitchToEditMode, so
        // the flag is tested before each step.
        if (m_isShuttingDown)
            return;
        SwitchToEditMode();
        if (!m_isShuttingDown)
            SetModified("Qyr::Oskel::DataModel::Experiment::SetModifiedOnLoad");
    });
}

namespace ExperimentDetail {
// Takes out and destroys every entry holding the pointer.
template <class T>
void RemoveAll(std::vector<std::unique_ptr<T>>& list, T* object)
{
    // The removed objects are kept here until the function returns. Their destructors then run
    // when the list is already consistent, and code they call does not find the object in it. A
    // pointer that is not in the list removes nothing.
    std::vector<std::unique_ptr<T>> gone;
    for (auto it = list.begin(); it != list.end();)
    {
        if (it->get() == object)
        {
            gone.push_back(std::move(*it));
            it = list.erase(it);
        }
        else
            ++it;
    }
}

// Tells the first entry holding the pointer that it goes, then destroys it.
template <class T>
void RemoveFirstNotified(std::vector<std::unique_ptr<T>>& list, T* object)
{
    // The notification goes out while the object is still whole and still in the list. Its
    // receivers must not add to or remove from this same list, because the iterator is used again
    // afterwards. The object itself is destroyed at the end of the function, after its entry is
    // gone.
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& held) { return held.get() == object; });
    if (it == list.end())
        return;
    (*it)->NotifyDestruction();
    std::unique_ptr<T> gone = std::move(*it);
    list.erase(it);
}
} // namespace ExperimentDetail

// Like the other creators of data objects below, this stores the object in a member vector and
// returns a raw pointer that the caller must not delete. The vector holds unique pointers, so its
// growth does not move the objects; the pointer stays valid until the matching remove call or the
// end of the experiment.
Image* Experiment::CreateImageSeries(const std::vector<Filters::IImageData*>& frames)
{
    m_images.push_back(std::make_unique<Image>(*this, frames));
    return m_images.back().get();
}

LineProfile* Experiment::CreateLine(const Imaging::coordinate<double>& start, const Imaging::coordinate<double>& end,
                                    double width, const std::wstring& label)
{
    m_lines.push_back(std::make_unique<LineProfile>(*this, start, end, width, label));
    return m_lines.back().get();
}

RadialProfile* Experiment::CreateArc(const Imaging::coordinate<double>& first,
                                     const Imaging::coordinate<double>& second, double width,
                                     const std::wstring& label)
{
    m_arcs.push_back(std::make_unique<RadialProfile>(*this, first, second, width, label));
    return m_arcs.back().get();
}

Position* Experiment::CreatePositionMarker(double position)
{
    m_positionMarkers.push_back(std::make_unique<Position>(*this, position));
    return m_positionMarkers.back().get();
}

// The ends are passed on in the order given and are not sorted here, so the caller gives the lower
// one first.
Range* Experiment::CreateRangeMarker(double first, double second, bool silent)
{
    Imaging::range<double> ends;
    ends.minimum = first;
    ends.maximum = second;
    m_rangeMarkers.push_back(std::make_unique<Range>(*this, ends, silent));
    return m_rangeMarkers.back().get();
}

Text* Experiment::CreateText()
{
    m_texts.push_back(std::make_unique<Text>(*this));
    return m_texts.back().get();
}

// Destroys the image at once, so displays or other holders of the raw pointer must have let go of
// it before the call.
void Experiment::RemoveImage(Image* image)
{
    ExperimentDetail::RemoveAll(m_images, image);
}

// Returns a snapshot in order of creation. Images added later are missing from it, and its
// pointers dangle once their image is removed.
std::vector<Image*> Experiment::GetImages() const
{
    std::vector<Image*> images;
    for (const auto& image : m_images)
        images.push_back(image.get());
    return images;
}

// Lines and arcs announce their end through NotifyDestruction before they are destroyed; images,
// the other markers and texts are removed without that call.
void Experiment::RemoveLine(LineProfile* line)
{
    ExperimentDetail::RemoveFirstNotified(m_lines, line);
}

void Experiment::RemoveArc(RadialProfile* arc)
{
    ExperimentDetail::RemoveFirstNotified(m_arcs, arc);
}

void Experiment::RemovePositionMarker(Position* marker)
{
    ExperimentDetail::RemoveAll(m_positionMarkers, marker);
}

void Experiment::RemoveRangeMarker(Range* marker)
{
    ExperimentDetail::RemoveAll(m_rangeMarkers, marker);
}

void Experiment::RemoveText(Text* text)
{
    ExperimentDetail::RemoveAll(m_texts, text);
}

Spectrum* Experiment::CreateSpectrum()
{
    m_spectra.push_back(std::make_unique<Spectrum>(*this));
    return m_spectra.back().get();
}

// The overloads differ only in where the spectrum's data comes from: none given, acquired data or
// a pipeline storage. The experiment owns the resulting spectrum, and the raw argument is just
// passed on to it.
Spectrum* Experiment::CreateSpectrum(Filters::ISpectrumData* acquiredData)
{
    m_spectra.push_back(std::make_unique<Spectrum>(*this, acquiredData));
    return m_spectra.back().get();
}

Spectrum* Experiment::CreateSpectrum(Pipeline::ISpectrumDataStorage* storage)
{
    m_spectra.push_back(std::make_unique<Spectrum>(*this, storage));
    return m_spectra.back().get();
}

SpectrumStream* Experiment::CreateSpectrumStream(Filters::ISpectrumStreamData* storageSink)
{
    m_spectrumStreams.push_back(std::make_unique<SpectrumStream>(*this, storageSink));
    return m_spectrumStreams.back().get();
}

EelsSpectrumImage* Experiment::CreateEelsSpectrumImage(int channelCount, const Imaging::size_2d<int>& size)
{
    m_eelsSpectrumImages.push_back(std::make_unique<EelsSpectrumImage>(*this, channelCount, size));
    return m_eelsSpectrumImages.back().get();
}

// Adds the scan area, scan size and dwell time to what the shorter overload passes on; storage and
// ownership are the same.
EelsSpectrumImage* Experiment::CreateEelsSpectrumImage(int channelCount, const Imaging::size_2d<int>& size,
                                                       const Imaging::rectangle<double>& scanArea,
                                                       const Imaging::size_2d<unsigned int>& scanSize, double dwellTime)
{
    m_eelsSpectrumImages.push_back(
        std::make_unique<EelsSpectrumImage>(*this, channelCount, size, scanArea, scanSize, dwellTime));
    return m_eelsSpectrumImages.back().get();
}

SpectrumCube* Experiment::CreateSpectrumCube(Filters::ISpectrumImageData* storageSink, bool filtered)
{
    m_spectrumCubes.push_back(std::make_unique<SpectrumCube>(*this, storageSink, filtered));
    return m_spectrumCubes.back().get();
}

void Experiment::RemoveSpectrumCube(SpectrumCube* cube)
{
    ExperimentDetail::RemoveAll(m_spectrumCubes, cube);
}

SpectrumProfile* Experiment::CreateSpectrumProfile()
{
    m_spectrumProfiles.push_back(std::make_unique<SpectrumProfile>(*this));
    return m_spectrumProfiles.back().get();
}

void Experiment::RemoveSpectrumStream(SpectrumStream* stream)
{
    ExperimentDetail::RemoveAll(m_spectrumStreams, stream);
}

void Experiment::RemoveEelsSpectrumImage(EelsSpectrumImage* image)
{
    ExperimentDetail::RemoveAll(m_eelsSpectrumImages, image);
}

void Experiment::RemoveSpectrumProfile(SpectrumProfile* profile)
{
    ExperimentDetail::RemoveAll(m_spectrumProfiles, profile);
}

// Operations belong to the operation network, so the deletion is left to it. A null operation is
// ignored.
void Experiment::RemoveOperation(Operation* operation)
{
    if (operation)
        m_operationNetwork->DeleteOperation(operation);
}

// Hands a new display to the layout, which owns it from then on, and returns the raw pointer for
// the caller. The definition can stay in this source file because the functions that use the
// template are here too.
template <class D>
D* Experiment::AddToLayout(std::unique_ptr<D> display)
{
    // Taken before the move, since the unique pointer is empty afterwards.
    D* raw = display.get();
    m_displayLayout->AddDisplay(std::move(display));
    return raw;
}

// Works on a copy of the caller's set, adding one capability when the logic model's current
// experiment is this one. The answer is fixed when the display is created; a later change of the
// current experiment does not reach displays made earlier through this function.
std::set<Types::DisplayCapability> Experiment::WithCurrentCapability(
    std::set<Types::DisplayCapability> capabilities) const
{
    if (m_logic.GetCurrentExperiment() == this)
        capabilities.insert(Types::DisplayCapability(18));
    return capabilities;
}

// The pattern shared by the display creators: build, hand to the layout, then report the change.
// The report comes last, so a constructor or layout that throws leaves no change reported.
HtmlDisplay* Experiment::CreateHtmlDisplay(const std::wstring& name)
{
    auto* display = AddToLayout(std::make_unique<HtmlDisplay>(*this, m_backgroundWorker, name));
    ReportChange("CreateHtmlDisplay");
    return display;
}

// Everything comes from the context. The bar settings stored under the name are not read and no
// capability is added, unlike in the overload that takes a name and an image.
ImageDisplay* Experiment::CreateImageDisplay(const ImageDisplayContext& context)
{
    auto* display = AddToLayout(std::make_unique<ImageDisplay>(*this, m_backgroundWorker, context));
    ReportChange("CreateImageDisplay");
    return display;
}

// Makes a display from single values: the bars come from the settings stored for the name, the
// view starts as {0.0, 0.0, 1.0} and there are no annotations. The image is passed by address, so
// it must outlive the display.
ImageDisplay* Experiment::CreateImageDisplay(const std::wstring& name, int priority, bool closable, Image& image,
                                             const std::set<Types::DisplayCapability>& capabilities,
                                             const std::string& id)
{
    const auto bars = ExperimentDetail::ReadBarSettings(name);
    auto* display = AddToLayout(std::make_unique<ImageDisplay>(
        *this, m_backgroundWorker, id, name, &image, priority, closable, false, bars.scaleBar, bars.alignment,
        bars.dataBar, WithCurrentCapability(capabilities), DisplayView{0.0, 0.0, 1.0},
        std::vector<Types::Annotation>{}));
    ReportChange("CreateImageDisplay");
    return display;
}

// Makes an image display that can belong to a multi-image display. The display is attached to
// multi before the layout takes it over; with a null multi the result is an ordinary display in
// the layout.
ImageDisplay* Experiment::CreateImageDisplay(MultiImageDisplay* multi, const ImageDisplayContext& context)
{
    auto display = std::make_unique<ImageDisplay>(*this, m_backgroundWorker, context);
    if (multi)
        multi->AttachDisplay(display.get());
    ImageDisplay* raw = nullptr;
    try
    {
        raw = AddToLayout(std::move(display));
    }
    catch (...)
    {
        if (multi)
            multi->DetachDisplay(display.get());
        throw;
    }
    ReportChange("CreateImageDisplay");
    return raw;
}

// Displays made this way start with both bars hidden, whatever is stored for the name, and get
// exactly the capabilities passed in.
ImageDisplay* Experiment::CreateImageDisplay(MultiImageDisplay* multi, const std::wstring& name,
                                             const std::string& id, int priority, Image& image,
                                             const std::set<Types::DisplayCapability>& capabilities)
{
    ImageDisplayContext context =
        MakeImageDisplayContext(id, name, &image, 0, priority, false, false, Types::ScaleBarVisibility::Hidden,
                                Types::ScaleBarAlignment::Default, Types::DataBarVisibility::Hidden, capabilities,
                                DisplayView{0.0, 0.0, 1.0}, {});
    return CreateImageDisplay(multi, context);
}

// The id is the name in UTF-8, so two displays made here with the same name also share their id.
// Use the overload with an explicit id where they must be told apart.
ImageDisplay* Experiment::CreateImageDisplay(MultiImageDisplay* multi, const std::wstring& name, int priority,
                                             Image& image, const std::set<Types::DisplayCapability>& capabilities)
{
    return CreateImageDisplay(multi, name, Conversion::String::ToUtf8(name), priority, image, capabilities);
}

ImageSeriesDisplay* Experiment::CreateImageSeriesDisplay(const ImageDisplayContext& context)
{
    auto* display = AddToLayout(std::make_unique<ImageSeriesDisplay>(*this, m_backgroundWorker, context));
    ReportChange("CreateImageSeriesDisplay");
    return display;
}

// Reads the stored bars as the image display does, but passes the capabilities on unchanged,
// without WithCurrentCapability. View and annotations come from the caller.
ImageSeriesDisplay* Experiment::CreateImageSeriesDisplay(const std::wstring& name, int priority, bool closable,
                                                         Image& image, int seriesIndex,
                                                         const std::set<Types::DisplayCapability>& capabilities,
                                                         const std::string& id, const DisplayView& view,
                                                         const std::vector<Types::Annotation>& annotations)
{
    const auto bars = ExperimentDetail::ReadBarSettings(name);
    auto* display = AddToLayout(std::make_unique<ImageSeriesDisplay>(
        *this, m_backgroundWorker, id, name, &image, seriesIndex, priority, closable, false, bars.scaleBar,
        bars.alignment, bars.dataBar, capabilities, view, annotations));
    ReportChange("CreateImageSeriesDisplay");
    return display;
}

ImageDisplay* Experiment::CreateColorMixDisplay(const ColorMixDisplayContext& context)
{
    auto* display = AddToLayout(std::make_unique<ColorMixDisplay>(*this, m_backgroundWorker, context));
    ReportChange("CreateColorMixDisplay");
    return display;
}

// Creates its own image for the mix, so the caller supplies none. That image joins m_images and is
// owned by the experiment, not by the display. Layout and change report are left to the overload
// that takes a context.
ImageDisplay* Experiment::CreateColorMixDisplay(const std::wstring& name, int priority, bool closable,
                                              QuantificationSettingsModel* settings, const std::string& id)
{
    const auto bars = ExperimentDetail::ReadBarSettings(name);
    m_images.push_back(std::make_unique<Image>(*this));
    ColorMixDisplayContext context;
    context.id = id;
    context.label = name;
    context.image = m_images.back().get();
    context.priority = priority;
    context.closable = closable;
    context.scaleBarVisibility = bars.scaleBar;
    context.scaleBarAlignment = bars.alignment;
    context.dataBarVisibility = bars.dataBar;
    context.capabilities = {Types::DisplayCapability(2), Types::DisplayCapability(17)};
    context.settings = settings;
    return CreateColorMixDisplay(context);
}

MultiImageDisplay* Experiment::CreateMultiImageDisplay(const std::wstring& name, const std::string& id,
                                                       MultiImageModel* model, int priority)
{
    auto display = std::make_unique<MultiImageDisplay>(*this, m_backgroundWorker, name, id, model,
                                                       std::set<Types::DisplayCapability>{});
    // Set before the display is handed over, so the layout receives it with its final priority.
    display->SetPriority(priority);
    auto* raw = AddToLayout(std::move(display));
    ReportChange("CreateMultiImageDisplay");
    return raw;
}

PlotDisplay* Experiment::CreatePlotDisplay(const PlotDisplaySettingsContext& context)
{
    auto* display = AddToLayout(std::make_unique<PlotDisplay>(*this, m_backgroundWorker, context));
    ReportChange("CreatePlotDisplay");
    return display;
}

PlotDisplay* Experiment::CreatePlotDisplay(const std::wstring& name, int priority, bool closable,
                                           const std::string& id)
{
    auto* display =
        AddToLayout(std::make_unique<PlotDisplay>(*this, m_backgroundWorker, name, priority, closable, id));
    ReportChange("CreatePlotDisplay");
    return display;
}

// The display starts with an empty capability set, as does the one from the overload below.
SpectrumDisplay* Experiment::CreateSpectrumDisplay(const SpectrumDisplaySettingsContext& context)
{
    auto* display = AddToLayout(std::make_unique<SpectrumDisplay>(*this, m_backgroundWorker, context,
                                                                  std::set<Types::DisplayCapability>{}));
    ReportChange("CreateSpectrumDisplay");
    return display;
}

SpectrumDisplay* Experiment::CreateSpectrumDisplay(const std::wstring& name, int priority, bool closable,
                                                   QuantificationSettingsModel* settings)
{
    auto* display = AddToLayout(std::make_unique<SpectrumDisplay>(*this, settings, m_backgroundWorker, name, priority,
                                                                  closable, std::set<Types::DisplayCapability>{}));
    ReportChange("CreateSpectrumDisplay");
    return display;
}

// This overload builds a restored display, whose first marker event adopts the experiment's
// existing point-spectra feature. The overload with a name builds a new one, which does not look
// for an existing feature.
SpectrumProfileDisplay* Experiment::CreateSpectrumProfileDisplay(const PlotDisplaySettingsContext& context,
                                                                 QuantificationSettingsModel* settings)
{
    auto* display =
        AddToLayout(std::make_unique<SpectrumProfileDisplay>(*this, m_backgroundWorker, context, settings));
    ReportChange("CreateSpectrumProfileDisplay");
    return display;
}

SpectrumProfileDisplay* Experiment::CreateSpectrumProfileDisplay(const std::wstring& name, int priority,
                                                                 bool closable, const std::string& id,
                                                                 QuantificationSettingsModel* settings)
{
    auto* display = AddToLayout(std::make_unique<SpectrumProfileDisplay>(*this, m_backgroundWorker, name, priority,
                                                                         closable, id, settings));
    ReportChange("CreateSpectrumProfileDisplay");
    return display;
}

// The display is disconnected first, so its connections are gone before the layout lets go of it.
// The pointer must refer to a live display, as it is used before the layout is asked. A change is
// reported only if the layout really held it; null is ignored.
void Experiment::RemoveDisplay(Display* display)
{
    if (!display)
        return;
    display->Disconnect();
    if (m_displayLayout->RemoveDisplay(display))
        ReportChange("RemoveDisplay");
}

// The annotation is shared between the experiment and the caller, so it lives on after
// RemoveAnnotation for as long as someone holds it.
std::shared_ptr<Annotation> Experiment::CreateAnnotationModel(const Types::Annotation& value)
{
    auto annotation = std::make_shared<Annotation>(*this, m_backgroundWorker, value);
    m_annotations.push_back(annotation);
    return annotation;
}

// Takes an annotation made elsewhere. Duplicates are not filtered out, and RemoveAnnotation takes
// out one entry per call, so an annotation added twice must also be removed twice.
void Experiment::AddAnnotation(const std::shared_ptr<Annotation>& annotation)
{
    m_annotations.push_back(annotation);
}

void Experiment::RemoveAnnotation(Annotation& annotation)
{
    const auto it = std::find_if(m_annotations.begin(), m_annotations.end(),
                                 [&](const auto& held) { return held.get() == &annotation; });
    if (it != m_annotations.end())
        m_annotations.erase(it);
}

std::vector<Annotation*> Experiment::GetAnnotations()
{
    std::vector<Annotation*> result;
    for (const auto& a : m_annotations)
        result.push_back(a.get());
    return result;
}

// The annotation is dereferenced for the overlay manager, so it must not be null. The experiment
// then shares ownership until RemoveIntegratedShape.
void Experiment::AddIntegratedShape(const std::shared_ptr<Annotation>& annotation)
{
    m_integrationOverlayManager.Add(*annotation);
    m_integratedShapes.push_back(annotation);
}

// Gives the area a spectra feature for each kind of data that the first spectrum image has: with
// both EDS and EELS data, two calls are made for the same area. Both preconditions are tested
// before anything is stored, so a throw from them leaves the experiment unchanged. An area that is
// already listed is accepted silently and does nothing.
void Experiment::AddIntegratedSpectraFeatures(const std::shared_ptr<Annotation>& area)
{
    if (!area)
        throw std::invalid_argument("Experiment::AddIntegratedSpectraFeatures: no area");
    if (m_featureNetwork->GetFeaturesOfType<SIFeature>().empty())
        throw std::runtime_error("No spectrum image is available for integrated spectra.");
    if (std::find(m_integratedSpectraAreas.begin(), m_integratedSpectraAreas.end(), area) != m_integratedSpectraAreas.end())
        return;
    // Listed before the features are made. A spectra feature that is already full removes the
    // shape again through RemoveIntegratedShape, which also clears this list; an area listed
    // afterwards would stay behind.
    m_integratedSpectraAreas.push_back(area);
    ReportChange("AddIntegratedSpectraFeatures");
    SIFeature* spectrumImage = m_featureNetwork->GetFeaturesOfType<SIFeature>().front();
    if (spectrumImage->HasEds())
        CreateEDSIntegratedSpectraFeature(*area);
    if (spectrumImage->HasEels())
        CreateEELSSpectraFeature(*area);
}

namespace ExperimentDetail {

// The options a spectroscopy feature of the experiment starts from: the logic model's, with the
// calibration choice and fit of the parent's options; user background windows not in use are reset.
std::unique_ptr<QuantificationOptionsModel> FeatureOptions(Threading::BackgroundWorker& worker,
                                                           const QuantificationSettingsModel& settings,
                                                           const QuantificationSettingsModel* parent)
{
    auto options = std::make_unique<QuantificationOptionsModel>(worker, settings.Type(),
                                                                settings.GetQuantificationOptionsModel());
    // Without a parent the calibration choice stays as the logic model's options have it.
    if (parent) {
        const QuantificationOptionsModel& parentOptions = parent->GetQuantificationOptionsModel();
        const bool optimized = parentOptions.IsUsingOptimizedCalibration();
        options->SetUseOptimizedCalibration(optimized);
        // When the parent does not use the optimized calibration, a default fit is set, so no fit
        // carried over from the logic model's options remains.
        options->SetOptimizedFit(optimized ? parentOptions.Fit() : Imaging::Fit{});
    }
    if (!options->IsUsingUserBackgroundWindows())
        options->ResetUserBackgroundWindows();
    return options;
}

// The experiment's one spectra feature of the kind takes the shape while it holds fewer than the
// limit (fewer while acquiring); over it the experiment removes the shape again. Null when the
// experiment has none yet.
template <class SpectraFeature>
SpectraFeature* AddToExistingSpectra(Experiment& experiment, FeatureNetwork& network, Annotation& shape)
{
    // The first feature found is used; callers rely on there being at most one of each kind.
    const auto existing = network.GetFeaturesOfType<SpectraFeature>();
    if (existing.empty())
        return nullptr;
    SpectraFeature* feature = existing.front();
    const std::size_t limit =
        experiment.IsAcquiring() ? Experiment::MaxIntegrationShapesAcquiring : Experiment::MaxIntegrationShapes;
    // The count is tested before adding, so a feature holding one shape less than the limit takes
    // this one and is then full. At the limit the shape is removed from the experiment, yet the
    // feature is still returned, so a non-null result does not mean the shape was taken. The
    // caller must not count on the shape still existing then.
    if (feature->GetNumberOfIntegrationShapes() < limit)
        feature->AddIntegrationShape(shape);
    else
        experiment.RemoveIntegratedShape(&shape);
    return feature;
}

// The spectra feature of the kind for a new shape: the experiment's existing one takes it; else
// `make` (parent spectrum image or null, the logic model's settings, the start options) makes a new
// one, which is added to the network and announced.
template <class SpectraFeature, class Make>
SpectraFeature* CreateSpectraFeature(Experiment& experiment, FeatureNetwork& network, Threading::BackgroundWorker& worker,
                                     Annotation& shape, Make make)
{
    if (auto* existing = AddToExistingSpectra<SpectraFeature>(experiment, network, shape))
        return existing;
    const auto spectrumImages = network.GetFeaturesOfType<SIFeature>();
    SIFeature* parent = spectrumImages.empty() ? nullptr : spectrumImages.front();
    QuantificationSettingsModel& settings = experiment.GetLogic().GetQuantificationSettingsModel();
    // These options live only until this function returns, so `make` and the feature it builds
    // must not keep a reference to them.
    const auto options = FeatureOptions(worker, settings, parent ? &parent->GetQuantificationSettingsModel() : nullptr);
    std::unique_ptr<SpectraFeature> feature = make(parent, settings, *options);
    SpectraFeature* created = feature.get();
    // Added before it is announced, so a receiver of the signal that searches the network already
    // finds the feature there.
    network.AddFeature(std::move(feature));
    network.FireFeatureCreatedSignal(*created);
    return created;
}

} // namespace ExperimentDetail

// The elements and their settings come from the logic model. The lambda runs only if the
// experiment has no feature of this kind yet; otherwise the shape goes to the existing one and no
// settings are read.
IntegratedSpectraFeature* Experiment::CreateEDSIntegratedSpectraFeature(Annotation& shape)
{
    return ExperimentDetail::CreateSpectraFeature<IntegratedSpectraFeature>(
        *this, *m_featureNetwork, m_backgroundWorker, shape,
        [&](SIFeature* parent, QuantificationSettingsModel& settings, const QuantificationOptionsModel& options) {
            return std::make_unique<IntegratedSpectraFeature>(
                *this, m_backgroundWorker, parent, shape, settings.GetPeriodicTableModel().GetPeriodicTable(),
                settings.GetEdsElementSettingsModel().GetElementSettings(), options);
        });
}

// Works like the EDS version, except that the EELS element settings are built from the Brix
// database at this point instead of being taken from the logic model's settings.
EELSSpectraFeature* Experiment::CreateEELSSpectraFeature(Annotation& shape)
{
    return ExperimentDetail::CreateSpectraFeature<EELSSpectraFeature>(
        *this, *m_featureNetwork, m_backgroundWorker, shape,
        [&](SIFeature* parent, QuantificationSettingsModel& settings, const QuantificationOptionsModel& options) {
            const Types::EelsElementSettings eels(Brix::BrixDatabase::Instance().GetKfactorDb());
            return std::make_unique<EELSSpectraFeature>(*this, m_backgroundWorker, parent, shape,
                                                        settings.GetPeriodicTableModel().GetPeriodicTable(), eels,
                                                        options);
        });
}

std::vector<Annotation*> Experiment::GetIntegratedSpectraAreas() const
{
    std::vector<Annotation*> areas;
    for (const auto& area : m_integratedSpectraAreas)
        areas.push_back(area.get());
    return areas;
}

// Gives the first point-spectra feature or null, and never creates one. SpectrumProfileDisplay
// uses it to adopt the existing feature.
PointSpectraFeature* Experiment::GetPointSpectra() const
{
    const auto features = m_featureNetwork->GetFeaturesOfType<PointSpectraFeature>();
    return features.empty() ? nullptr : features.front();
}

// Creates a new feature on every call, even if the network already has one, so a caller that wants
// to reuse one asks GetPointSpectra first. If there is a spectrum profile, the first one becomes
// the parent, and its calibration choice goes into the options.
PointSpectraFeature* Experiment::CreatePointSpectra()
{
    const auto profiles = m_featureNetwork->GetFeaturesOfType<SpectrumProfileFeature>();
    std::unique_ptr<PointSpectraFeature> feature;
    if (profiles.empty()) {
        // No spectrum profile to extract from: a detached feature that keeps the points' labels.
        feature = std::make_unique<PointSpectraFeature>(*this, m_backgroundWorker);
    } else {
        SpectrumProfileFeature* parent = profiles.front();
        QuantificationSettingsModel& settings = GetLogic().GetQuantificationSettingsModel();
        const auto options =
            ExperimentDetail::FeatureOptions(m_backgroundWorker, settings, &parent->GetQuantificationSettingsModel());
        feature = std::make_unique<PointSpectraFeature>(*this, m_backgroundWorker, parent,
                                                        settings.GetPeriodicTableModel().GetPeriodicTable(),
                                                        settings.GetEdsElementSettingsModel().GetElementSettings(),
                                                        *options);
    }
    auto* created = feature.get();
    m_featureNetwork->AddFeature(std::move(feature));
    m_featureNetwork->FireFeatureCreatedSignal(*created);
    return created;
}

// The pointer is only compared with the network's features before use. Null, or a feature that has
// already left the network, is therefore ignored instead of being removed twice.
void Experiment::RemovePointSpectra(PointSpectraFeature* feature)
{
    const auto features = m_featureNetwork->GetFeaturesOfType<PointSpectraFeature>();
    if (feature == nullptr || std::find(features.begin(), features.end(), feature) == features.end())
        return;
    m_featureNetwork->RemoveFeature(feature);
}

// Accepts rectangles and polygons, including types derived from them. An empty or other shape
// throws before anything is stored. The experiment keeps the annotation, and the returned pointer
// is valid without further ownership until RemoveIntegratedShape.
Annotation* Experiment::CreateIntegratedShape(const polymorphic_value<Types::Shape>& shape,
                                              const std::wstring& label)
{
    const bool supported = shape && (dynamic_cast<const Types::RectangleShape*>(shape.get())
                                     || dynamic_cast<const Types::PolygonShape*>(shape.get()));
    if (!supported)
        throw std::runtime_error("Experiment::CreateIntegratedShape : Shape is not supported.");
    Types::Annotation value;
    value.label = label;
    value.shape = shape;
    auto annotation = std::make_shared<Annotation>(*this, m_backgroundWorker, value);
    m_integratedShapes.push_back(annotation);
    return annotation.get();
}

// Ends a shape in three steps: tell its listeners, take it off the areas with integrated spectra,
// then drop it. A pointer that is not among the integrated shapes does nothing, and then the area
// list is not touched either.
void Experiment::RemoveIntegratedShape(Annotation* annotation)
{
    const auto it = std::find_if(m_integratedShapes.begin(), m_integratedShapes.end(),
                                 [&](const auto& held) { return held.get() == annotation; });
    if (it == m_integratedShapes.end())
        return;
    (*it)->NotifyDestruction();
    std::erase_if(m_integratedSpectraAreas, [&](const auto& area) { return area.get() == annotation; });
    // Dropped last, because this entry keeps the annotation alive through the steps above. The
    // annotation is destroyed here unless another holder still shares it.
    m_integratedShapes.erase(it);
}

// Numbers labels per prefix, with one bit for each number: index 0 stands for number 1, and true
// means taken. The lowest free number is used. For the prefix "Line" with the bits true, false,
// true, index 1 is free, so n is 2 and the label is "Line#2". If all three are taken, a fourth bit
// is added and the label is "Line#4".
std::wstring Experiment::GenerateUniqueLabel(const std::wstring& prefix)
{
    auto& bits = m_labels[prefix];
    std::size_t n = 0;
    const auto freeBit = std::find(bits.begin(), bits.end(), false);
    if (freeBit != bits.end())
    {
        *freeBit = true;
        n = static_cast<std::size_t>(freeBit - bits.begin()) + 1;
    }
    else
    {
        bits.push_back(true);
        n = bits.size();
    }
    return prefix + L"#" + std::to_wstring(n);
}

// Reads the number after the '#'. Both '#' and '(' must be present, otherwise the result is false
// and number is left alone. For "Line#12 (a)" the '#' is at 4 and the '(' at 8, so three
// characters, "12 ", are read and give 12. If the parenthesis comes first, as in "(a)#7",
// everything after the '#' is read.
bool Experiment::ReadLabelNumber(const std::wstring& label, long& number)
{
    const auto hash = label.find(L'#');
    const auto paren = label.find(L'(');
    if (hash == std::wstring::npos || paren == std::wstring::npos)
        return false;
    const std::wstring digits =
        paren > hash ? label.substr(hash + 1, paren - hash - 1) : label.substr(hash + 1);
    // Text that does not start with a number, or a number too large for long, leaves as an
    // exception of the same type with a fixed message. RegisterUniqueLabel and FreeUniqueLabel do
    // not catch it, so it reaches their callers.
    try
    {
        number = std::stol(digits);
    }
    catch (const std::invalid_argument&)
    {
        throw std::invalid_argument("invalid stol argument");
    }
    catch (const std::out_of_range&)
    {
        throw std::out_of_range("stol argument out of range");
    }
    return true;
}

// Marks the number of an existing label as taken, so GenerateUniqueLabel does not hand it out
// again. Registering number 4 for an unknown prefix gives the bits false, false, false, true, and
// the next generated label gets number 1.
void Experiment::RegisterUniqueLabel(const std::wstring& prefix, const std::wstring& label)
{
    long n = 0;
    if (!ReadLabelNumber(label, n))
        return;
    // Numbers start at 1; a stored number beyond the bound is not trusted.
    if (n < 1 || n > g_maxLabelNumber)
        return;
    auto& bits = m_labels[prefix];
    // Only ever grows the list; resizing it to a smaller n would forget higher numbers that are in
    // use.
    if (bits.size() < static_cast<std::size_t>(n))
        bits.resize(static_cast<std::size_t>(n), false);
    bits[static_cast<std::size_t>(n - 1)] = true;
}

// Makes a label's number available again, and the next generated label takes it if no lower one is
// free. Freeing 2 of the numbers 1 to 3 makes the next label number 2.
void Experiment::FreeUniqueLabel(const std::wstring& prefix, const std::wstring& label)
{
    long n = 0;
    if (!ReadLabelNumber(label, n))
        return;
    // Uses find instead of the index operator, so freeing under an unknown prefix does not create
    // an empty entry. A number that was never recorded is ignored.
    const auto it = m_labels.find(prefix);
    if (it == m_labels.end() || n < 1 || static_cast<std::size_t>(n) > it->second.size())
        return;
    it->second[static_cast<std::size_t>(n - 1)] = false;
}

std::unique_ptr<SpectrumQuantificationSettingsModel> Experiment::CreateEdsSpectrumQuantificationSettings() const
{
    return std::make_unique<SpectrumQuantificationSettingsModel>(m_backgroundWorker);
}

// Starts from an empty periodic table and default options of the integrated-spectrum type; only
// the element settings are filled, from the Brix database. The caller owns the result.
std::unique_ptr<SpectrumQuantificationSettingsModel> Experiment::CreateEelsSpectrumQuantificationSettings() const
{
    const Types::EelsElementSettings eels(Brix::BrixDatabase::Instance().GetKfactorDb());
    const QuantificationOptionsModel options(m_backgroundWorker, Types::QuantificationSettingsType::IntegratedSpectrum);
    return std::make_unique<SpectrumQuantificationSettingsModel>(Types::PeriodicTable{}, eels, options,
                                                                 m_backgroundWorker);
}

std::unique_ptr<ImageQuantificationSettingsModel> Experiment::CreateImageQuantificationSettings() const
{
    auto settings = std::make_unique<ImageQuantificationSettingsModel>(m_backgroundWorker,
                                                                       Types::QuantificationSettingsType::SpectrumImage);
    // Whether this part can be used is decided by the logic model, so it is set here on the new
    // settings. It is read once; a later change there does not reach settings already made.
    settings->GetTrivaneSettingsModel().SetAvailable(m_logic.IsTrivaneAvailable());
    return settings;
}

// Uses the same class as the image settings, told apart only by the type passed in, and leaves the
// Trivane availability as constructed.
std::unique_ptr<ImageQuantificationSettingsModel> Experiment::CreateSpectrumProfileQuantificationSettings() const
{
    return std::make_unique<ImageQuantificationSettingsModel>(m_backgroundWorker,
                                                              Types::QuantificationSettingsType::SpectrumProfile);
}

// Does no saving itself: it passes the request to the subscribers, and without any the call has no
// effect. They run before the call returns, so the settings need to live only that long unless a
// subscriber keeps them.
void Experiment::SaveSettings(std::wstring path, QuantificationSettingsModel& settings)
{
    (*m_saveRequestedSignal)(path, settings);
}

// Forwards the request in the same way, with the feature passed on as it is and not dereferenced
// here.
void Experiment::LoadSettings(std::wstring path, Types::QuantificationSettingsSaveLoadType type,
                              IQuantificationSettingsFeature* feature)
{
    (*m_loadRequestedSignal)(path, type, feature);
}

// Subscribers hear of the feature first and the modified mark follows, so a subscriber that throws
// leaves the change unreported.
void Experiment::FireFeatureCreatedSignal(Feature& feature)
{
    (*m_featureCreatedSignal)(feature);
    ReportChange("FireFeatureCreatedSignal");
}

// The feature is still a valid object during the signal, and holders of a raw pointer, such as
// SpectrumProfileDisplay, use this moment to drop it.
void Experiment::FireFeatureRemovedSignal(Feature& feature)
{
    // The destructor resets this signal before it destroys the network, so a removal announced
    // that late finds it null.
    if (m_featureRemovedSignal)
        (*m_featureRemovedSignal)(feature);
    ReportChange("FireFeatureRemovedSignal");
}

void Experiment::SetPartialImagePercentage(int percent)
{
    m_preference->SetPartialImagePercent(percent);
}

int Experiment::GetPartialImagePercentage() const
{
    return m_preference->GetPartialImagePercent();
}

IDisplayLayout& Experiment::GetDisplayLayout() const
{
    return *m_displayLayout;
}

std::vector<Operation*> Experiment::GetOperations() const
{
    return m_operationNetwork->GetOperations();
}

// The log display is created in the constructor and owned by the layout, so this reference is good
// only while the layout holds that display.
Text& Experiment::GetLogText()
{
    return m_logDisplay->GetText();
}

void Experiment::ShowLogDisplay() const
{
    m_logDisplay->SetVisible(true);
}

void Experiment::HideLogDisplay() const
{
    m_logDisplay->SetVisible(false);
}

// If building the new model throws, the earlier one stays in place. After a successful call,
// references returned by earlier calls are no longer valid. The model gets the list of displays as
// it is at the time of the call.
MathDialogModel& Experiment::CreateMathDialogModel(std::shared_ptr<Presenter::MathDialog> presenter)
{
    auto model = std::make_unique<MathDialogModel>(*this, m_backgroundWorker, std::move(presenter),
                                                   m_displayLayout->GetDisplays());
    // The earlier model goes once the new one is in place.
    std::swap(m_mathDialogModel, model);
    return *m_mathDialogModel;
}

// Joins the lists of all features in the network's order, without removing duplicates.
std::vector<ExportableImageDescriptor> Experiment::GetExportableImageDescriptors()
{
    std::vector<ExportableImageDescriptor> all;
    for (Feature* feature : m_featureNetwork->GetFeatures())
    {
        auto some = feature->GetExportableImageDescriptors();
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

void Experiment::Flush(bool force)
{
    m_operationNetwork->Flush(force);
}

void Experiment::CreateExportAllModel(std::shared_ptr<Presenter::ExportAll> presenter, const std::wstring& experimentPath)
{
    // The earlier model is taken out first but destroyed last, so the member is empty while the
    // new model is being built. If that construction throws, the experiment is left without an
    // export model.
    auto former = std::move(m_exportAllModel);
    m_exportAllModel = std::make_unique<ExportAllModel>(m_backgroundWorker, *this, std::move(presenter), experimentPath);
    former.reset();
}

void Experiment::DestroyExportAllModel()
{
    // The member is emptied before the model is destroyed, so code called from the model's
    // destructor finds no model instead of one that is half gone.
    auto model = std::move(m_exportAllModel);
    model.reset();
}

// Needs CreateExportAllModel to have been called and the model not destroyed since; otherwise it
// throws before any export starts.
void Experiment::ExportAll(const Exporting::ExperimentExportSettings& settings)
{
    if (!m_exportAllModel)
        throw std::logic_error("ExportAll needs an export-all model (CreateExportAllModel).");
    m_exportAllModel->Export(settings);
}

void Experiment::OnExperimentFileSizeReduced()
{
    for (Feature* feature : m_featureNetwork->GetFeatures())
        feature->OnExperimentFileSizeReduced();
    // Done after the loop, so changes that features report while handling the call do not leave
    // the experiment marked as modified.
    ResetModified();
}

} // namespace Qyr::Oskel::DataModel
