// The screen camera: its detector, context, exposure settings and task over legacy server objects
// made here (each call recorded), and over the acquisition-camera form's server objects where the
// form decides the answer.
#include "CameraAcquisitionFakes.h"
#include "PluginTestSupport.h"

#include "Base/VistrelDetector.h"
#include "Base/VistrelDetectorContext.h"
#include "Base/VistrelDetectorExposureSettings.h"
#include "Base/VistrelDetectorTask.h"
#include "Kelvo/Cameras.h"

#include <InstrumentServer/InstrumentServer.h>
#include <RaskLegacyLib/RaskLegacyLib.h>
#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>
#include <pixelbank/Pixelbank.h>
#include <strainexin/Strainexin.h>

#include <comstandin.h>
#include <oleauto.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ScreenCameraTests {

using namespace Qyr::Tem::Kelvo;
using namespace CameraAcquisitionFakes;
namespace Server = Qyr::InstrumentServer;
namespace LegacyLib = Qyr::Tem::Rask4::Com::RaskLegacyLib;

// Turns the outcome of a call into text, so that a table row can compare success, a refusal and a
// plain failure with one string. A KelvoNotSupportedException gets the "NotSupported: " prefix and
// other standard exceptions give their bare message, so the expected text also pins down which
// kind of exception was thrown. The specific handler has to stand before the general one, or the
// prefix would be lost.
std::string TextOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const KelvoNotSupportedException& error) {
        return std::string("NotSupported: ") + error.what();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no exception)";
}

// ---- legacy server objects ---------------------------------------------------------------------

class LegacyRect : public Multi<LegacyLib::ILegacyRectangle> {
public:
    // The arguments run left, top, right, bottom, the same order as the initialisers of the
    // imaging rectangle in the tests.
    LegacyRect(CallLog& log, LONG l, LONG t, LONG r, LONG b) : m_log(log), left(l), top(t), right(r), bottom(b) {}
    HRESULT STDMETHODCALLTYPE GetLeft(LONG* v) override { return *v = left, S_OK; }
    // The comma expression logs the write first, then stores the value and returns S_OK. The
    // getters log nothing, so the call log shows writes and their order but no reads.
    HRESULT STDMETHODCALLTYPE PutLeft(LONG v) override { return m_log.Add(Call("R.Left", v)), left = v, S_OK; }
    HRESULT STDMETHODCALLTYPE GetTop(LONG* v) override { return *v = top, S_OK; }
    HRESULT STDMETHODCALLTYPE PutTop(LONG v) override { return m_log.Add(Call("R.Top", v)), top = v, S_OK; }
    HRESULT STDMETHODCALLTYPE GetRight(LONG* v) override { return *v = right, S_OK; }
    HRESULT STDMETHODCALLTYPE PutRight(LONG v) override { return m_log.Add(Call("R.Right", v)), right = v, S_OK; }
    HRESULT STDMETHODCALLTYPE GetBottom(LONG* v) override { return *v = bottom, S_OK; }
    HRESULT STDMETHODCALLTYPE PutBottom(LONG v) override { return m_log.Add(Call("R.Bottom", v)), bottom = v, S_OK; }
    CallLog& m_log;
    LONG left, top, right, bottom;
};

// Starts at 1 by 1. X and Y are logged separately, which lets a test see in which order the two
// were written.
class Binning : public Multi<LegacyLib::ILegacyBinning> {
public:
    explicit Binning(CallLog& log) : m_log(log) {}
    HRESULT STDMETHODCALLTYPE GetX(LONG* v) override { return *v = x, S_OK; }
    HRESULT STDMETHODCALLTYPE PutX(LONG v) override { return m_log.Add(Call("B.X", v)), x = v, S_OK; }
    HRESULT STDMETHODCALLTYPE GetY(LONG* v) override { return *v = y, S_OK; }
    HRESULT STDMETHODCALLTYPE PutY(LONG v) override { return m_log.Add(Call("B.Y", v)), y = v, S_OK; }
    CallLog& m_log;
    LONG x = 1, y = 1;
};

