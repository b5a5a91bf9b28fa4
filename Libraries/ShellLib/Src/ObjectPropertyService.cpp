/*
 * Creates the property panel, hands its ownership to the window's side panel and keeps a plain
 * pointer for forwarding, so calls through it are valid only while that side panel keeps the panel
 * alive.
 */
#include "ObjectPropertyService.h"

#include "IUIService.h"
#include "PropertyDisplayPresenter.h"

#include <memory>
#include <stdexcept>

namespace Qyr::Oskel::ShellLib {

IObjectPropertyService::~IObjectPropertyService() = default;

ObjectPropertyService::ObjectPropertyService(std::string serviceId, IUIService* ui) : m_serviceId(std::move(serviceId))
{
    if (!ui)
        throw std::invalid_argument("Parameter ui cannot be null");
    auto presenter = std::make_unique<PropertyDisplayPresenter>(nullptr);
    // Taken before the move below, which leaves the unique_ptr empty.
    m_presenter = presenter.get();
    ui->AddRightPanelWidget(std::move(presenter));
}

ObjectPropertyService::~ObjectPropertyService() = default;

const std::string& ObjectPropertyService::GetServiceId() const
{
    return m_serviceId;
}

void ObjectPropertyService::ShowProperties(Widgets::IObjectProperty* object)
{
    m_presenter->ShowProperties(object);
}

PropertyDisplayPresenter* ObjectPropertyService::GetPresenter() const
{
    return m_presenter;
}

} // namespace Qyr::Oskel::ShellLib
