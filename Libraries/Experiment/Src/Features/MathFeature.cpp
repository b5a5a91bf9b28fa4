/*
 * Builds a maths feature from an equation tree and keeps the operands, operation, image storage
 * and display tied together. Placeholders are first resolved from displays to image outputs and
 * their rotations recorded; the outputs then give the parent features and, through a callback held
 * by the storage, the operands connected to the operation. The operation's result goes to the
 * image storage, and the display group shows the storage's output. The equation is shared state:
 * removal of an operand's feature clears its placeholder, and the next collection of operands
 * leaves it out.
 */
#include "Features/MathFeature.h"

#include "DisplayCapabilities/ImageMarkingsCapability.h"
#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "ExperimentLogger.h"
#include "FeatureTitles.h"
#include "Features/FeatureNetwork.h"
#include "Features/IRotatable.h"
#include "Operations/ImageStorage.h"
#include "Operations/MathematicsOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"

#include "Diagnostics/Logger.h"
#include "Strings/StringConversion.h"
#include "Units/SIFormatting.h"

#include <boost/log/sources/record_ostream.hpp>

#include <algorithm>
#include <cwchar>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace MathFeatureDetail {

// The feature's operation. The feature's image storage stores its result into the feature's image
// (in compute mode, and loads it in load mode); an operation made for that image would store every
// result into it a second time, so the operation is made without one.
MathematicsOperation* CreateOperation(Experiment& experiment, MathematicsOperationType type)
{
    return experiment.GetOperationNetwork().CreateOperation<MathematicsOperation>(nullptr, type);
}

// The cast also yields null for an equation without a root, so an empty equation ends in the same
// exception as one whose root is a lone operand.
const Types::MathBinaryOperator& RootOperator(const Types::MathEquation& equation)
{
    const auto* root = dynamic_cast<const Types::MathBinaryOperator*>(equation.GetRoot());
    if (!root)
        throw std::invalid_argument("MathFeature: the equation has no binary operator at its root");
    return *root;
}

// A number as "%f" writes it: six decimals.
std::wstring FixedDecimals(double value)
{
    wchar_t text[64] = {};
    std::swprintf(text, sizeof text / sizeof text[0], L"%f", value);
    return text;
}

const std::set<Types::DisplayCapability> g_capabilities{Types::DisplayCapability{7}};

} // namespace MathFeatureDetail

MathematicsOperationType MathFeature::OperationTypeOf(const std::string& symbol)
{
    const auto found = g_mathOperators.find(symbol);
    if (found == g_mathOperators.end())
        throw std::invalid_argument("MathFeature: unknown operator symbol \"" + symbol +
                                    "\" (the operators are +, -, * and /)");
    return found->second;
}

// The symbol is looked up while the arguments of the delegated constructor are evaluated, before
// the base class is built. A bad equation therefore throws with no operation or display created.
MathFeature::MathFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                         const Types::MathEquation& equation)
    : MathFeature(experiment, worker, equation, OperationTypeOf(MathFeatureDetail::RootOperator(equation).GetSymbol()))
{
}

MathFeature::MathFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                         const Types::MathEquation& equation, MathematicsOperationType type)
    : ProcessingFeature(experiment, worker)
    , m_equation(equation)
{
    // An exception in this body means ~MathFeature does not run, so its cleanup cannot be relied
    // on here. The guard stays armed until the last step that can fail has passed.
    ArmConstructionGuard();
    m_mathOperation = MathFeatureDetail::CreateOperation(experiment, type);
    // Resolving the placeholders comes first because the steps below depend on it: parents are
    // found through the image outputs it stores, and the title uses the labels it sets.
    if (m_equation.IsComplete())
        InitializePlaceholderSettings();
    // The operands' features become parents before the display group is made, so the group takes
    // the rotation of a single rotated parent.
    InitializeEquationOutput();
    ConfigureDisplay(BuildDisplayTitle(), DisplayGroupSettings{}, MathFeatureDetail::g_capabilities, std::nullopt);
    // Initialize connects the display group to the storage, so it needs the group that
    // ConfigureDisplay has set up.
    Initialize();
    ConnectDisplayEvent();
    GetDisplay()->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    DismissConstructionGuard();
}

