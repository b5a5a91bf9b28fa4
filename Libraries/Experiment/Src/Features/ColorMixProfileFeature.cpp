/*
 * Keeps one plot in step with a colour mix by building a small chain of operations per curve: an
 * image output feeds an intensity profile on the shared line, an optional division by the sum
 * mask's profile follows, and the result goes to the plot display. Both full constructors end in
 * ConstructorInitialize, which builds the first curves and connects the signals last. From then on
 * the handlers add, remove or recolour curves. The maps keyed by detector and atomic number record
 * which curves exist, and adding, removing and labelling rely on them. TearDown undoes the chains
 * in a fixed order.
 */
#include "Features/ColorMixProfileFeature.h"

#include "Displays/ImageDisplay.h"
#include "Displays/PlotDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Features/SIFeature.h"
#include "Operations/ImageQuantificationOperation.h"
#include "Operations/IntensityProfileOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/ProfileMathematicsOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/StemInputOperation.h"
#include "Operations/SumMaskOperation.h"
#include "Overlays/LineProfileOverlay.h"
#include "Overlays/MarkerOverlays.h"
#include "Profiles/Profiles.h"
#include "Settings/Element.h"
#include "Settings/MultiImageModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Strings/StringConversion.h"

#include <optional>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace ColorMixProfileFeatureDetail {

// Both full constructors call this before their try block. A wrong parent therefore throws while
// the feature has created nothing, and no cleanup is needed. The returned reference is the parent
// itself, seen as its derived type.
SIFeature& RequireSpectrumImaging(Feature* parent)
{
    // The pointer form of dynamic_cast gives null for a null parent as well as for a parent of
    // another type, so one test covers both.
    auto* spectrumImaging = dynamic_cast<SIFeature*>(parent);
    if (!spectrumImaging)
        throw std::invalid_argument("A colour-mix profile needs a spectrum-imaging feature as its parent.");
    if (!spectrumImaging->GetImageQuantificationOperation())
        throw std::invalid_argument("The spectrum-imaging feature has no image quantification.");
    return *spectrumImaging;
}

// Decides whether element curves are divided by the sum. The values 2 and 3 are the ones
// AxisLabels names as atomic and weight fraction, so the two functions must change together.
bool IsFractionMode(Types::QuantificationMode mode)
{
    const int value = static_cast<int>(mode);
    return value == 2 || value == 3;
}

// Looks up a map whose values are pointers and returns a copy of the pointer, which stays usable
// after the entry is erased; DisconnectStem relies on that. A missing key throws with a fixed text
// instead of the library-dependent one of std::map::at.
template <class Map, class Key>
auto* At(const Map& map, const Key& key)
{
    const auto it = map.find(key);
    if (it == map.end())
        throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

} // namespace ColorMixProfileFeatureDetail

const std::wstring ColorMixProfileFeature::s_name = L"IntensityProfile(ColorMix)";

// Leaves the pointer members null. Connect, Disconnect and Reconnect recognise this form by its
// null sum mask and then update only their flag and counter.
ColorMixProfileFeature::ColorMixProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker)
    : Feature(experiment, worker)
{
}

ColorMixProfileFeature::ColorMixProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                               Feature* parent, ImageDisplay& colorMixDisplay,
                                               const IntensityProfileFeatureContext& context)
    : Feature(experiment, worker, parent)
{
    SIFeature& spectrumImaging = ColorMixProfileFeatureDetail::RequireSpectrumImaging(parent);
    m_parentSpectrumImaging = &spectrumImaging;
    m_settings = &spectrumImaging.GetImageQuantificationSettingsModel();
    m_imageQuantification = spectrumImaging.GetImageQuantificationOperation();
    try {
        // The line comes first because the sum mask's profile, like the later curve profiles, is
        // constructed on *m_line.
        m_line = experiment.CreateLine(context.start, context.end, context.width, context.label);
        m_display = experiment.CreatePlotDisplay(context.plotDisplayContext);
        CreateSumMask();
        // The flag false marks a restored profile; it is handed on to the line overlay and
        // influences nothing else in the initialisation.
        ConstructorInitialize(colorMixDisplay, false);
    } catch (...) {
        // Nothing of a failed profile stays in the experiment.
        FailConstruction(colorMixDisplay);
        // The destructor does not run for an object whose constructor throws, so the cleanup has
        // to happen here before the exception is passed on.
        throw;
    }
}

