/*
 * Plots quantities along a line through a spectrum image: an input operation yields the spectra
 * along the line, a spectral filter and a quantification turn them into one curve per element, and
 * intensity profiles of STEM images join them in the same display. A feature drawn on a
 * spectrum-imaging parent starts with only the line and the input, while one built from a stored
 * record gets the whole chain, its display and its own STEM image groups. Signals from the
 * settings, line, quantification and display then keep curves, axis labels and markers current.
 * Operations, line and display are held as plain pointers and taken out of the experiment by
 * Teardown, whose order matters because they refer to each other and to the settings owned here.
 */
#include "Features/SpectrumProfileFeature.h"

#include "Displays/ImageDisplay.h"
#include "Displays/PlotDisplay.h"
#include "Displays/SpectrumProfileDisplay.h"
#include "Features/ColorMixProfileFeature.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Features/ProfileFeatures.h"
#include "Features/PointSpectraFeature.h"
#include "Features/SIFeature.h"
#include "Operations/IntensityProfileOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/ProfileInputOperation.h"
#include "Operations/ProfileQuantificationOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/StemInputOperation.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/LineProfileOverlay.h"
#include "Overlays/MarkerOverlays.h"
#include "Profiles/Profiles.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/Element.h"
#include "Settings/MultiImageModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/EdsDataSelection.h"
#include "Spectra/SpectrumProfile.h"
#include "Strings/StringConversion.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DataModel {

const std::wstring SpectrumProfileFeature::m_settingsTitle = L"Spectrum Profile";

namespace SpectrumProfileFeatureDetail {

constexpr auto g_profileSettingsType = Types::QuantificationSettingsType::SpectrumProfile;

// Gives the detector type for stored records that name none. The lookup result is a pointer and
// may be null, in which case a default-constructed type is returned, so callers get a value either
// way.
Types::DetectorType Haadf()
{
    const auto* type = Types::DetectorType::FromName("HAADF");
    return type ? *type : Types::DetectorType{};
}

} // namespace SpectrumProfileFeatureDetail

// Makes the provisional form: settings, line and connected input, but no filter, quantification or
// display. Methods that use m_display or m_quantification unchecked must not be called in this
// state.
SpectrumProfileFeature::SpectrumProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                               Feature* parent, const Imaging::coordinate<double>& p1,
                                               const Imaging::coordinate<double>& p2, double width,
                                               const Types::PeriodicTable& periodicTable,
                                               const Types::EdsElementSettings& edsSettings,
                                               const std::map<int, QColor>& elementColors,
                                               const QuantificationOptionsModel& options, const std::wstring& name)
    : Feature(experiment, worker, parent),
      QuantificationSettingsFeature<ImageQuantificationSettingsModel>(experiment, m_settingsTitle),
      m_settings(std::make_unique<ImageQuantificationSettingsModel>(periodicTable, edsSettings, elementColors, options,
                                                                    worker,
                                                                    SpectrumProfileFeatureDetail::g_profileSettingsType)),
      m_name(name)
{
    // C++ runs no destructor for an object whose constructor throws, so the cleanup has to be
    // called here. Bases and members are still alive inside this block, which lets Teardown use
    // GetExperiment() and the partly filled pointers.
    try {
        BuildProvisional(parent, p1, p2, width);
    } catch (...) {
        // Nothing made here may stay in the experiment over the settings the unwinding deletes.
        Teardown();
        throw;
    }
}

