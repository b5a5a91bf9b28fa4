#pragma once
// What the host collects to rebuild a spectrum-imaging feature: the complete stored state of one
// feature (SIFeatureContext) or an EELS spectrum image to import (SIFeatureImportContext). The
// records hold raw pointers to data objects the experiment owns and never free them; the only
// objects a context owns are its two settings models, which the feature takes over.

#include "ExperimentExport.h"
#include "Displays/DisplayContexts.h"
#include "Features/DisplayGroupContext.h"
#include "Operations/MixOperation.h"
#include "Settings/QuantificationSettingsModel.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Types/DetectorType.h"
#include "Types/EdsSegmentType.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class EelsSpectrumImage;
class Image;
class Spectrum;
class SpectrumCube;
class SpectrumStream;

// The stored input of one STEM detector image; its members are those of a STEM input
// operation's context, in the same order.
struct SIFeatureSTEMSelectionContext
{
    Image* image = nullptr;
    Qyr::Imaging::rectangle<double> scanArea{0.0, 0.0, 1.0, 1.0};
    std::optional<Types::DetectorType> detector;
    DisplayGroupContext displayGroup;
};

struct EXPERIMENT_EXPORT SIFeatureContext
{
    using Streams = std::map<Types::EdsSegmentType, SpectrumStream*>;
    using Spectra = std::map<Types::EdsSegmentType, Spectrum*>;
    using ElementMaps = std::map<int, Image*>;
    using ElementDisplays = std::map<int, DisplayGroupContext>;

    // Arguments in this order (not the member order); the unique pointers are moved out of their
    // arguments, everything else is copied.
    SIFeatureContext(Streams spectrumStreams, Spectra spectra, SpectrumCube* spectrumCube,
                     EelsSpectrumImage* eelsSpectrumImage, SpectrumCube* filteredSpectrumCube,
                     std::vector<SIFeatureSTEMSelectionContext> stemSelections,
                     std::unique_ptr<ImageQuantificationSettingsModel> quantificationSettingsModel,
                     ColorMixDisplayContext colorMixDisplayContext, int stemFrame,
                     DisplaySettingsContext imageBrowserSettings, std::map<std::string, BlendSettings> blendSettings,
                     std::unique_ptr<SpectrumQuantificationSettingsModel> segmentedQuantificationSettingsModel,
                     const std::optional<SpectrumDisplaySettingsContext>& segmentedSpectrumDisplayContext,
                     bool segmented, std::set<Types::EdsSegmentType> selectedSegments, ElementMaps edsElementMaps,
                     ElementMaps eelsElementMaps, ElementDisplays edsElementDisplays,
                     ElementDisplays eelsElementDisplays);
    // Moves the containers and the settings models (the source is left with null models and
    // empty containers); copies the pointers, the frame, the flag and the two display records.
    SIFeatureContext(SIFeatureContext&& other) noexcept;
    // As the move constructor; the settings models the target held are destroyed.
    SIFeatureContext& operator=(SIFeatureContext&& other) noexcept;
    SIFeatureContext(const SIFeatureContext&) = delete;
    SIFeatureContext& operator=(const SIFeatureContext&) = delete;
    // Deletes the settings models still held; the data objects stay with the experiment.
    ~SIFeatureContext();

    Streams spectrumStreams;
    Spectra spectra;
    SpectrumCube* spectrumCube = nullptr;
    EelsSpectrumImage* eelsSpectrumImage = nullptr;   // null without an EELS part
    SpectrumCube* filteredSpectrumCube = nullptr;
    std::vector<SIFeatureSTEMSelectionContext> stemSelections;   // must not be empty to load
    ColorMixDisplayContext colorMixDisplayContext;
    int stemFrame = 0;
    DisplaySettingsContext imageBrowserSettings;
    std::map<std::string, BlendSettings> blendSettings;   // by STEM detector name
    std::unique_ptr<ImageQuantificationSettingsModel> quantificationSettingsModel;
    std::unique_ptr<SpectrumQuantificationSettingsModel> segmentedQuantificationSettingsModel;   // may be null
    std::optional<SpectrumDisplaySettingsContext> segmentedSpectrumDisplayContext;
    bool segmented = false;
    std::set<Types::EdsSegmentType> selectedSegments;
    ElementMaps edsElementMaps;
    ElementMaps eelsElementMaps;
    ElementDisplays edsElementDisplays;
    ElementDisplays eelsElementDisplays;
};

class SIFeature;

// The record of a spectrum-imaging feature's current objects, as a host stores it: its data
// objects, STEM images, maps and displays, the blend settings of its STEM images and a copy of its
// settings (the segmented view is not recorded). A feature made from the record shows the same
// data again.
EXPERIMENT_EXPORT SIFeatureContext CaptureSIFeatureContext(const SIFeature& feature);

// An EELS spectrum image to import, with the image that goes with it.
struct SIFeatureImportContext
{
    EelsSpectrumImage* eelsSpectrumImage = nullptr;
    Image* referenceImage = nullptr;
};

} // namespace Qyr::Oskel::DataModel