// Takes the same steps as the restoring constructor, but the line and the plot display are both
// named s_name instead of taking their setup from a stored context.
ColorMixProfileFeature::ColorMixProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                               Feature* parent, ImageDisplay& colorMixDisplay,
                                               const Imaging::coordinate<double>& start,
                                               const Imaging::coordinate<double>& end, double width)
    : Feature(experiment, worker, parent)
{
    SIFeature& spectrumImaging = ColorMixProfileFeatureDetail::RequireSpectrumImaging(parent);
    m_parentSpectrumImaging = &spectrumImaging;
    m_settings = &spectrumImaging.GetImageQuantificationSettingsModel();
    m_imageQuantification = spectrumImaging.GetImageQuantificationOperation();
    try {
        m_sumMask = experiment.GetOperationNetwork().CreateOperation<SumMaskOperation>();
        m_line = experiment.CreateLine(start, end, width, s_name);
        // Needs the line and the sum mask from the two steps before: it samples along the first
        // and reads the output of the second.
        m_sumMaskProfile = experiment.GetOperationNetwork().CreateOperation<IntensityProfileOperation>(*m_line);
        m_sumMaskProfile->Connect(m_sumMask->Output());
        m_display = experiment.CreatePlotDisplay(s_name, 0, true, std::string());
        ConstructorInitialize(colorMixDisplay, true);
    } catch (...) {
        FailConstruction(colorMixDisplay);
        throw;
    }
}

ColorMixProfileFeature::~ColorMixProfileFeature()
{
    TearDown();
}

// Requires m_line to be set. The profile is connected to the mask's output once; later changes of
// the selected elements alter only the mask's inputs, so this link stays in place.
void ColorMixProfileFeature::CreateSumMask()
{
    OperationNetwork& network = GetExperiment().GetOperationNetwork();
    m_sumMask = network.CreateOperation<SumMaskOperation>();
    m_sumMaskProfile = network.CreateOperation<IntensityProfileOperation>(*m_line);
    m_sumMaskProfile->Connect(m_sumMask->Output());
}

void ColorMixProfileFeature::FailConstruction(ImageDisplay& colorMixDisplay) noexcept
{
    // A profile that never existed leaves neither its overlay nor its line behind (the overlay
    // would show a removed line).
    LineProfile* line = m_line;
    // Both pointers are copied before TearDown, which sets the members to null without removing
    // the line or the overlay.
    LineProfileOverlay* overlay = m_lineOverlay;
    TearDown();
    try {
        // The overlay goes before the line it shows. Either pointer may be null, depending on how
        // far the constructor got.
        if (overlay)
            colorMixDisplay.RemoveOverlay(*overlay);
        if (line)
            GetExperiment().RemoveLine(line);
    } catch (...) {
    }
}

// Also serves a partly built feature, so display, sum mask and its profile are checked for null
// and the maps may be empty. The line and its overlay are only forgotten here; removing them is
// left to FailConstruction. As the function is noexcept, an exception leaving it would end the
// program, hence the catch blocks around the Disconnect calls.
void ColorMixProfileFeature::TearDown() noexcept
{
    Experiment& experiment = GetExperiment();
    // The profiles are detached first and removed from the experiment further down. If one
    // Disconnect throws, the remaining ones in this block are skipped, but the removals still run.
    try {
        for (auto& [z, profile] : m_elementProfiles)
            profile->Disconnect();
        for (auto& [z, normalized] : m_normalizedProfiles)
            normalized->Disconnect();
        for (auto& [detector, profile] : m_detectorProfiles)
            profile->Disconnect();
    } catch (...) {
    }
    // The line's destruction must not reach the feature again.
    m_lineDestroyedConnection.disconnect();
    // These connections run handlers that use m_line, m_display or m_settings, so they are cut
    // before the display is removed and the pointers are cleared.
    m_closingConnection.disconnect();
    m_plotColorConnection.disconnect();
    m_positionMarkerConnection.disconnect();
    m_rangeMarkerConnection.disconnect();
    if (m_display) {
        try {
            m_display->Disconnect();
        } catch (...) {
        }
        // The display is removed before the operations whose outputs it plots.
        experiment.RemoveDisplay(m_display);
    }
    m_display = nullptr;
    m_lineOverlay = nullptr;
    m_line = nullptr;
    // The profile reads from the sum mask, so the consumer is taken away before its source.
    if (m_sumMaskProfile) {
        try {
            m_sumMaskProfile->Disconnect();
        } catch (...) {
        }
        experiment.RemoveOperation(m_sumMaskProfile);
        m_sumMaskProfile = nullptr;
    }
    if (m_sumMask) {
        try {
            m_sumMask->Disconnect();
        } catch (...) {
        }
        experiment.RemoveOperation(m_sumMask);
        m_sumMask = nullptr;
    }
    for (auto& [z, profile] : m_elementProfiles)
        experiment.RemoveOperation(profile);
    for (auto& [z, normalized] : m_normalizedProfiles)
        experiment.RemoveOperation(normalized);
    for (auto& [detector, profile] : m_detectorProfiles)
        experiment.RemoveOperation(profile);
    // The maps still hold pointers to operations that were just removed, so they are emptied at
    // once.
    m_elementProfiles.clear();
    m_normalizedProfiles.clear();
    m_detectorProfiles.clear();
    m_quantificationModeConnection.disconnect();
    m_colorConnection.disconnect();
    m_mixStateConnection.disconnect();
    m_spectralFilterConnection.disconnect();
}

