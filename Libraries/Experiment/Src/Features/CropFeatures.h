#pragma once
// The crop features an image display creates from an area the user drew: the part of the source
// image inside the area (Crop#N), and the Fourier transform of that part (FFT#N). The area is an
// annotation overlay on the source display with the crop or crop-FFT role; the crop operation
// follows it. Both store their result, so a restored one shows it until the area moves or the
// source changes.

#include "ExperimentExport.h"

#include "Features/FFTFeature.h"

#include "presenters/OperationSettings.h"
#include "Types/OverlayRole.h"

#include <fastsignals/connection.h>

#include <memory>
#include <string>

namespace Qyr::Oskel::Types {
struct Annotation;
}

namespace Qyr::Oskel::DataModel {

class AnnotationOverlay;
class ImageRetrievalSource;
class CropOperation;
class FFTOperation;
class IImageOutput;
class IOutput;
class ImageDisplay;

// What a stored crop is rebuilt from: the processing context and the stored area with its role.
struct EXPERIMENT_EXPORT CropFeatureContext
{
    ProcessingFeatureContext processingContext;
    Types::Annotation* annotation = nullptr;
};

class EXPERIMENT_EXPORT CropFeature : public ProcessingFeature
{
public:
    // The area's overlay is labelled Crop#N and given the crop role; the display shows
    // Crop#N(sourceLabel). std::invalid_argument for a null source.
    CropFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                AnnotationOverlay& area, std::wstring sourceLabel);
    // A stored crop: its area is made again on the parent display (with the crop role); the stored
    // cut is shown until the area first changes or the source shows new data. The stored display
    // context's capabilities become {7}.
    CropFeature(Experiment& experiment, Threading::BackgroundWorker& worker, CropFeatureContext& context);
    // Gives the label number back (when the display label has the source in parentheses) and
    // removes the crop operation.
    ~CropFeature() override;

    CropOperation& GetCropOperation() const { return *m_cropOperation; }
    IImageOutput* GetParentImageOutput() const { return m_source; }
    // The crop operation's image output.
    IImageOutput* GetImageOutput() const override;
    // The area's overlay; std::logic_error for a restored crop without a parent display.
    AnnotationOverlay& GetArea() const;
    bool HasArea() const { return m_area != nullptr; }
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
    AnnotationOverlay* m_area = nullptr;
    std::wstring m_sourceLabel;
    std::wstring m_label;
    AreaConnections m_areaLink;
};

class EXPERIMENT_EXPORT CropFFTFeature : public ProcessingFeature
{
public:
    // The area's overlay is labelled FFT#N and given the crop-FFT role; the display shows
    // FFT#N(sourceLabel), a complex-image display (capabilities 6, 7, 8, mode 0, gamma 2.0).
    // std::invalid_argument for a null source.
    CropFFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                   std::wstring sourceLabel, AnnotationOverlay& area, const Types::WindowingMode& mode,
                   double parameter);
    // A stored crop-FFT: the area is made again on the parent display; with a stored crop image and
    // no source the transform of the stored crop is shown, with a source it computes from it.
    CropFFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const CropFeatureContext& cropContext,
                   const FftFeatureContext& fftContext, Image* storedCrop);
    ~CropFFTFeature() override;

    CropOperation* GetCropOperation() const { return m_cropOperation; }
    FFTOperation* GetFftOperation() const { return m_fftOperation; }
    IImageOutput* GetParentImageOutput() const { return m_source; }
    // The FFT operation's image output.
    IImageOutput* GetImageOutput() const override;
    // The area's overlay; std::logic_error for a restored feature without a parent display.
    AnnotationOverlay& GetArea() const;
    const std::wstring& GetSourceLabel() const { return m_sourceLabel; }
    const std::wstring& GetLabel() const { return m_label; }

    void OnDisconnect() override;

    // The role of a crop-FFT's area: code 11, colour (0, 148, 255, 255).
    static polymorphic_value<Types::OverlayRoleBase> CropFftAreaRole();

private:
    void Initialize(Image* storedCrop);
    void ConnectToClosureEvents(AnnotationOverlay* overlay);
    void ConnectCrop();

    CropOperation* m_cropOperation = nullptr;
    FFTOperation* m_fftOperation = nullptr;
    std::unique_ptr<ImageRetrievalSource> m_storedCropLoader;
    IImageOutput* m_source = nullptr;
    AnnotationOverlay* m_area = nullptr;
    std::wstring m_sourceLabel;
    std::wstring m_label;
    AreaConnections m_areaLink;
};

} // namespace Qyr::Oskel::DataModel