// Owns one live rectangle, one maximum rectangle and one binning object, and hands out those same
// objects on every get. A caller that changes a fetched rectangle has therefore already changed
// the state held here, before it calls the matching put.
class AcquisitionSettings : public Multi<LegacyLib::ILegacyAcquisitionSettings> {
public:
    explicit AcquisitionSettings(CallLog& log)
        : m_log(log), rectangle(new LegacyRect(log, 0, 0, 64, 64)), maximum(new LegacyRect(log, 0, 0, 1024, 1024)), binning(new Binning(log))
    {
        // Building a CComPtr from a raw pointer adds a reference to the one that came with new.
        // Dropping that first reference leaves the smart pointer as the sole owner; without this
        // step the object would outlive the fixture.
        rectangle.p->DoRelease();
        maximum.p->DoRelease();
        binning.p->DoRelease();
    }
    HRESULT STDMETHODCALLTYPE GetRectangle(IUnknown** out) override { return Hand(rectangle, out); }
    // The pointer passed in is ignored, because the fetched rectangle is the stored one and
    // already carries the new edges. The log entry is what proves that the caller wrote the object
    // back.
    HRESULT STDMETHODCALLTYPE PutRectangle(IUnknown*) override { return m_log.Add("A.PutRectangle"), S_OK; }
    HRESULT STDMETHODCALLTYPE GetBinning(IUnknown** out) override { return Hand(binning, out); }
    HRESULT STDMETHODCALLTYPE PutBinning(IUnknown*) override { return m_log.Add("A.PutBinning"), S_OK; }
    HRESULT STDMETHODCALLTYPE GetMaximumRectangle(IUnknown** out) override { return Hand(maximum, out); }
    // Gives out an owned object as IUnknown. QueryInterface adds the reference that a COM out
    // parameter has to carry, so the caller releases its copy without touching ownership here. It
    // is a static template because the camera and the entry hand out their own objects through it
    // too.
    template <typename T>
    static HRESULT Hand(const ATL::CComPtr<T>& object, IUnknown** out)
    {
        return object->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(out));
    }
    CallLog& m_log;
    ATL::CComPtr<LegacyRect> rectangle, maximum;
    ATL::CComPtr<Binning> binning;
};

// Holds the time as a plain public field and logs nothing, so a test checks a write by reading the
// field, not through the call log.
class Exposure : public Multi<LegacyLib::ILegacyExposure> {
public:
    HRESULT STDMETHODCALLTYPE GetExposureTime(double* v) override { return *v = time, S_OK; }
    HRESULT STDMETHODCALLTYPE PutExposureTime(double v) override { return time = v, S_OK; }
    double time = 0.1;
};

class Correction : public Multi<LegacyLib::ILegacyCorrection> {
public:
    explicit Correction(CallLog& log) : m_log(log) {}
    HRESULT STDMETHODCALLTYPE GetCorrectionMode(LegacyLib::enCorrectionMode* v) override { return *v = mode, S_OK; }
    HRESULT STDMETHODCALLTYPE PutCorrectionMode(LegacyLib::enCorrectionMode v) override
    {
        // Logs the numeric value of the mode, so DarkAndGain shows up as "C.Put(2)". A mode that
        // is refused before it gets here leaves no entry.
        return m_log.Add(Call("C.Put", static_cast<LONG>(v))), mode = v, S_OK;
    }
    CallLog& m_log;
    LegacyLib::enCorrectionMode mode = LegacyLib::CorrectionNone;
};

// The reported range starts as 0 to 0, which the context treats as a camera without a range. Tests
// overwrite the fields directly, between calls on a context that already exists.
class Gain : public Multi<LegacyLib::ILegacyGain> {
public:
    HRESULT STDMETHODCALLTYPE GetGain(double* v) override { return *v = gain, S_OK; }
    HRESULT STDMETHODCALLTYPE PutGain(double v) override { return gain = v, S_OK; }
    HRESULT STDMETHODCALLTYPE GetGainRange(double* lo, double* hi) override { return *lo = minimum, *hi = maximum, S_OK; }
    double gain = 1, minimum = 0, maximum = 0;
};

// Groups the four settings objects behind one camera. They are public so that a test can prepare
// or inspect server state without going through the interfaces, and so without adding log entries.
class LegacyCamera : public Multi<LegacyLib::ILegacyCamera> {
public:
    explicit LegacyCamera(CallLog& log) : acquisition(new AcquisitionSettings(log)), exposure(new Exposure), correction(new Correction(log)), gain(new Gain)
    {
        acquisition.p->DoRelease();
        exposure.p->DoRelease();
        correction.p->DoRelease();
        gain.p->DoRelease();
    }
    HRESULT STDMETHODCALLTYPE GetAcquisition(IUnknown** out) override { return AcquisitionSettings::Hand(acquisition, out); }
    HRESULT STDMETHODCALLTYPE GetExposure(IUnknown** out) override { return AcquisitionSettings::Hand(exposure, out); }
    HRESULT STDMETHODCALLTYPE GetCorrection(IUnknown** out) override { return AcquisitionSettings::Hand(correction, out); }
    HRESULT STDMETHODCALLTYPE GetGain(IUnknown** out) override
    {
        // With withGain off the call still succeeds but yields a null object: the case of a camera
        // that has no gain settings at all, as opposed to one whose call fails.
        if (!withGain)
            return *out = nullptr, S_OK;
        return AcquisitionSettings::Hand(gain, out);
    }
    ATL::CComPtr<AcquisitionSettings> acquisition;
    ATL::CComPtr<Exposure> exposure;
    ATL::CComPtr<Correction> correction;
    ATL::CComPtr<Gain> gain;
    bool withGain = true;
};

