#pragma once
// The image-maths dialog: the model offers the labels of the displays an equation may use; the
// dialog hands back an equation to compute (no traits).

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "Presenter/Traits.h"
#include "presenters/MathEquation.h"

#include <list>
#include <string>

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IMathDialog
{
public:
    virtual ~IMathDialog();
    virtual void CreateMathFeature(Types::MathEquation equation) = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IMathDialog
{
public:
    virtual ~IMathDialog();
    // Empties the equation the dialog shows.
    virtual void ClearEquation() = 0;
    virtual void SetDisplayLabels(const std::list<std::wstring>& labels) = 0;
};
} // namespace Qyr::Oskel::View

namespace Qyr::Oskel::Traits {
template <>
EXPERIMENT_EXPORT Item<Model::IMathDialog>::Table Item<Model::IMathDialog>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IMathDialog>::Table Item<View::IMathDialog>::s_table;
} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT MathDialogModelSource : public Threading::ModelSource<Model::IMathDialog>
{
public:
    // Runs CreateMathFeature on the model's worker with a copy of the equation.
    void CreateMathFeature(const Types::MathEquation& equation);
};

class EXPERIMENT_EXPORT MathDialogViewSource : public Threading::ViewSource<View::IMathDialog>
{
public:
    void ClearEquation();
    void SetDisplayLabels(const std::list<std::wstring>& labels);
    // The same view call under the maths dialog model's name: the labels of the displays the
    // equation may use.
    void SetCompatibleDisplayLabels(const std::list<std::wstring>& labels) { SetDisplayLabels(labels); }
};

class EXPERIMENT_EXPORT MathDialog : public Threading::Presenter<MathDialogModelSource, MathDialogViewSource>
{
};

} // namespace Qyr::Oskel::Presenter