// Rebuilds a feature from its record, without a parent. Both required pointers are checked before
// anything is made, so a record lacking one is refused with std::invalid_argument and the
// experiment is untouched.
SpectrumProfileFeature::SpectrumProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                               SpectrumProfileFeatureContext& context)
    : Feature(experiment, worker),
      QuantificationSettingsFeature<ImageQuantificationSettingsModel>(experiment, m_settingsTitle)
{
    if (context.settingsSource == nullptr)
        throw std::invalid_argument("A stored spectrum profile needs the settings it was made with.");
    if (context.spectrumProfile == nullptr)
        throw std::invalid_argument("A stored spectrum profile needs its profile spectra.");
    const QuantificationSettingsModel& source = *context.settingsSource;
    // The feature gets a settings model of its own, filled from the source's table, element
    // settings, colours and options. It must exist before BuildRestored, which passes it to the
    // quantification, the filter and the display.
    m_settings = std::make_unique<ImageQuantificationSettingsModel>(
        source.GetPeriodicTableModel().GetPeriodicTable(), source.GetEdsElementSettingsModel().GetElementSettings(),
        source.GetEdsElementSettingsModel().GetElementColors(), source.GetQuantificationOptionsModel(), worker,
        SpectrumProfileFeatureDetail::g_profileSettingsType);
    try {
        BuildRestored(context);
    } catch (...) {
        Teardown();
        throw;
    }
}

// The cast gives null both for a null parent and for a feature of another kind, and either is
// refused before the line is created.
void SpectrumProfileFeature::BuildProvisional(Feature* parent, const Imaging::coordinate<double>& p1,
                                              const Imaging::coordinate<double>& p2, double width)
{
    Experiment& experiment = GetExperiment();
    m_parentSpectrumImaging = dynamic_cast<SIFeature*>(parent);
    if (m_parentSpectrumImaging == nullptr)
        throw std::invalid_argument("A spectrum profile needs a spectrum-imaging feature as parent.");
    m_line = experiment.CreateLine(p1, p2, width, L"SpectrumProfile");
    m_input = experiment.GetOperationNetwork().CreateOperation<ProfileInputOperation>(*m_line);
    m_input->Connect(m_parentSpectrumImaging->GetUnfilteredSpectrumImageOutput());
    // Read after Connect, so that the metadata come from the profile of the parent's image and not
    // from an input with no source.
    m_settings->SetMetadata(m_input->Output().GetSpectrumProfile().GetMetadata());
    ConnectExperiment(experiment, *m_settings);
    ConnectCopyElementSettings();
}

// Creation comes first and wiring second: the quantification needs the line, the display needs the
// settings, and AddStemDetectors needs both line and display. Data then flows from input to filter
// to quantification, and the element curves are attached last.
void SpectrumProfileFeature::BuildRestored(SpectrumProfileFeatureContext& context)
{
    Experiment& experiment = GetExperiment();
    OperationNetwork& network = experiment.GetOperationNetwork();
    m_line = experiment.CreateLine(context.start, context.end, context.width, context.lineLabel);
    m_quantification = network.CreateOperation<ProfileQuantificationOperation>(*m_settings, *m_line);
    m_display = experiment.CreateSpectrumProfileDisplay(context.displaySettings, m_settings.get());
    m_input = network.CreateOperation<ProfileInputOperation>(*context.spectrumProfile);
    m_spectralFilter = network.CreateOperation<ProfileSpectralFilterOperation>(*m_settings);
    // Hands the line the markers the new display already has. The slots set up by ConnectMarkers
    // cover only changes made afterwards.
    m_line->SetPositionMarkers(m_display->GetPositionMarkerOverlays());
    m_line->SetRangeMarkers(m_display->GetRangeMarkerOverlays());
    m_display->AddCapability(Types::DisplayCapability{10});
    AddStemDetectors(context);
    m_spectralFilter->Connect(m_input->Output());
    m_quantification->Connect(m_spectralFilter->Output());
    UpdateAxisLabels();
    ConnectSignals();
    // The added and removed signals report changes to the selection, so the elements already
    // selected at this point are attached by hand.
    for (const int z : m_settings->GetPeriodicTableModel().GetSelectedElements())
        ConnectElement(z);
    ConnectExperiment(experiment, *m_settings);
    ConnectCopyElementSettings();
    HandleModifiedOnLoad();
}

