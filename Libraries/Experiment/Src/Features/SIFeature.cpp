#include "Features/SIFeature.h"

#include "Displays/ImageDisplay.h"
#include "Displays/MultiImageDisplay.h"
#include "Experiment/Experiment.h"
#include "FeatureTitles.h"
#include "Operations/CubeSelectOperation.h"
#include "Operations/MixOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SpectralFilterOperation.h"
#include "Operations/SpectroscopyInputOperations.h"
#include "Operations/StemInputOperation.h"
#include "Settings/MultiImageModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Settings/TrivaneSettingsModel.h"
#include "presenters/ImageDisplay.h"
#include "Spectra/EdsDataSelection.h"
#include "Spectra/SpectrumCube.h"
#include "Spectra/SpectrumStream.h"

#include <cmath>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

const std::wstring SIFeature::m_plotTitle = g_segmentSpectraTitle;
const std::wstring SIFeature::m_settingsTitle = L"Spectrum Imaging";

// The cube chain: the EDS inputs by segment, the cube selection that renders the spectrum cube
// and the spectral filter that writes the filtered cube. Going, it removes the filter, then the
// cube selection; the EDS inputs are removed by the feature.
struct SIFeature::CubeGroup
{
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
            if (spectralFilter)
                experiment.RemoveOperation(spectralFilter);
            experiment.RemoveOperation(cubeSelect);
            throw;
        }
    }
    ~CubeGroup()
    {
        experiment.RemoveOperation(spectralFilter);
        experiment.RemoveOperation(cubeSelect);
    }
    CubeGroup(const CubeGroup&) = delete;
    CubeGroup& operator=(const CubeGroup&) = delete;

    Experiment& experiment;
    std::map<Types::EdsSegmentType, EDSInputOperation*> edsInputs;
    SpectrumCube* spectrumCube = nullptr;
    SpectrumCube* filteredSpectrumCube = nullptr;
    CubeSelectOperation* cubeSelect = nullptr;
    SpectralFilterOperation* spectralFilter = nullptr;
};

