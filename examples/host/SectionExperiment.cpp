// The experiment document: created on a worker, it holds a 512 x 512 16-bit image written through
// a write access, an annotation and a line profile whose changes mark the document modified, and
// three displays that a console window (a view object on this, the GUI, thread) hears about.

#include "DemoSection.h"
#include "HostExperimentParts.h"

#include "Annotations/Annotation.h"
#include "Displays/HtmlDisplay.h"
#include "Displays/ImageDisplay.h"
#include "Displays/PlotDisplay.h"
#include "Experiment/Experiment.h"
#include "Image/Image.h"
#include "Layout/DisplayLayout.h"
#include "Logic/ILogicModel.h"
#include "Operations/OperationNetwork.h"
#include "Presenter/Window.h"
#include "Profiles/Profiles.h"
#include "Threading/BackgroundWorker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ExperimentSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
namespace Imaging = Qyr::Imaging;

using QyrHost::HostLogic;

// The document window of the example: prints every call it receives.
class ConsoleWindow : public QObject, public View::IWindow
{
public:
    // The overloads differ only in the presenter types they take, so the word in brackets records
    // which one was chosen. Run later compares these texts literally, so rewording one here means
    // rewording its expected text there.
    void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool,
                    std::shared_ptr<Presenter::PlotDisplay>, std::shared_ptr<Presenter::SpectrumDisplay>,
                    std::shared_ptr<Presenter::QuantificationSettings>) override
    {
        Print("AddDisplay (spectrum) id " + id + ", " + QyrHost::Narrow(label) + ", priority " + std::to_string(priority));
    }
    void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool,
                    std::shared_ptr<Presenter::PlotDisplay>) override
    {
        Print("AddDisplay (plot) id " + id + ", " + QyrHost::Narrow(label) + ", priority " + std::to_string(priority));
    }
    // The priority stays unnamed in this overload and is missing from the text, unlike in the
    // plain plot and image overloads.
    void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t, bool,
                    std::shared_ptr<Presenter::PlotDisplay>,
                    std::shared_ptr<Presenter::QuantificationSettings>) override
    {
        Print("AddDisplay (spectrum profile) id " + id + ", " + QyrHost::Narrow(label));
    }
    void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool,
                    std::shared_ptr<Presenter::ImageDisplay>) override
    {
        Print("AddDisplay (image) id " + id + ", " + QyrHost::Narrow(label) + ", priority " + std::to_string(priority));
    }
    void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t, bool,
                    std::shared_ptr<Presenter::ImageDisplay>,
                    std::shared_ptr<Presenter::QuantificationSettings>) override
    {
        Print("AddDisplay (colour mix) id " + id + ", " + QyrHost::Narrow(label));
    }
    void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t, bool, std::int32_t,
                    std::shared_ptr<Presenter::ImageDisplay>, std::shared_ptr<Presenter::ImageSeries>) override
    {
        Print("AddDisplay (image series) id " + id + ", " + QyrHost::Narrow(label));
    }
    void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t,
                    std::shared_ptr<Presenter::MultiImageDisplay>, bool) override
    {
        Print("AddDisplay (multi-image) id " + id + ", " + QyrHost::Narrow(label));
    }
    void AddDisplay(const std::wstring& label, std::shared_ptr<Presenter::HtmlDisplay>) override
    {
        Print("AddDisplay (HTML) " + QyrHost::Narrow(label));
    }
    // The strategy is printed as its integer value, and the expected text in Run uses the same
    // cast, so the two agree whatever number the enumerator has.
    void Begin(Types::LayoutStrategy strategy) override
    {
        Print("Begin, strategy " + std::to_string(static_cast<int>(strategy)));
    }
    void End() override { Print("End"); }
    void SetLayout(DockingArea::LayoutTree) override { Print("SetLayout"); }
    void ApplyLayoutStrategy(Types::LayoutStrategy strategy) override
    {
        Print("ApplyLayoutStrategy " + std::to_string(static_cast<int>(strategy)));
    }
    void ShowDisplay(const std::string& id, bool show) override
    {
        Print("ShowDisplay " + id + (show ? " shown" : " hidden"));
    }

    // Equals heard.size(), because Print is the one place that changes either; WaitFor polls it
    // from Run.
    int received = 0;
    std::vector<std::string> heard;   // every call, as printed

private:
    // Takes no lock, so the counter and the list depend on the calls arriving on the same thread
    // that reads them in Run.
    void Print(const std::string& text)
    {
        ++received;
        heard.push_back(text);
        QyrHost::Line("window: " + text);
    }
};

