/*
 * Assembles a spectrum imaging feature from groups of operations and displays. Spectra of each
 * detector segment pass through a cube selection and a spectral filter into either the element
 * quantification or the component analysis, and the resulting maps, the detector images and the
 * EELS maps go through display levels into the image browser and the colour mix. The groups depend
 * on one another, so they are made from producer to consumer and Release takes them down the other
 * way round. Signals of the settings models then drive the running feature: they add and remove
 * maps, recolour them and switch the chain. A feature may lack some groups, depending on its
 * constructor, which is why the methods test for a group before they use it.
 */
#include "Features/SIFeature.h"

#include "Acquisition/IAcquisition.h"
#include "DisplayCapabilities/GainOffsetCapability.h"
#include "DisplayCapabilities/ImageMarkingsCapability.h"
#include "Displays/ImageDisplay.h"
#include "Displays/MultiImageDisplay.h"
#include "Experiment/Experiment.h"
#include "FeatureTitles.h"
#include "Features/FeatureNetwork.h"
#include "Features/IntegratedSpectraFeature.h"
#include "Image/Image.h"
#include "KELVO/IDetector.h"
#include "Logic/ILogicModel.h"
#include "Operations/CubeSelectOperation.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/EelsImageQuantificationOperation.h"
#include "Operations/EelsSpectrumImageInputOperation.h"
#include "Operations/ImageQuantificationOperation.h"
#include "Operations/MixOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SegmentDataQualityCheckOperation.h"
#include "Operations/SpectrumQuantificationOperation.h"
#include "Displays/HtmlDisplay.h"
#include "Displays/SpectrumDisplay.h"
#include "Features/DisplayGroupContext.h"
#include "Features/SIFeatureContext.h"
#include "Pipeline/PipelineEnds.h"
#include "Spectra/EelsSpectrumImage.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/SpectralFilterOperation.h"
#include "Operations/SpectroscopyInputOperations.h"
#include "Operations/StemInputOperation.h"
#include "Operations/StreamSelectOperation.h"
#include "Operations/TrivaneOperation.h"
#include "Settings/Element.h"
#include "Settings/PeriodicTableModel.h"
#include "Strings/StringConversion.h"
#include "presenters/ElementSettings.h"
#include "Threading/BackgroundWorker.h"
#include "Settings/MultiImageModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Settings/TrivaneSettingsModel.h"
#include "presenters/ImageDisplay.h"
#include "Spectra/EdsDataSelection.h"
#include "Spectra/SpectrumCube.h"
#include "Spectra/EnergyAxis.h"
#include "Spectra/SpectrumStream.h"
#include "QyrClock/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <variant>
#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DataModel {

const std::wstring SIFeature::m_plotTitle = g_segmentSpectraTitle;
const std::wstring SIFeature::m_settingsTitle = L"Spectrum Imaging";

// The cube chain: the EDS inputs by segment, the cube selection that renders the spectrum cube
// and the spectral filter that writes the filtered cube. Going, it removes the filter, then the
// cube selection; the EDS inputs are removed by the feature.
struct SIFeature::CubeGroup
{
    // Makes the selection, then the filter that reads its output. A constructor that throws never
    // gets its destructor run, so the catch block has to remove by itself what was already made.
    CubeGroup(Experiment& experiment, ImageQuantificationSettingsModel& settings, const std::set<std::string>& names,
              SpectrumCube& cube, SpectrumCube& filtered)
        : experiment(experiment), spectrumCube(&cube), filteredSpectrumCube(&filtered)
    {
        OperationNetwork& network = experiment.GetOperationNetwork();
        cubeSelect = network.CreateOperation<CubeSelectOperation>(names, cube);
        try {
            spectralFilter = network.CreateOperation<SpectralFilterOperation>(settings, &filtered);
            spectralFilter->Connect(cubeSelect->Output());
        } catch (...) {
            // Null when making the filter failed, set when connecting it failed. The filter goes
            // before the cube selection because it may already be reading from it.
            if (spectralFilter)
                experiment.RemoveOperation(spectralFilter);
            experiment.RemoveOperation(cubeSelect);
            throw;
        }
    }
    // Needs no null tests: the constructor used both pointers before it finished, so a complete
    // group has both operations. The order is reader first, then the operation it reads.
    ~CubeGroup()
    {
        experiment.RemoveOperation(spectralFilter);
        experiment.RemoveOperation(cubeSelect);
    }
    // A copy would remove the same operations a second time. Deleting the copy also leaves the
    // group without a move, so it is held through a unique_ptr and keeps its address.
    CubeGroup(const CubeGroup&) = delete;
    CubeGroup& operator=(const CubeGroup&) = delete;

    Experiment& experiment;
    // Filled by the feature after the group is made. An entry can be null for a moment, between
    // its insertion and the creation of its operation. The map is ordered by segment, and the
    // methods that take the first input as representative rely on that order.
    std::map<Types::EdsSegmentType, EDSInputOperation*> edsInputs;
    SpectrumCube* spectrumCube = nullptr;
    // May be the same cube as spectrumCube: the constructor over a single cube passes it for both.
    SpectrumCube* filteredSpectrumCube = nullptr;
    CubeSelectOperation* cubeSelect = nullptr;
    SpectralFilterOperation* spectralFilter = nullptr;
};

// The colour mix and the image browser that hosts every image display of the feature. Going, it
// removes the colour-mix display, the image browser and the mix operation.
struct SIFeature::ColorMixGroup
{
    // From the stored display records when given, else the defaults ("ColorMix", "Image Browser").
    ColorMixGroup(Experiment& experiment, QuantificationSettingsModel& settings,
                  const ColorMixDisplayContext* storedMix = nullptr, const DisplaySettingsContext* storedBrowser = nullptr)
        : experiment(experiment), colorManager(SpectrumColorManager::DefaultSpectrumColors())
    {
        // The pointers start as null and are set one by one, so Release can undo a group that
        // failed at any step.
        try {
            mix = experiment.GetOperationNetwork().CreateOperation<MixOperation>();
            colorMixDisplay = storedMix ? experiment.CreateColorMixDisplay(*storedMix)
                                        : experiment.CreateColorMixDisplay(L"ColorMix", 2, false, &settings, "CM");
            imageBrowser = storedBrowser ? experiment.CreateMultiImageDisplay(storedBrowser->label, storedBrowser->id,
                                                                              &settings.GetMultiImageModel(), 0)
                                         : experiment.CreateMultiImageDisplay(L"Image Browser", "IB",
                                                                              &settings.GetMultiImageModel(), 0);
            colorMixDisplay->Connect(mix->Output());
            MultiImageDisplay* browser = imageBrowser;
            // The slot holds the bare browser pointer and not the group. The connection must
            // therefore end before the browser is removed, which Release sees to with its first
            // line.
            interpolationConnection = colorMixDisplay->ConnectInterpolationModeChangedSignal(
                [browser](const Types::InterpolationMode& mode) { browser->UpdateInterpolationMode(mode); });
        } catch (...) {
            Release();
            throw;
        }
    }
    ~ColorMixGroup() { Release(); }
    ColorMixGroup(const ColorMixGroup&) = delete;
    ColorMixGroup& operator=(const ColorMixGroup&) = delete;

    void Release()
    {
        // Comes first so that a change of interpolation mode during the removals cannot reach a
        // browser that is already gone.
        interpolationConnection.disconnect();
        if (colorMixDisplay)
            experiment.RemoveDisplay(colorMixDisplay);
        if (imageBrowser)
            experiment.RemoveDisplay(imageBrowser);
        if (mix)
            experiment.RemoveOperation(mix);
        // With the pointers cleared, a second call finds nothing left to remove.
        colorMixDisplay = nullptr;
        imageBrowser = nullptr;
        mix = nullptr;
    }

    Experiment& experiment;
    MixOperation* mix = nullptr;
    ImageDisplay* colorMixDisplay = nullptr;
    MultiImageDisplay* imageBrowser = nullptr;
    // While this group exists, GetSpectrumColorManager hands out this manager in place of the
    // feature's own.
    SpectrumColorManager colorManager;
    fastsignals::scoped_connection interpolationConnection;
};


// The quantification chain: the stream selection per segment and the image quantification that
// makes the EDS element maps from the filtered cube. Going, it removes the image quantification;
// the stream selections are removed by the feature.
struct SIFeature::QuantificationGroup
{
    // The stored EDS maps, when given, are handed to the quantification.
    QuantificationGroup(Experiment& experiment, ImageQuantificationSettingsModel& settings, ISpectrumImageOutput& filtered,
                        std::map<int, Image*>* storedMaps = nullptr)
        : experiment(experiment)
    {
        auto factory = experiment.GetOperationsFactory().CreateImageQuantificationOperationFactory();
        if (!factory)
            throw std::logic_error("The experiment offers no image quantification factory.");
        // A null pointer, not an empty map, means that there are no stored maps. An empty stored
        // map still takes the call that receives maps, so a loaded file without elements goes the
        // same way as one with them.
        quantification = storedMaps ? factory->CreateImageQuantificationOperation(settings, *storedMaps)
                                    : factory->CreateImageQuantificationOperation(settings);
        try {
            quantification->Connect(filtered);
        } catch (...) {
            // The group is not made: its destructor would not take the operation away.
            experiment.RemoveOperation(quantification);
            throw;
        }
    }
    ~QuantificationGroup()
    {
        // The slot behind this connection captures the feature, so it is cut before anything of
        // the chain goes.
        copyElementSettingsConnection.disconnect();
        if (quantification)
            experiment.RemoveOperation(quantification);
    }
    QuantificationGroup(const QuantificationGroup&) = delete;
    QuantificationGroup& operator=(const QuantificationGroup&) = delete;

    Experiment& experiment;
    // Keyed by segment and filled by the feature. Entries may be null while they are being made,
    // so loops over this map test the pointer. A stored file can have an entry here for a segment
    // that has no EDS input.
    std::map<Types::EdsSegmentType, StreamSelectOperation*> streamSelections;
    ImageQuantificationOperation* quantification = nullptr;
    fastsignals::scoped_connection copyElementSettingsConnection;
};

// The component chain: principal-component maps of the filtered cube, as many as the component
// settings ask for. Going, it removes the operation.
struct SIFeature::TrivaneGroup
{
    TrivaneGroup(Experiment& experiment, TrivaneSettingsModel& settings) : experiment(experiment)
    {
        trivane = experiment.GetOperationNetwork().CreateOperation<TrivaneOperation>();
        // The slot captures this local pointer and not the group, so it depends on nothing but the
        // operation. The destructor cuts the connection before it removes the operation.
        TrivaneOperation* operation = trivane;
        // The present count is taken over by hand; the slot below then carries the later changes.
        operation->SetComponentsCount(settings.GetComponentsCount());
        countConnection =
            settings.ConnectComponentsCountChanged([operation](const int& count) { operation->SetComponentsCount(count); });
    }
    ~TrivaneGroup()
    {
        countConnection.disconnect();
        if (trivane)
            experiment.RemoveOperation(trivane);
    }
    TrivaneGroup(const TrivaneGroup&) = delete;
    TrivaneGroup& operator=(const TrivaneGroup&) = delete;

    Experiment& experiment;
    TrivaneOperation* trivane = nullptr;
    fastsignals::scoped_connection countConnection;
};

// The EELS chain: the EELS spectrum images and their inputs (image inputs for signal/slot
// sources, spectrum-image inputs otherwise), the EELS quantification that makes the EELS element
// maps, and for an import the reference image with its levels and display "EELS Spectrum Image".
// The input that feeds the quantification is the first image input, else the first spectrum-image
// input. Going, it removes the display, the levels, the quantification and every input.
struct SIFeature::EelsGroup
{
    // Makes an empty group that its users fill step by step. Because the object is complete from
    // here on, its destructor cleans up whatever a failing later step has left.
    explicit EelsGroup(Experiment& experiment) : experiment(experiment) {}
    ~EelsGroup()
    {
        if (display)
            experiment.RemoveDisplay(display);
        // The levels and the quantification are disconnected from their sources before they are
        // removed, and the inputs they read from go last.
        if (levels) {
            levels->Disconnect();
            experiment.RemoveOperation(levels);
        }
        if (quantification) {
            quantification->Disconnect();
            experiment.RemoveOperation(quantification);
        }
        for (auto* input : imageInputs)
            experiment.RemoveOperation(input);
        for (auto* input : spectrumImageInputs)
            experiment.RemoveOperation(input);
    }
    EelsGroup(const EelsGroup&) = delete;
    EelsGroup& operator=(const EelsGroup&) = delete;

    // Returns null when the group has no input yet. If both kinds are present, the first image
    // input wins even when a spectrum-image input was made earlier.
    IEelsSpectrumImageOutput* Feed() const
    {
        if (!imageInputs.empty())
            return &imageInputs.front()->Output();
        if (!spectrumImageInputs.empty())
            return &spectrumImageInputs.front()->Output();
        return nullptr;
    }

    Experiment& experiment;
    // The destructor does not touch these images or the reference image: it removes operations and
    // the display, and the images stay with the experiment.
    std::vector<EelsSpectrumImage*> images;
    Image* referenceImage = nullptr;
    std::vector<EelsSpectrumImageInputOperation*> spectrumImageInputs;
    std::vector<EELSImageInputOperation*> imageInputs;
    EelsImageQuantificationOperation* quantification = nullptr;
    DisplayLevelsOperation* levels = nullptr;
    ImageDisplay* display = nullptr;
    int value = 1;
};

// One STEM detector: input, frame selection, display levels and the display in the image
// browser. Going, it disconnects the levels, removes the display, then the operations.
struct SIFeature::StemDetectorGroup
{
    explicit StemDetectorGroup(Experiment& experiment) : experiment(experiment) {}
    ~StemDetectorGroup()
    {
        // Every pointer is tested because a group can go half built, when a step of its set-up
        // throws. Disconnecting the levels first stops the flow of images before the display
        // disappears.
        if (levels)
            levels->Disconnect();
        if (display)
            experiment.RemoveDisplay(display);
        if (levels)
            experiment.RemoveOperation(levels);
        if (seriesSelect)
            experiment.RemoveOperation(seriesSelect);
        if (input)
            experiment.RemoveOperation(input);
    }
    StemDetectorGroup(const StemDetectorGroup&) = delete;
    StemDetectorGroup& operator=(const StemDetectorGroup&) = delete;

    Experiment& experiment;
    StemInputOperation* input = nullptr;
    SeriesSelectOperation* seriesSelect = nullptr;
    DisplayLevelsOperation* levels = nullptr;
    ImageDisplay* display = nullptr;
};

