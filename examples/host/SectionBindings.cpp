// The presenter bindings: a label overlay of the host's own announces three elements from its
// worker; a view attached afterwards on the GUI thread hears them replayed in order, changes one
// colour and hears the echo once. Then an ExportDisplay on an off-screen rendering thread renders
// through the export-render presenter into a raw image.

#include "DemoSection.h"
#include "GuiApplication.h"

#include "Metadata/Metadata.h"
#include "Threading/BackgroundWorker.h"
#include "Widgets/ExportDisplay.h"
#include "presenters/Label.h"

#include <atlbase.h>
#include <objbase.h>
#include <pixelbank/Pixelbank.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace BindingsSection {

using namespace Qyr::Oskel;
namespace Imaging = Qyr::Imaging;

std::string ColorText(const Imaging::rgb_type<unsigned char>& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The host's label overlay: keeps a Types::Label and tells its view of every change.
class HostLabel : public Threading::Model<Model::ILabelModel, Presenter::Label>
{
public:
    explicit HostLabel(Threading::BackgroundWorker& worker)
        : Threading::Model<Model::ILabelModel, Presenter::Label>(std::make_shared<Presenter::Label>())
    {
        m_attachment = Threading::ModelSource<Model::ILabelModel>::Attach(worker, *this);
    }
    ~HostLabel() override { Threading::ModelSource<Model::ILabelModel>::Detach(m_attachment); }

    void Announce(const std::string& name, const Imaging::rgb_type<unsigned char>& color)
    {
        m_label.SetElement(name, Types::ElementalMapType::EdsElement, color, true);
        View().SetSelectedElement(name, Types::ElementalMapType::EdsElement, true);
        View().SetMixState(name, Types::ElementalMapType::EdsElement, true);
        View().SetColor(name, Types::ElementalMapType::EdsElement, color);
    }

    void SetMixState(const std::string& name, Types::ElementalMapType type, bool mix) override
    {
        m_label.SetMixState(name, type, mix);
        View().SetMixState(name, type, mix);
    }
    void SetColor(const std::string& name, Types::ElementalMapType type, const Imaging::rgb_type<unsigned char>& color) override
    {
        m_label.SetColor(name, type, color);
        View().SetColor(name, type, color);
    }
    void SetSelectedElement(const std::string& name, Types::ElementalMapType type, bool selected) override
    {
        if (!selected)
            m_label.RemoveElement(name, type);
        View().SetSelectedElement(name, type, selected);
    }
    void SetVisibility(bool visible) override
    {
        m_label.SetVisible(visible);
        View().SetVisibility(visible);
    }

private:
    Types::Label m_label;
    Threading::ModelAttachment m_attachment;
};

// The host's label view: prints every call it receives.
class HostLabelView : public QObject, public View::ILabelView
{
public:
    void SetMixState(const std::string& name, Types::ElementalMapType, bool mix) override
    {
        Print("SetMixState " + name + (mix ? " on" : " off"));
    }
    void SetColor(const std::string& name, Types::ElementalMapType, const Imaging::rgb_type<unsigned char>& color) override
    {
        Print("SetColor " + name + " " + ColorText(color));
    }
    void SetVisibility(bool visible) override { Print(std::string("SetVisibility ") + (visible ? "true" : "false")); }
    void SetSelectedElement(const std::string& name, Types::ElementalMapType, bool selected) override
    {
        Print("SetSelectedElement " + name + (selected ? " true" : " false"));
    }
    int calls = 0;
    std::vector<std::string> heard;   // every call, as printed

private:
    void Print(const std::string& text)
    {
        ++calls;
        heard.push_back(text);
        QyrHost::Line("  view (GUI thread): " + text);
    }
};

bool WaitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < std::chrono::milliseconds(QyrHost::WaitLimit).count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Presenter bindings");
    QyrHost::Checks check;
    std::unique_ptr<QGuiApplication> application;
    // Without a graphical application there is nothing to show: the section has failed.
    if (!QyrHost::EnsureGuiApplication(application, "no off-screen surface can be made"))
        return 1;

    // 1. The label model on its worker announces three elements before any view exists.
    Threading::BackgroundWorker worker("LabelModel");
    std::unique_ptr<HostLabel> label;
    worker.Call([&] {
        label = std::make_unique<HostLabel>(worker);
        label->Announce("Fe", {255, 0, 0});
        label->Announce("Cu", {0, 255, 0});
        label->Announce("O", {0, 0, 255});
        label->SetVisibility(true);
    });
    QyrHost::Line("label model on its worker announced Fe, Cu and O");

    // 2. A view attached afterwards hears the calls replayed in order.
    HostLabelView view;
    auto presenter = label->Presenter();
    QyrHost::Line("view attached on the GUI thread; replayed calls:");
    presenter->GetViewSource().AttachView(view);
    // The calls the model made before any view existed, each once and in the order made.
    const std::vector<std::string> replay = {
        "SetSelectedElement Fe true", "SetMixState Fe on", "SetColor Fe (255, 0, 0)",
        "SetSelectedElement Cu true", "SetMixState Cu on", "SetColor Cu (0, 255, 0)",
        "SetSelectedElement O true",  "SetMixState O on",  "SetColor O (0, 0, 255)",
        "SetVisibility true"};
    check.Equal("calls replayed", replay.size(), view.heard.size());
    for (std::size_t i = 0; i < std::min(replay.size(), view.heard.size()); ++i)
        check.Equal("replayed call " + std::to_string(i + 1), replay[i], view.heard[i]);

    // 3. The view changes one colour; the model takes it on its worker and echoes it once.
    const int before = view.calls;
    QyrHost::Line("view asks the model to colour Cu (255, 128, 0); the echo:");
    presenter->GetModelSource().Invoke([](Model::ILabelModel& model) {
        model.SetColor("Cu", Types::ElementalMapType::EdsElement, {255, 128, 0});
    });
    const bool echoed = WaitUntil([&] { return view.calls == before + 1; });
    // A second echo would be on its way by the time the worker has nothing left to do.
    worker.Call([] {});
    QCoreApplication::processEvents();
    QyrHost::Line("echo arrived " + std::to_string(view.calls - before) + " time(s)");
    check.That("the echo arrives (waited for)", echoed);
    check.Equal("echoes", 1, view.calls - before);
    if (view.calls > before)
        check.Equal("the echo", std::string("SetColor Cu (255, 128, 0)"), view.heard.back());
    presenter->GetViewSource().DetachView(view);
    worker.Call([&] { label.reset(); });

    // 4. The export render through an ExportDisplay on an off-screen rendering thread.
    QThread renderThread;
    renderThread.start();
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    auto exportPresenter = std::make_shared<Presenter::ExportRenderOperation>();
    auto* display = new Widgets::ExportDisplay(exportPresenter, &surface, &renderThread, &context);
    display->SetRenderedImage(QSize(320, 200), QColor(40, 80, 160));
    ATL::CComPtr<Pixelbank::IRawImage2> raw;
    Qyr::MetadataLib::Metadata metadata;
    bool rendered = false;
    try
    {
        worker.Call([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            exportPresenter->GetViewSource().RenderImage(raw, metadata);
        });
        ATL::CComPtr<Pixelbank::IRawImageFormat> format;
        raw->get_Format(&format);
        LONG width = 0, height = 0, bits = 0;
        format->get_Width(&width);
        format->get_Height(&height);
        format->get_BitsPerPixel(&bits);
        QyrHost::Line("export rendered on the off-screen thread into a raw image of " + std::to_string(width) + " x " +
                      std::to_string(height) + " at " + std::to_string(bits) + " bits per pixel");
        rendered = true;
        check.Equal("rendered width", 320L, static_cast<long>(width));
        check.Equal("rendered height", 200L, static_cast<long>(height));
        check.Equal("rendered bits per pixel", 24L, static_cast<long>(bits));
    }
    catch (const std::exception& e)
    {
        QyrHost::Line(std::string("export render failed: ") + e.what());
    }
    QMetaObject::invokeMethod(display, [display] { delete display; }, Qt::BlockingQueuedConnection);
    renderThread.quit();
    renderThread.wait();
    check.That("the export renders", rendered);
    return check.Result();
}

const QyrHost::RegisterSection reg(62, "presenter-bindings", Run);

} // namespace BindingsSection