MathFeature::MathFeature(Experiment& experiment, Threading::BackgroundWorker& worker, MathFeatureContext& context)
    : MathFeature(experiment, worker, context,
                  OperationTypeOf(MathFeatureDetail::RootOperator(context.equation).GetSymbol()))
{
}

MathFeature::MathFeature(Experiment& experiment, Threading::BackgroundWorker& worker, MathFeatureContext& context,
                         MathematicsOperationType type)
    : ProcessingFeature(experiment, worker, context.processingContext)
    , m_equation(context.equation)
{
    ArmConstructionGuard();
    m_mathOperation = MathFeatureDetail::CreateOperation(experiment, type);
    DisplayGroupContext& stored = context.processingContext.displayGroupContext;
    // The capabilities are replaced before the stored context is converted to settings, so both
    // the context and the explicit argument carry the same set.
    stored.imageDisplayContext.capabilities = MathFeatureDetail::g_capabilities;
    // The stored label is reused as the title instead of being built from the equation, so
    // resolving the placeholders can wait until after this call.
    ConfigureDisplay(stored.imageDisplayContext.label, ToDisplayGroupSettings(stored), MathFeatureDetail::g_capabilities,
                     std::nullopt);
    if (m_equation.IsComplete())
        InitializePlaceholderSettings();
    Initialize();
    ConnectDisplayEvent();
    GetDisplay()->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    DismissConstructionGuard();
}

MathFeature::~MathFeature()
{
    Experiment& experiment = GetExperiment();
    const auto operations = experiment.GetOperationNetwork().GetOperations();
    // The operation is owned by the network and may already be gone. Its pointer is therefore
    // compared with the network's current list, without being dereferenced, before anything is
    // called on it.
    if (m_mathOperation &&
        std::find(operations.begin(), operations.end(), static_cast<Operation*>(m_mathOperation)) != operations.end()) {
        ImageStorageHelper* storage = GetImageStorage();
        // When the storage reports that it has disconnected the load chain, the operation's own
        // Disconnect is skipped; otherwise, or without a storage, the operation is disconnected
        // here before it is removed.
        if (!storage || !storage->DisconnectLoadChainIfNeeded())
            m_mathOperation->Disconnect();
        experiment.RemoveOperation(m_mathOperation);
    }
    m_mathOperation = nullptr;
    // The slot captures `this`, so it is cut before the members it works on are destroyed.
    m_featureRemovedConnection.disconnect();
    m_operandSettings.clear();
}

IImageOutput* MathFeature::GetImageOutput() const
{
    return m_mathOperation ? &m_mathOperation->GetImageOutput() : nullptr;
}

ImageSettings MathFeature::GetOperandSettings(const IImageOutput* output) const
{
    const auto found = m_operandSettings.find(output);
    return found == m_operandSettings.end() ? ImageSettings{} : found->second;
}

// The result has two entries, in operand order, with null for a child that is not a plain operand,
// such as a nested operator. Callers rely on the index being the operand's position. The pointers
// lead into m_equation, so writing through them changes the stored equation.
std::vector<Types::MathPlaceholder*> MathFeature::GetMathPlaceholders() const
{
    const auto& children = MathFeatureDetail::RootOperator(m_equation).GetChildren();
    std::vector<Types::MathPlaceholder*> placeholders;
    for (std::size_t i = 0; i < 2; ++i) {
        auto* operand = dynamic_cast<Types::MathOperand*>(children.at(i).get());
        placeholders.push_back(operand ? &operand->GetPlaceholder() : nullptr);
    }
    return placeholders;
}

