/*
 * Shows several image displays in one view and keeps a colour and a selection state for each in a
 * MultiImageModel, either one passed in or its own. A member is matched to its model entry by an
 * id made from its label and capabilities. Colour and selection changes are written to the model
 * only; the model's signals then lead through HandleColorChanged and HandleMixStateChanged to the
 * view, so changes made elsewhere in a shared model arrive the same way. Members are held as plain
 * pointers and are not owned.
 */
#include "Displays/MultiImageDisplay.h"

#include "Strings/StringConversion.h"
#include "Displays/ImageDisplay.h"

#include "Threading/BackgroundWorker.h"

#include <algorithm>

namespace Qyr::Oskel::DataModel {

// A null model selects the private one and switches colour mixing off. A model that is passed in
// is used until destruction and must outlive this object.
MultiImageDisplay::MultiImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                                     const std::wstring& label, const std::string& id, MultiImageModel* model,
                                     const std::set<Types::DisplayCapability>& capabilities)
    : Display(parent, worker, id, label, 0, false, capabilities)
    , Threading::Model<Model::IMultiImageDisplay, Presenter::MultiImageDisplay>(
          std::make_shared<Presenter::MultiImageDisplay>())
    , m_model(model ? model : &m_ownModel)
    , m_isColorMix(model != nullptr)
{
    m_mixStateConnection = m_model->ConnectMixStateChangedSignal(
        [this](const Types::ElementalMapId& id, const bool& selected) { HandleMixStateChanged(id, selected); });
    m_colorConnection = m_model->ConnectColorChangedSignal(
        [this](const Types::ElementalMapId& id, const ImageContext::Color& color) { HandleColorChanged(id, color); });
    m_attachment = Threading::ModelSource<Model::IMultiImageDisplay>::Attach(worker, *this);
}

MultiImageDisplay::~MultiImageDisplay()
{
    // With the list empty, a model signal that arrives during the teardown finds no member and
    // sends nothing to the closing view.
    m_displays.clear();
    View().Close();
    Threading::ModelSource<Model::IMultiImageDisplay>::Detach(m_attachment);
    m_colorConnection.disconnect();
    m_mixStateConnection.disconnect();
}

// A display labelled Fe yields the pair of "Fe" and its map type, so displays with the same label
// but different types have different ids. Deriving the type can throw std::runtime_error when the
// capabilities do not tell it.
Types::ElementalMapId MultiImageDisplay::IdOf(const ImageDisplay& display)
{
    return {Conversion::String::ToUtf8(display.GetLabel()),
            ImageContext::FromDisplayCapabilities(display.GetCapabilities().GetCapabilities())};
}

void MultiImageDisplay::AttachDisplay(ImageDisplay* display)
{
    if (!display || std::find(m_displays.begin(), m_displays.end(), display) != m_displays.end())
        return;
    // Everything that can fail comes first, so that a failed attach leaves nothing behind.
    const Types::ElementalMapId id = IdOf(*display);
    // A shared model must already hold the entry; the private model gets one further down.
    if (m_isColorMix && !m_model->HasImageContext(id))
        throw std::out_of_range("MultiImageDisplay: the shared model has no entry for the display");

    // A newcomer takes the interpolation mode of the first member, so the group stays uniform; the
    // first display attached keeps its own.
    if (!m_displays.empty())
        display->SetInterpolationMode(m_displays.front()->GetImageDisplaySettings().interpolationMode);
    display->SetScaleBarVisibility(Types::ScaleBarVisibility{0});
    display->SetScaleBarAlignment(Types::ScaleBarAlignment{0});
    m_displays.push_back(display);
    SetModified("Qyr::Oskel::DataModel::MultiImageDisplay::AttachDisplay");
    View().AddDisplay(display->GetLabel(), display->GetPriority(), m_isColorMix, display->Presenter());
    // The entry starts white and unselected. It has to exist before the two reads below, which for
    // a shared model return whatever state the entry already had.
    if (!m_isColorMix)
        m_model->AddImageContext(id, ImageContext::Color{255, 255, 255}, false);
    View().SetSelectionState(display->Presenter(), m_model->GetSelectionState(id));
    View().SetColor(display->Presenter(), m_model->GetColor(id));
}

