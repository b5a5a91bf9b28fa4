#pragma once
// Display groups: the chain that turns an image output into what one image display shows - a
// display-levels operation, optionally a complex-image operation in front of it and a rotation
// operation behind it, and the display. The group creates the operations in the experiment's
// network and owns them and the display: destroying the group removes all of them. It also keeps
// the display's projector mode (from the acquisition metadata) and adapts gamma, outlier fraction
// and the automatic white mode to it.
//
// Group modes: 1 for diffraction (metadata projector mode 1): gamma 0.5, outlier fraction 0.0001;
// 0 for imaging (metadata 2, and while tracking every value other than 1): gamma 1.0, outlier
// fraction 0.001; any other value (2 at construction) as 0.

#include "ExperimentExport.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/MixOperation.h"
#include "Operations/RotationSettings.h"

#include "Displays/DisplayContexts.h"
#include "Types/ProjectorMode.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Qyr::Oskel::DataModel {

class Experiment;
class Display;
class ImageDisplay;
class IImageOutput;
class RotationOperation;
class DisplayComplexImageOperation;

struct EXPERIMENT_EXPORT DisplayGroupSettings {
    DisplayLevelsSettings levels;
    std::optional<RotationSettings> rotation;
    std::optional<ImageDisplayContext> display;
    // How the image is blended into a mix of several (blend mode and weight), when it is.
    std::optional<BlendSettings> blend;
};

class EXPERIMENT_EXPORT IDisplayGroup
{
public:
    virtual ~IDisplayGroup();
    virtual fastsignals::connection ConnectProjectorModeChanged(fastsignals::function<void(const Types::ProjectorMode&)> slot) = 0;
    virtual Types::ProjectorMode GetProjectorMode() const = 0;
    // The display's label; empty without a display.
    virtual std::wstring GetLabel() const = 0;
};

class EXPERIMENT_EXPORT DisplayGroup : public IDisplayGroup
{
public:
    DisplayGroup(Experiment& experiment, Display& display, const DisplayLevelsSettings& settings);
    // Removes the display, then the rotation, complex-image and levels operations.
    ~DisplayGroup() override;
    DisplayGroup(const DisplayGroup&) = delete;
    DisplayGroup& operator=(const DisplayGroup&) = delete;

    // Wires the chain to an image source. Errors of the operations' Connect propagate.
    void Connect(IImageOutput& source);
    // Links the levels operation's histogram scope to the display.
    void ConnectScope();
    DisplayGroupSettings GetDisplayGroupSettings() const;

    void SetProjectorMode(Types::ProjectorMode mode);
    // Sets the mode, then follows the projector mode of the acquisition metadata: each change
    // reaches the group on the experiment's worker.
    void TrackProjectorMode(Types::ProjectorMode mode);
    // Takes the default gamma and outlier fraction from the shown image's metadata (projector
    // modes 1 and 2 only); touches neither gamma nor the automatic modes and signals nothing.
    void UpdateFromImageMetadata();
    // Takes effect at the next SetProjectorMode.
    void SetAutoWhiteModeDefault(int mode, bool value);

    fastsignals::connection ConnectProjectorModeChanged(fastsignals::function<void(const Types::ProjectorMode&)> slot) override;
    Types::ProjectorMode GetProjectorMode() const override { return m_projectorMode; }
    std::wstring GetLabel() const override;

    DisplayLevelsOperation* GetLevelsOperation() const { return m_levels; }
    RotationOperation* GetRotationOperation() const { return m_rotation; }
    DisplayComplexImageOperation* GetComplexOperation() const { return m_complex; }
    Display* GetDisplay() const { return m_display; }

    // The group mode a metadata projector mode maps to while tracking.
    static Types::ProjectorMode TrackedMode(int metadataProjectorMode);

protected:
    // Removes what the group made (the destructor's work); safe to call twice.
    void Teardown();

    Experiment& m_experiment;
    DisplayLevelsOperation* m_levels = nullptr;
    RotationOperation* m_rotation = nullptr;
    Display* m_display = nullptr;
    DisplayComplexImageOperation* m_complex = nullptr;

private:
    ImageDisplay* AsImageDisplay() const;

    struct Tracking;
    Types::ProjectorMode m_projectorMode{2};
    fastsignals::signal<void(const Types::ProjectorMode&)> m_projectorModeChanged;
    std::shared_ptr<Tracking> m_tracking;
    fastsignals::scoped_connection m_metadataConnection;
    std::map<int, bool> m_autoWhiteDefaults{{0, false}, {1, true}};
};

class EXPERIMENT_EXPORT RotatableDisplayGroup : public DisplayGroup
{
public:
    // std::runtime_error "Rotation settings are unknown." without a rotation part: the display
    // and the levels operation are removed before the exception leaves.
    RotatableDisplayGroup(Experiment& experiment, Display& display, const DisplayGroupSettings& settings);
    RotatableDisplayGroup(Experiment& experiment, Display& display, double rotation, Types::CropMode mode,
                          double parentRotation);
    ~RotatableDisplayGroup() override;

private:
    void CreateRotationOperation(double rotation, Types::CropMode mode, double parentRotation);
};

} // namespace Qyr::Oskel::DataModel