// Builds one image group per stored STEM record: input, frame selector, and an image display
// showing the selected frame. The same selected frame also feeds an intensity profile in the plot,
// so image and curve come from one output.
void SpectrumProfileFeature::AddStemDetectors(SpectrumProfileFeatureContext& context)
{
    Experiment& experiment = GetExperiment();
    OperationNetwork& network = experiment.GetOperationNetwork();
    for (const StemInputOperationContext& record : context.stemRecords) {
        auto group = std::make_unique<SpectrumProfileFeatureImageGroup>();
        group->detector = record.detectorType.value_or(SpectrumProfileFeatureDetail::Haadf());
        // Listed first, so that a failure further on still finds what the group made.
        SpectrumProfileFeatureImageGroup& entry = *m_stemGroups.emplace_back(std::move(group));
        entry.input = network.CreateOperation<StemInputOperation>(record);
        entry.frameSelector = network.CreateOperation<SeriesSelectOperation>();
        ImageDisplay* display = experiment.CreateImageDisplay(record.displayContext);
        entry.displayGroup = std::make_unique<DisplayGroup>(experiment, *display, record.displayLevels);
        entry.frameSelector->Connect(entry.input->SeriesOutput());
        entry.displayGroup->Connect(entry.frameSelector->GetImageOutput());
        // A negative index is raised to 0 before the cast, since -1 as a 32-bit unsigned value
        // would ask for frame 4294967295. An index of 7 passes through as 7.
        entry.frameSelector->SelectFrame(static_cast<unsigned int>(std::max<std::int64_t>(0, record.displayContext.seriesIndex)));
        if (LineProfileOverlay* overlay = display->AddLineProfileOverlay(*m_line, false))
            overlay->LockLine();
        // The curve takes the label from the group's settings when these hold display settings,
        // and the image display's own label otherwise.
        const DisplayGroupSettings settings = entry.displayGroup->GetDisplayGroupSettings();
        const std::wstring label = settings.display ? settings.display->label : display->GetLabel();
        ConnectStem(entry.frameSelector->GetImageOutput(), label, entry.detector);
    }
}

// Adds one detector curve to the plot. It needs m_line and m_display, so it can run only once both
// exist.
void SpectrumProfileFeature::ConnectStem(IImageOutput& output, const std::wstring& label, Types::DetectorType detector)
{
    auto* profile = GetExperiment().GetOperationNetwork().CreateOperation<IntensityProfileOperation>(*m_line);
    // Listed before it is connected, so that the teardown of a failed construction finds it.
    const auto previous = m_detectorProfiles.find(detector);
    // The map holds one profile per detector, so a second one for the same detector would push the
    // first out of reach. Two records without a detector type do this, as both fall back to the
    // same type. The older profile stays plotted and is kept in m_replacedProfiles so that
    // Teardown can still remove it.
    if (previous != m_detectorProfiles.end())
        m_replacedProfiles.push_back(previous->second);
    m_detectorProfiles[detector] = profile;
    profile->Connect(output);
    m_display->Connect(profile->Output(), label, false, QColor(Qt::black), true);
}

// Adds curves for the parent's STEM inputs, using the parent's own frame selectors and making no
// image groups. A restored feature has no parent and already got its curves from AddStemDetectors.
void SpectrumProfileFeature::ConnectStemInputs()
{
    if (m_parentSpectrumImaging == nullptr)
        return;
    for (StemInputOperation* input : m_parentSpectrumImaging->GetStemInputOperations()) {
        // Curves are keyed by detector, so an input without one can't be listed and is passed
        // over.
        const auto detector = input->GetDetector();
        if (!detector)
            continue;
        SeriesSelectOperation* selection = m_parentSpectrumImaging->GetSeriesSelectOperation(input->GetImage());
        ConnectStem(selection->GetImageOutput(), Conversion::String::FromUtf8(input->GetDetectorName()), *detector);
    }
}

