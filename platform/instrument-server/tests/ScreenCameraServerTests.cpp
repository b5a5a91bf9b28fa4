// The viewing-screen camera's two forms on the simulated server: the legacy camera item with its
// objects, settings, single and continuous acquisitions whose frames the dewarp model turns back
// into the screen image, the late-bound position factor, the gain of the acquisition-camera form,
// and the cross-process usage lock.
#include "InstrumentServer/Cameras.h"
#include "InstrumentServer/InstrumentServer.h"
#include "InstrumentServer/ScreenCamera.h"
#include "RaskAcquisitionCameraLib/RaskCameraInterfaces.h"
#include "RaskAcquisitionCameraLib/RaskCameraSettings.h"
#include "RaskAcquisitionConnectionLib/RaskAcquisitionConnectionLib.h"
#include "RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h"
#include "RaskCoreLib/RaskCoreLib.h"
#include "RaskEnergyFilterTypeLib/RaskEnergyFilterRange.h"
#include "RaskInstrumentLib/RaskInstrumentLib.h"
#include "RaskLegacyLib/RaskDetectorUsage.h"
#include "RaskLegacyLib/RaskLegacyLib.h"
#include "ServerTestSupport.h"

#include <Keelson/VistrelDewarp.h>
#include <Simulator/Models/ScreenImage.h>
#include "InstrumentServer/ScreenCameraModel.h"
#include <QyrClock/Clock.h>
#include <atlbase.h>
#include <oleauto.h>
#include <pixelbank/Pixelbank.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>
#include <future>
#include <thread>
#include <vector>

#include <unistd.h>

namespace ScreenCameraServerTests {

using namespace Qyr::Tem::Rask4::Com;
namespace Server = Qyr::InstrumentServer;
namespace LegacyLib = RaskLegacyLib;
namespace CameraLib = RaskAcquisitionCameraLib;
using ATL::CComPtr;

// A null object and a refused interface both give an empty pointer, because the HRESULT is
// dropped. The tests rely on this: an empty result means that the object does not answer the
// interface. The reference added by QueryInterface belongs to the returned CComPtr.
template <typename I>
CComPtr<I> As(IUnknown* object)
{
    CComPtr<I> typed;
    if (object)
        object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&typed));
    return typed;
}

// GetErrorInfo hands over the calling thread's error object and clears it, so this must run on the
// thread that made the failing call, before another COM call replaces the text. A second call in a
// row gives an empty string.
std::wstring ErrorText()
{
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return L"";
    CComBSTR text;
    info->GetDescription(&text);
    return text ? std::wstring(text.m_str) : std::wstring();
}

// A 16-bit image's pixels, read under a read lock.
struct Pixels {
    LONG width = 0;
    LONG height = 0;
    // Stored row by row without padding, so the index of a pixel is y * width + x: at width 512,
    // pixel (3, 2) is value 1027. At() does not check its range, so callers keep x and y inside
    // the image.
    std::vector<std::uint16_t> values;
    std::uint16_t At(LONG x, LONG y) const { return values[static_cast<std::size_t>(y * width + x)]; }
};

// Copies the pixels out, so the result stays valid and unchanged after the buffer is released or a
// continuous acquisition refreshes the image. The checks are EXPECT because gtest's ASSERT can't
// be used in a function that returns a value.
Pixels Read(Pixelbank::IRawImage2* image)
{
    Pixels pixels;
    PixelbankStandIn::RawImageLayout layout;
    EXPECT_EQ(PixelbankStandIn::ReadLayout(image, layout, nullptr), S_OK);
    EXPECT_EQ(layout.bitsPerPixel, 16);
    CComPtr<Pixelbank::IRawImageBuffer> buffer;
    EXPECT_EQ(image->LockRead(0, -1.0, &buffer), S_OK);
    pixels.width = layout.width;
    pixels.height = layout.height;
    pixels.values.resize(static_cast<std::size_t>(layout.width * layout.height));
    // Rows are copied one at a time since rowStride may be larger than the pixels of a row. The
    // destination moves on by width elements and the source by rowStride, so padding at a row's
    // end never reaches the values.
    for (LONG y = 0; y < layout.height; ++y)
        std::memcpy(pixels.values.data() + y * layout.width, buffer->GetPointer(0) + layout.dataOffset + layout.rowStride * y,
                    static_cast<std::size_t>(layout.width) * 2);
    return pixels;
}

// Counts the refreshes a sink hears, and on which thread.
class RefreshCounter final : public Pixelbank::IRawImageEvents {
public:
    // The reference is added before the pointer is handed out, so the caller receives one that it
    // has to release.
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid != IID_IUnknown && iid != __uuidof(Pixelbank::IRawImageEvents))
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<Pixelbank::IRawImageEvents*>(this);
        return S_OK;
    }
    // The count starts at zero, so the first CComPtr that takes the object brings it to one. An
    // object of this class has to come from new, as the last Release deletes it.
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        // The new count is kept in a local, because after the delete the member can no longer be
        // read for the return value.
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    // Runs on whichever thread refreshes the image, so the count and the thread flag change
    // together under the mutex that the test thread also takes to read them.
    HRESULT ImageRefreshed(LONG) override
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        // Sticky: once one refresh has come from a thread other than the test's, later ones can't
        // clear the flag.
        m_otherThread = m_otherThread || std::this_thread::get_id() != m_testThread;
        m_changed.notify_all();
        return S_OK;
    }
    // Waits for a total since construction, not for further refreshes; a caller that wants two
    // more passes Count() + 2. Refreshes that came before the call count too, so none is missed.
    // The limit of 20 seconds is real time, and false means that it ran out.
    bool WaitFor(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_count >= count; });
    }
    int Count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    bool OtherThread()
    {
        std::lock_guard lock(m_mutex);
        return m_otherThread;
    }