ImageDisplay* ColorMixProfileFeature::GetImageDisplay(const IOutput*) const
{
    return nullptr;
}

// ---- construction --------------------------------------------------------------------------------

void ColorMixProfileFeature::ConstructorInitialize(ImageDisplay& colorMixDisplay, bool isNew)
{
    // CheckNormalization has to run before the first ConnectElement, which chooses between a plain
    // and a divided curve by m_normalization.
    m_colorMixDisplay = &colorMixDisplay;
    CheckNormalization();
    m_sumMask->Disconnect();
    ConnectSumMaskToElements();

    const MultiImageModel& mix = m_settings->GetMultiImageModel();
    for (StemInputOperation* input : m_parentSpectrumImaging->GetStemInputOperations()) {
        const std::string name = input->GetDetectorName();
        const std::optional<Types::DetectorType> detector = input->GetDetector();
        const Types::ElementalMapId id{name, Types::ElementalMapType::StemDetector};
        // HasImageContext is asked before GetSelectionState, so the selection is read only for an
        // image the mix knows. An input without a detector type is skipped as well, since the type
        // is the key of m_detectorProfiles.
        if (!detector || !mix.HasImageContext(id) || !mix.GetSelectionState(id))
            continue;
        SeriesSelectOperation* selection = m_parentSpectrumImaging->GetSeriesSelectOperation(*input);
        if (!selection)
            continue;
        ConnectStem(selection->GetImageOutput(), Conversion::String::FromUtf8(name), *detector);
    }
    // A curve needs two selections: the element must be chosen in the periodic table and be
    // switched on in the mix. The sum mask uses only the first one.
    for (const int z : m_settings->GetPeriodicTableModel().GetSelectedElements()) {
        const Types::ElementalMapId id{Element::SymbolString(z), Types::ElementalMapType::EdsElement};
        if (mix.HasImageContext(id) && mix.GetSelectionState(id))
            ConnectElement(z, Element::SymbolWString(z), MixColor(id));
    }

    // Hands the line the markers the display has at this moment; the connections made in
    // ConnectMarker pass on later changes.
    m_line->SetPositionMarkers(m_display->GetPositionMarkerOverlays());
    m_line->SetRangeMarkers(m_display->GetRangeMarkerOverlays());
    m_lineOverlay = colorMixDisplay.AddLineProfileOverlay(*m_line, isNew);
    // Follows the curves because the label update also passes the names of the elements that have
    // one.
    UpdateAxisLabels();
    // Connected last, so no handler can run on a half-built feature. The handlers use m_line and
    // m_display without a null check.
    ConnectSignals(colorMixDisplay);
}

