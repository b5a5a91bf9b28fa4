/*
 * Builds and wires the operations between an image source and a display, and adapts the level
 * settings to the projector mode. Connect runs the source through the optional complex operation,
 * the levels operation and the optional rotation to the display, which also receives the raw
 * source. Projector-mode changes found in metadata arrive on another thread and are posted to the
 * experiment's worker, where the group's state is changed. Teardown first stops that tracking,
 * then removes the display and the operations, because a posted change still uses the levels
 * operation.
 */
#include "Operations/DisplayGroup.h"

#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Image/Image.h"
#include "Operations/DisplayComplexImageOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/RotationOperation.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "Threading/BackgroundWorker.h"
#include "Threading/ScheduledWork.h"

#include <mutex>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

IDisplayGroup::~IDisplayGroup() = default;

// The tracking slot runs on the OpenGL filter's thread. It only maps the mode and posts it to
// the experiment's worker, where the group compares and sets it; the group's destruction closes
// the gate and cancels a pending post.
struct DisplayGroup::Tracking {
    // Guards the flag and the work handle, which the metadata slot and Teardown use from different
    // threads.
    std::mutex mutex;
    bool open = true;
    Threading::ScopedScheduledWork work;
};

DisplayGroup::DisplayGroup(Experiment& experiment, Display& display, const DisplayLevelsSettings& settings)
    : m_experiment(experiment), m_display(&display)
{
    m_levels = experiment.GetOperationNetwork().CreateOperation<DisplayLevelsOperation>(settings);
    if (ImageDisplay* image = AsImageDisplay())
        image->SetDisplayGroup(this);
    DisplayLevelsSettings adjusted = m_levels->GetDisplayLevelsSettings();
    // These two settings always follow the display's capabilities 19 and 20; the values passed in
    // by the caller are replaced. Without capability 19 the outlier fraction starts at 0.001.
    adjusted.outlierFraction = display.HasCapability(Types::DisplayCapability{19}) ? 0.0 : 0.001;
    adjusted.suppressFlickering = display.HasCapability(Types::DisplayCapability{20});
    m_levels->SetDisplayLevelsSettings(adjusted);
}

DisplayGroup::~DisplayGroup()
{
    Teardown();
}

void DisplayGroup::Teardown()
{
    if (m_tracking) {
        // Declared outside the locked block, so the work is cancelled or waited for after the
        // mutex is released. Waiting under the lock would hold up a slot that is trying to take
        // it.
        Threading::ScopedScheduledWork pending;
        {
            std::lock_guard lock(m_tracking->mutex);
            m_tracking->open = false;
            pending = std::move(m_tracking->work);
        }
        // Cancelled here, or waited for when it already runs on the worker.
    }
    m_metadataConnection.disconnect();
    if (m_display) {
        if (ImageDisplay* image = AsImageDisplay())
            image->SetDisplayGroup(nullptr);
        m_experiment.RemoveDisplay(m_display);
        // Cleared, like the operation pointers below, so that a second Teardown removes nothing
        // twice.
        m_display = nullptr;
    }
    if (m_rotation)
        m_experiment.RemoveOperation(m_rotation);
    if (m_complex)
        m_experiment.RemoveOperation(m_complex);
    if (m_levels)
        m_experiment.RemoveOperation(m_levels);
    m_rotation = nullptr;
    m_complex = nullptr;
    m_levels = nullptr;
}

ImageDisplay* DisplayGroup::AsImageDisplay() const
{
    return dynamic_cast<ImageDisplay*>(m_display);
}

