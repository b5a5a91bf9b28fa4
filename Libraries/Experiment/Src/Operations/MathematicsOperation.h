#pragma once
// MathematicsOperation: combines two images pixel by pixel, or an image and a scalar, through the
// pipeline's image arithmetic filter, each operand optionally rotated first. The result is the
// image output, stored into an image when one is given.
//
// The vectors of Connect and ConnectOperandsWithAngles must hold two elements each; others are
// refused with std::invalid_argument before anything is connected.
//
// Frames the arithmetic or an operand's turn cannot take (pixels that are not real numbers,
// images of two sizes) are reported on the experiment's error signal with their reason.

#include "ExperimentExport.h"
#include "MathematicsOperationType.h"
#include "Operations/Operation.h"
#include "Operations/RotationSettings.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "Types/CropMode.h"

#include <atlbase.h>

#include <memory>
#include <vector>

namespace Strainex {
struct IImageArithmeticFilter;
struct IRotationFilter;
} // namespace Strainex

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}
namespace Qyr::Oskel::DataProcessing {
class FrameRefusals;
}

namespace Qyr::Oskel::DataModel {

class Image;
class ImageStoreBlocklet;

struct MathematicsOperationContext
{
    Image* image = nullptr;
    MathematicsOperationType type = MathematicsOperationType::Add;
};

class EXPERIMENT_EXPORT MathematicsOperation : public Operation
{
public:
    // A type outside 0 to 3: std::out_of_range "invalid map<K, T> key".
    MathematicsOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Image* image,
                         MathematicsOperationType type);
    MathematicsOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                         const MathematicsOperationContext& context);
    ~MathematicsOperation() override;

    // Operand A (input 0) and operand B (input 1); A - B for subtraction.
    void ConnectOperands(IImageOutput& a, IImageOutput& b);
    void Connect(const std::vector<IImageOutput*>& operands);
    void ConnectOperandsWithAngles(std::vector<IImageOutput*>& operands, const std::vector<double>& angles,
                                   const std::vector<Types::CropMode>& cropModes);
    // The scalar stands for operand `scalarArgument` (0 or 1 of the filter); operand A is the
    // rotated image.
    void ConnectScalar(IImageOutput& operand, double scalar, int scalarArgument, double angle,
                       const Types::CropMode& cropMode);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;

    std::vector<IOutput*> GetConnectedSources() const;
    IImageOutput& Output() const { return *m_output; }
    IImageOutput& GetImageOutput() const { return *m_output; }
    Image* GetImage() const { return m_image; }
    const RotationSettings& GetRotationSettings(int operand) const { return operand == 0 ? m_rotationASettings : m_rotationBSettings; }

private:
    void AddRotationFilter(ATL::CComPtr<Strainex::IRotationFilter>& rotation, double angle, RotationSettings& settings,
                           int operandIndex, const Types::CropMode& cropMode);
    void CreateImageStoreBlockletIfNeeded();

    std::unique_ptr<SingleInput<MathematicsOperation, IImageOutput>> m_operandA;
    std::unique_ptr<SingleInput<MathematicsOperation, IImageOutput>> m_operandB;
    ATL::CComPtr<Strainex::IImageArithmeticFilter> m_filter;
    std::unique_ptr<ImageOutput> m_output;
    Image* m_image = nullptr;
    std::unique_ptr<ImageStoreBlocklet> m_store;
    ATL::CComPtr<Strainex::IRotationFilter> m_rotationA;
    ATL::CComPtr<Strainex::IRotationFilter> m_rotationB;
    RotationSettings m_rotationASettings;
    RotationSettings m_rotationBSettings;
    std::unique_ptr<DataProcessing::FrameRefusals> m_refusals;
};

} // namespace Qyr::Oskel::DataModel
