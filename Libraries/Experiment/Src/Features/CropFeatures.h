#pragma once
// The crop features an image display creates from an area the user drew: a crop of the source
// image, and the Fourier transform of a crop. Both keep the source output, the area's overlay and
// the source's label; the crop-FFT feature also runs its FFTOperation on the source and shows it in
// a complex-image display of its own. The imaging features complete them (crop operation, display
// groups, stored forms).

#include "ExperimentExport.h"

#include "Features/FFTFeature.h"

#include "presenters/OperationSettings.h"
#include "Types/OverlayRole.h"

#include <fastsignals/connection.h>

#include <string>

namespace Qyr::Oskel::DataModel {

class AnnotationOverlay;
class CropOperation;
class FFTOperation;
class IImageOutput;
class IOutput;
class ImageDisplay;

class EXPERIMENT_EXPORT CropFeature : public ProcessingFeature
{
public:
    // The area's overlay is labelled Crop#N and given the crop role; the display shows
    // Crop#N(sourceLabel). std::invalid_argument for a null source.
    CropFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                AnnotationOverlay& area, std::wstring sourceLabel);
    // Gives the label number back (when the display label has the source in parentheses) and
    // removes the crop operation.
    ~CropFeature() override;

    CropOperation& GetCropOperation() const { return *m_cropOperation; }
    IImageOutput* GetParentImageOutput() const { return m_source; }
    // The crop operation's image output.
    IImageOutput* GetImageOutput() const override;
    AnnotationOverlay& GetArea() const { return m_area; }
    const std::wstring& GetSourceLabel() const { return m_sourceLabel; }
    // The label handed out for this crop (Crop#N).
    const std::wstring& GetLabel() const { return m_label; }

    // The annotation stops removing the feature; closing the own display removes it again.
    void OnDisconnect() override;

    // The role of a crop's area: code 3, colour (0, 148, 255, 255).
    static polymorphic_value<Types::OverlayRoleBase> CropAreaRole();

private:
    void Initialize();
    void ConnectToClosureEvents(AnnotationOverlay* overlay);

    CropOperation* m_cropOperation = nullptr;
    IImageOutput* m_source;
    AnnotationOverlay& m_area;
    std::wstring m_sourceLabel;
    std::wstring m_label;
    fastsignals::scoped_connection m_annotationDestroyedConnection;
    fastsignals::scoped_connection m_shapeChangedConnection;
    // The own display's closing removes the area from the parent display.
    fastsignals::scoped_connection m_overlayClosingConnection;
};

class EXPERIMENT_EXPORT CropFFTFeature : public ProcessingFeature
{
public:
    // std::invalid_argument for a null source.
    CropFFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                   std::wstring sourceLabel, AnnotationOverlay& area, const Types::WindowingMode& mode,
                   double parameter);
    ~CropFFTFeature() override;

    FFTOperation* GetFftOperation() const { return m_transform->GetOperation(); }
    IImageOutput* GetParentImageOutput() const { return m_source; }
    IImageOutput* GetImageOutput() const override;
    IImageOutput* GetImageOutput(const Display& display) const override;
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    AnnotationOverlay& GetArea() const { return m_area; }
    const std::wstring& GetSourceLabel() const { return m_sourceLabel; }

    // Removes the display and the operation from the experiment (also when the feature goes).
    void Disconnect() override;

private:
    IImageOutput* m_source;
    std::wstring m_sourceLabel;
    AnnotationOverlay& m_area;
    std::unique_ptr<TransformDisplay> m_transform;
};

} // namespace Qyr::Oskel::DataModel
