/*
 * Defines both directions of traffic between an image display and its view. Requests from the view
 * arrive through Model::IImageDisplay, and state and results go back through ImageDisplayView,
 * whose methods forward to the View::IImageDisplay member functions. The model interface speaks in
 * standard and imaging types, while the view interface takes QSize and QString, with the
 * conversion done in between by ImageDisplayView. Overlays, labels and areas travel as shared
 * pointers to presenters, so both sides can refer to the same object. A new view call therefore
 * needs a pure virtual function in the view interface and a forwarding method in ImageDisplayView.
 */
#pragma once
// The image display binding: size, pan and zoom, the root of the display chain, the scope plot,
// readiness, progress, failure messages, display settings and the overlays of an image display
// reach its view; the view drives the image display model. The pair takes over the capability
// presenters of Threading::ICapable as its only trait.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Presenter/BasePresenter.h"
#include "Presenter/Presenter.h"
#include "ProgressList.h"
#include "StartupTables/StartupTables.h"
#include "Threading/Capabilities.h"
#include "Types/Annotation.h"
#include "Types/InterpolationMode.h"
#include "Types/ProcessingStep.h"
#include "Types/ScaleBar.h"
#include "presenters/BindingTables.h"
#include "presenters/FeatureSettings.h"
#include "presenters/OperationSettings.h"
#include "presenters/PlotSeries.h"
#include "presenters/UniqueWrapper.h"

#include <QSize>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Imaging {
// A fixed-size vector of numbers (the image display's pan x, pan y and zoom).
template <class T, std::size_t N>
struct vector
{
    // Value-initialised, so a default vector<double, 3> holds pan 0, 0 and also zoom 0, not zoom
    // 1.
    std::array<T, N> values{};
    // The index is not checked, as in std::array: for the pan and zoom vector only 0, 1 and 2 are
    // valid.
    T& operator[](std::size_t i) { return values[i]; }
    const T& operator[](std::size_t i) const { return values[i]; }
    // Compares element by element and exactly, so two zoom values that differ only by rounding
    // count as different.
    friend bool operator==(const vector&, const vector&) = default;
};
} // namespace Qyr::Imaging

namespace Qyr::Oskel::Types {
// The image filters an image display can create. Band-pass is named for stored settings; no
// filter of that type can be created.
enum class ImageFilter : std::int32_t { GaussianBlur = 1, Average = 2, RadialWiener = 3, HighPass = 4, BandPass = 5 };

// "Gaussian blur", "Average", "Radial Wiener", "High-pass"; empty for band-pass and other values.
EXPERIMENT_EXPORT std::wstring ImageFilterLabel(ImageFilter filter);
} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Widgets {
// Declared only, since this header uses both types through plain pointers.
class IBeamStateProvider;
class AreaModel;
} // namespace Qyr::Oskel::Widgets