private:
    // Atomic because references can be taken and dropped on the refreshing thread as well as on
    // the test's, outside the mutex.
    std::atomic<ULONG> m_references{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
    bool m_otherThread = false;
    // Taken when the object is constructed, so the counter has to be created on the test's own
    // thread for OtherThread() to mean anything.
    std::thread::id m_testThread = std::this_thread::get_id();
};

// Gives each test a freshly installed server with a known column state. The server's state is
// process-wide, which is why the helpers can be static: they reach the objects through a new
// connection instead of through members.
class ScreenCameraFixture : public ::testing::Test {
protected:
    // COM is initialised before the server is touched, and Reset comes before Install so that
    // controls changed by an earlier test don't carry over. The column state is set last, on the
    // installed server.
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Server::Reset();
        // The process id and the test's name keep test processes that run side by side out of each
        // other's folders. A folder left by an aborted run with the same name is removed before
        // the server is installed into it.
        m_folder = std::filesystem::temp_directory_path() /
                   ("screen-camera-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        Server::Install((m_folder / "Server").string());
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});
        Server::Set("Glowpane.InsertionState", std::int32_t{1});
        // Probe illumination at the lowest LM magnification, a beam inside the screen: the grid's bars
        // and the beam's edge are tens of pixels wide.
        Server::Set("ColumnMode.IlluminationMode", std::int32_t{2});
        Server::Set("ColumnMode.ObjectiveMode", std::int32_t{0});
        Server::Set("Optics.MagnificationIndex", std::int32_t{0});
        Server::Set("Lenses.1.Output", 0.3);
    }
    // Undoes SetUp in reverse. Events are drained while the server is still installed, the folder
    // goes after the server that uses it, and CoUninitialize comes last. COM pointers local to a
    // test body have been released by then.
    void TearDown() override
    {
        Server::DrainEvents();
        Server::Uninstall();
        Server::Reset();
        std::filesystem::remove_all(m_folder);
        CoUninitialize();
    }

    // Walks the path a client takes: connection, Connect, instrument, detectors. Each call makes
    // its own connection, so the lists fetched from the result follow the options set just before.
    static CComPtr<IUnknown> Detectors()
    {
        CComPtr<RaskInstrumentLib::IInstrument4Connection> connection;
        EXPECT_EQ(CoCreateInstance(RaskInstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                   __uuidof(RaskInstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)),
                  S_OK);
        EXPECT_EQ(connection->Connect(), S_OK);
        CComPtr<IUnknown> instrument;
        EXPECT_EQ(connection->GetInstrument(&instrument), S_OK);
        CComPtr<IUnknown> detectors;
        EXPECT_EQ(As<RaskInstrumentLib::IInstrument>(instrument)->GetDetectors(&detectors), S_OK);
        return detectors;
    }
    // The names of a list's items (the legacy interface's name), the camera list or the second one.
    static std::vector<std::wstring> Names(bool second)
    {
        CComPtr<IUnknown> list;
        auto detectors = As<RaskCoreLib::IDetectors4>(Detectors());
        EXPECT_EQ(second ? detectors->GetAcquisitionObjects(&list) : detectors->GetCameras(&list), S_OK);
        auto items = As<RaskAcquisitionConnectionLib::IAcquisitionObjectCollection>(list);
        LONG count = 0;
        items->GetCount(&count);
        std::vector<std::wstring> names;
        for (LONG i = 0; i < count; ++i) {
            CComPtr<IUnknown> item;
            items->GetItem(i, &item);
            CComBSTR name;
            // The legacy name is tried first, and the acquisition-camera form answers that
            // interface as well, so its name comes from there too. ICamera::GetName serves items
            // without the legacy interface.
            if (auto legacy = As<LegacyLib::ILegacyAcquisition>(item))
                legacy->GetDetectorNameText(&name);
            else if (auto camera = As<CameraLib::ICamera>(item))
                camera->GetName(&name);
            // An item that gives no name still adds an empty entry. Item() uses the position in
            // this vector as the index into the list, so skipping one would shift the items after
            // it.
            names.emplace_back(name ? name.m_str : L"");
        }
        return names;
    }
    // Looks the name up in Names() and takes the item at the same position, which needs both
    // fetches of the list to have the same order. Case matters, and the first of two equal names
    // wins. A missing name records a failure and gives null, which As() turns into an empty
    // pointer.
    static CComPtr<IUnknown> Item(bool second, const std::wstring& name)
    {
        CComPtr<IUnknown> list;
        auto detectors = As<RaskCoreLib::IDetectors4>(Detectors());
        EXPECT_EQ(second ? detectors->GetAcquisitionObjects(&list) : detectors->GetCameras(&list), S_OK);
        auto items = As<RaskAcquisitionConnectionLib::IAcquisitionObjectCollection>(list);
        const auto names = Names(second);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) {
                CComPtr<IUnknown> item;
                items->GetItem(static_cast<LONG>(i), &item);
                return item;
            }
        ADD_FAILURE() << "no such item";
        return nullptr;
    }
    // Replaces the screen camera's options as a whole, so other options set earlier fall back to
    // their defaults. Call it before changing settings through the camera, not in between.
    static CComPtr<LegacyLib::ILegacyAcquisition> LegacyItem()
    {
        Server::ScreenCameraOptions options;
        options.form = Server::ScreenCameraForm::Legacy;
        Server::SetScreenCamera(options);
        return As<LegacyLib::ILegacyAcquisition>(Item(true, L"Vistrel"));
    }
    template <typename I>
    static CComPtr<I> Object(IUnknown* parent, HRESULT (STDMETHODCALLTYPE LegacyLib::ILegacyCamera::*getter)(IUnknown**))
    {
        // The getter is a pointer to a member function, so one template serves the acquisition,
        // exposure, correction and gain objects. The parent has to answer ILegacyCamera. The
        // returned pointer holds its own reference and doesn't depend on the temporary made here.
        CComPtr<IUnknown> object;
        EXPECT_EQ((As<LegacyLib::ILegacyCamera>(parent)->*getter)(&object), S_OK);
        return As<I>(object);
    }
    static CComPtr<IUnknown> LegacyCamera(LegacyLib::ILegacyAcquisition* item)
    {
        CComPtr<IUnknown> camera;
        EXPECT_EQ(item->GetCamera(&camera), S_OK);
        return camera;
    }
    // Read-modify-write of the read-out area and the binning through the legacy camera.
    static void SetArea(IUnknown* camera, LONG l, LONG t, LONG r, LONG b, LONG bx, LONG by)
    {
        // The rectangle's setters change just the fetched object; the camera takes the new area,
        // and checks it, at PutRectangle. Right and bottom are exclusive: 0 to 1024 is the whole
        // width of the sensor. A failing ASSERT leaves this helper, not the calling test.
        auto acquisition = Object<LegacyLib::ILegacyAcquisitionSettings>(camera, &LegacyLib::ILegacyCamera::GetAcquisition);
        CComPtr<IUnknown> rectangle;
        ASSERT_EQ(acquisition->GetRectangle(&rectangle), S_OK);
        auto typed = As<LegacyLib::ILegacyRectangle>(rectangle);
        typed->PutBottom(b);
        typed->PutTop(t);
        typed->PutLeft(l);
        typed->PutRight(r);
        ASSERT_EQ(acquisition->PutRectangle(rectangle), S_OK);
        CComPtr<IUnknown> binning;
        ASSERT_EQ(acquisition->GetBinning(&binning), S_OK);
        // The binning works like the rectangle: it is edited on the fetched object and has no
        // effect on the camera until PutBinning.
        As<LegacyLib::ILegacyBinning>(binning)->PutY(by);
        As<LegacyLib::ILegacyBinning>(binning)->PutX(bx);
        ASSERT_EQ(acquisition->PutBinning(binning), S_OK);
    }
    // Asks for a new legacy camera each time, which is fine because the legacy cameras of an item
    // share their settings. If the result is no raw image, the empty Pixels returned has width and
    // height 0.
    static Pixels AcquireOne(LegacyLib::ILegacyAcquisition* item, LONG frames)
    {
        CComPtr<IUnknown> image;
        EXPECT_EQ(item->AcquireImage(LegacyCamera(item), frames, &image), S_OK);
        auto raw = As<Pixelbank::IRawImage2>(image);
        EXPECT_TRUE(raw);
        return raw ? Read(raw) : Pixels{};
    }

    // A member rather than a local of SetUp: it is constructed before SetUp and destroyed after
    // TearDown, so simulated time is in force from the server's installation to its removal.
    Qyr::Clock::ScopedSimulatedTime m_time;
    std::filesystem::path m_folder;
};