void MathFeature::UpdateRotationSettings(const Feature& feature, ImageSettings& settings)
{
    if (const auto* rotatable = dynamic_cast<const IRotatable*>(&feature)) {
        settings.rotation = rotatable->GetRotationAngle();
        settings.cropMode = rotatable->GetRotationCropMode();
    } else {
        settings.rotation = 0.0;
        settings.cropMode = Types::CropMode{1};
    }
}

void MathFeature::InitializePlaceholderSettings()
{
    FeatureNetwork& network = GetFeatureNetwork();
    // Minus one means that no operand is a number; ConnectMathOperation tests for it before using
    // m_scalarValue.
    m_scalarOperandIndex = -1;
    const auto placeholders = GetMathPlaceholders();
    for (std::size_t i = 0; i < placeholders.size(); ++i) {
        Types::MathPlaceholder* placeholder = placeholders[i];
        if (!placeholder || !placeholder->value)
            continue;
        auto& value = *placeholder->value;
        if (const double* number = std::get_if<double>(&value)) {
            // The position matters for operators that are not commutative: "image - 2.5" gives
            // index 1 and "2.5 - image" gives index 0, both with the value 2.5.
            m_scalarOperandIndex = static_cast<int>(i);
            m_scalarValue = *number;
            placeholder->SetLabel(MathFeatureDetail::FixedDecimals(*number));
        } else if (Display** display = std::get_if<Display*>(&value)) {
            // A null display, or one that no feature in the network owns, leaves the placeholder
            // holding a Display pointer. InitializeEquationOutput accepts image outputs and so
            // passes over it.
            Feature* owner = *display ? network.GetFeature(**display) : nullptr;
            if (!owner)
                continue;
            ImageSettings settings;
            UpdateRotationSettings(*owner, settings);
            IImageOutput* output = owner->GetImageOutput(**display);
            // This assignment changes the variant's alternative and ends the life of the Display
            // pointer that `display` refers to, so everything needed from the display is read
            // before it.
            value = output;
            // Settings are keyed by output, so an equation that uses the same image twice has one
            // entry serving both operands.
            if (output)
                m_operandSettings[output] = settings;
        } else if (IImageOutput** output = std::get_if<IImageOutput*>(&value); output && *output) {
            Feature* owner = network.GetFeature(static_cast<const IOutput&>(**output));
            if (!owner)
                continue;
            // An operand that is already an image output takes the label of the display showing
            // it; without such a display it keeps the label it came with.
            if (ImageDisplay* shown = owner->GetImageDisplay(*output))
                placeholder->SetLabel(shown->GetLabel());
            ImageSettings settings;
            UpdateRotationSettings(*owner, settings);
            m_operandSettings[*output] = settings;
        }
    }
}

// Operands labelled "A" and "B" give the operator's name followed by "(A, B)". A child that is not
// a plain operand adds no text, but its separator is still written.
std::wstring MathFeature::BuildDisplayTitle() const
{
    const auto& root = MathFeatureDetail::RootOperator(m_equation);
    std::wstring title = Conversion::String::FromUtf8(root.GetName()) + L"(";
    bool first = true;
    for (const auto& child : root.GetChildren()) {
        if (!first)
            title += L", ";
        first = false;
        const auto* operand = dynamic_cast<const Types::MathOperand*>(child.get());
        if (!operand)
            continue;
        const Types::MathPlaceholder& placeholder = operand->GetPlaceholder();
        const double* number = placeholder.value ? std::get_if<double>(&*placeholder.value) : nullptr;
        // A number is formatted afresh from its value, not from the six-decimal label, with an
        // uncertainty of one millionth of it: 2.5 is passed with 2.5e-6.
        title += number ? Formatting::SIUsingUncertainty(*number, L"", 1e-6 * *number) : placeholder.label;
    }
    return title + L")";
}

