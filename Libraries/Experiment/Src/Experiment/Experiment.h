#pragma once
// The root of one open experiment document. It owns the display layout (and through it every
// display), the feature network, the operation network, the data objects and the annotation
// models; it is the top of the modification tree; and it lives on one worker thread, onto which it
// also brings error reports from other threads.

#include "ExperimentExport.h"

#include "Annotations/IntegrationOverlayManager.h"
#include "Displays/DisplayContexts.h"
#include "Experiment/ExperimentContext.h"
#include "Modification/ModifiableTree.h"
#include "Presenter/PolymorphicValue.h"
#include "Threading/ScheduledWork.h"
#include "Types/DisplayCapability.h"
#include "Types/Shape.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <fastsignals/signal.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::Filters {
class IImageData;
class ISpectrumImageData;
class ISpectrumStreamData;
class ISpectrumData;
}

namespace Qyr::Oskel::Pipeline {
class ISpectrumDataStorage;
}

namespace Qyr::Oskel::Presenter {
class MathDialog;
class ExportAll;
}

namespace Qyr::Oskel::Exporting {
struct ExperimentExportSettings;
}

namespace Qyr::Oskel::Types {
// How settings are saved or loaded; defined by the settings models.
enum class QuantificationSettingsSaveLoadType : std::int32_t;
struct Annotation;
} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::DataModel {

class IntegratedSpectraFeature;
class Annotation;
class ColorMixDisplay;
class LineProfile;
class Position;
class RadialProfile;
class Range;
class Text;
class Display;
class DisplayLayout;
class Feature;
class FeatureNetwork;
class MathDialogModel;
class PointSpectraFeature;
class EELSSpectraFeature;
class HtmlDisplay;
class IDisplayLayout;
class IQuantificationSettingsFeature;
class Image;
class ImageDisplay;
class ImageSeriesDisplay;
class MultiImageDisplay;
class MultiImageModel;
class Operation;
class OperationNetwork;
class PlotDisplay;
class Preference;
class QuantificationSettingsModel;
class ImageQuantificationSettingsModel;
class SpectrumQuantificationSettingsModel;
class EelsSpectrumImage;
class ExportAllModel;
class SpectrumCube;
class Spectrum;
class SpectrumDisplay;
class SpectrumProfile;
class SpectrumProfileDisplay;
class SpectrumStream;
struct ExportableImageDescriptor;

class EXPERIMENT_EXPORT Experiment : public ModifiableTree
{
public:
    // The largest label number RegisterUniqueLabel accepts; larger numbers (and numbers below 1)
    // in stored labels are ignored, so a corrupt label cannot make the label table grow without
    // bound.
    static constexpr long g_maxLabelNumber = 65536;

    explicit Experiment(ExperimentContext context);
    ~Experiment() override;
    Experiment(const Experiment&) = delete;
    Experiment& operator=(const Experiment&) = delete;

    // Shuts down: no modification is reported from now on; features and displays are removed.
    void Stop();
    void SetModified(const std::string& reason) override;

    // Notifications.
    fastsignals::connection ConnectBusy(fastsignals::function<void(const bool&)> slot);
    fastsignals::connection ConnectModified(fastsignals::function<void(const bool&)> slot);
    fastsignals::connection ConnectFeatureCreatedSignal(fastsignals::function<void(Feature&)> slot);
    fastsignals::connection ConnectFeatureRemovedSignal(fastsignals::function<void(Feature&)> slot);
    fastsignals::advanced_connection ConnectOnError(fastsignals::function<void(const std::string&)> slot);
    fastsignals::connection ConnectToSaveRequestedSignal(
        fastsignals::function<void(const std::wstring&, QuantificationSettingsModel&)> slot);
    fastsignals::connection ConnectToLoadRequestedSignal(
        fastsignals::function<void(const std::wstring&, const Types::QuantificationSettingsSaveLoadType&,
                                   IQuantificationSettingsFeature* const&)>
            slot);

    // Error reporting (any thread) and busy state.
    void OnError(const std::string& message);
    void SetAcquiring(bool acquiring);
    bool IsAcquiring() const { return m_isAcquiring; }
    void SetDcfiInProgress(bool inProgress);
    bool IsDcfiInProgress() const { return m_isDcfiInProgress; }
    void SetModifiedOnLoad();
    bool IsModifiedOnLoad() const { return m_isModifiedOnLoad; }

    // Data objects: created with the experiment as parent, owned by it; nothing is reported.
    Image* CreateImageSeries(const std::vector<Filters::IImageData*>& frames);
    LineProfile* CreateLine(const Imaging::coordinate<double>& start, const Imaging::coordinate<double>& end,
                            double width, const std::wstring& label);
    RadialProfile* CreateArc(const Imaging::coordinate<double>& first, const Imaging::coordinate<double>& second,
                             double width, const std::wstring& label);
    Position* CreatePositionMarker(double position);
    Range* CreateRangeMarker(double first, double second, bool silent);
    Text* CreateText();
    void RemoveImage(Image* image);
    // The images the experiment holds, in order of creation.
    std::vector<Image*> GetImages() const;
    void RemoveLine(LineProfile* line);
    void RemoveArc(RadialProfile* arc);
    void RemovePositionMarker(Position* marker);
    void RemoveRangeMarker(Range* marker);
    void RemoveText(Text* text);
    Spectrum* CreateSpectrum();
    Spectrum* CreateSpectrum(Filters::ISpectrumData* acquiredData);
    Spectrum* CreateSpectrum(Pipeline::ISpectrumDataStorage* storage);
    SpectrumStream* CreateSpectrumStream(Filters::ISpectrumStreamData* storageSink);
    SpectrumCube* CreateSpectrumCube(Filters::ISpectrumImageData* storageSink, bool filtered);
    void RemoveSpectrumCube(SpectrumCube* cube);
    EelsSpectrumImage* CreateEelsSpectrumImage(int channelCount, const Imaging::size_2d<int>& size);
    EelsSpectrumImage* CreateEelsSpectrumImage(int channelCount, const Imaging::size_2d<int>& size,
                                               const Imaging::rectangle<double>& scanArea,
                                               const Imaging::size_2d<unsigned int>& scanSize, double dwellTime);
    SpectrumProfile* CreateSpectrumProfile();
    void RemoveSpectrumStream(SpectrumStream* stream);
    void RemoveEelsSpectrumImage(EelsSpectrumImage* image);
    void RemoveSpectrumProfile(SpectrumProfile* profile);

    // Operations.
    void RemoveOperation(Operation* operation);

    // Displays: each creator hands the display to the layout and reports a modification.
    HtmlDisplay* CreateHtmlDisplay(const std::wstring& name);
    ImageDisplay* CreateImageDisplay(const ImageDisplayContext& context);
    ImageDisplay* CreateImageDisplay(const std::wstring& name, int priority, bool closable, Image& image,
                                     const std::set<Types::DisplayCapability>& capabilities, const std::string& id);
    ImageDisplay* CreateImageDisplay(MultiImageDisplay* multi, const ImageDisplayContext& context);
    ImageDisplay* CreateImageDisplay(MultiImageDisplay* multi, const std::wstring& name, const std::string& id,
                                     int priority, Image& image,
                                     const std::set<Types::DisplayCapability>& capabilities);
    ImageDisplay* CreateImageDisplay(MultiImageDisplay* multi, const std::wstring& name, int priority, Image& image,
                                     const std::set<Types::DisplayCapability>& capabilities);
    ImageSeriesDisplay* CreateImageSeriesDisplay(const ImageDisplayContext& context);
    ImageSeriesDisplay* CreateImageSeriesDisplay(const std::wstring& name, int priority, bool closable, Image& image,
                                                 int seriesIndex,
                                                 const std::set<Types::DisplayCapability>& capabilities,
                                                 const std::string& id, const DisplayView& view,
                                                 const std::vector<Types::Annotation>& annotations);
    ImageDisplay* CreateColorMixDisplay(const ColorMixDisplayContext& context);
    // Also creates the display's image (without frames) among the experiment's images.
    ImageDisplay* CreateColorMixDisplay(const std::wstring& name, int priority, bool closable,
                                        QuantificationSettingsModel* settings, const std::string& id);
    MultiImageDisplay* CreateMultiImageDisplay(const std::wstring& name, const std::string& id,
                                               MultiImageModel* model, int priority);
    PlotDisplay* CreatePlotDisplay(const PlotDisplaySettingsContext& context);
    PlotDisplay* CreatePlotDisplay(const std::wstring& name, int priority, bool closable, const std::string& id);
    SpectrumDisplay* CreateSpectrumDisplay(const SpectrumDisplaySettingsContext& context);
    SpectrumDisplay* CreateSpectrumDisplay(const std::wstring& name, int priority, bool closable,
                                           QuantificationSettingsModel* settings);
    SpectrumProfileDisplay* CreateSpectrumProfileDisplay(const PlotDisplaySettingsContext& context,
                                                         QuantificationSettingsModel* settings);
    SpectrumProfileDisplay* CreateSpectrumProfileDisplay(const std::wstring& name, int priority, bool closable,
                                                         const std::string& id,
                                                         QuantificationSettingsModel* settings);
    // Disconnects the display and removes it from the layout; reports only when it was held.
    void RemoveDisplay(Display* display);

    // Annotations and integration shapes.
    std::shared_ptr<Annotation> CreateAnnotationModel(const Types::Annotation& value);
    void AddAnnotation(const std::shared_ptr<Annotation>& annotation);
    void RemoveAnnotation(Annotation& annotation);
    std::vector<Annotation*> GetAnnotations();
    void AddIntegratedShape(const std::shared_ptr<Annotation>& annotation);
    Annotation* CreateIntegratedShape(const polymorphic_value<Types::Shape>& shape, const std::wstring& label);
    void RemoveIntegratedShape(Annotation* annotation);
    // Registers the area for the integrated spectra of the experiment's spectrum image (the
    // spectroscopy features make the spectra from it); std::runtime_error without a spectrum image.
    void AddIntegratedSpectraFeatures(const std::shared_ptr<Annotation>& area);
    // The areas registered for integrated spectra, in order.
    std::vector<Annotation*> GetIntegratedSpectraAreas() const;
    // The shape goes to the network's integrated-spectra feature while it holds fewer than 10
    // shapes (5 while acquiring), else the shape is removed again; without one, a new feature over
    // the shape is made under the first spectrum-imaging feature, added and announced. Returns
    // the feature.
    IntegratedSpectraFeature* CreateEDSIntegratedSpectraFeature(Annotation& shape);
    // The same for the EELS spectra (EELS element settings from the k-factor database).
    EELSSpectraFeature* CreateEELSSpectraFeature(Annotation& shape);
    // The most integration shapes one spectra feature holds (while acquiring, and otherwise).
    static constexpr std::size_t MaxIntegrationShapesAcquiring = 5;
    static constexpr std::size_t MaxIntegrationShapes = 10;

    // The experiment's point-spectra feature (the spectra at the markers of a spectrum-profile
    // display): the existing one or null; a new one the experiment owns; removing one destroys it
    // and announces it through the feature-removed signal (an unknown feature is ignored).
    PointSpectraFeature* GetPointSpectra() const;
    PointSpectraFeature* CreatePointSpectra();
    void RemovePointSpectra(PointSpectraFeature* feature);

    // Labels: prefix, "#" and a number unique for the prefix.
    std::wstring GenerateUniqueLabel(const std::wstring& prefix);
    void RegisterUniqueLabel(const std::wstring& prefix, const std::wstring& label);
    void FreeUniqueLabel(const std::wstring& prefix, const std::wstring& label);

    // Sets of quantification settings on the experiment's worker: integrated EDS spectra (default
    // parts), integrated EELS spectra (default EELS settings only), spectrum images (PCA available
    // as the logic model says) and spectrum profiles.
    std::unique_ptr<SpectrumQuantificationSettingsModel> CreateEdsSpectrumQuantificationSettings() const;
    std::unique_ptr<SpectrumQuantificationSettingsModel> CreateEelsSpectrumQuantificationSettings() const;
    std::unique_ptr<ImageQuantificationSettingsModel> CreateImageQuantificationSettings() const;
    std::unique_ptr<ImageQuantificationSettingsModel> CreateSpectrumProfileQuantificationSettings() const;

    // Quantification settings requests, relayed to the host.
    void SaveSettings(std::wstring path, QuantificationSettingsModel& settings);
    void LoadSettings(std::wstring path, Types::QuantificationSettingsSaveLoadType type,
                      IQuantificationSettingsFeature* feature);

    void FireFeatureCreatedSignal(Feature& feature);
    void FireFeatureRemovedSignal(Feature& feature);

    void SetAcquiredStatePartial() { m_acquiredStatePartial = true; }
    void ClearAcquiredStatePartial() { m_acquiredStatePartial = false; }
    bool GetAcquiredStatePartial() const { return m_acquiredStatePartial; }
    void SetPartialImagePercentage(int percent);
    int GetPartialImagePercentage() const;

    Threading::BackgroundWorker& GetBackgroundWorker() const { return m_backgroundWorker; }
    Logic::ILogicModel& GetLogic() const { return m_logic; }
    IDisplayLayout& GetDisplayLayout() const;
    FeatureNetwork& GetFeatureNetwork() { return *m_featureNetwork; }
    OperationNetwork& GetOperationNetwork() { return *m_operationNetwork; }
    std::vector<Operation*> GetOperations() const;
    IOperationFactories& GetOperationsFactory() { return *m_operationsFactory; }
    IntegrationOverlayManager& GetIntegrationOverlayManager() { return m_integrationOverlayManager; }
    HtmlDisplay& GetLogDisplay() const { return *m_logDisplay; }
    Text& GetLogText();
    void ShowLogDisplay() const;
    void HideLogDisplay() const;
    std::vector<ExportableImageDescriptor> GetExportableImageDescriptors();
    // The model of the maths dialog over the layout's displays; it replaces an earlier one, which
    // is destroyed once the new one is in place.
    MathDialogModel& CreateMathDialogModel(std::shared_ptr<Presenter::MathDialog> presenter);
    MathDialogModel* GetMathDialogModel() const { return m_mathDialogModel.get(); }
    void Flush(bool force);
    void OnExperimentFileSizeReduced();

    // The export-all dialog's model (on the worker): a new one replaces (and then destroys) the
    // former; ExportAll hands the settings to the current one (none: std::logic_error).
    void CreateExportAllModel(std::shared_ptr<Presenter::ExportAll> presenter, const std::wstring& experimentPath);
    void DestroyExportAllModel();
    void ExportAll(const Exporting::ExperimentExportSettings& settings);
    ExportAllModel* GetExportAllModel() const { return m_exportAllModel.get(); }

private:
    // The number between the first "#" and the first "(" of a label; false when either is absent.
    static bool ReadLabelNumber(const std::wstring& label, long& number);
    void ReportChange(const char* reason);
    template <class D>
    D* AddToLayout(std::unique_ptr<D> display);
    std::set<Types::DisplayCapability> WithCurrentCapability(std::set<Types::DisplayCapability> capabilities) const;

    Threading::BackgroundWorker& m_backgroundWorker;
    Logic::ILogicModel& m_logic;
    std::unique_ptr<DisplayLayout> m_displayLayout;
    std::unique_ptr<FeatureNetwork> m_featureNetwork;
    std::map<std::wstring, std::vector<bool>> m_labels;
    std::vector<std::unique_ptr<Spectrum>> m_spectra;
    std::vector<std::unique_ptr<Image>> m_images;
    std::vector<std::unique_ptr<LineProfile>> m_lines;
    std::vector<std::unique_ptr<RadialProfile>> m_arcs;
    std::vector<std::unique_ptr<Position>> m_positionMarkers;
    std::vector<std::unique_ptr<Range>> m_rangeMarkers;
    std::vector<std::unique_ptr<Text>> m_texts;
    std::vector<std::unique_ptr<SpectrumStream>> m_spectrumStreams;
    std::vector<std::unique_ptr<SpectrumCube>> m_spectrumCubes;
    std::vector<std::unique_ptr<EelsSpectrumImage>> m_eelsSpectrumImages;
    std::vector<std::unique_ptr<SpectrumProfile>> m_spectrumProfiles;
    std::vector<std::shared_ptr<Annotation>> m_integratedShapes;
    std::vector<std::shared_ptr<Annotation>> m_integratedSpectraAreas;
    std::vector<std::shared_ptr<Annotation>> m_annotations;
    bool m_isAcquiring = false;
    bool m_isShuttingDown = false;
    bool m_isDcfiInProgress = false;
    bool m_isModifiedOnLoad = false;
    std::unique_ptr<IOperationFactories> m_operationsFactory;
    std::unique_ptr<OperationNetwork> m_operationNetwork;
    HtmlDisplay* m_logDisplay = nullptr;
    bool m_acquiredStatePartial = false;
    std::unique_ptr<Preference> m_preference;
    std::unique_ptr<ExportAllModel> m_exportAllModel;
    IntegrationOverlayManager m_integrationOverlayManager;
    std::unique_ptr<fastsignals::signal<void(const bool&)>> m_busySignal;
    std::unique_ptr<fastsignals::signal<void(Feature&)>> m_featureCreatedSignal;
    std::unique_ptr<fastsignals::signal<void(Feature&)>> m_featureRemovedSignal;
    std::unique_ptr<fastsignals::signal<void(const std::string&)>> m_errorSignal;
    std::unique_ptr<fastsignals::signal<void(const std::wstring&, QuantificationSettingsModel&)>> m_saveRequestedSignal;
    std::unique_ptr<fastsignals::signal<void(const std::wstring&, const Types::QuantificationSettingsSaveLoadType&,
                                             IQuantificationSettingsFeature* const&)>>
        m_loadRequestedSignal;
    Threading::ScopedScheduledWork m_errorWork;
    Threading::ScopedScheduledWork m_modifiedOnLoadWork;
    std::unique_ptr<MathDialogModel> m_mathDialogModel;
};

} // namespace Qyr::Oskel::DataModel
