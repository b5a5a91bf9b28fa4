/*
 * Builds, rewires and removes the operations and the image display that belong to one image of a
 * segmented STEM acquisition. Image data runs from a source (a STEM input with a series selection,
 * or a subtraction) through the display-levels operation to the display, which also gets the
 * source's image directly as its raw input. The groups hold plain pointers to things that live in
 * the experiment, so each removal goes through the experiment and then clears the pointer. Derived
 * parts take out their own operations first, and the base then takes out the display and the
 * levels.
 */
#include "Operations/PhaseContrastOperationGroups.h"

#include "Acquisition/IAcquisition.h"
#include "DetectorPriority.h"
#include "DisplayCapabilities/GainOffsetCapability.h"
#include "DisplayCapabilities/PositioningCapability.h"
#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Image/Image.h"
#include "KELVO/IDetector.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/MathematicsOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/StemInputOperation.h"
#include "presenters/FeatureNames.h"

#include "Strings/StringConversion.h"
#include "Types/LayoutStrategy.h"

#include <memory>
#include <stdexcept>
#include <variant>

namespace Qyr::Oskel::DataModel {

namespace PhaseContrastDetail {

// The capability set of a group's display: the given ones, and 17 (live) when not offline.
std::set<Types::DisplayCapability> Capabilities(std::set<Types::DisplayCapability> base, bool offline)
{
    // The set was passed by value, so the insertion leaves the caller's set alone. A live {0, 13}
    // becomes {0, 13, 17}; offline it stays {0, 13}.
    if (!offline)
        base.insert(Types::DisplayCapability{17});
    return base;
}

} // namespace PhaseContrastDetail

int PhaseContrastDisplayPriority(const DpcImage& image)
{
    // Being a composite outranks the type: an A - C image that is the composite with index 1 gets
    // 390, not 360. A composite with any index other than 0 or 1 gets 0 and does not fall back to
    // its type's value.
    if (image.GetIsComposite()) {
        switch (static_cast<int>(image.GetCompositeIndex())) {
        case 0: return 400;
        case 1: return 390;
        default: return 0;
        }
    }
    switch (image.GetDpcType()) {
    case Types::DpcType::AMinusC: return 360;
    case Types::DpcType::BMinusD: return 350;
    case Types::DpcType::IDpc: return 380;
    case Types::DpcType::DDpc: return 370;
    case Types::DpcType::Dpc: return 340;
    default: return 0;
    }
}

// ---- PhaseContrastOperationGroup ----------------------------------------------------------------

PhaseContrastOperationGroup::PhaseContrastOperationGroup(Experiment& experiment, bool offline,
                                                         const DisplayLevelsSettings& levels)
    : m_experiment(experiment), m_offline(offline)
{
    // The network owns the operation. It exists from the start even in a group without a display,
    // so a first BuildDisplay finds it ready.
    m_displayLevels = m_experiment.GetOperationNetwork().CreateOperation<DisplayLevelsOperation>(levels);
}

PhaseContrastOperationGroup::~PhaseContrastOperationGroup()
{
    RemoveDisplayAndLevels();
}

void PhaseContrastOperationGroup::RemoveDisplayAndLevels()
{
    // The connection is cut first, so a closing signal raised by the removal itself cannot come
    // back into the group. Clearing both pointers lets the destructor call this again after
    // Reconfigure has already done so.
    m_displayClosing.disconnect();
    if (m_display) {
        m_experiment.RemoveDisplay(m_display);
        m_display = nullptr;
    }
    if (m_displayLevels) {
        m_experiment.RemoveOperation(m_displayLevels);
        m_displayLevels = nullptr;
    }
}

void PhaseContrastOperationGroup::Reconfigure(const DpcImage&)
{
}

void PhaseContrastOperationGroup::BuildDisplay(const DpcImage&)
{
    // This overwrites the pointer without removing an earlier operation, which would then stay in
    // the network with nothing in the group pointing to it. That is why the group must have no
    // levels operation at this point.
    m_displayLevels = m_experiment.GetOperationNetwork().CreateOperation<DisplayLevelsOperation>(DisplayLevelsSettings{});
}

fastsignals::connection PhaseContrastOperationGroup::ConnectClosingSignal(fastsignals::function<void()> slot)
{
    return m_closing.connect(std::move(slot));
}

void PhaseContrastOperationGroup::ForwardDisplayClosing()
{
    // Without a display nothing gets connected, so this has to follow the building of the display.
    // The lambda captures the group, and the scoped connection ends with it.
    if (m_display)
        m_displayClosing = m_display->ConnectClosingSignal([this] { m_closing(); });
}

DisplayGroupSettings PhaseContrastOperationGroup::GetSettings() const
{
    DisplayGroupSettings settings;
    if (m_displayLevels)
        settings.levels = m_displayLevels->GetDisplayLevelsSettings();
    if (m_display)
        settings.display = m_display->GetContext();
    return settings;
}

// ---- SegmentedStemOperationGroup ----------------------------------------------------------------

SegmentedStemOperationGroup::SegmentedStemOperationGroup(Experiment& experiment, const StemInputOperationContext& context)
    : PhaseContrastOperationGroup(experiment, true, context.displayLevels),
      m_image(context.detectorType ? *context.detectorType : Types::DetectorType())
{
    // If a step throws, this class's destructor does not run, because the object was never
    // finished. The handler therefore removes the operations itself, and the destructor of the
    // finished base part then removes the display and the levels.
    try {
        m_display = m_experiment.CreateImageDisplay(context.displayContext);
        auto& network = m_experiment.GetOperationNetwork();
        m_stemInput = network.CreateOperation<StemInputOperation>(context);
        m_seriesSelect = network.CreateOperation<SeriesSelectOperation>();
        m_seriesSelect->Connect(m_stemInput->SeriesOutput());
        m_displayLevels->Connect(m_seriesSelect->GetImageOutput());
        m_display->Connect(m_displayLevels->Output());
        // A stored group asks for the one frame saved in its context, whereas the live constructor
        // calls TrackLastFrame.
        m_seriesSelect->SelectFrameAsync(static_cast<unsigned>(context.displayContext.seriesIndex));
        m_display->ConnectRaw(m_seriesSelect->GetImageOutput());
    } catch (...) {
        RemoveOperations();
        throw;
    }
}

SegmentedStemOperationGroup::SegmentedStemOperationGroup(Experiment& experiment, const HackWorkflowSettings& settings,
                                                         bool offline, const Types::DetectorType& detector,
                                                         DataProcessing::IAcquisition& acquisition,
                                                         const DpcSegmentImage& image)
    : PhaseContrastOperationGroup(experiment, offline), m_image(image)
{
    // The member starts out as a lambda that does nothing and is replaced only by a callable
    // function, because calling an empty std::function would throw.
    if (settings.detectorClosed)
        m_displayClosed = settings.detectorClosed;
    // Everything made so far leaves with a failure: the base's part removes the display and the
    // display levels, this the operations.
    try {
        // The STEM input and the display are both given this one series.
        Image* series = m_experiment.CreateImageSeries({});
        auto& network = m_experiment.GetOperationNetwork();
        m_stemInput = network.CreateOperation<StemInputOperation>(detector, acquisition, series, 0L);
        m_seriesSelect = network.CreateOperation<SeriesSelectOperation>();

        const auto capabilities = PhaseContrastDetail::Capabilities(
            {Types::DisplayCapability{0}, Types::DisplayCapability{13}}, m_offline);
        // Only a live display of types 1 to 4 can be closed: type 3 is closable when live and not
        // when offline, and type 5 is closable in neither case.
        const int type = static_cast<int>(m_image.GetDpcType());
        const bool closable = !m_offline && type >= 1 && type <= 4;
        m_display = m_experiment.CreateImageDisplay(Conversion::String::FromUtf8(detector.GetName()),
                                                    DetectorPriority(detector), closable, *series, capabilities, "");

        // The detector type needs a named local because physical points into its descriptor. The
        // check also applies offline, and a mismatch throws after the display has been created, so
        // it relies on the handler below for removal.
        const Types::DetectorType segment = m_image.GetDetectorType();
        const auto* physical = std::get_if<Types::StemDetectorSelection>(&segment.GetDescriptor());
        if (segment.GetKind() != Types::DetectorKind::Stem || !physical)
            throw std::runtime_error("Physical detector type mismatch in GetPhysicalDetector.");
        // The gain and offset capability is left out offline and for detector value 1.
        if (!m_offline && static_cast<int>(physical->m_detector) != 1) {
            auto* stem = dynamic_cast<KELVO::IStemDetector*>(acquisition.GetDetector(segment));
            m_display->AddCapability(
                std::make_unique<GainOffsetCapability>(m_experiment.GetBackgroundWorker(), stem));
        }

        m_seriesSelect->Connect(m_stemInput->SeriesOutput());
        m_displayLevels->Connect(m_seriesSelect->GetImageOutput());
        m_display->Connect(m_displayLevels->Output());
        if (!m_offline) {
            if (settings.beamStateOverlay)
                m_display->SetBeamStateOverlay(settings.beamStateOverlay);
            if (settings.reducedAreaOverlay)
                m_display->SetReducedAreaOverlay(settings.reducedAreaOverlay);
        }
        // Closing is reported through the settings' callback and not through the group's closing
        // signal. The detector is read when the display closes, so after a Reconfigure the new
        // image's detector is reported. ForwardDisplayClosing uses the same connection member,
        // which holds one connection at a time.
        m_displayClosing = m_display->ConnectClosingSignal([this] { m_displayClosed(m_image.GetDetectorType()); });
        m_displayLevels->ConnectScope();
        m_display->ConnectScope(m_displayLevels->GetScopePresenter());
        m_display->ConnectRaw(m_seriesSelect->GetImageOutput());
        m_seriesSelect->TrackLastFrame();
        m_display->Show(m_image.GetShowDisplay());
    } catch (...) {
        RemoveOperations();
        throw;
    }
}

SegmentedStemOperationGroup::~SegmentedStemOperationGroup()
{
    RemoveOperations();
}

void SegmentedStemOperationGroup::RemoveOperations()
{
    // The closing slot reads m_image and m_displayClosed, which are destroyed before the base's
    // destructor runs, so the connection has to end here. The series selection then goes before
    // the STEM input it reads. After an early constructor failure either pointer can still be
    // null.
    m_displayClosing.disconnect();
    m_experiment.RemoveOperation(m_seriesSelect);
    m_seriesSelect = nullptr;
    m_experiment.RemoveOperation(m_stemInput);
    m_stemInput = nullptr;
}

IImageOutput* SegmentedStemOperationGroup::FindImageSource(const Display* display) const
{
    // The null test matters while the group has no display: a null argument would otherwise equal
    // the null m_display and be taken for a match.
    return display && display == m_display ? GetImageOutput() : nullptr;
}

IImageOutput* SegmentedStemOperationGroup::GetImageOutput() const
{
    return m_seriesSelect ? &m_seriesSelect->GetImageOutput() : nullptr;
}

void SegmentedStemOperationGroup::Reconfigure(const DpcImage& image)
{
    // The type is checked before anything changes, so a wrong image leaves the group as it was.
    const auto* segment = dynamic_cast<const DpcSegmentImage*>(&image);
    if (!segment)
        throw std::runtime_error("StemInputOperation got the wrong settings class");
    // Visibility is the only setting acted on here. The rest of the image is just stored, and the
    // type and detector getters answer from it afterwards.
    if (m_display && segment->GetShowDisplay() != m_image.GetShowDisplay())
        m_display->Show(segment->GetShowDisplay());
    m_image = *segment;
}

ImageDisplay* SegmentedStemOperationGroup::FindImageDisplay(Image* image) const
{
    return image && image == GetImage() ? m_display : nullptr;
}

Image* SegmentedStemOperationGroup::GetImage() const
{
    return m_stemInput ? m_stemInput->GetImage() : nullptr;
}

void SegmentedStemOperationGroup::Reconnect(DataProcessing::IAcquisition& acquisition)
{
    // Both constructors set m_stemInput and only RemoveOperations clears it, so it is not null
    // during the life of a finished group.
    m_stemInput->Reconnect(acquisition);
}

// ---- SegmentedStemMathOperationGroup ------------------------------------------------------------

SegmentedStemMathOperationGroup::SegmentedStemMathOperationGroup(Experiment& experiment,
                                                                 Threading::BackgroundWorker& worker,
                                                                 const std::vector<IImageOutput*>& operands,
                                                                 const HackWorkflowSettings* settings, bool offline,
                                                                 const DpcComputedImage& image)
    : PhaseContrastOperationGroup(experiment, offline), m_worker(worker), m_settings(settings), m_image(image)
{
    Image* result = m_experiment.CreateImageSeries({});
    m_subtraction = m_experiment.GetOperationNetwork().CreateOperation<MathematicsOperation>(
        result, MathematicsOperationType::Subtract);
    // Order decides the sign: {A, C} gives A - C and {C, A} the opposite. Neither entry may be
    // null, as both are dereferenced.
    if (operands.size() == 2)
        m_subtraction->ConnectOperands(*operands[0], *operands[1]);
    // An image outside the composites gets no display, but its subtraction exists and
    // GetImageOutput still offers the result to others.
    if (m_image.GetIsComposite()) {
        BuildDisplay(m_image);
        m_display->Show(m_image.GetShowDisplay());
        if (m_offline)
            ForwardDisplayClosing();
    }
}

SegmentedStemMathOperationGroup::~SegmentedStemMathOperationGroup()
{
    m_experiment.RemoveOperation(m_subtraction);
    m_subtraction = nullptr;
    // The two signals go with the members, before the base's part.
}

void SegmentedStemMathOperationGroup::BuildDisplay(const DpcImage& image)
{
    // Levels are missing only after Reconfigure has removed them; on a first build the operation
    // from the base constructor is used.
    if (!m_displayLevels)
        PhaseContrastOperationGroup::BuildDisplay(image);
    const std::wstring title = Conversion::String::FromUtf8(Presenter::DpcTypeTitles(image.GetDpcType()));
    const int priority = PhaseContrastDisplayPriority(image);
    auto& layout = m_experiment.GetDisplayLayout();
    layout.Begin(Types::LayoutStrategy::PrioritizedDpc);
    m_display = m_experiment.CreateImageDisplay(title, priority, false, *m_subtraction->GetImage(),
                                                PhaseContrastDetail::Capabilities({Types::DisplayCapability{0}}, m_offline),
                                                "");
    layout.End();
    if (!m_offline)
        m_display->AddCapability(std::make_unique<PositioningCapability>(m_worker, nullptr));
    m_display->ConnectRaw(m_subtraction->GetImageOutput());
    m_displayLevels->Connect(m_subtraction->GetImageOutput());
    m_display->Connect(m_displayLevels->Output());
    // The settings are kept as a pointer and read again at each later build, so a non-null object
    // must outlive the group.
    if (!m_offline && m_settings) {
        if (m_settings->beamStateOverlay)
            m_display->SetBeamStateOverlay(m_settings->beamStateOverlay);
        if (m_settings->reducedAreaOverlay)
            m_display->SetReducedAreaOverlay(m_settings->reducedAreaOverlay);
    }
    // Sent last, so slots receive a display that is already wired. During construction nobody can
    // have connected yet, so listeners hear only of displays built by Reconfigure.
    m_displayCreated(m_display);
}

void SegmentedStemMathOperationGroup::Reconfigure(const DpcImage& image)
{
    const auto* computed = dynamic_cast<const DpcComputedImage*>(&image);
    if (!computed)
        throw std::runtime_error("Passing invalid DpcImage type to MathOperationGroup.");
    // Only a change in composite membership builds or removes a display; an image that stays on
    // the same side keeps what it has.
    if (m_image.GetIsComposite() && !computed->GetIsComposite()) {
        RemoveDisplayAndLevels();
        // Slots of the removal signal that ask IsDisplayHidden already get true. The flag lasts
        // only until the new image is stored below.
        m_image.SetShowDisplay(false);
        m_displayRemoved(m_display);
    } else if (!m_image.GetIsComposite() && computed->GetIsComposite()) {
        BuildDisplay(*computed);
    }
    if (m_display && computed->GetShowDisplay() != m_image.GetShowDisplay())
        m_display->Show(computed->GetShowDisplay());
    // Stored last, because the tests above compare the new image with the previous one.
    m_image = *computed;
}

IImageOutput* SegmentedStemMathOperationGroup::FindImageSource(const Display* display) const
{
    return display && display == m_display ? GetImageOutput() : nullptr;
}

IImageOutput* SegmentedStemMathOperationGroup::GetImageOutput() const
{
    return m_subtraction ? &m_subtraction->GetImageOutput() : nullptr;
}

fastsignals::connection SegmentedStemMathOperationGroup::ConnectDisplayCreated(fastsignals::function<void(ImageDisplay*)> slot)
{
    return m_displayCreated.connect(std::move(slot));
}

fastsignals::connection SegmentedStemMathOperationGroup::ConnectDisplayRemoved(fastsignals::function<void(ImageDisplay*)> slot)
{
    return m_displayRemoved.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
