/*
 * Forwards maths dialog calls to the attached model or views through the inherited Invoke, and
 * defines the interfaces' destructors and trait tables.
 */
#include "presenters/MathDialog.h"

#include "presenters/BindingTables.h"

namespace Qyr::Oskel {
Model::IMathDialog::~IMathDialog() = default;
View::IMathDialog::~IMathDialog() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

template <>
QYR_TRAIT_TABLE(Model::IMathDialog) = Traits::Bindings::MakeTable<Model::IMathDialog>();
template <>
QYR_TRAIT_TABLE(View::IMathDialog) = Traits::Bindings::MakeTable<View::IMathDialog>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

void MathDialogModelSource::CreateMathFeature(const Types::MathEquation& equation)
{
    // The capture clones the whole tree, so a waiting call does not depend on the caller's
    // equation; the model's by-value parameter clones it once more.
    Invoke([equation](Model::IMathDialog& model) { model.CreateMathFeature(equation); });
}

void MathDialogViewSource::ClearEquation()
{
    Invoke(&View::IMathDialog::ClearEquation);
}
void MathDialogViewSource::SetDisplayLabels(const std::list<std::wstring>& labels)
{
    Invoke(&View::IMathDialog::SetDisplayLabels, labels);
}

} // namespace Qyr::Oskel::Presenter
