#pragma once
// ImageDisplay: the model of a document window that shows one image stream. It is fed the
// rendered texture of an output (Connect) and the raw image behind it (ConnectRaw), carries the
// overlays drawn over the image, keeps the presentation settings the view reports (pan and zoom,
// interpolation, vibrant colours, scale bar and data bar) and passes the source's progress on.
// The view reaches it only through its presenter (Model::IImageDisplay); the model calls the view
// through the presenter's view source. Worker thread only.

#include "ExperimentExport.h"

#include "Displays/Display.h"
#include "Displays/DisplayContexts.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"
#include "presenters/ImageDisplay.h"

#include "Types/ComplexRenderingMode.h"
#include "Types/CropMode.h"
#include "Types/ElementalMapType.h"
#include "filters/ImageData.h"

#include <fastsignals/signal.h>

#include <memory>
#include <optional>

namespace Qyr::Oskel::Presenter {
class IPlotPresenter;
}

namespace Qyr::Oskel::Widgets {
class IBeamStateProvider;
class AreaModel;
} // namespace Qyr::Oskel::Widgets

namespace Qyr::Oskel::DataModel {

class DisplayGroup;
struct DisplayGroupSettings;
struct DisplayLevelsSettings;
struct RotationSettings;
class DisplayLevelsOperation;
class Feature;
class SIFeature;
class AuxiliaryFftView;
class EdsElementSettingsModel;
class EelsElementSettingsModel;
class IRaw;
class LabelOverlay;
class LineProfile;
class LineProfileOverlay;
class MultiImageModel;
class PeriodicTableModel;
class RadialProfile;
class RadialProfileOverlay;
class TrivaneSettingsModel;

class EXPERIMENT_EXPORT ImageDisplay : public Display,
                                       public Threading::Model<Model::IImageDisplay, Presenter::ImageDisplay>
{
public:
    // Everything from the record; the view is enabled at the end.
    ImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const ImageDisplayContext& context);
    // Interpolation mode Linear and no complex rendering mode; the view is disabled while the
    // experiment is busy, until its first not-busy notification.
    ImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::string& id,
                 const std::wstring& label, Image* image, int priority, bool closable, bool vibrant,
                 Types::ScaleBarVisibility scaleBar, Types::ScaleBarAlignment alignment,
                 Types::DataBarVisibility dataBar, const std::set<Types::DisplayCapability>& capabilities,
                 const DisplayView& panZoom, const std::vector<Types::Annotation>& annotations);
    ~ImageDisplay() override;

    // Sources.
    // std::logic_error "Connecting to an already connected input is not allowed." when connected.
    void Connect(ITextureOutput& output);
    using Display::Connect;
    // Remembers the raw image output. A display without ComplexImage also gets (anew) the raw
    // access and the auxiliary FFT view over it, and gains RawData.
    void ConnectRaw(IImageOutput& output);
    void ConnectScope(std::shared_ptr<Presenter::IPlotPresenter> scope);
    void Disconnect() override;
    std::uint64_t GetInputOperationCount() const override;
    void UpdateProgress(const std::map<Types::ProcessingStep, double>& progress) override;
    ITextureOutput* GetTextureOutput() const;
    IImageOutput* GetRawOutput() const { return m_rawOutput; }
    std::shared_ptr<Presenter::IPlotPresenter> GetScope() const { return m_scope; }
    std::shared_ptr<Threading::BasePresenter> GetDisplayRoot() const { return m_displayRoot; }

    // Overlays.
    void AddOverlay(std::unique_ptr<Overlay> overlay, bool select);
    void RemoveOverlay(Overlay& overlay) override;
    void CreateAnnotation(const Types::Annotation& annotation, bool select);
    AnnotationOverlay* CreateFeatureAnnotation(const Types::Annotation& annotation, bool markModified);
    AnnotationOverlay* CreateCropAnnotation(const Types::Annotation& annotation, bool markModified);
    AnnotationOverlay* AddIntegrationShapeOverlay(Annotation& annotation, bool notify);
    AnnotationOverlay* AddIntegrationShapeOverlay(std::shared_ptr<Presenter::Annotation> presenter);
    LineProfileOverlay* AddLineProfileOverlay(LineProfile& line, bool select);
    RadialProfileOverlay* AddRadialProfileOverlay(RadialProfile& arc, bool select);
    // The element label: one entry per entry of the multi-image model, following that model, the
    // element settings and the component (Trivane) settings.
    LabelOverlay* CreateLabel(MultiImageModel& multiImage, PeriodicTableModel& periodicTable,
                              EdsElementSettingsModel& eds, EelsElementSettingsModel* eels,
                              TrivaneSettingsModel& trivane, bool visible);
    // The label of one element map, following that element's colour only.
    LabelOverlay* CreateLabel(MultiImageModel& multiImage, const std::string& element, Types::ElementalMapType type,
                              const Imaging::rgb_type<unsigned char>& color, bool visible);
    // The first label overlay (only that one) also follows the element colours of the EELS
    // settings; a null model connects nothing.
    void ConnectToElementColorChanged(EelsElementSettingsModel* eels) const;
    // The annotation overlays whose annotation the experiment keeps, in list order.
    std::vector<Overlay*> GetStoredOverlays();

    // Settings.
    virtual ImageDisplaySettings GetImageDisplaySettings();
    // The record a display group keeps of this display.
    ImageDisplayContext GetContext();
    const DisplayView& GetPanZoom() const { return m_panZoom; }
    Image* GetImage() const { return m_image; }
    bool IsVisible() const { return m_visible; }
    bool IsVibrant() const { return m_vibrant; }
    Types::InterpolationMode GetInterpolationMode() const { return m_interpolationMode; }
    Types::ScaleBarVisibility GetScaleBarVisibility() const { return m_scaleBarVisibility; }
    Types::ScaleBarAlignment GetScaleBarAlignment() const { return m_scaleBarAlignment; }
    Types::DataBarVisibility GetDataBarVisibility() const { return m_dataBarVisibility; }
    std::optional<Types::ComplexRenderingMode> GetComplexRenderingMode() const { return m_complexRenderingMode; }
    // Run the model-interface handler, then send the value to the view in any case.
    void SetScaleBarVisibility(Types::ScaleBarVisibility visibility);
    void SetScaleBarAlignment(Types::ScaleBarAlignment alignment);
    // Stores the mode and fires the complex-rendering-mode signal.
    void NotifyComplexRenderingModeChanged(Types::ComplexRenderingMode mode);

    void SetDisplayGroup(DisplayGroup* group) { m_displayGroup = group; }
    DisplayGroup* GetDisplayGroup() const { return m_displayGroup; }
    std::optional<DisplayGroupSettings> GetDisplayGroupSettings() const;
    DisplayLevelsSettings GetDisplayLevelsSettings() const;
    void SetDisplayLevelsSettings(const DisplayLevelsSettings& settings);
    std::optional<RotationSettings> GetRotationSettings() const;

    fastsignals::connection ConnectInterpolationModeChangedSignal(
        fastsignals::function<void(const Types::InterpolationMode&)> slot);
    fastsignals::connection ConnectToComplexRenderingModeChanged(
        fastsignals::function<void(const Types::ComplexRenderingMode&)> slot);
    fastsignals::connection ConnectSynchronizeTimestampSignal(fastsignals::function<void()> slot);
    fastsignals::connection ConnectToggleHighResolutionDisplaySignal(fastsignals::function<void()> slot);

    // Auxiliary view: passed on to the auxiliary FFT view when there is one; the display also
    // remembers the last angle and crop mode its group passed on.
    void RotateAuxiliaryDisplay(const double& angle);
    void SetCropModeForAuxiliaryDisplay(const double& angle, Types::CropMode mode);
    // The auxiliary view's rotation; 0 without one.
    double GetAuxiliaryDisplayAngle() const;
    double GetAuxiliaryRotation() const { return m_auxiliaryAngle; }
    Types::CropMode GetAuxiliaryCropMode() const { return m_auxiliaryCropMode; }
    AuxiliaryFftView* GetAuxiliaryFftView() const { return m_auxiliary.get(); }
    IRaw* GetRaw() const { return m_raw.get(); }
    // The last raw image and its metadata; an empty frame without raw access.
    Filters::ImageDataFrame GetSnapshotData() const;

    // Passed to the view unchanged.
    void SetBeamStateOverlay(Widgets::IBeamStateProvider* provider);
    void SetReducedAreaOverlay(Widgets::AreaModel* area);
    void CreateFeatureSettingsView(const Types::FeatureSettings& settings);
    void OnHighResolutionMrcLoadingFailed(const std::wstring& message);

    // The model interface, called by the view through the presenter.
    void Closing() override;
    void SetPanZoom(const Imaging::vector<double, 3>& panZoom) override;
    void Export(const std::wstring& path, Exporting::ExportType type) override;
    void AddOverlay(std::shared_ptr<Presenter::Overlay> overlay) override;
    void RemoveOverlay(std::shared_ptr<Presenter::Overlay> overlay) override;
    void CreateIntensityProfile(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2,
                                double width) override;
    void CreateRadialProfile(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2,
                             double width) override;
    void CreateSpectrumProfile(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2,
                               double width, const std::wstring& name) override;
    void CreateColorMixProfile(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2,
                               double width) override;
    void CreateIntegratedSpectra(std::shared_ptr<Presenter::Annotation> area) override;
    void ToggleHighResolutionDisplay() override;
    void CreateFft(Types::WindowingMode mode, double parameter) override;
    void SynchronizeTimestamp() override;
    void CreateCrop(const Types::Annotation& area) override;
    void ShowAuxiliaryDisplay(std::shared_ptr<Presenter::AuxiliaryDisplay> display) override;
    void SetVibrant(bool vibrant) override;
    void SetInterpolationMode(Types::InterpolationMode mode) override;
    void ScaleBarVisibilityChanged(Types::ScaleBarVisibility visibility) override;
    void ScaleBarAlignmentChanged(Types::ScaleBarAlignment alignment) override;
    void DataBarVisibilityChanged(Types::DataBarVisibility visibility) override;
    void CreateCropFft(const Types::Annotation& area, Types::WindowingMode mode, double parameter) override;
    void CreateBandPassFilter(const Types::Annotation& area) override;
    void CreateImageFilter(const Types::ImageFilter& filter,
                           Utility::UniqueWrapper<Types::OperationSettings> settings) override;
    void AddLowDoseAreaOverlay(std::shared_ptr<Presenter::Annotation> area) override;

