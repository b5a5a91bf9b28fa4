/*
 * Supplies the A - C and B - D channels, either by handing on the inputs or by creating two
 * subtraction operations in the experiment's network. The constructor does all the choosing, and
 * the destructor takes back what was created. The operation pointers stay null when the inputs are
 * passed through.
 */
#include "Features/DpcPreprocessingGroup.h"

#include "Diagnostics/Exception.h"
#include "Experiment/Experiment.h"
#include "Operations/MathematicsOperation.h"
#include "Operations/OperationNetwork.h"

namespace Qyr::Oskel::DataModel {

DpcPreprocessingGroup::DpcPreprocessingGroup(Experiment& experiment, const Outputs& inputs)
    : m_experiment(&experiment), m_inputs(inputs)
{
    DefineInput(inputs);
}

DpcPreprocessingGroup::~DpcPreprocessingGroup()
{
    // Both pointers are set or neither is, because a failed second creation undoes the first.
    if (m_aMinusC && m_bMinusD) {
        m_aMinusC->Disconnect();
        m_bMinusD->Disconnect();
        m_experiment->RemoveOperation(m_aMinusC);
        m_experiment->RemoveOperation(m_bMinusD);
    }
}

void DpcPreprocessingGroup::DefineInput(const Outputs& inputs)
{
    using Types::DpcType;
    // Ready-made differences win over segments when both are present; the whole input map is then
    // copied, other keys included.
    if (inputs.count(DpcType::AMinC) && inputs.count(DpcType::BMinD)) {
        m_outputs = inputs;
        return;
    }
    if (inputs.count(DpcType::A) && inputs.count(DpcType::B) && inputs.count(DpcType::C) && inputs.count(DpcType::D)) {
        auto& network = m_experiment->GetOperationNetwork();
        auto makeDifference = [&](DpcType first, DpcType second) {
            auto* operation = network.CreateOperation<MathematicsOperation>(m_experiment->CreateImageSeries({}),
                                                                            MathematicsOperationType::Subtract);
            operation->ConnectOperands(*inputs.at(first), *inputs.at(second));
            return operation;
        };
        m_aMinusC = makeDifference(DpcType::A, DpcType::C);
        // A constructor that throws gets no destructor call, so the first operation must be
        // removed here.
        try {
            m_bMinusD = makeDifference(DpcType::B, DpcType::D);
        } catch (...) {
            m_aMinusC->Disconnect();
            m_experiment->RemoveOperation(m_aMinusC);
            m_aMinusC = nullptr;
            throw;
        }
        m_outputs[DpcType::AMinC] = &m_aMinusC->GetImageOutput();
        m_outputs[DpcType::BMinD] = &m_bMinusD->GetImageOutput();
        return;
    }
    QYR_THROW(Exception::Warning("Inputs are not correct. The expected inputs are A-C and B-D channels or A, B, C and D "
                                 "segments from a DF detectors."));
}

} // namespace Qyr::Oskel::DataModel
