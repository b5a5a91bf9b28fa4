#pragma once
// The feature of a spectrum image: a STEM scan whose pixels carry EDS (and EELS) spectra. It owns
// the image quantification settings that its element maps, colour mix and spectrum profiles use,
// the colour manager its quantified spectra take their colours from, the cube chain (EDS inputs,
// cube selection, spectral filter), the colour mix with its image browser, and the data
// selection of frames and segments. It answers the quantification-settings interface under the
// title "Spectrum Imaging".

#include "ExperimentExport.h"
#include "Features/Feature.h"
#include "Features/IQuantificationSettingsFeature.h"
#include "Spectra/SpectrumColor.h"
#include "presenters/Feature.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Types/DetectorType.h"
#include "Types/EdsSegmentType.h"
#include "Types/ElementalMapType.h"
#include "Types/QuantificationMode.h"
#include "Threading/ScheduledWork.h"

#include <QColor>
#include <fastsignals/signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Oskel::Types {
struct PeriodicTable;
struct EdsElementSettings;
}

namespace Qyr::Oskel::DataProcessing {
class IAcquisition;
class IEdsImageQuantificationNode;
}

namespace Qyr::Oskel::DataModel {

class CubeSelectOperation;
class DisplayLevelsOperation;
class EnergyAxis;
class IOutput;
class SegmentDataQualityCheckOperation;
class Spectrum;
enum class SpectraAcquireMode : std::int32_t;
class Image;
class ImageQuantificationOperation;
class QuantificationOptionsModel;
class StreamSelectOperation;
class TrivaneOperation;
enum class BlendMode : int;

// The EDS segments a live spectrum image acquires: the segments (only the keys are used: the
// value names the segment) and the names handed to the cube selection. With more than one name
// the feature also checks the data quality per segment.
struct EdsSegmentSelection
{
    std::map<Types::EdsSegmentType, std::string> segments;
    std::set<std::string> names;
};

// Decides which data-quality warnings of a segmented acquisition reach the settings: a message
// equal to the last one shown never; during a live acquisition (mode 0) a new one only once
// 2 s of steady time have passed since the last one shown (or since the gate was made); for
// stored data (mode 1) every new one; in any other mode none.
class EXPERIMENT_EXPORT DataQualityWarningGate
{
public:
    static constexpr std::chrono::seconds LiveInterval{2};