// The camera entry: single images made on request (the next `failures` calls fail with the
// server's acquisition failure), a continuous image the test refreshes, and a late-bound
// "PositionFactor" answered by `factorKind` (0 unknown name, 1 a double, 2 a text).
class Entry : public Multi<LegacyLib::ILegacyAcquisition, IDispatch> {
public:
    // The log is passed down to the camera's objects, so entry calls ("E."), rectangle, binning,
    // acquisition and correction writes land in one list in the order they happened.
    explicit Entry(CallLog& log) : m_log(log), camera(new LegacyCamera(log)) { camera.p->DoRelease(); }
    HRESULT STDMETHODCALLTYPE DetectorNameReserved1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DetectorNameReserved2() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDetectorNameText(BSTR* name) override { return *name = SysAllocString(L"vistrel"), S_OK; }
    HRESULT STDMETHODCALLTYPE GetLocation(LONG* location) override { return *location = 2, S_OK; }
    HRESULT STDMETHODCALLTYPE GetInformation(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCamera(IUnknown** out) override { return AcquisitionSettings::Hand(camera, out); }
    HRESULT STDMETHODCALLTYPE GetCorrection(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAcquisitionState(LegacyLib::enCameraAcquisitionState* state) override
    {
        // The flag is handed back as the enum value unchanged, which lets a test pose as a busy
        // server by setting acquiring itself.
        return *state = static_cast<LegacyLib::enCameraAcquisitionState>(acquiring.load()), S_OK;
    }
    HRESULT STDMETHODCALLTYPE AcquireImage(IUnknown*, LONG frames, IUnknown** image) override
    {
        // Logged before the failure check, so failed attempts count as calls too.
        m_log.Add(Call("E.AcquireImage", frames));
        // Each failing call uses up one of the planned failures. With failures at 1 the first call
        // fails and the second makes an image; with 3, three calls in a row fail. The cast is
        // needed because the literal does not fit a signed 32-bit HRESULT.
        if (failures > 0) {
            --failures;
            return static_cast<HRESULT>(0x8004FFF7);
        }
        return MakeImage(image);
    }
    HRESULT STDMETHODCALLTYPE StartContinuous(IUnknown*, LONG frames, IUnknown** image) override
    {
        m_log.Add(Call("E.StartContinuous", frames));
        ATL::CComPtr<IUnknown> made;
        MakeImage(&made);
        // The pointer must be empty before its address is passed to QueryInterface: the call
        // overwrites it without releasing the old image, and CComPtr asserts on a non-null pointer
        // there in debug builds.
        continuous.Release();
        // Keeps a second reference to the image that the caller receives. The test calls
        // NotifyRefreshed on this one, and whoever observes the returned image gets the refresh,
        // since both are the same object.
        made->QueryInterface(__uuidof(Pixelbank::IRawImage2), reinterpret_cast<void**>(&continuous));
        acquiring = 1;
        *image = made.Detach();
        return S_OK;
    }
    // Only clears the flag. The continuous image stays available, so a test can refresh it after
    // the end of an acquisition and check that nothing is delivered any more.
    HRESULT STDMETHODCALLTYPE Stop() override { return m_log.Add("E.Stop"), acquiring = 0, S_OK; }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override
    {
        // Only the exact, case-sensitive name is known, and only when factorKind is not 0.
        // Otherwise the caller gets the standard answer for a missing property and has to fall
        // back on its own value.
        if (factorKind == 0 || std::wstring(names[0]) != L"PositionFactor")
            return DISP_E_UNKNOWNNAME;
        return *id = 7, S_OK;
    }
    // Does not look at the id, since one property is all that GetIDsOfNames resolves. Kind 1
    // answers the double 0.45; any other kind answers the text "0.35", which the caller must
    // convert and whose string it must free.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        if (factorKind == 1) {
            result->vt = VT_R8;
            result->dblVal = 0.45;
        } else {
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString(L"0.35");
        }
        return S_OK;
    }

    HRESULT MakeImage(IUnknown** image)
    {
        // Creation fills a local pointer and Detach then passes its single reference to the caller
        // without counting it up. Every image is 64 by 64, whatever the readout area, binning or
        // number of frames.
        ATL::CComPtr<Pixelbank::IRawImage2> raw;
        const HRESULT hr = PixelbankStandIn::CreatePackedImage(64, 64, 16, 0, &raw);
        *image = raw.Detach();
        return hr;
    }
    CallLog& m_log;
    ATL::CComPtr<LegacyCamera> camera;
    ATL::CComPtr<Pixelbank::IRawImage2> continuous;
    // Atomic because the test changes it while a started task may still have a worker running.
    std::atomic<int> acquiring{0};
    // A plain int, so set it before Start and touch it again only after Wait has returned; the
    // worker counts it down in between.
    int failures = 0;
    int factorKind = 0;
};

