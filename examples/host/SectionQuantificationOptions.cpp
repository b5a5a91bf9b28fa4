// The quantification options: an options model of a spectrum image lives on its worker, and a
// view on the GUI thread prints every call it receives. The spectral filter is switched on, the
// quantification mode goes to 0 (the filter goes off) and back to 1 (it comes back). Optimized
// calibration is switched on while a slot measures a fit, and the calibration line that reached
// the application log is printed. Last, the PCA component count grows from 3 to 5 and the
// components are listed with their names and colours.

#include "DemoSection.h"

#include "Diagnostics/Logger.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/TrivaneSettingsModel.h"
#include "Threading/BackgroundWorker.h"

#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace QuantificationOptionsSection {

using namespace Qyr::Oskel;
using Options = Types::QuantificationOptions;

// Values are formatted through a stream with default settings, so a bool prints as 1 or 0 and a
// double with up to six significant digits (1.002 stays "1.002"). The enum arguments are cast to
// int before they get here, so what is printed is their number.
template <class T>
std::string Str(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Prints every call of the options model as it arrives on the GUI thread.
class PrintingOptionsView : public QObject, public View::IQuantificationOptions
{
public:
    void SetQuantificationOptions(const Options& o) override
    {
        Print("SetQuantificationOptions (background method " + Str(static_cast<int>(o.backgroundMethod)) + ")");
    }
    void SetDefault(bool isDefault) override { Print("SetDefault(" + Str(isDefault) + ")"); }
    void SetReadOnly(bool readOnly) override { Print("SetReadOnly(" + Str(readOnly) + ")"); }
    void SetQuantificationMode(Types::QuantificationMode mode) override
    {
        Print("SetQuantificationMode(" + Str(static_cast<int>(mode)) + ")");
    }
    // Both arguments are left out of the text, but the call still goes through Print and so counts
    // towards the totals Run waits for.
    void SetAvailableQuantificationModes(const std::set<Types::QuantificationMode>&, Types::QuantificationMode) override
    {
        Print("SetAvailableQuantificationModes");
    }
    void SetUsingManualWindows(bool manual) override { Print("SetUsingManualWindows(" + Str(manual) + ")"); }
    void SetImageFilter(const Options::ImageFilter& f) override
    {
        Print("SetImageFilter(kind " + Str(static_cast<int>(f.type)) + ")");
    }
    void SetAvailableImageFilters(const std::set<Types::ImageFilter>&) override { Print("SetAvailableImageFilters"); }
    void DisableBackgroundCorrection() override { Print("DisableBackgroundCorrection"); }
    void SetBgMethodModeled(bool modeled) override { Print("SetBgMethodModeled(" + Str(modeled) + ")"); }
    void SetSpectralFilter(bool use, Types::SpectralFilterOptions filter) override
    {
        Print("SetSpectralFilter(" + Str(use) + ", " + Str(filter) + ")");
    }
    void SetBgMethodMultiPolynomial(int order) override { Print("SetBgMethodMultiPolynomial(" + Str(order) + ")"); }
    void SetAbsorptionCorrection(bool use, double thickness, bool useDensity, double density) override
    {
        Print("SetAbsorptionCorrection(" + Str(use) + ", " + Str(thickness) + ", " + Str(useDensity) + ", " +
              Str(density) + ")");
    }
    void SetUseOptimizedCalibration(bool use) override { Print("SetUseOptimizedCalibration(" + Str(use) + ")"); }
    void SetIonizationCrossSectionModel(Qyr::Imaging::Brix::EDX_IonizationCrossSectionMethods model) override
    {
        Print("SetIonizationCrossSectionModel(" + Str(static_cast<int>(model)) + ")");
    }
    // Counts the calls received so far. It is a plain int because the calls arrive on the thread
    // that pumps events in DeliverUntil, which is also the thread where Run reads it.
    int calls = 0;

private:
    void Print(const std::string& text)
    {
        ++calls;
        QyrHost::Line("  view (GUI thread): " + text);
    }
};

// Does for the component model what PrintingOptionsView does for the options model. It has a
// counter of its own, so Run can wait for the component calls without the options calls mixing in.
class PrintingTrivaneView : public QObject, public View::ITrivaneSettings
{
public:
    void SetActive(bool active) override { Print("SetActive(" + Str(active) + ")"); }
    void SetAvailable(bool available) override { Print("SetAvailable(" + Str(available) + ")"); }
    void SetEnabled(bool enabled) override { Print("SetEnabled(" + Str(enabled) + ")"); }
    void SetComponentsRange(Qyr::Imaging::range<int> range) override
    {
        Print("SetComponentsRange(" + Str(range.minimum) + ", " + Str(range.maximum) + ")");
    }
    void SetComponentsCount(int count) override { Print("SetComponentsCount(" + Str(count) + ")"); }
    int calls = 0;

private:
    void Print(const std::string& text)
    {
        ++calls;
        QyrHost::Line("  view (GUI thread): " + text);
    }
};

// Keeps the calibration lines that reach the application log.
class CalibrationLines : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding>
{
public:
    // synchronized_feeding makes the sink frontend serialize these calls, so the vector needs no
    // mutex here even though records may come from several threads.
    void consume(const boost::log::record_view& record)
    {
        // The attribute value is empty for a record without a message, hence the null test before
        // use. rfind with position 0 can match only at the very start, so this is a prefix test: 0
        // for a calibration line, npos for other text.
        const auto text = record[Logger::message];
        if (text && text->rfind("Spectrum calibration fit: ", 0) == 0)
            lines.push_back(*text);
    }
    std::vector<std::string> lines;
};

// Pumps this thread's event queue until the condition holds or five seconds have passed. Calls
// queued for the GUI thread are delivered only while events are processed, so a plain sleep would
// never see them. A condition that already holds returns at once without pumping.
bool DeliverUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more instead of returning false, so a condition met in the last pass before the
    // deadline still counts.
    return done();
}