    // Starts the interval now.
    explicit DataQualityWarningGate(SpectraAcquireMode mode);
    // Whether the message is to be shown; a shown message becomes the last one (and, live, its
    // time the start of the next interval).
    bool Pass(const std::string& message);

private:
    std::int32_t m_mode;
    std::string m_lastMessage;
    std::chrono::steady_clock::time_point m_lastShown;
};

class EDSInputOperation;
class EdsDataSelection;
class ImageDisplay;
class ImageQuantificationOperation;
class ImageQuantificationSettingsModel;
class ISpectrumImageOutput;
class MixOperation;
class MultiImageDisplay;
class QuantificationSettingsModel;
class SeriesSelectOperation;
class SpectralFilterOperation;
class SpectrumCube;
class SpectrumStream;
class StemInputOperation;

class SIFeatureContext;
struct SIFeatureImportContext;
struct DisplayGroupContext;
class Annotation;
class AnnotationOverlay;
class EelsImageQuantificationOperation;
class EelsSpectrumImage;
class IEelsSpectrumImageOutput;
class SpectrumDisplay;
class SpectrumQuantificationOperation;
class SpectrumQuantificationSettingsModel;

class EXPERIMENT_EXPORT SIFeature : public Feature,
                                    public QuantificationSettingsFeature<ImageQuantificationSettingsModel>,
                                    public Threading::Model<Model::IFeature, Presenter::Feature>
{
public:
    using SegmentSet = std::set<Types::EdsSegmentType>;

    // The name of the segmented spectrum display.
    static const std::wstring m_plotTitle;
    // The log title of the element lines a settings load dropped.
    static const std::wstring m_settingsTitle;

    // With quantification settings of its own (spectrum-image defaults) and nothing else.
    SIFeature(Experiment& experiment, Threading::BackgroundWorker& worker);
    // A live spectrum image: EDS inputs per segment, one group per STEM detector, the element
    // maps of the selected elements and the colour mix. `eelsSpectrumImageArgument` and
    // `eelsValue` describe the EELS spectrum image; `unused` is not read. When it throws, nothing
    // it made stays in the experiment.
    SIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const EdsSegmentSelection& segments,
              const std::set<Types::DetectorType>& stemDetectors, const Imaging::rectangle<double>& scanArea,
              const Imaging::size_2d<unsigned int>& frameSize, double eelsDwellTime, bool unused, int eelsValue,
              int eelsSpectrumImageArgument, const Types::PeriodicTable& periodicTable,
              const Types::EdsElementSettings& edsSettings, const std::map<int, QColor>& colors,
              const QuantificationOptionsModel& options, DataProcessing::IAcquisition& acquisition);
    // A stored spectrum image. std::runtime_error "Cannot load this file: there are no STEM
    // detectors present." without STEM images, std::out_of_range "invalid map<K, T> key" for a
    // mixed STEM image without blend settings. When it throws, nothing it made stays.
    SIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SIFeatureContext& context);
    // An imported EELS spectrum image shown with its reference image: an EELS chain and the colour
    // mix, no EDS data (nothing of the cube, the EDS maps, the segments or the components).
    SIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SIFeatureImportContext& context);
    ~SIFeature() override;

    SpectrumColorManager* GetSpectrumColorManager();

    // The settings the element maps, the colour mix and the profiles of this spectrum image use.
    QuantificationSettingsModel& GetQuantificationSettingsModel() const override;
    ImageQuantificationSettingsModel& GetImageQuantificationSettingsModel() const { return *m_quantificationSettings; }

    // The common form under "Spectrum Imaging".
    void HandleModifiedOnLoad() const override;

    // --- cube processing and data selection ---
    // First set-up of the cube after an acquisition, once per feature: with the flag, the cube's
    // frame range becomes (0, frames - 1) and the cube is saved (only when the EDS inputs hold
    // frames); then the data selection is made.
    void InitializeCubeProcessing(bool updateCube);
    bool IsCubeProcessingInitialized() const { return m_cubeProcessingInitialized; }
    EdsDataSelection* GetDataSelection() const { return m_dataSelection.get(); }
    unsigned int GetFrameEndPosition() const;
    unsigned int GetNumberFramesInStream() const;
    void SelectSegments(const SegmentSet& segments);
    SegmentSet GetSelectedSegments() const;
    SegmentSet GetAvailableSegments() const;
    void ApplySegmentSelection(const SegmentSet& segments);
    void ApplyFrames(const Imaging::range<unsigned int>& frames);
    void Disconnect() override;

    // --- quantification controls ---
    // The image filters offered to the quantification: Gaussian blur and average, and the radial
    // Wiener filter only when enabled.
    void SetWienerFilterEnabled(bool enabled);
    // Live quantification and the Wiener filter stay on only for scans of at most 512 by 512
    // pixels (both limits inclusive); returns whether they stay on.
    bool DisableLiveQuantificationIfNeeded(const Imaging::rectangle<double>& scanArea,
                                           const Imaging::size_2d<unsigned int>& frameSize);
    bool IsEelsSupportedQuantificationMode() const;
    bool IsEelsSupportedQuantificationMode(Types::QuantificationMode mode) const;
    std::vector<Types::QuantificationMode> GetSelectedQuantificationModes() const { return m_selectedQuantificationModes; }
    void SetSelectedQuantificationModes(const std::vector<Types::QuantificationMode>& modes)
    {
        m_selectedQuantificationModes = modes;
    }

    // The size in pixels of a scan area (a rectangle relative to the frame, the full frame being
    // (0, 0, 1, 1)) in a frame of the given size.
    static Imaging::size_2d<unsigned int> ScanSizeInPixels(const Imaging::rectangle<double>& scanArea,
                                                           const Imaging::size_2d<unsigned int>& frameSize);
    // The largest scan, in pixels each way, that is quantified live.
    static constexpr unsigned int LiveQuantificationLimit = 512;
    // The text of a quantification mode in export names: "int", "net", "at", "wt", else
    // "unknown type".
    static std::string QuantificationModeText(Types::QuantificationMode mode);

    // --- data quality of a segmented acquisition ---
    // Makes the data-quality check over the stream selections of the given segments (each must
    // have one: std::out_of_range "invalid map<K, T> key"), with the cube selection's selected
    // segments, and connects its warnings to the settings model through the gate of the mode.
    // Requires a quantification group.
    void CreateExtractSegmentSpectraOperations(const SegmentSet& segments, SpectraAcquireMode mode);
    void ConnectToDataQualityWarning(SpectraAcquireMode mode);
    SegmentDataQualityCheckOperation* GetDataQualityCheckOperation() const;

    // --- segmented spectrum view: one spectrum per EDS segment, quantified together ---
    // A new segmented settings model (a copy of the feature's periodic table, EDS element
    // settings and options) and its quantification operation.
    SpectrumQuantificationOperation* CreateSegmentedQuantificationOperation();
    // True at once when the segmented display exists; otherwise takes the operation (a new one
    // for null) as the segmented quantification, connects its tags and composition and returns
    // false.
    bool CreateSegmentedQuantificationOperation(SpectrumQuantificationOperation* operation);
    void SetupSegmentDisplayAndNetwork(SpectrumQuantificationOperation* operation);
    // From stored display settings (closable off); std::bad_optional_access without them.
    void SetupSegmentDisplayAndNetwork(SpectrumQuantificationOperation* operation, SIFeatureContext& context);
    void ShowSegmentSpectra(bool show) override;
    // Takes the segmented quantification and display away; the segmented settings model stays.
    void RemoveSegmentDisplayAndNetwork();
    void OnExperimentFileSizeReduced() override;
    void ConnectSpectraTagsChanged(SpectrumQuantificationOperation* operation);
    void ConnectSpectrumCompositionChanged(SpectrumQuantificationOperation* operation);
    std::vector<std::wstring> GetSpectraExportTags() const;
    void ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings) override;
    // Exists once the segmented view has been made (std::logic_error before).
    SpectrumQuantificationSettingsModel& GetSegmentedSpectrumQuantificationSettingsModel() const;
    SpectrumQuantificationOperation* GetSegmentedQuantificationOperation() const { return m_segmentedQuantification; }
    SpectrumDisplay* GetSegmentedSpectrumDisplay() const { return m_segmentedDisplay; }

    // --- export ---
    // The element maps (key order), then the STEM images (list order), then the colour mix when
    // the mix shows data.
    std::vector<ExportableImageDescriptor> GetExportableImageDescriptors() override;
    // Kind 0, named "<label>[-EELS]-<mode text>".
    std::vector<ExportableImageDescriptor> GetMapsExportableImageDescriptors() const;
    // Kind 1, named by the display's label.
    std::vector<ExportableImageDescriptor> GetStemExportableImageDescriptors() const;
    // Kind 1, "ColorMix-<mode text>": the STEM images, then the maps, each with its blend
    // settings.
    ExportableImageDescriptor GetColorMixExportableImageDescriptor() const;

    // --- life cycle ---
    // Cancels the image quantification's run and takes it off the filtered cube.
    void Stop();
    // Hands the quantification node the scan area and the pixel size of the first STEM image.
    void SetScanParameters(const Imaging::rectangle<double>& scanArea);
    // Starts every stream selection (stored data).
    void FeedSegmentedSpectrumsToPipeline();
    ImageDisplaySettings GetColorMixDisplaySettings() const;

    // --- accessors ---
    // The image quantification's spectrum image; std::runtime_error "unable to return spectrum
    // image output" without a quantification group.
    ISpectrumImageOutput& GetSpectrumImageOutput() const;
    ISpectrumImageOutput& GetFilteredSpectrumImageOutput() const;
    // Null without a quantification group.
    DataProcessing::IEdsImageQuantificationNode* GetQuantNode() const;
    std::vector<SeriesSelectOperation*> GetImageSelectionOperations() const;
    // std::runtime_error "Stem operation not found for image" when no STEM input has the image.
    SeriesSelectOperation* GetSeriesSelectOperation(const Image* image) const;
    std::vector<Types::DetectorType> GetActiveDetectors() const;
    // The display of the STEM group whose series selection's image output is the argument.
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    // Each stream selection's spectrum; empty without a quantification group.
    std::map<Types::EdsSegmentType, Spectrum*> GetSpectrums() const;
    // The first STEM input's scan area; (0, 0, 1, 1) without STEM groups.
    Imaging::rectangle<double> GetScanArea() const;
    bool IsScanAreaReduced() const;
    // The first EDS stream with an enabled detector, else the first one; without EDS inputs the
    // cube's (std::runtime_error "Can not find EdsInputOperations or SpectrumCube" without a
    // cube).
    EnergyAxis GetEnergyAxis() const;

    SpectrumCube& GetSpectrumCube() const;
    SpectrumCube& GetFilteredSpectrumCube() const;
    ISpectrumImageOutput& GetUnfilteredSpectrumImageOutput() const;
    std::map<Types::EdsSegmentType, SpectrumStream*> GetSpectrumStreams() const;
    bool HasEds() const;
    bool HasEels() const;
    bool HasSpectrumStreams() const;
    ImageDisplay* GetColorMixDisplay() const;
    MultiImageDisplay* GetImageBrowser() const;
    MixOperation* GetMixOperation() const;
    ImageQuantificationOperation* GetImageQuantificationOperation() const;
    TrivaneOperation* GetTrivaneOperation() const;

    // --- element, component and STEM maps ---
    std::map<int, Image*> GetElementMaps(Types::ElementalMapType type) const;
    ImageDisplay* GetDisplay(const Types::DetectorType& detector) const;
    ImageDisplay* GetDisplay(int z, Types::ElementalMapType type) const;
    // Blend mode and weight of an image in the colour mix; (0, 0.0) for an unknown one.
    std::pair<BlendMode, double> GetBlendMode(const Types::DetectorType& detector) const;
    std::pair<BlendMode, double> GetBlendMode(int z, Types::ElementalMapType type) const;
    // The levels and display settings of a STEM image or a map; std::runtime_error "Stem detector
    // does not exist." or "Element does not exist." when there is none.
    DisplayGroupSettings GetDisplayGroupSettings(const Types::DetectorType& detector) const;
    DisplayGroupSettings GetDisplayGroupSettings(int z, Types::ElementalMapType type) const;
    void SetTrivaneModeEnabled(bool enabled);
    void SetQuantificationEnabled(bool enabled);
    void SetNextQuantificationMode(Types::QuantificationMode mode);
    void SetupQuantNode(double offset, double dispersion);
    // Called each time the spectral filter has finished (only in a loaded feature).
    fastsignals::connection ConnectPrefilteringCompleted(fastsignals::function<void()> slot);

    // --- the colour mix's sources, as the colour-mix profile reads them ---
    // The STEM inputs of the spectrum image in the order they were added, and the one of a
    // detector (null when none has it).
    std::vector<StemInputOperation*> GetStemInputOperations() const;
    StemInputOperation* GetStemInputOperation(const Types::DetectorType& detector) const;
    // The series selection that shows a STEM input's image; null for an input of another feature.
    SeriesSelectOperation* GetSeriesSelectOperation(const StemInputOperation& input) const;
    // --- the EELS chain ---
    // The output that feeds the EELS quantification (the first image input's, else the first
    // spectrum-image input's); null without an EELS chain.
    IEelsSpectrumImageOutput* GetEelsSpectrumImageOutput() const;
    // The i-th image input's output, or the i-th spectrum-image input's without image inputs;
    // std::out_of_range beyond the end (and without an EELS chain).
    IEelsSpectrumImageOutput& GetEelsSpectrumImageOutputAt(int index) const;
    // The first EELS spectrum image and the import's reference image; null without.
    EelsSpectrumImage* GetEelsSpectrumImage() const;
    Image* GetEelsReferenceImage() const;
    // std::logic_error without an EELS chain.
    int GetEelsSIImageCount() const;
    EelsImageQuantificationOperation* GetEelsImageQuantificationOperation() const;
    // Replaces the EELS chain by one over the image (the feature's stored EELS maps handed on) and
    // shows the EELS maps of the selected elements when the mode supports EELS.
    void ImportEelsCube(EelsSpectrumImage* image);

    // The copy-options command of the integrated spectra: the node's running quantification is
    // cancelled, the quantification state reset and the source's options taken over.
    void TakeQuantificationOptions(const QuantificationOptionsModel& source);
    // Shows an integration shape on the colour mix.
    AnnotationOverlay* AddIntegrationShapeOverlay(Annotation& shape, bool notify);
    // The list position of the first STEM group with that detector; the number of groups when none.
    std::size_t GetStemDetectorGroup(const Types::DetectorType& detector) const;

