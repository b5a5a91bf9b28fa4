/*
 * Keeps a label and its view in step by writing each change first to m_label and then to the view.
 * Signals from the settings models arrive in lambdas that turn an index, atomic number or map id
 * into a name and a kind, which together key an entry, and pass them to a private setter.
 * SetSelectedElement adds and removes entries, while SetColor and SetMixState change one value of
 * an entry.
 */
#include "Overlays/LabelOverlay.h"

#include "Settings/EdsElementSettingsModel.h"
#include "Settings/EelsElementSettingsModel.h"
#include "Settings/Element.h"
#include "Settings/MultiImageModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/TrivaneSettingsModel.h"

#include <QColor>

namespace Qyr::Oskel::DataModel {

namespace LabelOverlayDetail {
// A newly selected entry starts with this colour and shows it until a colour signal for the same
// name and kind arrives.
constexpr Imaging::rgb_type<unsigned char> g_white{255, 255, 255};
} // namespace LabelOverlayDetail

LabelOverlay::LabelOverlay(Experiment& experiment, Threading::BackgroundWorker& worker, const Types::Label& label)
    : Overlay(experiment),
      Threading::Model<Qyr::Oskel::Model::ILabelModel, Presenter::Label>(std::make_shared<Presenter::Label>()),
      m_experiment(experiment),
      m_worker(worker),
      m_label(label)
{
    // The attachment comes before the first View() call; m_label is already filled by the
    // initialiser list, so the loop only replays stored entries.
    m_attachment = Threading::ModelSource<Qyr::Oskel::Model::ILabelModel>::Attach(worker, *this);
    for (const auto& [id, entry] : m_label.Elements()) {
        View().SetSelectedElement(id.first, id.second, true);
        View().SetMixState(id.first, id.second, entry.mixState);
        View().SetColor(id.first, id.second, entry.color);
    }
    View().SetVisibility(m_label.IsVisible());
}

LabelOverlay::~LabelOverlay()
{
    // A scoped_connection disconnects when destroyed, so clearing the vector stops the model
    // signals first. Left to member destruction, the lambdas would stay connected during Detach
    // and could still call this overlay.
    m_connections.clear();
    Threading::ModelSource<Qyr::Oskel::Model::ILabelModel>::Detach(m_attachment);
}

std::shared_ptr<Presenter::Overlay> LabelOverlay::GetPresenter()
{
    return Presenter();
}

std::unique_ptr<Overlay> LabelOverlay::Clone() const
{
    return std::make_unique<LabelOverlay>(m_experiment, m_worker, m_label);
}

void LabelOverlay::SetMixState(const std::string& name, Types::ElementalMapType type, bool mixState)
{
    m_label.SetMixState(name, type, mixState);
    View().SetMixState(name, type, mixState);
}

void LabelOverlay::SetColor(const std::string& name, Types::ElementalMapType type,
                            const Imaging::rgb_type<unsigned char>& color)
{
    m_label.SetColor(name, type, color);
    View().SetColor(name, type, color);
}

void LabelOverlay::SetSelectedElement(const std::string& name, Types::ElementalMapType type, bool selected)
{
    // Deselecting drops the entry with its colour and mix state, so selecting the element again
    // starts from white and unmixed, not from the old values.
    if (!selected) {
        m_label.RemoveElement(name, type);
        View().SetSelectedElement(name, type, false);
        return;
    }
    m_label.SetElement(name, type, LabelOverlayDetail::g_white, false);
    View().SetSelectedElement(name, type, true);
    View().SetColor(name, type, LabelOverlayDetail::g_white);
    View().SetMixState(name, type, false);
}

void LabelOverlay::SetVisibility(bool visible)
{
    m_label.SetVisible(visible);
    View().SetVisibility(visible);
}

void LabelOverlay::AddConnection(fastsignals::connection&& connection)
{
    m_connections.emplace_back(std::move(connection));
}

Imaging::rgb_type<unsigned char> LabelOverlay::ToRgb(const QColor& color)
{
    // QColor gives each channel as an int from 0 to 255, so the casts lose nothing; alpha is
    // dropped.
    return {static_cast<unsigned char>(color.red()), static_cast<unsigned char>(color.green()),
            static_cast<unsigned char>(color.blue())};
}

bool LabelOverlay::IsElementMap(Types::ElementalMapType type)
{
    // Component fails this test, so image model signals leave the entries added by the trivane
    // model alone.
    return type == Types::ElementalMapType::StemDetector || type == Types::ElementalMapType::EdsElement
           || type == Types::ElementalMapType::EelsElement;
}

void LabelOverlay::ConnectToTrivaneSettingsModel(TrivaneSettingsModel& model)
{
    AddConnection(model.ConnectComponentSelectionChanged([this, &model](const int& index, const bool& selected) {
        if (model.IsActive())
            SetSelectedElement(model.GetComponentName(index), Types::ElementalMapType::Component, selected);
    }));
    // With three components, activation adds indices 0, 1 and 2 in white and deactivation removes
    // all three.
    AddConnection(model.ConnectTrivaneActiveChanged([this, &model](const bool& active) {
        for (int index = 0; index < model.GetComponentsCount(); ++index)
            SetSelectedElement(model.GetComponentName(index), Types::ElementalMapType::Component, active);
    }));
}

void LabelOverlay::ConnectToElementSettingsModel(PeriodicTableModel& periodicTable, EdsElementSettingsModel& eds,
                                                 EelsElementSettingsModel* eels)
{
    // The slot captures only whether an EELS model was given, not the pointer. With one, selecting
    // atomic number 26 adds two entries under the same symbol, one per kind; without one, it adds
    // just the EDS entry.
    const bool withEels = eels != nullptr;
    AddConnection(periodicTable.ConnectElementSelectedChangedSignal(
        [this, withEels](const int& atomicNumber, const bool& selected) {
            const std::string symbol = Element::SymbolString(atomicNumber);
            SetSelectedElement(symbol, Types::ElementalMapType::EdsElement, selected);
            if (withEels)
                SetSelectedElement(symbol, Types::ElementalMapType::EelsElement, selected);
        }));
    AddConnection(eds.ConnectElementColorChangedSignal([this](const int& atomicNumber, const QColor& color) {
        SetColor(Element::SymbolString(atomicNumber), Types::ElementalMapType::EdsElement, ToRgb(color));
    }));
    ConnectToEelsElementSettingsModel(eels);
}

void LabelOverlay::ConnectToEelsElementSettingsModel(EelsElementSettingsModel* eels)
{
    if (!eels)
        return;
    AddConnection(eels->ConnectElementColorChangedSignal([this](const int& atomicNumber, const QColor& color) {
        SetColor(Element::SymbolString(atomicNumber), Types::ElementalMapType::EelsElement, ToRgb(color));
    }));
}

void LabelOverlay::ConnectToMultiImageAreaModel(MultiImageModel& model)
{
    AddConnection(model.ConnectMixStateChangedSignal([this](const Types::ElementalMapId& id, const bool& mixState) {
        if (IsElementMap(id.second))
            SetMixState(id.first, id.second, mixState);
    }));
    AddConnection(model.ConnectColorChangedSignal(
        [this](const Types::ElementalMapId& id, const Imaging::rgb_type<unsigned char>& color) {
            if (IsElementMap(id.second))
                SetColor(id.first, id.second, color);
        }));
}

void LabelOverlay::ConnectToMultiImageAreaModelForSpecificElement(MultiImageModel& model, const std::string& element)
{
    AddConnection(model.ConnectColorChangedSignal(
        [this, element](const Types::ElementalMapId& id, const Imaging::rgb_type<unsigned char>& color) {
            // The name alone does not fix the entry, since one element can have both EDS and EELS
            // entries; id.second picks which of them gets the colour.
            if (IsElementMap(id.second) && id.first == element)
                SetColor(element, id.second, color);
        }));
}

} // namespace Qyr::Oskel::DataModel