// A display that is not a member changes nothing and does not mark the node modified. The model
// keeps its entry for a detached display.
void MultiImageDisplay::DetachDisplay(ImageDisplay* display)
{
    if (std::find(m_displays.begin(), m_displays.end(), display) == m_displays.end())
        return;
    m_displays.erase(std::remove(m_displays.begin(), m_displays.end(), display), m_displays.end());
    SetModified("Qyr::Oskel::DataModel::MultiImageDisplay::DetachDisplay");
    View().RemoveDisplay(display->Presenter());
}

void MultiImageDisplay::DetachAll()
{
    m_displays.clear();
    SetModified("Qyr::Oskel::DataModel::MultiImageDisplay::DetachAll");
}

// Returns a copy, so a caller can detach displays while going through it.
std::list<ImageDisplay*> MultiImageDisplay::GetDisplays() const
{
    return {m_displays.begin(), m_displays.end()};
}

// Does not touch the view itself; HandleColorChanged does that once the model reports the change.
void MultiImageDisplay::SetColor(ImageDisplay& display, const Imaging::rgb_type<unsigned char>& color)
{
    m_model->SetColor(IdOf(display), color);
}

void MultiImageDisplay::SetSelectionState(ImageDisplay& display, bool selected)
{
    m_model->SetSelectionState(IdOf(display), selected);
}

void MultiImageDisplay::UpdateInterpolationMode(Types::InterpolationMode mode)
{
    for (ImageDisplay* display : m_displays)
        display->SetInterpolationMode(mode);
}

// A presenter that belongs to no member is ignored.
void MultiImageDisplay::SetColor(std::shared_ptr<Presenter::ImageDisplay> presenter,
                                 const Imaging::rgb_type<unsigned char>& color)
{
    if (ImageDisplay* display = FindDisplay(presenter))
        SetColor(*display, color);
}

void MultiImageDisplay::SetSelectionState(std::shared_ptr<Presenter::ImageDisplay> presenter, bool selected)
{
    if (ImageDisplay* display = FindDisplay(presenter))
        SetSelectionState(*display, selected);
}

ImageDisplay* MultiImageDisplay::FindDisplay(const Types::ElementalMapId& id) const
{
    const std::wstring name = Conversion::String::FromUtf8(id.first);
    for (ImageDisplay* display : m_displays) {
        if (display->GetLabel() != name)
            continue;
        // Caught inside the loop, so that one member without a recognisable type does not end the
        // search before the members after it are compared.
        try {
            if (ImageContext::FromDisplayCapabilities(display->GetCapabilities().GetCapabilities()) == id.second)
                return display;
        } catch (const std::runtime_error&) {
            // A member whose kind cannot be told matches no id.
        }
    }
    return nullptr;
}

ImageDisplay* MultiImageDisplay::FindDisplay(const std::shared_ptr<Presenter::ImageDisplay>& presenter) const
{
    for (ImageDisplay* display : m_displays)
        if (display->Presenter() == presenter)
            return display;
    return nullptr;
}

// A shared model can report entries that have no display here; those are skipped.
void MultiImageDisplay::HandleMixStateChanged(const Types::ElementalMapId& id, bool selected)
{
    if (ImageDisplay* display = FindDisplay(id))
        View().SetSelectionState(display->Presenter(), selected);
}

void MultiImageDisplay::HandleColorChanged(const Types::ElementalMapId& id, const Imaging::rgb_type<unsigned char>& color)
{
    if (ImageDisplay* display = FindDisplay(id))
        View().SetColor(display->Presenter(), color);
}

} // namespace Qyr::Oskel::DataModel