// ---- the forms ------------------------------------------------------------------------------------

TEST_F(ScreenCameraFixture, TheFormDecidesTheListsAndTheInterfaces)
{
    // One set of options and what it should lead to; camera2 stands for the newer interface,
    // ICameraFractionation.
    struct Row {
        Server::ScreenCameraForm form;
        bool newer;
        bool inCameraList;
        bool inSecondList;
        bool camera;
        bool camera2;
    };
    // In the third row newer is true and camera2 still false: the option has no effect on the
    // legacy form, which answers neither camera interface.
    const Row rows[] = {
        {Server::ScreenCameraForm::AcquisitionCamera, true, true, false, true, true},
        {Server::ScreenCameraForm::AcquisitionCamera, false, true, false, true, false},
        {Server::ScreenCameraForm::Legacy, true, false, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.form) * 10 + row.newer);
        Server::ScreenCameraOptions options;
        options.form = row.form;
        options.newerCameraInterface = row.newer;
        Server::SetScreenCamera(options);
        const auto cameras = Names(false);
        const auto second = Names(true);
        // The spelling depends on the list: "vistrel" among the cameras, "Vistrel" in the second
        // list. The comparison is case-sensitive, so the two are not interchangeable here or in
        // Item().
        EXPECT_EQ(std::count(cameras.begin(), cameras.end(), L"vistrel"), row.inCameraList ? 1 : 0);
        EXPECT_EQ(std::count(second.begin(), second.end(), L"Vistrel"), row.inSecondList ? 1 : 0);
        // Four cameras are there in either form, and the screen camera is the fifth when its form
        // puts it into this list.
        EXPECT_EQ(cameras.size(), row.inCameraList ? 5u : 4u);
        auto item = row.inCameraList ? Item(false, L"vistrel") : Item(true, L"Vistrel");
        EXPECT_EQ(static_cast<bool>(As<CameraLib::ICamera>(item)), row.camera);
        EXPECT_EQ(static_cast<bool>(As<CameraLib::ICameraFractionation>(item)), row.camera2);
        EXPECT_TRUE(As<LegacyLib::ILegacyAcquisition>(item));
        if (row.camera2) {
            // The newer interface's pixel size and position factor sit where the camera interface has them.
            CComPtr<IUnknown> size;
            EXPECT_EQ(As<CameraLib::ICameraFractionation>(item)->GetPixelSize(&size), S_OK);
            double factor = 0;
            EXPECT_EQ(As<CameraLib::ICameraFractionation>(item)->GetPositionFactor(&factor), S_OK);
            EXPECT_EQ(factor, 1.0);
        }
    }
}