void ColorMixProfileFeature::ConnectSignals(ImageDisplay& colorMixDisplay)
{
    QuantificationOptionsModel& options = m_settings->GetQuantificationOptionsModel();
    MultiImageModel& mix = m_settings->GetMultiImageModel();
    m_quantificationModeConnection = options.ConnectQuantificationModeChangedSignal(
        [this](const Types::QuantificationMode& mode) { HandleQuantificationModeChanged(mode); });
    m_colorConnection =
        mix.ConnectColorChangedSignal([this](const Types::ElementalMapId& id, const MultiImageModel::Color& color) {
            HandleColorChanged(id, QColor(color.r, color.g, color.b));
        });
    m_mixStateConnection = mix.ConnectMixStateChangedSignal(
        [this](const Types::ElementalMapId& id, const bool& mixed) { HandleMixStateChanged(id, mixed); });
    // Only the inputs of the sum mask are renewed. The element curves stay connected, and divided
    // ones go on using the same sum profile output.
    m_spectralFilterConnection = options.ConnectUsingSpectralFilterChanged([this](const bool&) {
        m_sumMask->Disconnect();
        ConnectSumMaskToElements();
    });
    // The feature does not outlive its line: destroying the line removes the feature from the
    // network. TearDown cuts this connection early so that the removal is not started a second
    // time.
    m_lineDestroyedConnection =
        m_line->ConnectLineProfileDestroyedSignal([this] { GetExperiment().GetFeatureNetwork().RemoveFeature(this); });
    m_closingConnection = m_display->ConnectClosingSignal([this, &colorMixDisplay] {
        if (m_lineOverlay) {
            LineProfileOverlay* overlay = m_lineOverlay;
            // The member is cleared before the overlay is removed, so a further closing signal
            // finds null and does not remove it twice.
            m_lineOverlay = nullptr;
            colorMixDisplay.RemoveOverlay(*overlay);
        }
    });
    // A colour picked in the plot is written to the settings under the curve's name, which for an
    // element is its symbol, as passed in ConnectElement. The alpha channel is dropped.
    m_plotColorConnection = m_display->ConnectColorChanged(
        [this](const std::wstring& name, const Imaging::rgba_type<unsigned char>& color) {
            m_settings->SetElementColor(
                Types::ElementalMapId{Conversion::String::ToUtf8(name), Types::ElementalMapType::EdsElement},
                Imaging::rgb_type<unsigned char>{color.r, color.g, color.b});
        });
    ConnectMarker();
}

void ColorMixProfileFeature::ConnectMarker()
{
    m_positionMarkerConnection = m_display->ConnectPositionMarkerChanged(
        [this](const std::vector<PositionMarker*>& markers) { m_line->SetPositionMarkers(markers); });
    m_rangeMarkerConnection = m_display->ConnectRangeMarkerChanged(
        [this](const std::vector<RangeMarker*>& markers) { m_line->SetRangeMarkers(markers); });
}

// ---- attachment ----------------------------------------------------------------------------------

void ColorMixProfileFeature::Connect()
{
    // The state is recorded even for a detached profile, which then returns because it has no sum
    // mask to attach.
    m_connected = true;
    if (!m_sumMask)
        return;
    // The sum is attached before the curves, since divided curves depend on it. Detector curves
    // are not touched by Connect, Disconnect or Reconnect.
    ConnectSumMaskToElements();
    ConnectElements();
}

void ColorMixProfileFeature::Disconnect()
{
    m_connected = false;
    if (!m_sumMask)
        return;
    m_sumMask->Disconnect();
    DisconnectElements();
}

void ColorMixProfileFeature::Reconnect()
{
    m_connected = true;
    // Counts each call, including calls on a detached profile that return just below.
    ++m_reconnects;
    if (!m_sumMask)
        return;
    m_sumMask->Disconnect();
    ConnectSumMaskToElements();
    // The curves must be removed first: ConnectElements skips elements that already have one, so
    // without this step the old chains would remain.
    DisconnectElements();
    ConnectElements();
}

void ColorMixProfileFeature::ConnectSumMaskToElements()
{
    const std::set<int> elements = m_settings->GetPeriodicTableModel().GetSelectedElements();
    // Without elements nothing is summed; the filter keeps the inputs it has.
    if (elements.empty())
        return;
    // The input count is set before connecting, so that each index below has its place. For the
    // selected elements 8, 26 and 29 the count is 3, and the ascending order of the set gives them
    // the inputs 0, 1 and 2.
    m_sumMask->SetImageInputCount(static_cast<int>(elements.size()));
    int index = 0;
    for (const int z : elements)
        m_sumMask->Connect(m_imageQuantification->ElementalMapOutput(z), index++);
}

