#pragma once
// The object property service of a main window: the selected object's properties go to the
// window's "Object Properties" panel through it. It creates the panel, hands it to the window's
// right side panel (which owns it) and forwards to it.

#include "IService.h"
#include "ShellLibExport.h"

#include "Widgets/Properties.h"

#include <string>

namespace Qyr::Oskel::ShellLib {

class IUIService;
class PropertyDisplayPresenter;

// The type under which a window hands its property service out.
class SHELLLIB_EXPORT IObjectPropertyService : public ServiceFramework::IService {
public:
    ~IObjectPropertyService() override;
};

class SHELLLIB_EXPORT ObjectPropertyService : public IObjectPropertyService, public Widgets::IPropertyDisplayProvider {
public:
    // `ui` must not be null (std::invalid_argument otherwise).
    ObjectPropertyService(std::string serviceId, IUIService* ui);
    ~ObjectPropertyService() override;

    const std::string& GetServiceId() const override;
    // Null: nothing selected ("No object selected").
    void ShowProperties(Widgets::IObjectProperty* object) override;
    // The panel (owned by the window's right side panel).
    PropertyDisplayPresenter* GetPresenter() const;

private:
    std::string m_serviceId;
    PropertyDisplayPresenter* m_presenter;
};

} // namespace Qyr::Oskel::ShellLib
