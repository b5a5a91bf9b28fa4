#pragma once
// The auxiliary FFT view of an image display: the Fourier transform of the display's raw image,
// shown beside it with its own windowing mode, rotation and crop mode, rendered through its own
// display levels. AuxiliaryFftView owns the chain of operations (created in the experiment's
// operation network) and, while the view is shown, the AuxiliaryDisplay that talks to the view's
// presenter. Worker thread only.

#include "ExperimentExport.h"

#include "presenters/SpectrumDisplay.h"

#include "Types/CropMode.h"

#include <fastsignals/signal.h>

#include <memory>
#include <optional>
#include <string>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class DisplayComplexImageOperation;
class DisplayLevelsOperation;
class Experiment;
class FFTOperation;
class IImageOutput;
class IRaw;
class ITextureOutput;
class RotationOperation;

class EXPERIMENT_EXPORT AuxiliaryDisplay : public Threading::Model<Model::IAuxiliaryDisplay, Presenter::AuxiliaryDisplay>
{
public:
    // Binds the presenter on the worker and hands the view the levels output's display root.
    AuxiliaryDisplay(std::shared_ptr<Presenter::AuxiliaryDisplay> presenter, Threading::BackgroundWorker& worker,
                     ITextureOutput& levelsOutput);
    ~AuxiliaryDisplay() override;
    AuxiliaryDisplay(const AuxiliaryDisplay&) = delete;
    AuxiliaryDisplay& operator=(const AuxiliaryDisplay&) = delete;

    // A new mode (or the first) is stored, announced and sent to the view; an equal one does nothing.
    void SetWindowingMode(Types::WindowingMode mode) override;
    // Exports the transform's image.
    void Export(const std::wstring& path, Exporting::ExportType type) override;

    // Replaces the raw access by one over the given output.
    void SetRaw(IImageOutput& output);
    IRaw* GetRaw() const { return m_raw.get(); }
    std::optional<Types::WindowingMode> GetWindowingMode() const { return m_windowingMode; }
    fastsignals::connection ConnectWindowingModeChanged(fastsignals::function<void(const Types::WindowingMode&)> slot);

private:
    std::optional<Types::WindowingMode> m_windowingMode;
    fastsignals::signal<void(const Types::WindowingMode&)> m_windowingModeChanged;
    std::unique_ptr<IRaw> m_raw;
    Threading::ModelAttachment m_attachment;
};

class EXPERIMENT_EXPORT AuxiliaryFftView
{
public:
    // Creates the levels (gamma 2), complex, rotation and FFT operations; nothing is shown yet.
    AuxiliaryFftView(Experiment& experiment, IImageOutput& rawOutput, Threading::BackgroundWorker& worker);
    // Removes the four operations from the experiment.
    ~AuxiliaryFftView();
    AuxiliaryFftView(const AuxiliaryFftView&) = delete;
    AuxiliaryFftView& operator=(const AuxiliaryFftView&) = delete;

    // Builds the chain for the view's presenter (rebuilding it when shown already).
    void Show(std::shared_ptr<Presenter::AuxiliaryDisplay> presenter);
    // Tears the chain down; nothing when hidden.
    void Hide();

    // std::runtime_error "Trying to rotate an FFT without rotation capability" for a non-zero
    // angle without a rotation operation.
    void Rotate(double angle);
    // std::runtime_error "Trying to crop an FFT without crop capability" for a non-zero angle
    // without a rotation operation.
    void SetCropMode(double angle, Types::CropMode mode);
    double GetAngle() const;

    bool IsShown() const { return m_display != nullptr; }
    AuxiliaryDisplay* GetAuxiliaryDisplay() const { return m_display.get(); }
    DisplayLevelsOperation* GetLevelsOperation() const { return m_levels; }
    DisplayComplexImageOperation* GetComplexOperation() const { return m_complex; }
    RotationOperation* GetRotationOperation() const { return m_rotation; }
    FFTOperation* GetFftOperation() const { return m_fft; }

private:
    void TearDown();

    Experiment& m_experiment;
    IImageOutput& m_rawOutput;
    Threading::BackgroundWorker& m_worker;
    std::unique_ptr<AuxiliaryDisplay> m_display;
    DisplayLevelsOperation* m_levels = nullptr;
    DisplayComplexImageOperation* m_complex = nullptr;
    RotationOperation* m_rotation = nullptr;
    FFTOperation* m_fft = nullptr;
    fastsignals::scoped_connection m_windowingConnection;
};

} // namespace Qyr::Oskel::DataModel