// The frames reaching an input linked to a context's output.
class Frames {
public:
    // Links itself to the output on construction, so create it before starting a task, or the
    // first image can pass before anyone listens. The context must already belong to a task, since
    // GetOutput throws before that.
    explicit Frames(const ATL::CComPtr<Flumen::IPipelineSource>& output)
    {
        PipelineStandIn::CreateInputEnd(
            [this](const PipelineStandIn::InputUpdate& update) {
                // Updates may arrive on another thread, so the list is filled under the lock that
                // both readers take.
                std::lock_guard lock(m_mutex);
                m_sizes.emplace_back(update.width, update.height);
                m_changed.notify_all();
            },
            &m_input);
        EXPECT_EQ(m_input->Connect(output), S_OK);
    }
    // The callback captures this. Closing the input end in the destructor body happens while the
    // mutex, the condition and the list still exist, as members are destroyed only after the body.
    ~Frames() { PipelineStandIn::CloseInputEnd(m_input); }
    // Waits at most 20 seconds for at least count frames and returns the number really there. A
    // timeout gives a smaller number and surplus frames can give a larger one, so comparing the
    // result for equality catches both. Frames that came before the call count as well, because
    // the predicate is tested first.
    std::size_t WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_sizes.size() >= count; });
        return m_sizes.size();
    }
    // Reads the number at once, without waiting; use it to show that no further frame came.
    std::size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_sizes.size();
    }

private:
    ATL::CComPtr<Flumen::IPipelineInput> m_input;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<LONG, LONG>> m_sizes;
};

class LegacyFixture : public OrreryTest::ServerFixture {
protected:
    void SetUp() override
    {
        OrreryTest::ServerFixture::SetUp();
        m_instrument = Base::Instrument::GetInstance();
        // Attach takes over the reference from new without adding one, so no DoRelease is needed
        // here, unlike in the constructors above.
        m_entry.Attach(new Entry(m_log));
        // Entry implements several COM interfaces, and the cast picks the acquisition interface
        // out of them. The detector gets the instrument as a raw pointer, which is why the fixture
        // keeps the shared pointer alive next to it.
        m_detector = std::make_shared<Base::VistrelDetector>(static_cast<LegacyLib::ILegacyAcquisition*>(m_entry.p), m_instrument.get());
    }
    void TearDown() override
    {
        // Releases in reverse order of creation: the detector goes before the entry and the
        // instrument that it was built on, and the server fixture goes last.
        m_detector.reset();
        m_entry.Release();
        m_instrument.reset();
        OrreryTest::ServerFixture::TearDown();
    }
    // Counts log messages that contain the text, each once however often it occurs in them.
    // Earlier messages are included, so a test that wants only its own takes the count before and
    // after and subtracts.
    std::size_t CountMessages(const std::string& part) const
    {
        std::size_t n = 0;
        for (const auto& message : LogMessages())
            n += message.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    CallLog m_log;
    ATL::CComPtr<Entry> m_entry;
    std::shared_ptr<Base::Instrument> m_instrument;
    std::shared_ptr<Base::VistrelDetector> m_detector;
};

// ---- detector ----------------------------------------------------------------------------------

TEST_F(LegacyFixture, DetectorAnswersItsFixedValuesAndRefusalsWithoutTheServer)
{
    IVistrelDetector& d = *m_detector;
    struct Row {
        const char* operation;
        std::function<void()> call;
        std::string expected;
    };
    const std::string none = "(no exception)";
    // A row that makes several calls passes only if none throws, as TextOf reports the first
    // exception. The Retract and shutter rows expect text without the "NotSupported: " prefix, so
    // they raise another exception type than the rows below them. Name, location and maximum area
    // come from the entry and its camera; those reads are not logged, which is why the log can
    // still be empty at the end.
    const std::vector<Row> rows = {
        {"IsRetractable", [&] { EXPECT_FALSE(d.IsRetractable()); }, none},
        {"GetInsertionState", [&] { EXPECT_EQ(static_cast<int>(d.GetInsertionState()), 1); }, none},
        {"Insert", [&] { d.Insert(); d.BeginInsert(); d.WaitForInsert(); d.WaitForSettling(); d.Enable(); d.Disable(); }, none},
        {"Retract", [&] { d.Retract(); }, "Not Supported for Vistrel"},
        {"BeginRetract", [&] { d.BeginRetract(); }, "Not Supported for Vistrel"},
        {"WaitForRetract", [&] { d.WaitForRetract(); }, "Not Supported for Vistrel"},
        {"IsAvailable", [&] { EXPECT_TRUE(d.IsAvailable() && d.IsEnabled()); }, none},
        {"IsDoseSensitive", [&] { EXPECT_FALSE(d.IsDoseSensitive() || d.IsViewSupported() || d.IsRecordingSupported()); }, none},
        {"CreateViewSettings", [&] { d.CreateViewSettings(); }, "NotSupported: Not Supported"},
        {"CreateRecordingContext", [&] { d.CreateRecordingContext(); }, "NotSupported: Not Supported"},
        {"CreateCameraRecordingTask", [&] { d.CreateCameraRecordingTask(nullptr); }, "NotSupported: Not Supported"},
        {"GetAvailableRecordingLength", [&] { d.GetAvailableRecordingLength(nullptr); }, "NotSupported: Not Supported"},
        {"GetSupportedSuperResolution", [&] { d.GetSupportedSuperResolution(); }, "NotSupported: Not Supported"},
        {"GetSupportedFileFormats", [&] { d.GetSupportedFileFormats(); }, "NotSupported: Not Supported"},
        {"GetSupportedDoseFractionDataFormats", [&] { d.GetSupportedDoseFractionDataFormats(); }, "NotSupported: Not Supported"},
        {"GetCameraTemperatureControl", [&] { d.GetCameraTemperatureControl(); }, "NotSupported: Not Supported"},
        {"Fractionation", [&] { EXPECT_EQ(d.GetSupportedFractionationTypes(), std::vector<CameraFractionationType>{static_cast<CameraFractionationType>(4)}); }, none},
        {"Shutters", [&] { EXPECT_EQ(d.GetAvailableShutters(), std::vector<CameraShutter>{CameraShutter::None}); d.SetShutter(CameraShutter::None); }, none},
        {"SetShutter", [&] { d.SetShutter(CameraShutter::PreSpecimen); }, "Vistrel does not support Camera Shutters"},
        {"Binning", [&] { EXPECT_EQ(d.GetSupportedPixelBinningValues(), (std::vector<Qyr::Imaging::size_2d<int>>{{1, 1}})); }, none},
        {"Kinds", [&] { EXPECT_TRUE(d.SupportsSingleImageAcquisition() && d.SupportsContinuousImageAcquisition()); }, none},
        {"IsRaskImageDewarped", [&] { EXPECT_FALSE(d.IsRaskImageDewarped()); }, none},
        {"Name", [&] { EXPECT_EQ(d.Name(), L"vistrel"); }, none},
        {"Location", [&] { EXPECT_EQ(static_cast<int>(d.GetLocation()), 2); }, none},
        {"MaximumReadOutArea", [&] { EXPECT_EQ(d.GetMaximumReadOutArea(), (Qyr::Imaging::rectangle<int>{0, 0, 1024, 1024})); }, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        EXPECT_EQ(TextOf(row.call), row.expected);
    }
    // Nothing above reached the legacy camera's settings.
    EXPECT_TRUE(m_log.Take().empty());
}

// The property wins when the entry has one: family 1 has the built-in value 0.3, yet with kind 1
// the answer is 0.45. Text is accepted too, so "0.35" gives 0.35. Without the property, family 1
// gives 0.3 and families 0 and 2 give 0.2.
TEST_F(LegacyFixture, PositionFactorFromThePropertyOrTheFamilysBuiltInValue)
{
    struct Row {
        int factorKind;
        std::int32_t family;
        double expected;
    };
    const Row rows[] = {{0, 1, 0.3}, {0, 0, 0.2}, {0, 2, 0.2}, {1, 1, 0.45}, {2, 0, 0.35}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.factorKind) + "/" + std::to_string(row.family));
        // One detector serves all rows, so the family and the property have to be read on each
        // call. A value remembered from the first row, 0.3, would fail the second, which expects
        // 0.2.
        Server::Set("Configuration.ProductFamily", row.family);
        m_entry->factorKind = row.factorKind;
        EXPECT_DOUBLE_EQ(m_detector->GetPositionFactor(), row.expected);
    }
}