// Attaches the quantified output of one element, coloured as in the multi-image settings. It
// serves both the elements selected at the start and those reported later by the added signal.
void SpectrumProfileFeature::ConnectElement(int atomicNumber)
{
    const Types::ElementalMapId id{Element::SymbolString(atomicNumber), Types::ElementalMapType::EdsElement};
    const auto& colour = m_settings->GetMultiImageModel().GetColor(id);
    m_display->Connect(m_quantification->GetOutput(atomicNumber), Element::SymbolWString(atomicNumber), true,
                       QColor(colour.r, colour.g, colour.b), true);
    UpdateAxisLabels();
}

void SpectrumProfileFeature::DisconnectElement(int atomicNumber)
{
    m_display->Disconnect(m_quantification->GetOutput(atomicNumber));
}

// Takes the current curve of a detector out of the plot before its operation is removed, so the
// display never refers to a removed output. An unknown detector makes at() throw std::out_of_range
// before anything changes. Profiles in m_replacedProfiles are not touched.
void SpectrumProfileFeature::DisconnectStem(Types::DetectorType detector)
{
    IntensityProfileOperation* profile = m_detectorProfiles.at(detector);
    m_display->Disconnect(profile->Output());
    profile->Disconnect();
    GetExperiment().RemoveOperation(profile);
    m_detectorProfiles.erase(detector);
}

// Needs m_line, m_quantification and m_display. The slots capture this, so each connection is
// stored in a member that Teardown cuts first.
void SpectrumProfileFeature::ConnectSignals()
{
    m_quantificationModeConnection = m_settings->GetQuantificationOptionsModel().ConnectQuantificationModeChangedSignal(
        [this](const Types::QuantificationMode& mode) { HandleQuantificationModeChanged(mode); });
    // The line belongs to the experiment and can go before this feature does. Without it there is
    // nothing to profile, so the feature then asks the network to remove it.
    m_lineDestroyedConnection =
        m_line->ConnectLineProfileDestroyedSignal([this] { GetExperiment().GetFeatureNetwork().RemoveFeature(this); });
    m_elementAddedConnection =
        m_quantification->ConnectElementAddedChangedSignal([this](const int& z) { ConnectElement(z); });
    m_elementRemovedConnection =
        m_quantification->ConnectElementRemovedChangedSignal([this](const int& z) { DisconnectElement(z); });
    ConnectMarkers();
}

void SpectrumProfileFeature::ConnectMarkers()
{
    m_positionMarkerConnection = m_display->ConnectPositionMarkerChanged(
        [this](const std::vector<PositionMarker*>& markers) { PositionMarkerChanged(markers); });
    m_rangeMarkerConnection = m_display->ConnectRangeMarkerChanged(
        [this](const std::vector<RangeMarker*>& markers) { RangeMarkerChanged(markers); });
}

void SpectrumProfileFeature::PositionMarkerChanged(const std::vector<PositionMarker*>& markers) const
{
    m_line->SetPositionMarkers(markers);
}

void SpectrumProfileFeature::RangeMarkerChanged(const std::vector<RangeMarker*>& markers) const
{
    m_line->SetRangeMarkers(markers);
}

// Lets the user copy this profile's element settings to the point spectra.
void SpectrumProfileFeature::ConnectCopyElementSettings()
{
    m_settings->ShowCopyElementSettings(true);
    m_copyElementSettingsConnection = m_settings->ConnectCopyElementSettingsRequestedSignal([this] {
        // The target is looked up at each request, so point spectra created after this connection
        // are found too. Only the first such feature receives the settings; if there is none, or
        // the first has no settings, the request does nothing.
        const auto points = GetExperiment().GetFeatureNetwork().GetFeaturesOfType<PointSpectraFeature>();
        if (points.empty() || !points.front()->HasSettings())
            return;
        points.front()->GetSpectrumQuantificationSettingsModel().CopyElementSettingsFrom(
            *m_settings, Types::CopyElementLinesSettings{1});
    });
}