// One element or component map: display levels over the map's source, the map's image series and
// its display in the image browser. Going, it disconnects the levels, removes the display and
// the levels, then the image.
struct SIFeature::ElementMapGroup
{
    explicit ElementMapGroup(Experiment& experiment) : experiment(experiment) {}
    ~ElementMapGroup()
    {
        if (levels)
            levels->Disconnect();
        if (display)
            experiment.RemoveDisplay(display);
        if (levels)
            experiment.RemoveOperation(levels);
        // Last, because the display was created over this image and the levels feed that display.
        if (image)
            experiment.RemoveImage(image);
    }
    ElementMapGroup(const ElementMapGroup&) = delete;
    ElementMapGroup& operator=(const ElementMapGroup&) = delete;

    Experiment& experiment;
    DisplayLevelsOperation* levels = nullptr;
    // Also holds an image taken from a stored display context. The destructor removes such an
    // image from the experiment just like one made here.
    Image* image = nullptr;
    ImageDisplay* display = nullptr;
    // Belongs to the quantification or component operation that computes the map and is not
    // removed here. The map group therefore has to go before that operation does.
    IImageOutput* source = nullptr;
};

namespace SIFeatureDetail {

const Imaging::rgb_type<unsigned char> g_white{255, 255, 255};

// The area is given in fractions of the frame and compared exactly, which works because 0 and 1
// have exact double values. {0, 0, 1, 1} is the full frame; {0, 0, 1, 0.5} is a reduced one, and
// so is an area that misses 1 by a rounding error.
bool IsFullFrame(const Imaging::rectangle<double>& area)
{
    return area.left == 0.0 && area.top == 0.0 && area.right == 1.0 && area.bottom == 1.0;
}

// An EELS spectrometer: the analytical detector of kind 9.
bool IsEelsDetector(const Types::DetectorType& detector)
{
    if (detector.GetKind() != Types::DetectorKind::Analytical)
        return false;
    // get_if gives null when the descriptor holds another alternative, so a kind that does not
    // match its descriptor counts as no spectrometer instead of throwing.
    const auto* analytical = std::get_if<Types::AnalyticalDetector>(&detector.GetDescriptor());
    return analytical && analytical->m_type == Types::AnalyticalDetectorType::GatanEels;
}

// Used both as the name in the map id and, converted, as the title of the display, so that an
// import's model entry and its display carry the same name.
const std::string g_eelsSpectrumImageName = "EELS Spectrum Image";

} // namespace SIFeatureDetail

// Makes none of the groups: HasEds and HasEels are false, display accessors return null and the
// cube accessors throw.
SIFeature::SIFeature(Experiment& experiment, Threading::BackgroundWorker& worker)
    : Feature(experiment, worker),
      QuantificationSettingsFeature(experiment, m_settingsTitle),
      m_quantificationSettings(std::make_unique<ImageQuantificationSettingsModel>(
          worker, Types::QuantificationSettingsType::SpectrumImage)),
      m_colorManager(SpectrumColorManager::DefaultSpectrumColors())
{
    ConnectExperiment(experiment, *m_quantificationSettings);
}

// A feature over one cube, with no quantification, component or EELS group and without the slots
// of ConnectSettings. It makes no STEM groups either; such inputs are registered afterwards
// through AddStemInput.
SIFeature::SIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumCube& cube)
    : Feature(experiment, worker),
      QuantificationSettingsFeature(experiment, m_settingsTitle),
      m_quantificationSettings(std::make_unique<ImageQuantificationSettingsModel>(
          worker, Types::QuantificationSettingsType::SpectrumImage)),
      m_colorManager(SpectrumColorManager::DefaultSpectrumColors())
{
    // Members go in reverse order if a group throws: nothing the groups made stays behind.
    m_cubeGroup = std::make_unique<CubeGroup>(experiment, *m_quantificationSettings, std::set<std::string>{}, cube, cube);
    m_colorMixGroup = std::make_unique<ColorMixGroup>(experiment, *m_quantificationSettings);
}

SIFeature::SIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const EdsSegmentSelection& segments,
                     const std::set<Types::DetectorType>& stemDetectors, const Imaging::rectangle<double>& scanArea,
                     const Imaging::size_2d<unsigned int>& frameSize, double eelsDwellTime, bool /*unused*/,
                     int eelsValue, int eelsSpectrumImageArgument, const Types::PeriodicTable& periodicTable,
                     const Types::EdsElementSettings& edsSettings, const std::map<int, QColor>& colors,
                     const QuantificationOptionsModel& options, DataProcessing::IAcquisition& acquisition)
    : Feature(experiment, worker),
      QuantificationSettingsFeature(experiment, m_settingsTitle),
      m_quantificationSettings(std::make_unique<ImageQuantificationSettingsModel>(
          periodicTable, edsSettings, colors, options, worker, Types::QuantificationSettingsType::SpectrumImage)),
      m_colorManager(SpectrumColorManager::DefaultSpectrumColors())
{
    // Declared outside the try block so that the catch block can reach them. The groups use the
    // cubes but do not remove them.
    SpectrumCube* cube = nullptr;
    SpectrumCube* filtered = nullptr;
    // Set right after BeginLayout and cleared just before EndLayout, so the catch block closes a
    // layout that is still open and does not close one twice, even if EndLayout itself throws.
    bool layoutBegun = false;
    try {
        auto& settings = *m_quantificationSettings;
        cube = experiment.CreateSpectrumCube(nullptr, false);
        filtered = experiment.CreateSpectrumCube(nullptr, true);
        // The cube group comes first because the quantification connects to the output of its
        // filter at once.
        m_cubeGroup = std::make_unique<CubeGroup>(experiment, settings, segments.names, *cube, *filtered);
        m_quantificationGroup =
            std::make_unique<QuantificationGroup>(experiment, settings, m_cubeGroup->spectralFilter->Output());
        settings.ShowCopyElementSettings(true);
        m_quantificationGroup->copyElementSettingsConnection =
            settings.ConnectCopyElementSettingsRequestedSignal([this] { CopyElementSettingsToIntegratedSpectra(); });
        m_trivaneGroup = std::make_unique<TrivaneGroup>(experiment, settings.GetTrivaneSettingsModel());
        m_colorMixGroup = std::make_unique<ColorMixGroup>(experiment, settings);
        m_prefilteringCompleted = std::make_shared<fastsignals::signal<void()>>();
        ConnectSettings();

        BeginLayout(Types::LayoutStrategy::Prioritized);
        layoutBegun = true;
        // Has to precede the loop over the selected elements, which adds EELS maps only if the
        // group exists. A positive value is not enough by itself: without a spectrometer among the
        // sources no group is made.
        if (eelsValue > 0)
            CreateLiveEelsGroup(acquisition, eelsValue, eelsSpectrumImageArgument, scanArea, frameSize, eelsDwellTime);
        CreateEDSInputOperations(segments, acquisition);
        CreateSTEMOperations(stemDetectors, acquisition, scanArea, frameSize);
        // A single segment gets no data-quality check. The check reads the stream selections, so
        // this must follow CreateEDSInputOperations.
        if (segments.names.size() > 1) {
            SegmentSet acquired;
            for (const auto& [segment, name] : segments.segments)
                acquired.insert(segment);
            CreateExtractSegmentSpectraOperations(acquired, SpectraAcquireMode{0});
        }
        const auto& energy = edsSettings.energyRange;
        // The dispersion is the width of one of 4096 equal steps over the energy range. A range
        // from 0 to 40960 gives an offset of 0 and a dispersion of 10.
        SetupQuantNode(energy.minimum, (energy.maximum - energy.minimum) / 4096.0);
        // The node places summation areas (given in fractions of the scan area) on the scan's own
        // pixels: it takes the scan area and the frame of this acquisition.
        m_quantificationGroup->quantification->GetNode().SetScanArea(
            scanArea, Imaging::size_2d<std::uint32_t>{frameSize.width, frameSize.height});
        // These elements were already selected in the periodic table handed to the constructor.
        // The selection slot reacts to later changes, so the maps for them are made here.
        for (int z : settings.GetPeriodicTableModel().GetSelectedElements()) {
            AddEdsElement(z);
            if (m_eelsGroup && settings.IsEelsQuantificationModeSupported())
                AddEelsElement(z);
        }
        CreateMultiImageDisplayLabel();
        m_colorMixGroup->colorMixDisplay->AddCapability(std::make_unique<ScanLineCapability>(worker));
        m_colorMixGroup->colorMixDisplay->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
        ConnectExperiment(experiment, settings);
        // Segmented: the whole detector (segment 0) is not among the acquired segments.
        View().SetSegmented(segments.segments.count(Types::EdsSegmentType{0}) == 0);
        View().SetFeatureState(1);
        // Needs the quantification group, and decides from the scan size whether maps are computed
        // while the scan is running.
        DisableLiveQuantificationIfNeeded(scanArea, frameSize);
        // Component analysis is switched off for a live feature; the stored one enables it at the
        // end of its loading. SetTrivaneModeEnabled can change this later.
        settings.GetTrivaneSettingsModel().SetEnabled(false);
        layoutBegun = false;
        EndLayout();
    } catch (...) {
        // Nothing of a feature that failed stays in the experiment: its operations sit over the
        // settings model that goes with it.
        Release();
        // The cubes go after Release, since until then the cube selection and the filter still
        // refer to them. They are removed in reverse order of their creation.
        if (filtered)
            experiment.RemoveSpectrumCube(filtered);
        if (cube)
            experiment.RemoveSpectrumCube(cube);
        if (layoutBegun)
            EndLayout();
        throw;
    }
}

// Takes the settings model out of the context, so the context cannot be used for a second feature,
// not even after a failure. Missing parts are reported by exceptions before anything is built from
// them.
SIFeature::SIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SIFeatureContext& context)
    : Feature(experiment, worker),
      QuantificationSettingsFeature(experiment, m_settingsTitle),
      m_quantificationSettings(std::move(context.quantificationSettingsModel)),
      m_colorManager(SpectrumColorManager::DefaultSpectrumColors())
{
    if (!m_quantificationSettings)
        throw std::invalid_argument("A stored spectrum image needs its quantification settings.");
    try {
        auto& settings = *m_quantificationSettings;
        if (!context.spectrumCube || !context.filteredSpectrumCube)
            throw std::invalid_argument("A stored spectrum image needs its two spectrum cubes.");
        m_cubeGroup = std::make_unique<CubeGroup>(experiment, settings, std::set<std::string>{}, *context.spectrumCube,
                                                  *context.filteredSpectrumCube);
        m_quantificationGroup = std::make_unique<QuantificationGroup>(
            experiment, settings, m_cubeGroup->spectralFilter->Output(), &context.edsElementMaps);
        settings.ShowCopyElementSettings(true);
        m_quantificationGroup->copyElementSettingsConnection =
            settings.ConnectCopyElementSettingsRequestedSignal([this] { CopyElementSettingsToIntegratedSpectra(); });
        m_trivaneGroup = std::make_unique<TrivaneGroup>(experiment, settings.GetTrivaneSettingsModel());
        // The stored colour mix presents this feature's settings (the host cannot name them: they
        // move into the feature) unless the record names a model.
        ColorMixDisplayContext colorMix = context.colorMixDisplayContext;
        // colorMix is a copy, so pointing it at this feature's settings leaves the record in the
        // context as it was.
        if (!colorMix.settings)
            colorMix.settings = &settings;
        m_colorMixGroup = std::make_unique<ColorMixGroup>(experiment, settings, &colorMix, &context.imageBrowserSettings);
        m_prefilteringCompleted = std::make_shared<fastsignals::signal<void()>>();
        ConnectSettings();
        BuildLaidOut([&] { BuildFromContext(context); });
        m_colorMixGroup->colorMixDisplay->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    } catch (...) {
        // Nothing of a feature that failed stays in the experiment: its operations sit over the
        // settings model that goes with it.
        Release();
        throw;
    }
}

// Runs a build step between BeginLayout and EndLayout and closes the layout on both ways out. The
// last EndLayout stands outside the try block, so a failure inside it does not lead to a second
// call.
void SIFeature::BuildLaidOut(const std::function<void()>& build)
{
    BeginLayout(Types::LayoutStrategy::Prioritized);
    try {
        build();
    } catch (...) {
        EndLayout();
        throw;
    }
    EndLayout();
}

// The order matters. The EELS chain must exist before the initial elements are added, the stream
// selections before the segmented view and the quality check, and the inputs must be connected to
// the cube selection before the data selection reads frames and segments from it.
void SIFeature::BuildFromContext(SIFeatureContext& context)
{
    Experiment& experiment = GetExperiment();
    OperationNetwork& network = experiment.GetOperationNetwork();
    auto& settings = *m_quantificationSettings;
    if (context.eelsSpectrumImage) {
        m_eelsGroup = std::make_unique<EelsGroup>(experiment);
        m_eelsGroup->images.push_back(context.eelsSpectrumImage);
        m_eelsGroup->quantification =
            network.CreateOperation<EelsImageQuantificationOperation>(settings, context.eelsElementMaps);
        // The place in the vector is made first. Once the operation exists it only has to be
        // stored, which cannot fail, so the group is sure to know it.
        m_eelsGroup->spectrumImageInputs.push_back(nullptr);
        m_eelsGroup->spectrumImageInputs.back() =
            network.CreateOperation<EelsSpectrumImageInputOperation>(*context.eelsSpectrumImage);
        settings.CreateEelsElementSettings();
        ConnectEelsQuantification();
    }
    // Kept beyond loading: ImportEelsCube hands these images to the quantification that replaces
    // this one.
    m_eelsElementImages = context.eelsElementMaps;
    // Not kept: the slot stays connected for the life of the filter.
    auto prefiltered = m_prefilteringCompleted;
    // The slot owns a share of the signal, so it can fire even after Release has reset the member.
    m_cubeGroup->spectralFilter->ConnectPrefilteringCompleted([prefiltered] { (*prefiltered)(); });
    LoadEDSInputOperations(context);
    // At least one STEM input is a precondition of SetScanParameters below, which takes the scan
    // size from the first one.
    if (context.stemSelections.empty())
        throw std::runtime_error("Cannot load this file: there are no STEM detectors present.");
    LoadStemGroups(context);
    AddInitialElements(&context.edsElementDisplays, &context.eelsElementDisplays);
    CreateMultiImageDisplayLabel();
    if (context.segmented)
        LoadSegmentedView(context);
    // The returned set names the segments the quality check will watch. Each of them needs a
    // stream selection, otherwise making the check throws and the load fails.
    const SegmentSet acquired = CreateDataSelection();
    if (context.segmented)
        CreateExtractSegmentSpectraOperations(acquired, SpectraAcquireMode{1});
    // The whole frame, with the size in pixels read from the first STEM image, or from the cube
    // when that image has no frames.
    SetScanParameters({0.0, 0.0, 1.0, 1.0});
    ConnectExperiment(experiment, settings);
    View().SetFeatureState(1);
    const EnergyAxis axis = GetEnergyAxis();
    SetupQuantNode(axis.Offset(), axis.Dispersion());
    // Loading makes the data selection a second time (the first set-up of the cube processing).
    CreateDataSelection();
    // Marks the set-up as done, so that a later InitializeCubeProcessing returns at once and
    // leaves the data selection alone.
    m_cubeProcessingInitialized = true;
    settings.GetTrivaneSettingsModel().SetEnabled(true);
    HandleModifiedOnLoad();
}