// ---- context -----------------------------------------------------------------------------------

TEST_F(LegacyFixture, LegacyContextWritesReadoutAreaAndBinningBackInOrder)
{
    // Creating a context writes nothing to the server; the exact list expected after the first
    // setter would otherwise hold more entries.
    auto context = m_detector->CreateVistrelContext();
    context->SetReadoutArea({1, 2, 3, 4});
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"R.Bottom(4)", "R.Top(2)", "R.Left(1)", "R.Right(3)", "A.PutRectangle"}));
    // The edges come back although PutRectangle ignores its argument, because the context changed
    // the very rectangle that the settings object owns.
    EXPECT_EQ(context->GetReadoutArea(), (Qyr::Imaging::rectangle<int>{1, 2, 3, 4}));
    context->SetPixelBinning({2, 4});
    // Take also empties the log, so this list holds the binning calls alone. Y goes before X, and
    // the put comes last, once both values are in place.
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"B.Y(4)", "B.X(2)", "A.PutBinning"}));
    EXPECT_EQ(context->GetPixelBinning(), (Qyr::Imaging::size_2d<int>{2, 4}));
}

// The context keeps the acquisition mode and the exposure settings itself, while the correction
// mode goes to the server. Both modes are checked for a known value before anything is stored or
// sent.
TEST_F(LegacyFixture, LegacyContextKeepsModeAndSettingsAndChecksWhatItStores)
{
    auto context = m_detector->CreateVistrelContext();
    EXPECT_EQ(context->GetAcquisitionMode(), CameraAcquisitionMode::Single);
    context->SetAcquisitionMode(CameraAcquisitionMode::Continuous);
    EXPECT_EQ(context->GetAcquisitionMode(), CameraAcquisitionMode::Continuous);
    // An unmapped mode is refused and nothing is stored (it would make Start acquire nothing).
    EXPECT_NE(TextOf([&] { context->SetAcquisitionMode(static_cast<CameraAcquisitionMode>(2)); }).find("bad_enum_cast"), std::string::npos);
    EXPECT_EQ(context->GetAcquisitionMode(), CameraAcquisitionMode::Continuous);
    EXPECT_NE(TextOf([&] { context->SetCorrectionMode(static_cast<CameraCorrectionMode>(3)); }).find("bad_enum_cast"), std::string::npos);
    context->SetCorrectionMode(CameraCorrectionMode::DarkAndGain);
    // A single entry also shows that the refused correction mode 3 never reached the server.
    EXPECT_EQ(m_log.Take(), std::vector<std::string>{"C.Put(2)"});
    EXPECT_EQ(context->GetCorrectionMode(), CameraCorrectionMode::DarkAndGain);
    EXPECT_EQ(context->GetExposureSettings(), nullptr);
    auto exposure = m_detector->CreateExposureSettings();
    context->SetExposureSettings(exposure);
    EXPECT_EQ(context->GetExposureSettings(), exposure);
    // The output exists only once a task has taken the context. That is why the task tests below
    // call SetVistrelContext before GetOutput.
    EXPECT_EQ(TextOf([&] { context->GetOutput(); }), "The input filter has not been set!");
    EXPECT_TRUE(context->Revise());

    struct Row {
        const char* operation;
        std::function<void()> call;
        std::string expected;
    };
    const std::string none = "(no exception)";
    // Some setters accept the value that leaves the feature off: false for electron counting, 1
    // for combined sub-frames. Others, such as CloseShutterDuringReadout and FinalImageRecording,
    // refuse even false. For sub-frames 0 is refused just like 2, so only 1 passes.
    const std::vector<Row> rows = {
        {"SetElectronCounting(false)", [&] { context->SetElectronCounting(false); }, none},
        {"SetElectronCounting(true)", [&] { context->SetElectronCounting(true); }, "NotSupported: The Vistrel does not support electron counting"},
        {"SetAlignIntegratedImage(true)", [&] { context->SetAlignIntegratedImage(true); }, "NotSupported: The Vistrel does not support aligning of integrated images"},
        {"SetCorrelatedDoubleSampling(true)", [&] { context->SetCorrelatedDoubleSampling(true); }, "NotSupported: The Vistrel does not support correlated double sampling."},
        {"SetAlignSubFrames(true)", [&] { context->SetAlignSubFrames(true); }, "NotSupported: The Vistrel does not support Align Sub Frames."},
        {"SetNumberOfCombinedSubFrames(1)", [&] { context->SetNumberOfCombinedSubFrames(1); }, none},
        {"SetNumberOfCombinedSubFrames(0)", [&] { context->SetNumberOfCombinedSubFrames(0); }, "NotSupported: The Vistrel does not support combining of sub-frames."},
        {"SetNumberOfCombinedSubFrames(2)", [&] { context->SetNumberOfCombinedSubFrames(2); }, "NotSupported: The Vistrel does not support combining of sub-frames."},
        {"SetCloseShutterDuringReadout(false)", [&] { context->SetCloseShutterDuringReadout(false); }, "NotSupported: The Vistrel does not support CloseShutterDuringReadout."},
        {"GetViewSettings", [&] { context->GetViewSettings(); }, "NotSupported: Not Supported"},
        {"SetFinalImageRecording(false)", [&] { context->SetFinalImageRecording(false); }, "NotSupported: The Vistrel does not support FinalImageRecording."},
        {"SetRecordingLabel", [&] { context->SetRecordingLabel(L""); }, "NotSupported: The Vistrel does not support RecordingLabel."},
        {"GetNumberOfFrames", [&] { context->GetNumberOfFrames(); }, "NotSupported: Not Supported"},
        {"SetStoredSuperResolutionFactor", [&] { context->SetStoredSuperResolutionFactor(1); }, "NotSupported: The Vistrel does not support Super Resolution."},
        {"SetFractionStorageParameters", [&] { context->SetFractionStorageParameters(nullptr); }, "NotSupported: The Vistrel does not support FractionStorageParameters."},
        {"SetFractionation", [&] { context->SetFractionation(nullptr); }, "NotSupported: The Vistrel does not support Fractionation."},
        {"Fixed", [&] { EXPECT_EQ(context->GetNumberOfCombinedSubFrames(), 1); EXPECT_FALSE(context->IsElectronCountingSupported() || context->IsViewSupported()); }, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        EXPECT_EQ(TextOf(row.call), row.expected);
    }
}

// Each row pairs the range reported by the server with the range expected from the context. Only
// the exact pairs 0 to 0 and 1 to 10 become 0.7 to 2.8. The rows 1 to 8 and 0 to 10 share one end
// with a replaced pair and stay as they are, so both ends have to match.
TEST_F(LegacyFixture, GainRangeSubstitutesTheRangesOfCamerasWithoutOne)
{
    const std::pair<double, double> rows[][2] = {
        {{0, 0}, {0.7, 2.8}}, {{1, 10}, {0.7, 2.8}}, {{1, 8}, {1, 8}}, {{0, 10}, {0, 10}}, {{0.5, 4}, {0.5, 4}},
    };
    auto context = m_detector->CreateVistrelContext();
    for (const auto& row : rows) {
        m_entry->camera->gain->minimum = row[0].first;
        m_entry->camera->gain->maximum = row[0].second;
        const auto range = context->GetGainRange();
        EXPECT_EQ(range.minimum, row[1].first);
        EXPECT_EQ(range.maximum, row[1].second);
    }
    context->SetGain(2.5);
    EXPECT_EQ(context->GetGain(), 2.5);

    // A new context is made after the switch, so that it meets the null gain object from the
    // start. It still answers the substitute range, but reading the gain itself is refused.
    m_entry->camera->withGain = false;
    auto withoutGain = m_detector->CreateVistrelContext();
    EXPECT_EQ(withoutGain->GetGainRange().minimum, 0.7);
    EXPECT_EQ(withoutGain->GetGainRange().maximum, 2.8);
    EXPECT_EQ(TextOf([&] { withoutGain->GetGain(); }), "NotSupported: Not Supported");
}

TEST_F(LegacyFixture, LegacyExposureSettingsKeepOnlyTheExposureTime)
{
    auto settings = m_detector->CreateExposureSettings();
    settings->SetExposureTime(0.25);
    EXPECT_EQ(settings->GetExposureTime(), 0.25);
    // The time goes straight to the server's exposure object, even though these settings were
    // never given to a context.
    EXPECT_EQ(m_entry->camera->exposure->time, 0.25);
    EXPECT_FALSE(settings->IsFrameTimeSupported());
    EXPECT_EQ(TextOf([&] { settings->GetFrameTime(); }), "NotSupported: Not Supported");
    // The type is refused as a plain platform failure, not as "not supported".
    EXPECT_EQ(TextOf([&] { settings->GetType(); }), "Not supported for Vistrel");
    // Settings made over the legacy objects have no server object of their own to offer, so the
    // accessor comes back empty.
    EXPECT_FALSE(std::dynamic_pointer_cast<Base::VistrelDetectorExposureSettings>(settings)->GetServerObject());
}

// ---- legacy task -------------------------------------------------------------------------------

TEST_F(LegacyFixture, SingleAcquisitionHandsOneDewarpedImageToTheContextsOutput)
{
    auto context = m_detector->CreateVistrelContext();
    auto task = m_detector->CreateVistrelTask();
    task->SetVistrelContext(context);
    Frames frames(context->GetOutput());
    std::vector<TaskState> states;
    auto subscription = task->SubscribeTaskStateChanged([&states](TaskState state) { states.push_back(state); });

    // The setter takes 0 without complaint; the check is made in Start. The refused start leaves
    // no thread behind, since the next Start succeeds.
    task->SetNumberOfFrames(0);
    EXPECT_EQ(TextOf([&] { task->Start(); }), "Number of Frames (integration count) should be >= 1");
    task->SetNumberOfFrames(3);
    task->Start();
    // A second start before Wait is refused and stops nothing.
    m_entry->acquiring = 1;
    // The worker may already be done, but its thread stays joinable until Wait, so the refusal
    // does not depend on timing. The entry poses as busy here so that a Start which first stopped
    // a running acquisition would leave an "E.Stop" in the log.
    EXPECT_EQ(TextOf([&] { task->Start(); }), "Execution is still ongoing, thread is joinable, therefore we cannot start");
    m_entry->acquiring = 0;
    task->Wait();
    EXPECT_EQ(frames.WaitFor(1), 1u);
    const auto calls = m_log.Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "E.Stop"), 0);
    // The three frames are integrated by the server: one call with 3, and one image out, not three
    // calls.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "E.AcquireImage(3)"), 1);
    // The list has no lock, so it is read only after Wait has ended the run. Two states in all
    // means that the refused starts reported none.
    EXPECT_EQ(states, std::vector<TaskState>({TaskState::Active, TaskState::Idle}));
    // Wait uses up the acquisition, so a second one has nothing to wait for and throws instead of
    // returning at once.
    EXPECT_EQ(TextOf([&] { task->Wait(); }), "No acquisition started.");
    EXPECT_EQ(TextOf([&] { task->Stop(); }), "Not supported for Vistrel");
}

