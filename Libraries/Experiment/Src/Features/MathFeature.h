#pragma once
// The maths feature: one binary operation ("+", "-", "*" or "/") over two operands, each an image
// shown in a display or a number, computed by a MathematicsOperation into the feature's image and
// shown in a display titled after the equation (capability 7). The features behind the image
// operands are its parents; an operand whose feature is removed is cleared.

#include "ExperimentExport.h"

#include "Features/Feature.h"
#include "MathematicsOperationType.h"
#include "presenters/MathEquation.h"

#include <fastsignals/connection.h>

#include <map>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class MathematicsOperation;

// The rotation of one operand's image as the operation applies it.
struct ImageSettings
{
    double rotation = 0.0;
    Types::CropMode cropMode{1};
};

// What a stored maths feature is rebuilt from.
struct EXPERIMENT_EXPORT MathFeatureContext
{
    ProcessingFeatureContext processingContext;
    Types::MathEquation equation;
};

class EXPERIMENT_EXPORT MathFeature : public ProcessingFeature
{
public:
    // A new feature over a copy of `equation`. An equation without a binary operator at its root,
    // or with a symbol other than "+", "-", "*" and "/", is refused with std::invalid_argument
    // (naming the symbol) before anything is created.
    MathFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const Types::MathEquation& equation);
    // A stored feature: shows the stored result until the storage switches to compute mode. The
    // stored display context's capabilities become {7}.
    MathFeature(Experiment& experiment, Threading::BackgroundWorker& worker, MathFeatureContext& context);
    ~MathFeature() override;

    IImageOutput* GetImageOutput() const override;
    using ProcessingFeature::GetImageOutput;
    Types::MathEquation GetMathEquation() const { return m_equation; }
    MathematicsOperation& GetMathematicOperation() const { return *m_mathOperation; }
    int GetScalarOperandIndex() const { return m_scalarOperandIndex; }
    double GetScalarValue() const { return m_scalarValue; }
    // The rotation the operation applies to an image operand (rotation 0.0, crop mode 1 for an
    // operand without an entry).
    ImageSettings GetOperandSettings(const IImageOutput* output) const;

    // The operation type of an operator symbol; std::invalid_argument naming an unknown symbol.
    static MathematicsOperationType OperationTypeOf(const std::string& symbol);

private:
    MathFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const Types::MathEquation& equation,
                MathematicsOperationType type);
    MathFeature(Experiment& experiment, Threading::BackgroundWorker& worker, MathFeatureContext& context,
                MathematicsOperationType type);

    std::wstring BuildDisplayTitle() const;
    void ConnectMathOperation(const std::vector<IImageOutput*>& outputs);
    void CreateImageStoreLoad();
    std::vector<Types::MathPlaceholder*> GetMathPlaceholders() const;
    void Initialize();
    std::vector<IImageOutput*> InitializeEquationOutput();
    void InitializePlaceholderSettings();
    void OnFeatureRemoval(Feature& feature);
    static void UpdateRotationSettings(const Feature& feature, ImageSettings& settings);

    Types::MathEquation m_equation;
    MathematicsOperation* m_mathOperation = nullptr;
    int m_scalarOperandIndex = -1;
    double m_scalarValue = 0.0;
    std::map<const IImageOutput*, ImageSettings> m_operandSettings;
    fastsignals::scoped_connection m_featureRemovedConnection;
};

} // namespace Qyr::Oskel::DataModel
