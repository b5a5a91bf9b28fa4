#include "Features/SIFeatureContext.h"

#include <utility>

namespace Qyr::Oskel::DataModel {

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

SIFeatureContext& SIFeatureContext::operator=(SIFeatureContext&& other) noexcept
{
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

SIFeatureContext::~SIFeatureContext() = default;

} // namespace Qyr::Oskel::DataModel