// The argument is ignored because UpdateAxisLabels reads the mode from the options model, which
// must therefore already hold the new mode when the signal is raised.
void SpectrumProfileFeature::HandleQuantificationModeChanged(Types::QuantificationMode)
{
    UpdateAxisLabels();
}

// Derives quantity and unit from the quantification mode and passes them on with the symbols of
// the selected elements. It uses m_display unchecked.
void SpectrumProfileFeature::UpdateAxisLabels()
{
    auto [quantity, unit] = ColorMixProfileFeature::AxisLabels(m_settings->GetQuantificationOptionsModel().GetQuantificationMode());
    std::vector<std::wstring> elements;
    for (const int z : m_settings->GetPeriodicTableModel().GetSelectedElements())
        elements.push_back(Element::SymbolWString(z));
    m_display->Update(elements, quantity, unit);
}

// Both pointers are checked before the first connection, so the std::logic_error leaves everything
// as it was. A feature fresh from BuildProvisional has neither and ends here.
void SpectrumProfileFeature::ConstructorInitialize(ImageDisplay& display, bool select)
{
    if (m_display == nullptr || m_quantification == nullptr)
        throw std::logic_error("A provisional spectrum profile has no display to connect.");
    ConnectStemInputs();
    display.AddLineProfileOverlay(*m_line, select);
    UpdateAxisLabels();
    ConnectSignals();
    for (const int z : m_settings->GetPeriodicTableModel().GetSelectedElements())
        ConnectElement(z);
}

SpectrumProfileFeature::~SpectrumProfileFeature()
{
    Teardown();
}

// Serves the destructor and both constructors' failure paths, so it must cope with any stage of
// construction: members not yet made are null and lists may be empty. It is noexcept, so an
// exception escaping from a call in it would end the program.
void SpectrumProfileFeature::Teardown() noexcept
{
    Experiment& experiment = GetExperiment();
    // The slots reach this feature: none may run while it comes apart.
    m_quantificationModeConnection.disconnect();
    m_lineDestroyedConnection.disconnect();
    m_copyElementSettingsConnection.disconnect();
    m_elementAddedConnection.disconnect();
    m_elementRemovedConnection.disconnect();
    m_positionMarkerConnection.disconnect();
    m_rangeMarkerConnection.disconnect();

    // Everything is disconnected, from the end of the chain back to its source, before anything is
    // removed, so no operation goes while another one here still reads from it.
    if (m_quantification)
        m_quantification->Disconnect();
    if (m_spectralFilter)
        m_spectralFilter->Disconnect();
    if (m_input)
        m_input->Disconnect();
    for (auto& [detector, profile] : m_detectorProfiles)
        profile->Disconnect();
    for (IntensityProfileOperation* profile : m_replacedProfiles)
        profile->Disconnect();
    // The display draws from the outputs of the profiles and the quantification, so it goes before
    // them.
    if (m_display) {
        m_display->Disconnect();
        experiment.RemoveDisplay(std::exchange(m_display, nullptr));
    }
    m_line = nullptr; // the experiment's
    for (auto& [detector, profile] : m_detectorProfiles)
        experiment.RemoveOperation(profile);
    m_detectorProfiles.clear();
    for (IntensityProfileOperation* profile : m_replacedProfiles)
        experiment.RemoveOperation(profile);
    m_replacedProfiles.clear();
    // The profile chain and the STEM inputs sit over the settings and images of this feature:
    // they go with it.
    experiment.RemoveOperation(std::exchange(m_quantification, nullptr));
    experiment.RemoveOperation(std::exchange(m_spectralFilter, nullptr));
    experiment.RemoveOperation(std::exchange(m_input, nullptr));
    for (auto& group : m_stemGroups) {
        // The display group reads from the frame selector and the selector from the input, hence
        // this order.
        group->displayGroup.reset(); // its display and display operations
        // A failure in AddStemDetectors can leave the last group with an input but no selector.
        if (group->frameSelector) {
            group->frameSelector->Disconnect();
            experiment.RemoveOperation(std::exchange(group->frameSelector, nullptr));
        }
        experiment.RemoveOperation(std::exchange(group->input, nullptr));
    }
    m_stemGroups.clear();
}