// The tuning's road: a snapshot filter on the context's output, then start and wait. Once Wait has
// returned the snapshot holds the acquisition's image, without a Flush of its own, every round.
TEST_F(LegacyFixture, AfterWaitTheSnapshotFilterOnTheContextsOutputHoldsTheImage)
{
    auto context = m_detector->CreateVistrelContext();
    auto task = m_detector->CreateVistrelTask();
    task->SetVistrelContext(context);
    ATL::CComPtr<Conduvia::IRetainedDataFilter> snapshot;
    ASSERT_EQ(CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, 23, __uuidof(Conduvia::IRetainedDataFilter),
                               reinterpret_cast<void**>(&snapshot)),
              S_OK);
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ASSERT_EQ(snapshot->get_Input(&input), S_OK);
    ASSERT_EQ(input->Connect(context->GetOutput()), S_OK);
    task->SetNumberOfFrames(1);
    for (LONG round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        task->Start();
        task->Wait();
        LONG received = 0;
        snapshot->get_ReceivedFrames(&received);
        // The counter adds up over the rounds, so it equals the round number only if each
        // acquisition delivered exactly one frame. It is read without any waiting, which makes the
        // test fail if Wait returns before the image has come through.
        EXPECT_EQ(received, round);
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        snapshot->get_Image(&image);
        EXPECT_TRUE(image);
    }
    input->Disconnect();
}

