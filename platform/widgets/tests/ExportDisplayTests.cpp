// The export render through the display library's ExportDisplay: the view lives on an off-screen
// rendering thread, the model side calls it from a BackgroundWorker and blocks until it has run.
#include "Widgets/ExportDisplay.h"
#include "Widgets/PlotSeries.h"

#include "Metadata/Metadata.h"
#include "Testing/QtAppEnvironment.h"
#include "Threading/BackgroundWorker.h"

#include <atlbase.h>
#include <atlcom.h>
#include <comstandin.h>
#include <objbase.h>
#include <pixelbank/Pixelbank.h>

#include <filefaults.h>
#include <win32save.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QTemporaryDir>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ExportDisplayTests {

using namespace Qyr::Oskel;

namespace ExportDisplayTest {

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment, so nothing deletes it here.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Qyr::Testing::QtAppEnvironment<QGuiApplication>);

// A rendering thread with an export display on it, and the worker the model side calls from.
class ExportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The thread has to run before a test makes its first blocking call to the display, which
        // waits for that thread's event loop.
        m_thread.start();
        // Qt requires an offscreen surface to be created on the GUI thread, which is where SetUp
        // runs, even though it is used from another one.
        m_surface.create();
        presenter = std::make_shared<Presenter::ExportRenderOperation>();
        // Held as a plain pointer and without a parent; TearDown deletes it on the rendering
        // thread.
        display = new Widgets::ExportDisplay(presenter, &m_surface, &m_thread, &m_context);
    }
    void TearDown() override
    {
        // The display is deleted on its own thread while that thread still handles events. After
        // quit the blocking call would have nobody to answer it and would hang.
        QMetaObject::invokeMethod(display, [d = display] { delete d; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        // Destroying a QThread that is still running aborts the program, so the end of the thread
        // is awaited before the members go.
        m_thread.wait();
    }

    struct Layout
    {
        LONG width = 0, height = 0, bits = 0, encoding = 0, rowStride = 0;
    };
    // Reads the format back from the finished image, so the tests check what was stored and not
    // what was asked for.
    static Layout LayoutOf(Pixelbank::IRawImage2* image)
    {
        ATL::CComPtr<Pixelbank::IRawImageFormat> format;
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_EQ(image->get_Format(&format), S_OK);
        Layout l;
        format->get_Width(&l.width);
        format->get_Height(&l.height);
        format->get_BitsPerPixel(&l.bits);
        format->get_Encoding(&l.encoding);
        format->get_RowStride(&l.rowStride);
        return l;
    }

    // The render step on the worker, as the export-render operation makes it.
    void Render()
    {
        worker.Call([this] {
            // COM is set up per thread, so this runs on the worker and not in SetUp. Repeating it
            // with the same mode on later renders is harmless.
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            // The fixture's own image pointer goes in each time, which is what lets a second
            // render find the image of the first.
            presenter->GetViewSource().RenderImage(raw, metadata);
        });
    }

    std::shared_ptr<Presenter::ExportRenderOperation> presenter;
    Widgets::ExportDisplay* display = nullptr;
    Threading::BackgroundWorker worker{"export model"};
    // Empty until the first successful render; tests use that to see whether an image was made.
    ATL::CComPtr<Pixelbank::IRawImage2> raw;
    Qyr::MetadataLib::Metadata metadata;

private:
    QThread m_thread;
    QOffscreenSurface m_surface;
    QOpenGLContext m_context;
};

} // namespace ExportDisplayTest

using namespace ExportDisplayTest;

