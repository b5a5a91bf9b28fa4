#pragma once
// Plot displays: the plot area (an Overlays, so tools and overlays work on it) and the spectrum
// profile display that holds one.
#include "Widgets/Displays.h"
#include "Widgets/WidgetsExport.h"

namespace Qyr::Oskel::Widgets {

class WIDGETS_EXPORT PlotDisplay : public Overlays {
    Q_OBJECT
public:
    explicit PlotDisplay(QWidget* parent = nullptr);
    ~PlotDisplay() override;
};

// A spectrum or profile display: its plot area fills it.
class WIDGETS_EXPORT SpectrumProfileDisplay : public DisplayWidget {
    Q_OBJECT
public:
    explicit SpectrumProfileDisplay(QWidget* parent = nullptr);
    ~SpectrumProfileDisplay() override;

    // The plot area; null once it was deleted.
    PlotDisplay* GetPlotDisplay() const;

private:
    PlotDisplay* m_plot;
};

} // namespace Qyr::Oskel::Widgets