TEST_F(ScreenCameraFixture, TheLegacyItemAnswersItsObjectsAndLatePositionFactor)
{
    auto item = LegacyItem();
    ASSERT_TRUE(item);
    // Starts at a value that the call must not return, so a success that leaves the output
    // unwritten fails the next check. The upper bound below starts at -1 for the same reason.
    LONG location = -1;
    EXPECT_EQ(item->GetLocation(&location), S_OK);
    EXPECT_EQ(location, 0);
    CComPtr<IUnknown> information;
    ASSERT_EQ(item->GetInformation(&information), S_OK);
    double x = 0, y = 0;
    EXPECT_EQ(As<LegacyLib::ILegacyCameraInformation>(information)->GetPixelSize(&x, &y), S_OK);
    EXPECT_EQ(x, 1.4e-5);
    EXPECT_EQ(y, 1.4e-5);
    CComPtr<IUnknown> correction;
    ASSERT_EQ(item->GetCorrection(&correction), S_OK);
    SAFEARRAY* modes = nullptr;
    ASSERT_EQ(As<LegacyLib::ILegacyCorrectionInformation>(correction)->GetCorrectionModes(&modes), S_OK);
    VARTYPE type = VT_EMPTY;
    SafeArrayGetVartype(modes, &type);
    EXPECT_EQ(type, VT_I4);
    LONG upper = -1;
    SafeArrayGetUBound(modes, 1, &upper);
    // Counted from 0, an upper bound of 2 means three modes. That agrees with the settings test,
    // where CorrectionDarkAndGain reads back as 2 and mode 3 is refused.
    EXPECT_EQ(upper, 2);
    // The array was handed to the caller, who has to destroy it.
    SafeArrayDestroy(modes);
    LegacyLib::enCameraAcquisitionState state{};
    EXPECT_EQ(item->GetAcquisitionState(&state), S_OK);
    EXPECT_EQ(state, LegacyLib::AcquisitionIdle);

    // "PositionFactor": a double, a text, or an unknown name.
    struct Row {
        // Here names is the result expected from GetIDsOfNames, not a list of names. A failure
        // code in it also ends the row before Invoke, as there is then no id to call with.
        Server::PositionFactorProperty form;
        HRESULT names;
        double factor;
    };
    const Row rows[] = {{Server::PositionFactorProperty::Number, S_OK, 0.45},
                        {Server::PositionFactorProperty::Text, S_OK, 0.45},
                        {Server::PositionFactorProperty::Absent, DISP_E_UNKNOWNNAME, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.form));
        Server::ScreenCameraOptions options;
        options.form = Server::ScreenCameraForm::Legacy;
        options.positionFactor = 0.45;
        options.positionFactorProperty = row.form;
        Server::SetScreenCamera(options);
        auto dispatch = As<IDispatch>(Item(true, L"Vistrel"));
        ASSERT_TRUE(dispatch);
        // GetIDsOfNames takes pointers to non-const characters, so the name is a writable array
        // and not a literal.
        wchar_t name[] = L"PositionFactor";
        LPOLESTR names[] = {name};
        DISPID id = 0;
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), row.names);
        if (FAILED(row.names))
            continue;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        ASSERT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
        EXPECT_EQ(result.vt, row.form == Server::PositionFactorProperty::Number ? VT_R8 : VT_BSTR);
        VARIANT number;
        VariantInit(&number);
        // Brings both forms to a double, so the text is compared by its value and not by how it is
        // written. For the number form this is a plain copy.
        ASSERT_EQ(VariantChangeType(&number, &result, 0, VT_R8), S_OK);
        EXPECT_DOUBLE_EQ(number.dblVal, row.factor);
        // Frees the string of the text form. The converted number holds no resource and needs no
        // clearing.
        VariantClear(&result);
    }
    // The cameras of the acquisition-camera form answer no late-bound interface.
    Server::SetScreenCamera({});
    EXPECT_FALSE(As<IDispatch>(Item(false, L"vistrel")));
}

// ---- the legacy camera's settings -----------------------------------------------------------------

