/*
 * Turns the segment signals of a STEM detector into one reconstructed image and shows it. The
 * preprocessing group supplies two difference channels, the operation reduces them to an
 * unfiltered and a filtered image, and one of these reaches the display both through the display
 * levels and directly as raw data. The constructor creates the operations and the display and then
 * wires them; Release takes them apart from the display back to the operation. The query methods
 * read the operation's state and fall back to null, zero or false when there is none.
 */
#include "Features/SurfaceReconstructionFeature.h"

#include "Displays/DisplayContexts.h"
#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SurfaceReconstructionOperation.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace SurfaceReconstructionFeatureDetail {

// Called while the base class is being initialized, before any member exists, so it works from its
// arguments alone. The first non-null segment decides the parent; later ones are not compared with
// it. With no such segment the parent is null.
Feature* ParentOf(Experiment& experiment, const DpcPreprocessingGroup::Outputs& segments)
{
    for (const auto& [type, output] : segments)
        if (output)
            return experiment.GetFeatureNetwork().GetFeature(static_cast<const IOutput&>(*output));
    return nullptr;
}

} // namespace SurfaceReconstructionFeatureDetail

SurfaceReconstructionFeature::SurfaceReconstructionFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                           const DpcPreprocessingGroup::Outputs& segments,
                                                           bool integrating, double detectorRotationAngle)
    : ProcessingFeature(experiment, worker, SurfaceReconstructionFeatureDetail::ParentOf(experiment, segments)),
      m_preprocessingGroup(experiment, segments)
{
    // The destructor does not run for an object whose constructor throws, so the handler has to
    // call Release itself. The base and the preprocessing group are complete by then and are
    // destroyed by the language.
    try {
        Image* unfiltered = experiment.CreateImageSeries({});
        Image* filtered = experiment.CreateImageSeries({});
        SurfaceReconstructionSettings settings;
        settings.integrating = integrating;
        settings.filteringEnabled = false;
        settings.gaussianHighPassSigma = 0.0;
        m_operation = experiment.GetOperationNetwork().CreateOperation<SurfaceReconstructionOperation>(
            unfiltered, filtered, settings, detectorRotationAngle, false);
        m_displayLevels = experiment.GetOperationNetwork().CreateOperation<DisplayLevelsOperation>(DisplayLevelsSettings{});
        ImageDisplayContext context;
        context.label = integrating ? L"iDPC" : L"dDPC";
        context.capabilities = GetDisplayCapabilities();
        context.image = unfiltered;
        m_display = experiment.CreateImageDisplay(context);
        Initialize();
    } catch (...) {
        Release();
        throw;
    }
}

SurfaceReconstructionFeature::~SurfaceReconstructionFeature()
{
    Release();
}

// Runs last in the constructor, as it uses the operation, the levels and the display. A missing
// difference channel makes at() throw, which ends in the constructor's handler.
void SurfaceReconstructionFeature::Initialize()
{
    if (!m_operation)
        throw std::runtime_error("SurfaceReconstructionFeature: Operation must be instantiated before initializing the feature");
    const auto outputs = m_preprocessingGroup.GetOutputs();
    IImageOutput& aMinusC = *outputs.at(Types::DpcType::AMinC);
    IImageOutput& bMinusD = *outputs.at(Types::DpcType::BMinD);
    // The operation stores both of its results into its own images, so its inputs are connected
    // at once and the display follows the shown output.
    m_operation->ConnectXComponent(aMinusC);
    m_operation->ConnectYComponent(bMinusD);
    // Called during construction, so the virtual call resolves to this class's version. With the
    // filter starting off it yields the unfiltered output.
    m_displayLevels->Connect(*GetImageOutput());
    m_display->Connect(m_displayLevels->Output());
    m_display->ConnectRaw(*GetImageOutput());
}

// Each pointer is checked and then nulled, so this copes with a half-built feature and a repeated
// call does nothing.
void SurfaceReconstructionFeature::Release()
{
    Experiment& experiment = GetExperiment();
    if (m_display) {
        experiment.RemoveDisplay(m_display);
        m_display = nullptr;
    }
    if (m_displayLevels) {
        m_displayLevels->Disconnect();
        experiment.RemoveOperation(m_displayLevels);
        m_displayLevels = nullptr;
    }
    if (m_operation) {
        m_operation->Disconnect();
        experiment.RemoveOperation(m_operation);
        m_operation = nullptr;
    }
}

std::set<Types::DisplayCapability> SurfaceReconstructionFeature::GetDisplayCapabilities()
{
    return {Types::DisplayCapability{0}, Types::DisplayCapability{6}, Types::DisplayCapability{7}};
}

IImageOutput* SurfaceReconstructionFeature::GetImageOutput() const
{
    if (!m_operation)
        return nullptr;
    return m_operation->IsFilterEnabled() ? &m_operation->FilteredOutput() : &m_operation->UnFilteredOutput();
}

IImageOutput* SurfaceReconstructionFeature::GetImageOutput(const Display& display) const
{
    return m_display && &display == static_cast<const Display*>(m_display) ? GetImageOutput() : nullptr;
}

// Either output leads to the display, even the one not currently shown.
ImageDisplay* SurfaceReconstructionFeature::GetImageDisplay(const IOutput* output) const
{
    return output && DoesOutput(*output) ? m_display : nullptr;
}

bool SurfaceReconstructionFeature::DoesOutput(const IOutput& output) const
{
    if (!m_operation)
        return false;
    return &output == static_cast<const IOutput*>(&m_operation->UnFilteredOutput()) ||
           &output == static_cast<const IOutput*>(&m_operation->FilteredOutput());
}

double SurfaceReconstructionFeature::GetDetectorRotationAngle() const
{
    return m_operation ? m_operation->GetDetectorRotationAngle() : 0.0;
}

double SurfaceReconstructionFeature::GetGaussianHighPassSigma() const
{
    return m_operation ? m_operation->GetGaussianHighPassSigma() : 0.0;
}

bool SurfaceReconstructionFeature::IsFilterEnabled() const
{
    return m_operation && m_operation->IsFilterEnabled();
}

bool SurfaceReconstructionFeature::IsIntegrating() const
{
    return m_operation && m_operation->IsIntegrating();
}

} // namespace Qyr::Oskel::DataModel