// The colour mix and the image browser that hosts every image display of the feature. Going, it
// removes the colour-mix display, the image browser and the mix operation.
struct SIFeature::ColorMixGroup
{
    ColorMixGroup(Experiment& experiment, QuantificationSettingsModel& settings)
        : experiment(experiment), colorManager(SpectrumColorManager::DefaultSpectrumColors())
    {
        try {
            mix = experiment.GetOperationNetwork().CreateOperation<MixOperation>();
            colorMixDisplay = experiment.CreateColorMixDisplay(L"ColorMix", 2, false, &settings, "CM");
            imageBrowser = experiment.CreateMultiImageDisplay(L"Image Browser", "IB", &settings.GetMultiImageModel(), 0);
            colorMixDisplay->Connect(mix->Output());
            MultiImageDisplay* browser = imageBrowser;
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
        interpolationConnection.disconnect();
        if (colorMixDisplay)
            experiment.RemoveDisplay(colorMixDisplay);
        if (imageBrowser)
            experiment.RemoveDisplay(imageBrowser);
        if (mix)
            experiment.RemoveOperation(mix);
        colorMixDisplay = nullptr;
        imageBrowser = nullptr;
        mix = nullptr;
    }

    Experiment& experiment;
    MixOperation* mix = nullptr;
    ImageDisplay* colorMixDisplay = nullptr;
    MultiImageDisplay* imageBrowser = nullptr;
    SpectrumColorManager colorManager;
    fastsignals::scoped_connection interpolationConnection;
};

SIFeature::SIFeature(Experiment& experiment, Threading::BackgroundWorker& worker)
    : Feature(experiment, worker),
      QuantificationSettingsFeature(experiment, m_settingsTitle),
      m_quantificationSettings(std::make_unique<ImageQuantificationSettingsModel>(
          worker, Types::QuantificationSettingsType::SpectrumImage)),
      m_colorManager(SpectrumColorManager::DefaultSpectrumColors())
{
    ConnectExperiment(experiment, *m_quantificationSettings);
}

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

SIFeature::~SIFeature()
{
    if (m_colorMixGroup && m_colorMixGroup->mix)
        m_colorMixGroup->mix->Disconnect();
    m_segmentsChangedConnection.disconnect();
    m_frameChangedConnection.disconnect();
    m_dataSelection.reset();
    if (m_cubeGroup) {
        for (auto& [segment, input] : m_cubeGroup->edsInputs)
            GetExperiment().RemoveOperation(input);
        m_cubeGroup->edsInputs.clear();
    }
    m_colorMixGroup.reset();
    m_cubeGroup.reset();
}

SpectrumColorManager* SIFeature::GetSpectrumColorManager()
{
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

void SIFeature::InitializeCubeProcessing(bool updateCube)
{
    if (m_cubeProcessingInitialized)
        return;
    if (updateCube) {
        // Without frames there is no last frame: the cube keeps its range and is not saved
        // (an end of 0 - 1 would wrap round to the largest frame number).
        const unsigned int frames = GetNumberFramesInStream();
        if (frames > 0 && m_cubeGroup) {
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
    SegmentSet acquired;
    for (const auto& [segment, input] : m_cubeGroup->edsInputs)
        acquired.insert(segment);
    const auto frames = m_cubeGroup->cubeSelect->GetFramePositions();
    const unsigned int count = GetNumberFramesInStream();
    const SegmentSet selected = m_cubeGroup->cubeSelect->GetSelectedSegments();
    m_dataSelection = std::make_unique<EdsDataSelection>(GetBackgroundWorker(), acquired, selected, frames.minimum,
                                                         frames.maximum, count);
    UpdateFrameSelectionEnabledState();
    m_segmentsChangedConnection =
        m_dataSelection->ConnectSegmentsChanged([this](const SegmentSet& segments) { ApplySegmentSelection(segments); });
    m_frameChangedConnection = m_dataSelection->ConnectFrameChanged(
        [this](const Imaging::range<unsigned int>& range) { ApplyFrames(range); });
    return acquired;
}

void SIFeature::UpdateFrameSelectionEnabledState()
{
    if (!m_dataSelection)
        return;
    const auto& settings = *m_quantificationSettings;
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
    for (auto& [segment, input] : m_cubeGroup->edsInputs)
        m_cubeGroup->cubeSelect->Connect(input->Output(), segment, selected.count(segment) > 0);
}

void SIFeature::ApplySegmentSelection(const SegmentSet& segments)
{
    if (!m_dataSelection || !m_dataSelection->IsSelectionEnabled())
        throw std::runtime_error("Segment selection is disabled");
    m_dataSelection->DisableSelection();
    m_cubeGroup->cubeSelect->SelectSegments(segments);
    m_dataSelection->EnableSelection();
}

void SIFeature::ApplyFrames(const Imaging::range<unsigned int>& frames)
{
    m_cubeGroup->cubeSelect->SelectFrames(frames);
}

void SIFeature::SelectSegments(const SegmentSet& segments)
{
    if (!m_dataSelection)
        throw std::logic_error("The spectrum image has no data selection yet.");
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
    if (!m_cubeGroup || m_cubeGroup->edsInputs.empty())
        return 0;
    return m_cubeGroup->edsInputs.begin()->second->GetSpectrumStream().GetMetadataFrameCount();
}

unsigned int SIFeature::GetFrameEndPosition() const
{
    return m_dataSelection ? m_dataSelection->GetFrameEndPosition() : GetNumberFramesInStream();
}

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

void SIFeature::SetWienerFilterEnabled(bool enabled)
{
    using Types::ImageFilter;
    std::set<ImageFilter> filters{ImageFilter::GaussianBlur, ImageFilter::Average};
    if (enabled)
        filters.insert(ImageFilter::RadialWiener);
    m_quantificationSettings->GetQuantificationOptionsModel().SetAvailableImageFilters(filters);
}

Imaging::size_2d<unsigned int> SIFeature::ScanSizeInPixels(const Imaging::rectangle<double>& scanArea,
                                                           const Imaging::size_2d<unsigned int>& frameSize)
{
    const auto edge = [](unsigned int pixels, double fraction) {
        const double scaled = std::round(static_cast<double>(pixels) * fraction);
        if (!(scaled > 0.0))   // also a NaN fraction
            return 0u;
        return scaled >= pixels ? pixels : static_cast<unsigned int>(scaled);
    };
    const auto span = [&](unsigned int pixels, double first, double last) {
        const unsigned int a = edge(pixels, first);
        const unsigned int b = edge(pixels, last);
        return b > a ? b - a : 0u;
    };
    return {span(frameSize.width, scanArea.left, scanArea.right),
            span(frameSize.height, scanArea.top, scanArea.bottom)};
}

bool SIFeature::DisableLiveQuantificationIfNeeded(const Imaging::rectangle<double>& scanArea,
                                                  const Imaging::size_2d<unsigned int>& frameSize)
{
    const auto size = ScanSizeInPixels(scanArea, frameSize);
    const bool enabled = size.width <= LiveQuantificationLimit && size.height <= LiveQuantificationLimit;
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

// The colour mix's sources.

std::vector<StemInputOperation*> SIFeature::GetStemInputOperations() const
{
    std::vector<StemInputOperation*> inputs;
    for (const auto& entry : m_stemInputs)
        inputs.push_back(entry.first);
    return inputs;
}

StemInputOperation* SIFeature::GetStemInputOperation(const Types::DetectorType& detector) const
{
    for (const auto& entry : m_stemInputs) {
        const auto type = entry.first->GetDetector();
        if (type && *type == detector)
            return entry.first;
    }
    return nullptr;
}

SeriesSelectOperation* SIFeature::GetSeriesSelectOperation(const StemInputOperation& input) const
{
    for (const auto& entry : m_stemInputs)
        if (entry.first == &input)
            return entry.second;
    return nullptr;
}

void SIFeature::AddStemInput(StemInputOperation& input, SeriesSelectOperation& selection)
{
    m_stemInputs.emplace_back(&input, &selection);
}

} // namespace Qyr::Oskel::DataModel
