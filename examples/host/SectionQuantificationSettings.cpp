// The quantification settings: an experiment on its worker (in a COM apartment) makes image
// quantification settings. A periodic-table view on the GUI thread prints what it receives and
// asks for iron and nickel through the presenter. Then the element images with their colours,
// each element's selected lines by name and family, and, after nickel is deselected in a clone,
// what the source still holds are printed.

#include "DemoSection.h"
#include "HostExperimentParts.h"

#include "BrixLib/AtomicData.h"
#include "Experiment/Experiment.h"
#include "Settings/Element.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Threading/BackgroundWorker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace QuantificationSettingsSection {

using namespace Qyr::Oskel;

// A std::set iterates in ascending atomic number, so the text does not depend on the order of
// selection: 28 then 26 still gives "{Fe, Ni}". An empty set gives "{}". Run compares these
// strings in its checks, which makes a mismatch readable.
std::string SetText(const std::set<int>& elements)
{
    std::string text;
    for (const int z : elements)
        text += (text.empty() ? "" : ", ") + DataModel::Element::SymbolString(z);
    return "{" + text + "}";
}

class PrintingTableView : public QObject, public View::IPeriodicTable
{
public:
    void SetAutoIDEnabled(bool enabled) override { Print(std::string("SetAutoIDEnabled(") + (enabled ? "on" : "off") + ")"); }
    void SetSelectedElements(const std::set<int>& elements) override
    {
        // Replaces the earlier set instead of adding to it, so last is the selection as most
        // recently reported, and its size can shrink as well as grow.
        last = elements;
        Print("SetSelectedElements(" + SetText(elements) + ")");
    }
    std::set<int> last;

private:
    static void Print(const std::string& text) { QyrHost::Line("  view (GUI thread): " + text); }
};

// Same pumping loop as in the options section, but with a ten-second deadline. The result is the
// condition's final value, so false means the deadline passed first.
bool DeliverUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Reads the models directly, so it has to run on the worker, as Run does. The images come first
// with their colours, then one line per selected element; an element without selected lines gets
// an empty list before its family.
void PrintSettings(const DataModel::QuantificationSettingsModel& settings)
{
    const auto& eds = settings.GetEdsElementSettingsModel();
    for (const auto& [id, context] : settings.GetMultiImageModel().GetImageContexts())
        QyrHost::Line("  image " + id.first + " (EDS map): colour (" + std::to_string(int(context.color.r)) + ", " +
                      std::to_string(int(context.color.g)) + ", " + std::to_string(int(context.color.b)) + ")");
    for (const int z : settings.GetPeriodicTableModel().GetSelectedElements()) {
        std::string lines;
        for (const auto line : eds.GetElementSettings().SelectedLines(z))
            lines += (lines.empty() ? "" : ", ") + Qyr::Imaging::Brix::LineStr(line);
        QyrHost::Line("  " + DataModel::Element::SymbolString(z) + ": lines " + lines + ", family " +
                      Qyr::Imaging::Brix::FamilyStr(eds.QuantificationFamily(z)));
    }
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Quantification settings");
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "qyr-host";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }

    // The worker's thread joins the multithreaded COM apartment, and the experiment is made, used
    // and destroyed on that thread.
    Threading::BackgroundWorker worker("QuantificationSettings", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                       Threading::MULTI_THREADED);
    // The experiment's context is built with both the worker and this object, so they are declared
    // first and outlive the experiment and its settings.
    QyrHost::HostLogic logic;
    std::unique_ptr<DataModel::Experiment> experiment;
    std::unique_ptr<DataModel::ImageQuantificationSettingsModel> settings;
    worker.Call(std::function<void()>([&] {
        experiment = std::make_unique<DataModel::Experiment>(DataModel::ExperimentContext(
            std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
        settings = experiment->CreateImageQuantificationSettings();
    }));
    // The presenter is fetched on the worker and held by shared_ptr, so this thread can use it
    // without touching the settings model itself.
    const auto table = worker.Call(std::function<std::shared_ptr<Presenter::PeriodicTable>()>(
        [&] { return settings->GetPeriodicTableModel().Presenter(); }));

    PrintingTableView view;
    table->GetViewSource().AttachView(view);
    QyrHost::Line("the view asks for Fe and Ni:");
    for (const char* symbol : {"Fe", "Ni"}) {
        const int z = DataModel::Element::AtomicNumber(std::string(symbol));
        // z is captured by value because it ends with this loop pass, and the request may run on
        // the model's side later than that.
        table->GetModelSource().Invoke([z](Model::IPeriodicTable& m) { m.SetElementSelected(z, true); });
    }
    // After iron alone the set has one element, so the wait goes on until nickel is reported too.
    // The result is kept so that the view can be detached before it is checked.
    const bool arrived = DeliverUntil([&] { return view.last.size() == 2; });
    table->GetViewSource().DetachView(view);

    QyrHost::Checks check;
    check.That("the view gets both selections within the deadline", arrived,
               std::to_string(view.last.size()) + " selections");
    // Printing, cloning and checking all happen on the worker, next to the models. This thread
    // waits in Call meanwhile, so check can be used by reference.
    worker.Call(std::function<void()>([&] {
        QyrHost::Line("element images and lines:");
        PrintSettings(*settings);
        auto clone = settings->Clone();
        clone->GetPeriodicTableModel().SetElementSelected(DataModel::Element::AtomicNumber(std::string("Ni")), false);
        QyrHost::Line("after Ni is deselected in a clone:");
        QyrHost::Line("  clone holds " + SetText(clone->GetPeriodicTableModel().GetSelectedElements()));
        QyrHost::Line("  source holds " + SetText(settings->GetPeriodicTableModel().GetSelectedElements()));
        // A clone is a copy: deselecting Ni there leaves the source with Fe and Ni.
        const int iron = DataModel::Element::AtomicNumber(std::string("Fe"));
        const int nickel = DataModel::Element::AtomicNumber(std::string("Ni"));
        check.Equal("elements selected in the clone", SetText({iron}), SetText(clone->GetPeriodicTableModel().GetSelectedElements()));
        check.Equal("elements selected in the source", SetText({iron, nickel}),
                    SetText(settings->GetPeriodicTableModel().GetSelectedElements()));
        // What depends on the experiment goes first: the clone, then the settings, then the
        // experiment. Without its explicit reset the clone would last until the lambda ends and so
        // outlive the experiment.
        clone.reset();
        settings.reset();
        experiment.reset();
    }));
    return check.Result();
}

const QyrHost::RegisterSection g_quantificationSettingsSection(64, "quantification-settings", Run);

} // namespace QuantificationSettingsSection