protected:
    // The map's display is made from the stored display group when one is given (its priority
    // becomes the atomic number), else anew.
    void AddEdsElement(int z, const DisplayGroupContext* context = nullptr);
    void AddEelsElement(int z, const DisplayGroupContext* context = nullptr);
    void AddElement(int z, Types::ElementalMapType type, const DisplayGroupContext* context = nullptr);
    void AddElement(int z, const DisplayGroupContext* context = nullptr);
    // The maps of the selected elements, each from its stored display group when there is one.
    void AddInitialElements(const std::map<int, DisplayGroupContext>* eds, const std::map<int, DisplayGroupContext>* eels);
    // EELS maps come (with their colour and mix state of before) or go (keeping them) as the mode
    // supports EELS or not.
    void UpdateEelsElementSelection(Types::QuantificationMode mode);
    void AddElements(const std::set<int>& elements);
    void RemoveElement(int z, Types::ElementalMapType type);
    void RemoveElement(int z);
    void RemoveElements(const std::set<int>& elements);
    void RemoveAllElements();
    void AddTrivaneComponent(int index);
    void AddTrivaneComponents();
    void RemoveTrivaneComponent(int index);
    void RemoveTrivaneComponents();
    DisplayLevelsOperation* FindDisplayLevelOperation(const Types::ElementalMapId& id) const;
    void CreateMultiImageDisplayLabel();
    void HandleElementSelectionChanged(int element, bool selected);
    void UpdateElementSelection();
    void HandleQuantificationModeChanged(Types::QuantificationMode mode);
    void OnColorChanged(const Types::ElementalMapId& id, const Imaging::rgb_type<unsigned char>& color);
    void OnMixStateChanged(const Types::ElementalMapId& id, bool on);
    void OnTrivaneActiveChanged(bool active);
    void OnTrivaneComponentSelectionChanged(int index, bool selected);
    // A feature built over a cube alone registers its quantification, STEM inputs and EELS
    // spectrum image here (not owned); the groups of the live feature are found directly.
    void SetImageQuantificationOperation(ImageQuantificationOperation* operation)
    {
        m_imageQuantification = operation;
    }
    void AddStemInput(StemInputOperation& input, SeriesSelectOperation& selection);

    // Over one cube (both cubes of the cube chain): the cube group and the colour mix, nothing
    // else.
    SIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumCube& cube);

    SegmentSet CreateDataSelection();
    void ConnectAllEDSInputOperations();
    void ConnectEDSInputOperations(const SegmentSet& selected);
    void UpdateFrameSelectionEnabledState();