// The casts matter: an unsigned char would be streamed as a character, so a channel of 65 would
// print as "A" instead of 65.
std::string ColorText(const Qyr::Imaging::rgb_type<unsigned char>& c)
{
    return "(" + Str(int(c.r)) + ", " + Str(int(c.g)) + ", " + Str(int(c.b)) + ")";
}

// The models are made, changed and destroyed inside worker.Call, while the views live on this
// thread and get their calls when DeliverUntil pumps events. Each step therefore has two halves:
// change the model on the worker, then pump here until the view has heard of it.
int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Quantification options");
    std::unique_ptr<QCoreApplication> application;
    // Qt allows one application object per process, so one is made only when the host has none; it
    // then lasts until Run returns.
    if (!QCoreApplication::instance())
    {
        // QCoreApplication keeps references to argc and argv, so they must outlive it. They are
        // static for that reason, and the name is a writable array because argv holds char*.
        static int argc = 1;
        static char name[] = "qyr-host";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    // A synchronous sink runs consume on the thread that logs, before the log statement returns. A
    // line logged inside worker.Call is therefore already in the backend when the call comes back.
    auto sink = boost::make_shared<boost::log::sinks::synchronous_sink<CalibrationLines>>();
    boost::log::core::get()->add_sink(sink);

    // Declared before the models that are constructed with it: locals are destroyed in reverse
    // order, so the worker outlives them even if an exception leaves Run early.
    Threading::BackgroundWorker worker("QuantificationOptions");
    std::unique_ptr<DataModel::QuantificationOptionsModel> options;
    std::unique_ptr<DataModel::TrivaneSettingsModel> trivane;
    // The lambda captures locals by reference and options is dereferenced right afterwards, so
    // this relies on Call returning only once the lambda has run.
    worker.Call(std::function<void()>([&] {
        options = std::make_unique<DataModel::QuantificationOptionsModel>(
            worker, Types::QuantificationSettingsType::SpectrumImage);
        trivane = std::make_unique<DataModel::TrivaneSettingsModel>(worker);
    }));
    PrintingOptionsView optionsView;
    options->Presenter()->GetViewSource().AttachView(optionsView);

    // 1. The spectral filter on in mode 1, then mode 0 and back.
    QyrHost::Line("spectral filter on in mode 1, then mode 0 and mode 1 again:");
    // Calls the view received before this point are subtracted in the check, so only those
    // delivered from here on count towards the nine.
    const int before = optionsView.calls;
    worker.Call(std::function<void()>([&] {
        options->SetQuantificationMode(Types::QuantificationMode{1});
        options->UseSpectralFilter(true);
        options->SetQuantificationMode(Types::QuantificationMode{0});
        options->SetQuantificationMode(Types::QuantificationMode{1});
    }));
    QyrHost::Checks check;
    check.That("the options view gets the nine calls of the mode and filter changes",
               DeliverUntil([&] { return optionsView.calls >= before + 9; }), std::to_string(optionsView.calls - before));

    // 2. Optimized calibration with a slot that measures a fit.
    QyrHost::Line("optimized calibration on, a slot measures the fit:");
    const bool filterOn = worker.Call(std::function<bool()>([&] {
        // The slot must be connected before optimized calibration is switched on, or nothing would
        // answer the request for a fit. It replies with a fixed fit, and disconnecting it
        // afterwards limits it to this step.
        auto measure = options->ConnectMeasureFitRequested(
            [&] { options->SetOptimizedFit(Qyr::Imaging::Fit(1.002, -3.5, 1.1)); });
        options->SetUseOptimizedCalibration(true);
        measure.disconnect();
        return options->IsSpectralFilterUsed();
    }));
    // Read before events are pumped again, so a call that the worker queued for this thread during
    // the step still counts as new.
    const int afterCalibration = optionsView.calls;
    check.That("the options view hears of the optimized calibration",
               DeliverUntil([&] { return optionsView.calls >= afterCalibration + 1; }));
    // Once removed, the sink gets no new records from the core, so the lines are settled before
    // they are printed and counted. The local pointer keeps the backend alive for that.
    boost::log::core::get()->remove_sink(sink);
    for (const auto& line : sink->locked_backend()->lines)
        QyrHost::Line("  application log: " + line);
    check.That("the spectral filter stays in use after the calibration", filterOn);
    check.Equal("application log lines of the measured fit", std::size_t{1}, sink->locked_backend()->lines.size());

    // 3. The PCA components grow from 3 to 5.
    QyrHost::Line("PCA components from 3 to 5:");
    PrintingTrivaneView trivaneView;
    // This view is new, so its count starts at 0 and no baseline is subtracted: calls caused by
    // attaching it count towards the six as well.
    trivane->Presenter()->GetViewSource().AttachView(trivaneView);
    std::vector<std::string> components;
    worker.Call(std::function<void()>([&] {
        // The slot fills the list on the worker, and this thread reads it only after Call has
        // returned. Indices start at 0, so growing from 3 to 5 components reports indices 3 and 4.
        auto selection = trivane->ConnectComponentSelectionChanged([&](const int& index, const bool& added) {
            components.push_back(std::string(added ? "added " : "removed ") + trivane->GetComponentName(index) +
                                 " " + ColorText(trivane->GetComponentColor(index)));
        });
        trivane->SetComponentsCount(5);
        selection.disconnect();
    }));
    check.That("the component view gets its six calls", DeliverUntil([&] { return trivaneView.calls >= 6; }),
               std::to_string(trivaneView.calls));
    for (const auto& line : components)
        QyrHost::Line("  " + line);
    const int count = worker.Call(std::function<int()>([&] { return trivane->GetComponentsCount(); }));
    for (int i = 0; i < count; ++i)
        QyrHost::Line("  component " + trivane->GetComponentName(i) + " colour " +
                      ColorText(trivane->GetComponentColor(i)));

    // The views must be detached first: the presenters are reached through the models, which are
    // null after the reset below, and the views are locals that end with Run.
    options->Presenter()->GetViewSource().DetachView(optionsView);
    trivane->Presenter()->GetViewSource().DetachView(trivaneView);
    // Resetting here destroys the models on the worker where they were made. Left to the
    // unique_ptrs, they would be destroyed on this thread when Run returns.
    worker.Call(std::function<void()>([&] {
        options.reset();
        trivane.reset();
    }));
    // From 3 to 5 components: components 4 and 5 are added, nothing removed.
    check.Equal("component selection changes", std::size_t{2}, components.size());
    check.Equal("components", 5, count);
    return check.Result();
}

// A namespace-scope object, so its constructor registers Run during static initialization, with no
// call needed elsewhere.
const QyrHost::RegisterSection reg(63, "quantification-options", Run);

} // namespace QuantificationOptionsSection
