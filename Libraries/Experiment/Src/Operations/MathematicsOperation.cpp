/*
 * Builds and wires the COM filters behind image arithmetic: one arithmetic filter, plus a rotation
 * filter ready for each operand. The constructor creates all three, selects the arithmetic mode
 * and publishes the filter's output, so a result source exists before any operand is connected. A
 * connect call then links each upstream image either straight to an arithmetic input or to a
 * rotation filter that feeds that input. The operand connections are checked before any filter is
 * changed, and failed COM calls end the running step through ThrowIfFailed.
 */
#include "Operations/MathematicsOperation.h"

#include "CheckedCoCreateInstance.h"
#include "FrameRefusals.h"
#include "LookupTables.h"
#include "Operations/ImageStorage.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "Diagnostics/LibraryTexts.h"
#include "strainex/NumericFilters.h"
#include "strainex/Strainex.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace MathematicsOperationDetail {

// Turns an enum value into the integer a filter expects. It uses find because the map is const and
// operator[] would insert an entry for an unknown key; such a key ends in std::out_of_range
// instead.
template <typename Map, typename Key>
int Lookup(const Map& map, const Key& key)
{
    const auto it = map.find(key);
    if (it == map.end())
        Exception::ThrowInvalidMapKey();
    return it->second;
}

// Fetches input pin `index` of the arithmetic filter: 0 for operand A, 1 for operand B. The pin
// comes back as IDispatch and has to be queried for the pipeline input interface. If get_Item
// succeeds but yields no pin, the result is an empty pointer, not an exception.
ATL::CComPtr<Flumen::IPipelineInput> OperandInput(Strainex::IImageArithmeticFilter* filter, LONG index)
{
    ATL::CComPtr<Flumen::IPipelinePins> pins;
    ThrowIfFailed(filter->get_Inputs(&pins), "IImageArithmeticFilter::get_Inputs");
    ATL::CComPtr<IDispatch> pin;
    ThrowIfFailed(pins->get_Item(index, &pin), "IPipelinePins::get_Item");
    ATL::CComPtr<Flumen::IPipelineInput> input;
    if (pin)
        ThrowIfFailed(pin->QueryInterface(__uuidof(Flumen::IPipelineInput), reinterpret_cast<void**>(&input)),
                      "IPipelineInput");
    return input;
}

std::shared_ptr<Pipeline::ISink> RotationInput(Strainex::IRotationFilter* rotation)
{
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(rotation->get_Input(&input), "IRotationFilter::get_Input");
    return std::make_shared<Pipeline::ImagingPipelineSink>(input);
}

// Works for any container with size(), so operands, angles and crop modes share one rule. Three
// angles, for example, give "MathematicsOperation: the angles must hold two elements, not 3".
template <typename Vector>
void CheckPair(const Vector& values, const char* what)
{
    if (values.size() != 2)
        throw std::invalid_argument(std::string("MathematicsOperation: ") + what + " must hold two elements, not " +
                                    std::to_string(values.size()));
}

} // namespace MathematicsOperationDetail

MathematicsOperation::MathematicsOperation(Experiment& experiment, Threading::BackgroundWorker&, Image* image,
                                           MathematicsOperationType type)
    : Operation(experiment)
    , m_operandA(std::make_unique<SingleInput<MathematicsOperation, IImageOutput>>(*this))
    , m_operandB(std::make_unique<SingleInput<MathematicsOperation, IImageOutput>>(*this))
{
    m_filter = CheckedCoCreateInstance<Strainex::IImageArithmeticFilter>(Strainex::CLSID_ImageArithmeticFilter);
    m_output = std::make_unique<ImageOutput>(*this);
    m_image = image;
    m_rotationA = CheckedCoCreateInstance<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
    m_rotationB = CheckedCoCreateInstance<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
    // The callback captures `this`, so the watcher must not outlive the operation; the destructor
    // therefore drops it first.
    m_refusals = std::make_unique<DataProcessing::FrameRefusals>([this](const std::string& reason) { TriggerError(reason); });
    m_refusals->Watch(m_filter);
    m_refusals->Watch(m_rotationA);
    m_refusals->Watch(m_rotationB);
    // A type without an entry in the map throws here, before the image store is created.
    const int code = MathematicsOperationDetail::Lookup(g_mathematicsOperationMap, type);
    ThrowIfFailed(m_filter->put_Operation(code), "IImageArithmeticFilter::put_Operation");
    // Needs m_image and m_output, both set above, because the store is built on the output.
    CreateImageStoreBlockletIfNeeded();
    ATL::CComPtr<Flumen::IPipelineSource> result;
    ThrowIfFailed(m_filter->get_Output(&result), "IImageArithmeticFilter::get_Output");
    static_cast<IPipelineOutput&>(*m_output).SetSource(std::make_shared<Pipeline::ImagingPipelineSource>(result));
}

MathematicsOperation::MathematicsOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                           const MathematicsOperationContext& context)
    : MathematicsOperation(experiment, worker, context.image, context.type)
{
}

MathematicsOperation::~MathematicsOperation()
{
    // The teardown order is deliberate and differs from the reverse member order: first the
    // watcher that reports into this object, then the rotation filters, then the store before the
    // output it was built on. The operands go last, after the filters they fed have been released
    // here.
    m_refusals.reset();
    m_rotationB.Release();
    m_rotationA.Release();
    m_store.reset();
    m_output.reset();
    m_filter.Release();
    m_operandB.reset();
    m_operandA.reset();
}