// One failure costs one retry and still delivers an image. Three failures use up the first call
// and both retries, so two retry messages are logged, no frame arrives and the error comes out.
TEST_F(LegacyFixture, ServerAcquisitionFailuresAreRetriedTwice)
{
    struct Row {
        int failures;
        std::size_t frames;
        std::size_t retries;
        bool raises;
    };
    const Row rows[] = {{1, 1, 1, false}, {3, 0, 2, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failures);
        auto context = m_detector->CreateVistrelContext();
        auto task = m_detector->CreateVistrelTask();
        task->SetVistrelContext(context);
        Frames frames(context->GetOutput());
        const std::size_t before = CountMessages("Image acquire failed. Retrying...");
        m_entry->failures = row.failures;
        task->Start();
        // Start does not report the server's failure; the error from the worker is raised by Wait,
        // in the caller's thread.
        const std::string text = TextOf([&] { task->Wait(); });
        EXPECT_EQ(text.find("HRESULT 8004FFF7") != std::string::npos, row.raises) << text;
        EXPECT_EQ(CountMessages("Image acquire failed. Retrying...") - before, row.retries);
        if (row.frames) {
            EXPECT_EQ(frames.WaitFor(row.frames), row.frames);
        }
        EXPECT_EQ(frames.Count(), row.frames);
        m_entry->failures = 0;
    }
}