void ColorMixProfileFeature::DisconnectSumMaskToElements()
{
    m_sumMask->Disconnect();
}

void ColorMixProfileFeature::ReconnectSumMaskToElements()
{
    // Detaching first matters when the selection has become empty: connecting then returns early,
    // and the old inputs would otherwise stay in the sum.
    DisconnectSumMaskToElements();
    ConnectSumMaskToElements();
}

void ColorMixProfileFeature::ConnectStem(IImageOutput& output, const std::wstring& name,
                                         const Types::DetectorType& detector)
{
    auto* profile = GetExperiment().GetOperationNetwork().CreateOperation<IntensityProfileOperation>(*m_line);
    // Overwrites an existing entry, after which the earlier operation could no longer be found for
    // removal. HandleMixStateChangedStem therefore checks for an entry before it calls this.
    m_detectorProfiles[detector] = profile;
    profile->Connect(output);
    m_display->Connect(profile->Output(), name, false, QColor(Qt::black), true);
}

void ColorMixProfileFeature::DisconnectStem(const Types::DetectorType& detector)
{
    // Throws std::out_of_range for a detector without a curve, so the caller checks the map first.
    // The curve leaves the plot before its operation is detached and removed.
    IntensityProfileOperation* profile = ColorMixProfileFeatureDetail::At(m_detectorProfiles, detector);
    m_display->Disconnect(profile->Output());
    profile->Disconnect();
    GetExperiment().RemoveOperation(profile);
    m_detectorProfiles.erase(detector);
}

void ColorMixProfileFeature::ConnectElement(int z, const std::wstring& symbol, const QColor& color)
{
    OperationNetwork& network = GetExperiment().GetOperationNetwork();
    auto* profile = network.CreateOperation<IntensityProfileOperation>(*m_line);
    // Stored before anything is connected, so that TearDown finds the operation if a later step
    // throws during construction.
    m_elementProfiles[z] = profile;
    profile->Connect(m_imageQuantification->ElementalMapOutput(z));
    if (m_normalization) {
        auto* normalized = network.CreateOperation<ProfileMathematicsOperation>(MathematicsOperationType::Divide);
        m_normalizedProfiles[z] = normalized;
        // The element's profile is the dividend and the sum's profile the divisor. Where the
        // element has 30 and the sum 120, the curve shows 0.25. The sum includes selected elements
        // that are not in the mix, so the visible curves need not add up to 1.
        normalized->ConnectOperands(profile->Output(), m_sumMaskProfile->Output());
        m_display->Connect(normalized->Output(), symbol, true, color, false);
    } else {
        m_display->Connect(profile->Output(), symbol, true, color, false);
    }
}

void ColorMixProfileFeature::DisconnectElement(int z)
{
    // An element without a curve is ignored, so a mix change that switches off an element never
    // shown does no harm.
    const auto element = m_elementProfiles.find(z);
    if (element == m_elementProfiles.end())
        return;
    IntensityProfileOperation* profile = element->second;
    Experiment& experiment = GetExperiment();
    // The map entry, not m_normalization, tells which output is plotted. During a mode change the
    // flag already has its new value while the old curves are still being removed.
    const auto normalized = m_normalizedProfiles.find(z);
    if (normalized != m_normalizedProfiles.end()) {
        m_display->Disconnect(normalized->second->Output());
        normalized->second->Disconnect();
        profile->Disconnect();
        experiment.RemoveOperation(normalized->second);
        m_normalizedProfiles.erase(normalized);
    } else {
        m_display->Disconnect(profile->Output());
        profile->Disconnect();
    }
    experiment.RemoveOperation(profile);
    m_elementProfiles.erase(element);
}

void ColorMixProfileFeature::ConnectElements()
{
    const MultiImageModel& mix = m_settings->GetMultiImageModel();
    for (const int z : m_settings->GetPeriodicTableModel().GetSelectedElements()) {
        const Types::ElementalMapId id{Element::SymbolString(z), Types::ElementalMapType::EdsElement};
        // An element already shown keeps its curve.
        if (m_elementProfiles.count(z) == 0 && mix.HasImageContext(id) && mix.GetSelectionState(id))
            ConnectElement(z, Element::SymbolWString(z), MixColor(id));
    }
    UpdateAxisLabels();
}