// Makes an input for each stored stream and a stream selection for each stored spectrum, then
// starts the replay and connects the inputs to the cube selection.
void SIFeature::LoadEDSInputOperations(SIFeatureContext& context)
{
    OperationNetwork& network = GetExperiment().GetOperationNetwork();
    for (const auto& [segment, stream] : context.spectrumStreams) {
        // A segment without a stream gets no entry at all. The test stands before the map access
        // because operator[] would insert a null one.
        if (!stream)
            continue;
        // Inserts the entry first and keeps a reference to it, so the operation is recorded as
        // soon as it exists.
        auto*& input = m_cubeGroup->edsInputs[segment];
        input = network.CreateOperation<EDSInputOperation>(*stream, segment);
    }
    for (const auto& [segment, spectrum] : context.spectra) {
        auto*& select = m_quantificationGroup->streamSelections[segment];
        select = network.CreateOperation<StreamSelectOperation>(spectrum);
    }
    FeedSegmentedSpectrumsToPipeline();
    // A segmented file restores which segments were switched on. Any other file gets each of its
    // inputs connected as selected.
    if (context.segmented)
        ConnectEDSInputOperations(context.selectedSegments);
    else
        ConnectAllEDSInputOperations();
}

// Rebuilds one detector chain for each stored selection: input, frame selection, levels, then a
// display that also receives the image from before the levels. Colour, selection state and
// blending come from the stored settings.
void SIFeature::LoadStemGroups(SIFeatureContext& context)
{
    Experiment& experiment = GetExperiment();
    OperationNetwork& network = experiment.GetOperationNetwork();
    auto& multi = m_quantificationSettings->GetMultiImageModel();
    for (const auto& selection : context.stemSelections) {
        StemInputOperationContext stored;
        stored.image = selection.image;
        stored.scanArea = selection.scanArea;
        stored.detectorType = selection.detector;
        stored.displayContext = selection.displayGroup.imageDisplayContext;
        stored.displayLevels = selection.displayGroup.levels;
        // A selection may carry no detector. It then goes by an empty name, and that name is also
        // used to look up its colour and blending.
        const std::string name = selection.detector ? selection.detector->GetName() : std::string{};
        const Types::ElementalMapId id{name, Types::ElementalMapType::StemDetector};
        const auto color = multi.HasImageContext(id) ? multi.GetColor(id) : SIFeatureDetail::g_white;

        // The empty group enters the list before its parts are made, so Release finds and removes
        // them if a later step throws.
        m_stemGroups.push_back(std::make_unique<StemDetectorGroup>(experiment));
        StemDetectorGroup& group = *m_stemGroups.back();
        group.input = network.CreateOperation<StemInputOperation>(stored);
        group.seriesSelect = network.CreateOperation<SeriesSelectOperation>();
        group.levels = network.CreateOperation<DisplayLevelsOperation>(selection.displayGroup.levels);
        group.display = experiment.CreateImageDisplay(m_colorMixGroup->imageBrowser, selection.displayGroup.imageDisplayContext);
        group.seriesSelect->Connect(group.input->SeriesOutput());
        group.levels->Connect(group.seriesSelect->GetImageOutput());
        group.display->Connect(group.levels->Output());
        group.display->ConnectRaw(group.seriesSelect->GetImageOutput());
        group.levels->colorLut.Set(Types::ColorLUT(color));
        // A negative stored frame number is raised to 0 before the conversion, which would
        // otherwise turn -1 into the largest unsigned value.
        group.seriesSelect->SelectNearestFrame(static_cast<unsigned int>(std::max(context.stemFrame, 0)));
        group.seriesSelect->Flush(true);
        // A detector that is switched on in the mix must have a stored blend record, and loading
        // fails without one. A detector that is off needs none.
        if (multi.HasImageContext(id) && multi.GetSelectionState(id)) {
            const auto blend = context.blendSettings.find(name);
            if (blend == context.blendSettings.end())
                throw std::out_of_range("invalid map<K, T> key");
            m_colorMixGroup->mix->Connect(group.levels->Output(), blend->second.mode, blend->second.factor);
        } else {
            // Connected with factor 0: the image adds nothing to the mix yet, but
            // OnMixStateChanged can bring it in later just by changing the factor.
            m_colorMixGroup->mix->Connect(group.levels->Output(), BlendMode{0}, 0.0);
        }
        group.display->CreateLabel(multi, name, Types::ElementalMapType::StemDetector, SIFeatureDetail::g_white, false);
    }
}

void SIFeature::LoadSegmentedView(SIFeatureContext& context)
{
    // Both the model and the stored display are needed; a model not taken goes with the context.
    if (!context.segmentedQuantificationSettingsModel || !context.segmentedSpectrumDisplayContext)
        return;
    // The model moves into the feature before the operation is made over it, because the operation
    // refers to the model and the context does not outlive the feature.
    m_segmentedSettings = std::move(context.segmentedQuantificationSettingsModel);
    auto* operation = GetExperiment().GetOperationNetwork().CreateOperation<SpectrumQuantificationOperation>(*m_segmentedSettings);
    SetupSegmentDisplayAndNetwork(operation, context);
    View().SetSegmented(true);
}

// An import has a colour mix and an EELS chain but no cube, quantification or component group, so
// HasEds is false for it. The colour mix is made before the build step, which places its display
// in the image browser.
SIFeature::SIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SIFeatureImportContext& context)
    : Feature(experiment, worker),
      QuantificationSettingsFeature(experiment, m_settingsTitle),
      m_quantificationSettings(std::make_unique<ImageQuantificationSettingsModel>(
          worker, Types::QuantificationSettingsType::SpectrumImage)),
      m_colorManager(SpectrumColorManager::DefaultSpectrumColors())
{
    if (!context.eelsSpectrumImage || !context.referenceImage)
        throw std::invalid_argument("An EELS import needs its spectrum image and its reference image.");
    try {
        m_colorMixGroup = std::make_unique<ColorMixGroup>(experiment, *m_quantificationSettings);
        BuildLaidOut([&] { BuildImport(context); });
    } catch (...) {
        Release();
        throw;
    }
}

void SIFeature::BuildImport(SIFeatureImportContext& context)
{
    Experiment& experiment = GetExperiment();
    OperationNetwork& network = experiment.GetOperationNetwork();
    auto& settings = *m_quantificationSettings;
    auto& multi = settings.GetMultiImageModel();
    const Types::ElementalMapId id{SIFeatureDetail::g_eelsSpectrumImageName, Types::ElementalMapType::StemDetector};
    m_eelsGroup = std::make_unique<EelsGroup>(experiment);
    m_eelsGroup->images.push_back(context.eelsSpectrumImage);
    m_eelsGroup->referenceImage = context.referenceImage;
    m_eelsGroup->quantification = network.CreateOperation<EelsImageQuantificationOperation>(settings);
    m_eelsGroup->spectrumImageInputs.push_back(nullptr);
    // A reference into the vector. It stays valid because nothing more is appended while this
    // method runs.
    auto*& input = m_eelsGroup->spectrumImageInputs.back();
    input = network.CreateOperation<EelsSpectrumImageInputOperation>(*context.eelsSpectrumImage, *context.referenceImage);
    multi.AddImageContext(id, SIFeatureDetail::g_white, true);
    m_eelsGroup->levels = network.CreateOperation<DisplayLevelsOperation>(DisplayLevelsSettings{});
    m_eelsGroup->levels->Connect(input->GetImageOutput());
    m_eelsGroup->display =
        experiment.CreateImageDisplay(m_colorMixGroup->imageBrowser, Conversion::String::FromUtf8(id.first), 0,
                                      *context.referenceImage, {Types::DisplayCapability{0}});
    m_eelsGroup->display->Connect(m_eelsGroup->levels->Output());
    m_eelsGroup->display->ConnectRaw(input->GetImageOutput());
    settings.CreateEelsElementSettings();
    ConnectEelsQuantification();
    // Only the two signals an import can answer are connected. There are no element or component
    // slots here, as ConnectSettings would add them.
    m_mixStateConnection = multi.ConnectMixStateChangedSignal(
        [this](const Types::ElementalMapId& changed, const bool& on) { OnMixStateChanged(changed, on); });
    m_colorConnection = multi.ConnectColorChangedSignal(
        [this](const Types::ElementalMapId& changed, const Imaging::rgb_type<unsigned char>& color) {
            OnColorChanged(changed, color);
        });
    // Once more, now with the feature listening (what a repeated id does is the model's business).
    multi.AddImageContext(id, SIFeatureDetail::g_white, true);
    // The reference image is the one picture of the import, so it enters the mix at full weight.
    // OnMixStateChanged switches it between 1 and 0 later.
    m_colorMixGroup->mix->Connect(m_eelsGroup->levels->Output(), BlendMode{0}, 1.0);
}

SIFeature::~SIFeature()
{
    Release();
}

// Serves the destructor and the catch blocks of the constructors, so any part may be missing and
// each one is tested. It works from the readers back to the sources and cuts the slots that
// capture the feature along the way.
void SIFeature::Release() noexcept
{
    Experiment& experiment = GetExperiment();
    // Replacing the handle cancels a pending UpdateElementSelection, which would otherwise run on
    // a feature that is being taken apart.
    m_elementSelectionWork = Threading::ScopedScheduledWork{};
    m_dataQualityConnection.disconnect();
    if (m_dataQualityCheck) {
        m_dataQualityCheck->Disconnect();
        experiment.RemoveOperation(m_dataQualityCheck);
        m_dataQualityCheck = nullptr;
    }
    m_dataQualityGate.reset();
    // TearDownSegmentedView can throw, and an exception that left this noexcept method would end
    // the program.
    try {
        TearDownSegmentedView();
    } catch (...) {
        // Every segment with an EDS input has its stream selection here: nothing to report.
    }
    if (m_quantificationGroup) {
        // The logic has to let go of the settings model before the feature destroys it.
        experiment.GetLogic().RemoveQuantificationSettings(m_quantificationSettings.get());
        for (auto& [segment, select] : m_quantificationGroup->streamSelections)
            if (select)
                experiment.RemoveOperation(select);
        m_quantificationGroup->streamSelections.clear();
    }
    if (m_cubeGroup) {
        for (auto& [segment, input] : m_cubeGroup->edsInputs)
            if (input)
                experiment.RemoveOperation(input);
        m_cubeGroup->edsInputs.clear();
    }
    // Drops the inputs of the mix in one go, before the levels operations behind them are removed
    // with their groups.
    if (m_colorMixGroup && m_colorMixGroup->mix)
        m_colorMixGroup->mix->Disconnect();
    // The displays of these groups live in the image browser, and the map sources belong to the
    // quantification and component operations, so the three lists are emptied before any of those
    // go.
    m_stemGroups.clear();
    m_elementMaps.clear();
    m_componentMaps.clear();
    // The slots from here on capture the feature and must end before its groups are gone.
    // Connections that were never made are covered too: disconnecting them does nothing.
    m_quantificationModeConnection.disconnect();
    m_elementSelectionConnection.disconnect();
    m_segmentsChangedConnection.disconnect();
    m_frameChangedConnection.disconnect();
    m_mixStateConnection.disconnect();
    m_colorConnection.disconnect();
    m_trivaneActiveConnection.disconnect();
    m_componentSelectionConnection.disconnect();
    m_dataSelection.reset();
    m_prefilteringCompleted.reset();
    m_savedEelsContexts.clear();
    m_eelsElementImages.clear();
    // Before the colour mix: an import's display lives in the image browser.
    m_eelsGroup.reset();
    // The quantification and the component operation both read the output of the filter in the
    // cube group, so the cube group goes last.
    m_colorMixGroup.reset();
    m_trivaneGroup.reset();
    m_quantificationGroup.reset();
    m_cubeGroup.reset();
}

// Connects the model signals that drive the feature. Each slot captures the feature; the
// connections are members that Release cuts. Both the live and the stored constructor call this
// before they add elements, so the slots are in place while the maps are made.
void SIFeature::ConnectSettings()
{
    auto& settings = *m_quantificationSettings;
    m_quantificationModeConnection = settings.GetQuantificationOptionsModel().ConnectQuantificationModeChangedSignal(
        [this](const Types::QuantificationMode& mode) { HandleQuantificationModeChanged(mode); });
    m_elementSelectionConnection = settings.GetPeriodicTableModel().ConnectElementSelectedChangedSignal(
        [this](const int& z, const bool& selected) { HandleElementSelectionChanged(z, selected); });
    auto& multi = settings.GetMultiImageModel();
    m_mixStateConnection = multi.ConnectMixStateChangedSignal(
        [this](const Types::ElementalMapId& id, const bool& on) { OnMixStateChanged(id, on); });
    m_colorConnection = multi.ConnectColorChangedSignal(
        [this](const Types::ElementalMapId& id, const Imaging::rgb_type<unsigned char>& color) { OnColorChanged(id, color); });
    auto& trivane = settings.GetTrivaneSettingsModel();
    m_trivaneActiveConnection = trivane.ConnectTrivaneActiveChanged([this](const bool& active) { OnTrivaneActiveChanged(active); });
    m_componentSelectionConnection = trivane.ConnectComponentSelectionChanged(
        [this](const int& index, const bool& selected) { OnTrivaneComponentSelectionChanged(index, selected); });
}

// Copies into the first integrated spectra feature found in the experiment. With none there, or
// with one that has no settings model, the request does nothing.
void SIFeature::CopyElementSettingsToIntegratedSpectra()
{
    const auto features = GetExperiment().GetFeatureNetwork().GetFeaturesOfType<IntegratedSpectraFeature>();
    if (features.empty())
        return;
    if (auto* model = features.front()->GetSpectrumQuantificationSettingsModel())
        model->CopyElementSettingsFrom(*m_quantificationSettings, Types::CopyElementLinesSettings::KeepLines);
}