void DisplayGroup::Connect(IImageOutput& source)
{
    ImageDisplay* image = AsImageDisplay();
    if (m_display->HasCapability(Types::DisplayCapability{8})) {
        // Created on the first Connect that needs it and then kept, so later calls reuse the same
        // operation.
        if (!m_complex)
            m_complex = m_experiment.GetOperationNetwork().CreateOperation<DisplayComplexImageOperation>(
                Types::ComplexRenderingMode{0});
        if (image)
            m_complex->ConnectToAssociatedDisplay(*image);
        m_complex->Connect(source);
        m_levels->Connect(m_complex->Output());
    } else {
        m_levels->Connect(source);
    }
    if (m_rotation) {
        m_rotation->Connect(m_levels->Output());
        if (image)
            image->Connect(m_rotation->Output());
    } else if (image) {
        image->Connect(m_levels->Output());
    }
    if (image) {
        // The display also gets the source directly, without the levels, complex or rotation
        // steps.
        image->ConnectRaw(source);
        if (m_rotation) {
            // The auxiliary display is not part of the rotated chain, so the current angle and
            // crop mode are handed to it separately.
            image->RotateAuxiliaryDisplay(m_rotation->GetRotation());
            image->SetCropModeForAuxiliaryDisplay(m_rotation->GetRotation(), m_rotation->GetMode());
        }
    }
}

void DisplayGroup::ConnectScope()
{
    m_levels->ConnectScope();
    if (ImageDisplay* image = AsImageDisplay())
        image->ConnectScope(m_levels->GetScopePresenter());
}

DisplayGroupSettings DisplayGroup::GetDisplayGroupSettings() const
{
    // The rotation and display parts stay empty when the group has none; the blend part is not
    // filled here.
    DisplayGroupSettings settings;
    settings.levels = m_levels->GetDisplayLevelsSettings();
    if (m_rotation)
        settings.rotation = m_rotation->GetRotationSettings();
    if (ImageDisplay* image = AsImageDisplay())
        settings.display = image->GetContext();
    return settings;
}

void DisplayGroup::SetProjectorMode(Types::ProjectorMode mode)
{
    m_projectorMode = mode;
    const bool diffraction = static_cast<int>(mode) == 1;
    m_levels->gamma.Set(diffraction ? 0.5 : 1.0);
    m_levels->defaultGamma.Set(diffraction ? 0.5 : 1.0);
    m_levels->outlierFraction.Set(diffraction ? 0.0001 : 0.001);
    // try_emplace returns the stored default or, for a mode without an entry, adds false. With the
    // initial map, mode 1 gives true, mode 0 gives false, and mode 2 gets a new entry of false.
    const bool autoWhite = m_autoWhiteDefaults.try_emplace(static_cast<int>(mode), false).first->second;
    m_levels->autoWhiteMode.Set(autoWhite);
    m_levels->autoLevels.Set(true);
    // Signalled last, so that slots find the mode and the level settings already updated.
    m_projectorModeChanged(mode);
}

Types::ProjectorMode DisplayGroup::TrackedMode(int metadataProjectorMode)
{
    return Types::ProjectorMode{metadataProjectorMode == 1 ? 1 : 0};
}

void DisplayGroup::TrackProjectorMode(Types::ProjectorMode mode)
{
    // The start mode is set before the slot is connected, so a tracked change cannot be
    // overwritten by it.
    SetProjectorMode(mode);
    if (!m_tracking)
        m_tracking = std::make_shared<Tracking>();
    // The slot holds the state weakly, so the connection does not keep it alive after the group is
    // gone.
    std::weak_ptr<Tracking> weak = m_tracking;
    Threading::BackgroundWorker* worker = &m_experiment.GetBackgroundWorker();
    m_metadataConnection = m_levels->ConnectToMetadataChanged(
        [this, weak, worker](const ATL::CComPtr<::MetadataLib::IMetadata>& metadata) {
            int projector = 0;
            if (metadata) {
                try {
                    projector = static_cast<int>(MetadataLib::Com::Conversion::FromComMetadata(metadata).Optics.ProjectorMode);
                } catch (...) {
                    projector = 0;   // unreadable metadata counts as "not diffraction"
                }
            }
            const Types::ProjectorMode mapped = TrackedMode(projector);
            const auto tracking = weak.lock();
            if (!tracking)
                return;
            // The lock is held from the check of the flag until the work is stored. Teardown
            // therefore either closes the gate first, and nothing is posted, or finds the posted
            // work and takes it away.
            std::lock_guard lock(tracking->mutex);
            if (!tracking->open)
                return;
            tracking->work = worker->Schedule([this, mapped] {
                // Compared on the worker, where the mode is also set. An unchanged mode is skipped
                // because SetProjectorMode would rewrite gamma and the automatic modes: in group
                // mode 0, metadata values 2 and 0 both map to 0 and change nothing.
                if (mapped != m_projectorMode)
                    SetProjectorMode(mapped);
            });
        });
}