void ColorMixProfileFeature::DisconnectElements()
{
    // Every element with a curve goes, also one that left the periodic table's selection
    // meanwhile (its curve would otherwise stay in the plot over an element map that is no more).
    std::vector<int> shown;
    // The keys are copied first because DisconnectElement erases entries from this map, which
    // would invalidate the iterator of a loop running over it.
    for (const auto& entry : m_elementProfiles)
        shown.push_back(entry.first);
    for (const int z : shown)
        DisconnectElement(z);
}

void ColorMixProfileFeature::ReconnectElements()
{
    DisconnectElements();
    ConnectElements();
}

// ---- settings changes ----------------------------------------------------------------------------

void ColorMixProfileFeature::CheckNormalization()
{
    m_normalization =
        ColorMixProfileFeatureDetail::IsFractionMode(m_settings->GetQuantificationOptionsModel().GetQuantificationMode());
}

void ColorMixProfileFeature::EnableNormalization(bool enable)
{
    // Changes only the flag. Existing curves keep their form until they are disconnected and
    // connected again, as HandleQuantificationModeChanged does.
    m_normalization = enable;
}

void ColorMixProfileFeature::HandleQuantificationModeChanged(Types::QuantificationMode mode)
{
    const bool normalize = ColorMixProfileFeatureDetail::IsFractionMode(mode);
    // Only crossing between plain and fraction modes needs new curves. From 2 to 3 or from 0 to 1
    // the labels change and the curves stay; from 1 to 2 each curve is rebuilt with a division,
    // and ConnectElements updates the labels.
    if (normalize == m_normalization) {
        UpdateAxisLabels();
        return;
    }
    EnableNormalization(normalize);
    DisconnectElements();
    ConnectElements();
}

void ColorMixProfileFeature::HandleColorChanged(const Types::ElementalMapId& id, const QColor& color)
{
    if (id.second == Types::ElementalMapType::EdsElement) {
        const int z = Element::AtomicNumber(id.first);
        const auto element = m_elementProfiles.find(z);
        if (element != m_elementProfiles.end()) {
            const auto normalized = m_normalizedProfiles.find(z);
            // The colour belongs to the output that is plotted: the quotient in a fraction mode,
            // otherwise the profile itself. An element without a curve needs nothing here, as
            // ConnectElement reads the current colour from the mix.
            if (m_normalization && normalized != m_normalizedProfiles.end())
                m_display->SetColor(normalized->second->Output(), color);
            else
                m_display->SetColor(element->second->Output(), color);
        }
    }
    UpdateAxisLabels();
}

void ColorMixProfileFeature::HandleMixStateChanged(const Types::ElementalMapId& id, bool mixed)
{
    if (id.second == Types::ElementalMapType::StemDetector)
        HandleMixStateChangedStem(id, mixed);
    else if (id.second == Types::ElementalMapType::EdsElement)
        HandleMixStateChangedElement(id, mixed);
    UpdateAxisLabels();
}

void ColorMixProfileFeature::HandleMixStateChangedStem(const Types::ElementalMapId& id, bool mixed)
{
    // The mix identifies a detector by name, while the profiles are keyed by type. A name without
    // a known type is ignored.
    const Types::DetectorType* detector = Types::DetectorType::FindByName(id.first);
    if (!detector)
        return;
    if (mixed) {
        if (m_detectorProfiles.count(*detector) != 0)
            return;
        StemInputOperation* input = m_parentSpectrumImaging->GetStemInputOperation(*detector);
        // A detector without an input or without a series selection gets no curve; the change is
        // then passed over silently.
        SeriesSelectOperation* selection = input ? m_parentSpectrumImaging->GetSeriesSelectOperation(*input) : nullptr;
        if (selection)
            ConnectStem(selection->GetImageOutput(), Conversion::String::FromUtf8(id.first), *detector);
    } else if (m_detectorProfiles.count(*detector) != 0) {
        DisconnectStem(*detector);
    }
}

void ColorMixProfileFeature::HandleMixStateChangedElement(const Types::ElementalMapId& id, bool mixed)
{
    const int z = Element::AtomicNumber(id.first);
    if (mixed) {
        // A second "mixed" for an element already shown keeps its one curve.
        if (m_elementProfiles.count(z) == 0)
            ConnectElement(z, Element::SymbolWString(z), MixColor(id));
    } else {
        DisconnectElement(z);
    }
}

