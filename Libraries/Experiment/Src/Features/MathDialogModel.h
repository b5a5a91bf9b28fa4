#pragma once
// The model behind the host's maths dialog: it offers the dialog the displays that can be
// operands ("A: <label>", by display id) and, when the user confirms an equation, resolves the
// display ids in it and creates the maths feature.

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "presenters/MathDialog.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Display;
class Experiment;

class EXPERIMENT_EXPORT MathDialogModel : public Threading::Model<Model::IMathDialog, Presenter::MathDialog>
{
public:
    // Keeps the compatible displays of `displays` (in their order) and hands their labels to the
    // view.
    MathDialogModel(Experiment& experiment, Threading::BackgroundWorker& worker,
                    std::shared_ptr<Presenter::MathDialog> presenter, const std::vector<Display*>& displays);
    ~MathDialogModel() override;
    MathDialogModel(const MathDialogModel&) = delete;
    MathDialogModel& operator=(const MathDialogModel&) = delete;

    // Stores the equation (when complete) and creates the maths feature of the stored equation.
    // Without any complete equation stored nothing is created and a warning goes to the
    // "Experiment" log.
    void CreateMathFeature(Types::MathEquation equation) override;
    // A complete equation replaces the stored one; its image operands that name a compatible
    // display by id (in either case) are bound to that display.
    void SetMathEquationModel(const Types::MathEquation& equation);

    const std::list<Display*>& GetCompatibleDisplays() const { return m_compatibleDisplays; }
    const Types::MathEquation& GetMathEquation() const { return m_equation; }

    // An image display that is visible, has capability 0, 1 or 7 and neither 2 nor 8.
    static bool IsCompatible(const Display& display);

private:
    void SetDisplays(const std::vector<Display*>& displays);
    std::list<std::wstring> RetrieveCompatibleDisplayLabels() const;

    Experiment& m_experiment;
    Threading::ModelAttachment m_attachment;
    std::list<Display*> m_compatibleDisplays;
    Types::MathEquation m_equation;
};

} // namespace Qyr::Oskel::DataModel
