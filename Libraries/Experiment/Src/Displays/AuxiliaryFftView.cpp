/*
 * Feeds a display's raw image through an FFT, a rotation and display levels, and hands the
 * resulting display root to a presenter. The operations are created once with the
 * AuxiliaryFftView, while Show wires them and makes an AuxiliaryDisplay, and Hide undoes both. A
 * windowing mode chosen in the view goes to the AuxiliaryDisplay, whose signal passes it to the
 * FFT operation. Rotation and crop mode go straight to the rotation operation, so they can be set
 * while nothing is shown.
 */
#include "Displays/AuxiliaryFftView.h"

#include "Experiment/Experiment.h"
#include "Export/Raw.h"
#include "Operations/DisplayComplexImageOperation.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/FFTOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/RotationOperation.h"
#include "Operations/TypedOutputs.h"

#include "ImagingTypes/ImagingTypes.h"

#include <limits>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace AuxiliaryFftViewDetail {

// 2^-52: an angle this close to zero (relative, or against the smallest normal) counts as zero.
constexpr double g_angleTolerance = std::numeric_limits<double>::epsilon();

bool IsZero(double angle)
{
    return Imaging::AlmostEqual(angle, 0.0, g_angleTolerance);
}

DisplayLevelsSettings TransformLevels()
{
    DisplayLevelsSettings settings;
    settings.gamma = 2.0;
    return settings;
}

} // namespace AuxiliaryFftViewDetail

// ---- AuxiliaryDisplay ---------------------------------------------------------------------------

AuxiliaryDisplay::AuxiliaryDisplay(std::shared_ptr<Presenter::AuxiliaryDisplay> presenter,
                                   Threading::BackgroundWorker& worker, ITextureOutput& levelsOutput)
    : Threading::Model<Model::IAuxiliaryDisplay, Presenter::AuxiliaryDisplay>(std::move(presenter))
{
    m_attachment = Threading::ModelSource<Model::IAuxiliaryDisplay>::Attach(worker, *this);
    // The source is attached before the first value is sent to the view.
    View().SetDisplayRoot(levelsOutput.GetDisplayRoot());
}

AuxiliaryDisplay::~AuxiliaryDisplay()
{
    // The view gives up the display root while the model is still attached, then the binding is
    // cut.
    View().SetDisplayRoot(nullptr);
    Threading::ModelSource<Model::IAuxiliaryDisplay>::Detach(m_attachment);
    m_raw.reset();
}

void AuxiliaryDisplay::SetWindowingMode(Types::WindowingMode mode)
{
    // The optional is empty at first, so the first mode passes whatever its value is. After that,
    // setting the same mode again neither announces it nor reaches the view.
    if (m_windowingMode && *m_windowingMode == mode)
        return;
    m_windowingMode = mode;
    m_windowingModeChanged(mode);
    View().SetWindowingMode(mode);
}

void AuxiliaryDisplay::Export(const std::wstring& path, Exporting::ExportType type)
{
    if (!m_raw)
        throw std::runtime_error("The transform has no image to export.");
    m_raw->Export(path, type);
}

void AuxiliaryDisplay::SetRaw(IImageOutput& output)
{
    // The old access is released before the new one is built; assigning alone would let both exist
    // for a moment.
    m_raw.reset();
    m_raw = std::make_unique<Raw>(output);
}

fastsignals::connection AuxiliaryDisplay::ConnectWindowingModeChanged(
    fastsignals::function<void(const Types::WindowingMode&)> slot)
{
    return m_windowingModeChanged.connect(std::move(slot));
}

// ---- AuxiliaryFftView ---------------------------------------------------------------------------