std::pair<std::wstring, std::wstring> ColorMixProfileFeature::AxisLabels(Types::QuantificationMode mode)
{
    // Switches on the numeric value, so a mode outside 0 to 3 ends in the default branch with two
    // empty texts.
    switch (static_cast<int>(mode)) {
    case 0:
        return {L"Integrated", L"Counts"};
    case 1:
        return {L"Net intensity", L"Counts"};
    case 2:
        return {L"Atomic fraction", L"mol/mol"};
    case 3:
        return {L"Weight fraction", L"kg/kg"};
    default:
        return {};
    }
}

void ColorMixProfileFeature::UpdateAxisLabels()
{
    // The mode is read from the settings instead of being passed in, so callers reacting to colour
    // or mix changes need not know it. Requires a display.
    auto [quantity, unit] = AxisLabels(m_settings->GetQuantificationOptionsModel().GetQuantificationMode());
    std::vector<std::wstring> names;
    // Only element curves are named, in ascending atomic number as the map is ordered; detector
    // curves are left out.
    for (const auto& entry : m_elementProfiles)
        names.push_back(Element::SymbolWString(entry.first));
    m_display->Update(names, quantity, unit);
}

QColor ColorMixProfileFeature::MixColor(const Types::ElementalMapId& id) const
{
    const MultiImageModel::Color& color = m_settings->GetMultiImageModel().GetColor(id);
    return QColor(color.r, color.g, color.b);
}

// ---- queries -------------------------------------------------------------------------------------

std::set<Types::DetectorType> ColorMixProfileFeature::GetProfileDetectorSet() const
{
    std::set<Types::DetectorType> detectors;
    for (const auto& entry : m_detectorProfiles)
        detectors.insert(entry.first);
    return detectors;
}

// Lists the elements that have a curve now, which can be fewer than those selected in the periodic
// table.
std::set<int> ColorMixProfileFeature::GetProfileElementSet() const
{
    std::set<int> elements;
    for (const auto& entry : m_elementProfiles)
        elements.insert(entry.first);
    return elements;
}

IntensityProfileOperation* ColorMixProfileFeature::GetProfileOperation(const Types::DetectorType& detector) const
{
    return ColorMixProfileFeatureDetail::At(m_detectorProfiles, detector);
}

IntensityProfileOperation* ColorMixProfileFeature::GetProfileOperation(int atomicNumber) const
{
    // Gives the undivided profile in the fraction modes too; the divided one comes from
    // GetNormalizedProfileOperation.
    return ColorMixProfileFeatureDetail::At(m_elementProfiles, atomicNumber);
}

ProfileMathematicsOperation* ColorMixProfileFeature::GetNormalizedProfileOperation(int atomicNumber) const
{
    // Uses find instead of At because a missing entry is normal here: outside the fraction modes
    // no element has a divided curve.
    const auto it = m_normalizedProfiles.find(atomicNumber);
    return it == m_normalizedProfiles.end() ? nullptr : it->second;
}

ISpectrumImageOutput& ColorMixProfileFeature::GetSpectrumImageOutput() const
{
    // The pointer is null for a detached profile. A reference cannot express that, so the call
    // throws, whereas GetEelsSpectrumImageSource can return null.
    if (!m_imageQuantification)
        throw std::logic_error("A detached colour-mix profile has no spectrum image.");
    return m_imageQuantification->SpectrumImageOutput();
}

IEelsSpectrumImageOutput* ColorMixProfileFeature::GetEelsSpectrumImageSource() const
{
    return m_parentSpectrumImaging ? m_parentSpectrumImaging->GetEelsSpectrumImageOutput() : nullptr;
}

void ColorMixProfileFeature::PositionMarkerChanged(const std::vector<PositionMarker*>& markers)
{
    // A detached profile has no line, so the markers are dropped. RangeMarkerChanged behaves the
    // same way.
    if (m_line)
        m_line->SetPositionMarkers(markers);
}

void ColorMixProfileFeature::RangeMarkerChanged(const std::vector<RangeMarker*>& markers)
{
    if (m_line)
        m_line->SetRangeMarkers(markers);
}

} // namespace Qyr::Oskel::DataModel