void MathFeature::Initialize()
{
    // The storage has to exist before the display group can be connected to its output. The
    // display thus shows the stored image, not the operation's output directly.
    CreateImageStoreLoad();
    GetDisplayGroup()->Connect(GetImageStorage()->GetImageOutput());
    m_featureRemovedConnection =
        GetExperiment().ConnectFeatureRemovedSignal([this](Feature& feature) { OnFeatureRemoval(feature); });
}

void MathFeature::CreateImageStoreLoad()
{
    IImageOutput& result = m_mathOperation->GetImageOutput();
    // Without a complete equation the storage gets no operand outputs and an empty connect step,
    // so the operation is left without inputs.
    if (!m_equation.IsComplete()) {
        InitializeImageStorage(result, std::vector<IImageOutput*>{}, [] {});
        return;
    }
    const std::vector<IImageOutput*> outputs = InitializeEquationOutput();
    // In compute mode the operation is connected now; in load mode, on the switch to compute mode,
    // with the operands that are left then.
    InitializeImageStorage(result, outputs, [this] { ConnectMathOperation(InitializeEquationOutput()); });
}

// Reads the placeholders anew on each call, so an operand cleared since the last call drops out.
// Outputs keep operand order, first operand first, and numbers are left out; the feature behind
// each collected output is registered as a parent on the way.
std::vector<IImageOutput*> MathFeature::InitializeEquationOutput()
{
    std::vector<IImageOutput*> outputs;
    for (Types::MathPlaceholder* placeholder : GetMathPlaceholders()) {
        if (!placeholder || !placeholder->IsSet())
            continue;
        if (IImageOutput** output = std::get_if<IImageOutput*>(&*placeholder->value)) {
            outputs.push_back(*output);
            AddParentFeature(static_cast<IOutput&>(**output));
        }
    }
    return outputs;
}

void MathFeature::ConnectMathOperation(const std::vector<IImageOutput*>& outputs)
{
    // GetMathPlaceholders yields two entries, so there are at most two outputs here: front is the
    // first operand and back the second. Rotations and crop modes are passed in that same order.
    if (outputs.size() >= 2) {
        std::vector<IImageOutput*> operands = outputs;
        const ImageSettings a = GetOperandSettings(outputs.front());
        const ImageSettings b = GetOperandSettings(outputs.back());
        m_mathOperation->ConnectOperandsWithAngles(operands, {a.rotation, b.rotation}, {a.cropMode, b.cropMode});
        return;
    }
    // One image is enough when the other operand is a number. For "image / 4" the call gets the
    // image, 4.0 and index 1. If one of two images was cleared, the index is still -1 and the
    // branch is not taken.
    if (outputs.size() == 1 && m_scalarOperandIndex >= 0) {
        const ImageSettings settings = GetOperandSettings(outputs.front());
        m_mathOperation->ConnectScalar(*outputs.front(), m_scalarValue, m_scalarOperandIndex, settings.rotation,
                                       settings.cropMode);
        return;
    }
    // An operand's feature was removed and the equation holds no number to stand for it: the
    // operation stays unconnected and the stored result stays shown.
    BOOST_LOG_SEV(ExperimentLogger(), Logger::warning)
        << "MathFeature: an operand of \"" << Conversion::String::ToUtf8(BuildDisplayTitle())
        << "\" is missing; the result is not computed again";
}

// Clears every image operand the removed feature produced, which can be both when they come from
// the same feature. The equation alone changes here; the effect shows when
// InitializeEquationOutput next collects the operands.
void MathFeature::OnFeatureRemoval(Feature& feature)
{
    for (Types::MathImageOperand* operand : m_equation.GetImageOperands()) {
        auto& value = operand->GetPlaceholder().value;
        if (!value)
            continue;
        // An operand still holding text or a display gives null here and is left as it is.
        IImageOutput** output = std::get_if<IImageOutput*>(&*value);
        if (output && *output && feature.DoesOutput(**output))
            value.reset();
    }
}

} // namespace Qyr::Oskel::DataModel
