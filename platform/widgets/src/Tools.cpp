#include "Widgets/Tools.h"

namespace Qyr::Oskel::Widgets {

ITool::ITool(QObject* parent) : QAction(parent)
{
    // Through a lambda: the pure virtual is dispatched at signal time, when the object is complete.
    connect(this, &QAction::triggered, this, [this](bool checked) { OnActionTriggered(checked); });
    connect(this, &QAction::toggled, this, [this](bool checked) { OnActionTriggered(checked); });
}

ITool::~ITool() = default;

} // namespace Qyr::Oskel::Widgets
