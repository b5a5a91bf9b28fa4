#pragma once
// What the spectrum plots of the display library read from their presenter besides the curves:
// the markers (IQuantificationPresenter) and the cursor read-outs (ISpectrumProcessingPresenter),
// and the view object a presenter announces its plots to (PlotViewReceiver).

#include "Widgets/LineIdentifiers.h"
#include "Widgets/WidgetsExport.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Qyr::Oskel::Presenter {
class IPlotPresenter;
}

namespace Qyr::Oskel::Widgets {

class WIDGETS_EXPORT IQuantificationPresenter
{
public:
    // Holds the presenter's markers lock for its lifetime.
    class WIDGETS_EXPORT IAccess
    {
    public:
        virtual ~IAccess();
        virtual LineIdentifiers& Get() = 0;
    };

    virtual ~IQuantificationPresenter();
    virtual std::unique_ptr<IAccess> Access() = 0;
};

class WIDGETS_EXPORT ISpectrumProcessingPresenter
{
public:
    virtual ~ISpectrumProcessingPresenter();
    // The counts of the channel at an energy (eV); 0 outside the spectrum.
    virtual std::int64_t GetCountsAt(double energy) = 0;
    // The lines or edges near an energy (eV), joined by ", ".
    virtual std::wstring GetIdentificationText(double energy) = 0;
};

// A view that shows the plots of the presenters announced to it. Its two slots are
// ConnectPlots and DisconnectPlots; this one records what it gets (the presenters are kept by
// address only, so a view never keeps a presenter alive). Drawing belongs to derived views.
class WIDGETS_EXPORT PlotViewReceiver : public QObject
{
public:
    struct Call
    {
        bool connect = false;
        const Presenter::IPlotPresenter* presenter = nullptr;
    };

    explicit PlotViewReceiver(QObject* parent = nullptr);
    ~PlotViewReceiver() override;

    virtual void ConnectPlots(std::shared_ptr<Presenter::IPlotPresenter> presenter);
    virtual void DisconnectPlots(std::shared_ptr<Presenter::IPlotPresenter> presenter);

    // The calls so far, in order (a copy; any thread).
    std::vector<Call> Calls() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

} // namespace Qyr::Oskel::Widgets