namespace Qyr::Oskel::Presenter {
// Forward declarations suffice for holding and moving shared pointers. Code that creates one of
// these objects, or converts a shared pointer from a derived to a base type, needs the full class
// definition.
class Overlay;
class Annotation;
class Label;
class LineOverlay;
class RadialOverlay;
class AuxiliaryDisplay;
} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::Model {
// What a view can ask of the image display. ICapable is a virtual base here, so an implementation
// that also reaches it virtually through another interface holds a single ICapable part; the price
// is that a static_cast from ICapable down to this type is not possible.
class EXPERIMENT_EXPORT IImageDisplay : public virtual Threading::ICapable
{
public:
    virtual void Closing() = 0;
    // Has the same signature as the view's SetPanZoom, so a pan or zoom can travel in either
    // direction.
    virtual void SetPanZoom(const Imaging::vector<double, 3>& panZoom) = 0;
    virtual void Export(const std::wstring& path, Exporting::ExportType type) = 0;
    // Unlike the view's AddOverlay, this request carries no userCreated flag.
    virtual void AddOverlay(std::shared_ptr<Presenter::Overlay> overlay) = 0;
    virtual void RemoveOverlay(std::shared_ptr<Presenter::Overlay> overlay) = 0;
    // Start and end share one type, as do centre and edge in the next call, so swapped arguments
    // compile without a warning.
    virtual void CreateIntensityProfile(const Imaging::coordinate<double>& start, const Imaging::coordinate<double>& end,
                                        double width) = 0;
    virtual void CreateRadialProfile(const Imaging::coordinate<double>& centre, const Imaging::coordinate<double>& edge,
                                     double width) = 0;
    // Alone among the profile requests, this one takes a name for its result.
    virtual void CreateSpectrumProfile(const Imaging::coordinate<double>& start, const Imaging::coordinate<double>& end,
                                       double width, const std::wstring& name) = 0;
    virtual void CreateColorMixProfile(const Imaging::coordinate<double>& start, const Imaging::coordinate<double>& end,
                                       double width) = 0;
    // Takes the shared annotation presenter itself, whereas CreateCrop, CreateCropFft and
    // CreateBandPassFilter take a Types::Annotation value by reference, which an implementation
    // must copy if it needs it after the call.
    virtual void CreateIntegratedSpectra(std::shared_ptr<Presenter::Annotation> area) = 0;
    virtual void ToggleHighResolutionDisplay() = 0;
    virtual void CreateFft(Types::WindowingMode mode, double tapering) = 0;
    virtual void SynchronizeTimestamp() = 0;
    virtual void CreateCrop(const Types::Annotation& area) = 0;
    virtual void ShowAuxiliaryDisplay(std::shared_ptr<Presenter::AuxiliaryDisplay> display) = 0;
    virtual void SetVibrant(bool vibrant) = 0;
    virtual void SetInterpolationMode(Types::InterpolationMode mode) = 0;
    // This and the next two carry a choice from the view to the model; the view interface has a
    // matching Set call with the same enum for the opposite direction.
    virtual void ScaleBarVisibilityChanged(Types::ScaleBarVisibility visibility) = 0;
    virtual void ScaleBarAlignmentChanged(Types::ScaleBarAlignment alignment) = 0;
    virtual void DataBarVisibilityChanged(Types::DataBarVisibility visibility) = 0;
    // Joins the area of CreateCrop with the windowing mode and tapering of CreateFft in one
    // request.
    virtual void CreateCropFft(const Types::Annotation& area, Types::WindowingMode mode, double tapering) = 0;
    virtual void CreateBandPassFilter(const Types::Annotation& area) = 0;
    // The settings come as the base type OperationSettings inside a wrapper, so one signature
    // serves every filter kind. Band-pass filtering goes through CreateBandPassFilter above, which
    // takes an area instead of settings.
    virtual void CreateImageFilter(const Types::ImageFilter& filter,
                                   Utility::UniqueWrapper<Types::OperationSettings> settings) = 0;
    virtual void AddLowDoseAreaOverlay(std::shared_ptr<Presenter::Annotation> area) = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
// What the display can tell its view. ICapable is an ordinary base here, not a virtual one as on
// the model side, so a class that inherits it by a second path would hold two ICapable parts.
class EXPERIMENT_EXPORT IImageDisplay : public Threading::ICapable
{
public:
    // The only function declared here that is not pure; its body is in ImageDisplay.cpp.
    ~IImageDisplay() override;
    virtual void SetImageSize(const QSize& size) = 0;
    virtual void SetPanZoom(const Imaging::vector<double, 3>& panZoom) = 0;
    virtual void SetDisplayRoot(std::shared_ptr<Threading::BasePresenter> root) = 0;
    virtual void SetReady(bool ready) = 0;
    virtual void SetScope(std::shared_ptr<Presenter::IPlotPresenter> scope) = 0;
    virtual void Close() = 0;
    // A list of pairs instead of a map, so the entries keep the order in which they were listed;
    // busy is passed separately and need not be worked out from the numbers.
    virtual void UpdateProgress(const std::vector<std::pair<QString, double>>& progress, bool busy) = 0;
    // The reference is to the caller's settings. A view that keeps them can copy the object, which
    // clones each operation's settings but goes on sharing the owner.
    virtual void CreateFeatureSettingsView(const Types::FeatureSettings& settings) = 0;
    virtual void HighResolutionMrcLoadingFailed(const QString& message) = 0;
    virtual void ExportFailed(const QString& message) = 0;
    // Failures are reported by separate calls because the model's Create requests return void.
    // Spectrum profiles and integrated spectra have such a message; intensity, radial and colour
    // mix profiles have none in this interface.
    virtual void CreateSpectrumProfileFailed(const QString& message) = 0;
    virtual void CreateIntegratedSpectraFailed(const QString& message) = 0;
    virtual void SetVibrant(bool vibrant) = 0;
    virtual void SetScaleBarVisibility(Types::ScaleBarVisibility visibility) = 0;
    virtual void SetScaleBarAlignment(Types::ScaleBarAlignment alignment) = 0;
    virtual void SetDataBarVisibility(Types::DataBarVisibility visibility) = 0;
    virtual void SetInterpolationMode(Types::InterpolationMode mode) = 0;
    // The flag travels beside the overlay because the view cannot tell from the pointer alone
    // whether a user made it.
    virtual void AddOverlay(std::shared_ptr<Presenter::Overlay> overlay, bool userCreated) = 0;
    virtual void RemoveOverlay(std::shared_ptr<Presenter::Overlay> overlay) = 0;
    virtual void AddIntegrationShapeOverlay(std::shared_ptr<Presenter::Overlay> overlay, bool userCreated) = 0;
    // No model calls it yet: removes an integration shape overlay again.
    virtual void RemoveIntegrationShapeOverlay(std::shared_ptr<Presenter::Overlay> overlay) = 0;
    // Labels come without a userCreated flag and have no matching remove call in this interface.
    virtual void AddLabel(std::shared_ptr<Presenter::Label> label) = 0;
    // Line and radial profiles have their own overlay types, so the compiler keeps these two calls
    // apart, unlike the area calls below, which all take an Annotation.
    virtual void AddLineProfileOverlay(std::shared_ptr<Presenter::LineOverlay> overlay, bool userCreated) = 0;
    virtual void AddRadialProfileOverlay(std::shared_ptr<Presenter::RadialOverlay> overlay, bool userCreated) = 0;
    virtual void AddRectangleIntegrationShape(std::shared_ptr<Presenter::Annotation> area, bool userCreated) = 0;
    virtual void AddPolygonIntegrationShape(std::shared_ptr<Presenter::Annotation> area, bool userCreated) = 0;
    virtual void AddCropArea(std::shared_ptr<Presenter::Annotation> area, bool userCreated) = 0;
    virtual void AddCropFftArea(std::shared_ptr<Presenter::Annotation> area, bool userCreated) = 0;
    virtual void AddBandPassFilterArea(std::shared_ptr<Presenter::Annotation> area, bool userCreated) = 0;
    // Both pointers are non-owning, so the view must not delete them.
    virtual void SetBeamStateOverlay(Widgets::IBeamStateProvider* provider) = 0;
    virtual void SetReducedAreaOverlay(Widgets::AreaModel* area) = 0;
};
} // namespace Qyr::Oskel::View

// Both declarations stand before the source classes below, because an explicit specialisation has
// to be declared before its first use; the tables themselves are defined in ImageDisplay.cpp.
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IImageDisplay);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IImageDisplay);

