/*
 * Bundles the state a spectrum image is rebuilt from, and takes such a bundle from a live feature.
 * The bundle owns just its two settings models; cubes, streams, spectra and images are plain
 * pointers into objects held elsewhere, which must outlive it. Because of the owned models it is
 * handed on by moving, and a move empties the source's containers. The capture reads the feature
 * through its public getters, STEM inputs first, then the element maps, the colour mix and the
 * settings, and passes everything to the constructor in one call.
 */
#include "Features/SIFeatureContext.h"

#include "Features/SIFeature.h"
#include "Image/Image.h"
#include "Operations/StemInputOperation.h"
#include "Settings/MultiImageModel.h"

#include <utility>

namespace Qyr::Oskel::DataModel {

// Takes over both settings models from the caller, whose pointers are null afterwards; the
// remaining arguments are copied and the raw pointers stored as given. The segmented settings
// model may be null and its display context absent, which is how the capture below passes them.
SIFeatureContext::SIFeatureContext(
    Streams spectrumStreams_, Spectra spectra_, SpectrumCube* spectrumCube_, EelsSpectrumImage* eelsSpectrumImage_,
    SpectrumCube* filteredSpectrumCube_, std::vector<SIFeatureSTEMSelectionContext> stemSelections_,
    std::unique_ptr<ImageQuantificationSettingsModel> quantificationSettingsModel_,
    ColorMixDisplayContext colorMixDisplayContext_, int stemFrame_, DisplaySettingsContext imageBrowserSettings_,
    std::map<std::string, BlendSettings> blendSettings_,
    std::unique_ptr<SpectrumQuantificationSettingsModel> segmentedQuantificationSettingsModel_,
    const std::optional<SpectrumDisplaySettingsContext>& segmentedSpectrumDisplayContext_, bool segmented_,
    std::set<Types::EdsSegmentType> selectedSegments_, ElementMaps edsElementMaps_, ElementMaps eelsElementMaps_,
    ElementDisplays edsElementDisplays_, ElementDisplays eelsElementDisplays_)
    : spectrumStreams(spectrumStreams_),
      spectra(spectra_),
      spectrumCube(spectrumCube_),
      eelsSpectrumImage(eelsSpectrumImage_),
      filteredSpectrumCube(filteredSpectrumCube_),
      stemSelections(stemSelections_),
      colorMixDisplayContext(colorMixDisplayContext_),
      stemFrame(stemFrame_),
      imageBrowserSettings(imageBrowserSettings_),
      blendSettings(blendSettings_),
      quantificationSettingsModel(std::move(quantificationSettingsModel_)),
      segmentedQuantificationSettingsModel(std::move(segmentedQuantificationSettingsModel_)),
      segmentedSpectrumDisplayContext(segmentedSpectrumDisplayContext_),
      segmented(segmented_),
      selectedSegments(selectedSegments_),
      edsElementMaps(edsElementMaps_),
      eelsElementMaps(eelsElementMaps_),
      edsElementDisplays(edsElementDisplays_),
      eelsElementDisplays(eelsElementDisplays_)
{
}

// The containers and the two settings models change hands, so the source's model pointers become
// null. The cube and image pointers, the frame number, the flag and the colour mix and browser
// settings are copied: the source still refers to the same cubes afterwards, which does no harm to
// ownership since neither object deletes them.
SIFeatureContext::SIFeatureContext(SIFeatureContext&& other) noexcept
    : spectrumStreams(std::move(other.spectrumStreams)),
      spectra(std::move(other.spectra)),
      spectrumCube(other.spectrumCube),
      eelsSpectrumImage(other.eelsSpectrumImage),
      filteredSpectrumCube(other.filteredSpectrumCube),
      stemSelections(std::move(other.stemSelections)),
      colorMixDisplayContext(other.colorMixDisplayContext),
      stemFrame(other.stemFrame),
      imageBrowserSettings(other.imageBrowserSettings),
      blendSettings(std::move(other.blendSettings)),
      quantificationSettingsModel(std::move(other.quantificationSettingsModel)),
      segmentedQuantificationSettingsModel(std::move(other.segmentedQuantificationSettingsModel)),
      segmentedSpectrumDisplayContext(std::move(other.segmentedSpectrumDisplayContext)),
      segmented(other.segmented),
      selectedSegments(std::move(other.selectedSegments)),
      edsElementMaps(std::move(other.edsElementMaps)),
      eelsElementMaps(std::move(other.eelsElementMaps)),
      edsElementDisplays(std::move(other.edsElementDisplays)),
      eelsElementDisplays(std::move(other.eelsElementDisplays))
{
    // A moved-from container is valid but unspecified: leave the source plainly empty.
    other.spectrumStreams.clear();
    other.spectra.clear();
    other.stemSelections.clear();
    other.blendSettings.clear();
    other.selectedSegments.clear();
    other.edsElementMaps.clear();
    other.eelsElementMaps.clear();
    other.edsElementDisplays.clear();
    other.eelsElementDisplays.clear();
}

// Follows the same split between moved and copied members as the move constructor, so a new member
// has to be added in both places, and to the clearing at the end if it is a container.
SIFeatureContext& SIFeatureContext::operator=(SIFeatureContext&& other) noexcept
{
    // Without this check a self-assignment would reach the clear calls below and wipe the object's
    // own maps and lists.
    if (this == &other)
        return *this;
    spectrumStreams = std::move(other.spectrumStreams);
    spectra = std::move(other.spectra);
    spectrumCube = other.spectrumCube;
    eelsSpectrumImage = other.eelsSpectrumImage;
    filteredSpectrumCube = other.filteredSpectrumCube;
    stemSelections = std::move(other.stemSelections);
    colorMixDisplayContext = other.colorMixDisplayContext;
    stemFrame = other.stemFrame;
    imageBrowserSettings = other.imageBrowserSettings;
    blendSettings = std::move(other.blendSettings);
    // Destroys the settings model this object held before; references to it taken earlier dangle
    // from here on.
    quantificationSettingsModel = std::move(other.quantificationSettingsModel);
    segmentedQuantificationSettingsModel = std::move(other.segmentedQuantificationSettingsModel);
    segmentedSpectrumDisplayContext = std::move(other.segmentedSpectrumDisplayContext);
    segmented = other.segmented;
    selectedSegments = std::move(other.selectedSegments);
    edsElementMaps = std::move(other.edsElementMaps);
    eelsElementMaps = std::move(other.eelsElementMaps);
    edsElementDisplays = std::move(other.edsElementDisplays);
    eelsElementDisplays = std::move(other.eelsElementDisplays);
    other.spectrumStreams.clear();
    other.spectra.clear();
    other.stemSelections.clear();
    other.blendSettings.clear();
    other.selectedSegments.clear();
    other.edsElementMaps.clear();
    other.eelsElementMaps.clear();
    other.edsElementDisplays.clear();
    other.eelsElementDisplays.clear();
    return *this;
}

// Deletes the two settings models, whose types must be complete at this point for unique_ptr to do
// so. The cubes, spectra and images stay alive.
SIFeatureContext::~SIFeatureContext() = default;

// Leaves the feature unchanged. The settings model is a separate copy, so later edits to either
// side do not reach the other, while cubes, streams and images are shared with the feature. An
// exception from a getter, such as the one for a detector without a display group, ends the
// capture with no result.
SIFeatureContext CaptureSIFeatureContext(const SIFeature& feature)
{
    std::vector<SIFeatureSTEMSelectionContext> stems;
    std::map<std::string, BlendSettings> blends;
    for (StemInputOperation* input : feature.GetStemInputOperations()) {
        SIFeatureSTEMSelectionContext stem;
        stem.image = input->GetImage();
        stem.scanArea = input->GetScanArea();
        stem.detector = input->GetDetector();
        // An input without a detector is still recorded, with its image and scan area, but gets no
        // levels and no blend entry.
        if (stem.detector) {
            const DisplayGroupSettings settings = feature.GetDisplayGroupSettings(*stem.detector);
            stem.displayGroup.levels = settings.levels;
            if (settings.display)
                stem.displayGroup.imageDisplayContext = *settings.display;
            const auto [mode, weight] = feature.GetBlendMode(*stem.detector);
            // Keyed by detector name, so of two inputs with the same name the later one's blend
            // settings remain. The arguments run weight first, the reverse of the pair returned
            // above.
            blends[stem.detector->GetName()] = BlendSettings(weight, mode);
        }
        // Set after the display settings were copied in, because that assignment replaces the
        // whole image display context and would discard the image and capabilities.
        stem.displayGroup.imageDisplayContext.image = stem.image;
        stem.displayGroup.imageDisplayContext.capabilities = {Types::DisplayCapability{0}, Types::DisplayCapability{13}};
        stems.push_back(std::move(stem));
    }
    // Builds one display entry per element map of the given type under the same key, so a map at z
    // = 26 yields displays[26] and the map and display containers handed to the context match.
    auto displaysOf = [&](Types::ElementalMapType type) {
        SIFeatureContext::ElementDisplays displays;
        for (const auto& [z, image] : feature.GetElementMaps(type)) {
            const DisplayGroupSettings settings = feature.GetDisplayGroupSettings(z, type);
            DisplayGroupContext& display = displays[z];
            display.levels = settings.levels;
            if (settings.display)
                display.imageDisplayContext = *settings.display;
            display.imageDisplayContext.image = image;
            display.imageDisplayContext.capabilities = {Types::DisplayCapability{2}, ImageContext::ToDisplayCapability(type)};
        }
        return displays;
    };
    ColorMixDisplayContext colorMix;
    // Fills only the ImageDisplaySettings base part; whatever ColorMixDisplayContext adds keeps
    // its default.
    static_cast<ImageDisplaySettings&>(colorMix) = feature.GetColorMixDisplaySettings();
    DisplaySettingsContext browser;
    browser.id = "IB";
    browser.label = L"Image Browser";
    // The settings as a document keeps them: the copy takes the image contexts (colours and mix
    // states of the STEM images and maps) along.
    auto settings = std::make_unique<ImageQuantificationSettingsModel>(feature.GetImageQuantificationSettingsModel());
    auto& contexts = settings->GetMultiImageModel();
    for (const auto& [id, context] : feature.GetImageQuantificationSettingsModel().GetMultiImageModel().GetImageContexts())
        contexts.AddImageContext(id, context.color, context.selected);
    const auto streams = feature.GetSpectrumStreams();
    // True when there are streams but none under segment value 0: keys {1, 2} give true, {0} or
    // {0, 1} give false. The empty test is needed because a feature without streams also counts
    // zero for that key.
    const bool segmented = !streams.empty() && streams.count(Types::EdsSegmentType{0}) == 0;
    // The segmented view's settings and display are not captured: they go in as null and nullopt
    // even when the segmented flag is true, so code that reads them from a captured context must
    // check first. The stem frame is fixed at 0.
    return SIFeatureContext(streams, feature.GetSpectrums(), &feature.GetSpectrumCube(), feature.GetEelsSpectrumImage(),
                            &feature.GetFilteredSpectrumCube(), std::move(stems),
                            std::move(settings),
                            colorMix, 0, browser, std::move(blends), nullptr, std::nullopt, segmented,
                            feature.GetSelectedSegments(), feature.GetElementMaps(Types::ElementalMapType::EdsElement),
                            feature.GetElementMaps(Types::ElementalMapType::EelsElement),
                            displaysOf(Types::ElementalMapType::EdsElement),
                            displaysOf(Types::ElementalMapType::EelsElement));
}

} // namespace Qyr::Oskel::DataModel