// Pumps this thread's events until the condition holds or the limit passes. A condition that
// already holds returns at once without processing events.
bool WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < std::chrono::milliseconds(QyrHost::WaitLimit).count())
    {
        // Calls queued for objects on this thread are delivered here; sleeping alone would let the
        // time run out with nothing received. Each pass handles events for at most about 20 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    // Asks again instead of reporting a timeout, so a condition met during the last pass still
    // counts as success.
    return done();
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Experiment");
    QyrHost::Checks check;
    std::unique_ptr<QCoreApplication> application;
    // Qt allows one application object per process, so one that already exists is used and left
    // alone.
    if (!QCoreApplication::instance())
    {
        // QCoreApplication keeps references to argc and argv for its whole life, hence static
        // storage instead of locals of this block.
        static int argc = 1;
        static char name[] = "qyr-host";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }

    // Logic, worker and window are declared before the experiment that is given them, so they
    // outlive it even if Run leaves early.
    HostLogic logic;
    Threading::BackgroundWorker worker("Experiment", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                       Threading::MULTI_THREADED);
    auto window = std::make_shared<Presenter::Window>();
    std::unique_ptr<Experiment> experiment;
    // The lambdas passed to Call capture locals by reference and their results are read on the
    // next lines, so this code depends on Call returning only after the lambda has run.
    worker.Call([&] {
        experiment = std::make_unique<Experiment>(
            ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, window, logic));
    });
    const bool modifiedAtStart = worker.Call<bool>([&] { return experiment->IsModified(); });
    QyrHost::Line("experiment created on its worker; modified: " + std::string(modifiedAtStart ? "yes" : "no"));
    check.Equal("modified after: experiment created", false, modifiedAtStart);

    // Declared out here because later lambdas use them too; they are released on the worker at the
    // end, before the experiment.
    std::unique_ptr<Image> image;
    std::shared_ptr<Annotation> annotation;
    worker.Call([&] {
        // Making a part leaves the document as it was; changing one marks it modified.
        auto printModified = [&](const std::string& step, bool expected) {
            QyrHost::Line(step + "; modified: " + (experiment->IsModified() ? "yes" : "no"));
            check.Equal("modified after: " + step, expected, experiment->IsModified());
        };
        // A 512 x 512 16-bit image, written row by row through the strides of a write access.
        image = std::make_unique<Image>(*experiment, Imaging::size_2d<unsigned int>{512, 512},
                                        Imaging::PixelType::UInt16);
        {
            // The inner block ends the write access before the read access below is requested.
            ImageAccess access = image->GetWriteAccess();
            // Offset and strides are added to a byte pointer, so they count bytes: pixel (x, y)
            // lies at base + y * lineStride + x * pixelStride, whatever padding the rows have.
            auto* base = static_cast<std::uint8_t*>(access.data) + access.originOffset;
            for (int y = 0; y < access.height; ++y)
                for (int x = 0; x < access.width; ++x)
                    *reinterpret_cast<std::uint16_t*>(base + y * access.lineStride + x * access.pixelStride) =
                        static_cast<std::uint16_t>((x + y) * 64);
        }
        {
            ImageAccess access = image->GetReadAccess();
            auto* base = static_cast<const std::uint8_t*>(access.data) + access.originOffset;
            // 511 is the last index of a 512-pixel side; a smaller image would make this read run
            // past its end.
            const auto corner = *reinterpret_cast<const std::uint16_t*>(base + 511 * access.lineStride
                                                                         + 511 * access.pixelStride);
            QyrHost::Line("gradient written through a write access; pixel (511, 511) = " + std::to_string(corner));
            // Every pixel reads back as written: (x + y) * 64, wrapped to 16 bits.
            std::size_t wrong = 0;
            // The comparison binds tighter than +=, so each differing pixel adds 1 and each equal
            // one adds 0.
            for (int y = 0; y < access.height; ++y)
                for (int x = 0; x < access.width; ++x)
                    wrong += *reinterpret_cast<const std::uint16_t*>(base + y * access.lineStride + x * access.pixelStride) !=
                             static_cast<std::uint16_t>((x + y) * 64);
            // 1022 * 64 is 65408, just below 65536, so the largest value of the gradient fits in
            // 16 bits and the modulo leaves it unchanged.
            check.Equal("pixel (511, 511)", std::uint16_t{(1022 * 64) % 65536}, corner);
            check.Equal("pixels that read back otherwise than written", std::size_t{0}, wrong);
        }
        printModified("image created", false);

        Types::Annotation value;
        value.shape = polymorphic_value<Types::Shape>(Types::RectangleShape(10, 10, 100, 80, 0));
        annotation = experiment->CreateAnnotationModel(value);
        printModified("annotation added", false);
        annotation->SetColor(Imaging::rgba_type<unsigned char>{255, 0, 0, 255});
        printModified("annotation coloured red", true);
        // Clears the flag set by the colour change; otherwise the steps for the line profile would
        // find it already set and prove nothing.
        experiment->ResetModified();
        printModified("document saved", false);
        LineProfile* profile = experiment->CreateLine({0, 0}, {511, 511}, 3.0, experiment->GenerateUniqueLabel(L"Line"));
        check.Equal("the profile's label", std::wstring(L"Line#1"), profile->GetLabel());
        printModified("line profile " + QyrHost::Narrow(profile->GetLabel()) + " added", false);
        // Only the end point differs from the values given at creation, (255, 511) instead of
        // (511, 511), and that is enough to mark the document.
        profile->SetData({0, 0}, {255, 511}, 3.0);
        printModified("line profile moved", true);
    });

    // Three displays; the window attaches only afterwards and receives the calls kept for it.
    std::vector<std::string> ids;
    // The ids are copied out as strings, so the code on this thread needs no display pointers.
    // Their order, image first and then the two plots, is what the indices below rely on.
    worker.Call([&] {
        auto& layout = experiment->GetDisplayLayout();
        layout.Begin(Types::LayoutStrategy::TwoDisplayHorizontal);
        ids.push_back(experiment->CreateImageDisplay(L"Gradient", 1, true, *image, {}, "")->Id());
        ids.push_back(experiment->CreatePlotDisplay(L"Profile", 2, true, "profile")->Id());
        ids.push_back(experiment->CreatePlotDisplay(L"Second profile", 3, true, "profile")->Id());
        layout.End();
    });
    for (const auto& id : ids)
        QyrHost::Line("display id " + id);
    // The plot asked for the id "profile" and gets it; the second, asking for the same, gets
    // another; no two displays share one.
    check.Equal("displays made", std::size_t{3}, ids.size());
    // Guards the indexing; with fewer ids the count check above has already recorded the failure.
    if (ids.size() == 3) {
        check.Equal("the first profile's id", std::string("profile"), ids[1]);
        check.That("the ids differ", ids[0] != ids[1] && ids[0] != ids[2] && ids[1] != ids[2],
                   ids[0] + ", " + ids[1] + ", " + ids[2]);
    }

    ConsoleWindow console;
    window->GetViewSource().AttachView(console);   // replays the HTML log display, Begin, three displays, End
    // Hiding the log is a call on the log display's own view, not on the window.
    worker.Call([&] { experiment->HideLogDisplay(); });
    // Six calls: the log display, Begin, three displays and End. The test is for equality, so if a
    // seventh call arrives in the same pass the condition stays false until the limit and the
    // check fails.
    const bool delivered = WaitFor([&] { return console.received == 6; });
    check.That("the window hears the kept calls (waited for)", delivered);

    // Stop comes first and the displays are counted while the experiment still exists. The
    // annotation and the image, both made from the experiment, are then released before it, all on
    // the worker.
    worker.Call([&] {
        experiment->Stop();
        QyrHost::Line("experiment stopped; displays left: "
                      + std::to_string(experiment->GetDisplayLayout().GetDisplays().size()));
        check.Equal("displays left after the stop", std::size_t{0}, experiment->GetDisplayLayout().GetDisplays().size());
        annotation.reset();
        image.reset();
        experiment.reset();
    });
    // The console is declared after the window and so is destroyed first; detaching ends the link
    // while both still exist.
    window->GetViewSource().DetachView(console);
    // The log display, then the layout as it was made, in order; hiding the log is no window call.
    if (ids.size() == 3) {
        // The display ids are taken from the run itself, so only the texts, priorities and order
        // are fixed here.
        const std::vector<std::string> expected = {
            "AddDisplay (HTML) Experiment log",
            "Begin, strategy " + std::to_string(static_cast<int>(Types::LayoutStrategy::TwoDisplayHorizontal)),
            "AddDisplay (image) id " + ids[0] + ", Gradient, priority 1",
            "AddDisplay (plot) id " + ids[1] + ", Profile, priority 2",
            "AddDisplay (plot) id " + ids[2] + ", Second profile, priority 3",
            "End"};
        // A missing or extra call shows up in this count; the loop stops at the shorter list so
        // that it never reads past either end.
        check.Equal("window calls", expected.size(), console.heard.size());
        for (std::size_t i = 0; i < std::min(expected.size(), console.heard.size()); ++i)
            check.Equal("window call " + std::to_string(i + 1), expected[i], console.heard[i]);
    }
    return check.Result();
}

// A namespace-scope object, so its constructor receives Run during static initialisation, before
// main starts.
const QyrHost::RegisterSection reg(60, "experiment", Run);

} // namespace ExperimentSection