// Gives each segment its own stream, input, spectrum and stream selection, and connects the inputs
// to the cube selection once they all exist. The quantification and cube groups must have been
// made before.
void SIFeature::CreateEDSInputOperations(const EdsSegmentSelection& segments, DataProcessing::IAcquisition& acquisition)
{
    Experiment& experiment = GetExperiment();
    OperationNetwork& network = experiment.GetOperationNetwork();
    for (const auto& [segment, name] : segments.segments) {
        SpectrumStream* stream = experiment.CreateSpectrumStream(nullptr);
        // A segment that is no detector-type id throws std::out_of_range here.
        auto source = acquisition.GetSource(Types::DetectorType(segment));
        // The map entry is made as null before the operation. A failing insertion can then not
        // strand an operation nobody knows of, and Release skips an entry that stayed null.
        m_cubeGroup->edsInputs[segment] = nullptr;
        auto*& input = m_cubeGroup->edsInputs[segment];
        input = network.CreateOperation<EDSInputOperation>(*stream, segment, source);
        Spectrum* spectrum = experiment.CreateSpectrum();
        m_quantificationGroup->streamSelections[segment] = nullptr;
        auto*& select = m_quantificationGroup->streamSelections[segment];
        select = network.CreateOperation<StreamSelectOperation>(spectrum);
        select->Connect(input->Output());
    }
    ConnectAllEDSInputOperations();
}

void SIFeature::CreateLiveEelsGroup(DataProcessing::IAcquisition& acquisition, int value, int channels,
                                    const Imaging::rectangle<double>& scanArea,
                                    const Imaging::size_2d<unsigned int>& frameSize, double dwellTime)
{
    const auto sources = acquisition.GetSources();
    // Checked before anything is made. Without a spectrometer the group stays null, HasEels is
    // false and no EELS maps are added.
    const bool spectrometer = std::any_of(sources.begin(), sources.end(), [](const auto& entry) {
        return SIFeatureDetail::IsEelsDetector(entry.first);
    });
    if (!spectrometer)
        return;
    Experiment& experiment = GetExperiment();
    OperationNetwork& network = experiment.GetOperationNetwork();
    m_eelsGroup = std::make_unique<EelsGroup>(experiment);
    m_eelsGroup->value = value;
    m_eelsGroup->quantification = network.CreateOperation<EelsImageQuantificationOperation>(*m_quantificationSettings);
    // The EELS images cover the scanned part of the frame and not the whole of it. A 512 x 512
    // frame with an area from 0.25 to 0.75 in both directions gives 256 x 256 pixels.
    const auto pixels = ScanSizeInPixels(scanArea, frameSize);
    const Imaging::size_2d<int> size{static_cast<int>(pixels.width), static_cast<int>(pixels.height)};
    for (const auto& [detector, source] : sources) {
        if (!SIFeatureDetail::IsEelsDetector(detector))
            continue;
        EelsSpectrumImage* image = experiment.CreateEelsSpectrumImage(channels, size, scanArea, frameSize, dwellTime);
        m_eelsGroup->images.push_back(image);
        // The type of the source decides the kind of input. It also decides what is quantified,
        // because Feed prefers image inputs whatever the order of the sources.
        if (std::dynamic_pointer_cast<Pipeline::SignalSlotSource>(source)) {
            m_eelsGroup->imageInputs.push_back(nullptr);
            m_eelsGroup->imageInputs.back() = network.CreateOperation<EELSImageInputOperation>(*image, source);
        } else {
            m_eelsGroup->spectrumImageInputs.push_back(nullptr);
            m_eelsGroup->spectrumImageInputs.back() = network.CreateOperation<EelsSpectrumImageInputOperation>(*image, source);
        }
    }
    m_quantificationSettings->CreateEelsElementSettings();
    ConnectEelsQuantification();
}

// Connects just one input, the one Feed picks; further spectrometers keep their images but do not
// reach the quantification. Without a group or an input nothing happens.
void SIFeature::ConnectEelsQuantification()
{
    if (IEelsSpectrumImageOutput* feed = m_eelsGroup ? m_eelsGroup->Feed() : nullptr)
        m_eelsGroup->quantification->Connect(*feed);
}

void SIFeature::CreateSTEMOperations(const std::set<Types::DetectorType>& detectors,
                                     DataProcessing::IAcquisition& acquisition,
                                     const Imaging::rectangle<double>& scanArea,
                                     const Imaging::size_2d<unsigned int>& frameSize)
{
    Experiment& experiment = GetExperiment();
    OperationNetwork& network = experiment.GetOperationNetwork();
    auto& multi = m_quantificationSettings->GetMultiImageModel();
    // The first detector in the order of the set starts visible in the colour mix, with factor 1.
    // The others are connected with factor 0 and can be switched on later.
    bool first = true;
    for (const auto& detector : detectors) {
        const std::string name = detector.GetName();
        multi.AddImageContext({name, Types::ElementalMapType::StemDetector}, SIFeatureDetail::g_white, first);
        auto group = std::make_unique<StemDetectorGroup>(experiment);
        Image* image = experiment.CreateImageSeries({});
        // A reduced area needs the input that is told the area and the frame size. For the full
        // frame the shorter form is enough.
        if (!SIFeatureDetail::IsFullFrame(scanArea))
            group->input = network.CreateOperation<StemInputOperation>(detector, acquisition, image, scanArea, frameSize);
        else
            group->input = network.CreateOperation<StemInputOperation>(detector, acquisition, image, 0L);
        group->seriesSelect = network.CreateOperation<SeriesSelectOperation>();
        group->levels = network.CreateOperation<DisplayLevelsOperation>(DisplayLevelsSettings{});
        group->display = experiment.CreateImageDisplay(
            m_colorMixGroup->imageBrowser, Conversion::String::FromUtf8(group->input->GetDetectorName()), 0, *image,
            {Types::DisplayCapability{0}, Types::DisplayCapability{13}});
        auto* stem = dynamic_cast<KELVO::IStemDetector*>(acquisition.GetDetector(detector));
        group->display->AddCapability(std::make_unique<GainOffsetCapability>(GetBackgroundWorker(), stem));
        group->display->AddCapability(std::make_unique<ScanLineCapability>(GetBackgroundWorker()));
        group->seriesSelect->Connect(group->input->SeriesOutput());
        // A live series follows its newest frame. A loaded one is set to its stored frame instead,
        // in LoadStemGroups.
        group->seriesSelect->TrackLastFrame();
        group->levels->Connect(group->seriesSelect->GetImageOutput());
        group->display->Connect(group->levels->Output());
        group->display->ConnectRaw(group->seriesSelect->GetImageOutput());
        // Until this line the group is a local variable, so an exception above removes the parts
        // made so far. From here on the feature holds it.
        m_stemGroups.push_back(std::move(group));
        const auto& added = *m_stemGroups.back();
        m_colorMixGroup->mix->Connect(added.levels->Output(), BlendMode{0}, first ? 1.0 : 0.0);
        added.display->CreateLabel(multi, name, Types::ElementalMapType::StemDetector, SIFeatureDetail::g_white, false);
        first = false;
    }
}

SpectrumColorManager* SIFeature::GetSpectrumColorManager()
{
    // A pointer into the colour mix group is valid only as long as that group, so it must not be
    // kept beyond Release.
    return m_colorMixGroup ? &m_colorMixGroup->colorManager : &m_colorManager;
}

QuantificationSettingsModel& SIFeature::GetQuantificationSettingsModel() const
{
    return *m_quantificationSettings;
}

void SIFeature::HandleModifiedOnLoad() const
{
    ShowRemovedLines();
}

// Runs its body once; later calls return at once, whatever their argument. The flag is set at the
// very end, so a call that throws can be repeated.
void SIFeature::InitializeCubeProcessing(bool updateCube)
{
    if (m_cubeProcessingInitialized)
        return;
    if (updateCube) {
        // Without frames there is no last frame: the cube keeps its range and is not saved
        // (an end of 0 - 1 would wrap round to the largest frame number).
        const unsigned int frames = GetNumberFramesInStream();
        if (frames > 0 && m_cubeGroup) {
            // Frame positions include both ends: ten frames give the range 0 to 9.
            m_cubeGroup->spectrumCube->SetFramePositions(Imaging::range<unsigned int>{0u, frames - 1});
            m_cubeGroup->spectrumCube->Save();
        }
    }
    CreateDataSelection();
    m_cubeProcessingInitialized = true;
}

SIFeature::SegmentSet SIFeature::CreateDataSelection()
{
    if (!m_cubeGroup)
        throw std::logic_error("A spectrum image without a cube has no data selection.");
    // The union of the segments with an input and those with a stream selection, since a stored
    // file may hold a spectrum for a segment without its stream.
    SegmentSet acquired;
    for (const auto& [segment, input] : m_cubeGroup->edsInputs)
        acquired.insert(segment);
    if (m_quantificationGroup)
        for (const auto& [segment, select] : m_quantificationGroup->streamSelections)
            acquired.insert(segment);
    const auto frames = m_cubeGroup->cubeSelect->GetFramePositions();
    const unsigned int count = GetNumberFramesInStream();
    const SegmentSet selected = m_cubeGroup->cubeSelect->GetSelectedSegments();
    // Built from the present state of the cube selection, so the inputs must be connected before.
    // A second call replaces the object, and the assignments below replace the connections to the
    // old one.
    m_dataSelection = std::make_unique<EdsDataSelection>(GetBackgroundWorker(), acquired, selected, frames.minimum,
                                                         frames.maximum, count);
    // Has to follow the assignment above, because the method returns without effect while there is
    // no data selection.
    UpdateFrameSelectionEnabledState();
    m_segmentsChangedConnection = m_dataSelection->ConnectSegmentsChanged([this](const SegmentSet& segments) {
        ApplySegmentSelection(segments);
        if (m_dataQualityCheck)
            m_dataQualityCheck->UpdateSegmentsSelection(segments);
    });
    m_frameChangedConnection = m_dataSelection->ConnectFrameChanged(
        [this](const Imaging::range<unsigned int>& range) { ApplyFrames(range); });
    View().SetDataSelection(m_dataSelection->Presenter());
    return acquired;
}

// Brings the frame selection in line with three conditions that change independently. It is
// therefore called after a change of quantification mode, after a change of component analysis and
// whenever the data selection is made anew.
void SIFeature::UpdateFrameSelectionEnabledState()
{
    if (!m_dataSelection)
        return;
    const auto& settings = *m_quantificationSettings;
    // Frames can be chosen only with component analysis inactive, in mode 0 (the one labelled int)
    // and with streams to select from. Mode 1 alone is enough to disable it.
    const bool enabled = !settings.GetTrivaneSettingsModel().IsActive() &&
                         settings.GetQuantificationOptionsModel().GetQuantificationMode() ==
                             Types::QuantificationMode{0} &&
                         HasSpectrumStreams();
    m_dataSelection->EnableFrameSelection(enabled);
}

void SIFeature::ConnectAllEDSInputOperations()
{
    for (auto& [segment, input] : m_cubeGroup->edsInputs)
        m_cubeGroup->cubeSelect->Connect(input->Output(), segment, true);
}

void SIFeature::ConnectEDSInputOperations(const SegmentSet& selected)
{
    // Inputs of segments that are not selected are connected as well, just marked as off, so that
    // a later SelectSegments on the cube selection can pick them.
    for (auto& [segment, input] : m_cubeGroup->edsInputs)
        m_cubeGroup->cubeSelect->Connect(input->Output(), segment, selected.count(segment) > 0);
}

void SIFeature::ApplySegmentSelection(const SegmentSet& segments)
{
    if (!m_dataSelection || !m_dataSelection->IsSelectionEnabled())
        throw std::runtime_error("Segment selection is disabled");
    // Selecting is switched off while the cube selection changes. A further change arriving in the
    // meantime meets the test above and throws instead of interleaving with this one.
    m_dataSelection->DisableSelection();
    m_cubeGroup->cubeSelect->SelectSegments(segments);
    m_dataSelection->EnableSelection();
}

// The STEM images show one frame and not a range, so they go to the end of it: for frames 3 to 7
// each series selects the frame nearest to 7, while the cube takes the whole range.
void SIFeature::ApplyFrames(const Imaging::range<unsigned int>& frames)
{
    for (const auto& group : m_stemGroups)
        group->seriesSelect->SelectNearestFrame(frames.maximum);
    m_cubeGroup->cubeSelect->SelectFrames(frames);
}

void SIFeature::SelectSegments(const SegmentSet& segments)
{
    if (!m_dataSelection)
        throw std::logic_error("The spectrum image has no data selection yet.");
    // Goes through the data selection and not straight to the cube selection, because the slot
    // made in CreateDataSelection also informs the data-quality check.
    m_dataSelection->ChangeSegmentSelection(segments);
}

SIFeature::SegmentSet SIFeature::GetSelectedSegments() const
{
    return m_cubeGroup ? m_cubeGroup->cubeSelect->GetSelectedSegments() : SegmentSet{};
}

SIFeature::SegmentSet SIFeature::GetAvailableSegments() const
{
    return m_dataSelection ? m_dataSelection->GetAcquiredSegments() : SegmentSet{};
}

unsigned int SIFeature::GetNumberFramesInStream() const
{
    // The stream of the first segment stands for all of them. Without a cube group or inputs the
    // count is 0, which InitializeCubeProcessing takes as having no last frame.
    if (!m_cubeGroup || m_cubeGroup->edsInputs.empty())
        return 0;
    // A live stream gets its storage with the first data: before that it holds no frames.
    const SpectrumStream& stream = m_cubeGroup->edsInputs.begin()->second->GetSpectrumStream();
    return stream.GetSpectrumStreamDataStorageSink() ? stream.GetMetadataFrameCount() : 0u;
}

unsigned int SIFeature::GetFrameEndPosition() const
{
    return m_dataSelection ? m_dataSelection->GetFrameEndPosition() : GetNumberFramesInStream();
}

// Stops the EDS inputs only. The operations stay in place and keep their results, and the STEM and
// EELS inputs are not touched.
void SIFeature::Disconnect()
{
    if (m_cubeGroup)
        for (auto& [segment, input] : m_cubeGroup->edsInputs)
            input->Disconnect();
}

SpectrumCube& SIFeature::GetSpectrumCube() const
{
    if (!m_cubeGroup)
        throw std::logic_error("The spectrum image has no spectrum cube.");
    return *m_cubeGroup->spectrumCube;
}

SpectrumCube& SIFeature::GetFilteredSpectrumCube() const
{
    if (!m_cubeGroup)
        throw std::logic_error("The spectrum image has no spectrum cube.");
    return *m_cubeGroup->filteredSpectrumCube;
}

// The cube selection's output, taken before the spectral filter. GetFilteredSpectrumImageOutput
// gives what leaves the quantification instead.
ISpectrumImageOutput& SIFeature::GetUnfilteredSpectrumImageOutput() const
{
    if (!m_cubeGroup)
        throw std::logic_error("The spectrum image has no spectrum cube.");
    return m_cubeGroup->cubeSelect->Output();
}