// Collects what is needed to store the profile, with the STEM data taken from the parent. The
// line, settings and profile output are handed out as plain pointers to objects in use here, so
// the result must not outlive this feature.
SpectrumProfileFeature::SpectrumProfileStorageData SpectrumProfileFeature::GetStorageData() const
{
    if (m_parentSpectrumImaging == nullptr)
        throw std::logic_error("Only a spectrum profile drawn on a spectrum image has storage data.");
    SpectrumProfileStorageData data;
    data.displaySettings.id = "SP";
    data.displaySettings.label = L"SpectrumProfile";
    data.displaySettings.priority = 0;
    data.displaySettings.closable = false;
    // Eight display ids are given out in input order, counting only inputs with a detector. With
    // three inputs of which the second has none, the first gets "a" and the third "b". An input
    // whose settings hold no display still uses up its letter, and from the ninth on the parent's
    // id is kept.
    std::deque<std::string> ids{"a", "b", "c", "d", "e", "f", "g", "h"};
    for (StemInputOperation* input : m_parentSpectrumImaging->GetStemInputOperations()) {
        const auto detector = input->GetDetector();
        if (!detector)
            continue;
        data.detectors.push_back(*detector);
        DisplayGroupSettings settings = m_parentSpectrumImaging->GetDisplayGroupSettings(*detector);
        if (!ids.empty()) {
            if (settings.display)
                settings.display->id = ids.front();
            ids.pop_front();
        }
        data.displayGroupSettings[*detector] = std::move(settings);
    }
    // This list holds every input, also those skipped above, so it can be longer than
    // data.detectors and must not be matched to it by index.
    data.stemInputs = m_parentSpectrumImaging->GetStemInputOperations();
    if (EdsDataSelection* selection = m_parentSpectrumImaging->GetDataSelection())
        data.frameEnd = static_cast<int>(selection->GetFrameEndPosition());
    data.name = m_name;
    data.line = m_line;
    data.settings = m_settings.get();
    // The input's output is stored, that is, the profile before the spectral filter.
    data.profileOutput = &m_input->Output();
    return data;
}

PlotDisplay* SpectrumProfileFeature::GetDisplay() const
{
    return m_display;
}

// Gives the filtered profile where a filter exists. A provisional feature has none and gives the
// input's profile instead, so callers may get either.
ISpectrumProfileOutput& SpectrumProfileFeature::GetSpectrumProfileOutput() const
{
    return m_spectralFilter ? m_spectralFilter->Output() : m_input->Output();
}

QuantificationSettingsModel& SpectrumProfileFeature::GetQuantificationSettingsModel() const
{
    return *m_settings;
}

// When a detector was connected more than once, this is its latest profile.
const IntensityProfileOperation& SpectrumProfileFeature::GetProfileOperation(const Types::DetectorType& detector) const
{
    const auto found = m_detectorProfiles.find(detector);
    if (found == m_detectorProfiles.end())
        throw std::out_of_range("invalid map<K, T> key");
    return *found->second;
}

// Lists the image groups in the order of the stored records, repeats included. Detectors connected
// from the parent's inputs have a profile but no group, so they don't appear here.
std::vector<Types::DetectorType> SpectrumProfileFeature::GetActiveDetectors() const
{
    std::vector<Types::DetectorType> detectors;
    for (const auto& group : m_stemGroups)
        detectors.push_back(group->detector);
    return detectors;
}

// Returns the first match, or end() if there is none, which callers must test before
// dereferencing.
SpectrumProfileFeature::StemGroups::const_iterator
SpectrumProfileFeature::GetStemFeatureGroup(const Types::DetectorType& detector) const
{
    return std::find_if(m_stemGroups.begin(), m_stemGroups.end(),
                        [&](const auto& group) { return group->detector == detector; });
}