AuxiliaryFftView::AuxiliaryFftView(Experiment& experiment, IImageOutput& rawOutput, Threading::BackgroundWorker& worker)
    : m_experiment(experiment), m_rawOutput(rawOutput), m_worker(worker)
{
    // The operations are held by plain pointers. The destructor gives them back through
    // RemoveOperation, so they must not be deleted here.
    OperationNetwork& network = experiment.GetOperationNetwork();
    m_levels = network.CreateOperation<DisplayLevelsOperation>(AuxiliaryFftViewDetail::TransformLevels());
    m_complex = network.CreateOperation<DisplayComplexImageOperation>(Types::ComplexRenderingMode{0});
    m_rotation = network.CreateOperation<RotationOperation>(0.0, Types::CropMode{1}, 0.0);
    m_fft = network.CreateOperation<FFTOperation>(Types::WindowingMode{0}, 1.0);
}

AuxiliaryFftView::~AuxiliaryFftView()
{
    // The slot holds a plain pointer to the FFT operation, so the connection is cut before that
    // operation is removed.
    m_windowingConnection.disconnect();
    m_experiment.RemoveOperation(m_levels);
    m_experiment.RemoveOperation(m_rotation);
    m_experiment.RemoveOperation(m_complex);
    m_experiment.RemoveOperation(m_fft);
    m_display.reset();
}

void AuxiliaryFftView::TearDown()
{
    // The display goes before the chain is taken apart, because its raw access reads the transform
    // and its view holds the root of the levels output. The operations are only disconnected, not
    // removed, so Show can wire them again.
    m_display.reset();
    m_fft->Disconnect();
    m_complex->Disconnect();
    m_levels->Disconnect();
    if (m_rotation)
        m_rotation->Disconnect();
    m_windowingConnection.disconnect();
}

void AuxiliaryFftView::Show(std::shared_ptr<Presenter::AuxiliaryDisplay> presenter)
{
    // A second Show starts from an unwired chain, and the previous presenter loses its display
    // root on the way.
    if (m_display)
        TearDown();
    IImageOutput& transform = m_fft->ConnectToConvertedUnfoldedFftWithDecoupling(m_rawOutput);
    // With a rotation the path is transform, rotation, levels; without one the levels take the
    // transform directly.
    if (m_rotation) {
        m_rotation->Connect(transform);
        m_levels->Connect(m_rotation->Output());
    } else {
        m_levels->Connect(transform);
    }
    m_display = std::make_unique<AuxiliaryDisplay>(std::move(presenter), m_worker, m_levels->Output());
    // The transform the view shows. The operation's image output is its unfolded FFT, which this
    // chain never feeds, so its raw access would never hold an image to export.
    m_display->SetRaw(transform);
    // The mode is set before the slot is connected: the view learns the FFT's present mode, and
    // the value is not sent back to the operation it came from.
    m_display->SetWindowingMode(m_fft->GetWindowingMode());
    m_windowingConnection = m_display->ConnectWindowingModeChanged(
        [fft = m_fft](const Types::WindowingMode& mode) { fft->SetWindowingMode(mode); });
}

void AuxiliaryFftView::Hide()
{
    if (m_display)
        TearDown();
}

void AuxiliaryFftView::Rotate(double angle)
{
    // Without a rotation operation, Rotate(0.0) asks for nothing and returns quietly, while
    // Rotate(0.5) throws.
    if (!m_rotation) {
        if (!AuxiliaryFftViewDetail::IsZero(angle))
            throw std::runtime_error("Trying to rotate an FFT without rotation capability");
        return;
    }
    m_rotation->SetRotation(angle);
}

void AuxiliaryFftView::SetCropMode(double angle, Types::CropMode mode)
{
    // The angle is consulted here only to decide between returning and throwing when there is no
    // rotation operation.
    if (!m_rotation) {
        if (!AuxiliaryFftViewDetail::IsZero(angle))
            throw std::runtime_error("Trying to crop an FFT without crop capability");
        return;
    }
    m_rotation->SetMode(mode);
}

double AuxiliaryFftView::GetAngle() const
{
    return m_rotation ? m_rotation->GetRotation() : 0.0;
}

} // namespace Qyr::Oskel::DataModel