private:
    struct CubeGroup;
    struct QuantificationGroup;
    struct TrivaneGroup;
    struct ColorMixGroup;
    struct StemDetectorGroup;
    struct ElementMapGroup;
    struct EelsGroup;
    // What a removed EELS map's image context held.
    struct SavedEelsContext
    {
        Imaging::rgb_type<unsigned char> color;
        bool selected = false;
    };
    using MapKey = std::pair<int, Types::ElementalMapType>;
    using MapGroups = std::map<MapKey, std::unique_ptr<ElementMapGroup>>;

    void CreateEDSInputOperations(const EdsSegmentSelection& segments, DataProcessing::IAcquisition& acquisition);
    void CreateLiveEelsGroup(DataProcessing::IAcquisition& acquisition, int value, int channels,
                             const Imaging::rectangle<double>& scanArea, const Imaging::size_2d<unsigned int>& frameSize,
                             double dwellTime);
    void ConnectEelsQuantification();
    void BuildFromContext(SIFeatureContext& context);
    void LoadEDSInputOperations(SIFeatureContext& context);
    void LoadStemGroups(SIFeatureContext& context);
    void LoadSegmentedView(SIFeatureContext& context);
    void BuildImport(SIFeatureImportContext& context);
    // Runs the build between BeginLayout and EndLayout (EndLayout also when it throws).
    void BuildLaidOut(const std::function<void()>& build);
    // Adds the map group under its key unless one is there (the new group then goes again);
    // returns the entry and whether it was added.
    std::pair<ElementMapGroup*, bool> InsertMap(MapGroups& maps, const MapKey& key, IImageOutput& source,
                                                const std::wstring& name, const std::string& id, int priority,
                                                const Imaging::rgb_type<unsigned char>& color,
                                                const DisplayGroupContext* context);
    void CreateSTEMOperations(const std::set<Types::DetectorType>& detectors, DataProcessing::IAcquisition& acquisition,
                              const Imaging::rectangle<double>& scanArea,
                              const Imaging::size_2d<unsigned int>& frameSize);
    void ConnectSettings();
    void CopyElementSettingsToIntegratedSpectra();
    // Removes everything the feature made from the experiment (destructor, failed constructor).
    void Release() noexcept;

    bool m_cubeProcessingInitialized = false;
    std::unique_ptr<ImageQuantificationSettingsModel> m_quantificationSettings;
    std::list<std::unique_ptr<StemDetectorGroup>> m_stemGroups;
    MapGroups m_elementMaps;
    MapGroups m_componentMaps;
    std::unique_ptr<CubeGroup> m_cubeGroup;
    std::unique_ptr<QuantificationGroup> m_quantificationGroup;
    std::unique_ptr<TrivaneGroup> m_trivaneGroup;
    std::unique_ptr<ColorMixGroup> m_colorMixGroup;
    std::shared_ptr<fastsignals::signal<void()>> m_prefilteringCompleted;
    std::unique_ptr<EdsDataSelection> m_dataSelection;
    std::vector<Types::QuantificationMode> m_selectedQuantificationModes;
    Threading::ScopedScheduledWork m_elementSelectionWork;
    SpectrumColorManager m_colorManager;
    fastsignals::scoped_connection m_quantificationModeConnection;
    fastsignals::scoped_connection m_elementSelectionConnection;
    fastsignals::scoped_connection m_segmentsChangedConnection;
    fastsignals::scoped_connection m_frameChangedConnection;
    fastsignals::scoped_connection m_mixStateConnection;
    fastsignals::scoped_connection m_colorConnection;
    fastsignals::scoped_connection m_trivaneActiveConnection;
    fastsignals::scoped_connection m_componentSelectionConnection;
    std::vector<std::pair<StemInputOperation*, SeriesSelectOperation*>> StemInputs() const;

    void OnSpectraTagsChanged();
    // The segmented view's quantification, display and connections (not the view calls).
    void WireSegmentedView(const SpectrumDisplaySettingsContext* stored);
    void TearDownSegmentedView();

    std::unique_ptr<SpectrumQuantificationSettingsModel> m_segmentedSettings;
    SpectrumQuantificationOperation* m_segmentedQuantification = nullptr;
    SpectrumDisplay* m_segmentedDisplay = nullptr;
    fastsignals::scoped_connection m_segmentedTagsConnection;
    fastsignals::scoped_connection m_segmentedCompositionConnection;

    // The data-quality check of a segmented acquisition and its warnings' gate.
    SegmentDataQualityCheckOperation* m_dataQualityCheck = nullptr;
    std::shared_ptr<DataQualityWarningGate> m_dataQualityGate;
    fastsignals::scoped_connection m_dataQualityConnection;

    ImageQuantificationOperation* m_imageQuantification = nullptr;
    std::vector<std::pair<StemInputOperation*, SeriesSelectOperation*>> m_stemInputs;

    std::unique_ptr<EelsGroup> m_eelsGroup;
    std::map<int, Image*> m_eelsElementImages;
    std::map<int, SavedEelsContext> m_savedEelsContexts;
};

} // namespace Qyr::Oskel::DataModel