TEST_F(ExportFixture, FirstRenderCreatesTheRawImageAndLaterOnesReuseIt)
{
    display->SetRenderedImage(QSize(10, 4), QColor(10, 20, 30));
    Render();
    // The checks below dereference the image, so the test stops here if there is none.
    ASSERT_TRUE(raw);
    const Layout first = LayoutOf(raw);
    EXPECT_EQ(first.width, 10);
    EXPECT_EQ(first.height, 4);
    // 24 bits are three bytes per pixel, which the pixel offsets further down rely on.
    EXPECT_EQ(first.bits, 24);
    EXPECT_EQ(first.encoding, 3);
    EXPECT_EQ(display->RenderCount(), 1);

    // The pixels arrived row by row (the rendered rows are padded to 32 bytes, the raw rows not).
    {
        ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
        ASSERT_EQ(raw->LockRead(0, -1.0, &buffer), S_OK);
        const BYTE* p = buffer->GetPointer(0);
        // A stride of 0 is read as rows without padding: 10 pixels of 3 bytes make 30.
        const LONG stride = first.rowStride ? first.rowStride : 30;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10; ++x)
            {
                // With a stride of 30, the pixel at x 2, y 1 starts at byte 30 + 6 = 36.
                const BYTE* px = p + y * stride + x * 3;
                // Every channel has a different value, so swapped channels or a shifted row would
                // show up. ASSERT ends the test at the first wrong pixel instead of reporting up
                // to 120 failures.
                ASSERT_EQ((int)px[0], 10);
                ASSERT_EQ((int)px[1], 20);
                ASSERT_EQ((int)px[2], 30);
            }
    }

    // Takes no reference of its own; it is compared as an address and not used to reach the image.
    Pixelbank::IRawImage2* kept = raw;
    Render();
    EXPECT_EQ(raw.p, kept);   // the second render reuses the image
    EXPECT_EQ(display->RenderCount(), 2);

    // Both dimensions change here, and neither matches the first image.
    display->SetRenderedImage(QSize(7, 9), QColor(1, 2, 3));
    Render();
    // Checks for an image, not for a different address: a new image may be placed where the old
    // one was freed. The size checks below show that it was replaced.
    EXPECT_NE(raw.p, nullptr);
    EXPECT_EQ(LayoutOf(raw).width, 7);   // a size change recreates it
    EXPECT_EQ(LayoutOf(raw).height, 9);
}

namespace ExportDisplayTest {
// A raw-image factory that notes the creation argument and the format's data offset at creation,
// then lets the pixel store's own factory make the image.
class RecordingFactory
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Pixelbank::IRawImageFactory, &__uuidof(Pixelbank::IRawImageFactory), &Pixelbank::LIBID_Pixelbank, 1, 0>
{
public:
    BEGIN_COM_MAP(RecordingFactory)
        COM_INTERFACE_ENTRY(Pixelbank::IRawImageFactory)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT CreateImage(Pixelbank::IRawImageFormat* format, LONG mode, Pixelbank::IRawImage2** image) override
    {
        // Starts at -1, so a failed read is recorded as -1 and cannot pass for the expected 0.
        LONG offset = -1;
        format->get_DataOffset(&offset);
        // Noted before the call is passed on, so even a creation that fails leaves its entry.
        modes.push_back(mode);
        offsets.push_back(offset);
        return real->CreateImage(format, mode, image);
    }
    // Must be set before the first CreateImage, which calls through it without a check.
    ATL::CComPtr<Pixelbank::IRawImageFactory> real;
    std::vector<LONG> modes;
    std::vector<LONG> offsets;
};
} // namespace ExportDisplayTest