// Without an image m_store stays empty and the result is available only through the output.
void MathematicsOperation::CreateImageStoreBlockletIfNeeded()
{
    if (m_image)
        m_store = std::make_unique<ImageStoreBlocklet>(GetExperiment(), m_image, *m_output, false);
}

// Connects both images directly to the arithmetic inputs, bypassing the rotation filters. Both
// operands are checked before either is connected, so an occupied operand B cannot leave operand A
// newly connected on its own.
void MathematicsOperation::ConnectOperands(IImageOutput& a, IImageOutput& b)
{
    m_operandA->ThrowIfConnected();
    m_operandB->ThrowIfConnected();
    m_operandA->Connect(a, std::make_shared<Pipeline::ImagingPipelineSink>(MathematicsOperationDetail::OperandInput(m_filter, 0)));
    m_operandB->Connect(b, std::make_shared<Pipeline::ImagingPipelineSink>(MathematicsOperationDetail::OperandInput(m_filter, 1)));
}

// The size check must come before the elements are read, and the null check before they are
// dereferenced as references.
void MathematicsOperation::Connect(const std::vector<IImageOutput*>& operands)
{
    MathematicsOperationDetail::CheckPair(operands, "the operands");
    if (!operands[0] || !operands[1])
        throw std::invalid_argument("MathematicsOperation: null operand");
    ConnectOperands(*operands[0], *operands[1]);
}

// Element 0 of each vector belongs to operand A and element 1 to operand B. With angles {0, 90}, A
// is set to 0 and B to 90; an angle of 0 still sends the image through its rotation filter. All
// argument and connection checks run before the first filter is touched.
void MathematicsOperation::ConnectOperandsWithAngles(std::vector<IImageOutput*>& operands,
                                                     const std::vector<double>& angles,
                                                     const std::vector<Types::CropMode>& cropModes)
{
    MathematicsOperationDetail::CheckPair(operands, "the operands");
    MathematicsOperationDetail::CheckPair(angles, "the angles");
    MathematicsOperationDetail::CheckPair(cropModes, "the crop modes");
    if (!operands[0] || !operands[1])
        throw std::invalid_argument("MathematicsOperation: null operand");
    m_operandA->ThrowIfConnected();
    m_operandB->ThrowIfConnected();
    AddRotationFilter(m_rotationA, angles[0], m_rotationASettings, 0, cropModes[0]);
    AddRotationFilter(m_rotationB, angles[1], m_rotationBSettings, 1, cropModes[1]);
    // The sources attach to the rotation filters' inputs, not to the arithmetic inputs, which
    // AddRotationFilter has already linked to the rotated outputs.
    m_operandA->Connect(*operands[0], MathematicsOperationDetail::RotationInput(m_rotationA));
    m_operandB->Connect(*operands[1], MathematicsOperationDetail::RotationInput(m_rotationB));
}

// Uses operand A alone and leaves operand B as it is. With scalar 2.5, scalarArgument 1 and angle
// 90, the filter receives 2.5 for argument 1, while the image passes through m_rotationA into
// input 0.
void MathematicsOperation::ConnectScalar(IImageOutput& operand, double scalar, int scalarArgument, double angle,
                                         const Types::CropMode& cropMode)
{
    m_operandA->ThrowIfConnected();
    ThrowIfFailed(m_filter->SetScalar(scalar, scalarArgument), "IImageArithmeticFilter::SetScalar");
    AddRotationFilter(m_rotationA, angle, m_rotationASettings, 0, cropMode);
    m_operandA->Connect(operand, MathematicsOperationDetail::RotationInput(m_rotationA));
}

// Puts a rotation filter in front of one arithmetic input and configures it. The requested angle
// and crop mode are also kept in `settings`, from which GetRotationSettings answers without asking
// the filter.
void MathematicsOperation::AddRotationFilter(ATL::CComPtr<Strainex::IRotationFilter>& rotation, double angle,
                                             RotationSettings& settings, int operandIndex,
                                             const Types::CropMode& cropMode)
{
    settings.rotation = angle;
    settings.cropMode = cropMode;
    auto input = MathematicsOperationDetail::OperandInput(m_filter, operandIndex);
    ATL::CComPtr<Flumen::IPipelineSource> rotated;
    ThrowIfFailed(rotation->get_Output(&rotated), "IRotationFilter::get_Output");
    // The link is made only when both ends exist, since either pointer can be empty even after a
    // successful call.
    if (input && rotated)
        ThrowIfFailed(input->Connect(rotated), "IPipelineInput::Connect");
    ThrowIfFailed(rotation->put_Interpolate(1), "IRotationFilter::put_Interpolate");
    ThrowIfFailed(rotation->put_Angle(angle), "IRotationFilter::put_Angle");
    ThrowIfFailed(rotation->put_CropMode(MathematicsOperationDetail::Lookup(g_cropModeMap, cropMode)),
                  "IRotationFilter::put_CropMode");
}

void MathematicsOperation::Disconnect()
{
    m_operandA->Disconnect();
    m_operandB->Disconnect();
}

void MathematicsOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
}

// Lists operand A before operand B and skips unconnected ones, so the result holds zero to two
// entries. After ConnectScalar on a fresh operation it holds one.
std::vector<IOutput*> MathematicsOperation::GetConnectedSources() const
{
    std::vector<IOutput*> sources;
    if (m_operandA->IsConnected())
        sources.push_back(&m_operandA->GetSource());
    if (m_operandB->IsConnected())
        sources.push_back(&m_operandB->GetSource());
    return sources;
}

} // namespace Qyr::Oskel::DataModel