std::map<Types::EdsSegmentType, SpectrumStream*> SIFeature::GetSpectrumStreams() const
{
    std::map<Types::EdsSegmentType, SpectrumStream*> streams;
    if (m_cubeGroup)
        for (const auto& [segment, input] : m_cubeGroup->edsInputs)
            streams[segment] = &input->GetSpectrumStream();
    return streams;
}

bool SIFeature::HasSpectrumStreams() const
{
    return m_cubeGroup && !m_cubeGroup->edsInputs.empty();
}

ImageDisplay* SIFeature::GetColorMixDisplay() const
{
    return m_colorMixGroup ? m_colorMixGroup->colorMixDisplay : nullptr;
}

MultiImageDisplay* SIFeature::GetImageBrowser() const
{
    return m_colorMixGroup ? m_colorMixGroup->imageBrowser : nullptr;
}

MixOperation* SIFeature::GetMixOperation() const
{
    return m_colorMixGroup ? m_colorMixGroup->mix : nullptr;
}

// Sets the complete list of filters on offer, so calling it with false withdraws the Wiener filter
// again. The other two are offered in both cases.
void SIFeature::SetWienerFilterEnabled(bool enabled)
{
    using Types::ImageFilter;
    std::set<ImageFilter> filters{ImageFilter::GaussianBlur, ImageFilter::Average};
    if (enabled)
        filters.insert(ImageFilter::RadialWiener);
    m_quantificationSettings->GetQuantificationOptionsModel().SetAvailableImageFilters(filters);
}

// Turns an area in fractions into whole pixels. Each edge is rounded on its own and the size is
// the difference between the two edges.
Imaging::size_2d<unsigned int> SIFeature::ScanSizeInPixels(const Imaging::rectangle<double>& scanArea,
                                                           const Imaging::size_2d<unsigned int>& frameSize)
{
    const auto edge = [](unsigned int pixels, double fraction) {
        const double scaled = std::round(static_cast<double>(pixels) * fraction);
        if (!(scaled > 0.0))   // also a NaN fraction
            return 0u;
        // The limit is applied before the conversion, since converting a double too large for the
        // target type is undefined. With 512 pixels, a fraction of 1.2 scales to 614 and gives
        // 512, and -0.1 gives 0.
        return scaled >= pixels ? pixels : static_cast<unsigned int>(scaled);
    };
    // Subtracting rounded edges makes adjoining areas fit without a gap or an overlap. Of 101
    // pixels, 0 to 0.5 gives 51 and 0.5 to 1 gives 50, together 101. Edges in reverse order give 0
    // and do not wrap round.
    const auto span = [&](unsigned int pixels, double first, double last) {
        const unsigned int a = edge(pixels, first);
        const unsigned int b = edge(pixels, last);
        return b > a ? b - a : 0u;
    };
    return {span(frameSize.width, scanArea.left, scanArea.right),
            span(frameSize.height, scanArea.top, scanArea.bottom)};
}

// Both sides of the scan have to be within the limit, and a side exactly at the limit still counts
// as small enough. The same answer switches the quantification and the Wiener filter, and it is
// returned to the caller.
bool SIFeature::DisableLiveQuantificationIfNeeded(const Imaging::rectangle<double>& scanArea,
                                                  const Imaging::size_2d<unsigned int>& frameSize)
{
    const auto size = ScanSizeInPixels(scanArea, frameSize);
    const bool enabled = size.width <= LiveQuantificationLimit && size.height <= LiveQuantificationLimit;
    SetQuantificationEnabled(enabled);
    SetWienerFilterEnabled(enabled);
    return enabled;
}

bool SIFeature::IsEelsSupportedQuantificationMode() const
{
    return m_quantificationSettings->IsEelsQuantificationModeSupported();
}

bool SIFeature::IsEelsSupportedQuantificationMode(Types::QuantificationMode mode) const
{
    return m_quantificationSettings->IsEelsQuantificationModeSupported(mode);
}

// These texts end up in the labels of exported images, so changing one changes the names of
// exports. A mode outside 0 to 3 gives the default text and does not throw.
std::string SIFeature::QuantificationModeText(Types::QuantificationMode mode)
{
    switch (static_cast<int>(mode)) {
    case 0: return "int";
    case 1: return "net";
    case 2: return "at";
    case 3: return "wt";
    default: return "unknown type";
    }
}

bool SIFeature::HasEds() const
{
    return m_quantificationGroup != nullptr;
}

// The group's operation comes first. Without a group the separately held pointer is returned, and
// callers in this class test the result for null before they use it.
ImageQuantificationOperation* SIFeature::GetImageQuantificationOperation() const
{
    if (m_quantificationGroup)
        return m_quantificationGroup->quantification;
    return m_imageQuantification;
}

TrivaneOperation* SIFeature::GetTrivaneOperation() const
{
    return m_trivaneGroup ? m_trivaneGroup->trivane : nullptr;
}

// Makes the signal on demand, so a listener can connect to a feature whose constructor did not
// create one.
fastsignals::connection SIFeature::ConnectPrefilteringCompleted(fastsignals::function<void()> slot)
{
    if (!m_prefilteringCompleted)
        m_prefilteringCompleted = std::make_shared<fastsignals::signal<void()>>();
    return m_prefilteringCompleted->connect(std::move(slot));
}

void SIFeature::SetTrivaneModeEnabled(bool enabled)
{
    m_quantificationSettings->GetTrivaneSettingsModel().SetEnabled(enabled);
}

void SIFeature::SetQuantificationEnabled(bool enabled)
{
    if (auto* quantification = GetImageQuantificationOperation())
        quantification->SetQuantificationEnabled(enabled);
}

void SIFeature::SetNextQuantificationMode(Types::QuantificationMode mode)
{
    if (auto* quantification = GetImageQuantificationOperation())
        quantification->SetNextQuantificationMode(mode);
}

void SIFeature::SetupQuantNode(double offset, double dispersion)
{
    if (auto* quantification = GetImageQuantificationOperation())
        quantification->SetupQuantNode(offset, dispersion);
}

// --- element and component maps ---

std::pair<SIFeature::ElementMapGroup*, bool>
SIFeature::InsertMap(MapGroups& maps, const MapKey& key, IImageOutput& source, const std::wstring& name,
                     const std::string& id, int priority, const Imaging::rgb_type<unsigned char>& color,
                     const DisplayGroupContext* context)
{
    // A second map of an element keeps the first one: nothing new is made.
    if (const auto existing = maps.find(key); existing != maps.end())
        return {existing->second.get(), false};
    // Makes the group for a new map. The bool in the result tells the caller whether to connect
    // the map to the mix and to the quantification or to leave everything as it is. The group
    // stays a local variable until it is complete, so a failing step takes its parts away again.
    Experiment& experiment = GetExperiment();
    auto group = std::make_unique<ElementMapGroup>(experiment);
    group->source = &source;
    OperationNetwork& network = experiment.GetOperationNetwork();
    if (context) {
        // A copy, because the priority and perhaps the image are filled in below and the stored
        // context must stay unchanged.
        ImageDisplayContext display = context->imageDisplayContext;
        display.priority = priority;
        group->levels = network.CreateOperation<DisplayLevelsOperation>(context->levels);
        // A stored image is reused, so that the saved map is shown. Without one the map starts
        // with an empty image series, which is also written into the record the display is made
        // from.
        if (display.image) {
            group->image = display.image;
        } else {
            group->image = experiment.CreateImageSeries({});
            display.image = group->image;
        }
        group->display = experiment.CreateImageDisplay(m_colorMixGroup->imageBrowser, display);
    } else {
        group->levels = network.CreateOperation<DisplayLevelsOperation>(DisplayLevelsSettings{});
        group->image = experiment.CreateImageSeries({});
        group->display = experiment.CreateImageDisplay(
            m_colorMixGroup->imageBrowser, name, id, priority, *group->image,
            {Types::DisplayCapability{2}, ImageContext::ToDisplayCapability(key.second)});
    }
    group->levels->Connect(source);
    group->levels->colorLut.Set(Types::ColorLUT(color));
    group->display->Connect(group->levels->Output());
    // The display gets the source twice: coloured through the levels and untouched as raw data.
    group->display->ConnectRaw(source);
    // The returned pointer stays valid when other maps are added or removed, because the group
    // lives on the heap behind a unique_ptr. It ends with the erasure of this one entry.
    return {maps.emplace(key, std::move(group)).first->second.get(), true};
}

// Makes the map of one element and hooks it into the mix and the quantification. Without a
// quantification operation there is nothing to show, and an element that already has its map is
// left as it is.
void SIFeature::AddEdsElement(int z, const DisplayGroupContext* context)
{
    auto* quantification = GetImageQuantificationOperation();
    if (!quantification)
        return;
    const std::string symbol = Element::SymbolString(z);
    const Types::ElementalMapId id{symbol, Types::ElementalMapType::EdsElement};
    auto& multi = m_quantificationSettings->GetMultiImageModel();
    // An id the model already knows, for instance from a stored file, keeps its colour and state.
    // A new one starts white and switched on. This must come before the colour is read.
    if (!multi.HasImageContext(id))
        multi.AddImageContext(id, SIFeatureDetail::g_white, true);
    const auto color = multi.GetColor(id);
    IImageOutput& source = quantification->ElementalMapOutput(z);
    const auto [entry, added] = InsertMap(m_elementMaps, {z, Types::ElementalMapType::EdsElement}, source,
                                          Conversion::String::FromUtf8(symbol), symbol, z, color, context);
    if (!added)
        return;
    // The map is connected even when it is switched off. Its factor is then 0, and
    // OnMixStateChanged raises it later without connecting anything.
    m_colorMixGroup->mix->Connect(entry->levels->Output(), BlendMode{1}, multi.GetSelectionState(id) ? 1.0 : 0.0);
    entry->display->CreateLabel(multi, symbol, Types::ElementalMapType::EdsElement, color, false);
    // Last, once levels, display and mix are in place, so the quantification does not get to fill
    // an image whose display chain is incomplete.
    quantification->AddElement(z, entry->image, &source);
}

// The EELS counterpart of AddEdsElement. Its display id gets the suffix -EELS, so Fe and Fe-EELS
// can stand side by side in the browser. Whether the quantification mode supports EELS is not
// tested here.
void SIFeature::AddEelsElement(int z, const DisplayGroupContext* context)
{
    if (!m_eelsGroup || !m_eelsGroup->quantification)
        return;
    EelsImageQuantificationOperation& quantification = *m_eelsGroup->quantification;
    const std::string symbol = Element::SymbolString(z);
    const Types::ElementalMapId id{symbol, Types::ElementalMapType::EelsElement};
    auto& multi = m_quantificationSettings->GetMultiImageModel();
    if (!multi.HasImageContext(id))
        multi.AddImageContext(id, SIFeatureDetail::g_white, true);
    const auto color = multi.GetColor(id);
    IImageOutput& source = quantification.GetElementalOutput(z);
    const auto [entry, added] = InsertMap(m_elementMaps, {z, Types::ElementalMapType::EelsElement}, source,
                                          Conversion::String::FromUtf8(symbol), symbol + "-EELS", z, color, context);
    if (!added)
        return;
    m_colorMixGroup->mix->Connect(entry->levels->Output(), BlendMode{1}, multi.GetSelectionState(id) ? 1.0 : 0.0);
    entry->display->CreateLabel(multi, symbol, Types::ElementalMapType::EelsElement, color, false);
    quantification.AddElement(z, entry->image, &source);
}

// Handles the two element types. Another type, such as a component, is ignored without an error.
void SIFeature::AddElement(int z, Types::ElementalMapType type, const DisplayGroupContext* context)
{
    if (type == Types::ElementalMapType::EdsElement)
        AddEdsElement(z, context);
    else if (type == Types::ElementalMapType::EelsElement)
        AddEelsElement(z, context);
}

// Adds each kind of map the feature can make for the element at present: EDS with a quantification
// group, EELS with an EELS group in a mode that supports it.
void SIFeature::AddElement(int z, const DisplayGroupContext* context)
{
    if (m_quantificationGroup)
        AddEdsElement(z, context);
    if (m_eelsGroup && m_quantificationSettings->IsEelsQuantificationModeSupported())
        AddEelsElement(z, context);
}

void SIFeature::AddElements(const std::set<int>& elements)
{
    for (int z : elements)
        AddElement(z);
}

void SIFeature::AddInitialElements(const std::map<int, DisplayGroupContext>* eds,
                                   const std::map<int, DisplayGroupContext>* eels)
{
    // Finds the stored display of an element. Null means that there is none, and the map then gets
    // a fresh display with default levels.
    auto stored = [](const std::map<int, DisplayGroupContext>* maps, int z) -> const DisplayGroupContext* {
        if (!maps)
            return nullptr;
        const auto found = maps->find(z);
        return found == maps->end() ? nullptr : &found->second;
    };
    const bool eelsSupported = m_eelsGroup && m_quantificationSettings->IsEelsQuantificationModeSupported();
    for (int z : m_quantificationSettings->GetPeriodicTableModel().GetSelectedElements()) {
        AddEdsElement(z, stored(eds, z));
        if (eelsSupported)
            AddEelsElement(z, stored(eels, z));
    }
}

// Takes one map out of everything that refers to it and then destroys it. A map that does not
// exist is no error, so callers may ask for both types without looking first.
void SIFeature::RemoveElement(int z, Types::ElementalMapType type)
{
    const auto it = m_elementMaps.find({z, type});
    if (it == m_elementMaps.end())
        return;
    // The quantification was given the image of this map, so it has to forget the element before
    // the erasure below removes that image.
    if (type == Types::ElementalMapType::EdsElement) {
        if (auto* quantification = GetImageQuantificationOperation())
            quantification->RemoveElement(z);
    } else if (type == Types::ElementalMapType::EelsElement) {
        if (m_eelsGroup && m_eelsGroup->quantification)
            m_eelsGroup->quantification->RemoveElement(z);
    } else {
        throw std::runtime_error("Non element map type not supported.");
    }
    // The mix knows its input by the output of the levels operation, which is still needed for
    // this call and is gone after the erasure.
    if (m_colorMixGroup && m_colorMixGroup->mix)
        m_colorMixGroup->mix->Disconnect(it->second->levels->Output());
    m_elementMaps.erase(it);
}

void SIFeature::RemoveElement(int z)
{
    RemoveElement(z, Types::ElementalMapType::EdsElement);
    RemoveElement(z, Types::ElementalMapType::EelsElement);
}

void SIFeature::RemoveElements(const std::set<int>& elements)
{
    for (int z : elements)
        RemoveElement(z);
}

void SIFeature::RemoveAllElements()
{
    RemoveElements(m_quantificationSettings->GetPeriodicTableModel().GetSelectedElements());
}