TEST_F(ScreenCameraFixture, TheLegacyCameraKeepsItsSettingsAndRefusesWhatItCannotTake)
{
    auto item = LegacyItem();
    auto camera = LegacyCamera(item);
    // Four different edges, so a mix-up of two of them between the interface and the stored
    // settings would show in the comparison below.
    SetArea(camera, 128, 64, 896, 960, 2, 2);
    auto values = Server::LegacyScreenCameraSettings();
    EXPECT_EQ((std::array<std::int32_t, 6>{values.left, values.top, values.right, values.bottom, values.binningX, values.binningY}),
              (std::array<std::int32_t, 6>{128, 64, 896, 960, 2, 2}));
    // Another legacy camera of the same item sees the same settings.
    auto acquisition = Object<LegacyLib::ILegacyAcquisitionSettings>(LegacyCamera(item), &LegacyLib::ILegacyCamera::GetAcquisition);
    CComPtr<IUnknown> maximum;
    ASSERT_EQ(acquisition->GetMaximumRectangle(&maximum), S_OK);
    LONG right = 0;
    As<LegacyLib::ILegacyRectangle>(maximum)->GetRight(&right);
    EXPECT_EQ(right, 1024);
    // Outside the sensor, empty, a foreign object, an unoffered binning: refused with error information.
    CComPtr<IUnknown> rectangle;
    ASSERT_EQ(acquisition->GetRectangle(&rectangle), S_OK);
    // The sensor ends at 1024. The setter takes 2000 without checking, and the refusal comes when
    // the rectangle is put back.
    As<LegacyLib::ILegacyRectangle>(rectangle)->PutRight(2000);
    EXPECT_EQ(acquisition->PutRectangle(rectangle), E_INVALIDARG);
    EXPECT_FALSE(ErrorText().empty());
    // The left edge is still 128 from SetArea, so this rectangle has width 0.
    As<LegacyLib::ILegacyRectangle>(rectangle)->PutRight(128);
    EXPECT_EQ(acquisition->PutRectangle(rectangle), E_INVALIDARG);
    EXPECT_EQ(acquisition->PutRectangle(item), E_INVALIDARG);
    CComPtr<IUnknown> binning;
    ASSERT_EQ(acquisition->GetBinning(&binning), S_OK);
    As<LegacyLib::ILegacyBinning>(binning)->PutX(3);
    EXPECT_EQ(acquisition->PutBinning(binning), E_INVALIDARG);
    // After four refusals the camera still has the last accepted area and binning: a refused
    // object changes nothing, not even in part.
    values = Server::LegacyScreenCameraSettings();
    EXPECT_EQ(values.right, 896);
    EXPECT_EQ(values.binningX, 2);

    auto exposure = Object<LegacyLib::ILegacyExposure>(camera, &LegacyLib::ILegacyCamera::GetExposure);
    EXPECT_EQ(exposure->PutExposureTime(0.25), S_OK);
    EXPECT_EQ(exposure->PutExposureTime(-1), E_INVALIDARG);
    auto correction = Object<LegacyLib::ILegacyCorrection>(camera, &LegacyLib::ILegacyCamera::GetCorrection);
    EXPECT_EQ(correction->PutCorrectionMode(LegacyLib::CorrectionDarkAndGain), S_OK);
    EXPECT_EQ(correction->PutCorrectionMode(static_cast<LegacyLib::enCorrectionMode>(3)), E_INVALIDARG);
    auto gain = Object<LegacyLib::ILegacyGain>(camera, &LegacyLib::ILegacyCamera::GetGain);
    EXPECT_EQ(gain->PutGain(2.5), S_OK);
    // Below the default range of 1 to 10 that is read next; the 2.5 set before has to survive this
    // refusal.
    EXPECT_EQ(gain->PutGain(0), E_INVALIDARG);
    double low = 0, high = 0;
    EXPECT_EQ(gain->GetGainRange(&low, &high), S_OK);
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(1.0, 10.0));
    values = Server::LegacyScreenCameraSettings();
    EXPECT_EQ(values.exposureTime, 0.25);
    EXPECT_EQ(values.correction, 2);
    EXPECT_EQ(values.gain, 2.5);

    // The controls: another gain range, no gain sub-object.
    Server::ScreenCameraOptions options;
    options.form = Server::ScreenCameraForm::Legacy;
    options.gainMinimum = 0.5;
    options.gainMaximum = 4;
    options.legacyGain = false;
    Server::SetScreenCamera(options);
    auto newCamera = LegacyCamera(As<LegacyLib::ILegacyAcquisition>(Item(true, L"Vistrel")));
    CComPtr<IUnknown> none;
    // A camera without gain answers S_OK and a null object, so a client has to test the pointer
    // and can't go by the result code.
    EXPECT_EQ(As<LegacyLib::ILegacyCamera>(newCamera)->GetGain(&none), S_OK);
    EXPECT_FALSE(none);
    // This gain object was fetched before the options changed, and it reports the new limits. The
    // range is therefore read at each call and not kept from the time the object was made.
    EXPECT_EQ(gain->GetGainRange(&low, &high), S_OK);
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(0.5, 4.0));
}

// ---- single and continuous acquisitions ----------------------------------------------------------

TEST_F(ScreenCameraFixture, ASingleImageIntegratesItsFramesAtTheAreasSizeAndIsDarkWithoutTheScreen)
{
    auto item = LegacyItem();
    auto camera = LegacyCamera(item);
    // 1024 by 768 at binning 2 gives 512 by 384 pixels. The area is not square, so swapped width
    // and height would be noticed.
    SetArea(camera, 0, 0, 1024, 768, 2, 2);
    const auto one = AcquireOne(item, 1);
    ASSERT_EQ(one.width, 512);
    ASSERT_EQ(one.height, 384);
    // Some pixels must be lit, but not the whole image: the beam set up by the fixture ends inside
    // the screen. An image that is dark or lit throughout would make the frame comparison below
    // say little.
    const auto lit = std::count_if(one.values.begin(), one.values.end(), [](std::uint16_t v) { return v > 0; });
    EXPECT_GT(lit, 0);
    EXPECT_LT(lit, static_cast<long>(one.values.size()));
    // Each pixel is the frames' sum, rounded once: three times a single frame's pixel, within three
    // times the half count the single frame's rounding may have taken off (pixels at the grid's
    // edges sample between two values).
    const auto three = AcquireOne(item, 3);
    // A frame value of 100.4 is stored as 100, while three frames sum to 301.2 and are stored as
    // 301, one away from 3 * 100. The expected value is capped at 65535 since a 16-bit pixel
    // saturates: a single value of 30000 gives 65535, not 90000.
    for (std::size_t i = 0; i < one.values.size(); ++i)
        ASSERT_NEAR(three.values[i], std::min(65535, 3 * one.values[i]), 1.5) << i;
    // Zero frames, a legacy camera of another item: refused.
    CComPtr<IUnknown> image;
    EXPECT_EQ(item->AcquireImage(camera, 0, &image), E_INVALIDARG);
    EXPECT_EQ(item->AcquireImage(item, 1, &image), E_INVALIDARG);
    // The screen retracted: dark.
    Server::Set("Glowpane.InsertionState", std::int32_t{2});
    const auto dark = AcquireOne(item, 1);
    EXPECT_EQ(std::count(dark.values.begin(), dark.values.end(), 0), static_cast<long>(dark.values.size()));
}