// Here the images come from refreshes, not from a worker that requests them. Four refreshes give
// exactly four frames, so the image returned by the start call is not delivered by itself.
TEST_F(LegacyFixture, ContinuousAcquisitionDeliversEachRefreshUntilAbort)
{
    auto context = m_detector->CreateVistrelContext();
    context->SetAcquisitionMode(CameraAcquisitionMode::Continuous);
    auto task = m_detector->CreateVistrelTask();
    task->SetVistrelContext(context);
    Frames frames(context->GetOutput());
    task->Start();
    // Checked right after Start with no wait, so Start must have made the server call before it
    // returned. An assertion, because the next lines use the pointer.
    ASSERT_TRUE(m_entry->continuous);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_entry->continuous->NotifyRefreshed(), S_OK);
    EXPECT_EQ(frames.WaitFor(4), 4u);
    task->Abort();
    // Abort stopped the server but the entry still holds the image, so this refresh can be raised
    // and must find no observer.
    auto image = m_entry->continuous;
    EXPECT_EQ(image->NotifyRefreshed(), S_OK);
    EXPECT_EQ(frames.Count(), 4u);
    EXPECT_EQ(m_entry->acquiring.load(), 0);
}

TEST_F(LegacyFixture, RestartingOrDroppingAContinuousTaskUnregistersItsObserver)
{
    auto context = m_detector->CreateVistrelContext();
    context->SetAcquisitionMode(CameraAcquisitionMode::Continuous);
    // Declared outside the inner scope so that the listener and both images outlive the task and
    // can show what happens after its destruction.
    std::unique_ptr<Frames> frames;
    ATL::CComPtr<Pixelbank::IRawImage2> first, second;
    {
        auto task = m_detector->CreateVistrelTask();
        task->SetVistrelContext(context);
        frames = std::make_unique<Frames>(context->GetOutput());
        task->Start();
        // Kept here because the next start replaces the entry's own pointer, which would leave no
        // way to refresh the earlier image.
        first = m_entry->continuous;
        task->Start();   // no Abort in between
        second = m_entry->continuous;
        EXPECT_EQ(first->NotifyRefreshed(), S_OK);   // the earlier image has no observer left
        EXPECT_EQ(second->NotifyRefreshed(), S_OK);
        // One frame from two refreshes: had the first image kept its observer, there would be two.
        EXPECT_EQ(frames->WaitFor(1), 1u);
        // Destroyed without Abort or Wait.
    }
    EXPECT_EQ(second->NotifyRefreshed(), S_OK);
    EXPECT_EQ(frames->Count(), 1u);
    // Destroying the task also stops the server's acquisition, not just the delivery of frames.
    EXPECT_EQ(m_entry->acquiring.load(), 0);
}

TEST_F(LegacyFixture, DestroyingATaskWithAPendingWorkerJoinsIt)
{
    auto context = m_detector->CreateVistrelContext();
    {
        auto task = m_detector->CreateVistrelTask();
        task->SetVistrelContext(context);
        task->Start();
    }
    // The log is read only after the task is gone. The entry must be there by then, so the
    // destructor has waited for the worker to make its call. The 1 is the number of frames used
    // when none was set, and no "E.Stop" follows.
    EXPECT_EQ(m_log.Take(), std::vector<std::string>{"E.AcquireImage(1)"});
}

// The acquisition-camera form's claim runs on the simulated server's usage lock: ScreenCameraOnServerTests.

} // namespace ScreenCameraTests
