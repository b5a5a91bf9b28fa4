#include "Widgets/PlotDisplays.h"

#include <QVBoxLayout>

namespace Qyr::Oskel::Widgets {

PlotDisplay::PlotDisplay(QWidget* parent) : Overlays(parent) { setObjectName(QStringLiteral("plotDisplay")); }
PlotDisplay::~PlotDisplay() = default;

SpectrumProfileDisplay::SpectrumProfileDisplay(QWidget* parent) : DisplayWidget(parent), m_plot(new PlotDisplay(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_plot);
    connect(m_plot, &QObject::destroyed, this, [this] { m_plot = nullptr; });
}
SpectrumProfileDisplay::~SpectrumProfileDisplay() = default;

PlotDisplay* SpectrumProfileDisplay::GetPlotDisplay() const { return m_plot; }

} // namespace Qyr::Oskel::Widgets