// The legacy camera's image follows the beam on the screen over its exposure (the clock stepped by
// the test): an image of 1 s blanked after 0.5 s is the image of a steady beam of half the current.
// A parallel beam wider than the screen (semi-axes of about 750 pixels at binning 2) keeps the
// brightness below saturation, where the current sets it.
TEST_F(ScreenCameraFixture, ALegacyImageFollowsTheBeamDuringItsExposure)
{
    namespace Clock = Qyr::Clock;
    Server::Set("ColumnMode.IlluminationMode", std::int32_t{1});
    Server::Set("Optics.IlluminatedAreaDiameter", 2.83e-3);
    auto item = LegacyItem();
    auto camera = LegacyCamera(item);
    SetArea(camera, 0, 0, 1024, 1024, 2, 2);
    ASSERT_EQ(Object<LegacyLib::ILegacyExposure>(camera, &LegacyLib::ILegacyCamera::GetExposure)->PutExposureTime(1.0), S_OK);
    // Taken while simulated time still runs by itself. Once the clock is stepped by hand, an
    // acquisition on this thread would wait for an Advance that nobody makes.
    const auto whole = AcquireOne(item, 1);
    Clock::SetMode(Clock::Mode::Simulated);
    // Other waits may already be pending on the clock, so the test looks for an increase over this
    // number and not for a fixed count.
    const int pending = Clock::PendingCount();
    auto blanked = std::async(std::launch::async, [&] {
        // AcquireImage blocks until the clock has been stepped through the exposure, so it needs a
        // thread of its own, with its own COM initialisation. The COM pointers are released inside
        // AcquireOne, before CoUninitialize; what leaves the thread is a plain copy of the pixels.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        auto image = AcquireOne(item, 1);
        CoUninitialize();
        return image;
    });
    // The first step must not come before the exposure waits on the clock. Otherwise that time
    // would pass before the exposure began, and the blanking would fall at the wrong point of it.
    ASSERT_TRUE(ServerTestSupport::Eventually([&] { return Clock::PendingCount() > pending; }));
    Clock::Advance(std::chrono::milliseconds(500));
    // Set between two equal steps: half a second of full beam and half a second of none, 0.5 * 1 +
    // 0.5 * 0, is the exposure that half the brightness gives over the whole second.
    Server::Set("Column.Blanked", std::int32_t{-1});
    Clock::Advance(std::chrono::milliseconds(500));
    ASSERT_EQ(blanked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto halfway = blanked.get();
    // Back to automatic before the next AcquireOne, which runs on this thread and needs time to
    // move by itself.
    Clock::SetMode(Clock::Mode::SimulatedAutomatic);
    Server::Set("Column.Blanked", std::int32_t{0});
    Server::Set("Beam.Brightness", 0.5);
    const auto half = AcquireOne(item, 1);
    const auto mean = [](const Pixels& p) { return std::accumulate(p.values.begin(), p.values.end(), 0.0) / static_cast<double>(p.values.size()); };
    ASSERT_GT(mean(half), 0.0);
    // In a saturated image, halving the current might change little, and the equality below would
    // prove nothing. This makes sure that the brightness really fell.
    EXPECT_LT(mean(half), 0.9 * mean(whole));   // the current decides the brightness here
    EXPECT_EQ(halfway.values, half.values);
}

TEST_F(ScreenCameraFixture, InjectedAcquisitionFailuresComeWithErrorInformationAndEnd)
{
    auto item = LegacyItem();
    auto camera = LegacyCamera(item);
    // Arms exactly two failures. The loop uses them up, and the third call shows that acquisition
    // works again without a reset.
    Server::FailLegacyScreenCameraAcquisitions(2);
    for (int i = 0; i < 2; ++i) {
        CComPtr<IUnknown> image;
        EXPECT_EQ(item->AcquireImage(camera, 1, &image), static_cast<HRESULT>(0x8004FFF7));
        EXPECT_EQ(ErrorText(), L"The camera could not acquire an image.");
        EXPECT_FALSE(image);
    }
    CComPtr<IUnknown> image;
    EXPECT_EQ(item->AcquireImage(camera, 1, &image), S_OK);
}

// The screen image the server draws for its state at binning 2 (the acquisition-camera form's frame).
Qyr::Tem::Kelvo::Simulator::SimulatorImage ScreenAtBinning2()
{
    namespace Sim = Qyr::Tem::Kelvo::Simulator;
    // The plug-in's settings: the grid placed with the column's smallest LM magnification and camera length.
    Sim::SimulatorSettings model;
    // These two have to match the values the server's model uses, or the grid here would be drawn
    // differently from the one in the acquired frame.
    model.minimalMagnification = ServerTestSupport::FirstStepOf("Optics.Magnifications.LM");
    model.minimalCameraLength = ServerTestSupport::FirstStepOf("Optics.CameraLengths.LM");
    model.imageSize = {1024, 1024};
    auto state = Server::ScreenCameraMicroscopeState();
    state.binning = {2, 2};
    // A binned pixel covers twice the length along each axis, so its size doubles with the
    // binning. The image size stays that of the full sensor, 1024, and the drawn image comes out
    // 512 wide.
    state.pixelSize = {state.pixelSize.x * 2, state.pixelSize.y * 2};
    state.imageSize = model.imageSize;
    return Sim::DrawScreenImage(model, state);
}

// The camera's view of the screen, dewarped with the family's parameter set, is the screen image
// again, scaled onto the dewarper's square: wherever the screen is flat around a point, the
// dewarped image has the screen's value there.
TEST_F(ScreenCameraFixture, DewarpingALegacyFrameGivesTheScreenImageBack)
{
    struct Row {
        std::int32_t family;
        bool selector;
    };
    const Row rows[] = {{1, true}, {2, false}};
    // A parallel beam wider than the screen: the grid's bars and squares cover the whole image.
    Server::Set("ColumnMode.IlluminationMode", std::int32_t{1});
    Server::Set("Optics.IlluminatedAreaDiameter", 0.1);
    // The try block is the loop's body, so an exception while one family is handled is reported
    // with its number and the loop goes on to the next family.
    for (const Row& row : rows) try {
        SCOPED_TRACE(row.family);
        Server::Set("Configuration.ProductFamily", row.family);
        auto item = LegacyItem();
        SetArea(LegacyCamera(item), 0, 0, 1024, 1024, 2, 2);
        CComPtr<IUnknown> acquired;
        ASSERT_EQ(item->AcquireImage(LegacyCamera(item), 1, &acquired), S_OK);
        auto parameters = Qyr::Tem::Kelvo::VistrelDewarpParameters::GetDefaultDewarpParameters(row.selector);
        auto dewarped = Qyr::Tem::Kelvo::VistrelImageDewarper::DewarpVistrelImage(
            Qyr::MtaComPtr<Pixelbank::IRawImage2>(As<Pixelbank::IRawImage2>(acquired).p), parameters);
        const auto result = Read(dewarped.Get());
        ASSERT_EQ(result.width, result.height);
        const auto screen = ScreenAtBinning2();
        ASSERT_EQ(screen.Width(), 512);
        // Maps a dewarped pixel to the screen image, whatever size the dewarper chose. If it were
        // 1024 wide, the scale would be 0.5 and column 600 would be compared with screen column
        // 300.
        const double scale = 512.0 / result.width;
        const int reach = 3;
        std::size_t flat = 0, lit = 0, differing = 0;
        for (LONG oy = 0; oy < result.height; ++oy)
            for (LONG ox = 0; ox < result.width; ++ox) {
                const int sx = static_cast<int>(std::lround(ox * scale));
                const int sy = static_cast<int>(std::lround(oy * scale));
                // The neighbourhood of 7 by 7 pixels has to lie inside the screen image, which
                // leaves coordinates 3 to 508.
                if (sx < reach || sy < reach || sx >= 512 - reach || sy >= 512 - reach)
                    continue;
                const auto centre = screen.At(sx, sy);
                // Dewarping samples between pixels, so near a bar's edge it mixes two values and
                // no exact one can be expected. A point is compared only if its whole
                // neighbourhood has one value; the loops stop at the first difference.
                bool same = true;
                for (int dy = -reach; dy <= reach && same; ++dy)
                    for (int dx = -reach; dx <= reach && same; ++dx)
                        same = screen.At(sx + dx, sy + dy) == centre;
                if (!same)
                    continue;
                ++flat;
                lit += centre > 0 ? 1 : 0;
                // A difference of one count is allowed for rounding.
                differing += std::abs(static_cast<int>(result.At(ox, oy)) - static_cast<int>(centre)) > 1 ? 1 : 0;
            }
        // The bars' edges (with the reach around them) leave about half of the image flat; the
        // flat insides of the grid's squares are about a quarter of it (21 of every 42 pixels
        // along each axis at binning 2), less near the image's rim.
        const std::size_t all = static_cast<std::size_t>(result.width) * static_cast<std::size_t>(result.height);
        // Without these two minimums, the check for no differences would also pass if hardly any
        // point were compared, or if the compared ones were nearly all dark. For a 512 by 512
        // result they are 87381 and 32768 pixels.
        EXPECT_GT(flat, all / 3);
        EXPECT_GT(lit, all / 8);
        EXPECT_EQ(differing, 0u);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "family " << row.family << ": " << error.what();
    }
}

TEST_F(ScreenCameraFixture, TheContinuousImageIsRefreshedOnTheServersThreadUntilStop)
{
    auto item = LegacyItem();
    auto camera = LegacyCamera(item);
    auto exposure = Object<LegacyLib::ILegacyExposure>(camera, &LegacyLib::ILegacyCamera::GetExposure);
    ASSERT_EQ(exposure->PutExposureTime(0.05), S_OK);
    CComPtr<IUnknown> image;
    ASSERT_EQ(item->StartContinuous(camera, 1, &image), S_OK);
    auto raw = As<Pixelbank::IRawImage2>(image);
    ASSERT_TRUE(raw);
    // The test keeps its own reference for as long as it reads the counter. Without it, the
    // counter could be deleted as soon as the image drops the sink.
    CComPtr<RefreshCounter> counter(new RefreshCounter);
    ASSERT_EQ(raw->RegisterEvents(counter, 1), S_OK);
    LegacyLib::enCameraAcquisitionState state{};
    EXPECT_EQ(item->GetAcquisitionState(&state), S_OK);
    EXPECT_EQ(state, LegacyLib::AcquisitionActive);
    EXPECT_TRUE(counter->WaitFor(3));
    EXPECT_TRUE(counter->OtherThread());
    EXPECT_GE(Server::LegacyScreenCameraRefreshes(), 3);
    // The refreshed pixels follow the state: a blanked beam darkens the image.
    Server::Set("Column.Blanked", std::int32_t{-1});
    // Waits for two refreshes beyond those seen so far: the first may belong to an exposure that
    // began before the beam was blanked and still be partly lit, the second was exposed in the
    // dark.
    const int seen = counter->Count();
    EXPECT_TRUE(counter->WaitFor(seen + 2));
    {
        // Reads the image object that StartContinuous returned, not a new one: refreshes replace
        // the pixels in place.
        const auto pixels = Read(raw);
        EXPECT_EQ(std::count(pixels.values.begin(), pixels.values.end(), 0), static_cast<long>(pixels.values.size()));
    }
    EXPECT_EQ(item->Stop(), S_OK);
    EXPECT_EQ(item->GetAcquisitionState(&state), S_OK);
    EXPECT_EQ(state, LegacyLib::AcquisitionIdle);
    // Counted after Stop has returned, so any refresh from here on is an error. The 200 ms that
    // follow would have held four exposures of 0.05 s.
    const int stopped = counter->Count();
    Qyr::Clock::SleepFor(std::chrono::milliseconds(200));
    EXPECT_EQ(counter->Count(), stopped);
    EXPECT_EQ(raw->UnregisterEvents(counter), S_OK);

    // A second start ends the first acquisition; a Reset ends a running one without joining it here.
    CComPtr<IUnknown> first, second;
    ASSERT_EQ(item->StartContinuous(camera, 1, &first), S_OK);
    ASSERT_EQ(item->StartContinuous(camera, 1, &second), S_OK);
    EXPECT_NE(first.p, second.p);
    // The second acquisition is left running on purpose; the fixture's TearDown has to cope with
    // it.
    EXPECT_TRUE(Server::LegacyScreenCameraAcquiring());
}

// ---- the acquisition-camera form's gain ---------------------------------------------------------

TEST_F(ScreenCameraFixture, TheScreenCamerasSettingsAnswerTheGainAndItsRange)
{
    Server::ScreenCameraOptions options;
    // The form is left at its default, the acquisition camera, which is why the item is looked up
    // in the camera list.
    options.gainMinimum = 0.5;
    options.gainMaximum = 4;
    Server::SetScreenCamera(options);
    CComPtr<IUnknown> settings;
    ASSERT_EQ(As<CameraLib::ICamera>(Item(false, L"vistrel"))->CreateContext(&settings), S_OK);
    auto gain = As<CameraLib::IScreenCameraGainSettings>(settings);
    ASSERT_TRUE(gain);
    double value = 0;
    EXPECT_EQ(gain->GetGain(&value), S_OK);
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(gain->PutGain(2), S_OK);
    // Refused, and the value read next is still the 2 set before.
    EXPECT_EQ(gain->PutGain(-1), E_INVALIDARG);
    EXPECT_EQ(gain->GetGain(&value), S_OK);
    EXPECT_EQ(value, 2.0);
    // The range isn't on the settings themselves: it is reached through the camera that the gain
    // interface returns, as a range object with a minimum and a maximum.
    CComPtr<IUnknown> gainCamera, range;
    ASSERT_EQ(gain->GetCamera(&gainCamera), S_OK);
    ASSERT_EQ(As<CameraLib::IScreenCameraGainRange>(gainCamera)->GetGainRange(&range), S_OK);
    double low = 0, high = 0;
    auto typed = As<RaskEnergyFilterTypeLib::IRange>(range);
    ASSERT_TRUE(typed);
    typed->GetMinimum(&low);
    typed->GetMaximum(&high);
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(0.5, 4.0));
    // Other cameras' settings have no gain.
    CComPtr<IUnknown> other;
    ASSERT_EQ(As<CameraLib::ICamera>(Item(false, L"Alpha Camera"))->CreateContext(&other), S_OK);
    EXPECT_FALSE(As<CameraLib::IScreenCameraGainSettings>(other));
}

