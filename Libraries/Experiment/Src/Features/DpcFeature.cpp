/*
 * Builds, wires and takes down the processing chain behind one DPC image. Data runs from the two
 * difference channels through the DPC operation, the image storage, the complex-to-display
 * conversion and the levels operation into the display. The constructor creates the parts and
 * Initialize connects them; Release undoes both, starting at the display end, and serves the
 * destructor as well as a constructor that fails half-way.
 */
#include "Features/DpcFeature.h"

#include "DisplayCapabilities/ImageMarkingsCapability.h"
#include "Displays/DisplayContexts.h"
#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Operations/DisplayComplexImageOperation.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/DpcOperation.h"
#include "Operations/ImageStorage.h"
#include "Operations/OperationNetwork.h"

#include "Types/ComplexRenderingMode.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace DpcFeatureDetail {

// The feature that produces the first segment input, as the new feature's parent (null when the
// segments come from outside the feature network).
Feature* ParentOf(Experiment& experiment, const DpcPreprocessingGroup::Outputs& segments)
{
    // The search ends at the first output that is not null, even if the network knows no feature
    // for it.
    for (const auto& [type, output] : segments)
        if (output)
            return experiment.GetFeatureNetwork().GetFeature(static_cast<const IOutput&>(*output));
    return nullptr;
}

} // namespace DpcFeatureDetail

DpcFeature::DpcFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                       const DpcPreprocessingGroup::Outputs& segments, double detectorRotationAngle)
    : ProcessingFeature(experiment, worker, DpcFeatureDetail::ParentOf(experiment, segments)),
      m_preprocessingGroup(experiment, segments)
{
    // A constructor that throws never reaches its own destructor, and the operations and the
    // display are held by raw pointers, so they have to be released here before the error goes on.
    try {
        m_image = experiment.CreateImageSeries({});
        m_dpcOperation = experiment.GetOperationNetwork().CreateOperation<DpcOperation>(m_image, detectorRotationAngle, false);
        m_complexDisplayOperation = experiment.GetOperationNetwork().CreateOperation<DisplayComplexImageOperation>(
            Types::ComplexRenderingMode{2});
        m_displayLevels = experiment.GetOperationNetwork().CreateOperation<DisplayLevelsOperation>(DisplayLevelsSettings{});
        ImageDisplayContext context;
        context.label = L"DPC";
        context.capabilities = GetDisplayCapabilities();
        context.complexRenderingMode = Types::ComplexRenderingMode{2};
        context.image = m_image;
        m_display = experiment.CreateImageDisplay(context);
        m_complexDisplayOperation->ConnectToAssociatedDisplay(*m_display);
        Initialize();
        m_display->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    } catch (...) {
        Release();
        throw;
    }
}

DpcFeature::~DpcFeature()
{
    Release();
}

void DpcFeature::Initialize()
{
    if (!m_dpcOperation)
        throw std::runtime_error("operations must be instantiated before initializing the feature");
    const auto outputs = m_preprocessingGroup.GetOutputs();
    // Both channels must be present: at() throws for a missing key, and the constructor's handler
    // then cleans up.
    IImageOutput& aMinusC = *outputs.at(Types::DpcType::AMinC);
    IImageOutput& bMinusD = *outputs.at(Types::DpcType::BMinD);
    // The lambda holds its own copy of the map because it may run from the storage's signal long
    // after this method has returned. It also holds this, so Release cuts that connection before
    // anything else.
    auto connect = [this, outputs] {
        const auto x = outputs.find(Types::DpcType::AMinC);
        const auto y = outputs.find(Types::DpcType::BMinD);
        if (x == outputs.end() || y == outputs.end() || !m_dpcOperation)
            return;
        m_dpcOperation->ConnectXComponent(*x->second);
        m_dpcOperation->ConnectYComponent(*y->second);
        // Forced only after both components are connected.
        m_dpcOperation->ForceUpdateSettings();
    };
    // The storage computes unless it still plays stored frames; then the inputs are connected
    // once it switches to computing.
    m_imageStorage = std::make_unique<ImageStorageHelper>(GetExperiment(), GetBackgroundWorker(),
                                                          m_dpcOperation->GetImageOutput(), *m_image);
    if (m_imageStorage->GetWorkingMode() == ImageStorageHelper::WorkingMode::Load) {
        m_imageStorage->Connect(std::vector<IImageOutput*>{&aMinusC, &bMinusD});
        m_computeMode = m_imageStorage->ConnectToSwitchToComputeModeSignal(connect);
    } else {
        connect();
    }
    // The display side hangs on the storage's output, not on the DPC operation's, so the same
    // chain shows stored and computed frames.
    m_complexDisplayOperation->Connect(m_imageStorage->GetImageOutput());
    m_displayLevels->Connect(m_complexDisplayOperation->Output());
    m_display->Connect(m_displayLevels->Output());
}

// Each part is tested because a failed constructor may have made only some of them, and each
// pointer is cleared once its object is removed, so a repeated call finds nothing left to do.
void DpcFeature::Release()
{
    Experiment& experiment = GetExperiment();
    m_computeMode.disconnect();
    // Must be asked while the storage still exists; the answer decides further down whether the
    // DPC operation is disconnected here. Without a storage it is false.
    const bool loadChainCut = m_imageStorage && m_imageStorage->DisconnectLoadChainIfNeeded();
    if (m_display) {
        experiment.RemoveDisplay(m_display);
        m_display = nullptr;
    }
    if (m_displayLevels) {
        m_displayLevels->Disconnect();
        experiment.RemoveOperation(m_displayLevels);
        m_displayLevels = nullptr;
    }
    if (m_complexDisplayOperation) {
        m_complexDisplayOperation->Disconnect();
        experiment.RemoveOperation(m_complexDisplayOperation);
        m_complexDisplayOperation = nullptr;
    }
    // The storage goes after its consumer has been disconnected and before the DPC operation,
    // whose output it was given by reference, is removed.
    m_imageStorage.reset();
    if (m_dpcOperation) {
        if (!loadChainCut)
            m_dpcOperation->Disconnect();
        experiment.RemoveOperation(m_dpcOperation);
        m_dpcOperation = nullptr;
    }
}

std::set<Types::DisplayCapability> DpcFeature::GetDisplayCapabilities()
{
    return {Types::DisplayCapability{0}, Types::DisplayCapability{8}};
}

IImageOutput* DpcFeature::GetImageOutput() const
{
    // This is the operation's own output, not the storage's, and the lookups below compare against
    // it.
    return m_dpcOperation ? &m_dpcOperation->GetImageOutput() : nullptr;
}

IImageOutput* DpcFeature::GetImageOutput(const Display& display) const
{
    return m_display && &display == static_cast<const Display*>(m_display) ? GetImageOutput() : nullptr;
}

ImageDisplay* DpcFeature::GetImageDisplay(const IOutput* output) const
{
    const IImageOutput* own = GetImageOutput();
    // Both pointers are tested first, so a null argument can't match a missing operation. The
    // storage's output isn't recognised and gives null.
    return output && own && output == static_cast<const IOutput*>(own) ? m_display : nullptr;
}

bool DpcFeature::DoesOutput(const IOutput& output) const
{
    const IImageOutput* own = GetImageOutput();
    return own && &output == static_cast<const IOutput*>(own);
}

double DpcFeature::GetDetectorRotationAngle() const
{
    return m_dpcOperation ? m_dpcOperation->GetDetectorRotationAngle() : 0.0;
}

} // namespace Qyr::Oskel::DataModel
