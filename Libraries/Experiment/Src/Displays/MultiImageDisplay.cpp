#include "Displays/MultiImageDisplay.h"

#include <algorithm>

namespace Qyr::Oskel::DataModel {

MultiImageDisplay::MultiImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                                     const std::wstring& name, const std::string& id, MultiImageModel* model,
                                     const std::set<Types::DisplayCapability>& capabilities, bool isColorMix)
    : Display(parent, worker, id, name, 0, true, capabilities)
    , m_model(model)
    , m_isColorMix(isColorMix)
    , m_presenter(std::make_shared<Presenter::MultiImageDisplay>())
{
}

MultiImageDisplay::~MultiImageDisplay() = default;

void MultiImageDisplay::AttachDisplay(ImageDisplay* display)
{
    if (display && std::find(m_displays.begin(), m_displays.end(), display) == m_displays.end())
        m_displays.push_back(display);
}

void MultiImageDisplay::DetachDisplay(ImageDisplay* display)
{
    m_displays.erase(std::remove(m_displays.begin(), m_displays.end(), display), m_displays.end());
}

} // namespace Qyr::Oskel::DataModel