namespace Qyr::Oskel::Presenter {

// Adds no forwarding methods of its own: only the direction towards the view gets named wrappers,
// in ImageDisplayView.
class EXPERIMENT_EXPORT ImageDisplayModel : public Threading::ModelSource<Model::IImageDisplay>
{
};

// The model's handle on its view. It mirrors View::IImageDisplay call by call, with differences
// only where a type has to be converted.
class EXPERIMENT_EXPORT ImageDisplayView : public Threading::ViewSource<View::IImageDisplay>
{
public:
    // QSize(width, height) of the image's integer size.
    void SetImageSize(const Imaging::size_2d<int>& size);
    void SetPanZoom(const Imaging::vector<double, 3>& panZoom);
    void SetDisplayRoot(std::shared_ptr<Threading::BasePresenter> root);
    void SetReady(bool ready);
    void SetScope(std::shared_ptr<IPlotPresenter> scope);
    // Nothing here marks the view as closed afterwards, so a later call is still passed to Invoke
    // like any other.
    void Close();
    // The step map as the progress list of the view (DataModel::ListProgress).
    void UpdateProgress(const std::map<Types::ProcessingStep, double>& progress);
    void CreateFeatureSettingsView(const Types::FeatureSettings& settings);
    // Wide texts reach the view as QString.
    void HighResolutionMrcLoadingFailed(const std::wstring& message);
    // Each wide text is converted inside the call, so the caller's string need not outlive it.
    void ExportFailed(const std::wstring& message);
    void CreateSpectrumProfileFailed(const std::wstring& message);
    void CreateIntegratedSpectraFailed(const std::wstring& message);
    void SetVibrant(bool vibrant);
    void SetScaleBarVisibility(Types::ScaleBarVisibility visibility);
    void SetScaleBarAlignment(Types::ScaleBarAlignment alignment);
    void SetDataBarVisibility(Types::DataBarVisibility visibility);
    void SetInterpolationMode(Types::InterpolationMode mode);
    void AddOverlay(std::shared_ptr<Overlay> overlay, bool userCreated);
    void RemoveOverlay(std::shared_ptr<Overlay> overlay);
    void AddIntegrationShapeOverlay(std::shared_ptr<Overlay> overlay, bool userCreated);
    void RemoveIntegrationShapeOverlay(std::shared_ptr<Overlay> overlay);
    void AddLabel(std::shared_ptr<Label> label);
    void AddLineProfileOverlay(std::shared_ptr<LineOverlay> overlay, bool userCreated);
    void AddRadialProfileOverlay(std::shared_ptr<RadialOverlay> overlay, bool userCreated);
    void AddRectangleIntegrationShape(std::shared_ptr<Annotation> area, bool userCreated);
    void AddPolygonIntegrationShape(std::shared_ptr<Annotation> area, bool userCreated);
    void AddCropArea(std::shared_ptr<Annotation> area, bool userCreated);
    void AddCropFftArea(std::shared_ptr<Annotation> area, bool userCreated);
    void AddBandPassFilterArea(std::shared_ptr<Annotation> area, bool userCreated);
    void SetBeamStateOverlay(Widgets::IBeamStateProvider* provider);
    void SetReducedAreaOverlay(Widgets::AreaModel* area);

