/*
 * Filters the given displays down to usable maths operands, passes their labels to the dialog view
 * and turns a confirmed equation into a MathFeature that is handed to the feature network. The
 * display list is filled in the constructor and serves both the labels and the later lookup of
 * display ids named in an equation. Image operands found by id are bound to Display pointers here;
 * MathFeature then replaces those with image outputs.
 */
#include "Features/MathDialogModel.h"

#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "ExperimentLogger.h"
#include "Features/FeatureNetwork.h"
#include "Features/MathFeature.h"

#include "Diagnostics/Logger.h"
#include "Strings/StringConversion.h"

#include <boost/log/sources/record_ostream.hpp>

#include <cwctype>

namespace Qyr::Oskel::DataModel {

namespace MathDialogModelDetail {

// Both sides of the id comparison in SetMathEquationModel pass through here, so "a" and "A" name
// the same display.
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

} // namespace MathDialogModelDetail

MathDialogModel::MathDialogModel(Experiment& experiment, Threading::BackgroundWorker& worker,
                                 std::shared_ptr<Presenter::MathDialog> presenter,
                                 const std::vector<Display*>& displays)
    : Threading::Model<Model::IMathDialog, Presenter::MathDialog>(std::move(presenter))
    , m_experiment(experiment)
{
    m_attachment = Threading::ModelSource<Model::IMathDialog>::Attach(worker, *this);
    // The labels are built from m_compatibleDisplays, so the list has to be filled first.
    SetDisplays(displays);
    View().SetCompatibleDisplayLabels(RetrieveCompatibleDisplayLabels());
}

MathDialogModel::~MathDialogModel()
{
    Threading::ModelSource<Model::IMathDialog>::Detach(m_attachment);
}

bool MathDialogModel::IsCompatible(const Display& display)
{
    const auto has = [&](int capability) { return display.HasCapability(Types::DisplayCapability{capability}); };
    const auto* image = dynamic_cast<const ImageDisplay*>(&display);
    return (has(1) || has(0) || has(7)) && !has(2) && !has(8) && image && image->IsVisible();
}

void MathDialogModel::SetDisplays(const std::vector<Display*>& displays)
{
    for (Display* display : displays)
        if (display && IsCompatible(*display))
            m_compatibleDisplays.push_back(display);
}

std::list<std::wstring> MathDialogModel::RetrieveCompatibleDisplayLabels() const
{
    std::list<std::wstring> labels;
    // A display with id "b" and label "Scan" is listed as "B: Scan".
    for (const Display* display : m_compatibleDisplays)
        labels.push_back(MathDialogModelDetail::Upper(Conversion::String::FromUtf8(display->Id())) + L": " +
                         display->GetLabel());
    return labels;
}

void MathDialogModel::SetMathEquationModel(const Types::MathEquation& equation)
{
    // An incomplete equation leaves the stored one in place, so CreateMathFeature then goes on
    // with the equation stored earlier, if there is one.
    if (!equation.IsComplete())
        return;
    m_equation = equation;
    for (Types::MathImageOperand* operand : m_equation.GetImageOperands()) {
        Types::MathPlaceholder& placeholder = operand->GetPlaceholder();
        const std::wstring* text = placeholder.value ? std::get_if<std::wstring>(&*placeholder.value) : nullptr;
        if (!text)
            continue;
        // The text is copied in lower case before the search because binding a display overwrites
        // the placeholder value that `text` points into. An id without a match stays as text.
        const std::wstring wanted = MathDialogModelDetail::Lower(*text);
        for (Display* display : m_compatibleDisplays) {
            if (MathDialogModelDetail::Lower(Conversion::String::FromUtf8(display->Id())) == wanted) {
                placeholder.value = display;
                placeholder.SetLabel(display->GetLabel());
                break;
            }
        }
    }
}

void MathDialogModel::CreateMathFeature(Types::MathEquation equation)
{
    SetMathEquationModel(equation);
    if (!m_equation.IsComplete()) {
        BOOST_LOG_SEV(ExperimentLogger(), Logger::warning)
            << "MathDialogModel::CreateMathFeature: no complete equation was given; no maths feature is created";
        return;
    }
    FeatureNetwork& network = m_experiment.GetFeatureNetwork();
    auto feature = std::make_unique<MathFeature>(m_experiment, m_experiment.GetBackgroundWorker(), m_equation);
    // The reference is taken before the move and stays valid, since moving the unique_ptr does not
    // move the feature. The signal follows AddFeature, so listeners are told after the network has
    // received the feature.
    MathFeature& added = *feature;
    network.AddFeature(std::move(feature));
    network.FireFeatureCreatedSignal(added);
}

} // namespace Qyr::Oskel::DataModel