TEST_F(ExportFixture, TheRawImageIsMadeWithFormatPropertyZeroAndFactoryArgumentOne)
{
    // The pixel store's own objects, made before the recording ones take their class ids; the
    // format starts with a stale data offset that the render step must overwrite.
    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    // Declared outside the worker call because the class registrations further down hand out these
    // same objects until the test ends.
    ATL::CComPtr<Pixelbank::IRawImageFactory> factory;
    ATL::CComObject<RecordingFactory>* recorder = nullptr;
    // The objects are made on the worker, the thread that will also use them in Render.
    worker.Call([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_EQ(CoCreateInstance(Pixelbank::CLSID_RawImageFormat, nullptr, CLSCTX_ALL, __uuidof(Pixelbank::IRawImageFormat),
                                   reinterpret_cast<void**>(&format)),
                  S_OK);
        // A value other than 0 is needed here; a fresh format that already had 0 would let the
        // test pass without the render step writing anything.
        ASSERT_EQ(format->put_DataOffset(64), S_OK);
        ASSERT_EQ(ATL::CComObject<RecordingFactory>::CreateInstance(&recorder), S_OK);
        // CreateInstance returns an object with a reference count of zero. This assignment takes
        // the first reference and keeps the recorder alive.
        factory = recorder;
        // Has to happen before the recorder is registered under this class id. Later the same call
        // would return the recorder itself, and CreateImage would call itself without end.
        ASSERT_EQ(CoCreateInstance(Pixelbank::CLSID_RawImageFactory, nullptr, CLSCTX_ALL, __uuidof(Pixelbank::IRawImageFactory),
                                   reinterpret_cast<void**>(&recorder->real)),
                  S_OK);
    });
    // A failed ASSERT inside the lambda leaves just the lambda, so the results are checked again
    // before the test goes on.
    ASSERT_TRUE(format && factory && recorder->real);
    // Every creation request gets the same object, so the test can look afterwards at what the
    // render step did to it. The lambda holds a plain pointer, and format and factory keep the
    // objects alive longer than the registrations.
    auto handOut = [](IUnknown* object) {
        return [object](REFIID iid, void** out) -> HRESULT { return object->QueryInterface(iid, out); };
    };
    ComStandIn::ClassInfo formatClass;
    formatClass.clsid = Pixelbank::CLSID_RawImageFormat;
    formatClass.create = handOut(format);
    formatClass.context = CLSCTX_ALL;
    ComStandIn::ClassInfo factoryClass;
    factoryClass.clsid = Pixelbank::CLSID_RawImageFactory;
    factoryClass.create = handOut(factory);
    factoryClass.context = CLSCTX_ALL;
    // From here to the end of the test, creating either class yields the objects prepared above.
    ComStandIn::ClassRegistration formatRegistration(formatClass);
    ComStandIn::ClassRegistration factoryRegistration(factoryClass);

    display->SetRenderedImage(QSize(6, 2), QColor(4, 5, 6));
    Render();
    ASSERT_TRUE(raw);
    LONG offset = -1;
    format->get_DataOffset(&offset);
    // Shows that the 64 was overwritten, though not when; the recorded offsets below settle that.
    EXPECT_EQ(offset, 0);
    // Comparing whole vectors also proves that the factory was called exactly once.
    EXPECT_EQ(recorder->modes, std::vector<LONG>{1});
    // The offset was already 0 at the moment of creation, so the format is prepared before it
    // reaches the factory.
    EXPECT_EQ(recorder->offsets, std::vector<LONG>{0});
    EXPECT_EQ(LayoutOf(raw).encoding, 3);
}

TEST_F(ExportFixture, AFailedCreationNamesTheCallAndTheClass)
{
    ComStandIn::ClassInfo failing;
    failing.clsid = Pixelbank::CLSID_RawImageFormat;
    // Fails for every interface asked for, so the render step cannot get past its first format
    // object.
    failing.create = [](REFIID, void**) -> HRESULT { return E_FAIL; };
    failing.context = CLSCTX_ALL;
    ComStandIn::ClassRegistration registration(failing);
    try
    {
        // The failure happens on the worker but is caught here: the call carries the exception
        // back to the calling thread.
        Render();
        FAIL() << "no exception";
    }
    catch (const std::exception& e)
    {
        const std::string text = e.what();
        EXPECT_NE(text.find("CoCreateInstance("), std::string::npos) << text;
        EXPECT_NE(text.find("C2BD2814-53E6-4F41-9624-60E6722C55CD"), std::string::npos) << text;
    }
    // A failed creation must leave the caller's pointer empty, not holding a partly made image.
    EXPECT_FALSE(raw);
}

TEST_F(ExportFixture, OverlaysNetworkAndModeAreKeptAndTheSvgIsWritten)
{
    // Serves merely as an object to hand over; the test checks that the display returns the same
    // one.
    auto root = std::make_shared<Presenter::ExportRenderOperation>();
    QTemporaryDir dir;
    const std::wstring path = (dir.path() + "/export.svg").toStdWString();
    // The calls go through the presenter's view source from the worker, the way the model side
    // makes them, and not directly to the display.
    worker.Call([&] {
        auto& view = presenter->GetViewSource();
        view.CreateDisplayNetwork(root);
        view.AddScaleBar(Types::ScaleBarAlignment{2});
        view.AddDataBar();
        // A null label is accepted and still counted, as the size check below shows.
        view.AddLabel(nullptr);
        view.SetInterpolationMode(Types::InterpolationMode::Nearest);
        view.RenderSVG(path);
    });
    EXPECT_EQ(display->NetworkRoot(), root);
    // One snapshot of the overlays is taken, and the checks that follow all read from it.
    const auto overlays = display->Overlays();
    EXPECT_TRUE(overlays.scaleBar);
    EXPECT_EQ(overlays.scaleBarAlignment, Types::ScaleBarAlignment{2});
    EXPECT_TRUE(overlays.dataBar);
    EXPECT_EQ(overlays.labels.size(), 1u);
    EXPECT_EQ(display->InterpolationMode(), Types::InterpolationMode::Nearest);
    QFile svg(QString::fromStdWString(path));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
    // Destroying the network goes through the view source as well; afterwards the display must no
    // longer hold the root.
    worker.Call([&] { presenter->GetViewSource().DestroyDisplayNetwork(); });
    EXPECT_EQ(display->NetworkRoot(), nullptr);
}