// Shows one principal component as a map. Calling it again for the same index makes no second map:
// it only renews the model entry, the connection to the mix and the label.
void SIFeature::AddTrivaneComponent(int index)
{
    if (!m_trivaneGroup)
        return;
    const MapKey key{index, Types::ElementalMapType::Component};
    Experiment& experiment = GetExperiment();
    auto& trivaneSettings = m_quantificationSettings->GetTrivaneSettingsModel();
    const std::string name = trivaneSettings.GetComponentName(index);
    const auto color = trivaneSettings.GetComponentColor(index);
    auto& multi = m_quantificationSettings->GetMultiImageModel();
    // Components start switched off in the model, which matches the factor 0 they get in the mix
    // below.
    multi.AddImageContext({name, Types::ElementalMapType::Component}, color, false);
    if (m_componentMaps.count(key) == 0) {
        IImageOutput& source = m_trivaneGroup->trivane->ComponentMapOutput(index);
        auto group = std::make_unique<ElementMapGroup>(experiment);
        group->source = &source;
        group->levels = experiment.GetOperationNetwork().CreateOperation<DisplayLevelsOperation>(DisplayLevelsSettings{});
        group->image = experiment.CreateImageSeries({});
        group->display = experiment.CreateImageDisplay(
            m_colorMixGroup->imageBrowser, Conversion::String::FromUtf8(name), name, index, *group->image,
            {Types::DisplayCapability{2}, ImageContext::ToDisplayCapability(Types::ElementalMapType::Component)});
        group->levels->Connect(source);
        group->levels->colorLut.Set(Types::ColorLUT(color));
        group->display->Connect(group->levels->Output());
        group->display->ConnectRaw(source);
        m_componentMaps.emplace(key, std::move(group));
    }
    const auto it = m_componentMaps.find(key);
    if (it == m_componentMaps.end())
        throw std::out_of_range("invalid map<K, T> key");
    // With factor 0 the component appears in the browser but not yet in the mix. Switching it on
    // in the model raises the factor to 1.
    m_colorMixGroup->mix->Connect(it->second->levels->Output(), BlendMode{1}, 0.0);
    it->second->display->CreateLabel(multi, name, Types::ElementalMapType::Component, color, false);
}

void SIFeature::AddTrivaneComponents()
{
    const int count = m_quantificationSettings->GetTrivaneSettingsModel().GetComponentsCount();
    for (int i = 0; i < count; ++i)
        AddTrivaneComponent(i);
}

// The name that identifies the component in the model is looked up again by its index, so the
// component settings must still give the name it was added with.
void SIFeature::RemoveTrivaneComponent(int index)
{
    const auto it = m_componentMaps.find({index, Types::ElementalMapType::Component});
    if (it == m_componentMaps.end())
        return;
    const std::string name = m_quantificationSettings->GetTrivaneSettingsModel().GetComponentName(index);
    auto& multi = m_quantificationSettings->GetMultiImageModel();
    const Types::ElementalMapId id{name, Types::ElementalMapType::Component};
    if (multi.HasImageContext(id))
        multi.RemoveImageContext(id);
    if (m_colorMixGroup && m_colorMixGroup->mix)
        m_colorMixGroup->mix->Disconnect(it->second->levels->Output());
    m_componentMaps.erase(it);
}

void SIFeature::RemoveTrivaneComponents()
{
    const int count = m_quantificationSettings->GetTrivaneSettingsModel().GetComponentsCount();
    for (int i = 0; i < count; ++i)
        RemoveTrivaneComponent(i);
}

// Translates the id of a map as the settings model uses it into the operation that colours it.
// STEM images match by detector name, elements by type and symbol, and components by the name
// their index has now. Null means that the map is not shown, and callers then do nothing.
DisplayLevelsOperation* SIFeature::FindDisplayLevelOperation(const Types::ElementalMapId& id) const
{
    switch (id.second) {
    case Types::ElementalMapType::StemDetector:
        for (const auto& group : m_stemGroups)
            if (group->input->GetDetectorName() == id.first)
                return group->levels;
        // An import shows its reference image under "EELS Spectrum Image".
        return m_eelsGroup ? m_eelsGroup->levels : nullptr;
    case Types::ElementalMapType::EdsElement:
    case Types::ElementalMapType::EelsElement:
        for (const auto& [key, group] : m_elementMaps)
            if (key.second == id.second && Element::SymbolString(key.first) == id.first)
                return group->levels;
        return nullptr;
    case Types::ElementalMapType::Component:
        for (const auto& [key, group] : m_componentMaps)
            if (m_quantificationSettings->GetTrivaneSettingsModel().GetComponentName(key.first) == id.first)
                return group->levels;
        return nullptr;
    }
    return nullptr;
}

void SIFeature::CreateMultiImageDisplayLabel()
{
    if (!m_colorMixGroup || !m_colorMixGroup->colorMixDisplay)
        return;
    auto& settings = *m_quantificationSettings;
    m_colorMixGroup->colorMixDisplay->CreateLabel(settings.GetMultiImageModel(), settings.GetPeriodicTableModel(),
                                                  settings.GetEdsElementSettingsModel(),
                                                  settings.GetEelsElementSettingsModel(),
                                                  settings.GetTrivaneSettingsModel(), true);
}

void SIFeature::HandleElementSelectionChanged(int /*element*/, bool /*selected*/)
{
    // Replacing the handle cancels an update still pending: a burst of changes gives one update.
    m_elementSelectionWork = GetBackgroundWorker().Schedule([this] { UpdateElementSelection(); });
}

// Compares the maps with the periodic table and changes only the difference. With maps for 8 and
// 26 and a selection of 8 and 29, element 26 is removed, 29 is added and the map of 8 stays
// untouched.
void SIFeature::UpdateElementSelection()
{
    const std::set<int> selected = m_quantificationSettings->GetPeriodicTableModel().GetSelectedElements();
    // Collected first and removed afterwards, because removing erases from the map this loop walks
    // through. A set is used since an element with both an EDS and an EELS map turns up twice.
    std::set<int> gone;
    for (const auto& [key, group] : m_elementMaps)
        if (selected.count(key.first) == 0)
            gone.insert(key.first);
    // An element counts as new only if it has neither kind of map. One that lacks just its EELS
    // map is not completed here; UpdateEelsElementSelection does that when the mode changes.
    std::set<int> added;
    for (int z : selected)
        if (m_elementMaps.count({z, Types::ElementalMapType::EdsElement}) == 0 &&
            m_elementMaps.count({z, Types::ElementalMapType::EelsElement}) == 0)
            added.insert(z);
    for (int z : gone) {
        RemoveElement(z, Types::ElementalMapType::EdsElement);
        RemoveElement(z, Types::ElementalMapType::EelsElement);
    }
    const bool eelsSupported = m_eelsGroup && m_quantificationSettings->IsEelsQuantificationModeSupported();
    for (int z : added) {
        if (m_quantificationGroup)
            AddEdsElement(z);
        if (eelsSupported)
            AddEelsElement(z);
    }
}

// The frame selection depends on the mode with or without EELS. The EELS maps follow only if there
// is an EELS chain.
void SIFeature::HandleQuantificationModeChanged(Types::QuantificationMode mode)
{
    UpdateFrameSelectionEnabledState();
    if (m_eelsGroup)
        UpdateEelsElementSelection(mode);
}

// Takes the EELS maps away when the mode does not support them and brings them back, looking as
// before, when it does. Whether a map is present is read from its entry in the settings model.
void SIFeature::UpdateEelsElementSelection(Types::QuantificationMode mode)
{
    const bool supported = m_quantificationSettings->IsEelsQuantificationModeSupported(mode);
    auto& multi = m_quantificationSettings->GetMultiImageModel();
    for (int z : m_quantificationSettings->GetPeriodicTableModel().GetSelectedElements()) {
        const Types::ElementalMapId id{Element::SymbolString(z), Types::ElementalMapType::EelsElement};
        if (supported) {
            if (!multi.HasImageContext(id)) {
                // The entry is added as switched off and white. If the map was shown before, its
                // saved state and colour are put back a few lines below.
                multi.AddImageContext(id, SIFeatureDetail::g_white, false);
                AddEelsElement(z);
            }
            // Must follow AddEelsElement: the slots for colour and mix state look for the map's
            // levels operation, and without it a restored value would not reach the picture.
            if (const auto saved = m_savedEelsContexts.find(z); saved != m_savedEelsContexts.end()) {
                multi.SetSelectionState(id, saved->second.selected);
                multi.SetColor(id, saved->second.color);
            }
        } else if (multi.HasImageContext(id)) {
            // The first detour keeps what the map looked like; a later one does not overwrite it.
            m_savedEelsContexts.emplace(z, SavedEelsContext{multi.GetColor(id), multi.GetSelectionState(id)});
            RemoveElement(z, Types::ElementalMapType::EelsElement);
            multi.RemoveImageContext(id);
        }
    }
    // After the return the saved looks are used up. Clearing them lets the next detour save the
    // colours of that time.
    if (supported)
        m_savedEelsContexts.clear();
}

void SIFeature::OnColorChanged(const Types::ElementalMapId& id, const Imaging::rgb_type<unsigned char>& color)
{
    auto* levels = FindDisplayLevelOperation(id);
    if (!levels)
        return;
    // The table is set only if it differs, so a repeated signal with the same colour does not
    // change the levels again.
    const Types::ColorLUT table(color);
    if (levels->colorLut.Get() != table)
        levels->colorLut.Set(table);
}

// Switching a map off keeps it connected to the mix and sets its factor to 0, so switching it on
// again needs no new connection.
void SIFeature::OnMixStateChanged(const Types::ElementalMapId& id, bool on)
{
    auto* levels = FindDisplayLevelOperation(id);
    if (levels && m_colorMixGroup)
        m_colorMixGroup->mix->SetBlendFactor(levels->Output(), on ? 1.0 : 0.0);
}

// The output of the spectral filter goes to either the quantification or the component operation.
// The old reader is disconnected before the new one takes over, and the component maps exist only
// during the component phase.
void SIFeature::OnTrivaneActiveChanged(bool active)
{
    auto* quantification = GetImageQuantificationOperation();
    if (m_trivaneGroup && m_cubeGroup && quantification) {
        if (active) {
            quantification->Disconnect();
            m_trivaneGroup->trivane->Connect(m_cubeGroup->spectralFilter->Output());
            AddTrivaneComponents();
        } else {
            m_trivaneGroup->trivane->Disconnect();
            RemoveTrivaneComponents();
            quantification->Connect(m_cubeGroup->spectralFilter->Output());
            // The quantification was without input in the meantime, so a new result is asked for
            // explicitly after it is connected again.
            quantification->TriggerQuantification();
        }
    }
    // Outside the condition above, because the frame selection depends on the component state even
    // if one of the groups is missing.
    UpdateFrameSelectionEnabledState();
}

void SIFeature::OnTrivaneComponentSelectionChanged(int index, bool selected)
{
    if (selected)
        AddTrivaneComponent(index);
    else
        RemoveTrivaneComponent(index);
}

// The images still belong to their map groups. A pointer from this result ends with the removal of
// its element.
std::map<int, Image*> SIFeature::GetElementMaps(Types::ElementalMapType type) const
{
    std::map<int, Image*> maps;
    for (const auto& [key, group] : m_elementMaps)
        if (key.second == type)
            maps[key.first] = group->image;
    return maps;
}

ImageDisplay* SIFeature::GetDisplay(const Types::DetectorType& detector) const
{
    for (const auto& group : m_stemGroups)
        if (group->input->GetDetectorName() == detector.GetName())
            return group->display;
    return nullptr;
}

ImageDisplay* SIFeature::GetDisplay(int z, Types::ElementalMapType type) const
{
    const auto it = m_elementMaps.find({z, type});
    return it == m_elementMaps.end() ? nullptr : it->second->display;
}

// A detector that is not shown gives the default blend options and not an error, unlike
// GetDisplayGroupSettings, which throws.
std::pair<BlendMode, double> SIFeature::GetBlendMode(const Types::DetectorType& detector) const
{
    for (const auto& group : m_stemGroups)
        if (group->input->GetDetectorName() == detector.GetName())
            return m_colorMixGroup->mix->GetBlendOptions(group->levels->Output());
    return MixOperation::GetDefaultBlendOptions();
}

std::pair<BlendMode, double> SIFeature::GetBlendMode(int z, Types::ElementalMapType type) const
{
    // Components live in a map of their own, so the type first picks the container and then forms
    // part of the key.
    const auto& maps = type == Types::ElementalMapType::Component ? m_componentMaps : m_elementMaps;
    const auto it = maps.find({z, type});
    if (it == maps.end())
        return MixOperation::GetDefaultBlendOptions();
    return m_colorMixGroup->mix->GetBlendOptions(it->second->levels->Output());
}

// The colour mix's sources: the STEM groups this feature made, then the inputs a feature built
// over a cube alone registered itself.

std::vector<std::pair<StemInputOperation*, SeriesSelectOperation*>> SIFeature::StemInputs() const
{
    std::vector<std::pair<StemInputOperation*, SeriesSelectOperation*>> inputs;
    for (const auto& group : m_stemGroups)
        if (group->input)
            inputs.emplace_back(group->input, group->seriesSelect);
    inputs.insert(inputs.end(), m_stemInputs.begin(), m_stemInputs.end());
    return inputs;
}

std::vector<StemInputOperation*> SIFeature::GetStemInputOperations() const
{
    std::vector<StemInputOperation*> inputs;
    for (const auto& entry : StemInputs())
        inputs.push_back(entry.first);
    return inputs;
}

// An input may have no detector type. It is then skipped and not compared.
StemInputOperation* SIFeature::GetStemInputOperation(const Types::DetectorType& detector) const
{
    for (const auto& entry : StemInputs()) {
        const auto type = entry.first->GetDetector();
        if (type && *type == detector)
            return entry.first;
    }
    return nullptr;
}

SeriesSelectOperation* SIFeature::GetSeriesSelectOperation(const StemInputOperation& input) const
{
    for (const auto& entry : StemInputs())
        if (entry.first == &input)
            return entry.second;
    return nullptr;
}

// Registers operations the feature does not own: Release does not remove them, and they get no
// display or levels here. Both must exist for as long as the feature may list them.
void SIFeature::AddStemInput(StemInputOperation& input, SeriesSelectOperation& selection)
{
    m_stemInputs.emplace_back(&input, &selection);
}

// --- data quality -------------------------------------------------------------------------------

DataQualityWarningGate::DataQualityWarningGate(SpectraAcquireMode mode)
    : m_mode(static_cast<std::int32_t>(mode)), m_lastShown(Clock::SteadyNow())
{
}