void DisplayGroup::UpdateFromImageMetadata()
{
    ImageDisplay* image = AsImageDisplay();
    if (!image || !image->GetImage())
        return;
    Image& shown = *image->GetImage();
    const unsigned int frames = shown.GetFrameCount();
    // Reads the last frame: with 5 frames the index is 4. With none it is 0, since subtracting 1
    // from an unsigned 0 would wrap to a huge index.
    const MetadataLib::Metadata record = shown.GetMetadata(frames > 0 ? frames - 1 : 0);
    // Unlike tracking, which maps every value other than 1 to group mode 0, this leaves the group
    // unchanged for values other than 1 and 2.
    switch (static_cast<int>(record.Optics.ProjectorMode)) {
    case 1:
        m_projectorMode = Types::ProjectorMode{1};
        m_levels->defaultGamma.Set(0.5);
        m_levels->outlierFraction.Set(0.0001);
        break;
    case 2:
        m_projectorMode = Types::ProjectorMode{0};
        m_levels->defaultGamma.Set(1.0);
        m_levels->outlierFraction.Set(0.001);
        break;
    default:
        break;
    }
}

void DisplayGroup::SetAutoWhiteModeDefault(int mode, bool value)
{
    m_autoWhiteDefaults[mode] = value;
}

fastsignals::connection DisplayGroup::ConnectProjectorModeChanged(fastsignals::function<void(const Types::ProjectorMode&)> slot)
{
    return m_projectorModeChanged.connect(std::move(slot));
}

std::wstring DisplayGroup::GetLabel() const
{
    return m_display ? m_display->GetLabel() : std::wstring();
}

RotatableDisplayGroup::RotatableDisplayGroup(Experiment& experiment, Display& display, const DisplayGroupSettings& settings)
    : DisplayGroup(experiment, display, settings.levels)
{
    if (!settings.rotation) {
        // The base part is complete at this point, so its destructor also runs when the exception
        // leaves and calls Teardown again, which then finds only null pointers.
        Teardown();
        throw std::runtime_error("Rotation settings are unknown.");
    }
    CreateRotationOperation(settings.rotation->rotation, settings.rotation->cropMode, settings.rotation->parentRotation);
    display.AddCapability(Types::DisplayCapability{12});
}

RotatableDisplayGroup::RotatableDisplayGroup(Experiment& experiment, Display& display, double rotation, Types::CropMode mode,
                                             double parentRotation)
    : DisplayGroup(experiment, display, DisplayLevelsSettings{})
{
    // The levels start from default settings, which the base constructor then adjusts to the
    // display's capabilities.
    CreateRotationOperation(rotation, mode, parentRotation);
}

RotatableDisplayGroup::~RotatableDisplayGroup() = default;

void RotatableDisplayGroup::CreateRotationOperation(double rotation, Types::CropMode mode, double parentRotation)
{
    // Has to be set before Connect is called, because Connect places the rotation in the chain
    // only if this pointer is not null.
    m_rotation = m_experiment.GetOperationNetwork().CreateOperation<RotationOperation>(rotation, mode, parentRotation);
    auto* image = dynamic_cast<ImageDisplay*>(m_display);
    // For a display of another kind the rotation operation still exists; only the auxiliary
    // display's updates are left out.
    if (!image)
        return;
    // The starting angle and crop mode are passed on directly; the handlers connected below take
    // care of later changes.
    image->RotateAuxiliaryDisplay(rotation);
    image->SetCropModeForAuxiliaryDisplay(rotation, mode);
    m_rotation->ConnectRotationChanged([image](const double& angle) { image->RotateAuxiliaryDisplay(angle); });
    m_rotation->ConnectCropModeChanged(
        [image](const double& angle, const Types::CropMode& crop) { image->SetCropModeForAuxiliaryDisplay(angle, crop); });
}

} // namespace Qyr::Oskel::DataModel