const SpectrumProfileFeature::SpectrumProfileFeatureImageGroup*
SpectrumProfileFeature::FindFeatureGroup(const Display* display) const
{
    for (const auto& group : m_stemGroups)
        if (group->displayGroup && group->displayGroup->GetDisplay() == display)
            return group.get();
    return nullptr;
}

ImageDisplay* SpectrumProfileFeature::GetImageDisplay(const Types::DetectorType& detector) const
{
    const auto group = GetStemFeatureGroup(detector);
    if (group == m_stemGroups.end() || !(*group)->displayGroup)
        return nullptr;
    return dynamic_cast<ImageDisplay*>((*group)->displayGroup->GetDisplay());
}

DisplayGroupSettings SpectrumProfileFeature::GetDisplayGroupSettings(const Types::DetectorType& detector) const
{
    const auto group = GetStemFeatureGroup(detector);
    if (group == m_stemGroups.end() || !(*group)->displayGroup)
        throw std::runtime_error("Detector is not part of the STEM feature.");
    return (*group)->displayGroup->GetDisplayGroupSettings();
}

// Outputs are matched by identity, not by content. A null output matches no group, as the address
// of a selector's output is never null, and gives null.
ImageDisplay* SpectrumProfileFeature::GetImageDisplay(const IOutput* output) const
{
    for (const auto& group : m_stemGroups)
        if (group->frameSelector && group->displayGroup &&
            static_cast<const IOutput*>(&group->frameSelector->GetImageOutput()) == output)
            return dynamic_cast<ImageDisplay*>(group->displayGroup->GetDisplay());
    return nullptr;
}

IImageOutput* SpectrumProfileFeature::GetImageOutput(const Display& display) const
{
    const SpectrumProfileFeatureImageGroup* group = FindFeatureGroup(&display);
    // A group found by its display also has a frame selector: AddStemDetectors makes the selector
    // before the display group, and Teardown drops it after.
    return group ? &group->frameSelector->GetImageOutput() : nullptr;
}

// Describes each STEM image that has a display. Display and source output are plain pointers into
// this feature's groups, so the descriptors are usable only while those exist.
std::vector<ExportableImageDescriptor> SpectrumProfileFeature::GetExportableImageDescriptors()
{
    std::vector<ExportableImageDescriptor> descriptors;
    for (const auto& group : m_stemGroups) {
        Display* display = group->displayGroup ? group->displayGroup->GetDisplay() : nullptr;
        if (display == nullptr)
            continue;
        ExportableImageDescriptor descriptor;
        descriptor.kind = 1;
        descriptor.label = display->GetLabel();
        descriptor.display = display;
        descriptor.sources.push_back(
            ExportableImageSource{&group->frameSelector->GetImageOutput(), group->displayGroup->GetDisplayGroupSettings()});
        // Overlays are cloned, so the descriptor owns its copies and later changes to those on the
        // display don't reach it.
        for (auto& overlay : display->CloneOverlays())
            descriptor.overlays.push_back(std::shared_ptr<Overlay>(std::move(overlay)));
        descriptors.push_back(std::move(descriptor));
    }
    return descriptors;
}

// The source must be the output of one of this feature's own frame selectors, since the profile is
// made on the display showing it. Any other source gives null and creates nothing.
IntensityProfileFeature* SpectrumProfileFeature::CreateIntensityProfile(IImageOutput* source, IntensityProfileFeatureContext& context)
{
    ImageDisplay* display = GetImageDisplay(source);
    return display ? MakeStoredProfile<IntensityProfileFeature>(GetFeatureNetwork(), *display, context) : nullptr;
}

RadialProfileFeature* SpectrumProfileFeature::CreateRadialProfile(IImageOutput* source, RadialProfileFeatureContext& context)
{
    ImageDisplay* display = GetImageDisplay(source);
    return display ? MakeStoredProfile<RadialProfileFeature>(GetFeatureNetwork(), *display, context) : nullptr;
}

} // namespace Qyr::Oskel::DataModel