private:
    void Initialize(const std::vector<Types::Annotation>& annotations);
    AnnotationOverlay* FindAnnotationOverlay(const Annotation* annotation) const;
    DisplayLevelsOperation* GetDisplayLevelsOperation() const;
    // A feature command that needs the raw image: false (and a warning) before ConnectRaw.
    bool HasRawOutput(const char* command) const;
    // Adds the feature to the experiment's network and announces it.
    Feature& AddFeature(std::unique_ptr<Feature> feature);
    // The feature that owns this display, or null.
    Feature* GetOwningFeature() const;
    // The first spectrum-image feature of the experiment, or null.
    SIFeature* GetFirstSIFeature() const;
    // An annotation the experiment keeps, and an overlay over it on this display.
    AnnotationOverlay* CreateAreaOverlay(const Types::Annotation& area);
    // A display that is not an FFT creates the FFT first, when it may, and passes the area on.
    void CreateBandPassFilter(const Types::Annotation& area, bool mayCreateFft);

    Image* m_image;
    bool m_vibrant;
    bool m_visible = true;
    std::unique_ptr<SingleInput<ImageDisplay, ITextureOutput>> m_input;
    std::shared_ptr<Threading::BasePresenter> m_displayRoot;
    std::shared_ptr<Presenter::IPlotPresenter> m_scope;
    Types::InterpolationMode m_interpolationMode;
    Types::ScaleBarVisibility m_scaleBarVisibility;
    Types::ScaleBarAlignment m_scaleBarAlignment;
    Types::DataBarVisibility m_dataBarVisibility;
    std::map<Types::ProcessingStep, double> m_progress;
    std::optional<Types::ComplexRenderingMode> m_complexRenderingMode;
    DisplayView m_panZoom;
    IImageOutput* m_rawOutput = nullptr;
    DisplayGroup* m_displayGroup = nullptr;
    double m_auxiliaryAngle = 0.0;
    Types::CropMode m_auxiliaryCropMode{};
    fastsignals::signal<void()> m_toggleHighResolution;
    fastsignals::signal<void()> m_synchronizeTimestamp;
    fastsignals::signal<void(const Types::InterpolationMode&)> m_interpolationModeChanged;
    fastsignals::signal<void(const Types::ComplexRenderingMode&)> m_complexRenderingModeChanged;
    fastsignals::scoped_connection m_busyConnection;
    std::unique_ptr<AuxiliaryFftView> m_auxiliary;
    std::unique_ptr<IRaw> m_raw;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