    // Second names of the same calls, as the image display model names them.
    void SetEnabled(bool enabled) { SetReady(enabled); }
    // Like the other second names, this only calls the first one, so a change made to Close covers
    // both. New behaviour belongs in the first name, or the two would drift apart.
    void Detach() { Close(); }
    void SetProgress(const std::map<Types::ProcessingStep, double>& progress) { UpdateProgress(progress); }
    void ShowExportFailed(const std::wstring& message) { ExportFailed(message); }
    void ShowSpectrumProfileFailed(const std::wstring& message) { CreateSpectrumProfileFailed(message); }
    void ShowIntegratedSpectraFailed(const std::wstring& message) { CreateIntegratedSpectraFailed(message); }
    // The two names share few words, but a failed high-resolution load reaches the same view call
    // by either.
    void ShowHighResolutionLoadFailed(const std::wstring& message) { HighResolutionMrcLoadingFailed(message); }
    // The parameter is taken by value and moved at each hop, from here through
    // AddIntegrationShapeOverlay to Invoke, so the extra name costs no further reference count.
    void ShowIntegrationOverlay(std::shared_ptr<Overlay> overlay, bool userCreated)
    {
        AddIntegrationShapeOverlay(std::move(overlay), userCreated);
    }
    void AddLabelOverlay(std::shared_ptr<Label> label) { AddLabel(std::move(label)); }
    // Although the name says overlay, the rectangle is an Annotation and goes to the integration
    // shape call, not to AddOverlay; the polygon below does likewise.
    void AddIntegrationRectangleOverlay(std::shared_ptr<Annotation> area, bool userCreated)
    {
        AddRectangleIntegrationShape(std::move(area), userCreated);
    }
    void AddIntegrationPolygonOverlay(std::shared_ptr<Annotation> area, bool userCreated)
    {
        AddPolygonIntegrationShape(std::move(area), userCreated);
    }
    void AddCropOverlay(std::shared_ptr<Annotation> area, bool userCreated) { AddCropArea(std::move(area), userCreated); }
    // Differs from AddCropOverlay only in the view call it ends in, so the choice between the two
    // names decides which kind of area the view is given.
    void AddCropFftOverlay(std::shared_ptr<Annotation> area, bool userCreated)
    {
        AddCropFftArea(std::move(area), userCreated);
    }
    void AddBandPassFilterOverlay(std::shared_ptr<Annotation> area, bool userCreated)
    {
        AddBandPassFilterArea(std::move(area), userCreated);
    }
};

// Pairs the two sources into one presenter and adds nothing else; the behaviour comes from
// Threading::Presenter and from the sources.
class EXPERIMENT_EXPORT ImageDisplay : public Threading::Presenter<ImageDisplayModel, ImageDisplayView>
{
};

} // namespace Qyr::Oskel::Presenter