// Decides whether a warning is shown, and remembers it only if it is. A message equal to the last
// one shown never passes, whatever the mode.
bool DataQualityWarningGate::Pass(const std::string& message)
{
    if (message == m_lastMessage)
        return false;
    switch (m_mode) {
    case 0: {
        // With an interval of 2 seconds and a gate made at 0: message A at 1 s is held back, A at
        // 2.5 s passes, B at 3 s is held back and B at 4.5 s passes. A message held back is not
        // stored for later; it has to be sent again.
        const auto now = Clock::SteadyNow();
        if (now - m_lastShown < LiveInterval)
            return false;
        m_lastMessage = message;
        m_lastShown = now;
        return true;
    }
    case 1:
        m_lastMessage = message;
        return true;
    default:
        return false;
    }
}

// Replaces the data-quality check with one over the given segments. Each segment must have a
// stream selection; if one has none, the new check is removed again and the feature is left
// without any.
void SIFeature::CreateExtractSegmentSpectraOperations(const SegmentSet& segments, SpectraAcquireMode mode)
{
    if (!m_quantificationGroup || !m_cubeGroup)
        throw std::logic_error("A spectrum image without quantification has no data-quality check.");
    Experiment& experiment = GetExperiment();
    // A check made before goes first: one check watches the segments.
    m_dataQualityConnection.disconnect();
    if (m_dataQualityCheck) {
        m_dataQualityCheck->Disconnect();
        experiment.RemoveOperation(m_dataQualityCheck);
        m_dataQualityCheck = nullptr;
    }
    m_dataQualityCheck = experiment.GetOperationNetwork().CreateOperation<SegmentDataQualityCheckOperation>(mode);
    try {
        m_dataQualityCheck->UpdateSegmentsSelection(m_cubeGroup->cubeSelect->GetSelectedSegments());
        // The listener is attached before the spectra are, so a warning raised while the segments
        // are being connected is not missed.
        ConnectToDataQualityWarning(mode);
        for (const auto& segment : segments) {
            const auto found = m_quantificationGroup->streamSelections.find(segment);
            if (found == m_quantificationGroup->streamSelections.end() || !found->second)
                throw std::out_of_range("invalid map<K, T> key");
            m_dataQualityCheck->Connect(found->second->Output(), segment);
        }
    } catch (...) {
        m_dataQualityConnection.disconnect();
        m_dataQualityCheck->Disconnect();
        experiment.RemoveOperation(m_dataQualityCheck);
        m_dataQualityCheck = nullptr;
        throw;
    }
}

void SIFeature::ConnectToDataQualityWarning(SpectraAcquireMode mode)
{
    if (!m_dataQualityCheck)
        throw std::logic_error("The spectrum image has no data-quality check.");
    // The gate starts its interval now: live, nothing is shown in the first 2 seconds.
    auto gate = std::make_shared<DataQualityWarningGate>(mode);
    m_dataQualityGate = gate;
    QuantificationSettingsModel* settings = m_quantificationSettings.get();
    // The slot owns a share of the gate and holds the plain settings pointer. That works because
    // Release cuts this connection while the settings model still exists.
    m_dataQualityConnection = m_dataQualityCheck->ConnectDataQualityWarningUpdateSignal(
        [gate, settings](const std::string& message) {
            if (gate->Pass(message))
                settings->SetDataQualityWarningMessage(message);
        });
}

SegmentDataQualityCheckOperation* SIFeature::GetDataQualityCheckOperation() const
{
    return m_dataQualityCheck;
}

// --- export ---------------------------------------------------------------------------------------

namespace SIFeatureDetail {

// Works on clones, so the export keeps its own overlays and later changes on the display do not
// reach them.
std::vector<std::shared_ptr<Overlay>> SharedOverlays(Display& display)
{
    std::vector<std::shared_ptr<Overlay>> overlays;
    for (auto& overlay : display.CloneOverlays())
        overlays.push_back(std::shared_ptr<Overlay>(std::move(overlay)));
    return overlays;
}

// Fills only the settings part of a display context, through a reference to its base. The other
// fields, such as the image and the priority, keep their default values.
std::optional<ImageDisplayContext> DisplaySettingsOf(ImageDisplay& display)
{
    ImageDisplayContext context;
    static_cast<ImageDisplaySettings&>(context) = display.GetImageDisplaySettings();
    return context;
}

} // namespace SIFeatureDetail

// The order is element maps, STEM images, then the colour mix if it has anything visible.
// Component maps do not appear as single images.
std::vector<ExportableImageDescriptor> SIFeature::GetExportableImageDescriptors()
{
    auto descriptors = GetMapsExportableImageDescriptors();
    for (auto& descriptor : GetStemExportableImageDescriptors())
        descriptors.push_back(std::move(descriptor));
    if (m_colorMixGroup && m_colorMixGroup->mix && m_colorMixGroup->mix->IsDataVisible())
        descriptors.push_back(GetColorMixExportableImageDescriptor());
    return descriptors;
}

std::vector<ExportableImageDescriptor> SIFeature::GetMapsExportableImageDescriptors() const
{
    const std::string mode =
        QuantificationModeText(m_quantificationSettings->GetQuantificationOptionsModel().GetQuantificationMode());
    std::vector<ExportableImageDescriptor> descriptors;
    for (const auto& [key, map] : m_elementMaps) {
        if (!map->display || !map->levels || !map->source)
            continue;
        ExportableImageDescriptor descriptor;
        DisplayGroupSettings settings;
        settings.levels = map->levels->GetDisplayLevelsSettings();
        settings.display = SIFeatureDetail::DisplaySettingsOf(*map->display);
        // The source is the map before its display levels. The levels travel beside it as
        // settings, so the receiver has both the values and the way they were shown.
        descriptor.sources.push_back(ExportableImageSource{map->source, std::move(settings)});
        descriptor.kind = 0;
        descriptor.display = map->display;
        descriptor.overlays = SIFeatureDetail::SharedOverlays(*map->display);
        // The label joins the display name, a mark for EELS and the mode. A display labelled Fe
        // with capability 15 in mode 2 becomes Fe-EELS-at, and without the capability Fe-at.
        std::wstring name = map->display->GetLabel();
        if (map->display->HasCapability(Types::DisplayCapability{15}))
            name += L"-EELS";
        descriptor.label = name + L"-" + Conversion::String::FromUtf8(mode);
        descriptors.push_back(std::move(descriptor));
    }
    return descriptors;
}

std::vector<ExportableImageDescriptor> SIFeature::GetStemExportableImageDescriptors() const
{
    std::vector<ExportableImageDescriptor> descriptors;
    for (const auto& group : m_stemGroups) {
        if (!group->display || !group->levels || !group->seriesSelect)
            continue;
        ExportableImageDescriptor descriptor;
        DisplayGroupSettings settings;
        settings.levels = group->levels->GetDisplayLevelsSettings();
        settings.display = SIFeatureDetail::DisplaySettingsOf(*group->display);
        // Here the source is the frame chosen at the moment, taken before the levels. The label
        // gets no mode, as a detector image does not depend on the quantification.
        descriptor.sources.push_back(ExportableImageSource{&group->seriesSelect->GetImageOutput(), std::move(settings)});
        descriptor.kind = 1;
        descriptor.display = group->display;
        descriptor.overlays = SIFeatureDetail::SharedOverlays(*group->display);
        descriptor.label = group->display->GetLabel();
        descriptors.push_back(std::move(descriptor));
    }
    return descriptors;
}

// Describes the mix through its single sources: STEM images first, then element maps, each with
// its levels and its blending. Sources with factor 0 are listed too, so the receiver has to go by
// the blend settings.
ExportableImageDescriptor SIFeature::GetColorMixExportableImageDescriptor() const
{
    if (!m_colorMixGroup || !m_colorMixGroup->colorMixDisplay || !m_colorMixGroup->mix)
        throw std::logic_error("The spectrum image has no colour mix.");
    const MixOperation& mix = *m_colorMixGroup->mix;
    ExportableImageDescriptor descriptor;
    descriptor.kind = 1;
    descriptor.display = m_colorMixGroup->colorMixDisplay;
    descriptor.overlays = SIFeatureDetail::SharedOverlays(*m_colorMixGroup->colorMixDisplay);
    descriptor.label = L"ColorMix-" + Conversion::String::FromUtf8(QuantificationModeText(
                                          m_quantificationSettings->GetQuantificationOptionsModel().GetQuantificationMode()));
    for (const auto& group : m_stemGroups) {
        if (!group->display || !group->levels || !group->seriesSelect)
            continue;
        DisplayGroupSettings settings;
        settings.levels = group->levels->GetDisplayLevelsSettings();
        settings.display = SIFeatureDetail::DisplaySettingsOf(*group->display);
        settings.blend = mix.GetBlendSettings(group->levels->Output());
        descriptor.sources.push_back(ExportableImageSource{&group->seriesSelect->GetImageOutput(), std::move(settings)});
    }
    for (const auto& [key, map] : m_elementMaps) {
        if (!map->levels || !map->source)
            continue;
        DisplayGroupSettings settings;
        settings.levels = map->levels->GetDisplayLevelsSettings();
        settings.blend = mix.GetBlendSettings(map->levels->Output());
        descriptor.sources.push_back(ExportableImageSource{map->source, std::move(settings)});
    }
    return descriptor;
}

// --- life cycle and accessors -----------------------------------------------------------------------

void SIFeature::Stop()
{
    // A running computation is cancelled first and the input cut after that. The operation and its
    // maps stay, so the results reached so far remain on display.
    if (!m_quantificationGroup || !m_quantificationGroup->quantification)
        return;
    m_quantificationGroup->quantification->GetNode().CancelQuantification();
    m_quantificationGroup->quantification->Disconnect();
}

// Tells the quantification which part of the frame was scanned and how many pixels it has. Without
// a quantification it does nothing, but with one it needs a STEM input that has an image.
void SIFeature::SetScanParameters(const Imaging::rectangle<double>& scanArea)
{
    if (!m_quantificationGroup || !m_quantificationGroup->quantification)
        return;
    const auto inputs = StemInputs();
    if (inputs.empty() || !inputs.front().first || !inputs.front().first->GetImage())
        throw std::logic_error("The spectrum image has no STEM image to take the scan size from.");
    // A STEM image without frames (an acquisition stopped before its first scan) has no size to
    // give: the spectrum image's own cube gives it (without it the node keeps the scan it has).
    Imaging::size_2d<int> size{};
    if (inputs.front().first->GetImage()->GetFrameCount() == 0) {
        SpectrumCube& cube = GetSpectrumCube();
        if (!cube.HasData())
            return;
        size = cube.GetSize();
    } else {
        size = inputs.front().first->GetImage()->GetImageSize();
    }
    // Sizes are signed here and unsigned in the node. A negative side becomes 0; converted
    // directly, -1 would turn into 4294967295.
    m_quantificationGroup->quantification->GetNode().SetScanArea(
        scanArea, Imaging::size_2d<std::uint32_t>{static_cast<std::uint32_t>(std::max(size.width, 0)),
                                                  static_cast<std::uint32_t>(std::max(size.height, 0))});
}

void SIFeature::FeedSegmentedSpectrumsToPipeline()
{
    if (m_quantificationGroup)
        for (auto& [segment, selection] : m_quantificationGroup->streamSelections)
            // Only stored spectra have something to replay; live ones follow their streams.
            if (selection && selection->IsReplaying())
                selection->Start();
}

ImageDisplaySettings SIFeature::GetColorMixDisplaySettings() const
{
    if (!m_colorMixGroup || !m_colorMixGroup->colorMixDisplay)
        throw std::logic_error("The spectrum image has no colour mix.");
    return m_colorMixGroup->colorMixDisplay->GetImageDisplaySettings();
}

ISpectrumImageOutput& SIFeature::GetSpectrumImageOutput() const
{
    ImageQuantificationOperation* quantification = GetImageQuantificationOperation();
    if (!quantification)
        throw std::runtime_error("unable to return spectrum image output");
    return quantification->SpectrumImageOutput();
}

// Gives the output of the quantification, so it throws when there is none, even though the
// spectral filter itself may exist.
ISpectrumImageOutput& SIFeature::GetFilteredSpectrumImageOutput() const
{
    return GetSpectrumImageOutput();
}

DataProcessing::IEdsImageQuantificationNode* SIFeature::GetQuantNode() const
{
    if (!m_quantificationGroup || !m_quantificationGroup->quantification)
        return nullptr;
    return &m_quantificationGroup->quantification->GetNode();
}

std::vector<SeriesSelectOperation*> SIFeature::GetImageSelectionOperations() const
{
    std::vector<SeriesSelectOperation*> selections;
    for (const auto& [input, selection] : StemInputs())
        selections.push_back(selection);
    return selections;
}

// Finds the frame selection by the identity of the image. A null image matches nothing and ends in
// the exception, unlike the overload for an input, which returns null.
SeriesSelectOperation* SIFeature::GetSeriesSelectOperation(const Image* image) const
{
    for (const auto& [input, selection] : StemInputs())
        if (input && image && input->GetImage() == image)
            return selection;
    throw std::runtime_error("Stem operation not found for image");
}

std::vector<Types::DetectorType> SIFeature::GetActiveDetectors() const
{
    std::vector<Types::DetectorType> detectors;
    for (const auto& [input, selection] : StemInputs())
        if (input)
            if (const auto detector = input->GetDetector())
                detectors.push_back(*detector);
    return detectors;
}

// Compares addresses, not contents. The output is first converted to the common base type, so that
// both pointers refer to the same part of the object.
ImageDisplay* SIFeature::GetImageDisplay(const IOutput* output) const
{
    if (!output)
        return nullptr;
    for (const auto& group : m_stemGroups)
        if (group->seriesSelect && static_cast<const IOutput*>(&group->seriesSelect->GetImageOutput()) == output)
            return group->display;
    return nullptr;
}

std::map<Types::EdsSegmentType, Spectrum*> SIFeature::GetSpectrums() const
{
    std::map<Types::EdsSegmentType, Spectrum*> spectra;
    if (m_quantificationGroup)
        for (const auto& [segment, selection] : m_quantificationGroup->streamSelections)
            if (selection)
                spectra[segment] = selection->GetSpectrum();
    return spectra;
}

// The first STEM input speaks for the whole scan. Without one the full frame is assumed, so
// IsScanAreaReduced is then false.
Imaging::rectangle<double> SIFeature::GetScanArea() const
{
    const auto inputs = StemInputs();
    if (inputs.empty() || !inputs.front().first)
        return {0.0, 0.0, 1.0, 1.0};
    return inputs.front().first->GetScanArea();
}

bool SIFeature::IsScanAreaReduced() const
{
    return !SIFeatureDetail::IsFullFrame(GetScanArea());
}