// The SVG export refused where the save cannot go ahead says the cause and what to do: over a file
// the user may write in a folder the user may not write, and into a new file there, the message
// names the folder; the earlier file stays as it was.
TEST_F(ExportFixture, AnSvgRefusedInAFolderThatMayNotBeWrittenNamesTheFolder)
{
    QTemporaryDir dir;
    const std::filesystem::path shared = std::filesystem::path(dir.path().toStdString()) / "shared";
    std::filesystem::create_directory(shared);
    // Runs once over an existing file and once for a new name, since the two reach the refusal
    // from different starting points.
    for (const bool exists : {true, false}) {
        const std::filesystem::path file = shared / (exists ? "earlier.svg" : "new.svg");
        SCOPED_TRACE(file.string());
        if (exists) {
            std::ofstream(file, std::ios::binary) << "<svg/>";
            // The file itself is writable by everyone, so a refusal can only come from the folder.
            ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        }
        // Stays in place if nothing is thrown, so the message checks then fail with a readable
        // text.
        std::string message = "(no exception)";
        bool refusing = false;
        {
            // The inner block limits the read-only state to the call, so the checks afterwards and
            // the removal of the temporary folder work normally.
            Win32Testing::ScopedReadOnlyFolder readOnly(shared);
            // The display's own thread writes: it loses the override for the call.
            QMetaObject::invokeMethod(
                display,
                [&] {
                    Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
                    // Measured on the same thread and under the same rights as the write. It
                    // separates a folder that could not be protected from an export that wrongly
                    // succeeded.
                    refusing = readOnly.Refuses();
                    // The exception is caught inside the lambda, because it must not pass through
                    // Qt's event loop.
                    try {
                        display->RenderSVG(file.wstring());
                    } catch (const std::exception& e) {
                        message = e.what();
                    }
                },
                Qt::BlockingQueuedConnection);
        }
        ASSERT_TRUE(refusing) << "the folder could not be made read-only";
        // rfind with position 0 matches only at the start, so this demands that the message begins
        // with this text.
        EXPECT_EQ(message.rfind("Unable to write the SVG file " + file.string() + ": could not open it: Permission denied", 0), 0u) << message;
        EXPECT_NE(message.find("the folder '" + shared.string() + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("may not write that folder"), std::string::npos) << message;
        // A new file must not be left behind by the refused export, and an existing one must not
        // disappear.
        EXPECT_EQ(std::filesystem::exists(file), exists);
        if (exists) {
            std::ifstream in(file, std::ios::binary);
            // The whole content is compared, so a truncated or partly written file would be
            // noticed.
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "<svg/>");
        }
    }
}

// The SVG export onto a share whose disk is full (its write answers with an I/O error, as sshfs
// does): the message says that the disk is full and what to do; the earlier file stays.
TEST_F(ExportFixture, AnSvgOnAFullShareSaysTheDiskIsFull)
{
    QTemporaryDir dir;
    const std::filesystem::path share = std::filesystem::path(dir.path().toStdString()) / "share";
    std::filesystem::create_directory(share);
    for (const bool exists : {true, false}) {
        const std::filesystem::path file = share / (exists ? "earlier.svg" : "new.svg");
        SCOPED_TRACE(file.string());
        // Written before the folder starts to answer as a full share, otherwise preparing the file
        // would itself fail.
        if (exists)
            std::ofstream(file, std::ios::binary) << "<svg/>";
        std::string message = "(no exception)";
        // Just the full disk is switched on; the other ways a share can refuse stay off, so the
        // message can have one cause only.
        Win32Test::AnswerAsAShare(share.string(), {.attributesUnsupported = false, .groupChangesRefused = false,
                                                   .refusedAttribute = {}, .full = true});
        QMetaObject::invokeMethod(
            display,
            [&] {
                try {
                    display->RenderSVG(file.wstring());
                } catch (const std::exception& e) {
                    message = e.what();
                }
            },
            Qt::BlockingQueuedConnection);
        Win32Test::AnswerAsAShare("");
        // The expected start ends with a colon and a space after the system error, so an
        // explanation has to follow it.
        EXPECT_EQ(message.rfind("Unable to write the SVG file " + file.string() + ": could not write it: Input/output error: ", 0), 0u)
            << message;
        // Names the folder that was made to look full, not the file, since that is where room is
        // needed.
        EXPECT_NE(message.find("the disk that holds '" + share.string() + "' is full"), std::string::npos) << message;
        EXPECT_NE(message.find("make room on it"), std::string::npos) << message;
        EXPECT_EQ(std::filesystem::exists(file), exists);
        if (exists) {
            std::ifstream in(file, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "<svg/>");
        }
    }
}