// ---- the usage lock ----------------------------------------------------------------------------------

CComPtr<LegacyLib::IDetectorUsageLock> PublishedLock()
{
    // Finds the lock the way another client would, through the table of active objects. An empty
    // result means that none is published.
    CComPtr<IUnknown> published;
    if (FAILED(GetActiveObject(LegacyLib::CLSID_DetectorUsageLock, nullptr, &published)))
        return nullptr;
    return As<LegacyLib::IDetectorUsageLock>(published);
}

TEST_F(ScreenCameraFixture, ClaimsAreCountedPerProcessAndRefusedWhileAnotherProcessHoldsTheLock)
{
    auto lock = PublishedLock();
    ASSERT_TRUE(lock);
    const LONG self = static_cast<LONG>(::getpid());
    CComPtr<IUnknown> client;
    ASSERT_EQ(CoCreateInstance(LegacyLib::CLSID_DetectorUsageClient, nullptr, 23, IID_IUnknown, reinterpret_cast<void**>(&client)), S_OK);
    LONG reported = 0;
    EXPECT_EQ(As<LegacyLib::IDetectorUsageClient>(client)->GetProcessId(&reported), S_OK);
    EXPECT_EQ(reported, self);

    // Claims by the same process add up, and each needs its own release: the count goes 2, 1, 0
    // below.
    EXPECT_EQ(lock->Claim(self, client), S_OK);
    EXPECT_EQ(lock->Claim(self, client), S_OK);
    EXPECT_EQ(Server::DetectorUsageClaimsHeld(), 2);
    // Another process id of this process is refused while the claim lasts.
    EXPECT_EQ(lock->Claim(self + 1, client), E_ACCESSDENIED);
    {
        // A child cannot take the lock file while this process holds it.
        Server::ClaimInOtherProcess child;
        // Both claims are still held at this point, so the child fails to get the file. The block
        // ends the child's lifetime before the claims are released.
        EXPECT_FALSE(child.Held());
    }
    EXPECT_EQ(lock->ReleaseClaim(self), S_OK);
    EXPECT_EQ(Server::DetectorUsageClaimsHeld(), 1);
    EXPECT_EQ(lock->ReleaseClaim(self), S_OK);
    // One release too many is no error: it answers S_FALSE and the count stays at 0 instead of
    // going negative.
    EXPECT_EQ(lock->ReleaseClaim(self), S_FALSE);
    EXPECT_EQ(Server::DetectorUsageClaimsHeld(), 0);

    {
        // A child holds it: the claim is refused with error information until the child has ended.
        Server::ClaimInOtherProcess child;
        // The child can take the lock now because the last claim above was released. The claim
        // after End() shows that nothing of the refusal remains.
        ASSERT_TRUE(child.Held());
        EXPECT_EQ(lock->Claim(self, client), E_ACCESSDENIED);
        EXPECT_EQ(ErrorText(), L"Detector Vistrel is already in use.");
        child.End();
        EXPECT_EQ(lock->Claim(self, client), S_OK);
        EXPECT_EQ(lock->ReleaseClaim(self), S_OK);
    }

    // The controls: another refusal, and no published object.
    Server::RefuseDetectorUsageClaims(E_FAIL);
    EXPECT_EQ(lock->Claim(self, client), E_FAIL);
    // S_OK switches the forced refusal off again.
    Server::RefuseDetectorUsageClaims(S_OK);
    Server::PublishDetectorUsageLock(false);
    EXPECT_FALSE(PublishedLock());
    // Reset publishes the lock again, so a test that withdraws it doesn't affect the ones that
    // follow.
    Server::Reset();
    EXPECT_TRUE(PublishedLock());
}

} // namespace ScreenCameraServerTests