// Looks for the axis in a fixed order: a default one without quantification, the cube's own
// without inputs, and otherwise one from the streams.
EnergyAxis SIFeature::GetEnergyAxis() const
{
    if (!m_quantificationGroup)
        return EnergyAxis{};
    if (!m_cubeGroup)
        throw std::runtime_error("Can not find EdsInputOperations or SpectrumCube");
    if (m_cubeGroup->edsInputs.empty()) {
        if (!m_cubeGroup->spectrumCube)
            throw std::runtime_error("Can not find EdsInputOperations or SpectrumCube");
        return m_cubeGroup->spectrumCube->GetEnergyAxis();
    }
    // A stream whose detectors are all off is passed over as long as another has one enabled. If
    // none has, the first stream is used after all, so the caller gets an axis in any case.
    for (const auto& [segment, input] : m_cubeGroup->edsInputs)
        if (input && input->GetSpectrumStream().HasEnabledDetector())
            return input->GetSpectrumStream().GetEnergyAxis();
    return m_cubeGroup->edsInputs.begin()->second->GetSpectrumStream().GetEnergyAxis();
}

// --- segmented spectrum view -------------------------------------------------------------------------

SpectrumQuantificationOperation* SIFeature::CreateSegmentedQuantificationOperation()
{
    auto& settings = *m_quantificationSettings;
    // The segmented view works on a model of its own, started from the feature's present settings,
    // so changes made there do not reach the element maps. An earlier operation refers to the
    // model replaced here and must be gone by now.
    m_segmentedSettings = std::make_unique<SpectrumQuantificationSettingsModel>(
        settings.GetPeriodicTableModel().GetPeriodicTable(), settings.GetEdsElementSettingsModel().GetElementSettings(),
        settings.GetQuantificationOptionsModel(), GetBackgroundWorker());
    return GetExperiment().GetOperationNetwork().CreateOperation<SpectrumQuantificationOperation>(*m_segmentedSettings);
}

// Returns true if the view already exists and the caller has nothing left to do. Otherwise it
// takes the given operation, or makes one for null, connects its signals and returns false, which
// tells the caller to wire the display.
bool SIFeature::CreateSegmentedQuantificationOperation(SpectrumQuantificationOperation* operation)
{
    if (m_segmentedDisplay)
        return true;
    m_segmentedQuantification = operation ? operation : CreateSegmentedQuantificationOperation();
    ConnectSpectraTagsChanged(m_segmentedQuantification);
    ConnectSpectrumCompositionChanged(m_segmentedQuantification);
    return false;
}

void SIFeature::ConnectSpectraTagsChanged(SpectrumQuantificationOperation* operation)
{
    if (operation)
        m_segmentedTagsConnection = operation->ConnectSpectraTagsChanged([this] { OnSpectraTagsChanged(); });
}

void SIFeature::ConnectSpectrumCompositionChanged(SpectrumQuantificationOperation* operation)
{
    if (!operation)
        return;
    // The slot passes compositions on to the experiment's log display. It captures the feature, so
    // TearDownSegmentedView cuts it before the operation goes.
    m_segmentedCompositionConnection = operation->ConnectSpectrumCompositionChanged(
        [this](const Imaging::Brix::Composition& composition, const std::wstring& name) {
            GetExperiment().GetLogDisplay().HandleSpectrumCompositionChanged(composition, name);
        });
}

void SIFeature::WireSegmentedView(const SpectrumDisplaySettingsContext* stored)
{
    Experiment& experiment = GetExperiment();
    m_segmentedDisplay = stored ? experiment.CreateSpectrumDisplay(*stored)
                                : experiment.CreateSpectrumDisplay(m_plotTitle, 0, false, m_segmentedSettings.get());
    View().SetSegmentSpectraShown(true);
    if (!m_quantificationGroup)
        return;
    // Channels are numbered without gaps in segment order, skipping segments without a selection.
    // The quantification and the display use the same number, and TearDownSegmentedView counts in
    // segment order again, so the two loops have to be kept in step.
    int channel = 0;
    for (auto& [segment, selection] : m_quantificationGroup->streamSelections) {
        if (!selection)
            continue;
        m_segmentedQuantification->Connect(selection->Output(), channel);
        m_segmentedDisplay->Connect(channel, m_segmentedQuantification->Output(channel));
        ++channel;
    }
}

void SIFeature::SetupSegmentDisplayAndNetwork(SpectrumQuantificationOperation* operation)
{
    if (CreateSegmentedQuantificationOperation(operation))
        return;
    WireSegmentedView(nullptr);
}

void SIFeature::SetupSegmentDisplayAndNetwork(SpectrumQuantificationOperation* operation, SIFeatureContext& context)
{
    // Throws if the record has no stored display; LoadSegmentedView checks for it before it comes
    // here. The display is made not closable before it is created from this record, as the feature
    // keeps a plain pointer to it.
    auto& stored = context.segmentedSpectrumDisplayContext.value();
    stored.closable = false;
    if (CreateSegmentedQuantificationOperation(operation))
        return;
    WireSegmentedView(&stored);
}

// Showing a view that is already there only refreshes the export tags. Hiding removes the
// operation, so the tags set at the end are then empty.
void SIFeature::ShowSegmentSpectra(bool show)
{
    if (show) {
        // Each new view starts from a fresh copy of the feature's settings.
        if (!m_segmentedDisplay)
            SetupSegmentDisplayAndNetwork(CreateSegmentedQuantificationOperation());
    } else {
        m_segmentedTagsConnection.disconnect();
        TearDownSegmentedView();
        View().SetSegmentSpectraShown(false);
    }
    View().SetSpectraExportTags(GetSpectraExportTags());
}

// Undoes WireSegmentedView: channels first, then the signals, the operation and the display. It
// may be called without a view, which makes it usable from Release. A segment with an input but no
// stream selection makes it throw.
void SIFeature::TearDownSegmentedView()
{
    m_segmentedTagsConnection.disconnect();
    if (m_segmentedDisplay) {
        int channel = 0;
        if (m_cubeGroup && m_quantificationGroup && m_segmentedQuantification)
            for (const auto& [segment, input] : m_cubeGroup->edsInputs) {
                const auto found = m_quantificationGroup->streamSelections.find(segment);
                if (found == m_quantificationGroup->streamSelections.end() || !found->second)
                    throw std::out_of_range("invalid map<K, T> key");
                // The display lets go of its channel before the quantification loses the spectrum
                // behind it.
                m_segmentedDisplay->Disconnect(channel, m_segmentedQuantification->Output(channel));
                m_segmentedQuantification->Disconnect(found->second->Output());
                ++channel;
            }
    }
    m_segmentedCompositionConnection.disconnect();
    Experiment& experiment = GetExperiment();
    // The member is null by the time the removal runs, so nothing reached during the removal finds
    // the old pointer, and a second call skips this step.
    if (m_segmentedQuantification)
        experiment.RemoveOperation(std::exchange(m_segmentedQuantification, nullptr));
    if (m_segmentedDisplay)
        experiment.RemoveDisplay(std::exchange(m_segmentedDisplay, nullptr));
}

void SIFeature::RemoveSegmentDisplayAndNetwork()
{
    TearDownSegmentedView();
}

void SIFeature::OnExperimentFileSizeReduced()
{
    RemoveSegmentDisplayAndNetwork();
}

void SIFeature::OnSpectraTagsChanged()
{
    View().SetSpectraExportTags(GetSpectraExportTags());
}

std::vector<std::wstring> SIFeature::GetSpectraExportTags() const
{
    return m_segmentedQuantification ? m_segmentedQuantification->GetSpectraExportTags() : std::vector<std::wstring>{};
}

void SIFeature::ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings)
{
    if (m_segmentedQuantification)
        m_segmentedQuantification->ExportSpectraCompositionAndLines(settings);
}

// The model outlives the view it was made for: hiding the view keeps it. The next view replaces
// it, and references obtained here end at that point.
SpectrumQuantificationSettingsModel& SIFeature::GetSegmentedSpectrumQuantificationSettingsModel() const
{
    if (!m_segmentedSettings)
        throw std::logic_error("The segmented spectrum view has not been made.");
    return *m_segmentedSettings;
}

DisplayGroupSettings SIFeature::GetDisplayGroupSettings(const Types::DetectorType& detector) const
{
    for (const auto& group : m_stemGroups) {
        // Comparing with an input that has no detector counts as different, so such an input is
        // skipped.
        if (!group->input || group->input->GetDetector() != detector)
            continue;
        DisplayGroupSettings settings;
        if (group->levels)
            settings.levels = group->levels->GetDisplayLevelsSettings();
        if (group->display)
            settings.display = SIFeatureDetail::DisplaySettingsOf(*group->display);
        return settings;
    }
    throw std::runtime_error("Stem detector does not exist.");
}

// Throws for a map that does not exist, while GetDisplay and GetBlendMode answer the same case
// with null or a default.
DisplayGroupSettings SIFeature::GetDisplayGroupSettings(int z, Types::ElementalMapType type) const
{
    const auto& maps = type == Types::ElementalMapType::Component ? m_componentMaps : m_elementMaps;
    const auto it = maps.find({z, type});
    if (it == maps.end())
        throw std::runtime_error("Element does not exist.");
    DisplayGroupSettings settings;
    if (it->second->levels)
        settings.levels = it->second->levels->GetDisplayLevelsSettings();
    if (it->second->display)
        settings.display = SIFeatureDetail::DisplaySettingsOf(*it->second->display);
    return settings;
}

// --- the EELS chain ------------------------------------------------------------------------------------

bool SIFeature::HasEels() const
{
    return m_eelsGroup != nullptr;
}

IEelsSpectrumImageOutput* SIFeature::GetEelsSpectrumImageOutput() const
{
    return m_eelsGroup ? m_eelsGroup->Feed() : nullptr;
}

// The index counts within one kind of input. As soon as there is an image input, the
// spectrum-image inputs cannot be reached here, in line with the preference of Feed.
IEelsSpectrumImageOutput& SIFeature::GetEelsSpectrumImageOutputAt(int index) const
{
    if (!m_eelsGroup || index < 0)
        throw std::out_of_range("invalid vector subscript");
    // The sign was tested above; a negative index converted to size_t would become a huge number.
    // The range is then checked against the list in use, so an index equal to its size throws.
    const auto at = static_cast<std::size_t>(index);
    if (!m_eelsGroup->imageInputs.empty()) {
        if (at >= m_eelsGroup->imageInputs.size())
            throw std::out_of_range("invalid vector subscript");
        return m_eelsGroup->imageInputs[at]->Output();
    }
    if (at >= m_eelsGroup->spectrumImageInputs.size())
        throw std::out_of_range("invalid vector subscript");
    return m_eelsGroup->spectrumImageInputs[at]->Output();
}

EelsSpectrumImage* SIFeature::GetEelsSpectrumImage() const
{
    return m_eelsGroup && !m_eelsGroup->images.empty() ? m_eelsGroup->images.front() : nullptr;
}

Image* SIFeature::GetEelsReferenceImage() const
{
    return m_eelsGroup ? m_eelsGroup->referenceImage : nullptr;
}

int SIFeature::GetEelsSIImageCount() const
{
    if (!m_eelsGroup)
        throw std::logic_error("The spectrum image has no EELS part.");
    return static_cast<int>(m_eelsGroup->images.size());
}

EelsImageQuantificationOperation* SIFeature::GetEelsImageQuantificationOperation() const
{
    return m_eelsGroup ? m_eelsGroup->quantification : nullptr;
}

// Replaces the EELS chain with one over the given image. The old maps go first because their
// sources belong to the old quantification, and new maps are made at the end if the mode supports
// EELS.
void SIFeature::ImportEelsCube(EelsSpectrumImage* image)
{
    if (!image)
        throw std::invalid_argument("No EELS spectrum image to import.");
    Experiment& experiment = GetExperiment();
    OperationNetwork& network = experiment.GetOperationNetwork();
    // The EELS maps of the old chain go with it.
    for (int z : m_quantificationSettings->GetPeriodicTableModel().GetSelectedElements())
        RemoveElement(z, Types::ElementalMapType::EelsElement);
    // Built aside and moved in only when it is complete. If making it fails, the local group
    // cleans up its own operations and the old chain stays; the assignment below is what destroys
    // the old one.
    auto group = std::make_unique<EelsGroup>(experiment);
    group->images.push_back(image);
    group->spectrumImageInputs.push_back(nullptr);
    group->spectrumImageInputs.back() = network.CreateOperation<EelsSpectrumImageInputOperation>(*image);
    group->quantification =
        network.CreateOperation<EelsImageQuantificationOperation>(*m_quantificationSettings, m_eelsElementImages);
    m_eelsGroup = std::move(group);
    m_quantificationSettings->CreateEelsElementSettings();
    ConnectEelsQuantification();
    // The colour-mix legend follows the colours of the new EELS element settings.
    if (ImageDisplay* colorMix = GetColorMixDisplay())
        colorMix->ConnectToElementColorChanged(m_quantificationSettings->GetEelsElementSettingsModel());
    // The saved colours and states belong to maps of the old chain, so they must not be put on the
    // new ones at the next change of mode.
    m_savedEelsContexts.clear();
    if (m_quantificationSettings->IsEelsQuantificationModeSupported())
        for (int z : m_quantificationSettings->GetPeriodicTableModel().GetSelectedElements())
            AddEelsElement(z);
}

// The order matters: a running computation is cancelled, the results of the old options are reset,
// and only then do the new options arrive, so nothing computes across the change.
void SIFeature::TakeQuantificationOptions(const QuantificationOptionsModel& source)
{
    if (ImageQuantificationOperation* quantification = GetImageQuantificationOperation())
        quantification->GetNode().CancelQuantification();
    m_quantificationSettings->ResetQuantificationState();
    m_quantificationSettings->GetQuantificationOptionsModel().CopyQuantificationSettings(source);
}

AnnotationOverlay* SIFeature::AddIntegrationShapeOverlay(Annotation& shape, bool notify)
{
    ImageDisplay* display = GetColorMixDisplay();
    if (!display)
        throw std::logic_error("The spectrum image has no colour mix to show the shape on.");
    return display->AddIntegrationShapeOverlay(shape, notify);
}

// Returns the position in the list of STEM groups, or the number of groups if the detector is not
// there. With three groups a result of 3 means not found, so callers must compare before they use
// it as an index.
std::size_t SIFeature::GetStemDetectorGroup(const Types::DetectorType& detector) const
{
    std::size_t position = 0;
    for (const auto& group : m_stemGroups) {
        if (group->input && group->input->GetDetector() == detector)
            return position;
        ++position;
    }
    return position;
}

} // namespace Qyr::Oskel::DataModel