namespace ExportDisplayTest {
// A view that renders a short buffer: the sizes promise more bytes than it gives.
class ShortView : public QObject, public View::IExportRenderOperation
{
public:
    void CreateDisplayNetwork(std::shared_ptr<Threading::BasePresenter>) override {}
    // Fills in the sizes as a normal render would and makes just the data too short, so the
    // receiver can notice it only by comparing the two.
    void RenderImageAndUpdateMetadata(const View::SharedImage& image, std::shared_ptr<Qyr::MetadataLib::Metadata>) override
    {
        *image.width = width;
        *image.height = 4;
        *image.bitsPerPixel = 24;
        *image.bytesPerLine = width * 3;
        // Width 5 promises 5 * 3 * 4 = 60 bytes and gives 59. Width -3 comes to -36, which is
        // raised to 0, because converted to size_t it would ask for a huge buffer.
        image.data->assign(static_cast<std::size_t>(std::max(0, width * 3 * 4 - missing)), 0);
    }
    void RenderSVG(const std::wstring&) override {}
    void DestroyDisplayNetwork() override {}
    void AddScaleBar(const Types::ScaleBarAlignment&) override {}
    void AddDataBar() override {}
    void AddLabel(std::shared_ptr<Presenter::Label>) override {}
    void AddAnnotation(std::shared_ptr<Presenter::Annotation>, const Types::Annotation&) override {}
    void SetInterpolationMode(Types::InterpolationMode) override {}
    int width = 5;
    int missing = 1;
};
} // namespace ExportDisplayTest

TEST(ExportRenderStep, RefusesAShortOrNegativeImageAndCopiesNothing)
{
    struct Row
    {
        const char* name;
        int width;
        int missing;
    };
    // The first row is the smallest possible shortage, a single byte. The second has nothing
    // missing, so the negative width alone must cause the refusal.
    const Row rows[] = {{"one byte short", 5, 1}, {"negative width", -3, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        QThread thread;
        thread.start();
        Presenter::ExportRenderOperation presenter;
        auto* view = new ShortView;
        // Both values are set while the view still belongs to this thread, so no locking is
        // needed.
        view->width = row.width;
        view->missing = row.missing;
        presenter.GetViewSource().AttachView(*view);
        // A QObject can be moved only from the thread it currently lives on, and only without a
        // parent. After this its calls run on the other thread.
        view->moveToThread(&thread);
        Threading::BackgroundWorker worker("export model");
        ATL::CComPtr<Pixelbank::IRawImage2> raw;
        Qyr::MetadataLib::Metadata metadata;
        // The exception is thrown during the worker's call and has to arrive here as a
        // runtime_error.
        EXPECT_THROW(worker.Call([&] { presenter.GetViewSource().RenderImage(raw, metadata); }), std::runtime_error);
        // The sizes must be refused before an image is created, so the pointer is still empty.
        EXPECT_FALSE(raw);
        // Detached before it is deleted, so the presenter never holds a view that no longer
        // exists.
        presenter.GetViewSource().DetachView(*view);
        // Deleted on the view's own thread, and before quit, while the event loop can still run
        // the call.
        QMetaObject::invokeMethod(view, [view] { delete view; }, Qt::BlockingQueuedConnection);
        thread.quit();
        // The thread must have ended before the local QThread goes out of scope at the end of this
        // round.
        thread.wait();
    }
}

} // namespace ExportDisplayTests
