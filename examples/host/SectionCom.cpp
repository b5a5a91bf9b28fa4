// COM errors end to end on the COM stand-in: a call that fails with a COM error object, the
// exception the checker makes of it, and the same exception carried back across a COM border of
// our own by the exception-translator chain.
#include "DemoSection.h"

#include "ComErrors/ComHelpers.h"
#include "ComErrors/ExceptionTranslator.h"

#include <atlcom.h>
#include <comstandin.h>

#include <sstream>
#include <string>

// Named, not anonymous: the sections are compiled together in unity batches.
namespace SectionCom {

struct IDemoStage : IUnknown {
    QYR_COM_UUID(IDemoStage, "3D1F9A62-7C4B-4F0E-9B1A-5E2C8D7A6B01");
    virtual HRESULT MoveTo(double millimetres) = 0;
};

struct IDemoController : IUnknown {
    QYR_COM_UUID(IDemoController, "3D1F9A62-7C4B-4F0E-9B1A-5E2C8D7A6B02");
    virtual HRESULT CentreSample(double millimetres) = 0;
};

constexpr CLSID CLSID_DemoStage = QyrCom::GuidFromLiteral("3D1F9A62-7C4B-4F0E-9B1A-5E2C8D7A6B10");
constexpr CLSID CLSID_DemoController = QyrCom::GuidFromLiteral("3D1F9A62-7C4B-4F0E-9B1A-5E2C8D7A6B11");

// A stage that reports a position outside its travel the way COM servers do: a failed HRESULT and
// an error object on the calling thread.
class CDemoStage : public CComObjectRootEx<CComMultiThreadModel>, public IDemoStage, public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CDemoStage)
        COM_INTERFACE_ENTRY(IDemoStage)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()
    QYR_DECLARE_CLASS_INFO(L"Qyr.DemoStage.1", L"Qyr.DemoStage", L"Demonstration stage")

    HRESULT MoveTo(double millimetres) override
    {
        if (millimetres >= -1.0 && millimetres <= 1.0)
            return S_OK;
        std::wostringstream text;
        text << L"Position " << millimetres << L" mm is outside the travel range -1 to 1 mm";
        Qyr::SetComErrorInfo(__uuidof(IDemoStage), L"Qyr.DemoStage", text.str().c_str(), L"", 0);
        return E_INVALIDARG;
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == __uuidof(IDemoStage) ? S_OK : S_FALSE; }
};

// Our own COM object: it drives the stage with checked calls and, at its COM border, turns any
// exception back into an HRESULT and an error object with the translator chain.
class CDemoController : public CComObjectRootEx<CComMultiThreadModel>, public IDemoController {
public:
    BEGIN_COM_MAP(CDemoController)
        COM_INTERFACE_ENTRY(IDemoController)
    END_COM_MAP()

    HRESULT CentreSample(double millimetres) override
    {
        try {
            CComPtr<IDemoStage> stage;
            Qyr::HResultCheck(stage.CoCreateInstance(CLSID_DemoStage), "CoCreateInstance(" + GuidText(CLSID_DemoStage) + ")");
            Qyr::HResultCheck(stage->MoveTo(millimetres));
            return S_OK;
        } catch (...) {
            return Qyr::ExceptionToErrorInfo(__uuidof(IDemoController));
        }
    }

private:
    static std::string GuidText(const GUID& guid)
    {
        std::ostringstream s;
        Qyr::operator<<(s, guid);
        return s.str();
    }
};

OBJECT_ENTRY_AUTO(CLSID_DemoStage, CDemoStage)

std::string Hex(HRESULT hr)
{
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << static_cast<std::uint32_t>(hr);
    return s.str();
}

// Prints a (possibly multi-line) text, each line indented.
void Lines(const std::string& label, const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        QyrHost::Line((first ? label : std::string(label.size(), ' ')) + line);
        first = false;
    }
    if (first)
        QyrHost::Line(label);
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("COM errors on the COM stand-in");
    QyrHost::Checks check;
    Qyr::ComInitializer apartment(COINIT_MULTITHREADED);
    const std::string refusal = "Position 2.5 mm is outside the travel range -1 to 1 mm";

    // 1. A plain COM call that fails: an HRESULT and the thread's error object.
    CComPtr<IDemoStage> stage;
    Qyr::HResultCheck(stage.CoCreateInstance(L"Qyr.DemoStage"));
    const HRESULT hr = stage->MoveTo(2.5);
    CComPtr<IErrorInfo> info;
    GetErrorInfo(0, &info);
    QyrHost::Line("IDemoStage::MoveTo(2.5) returned " + Hex(hr));
    QyrHost::Line("  error object source:      " + QyrHost::Narrow(Qyr::ErrorInfoSource(info)));
    QyrHost::Line("  error object description: " + QyrHost::Narrow(Qyr::ErrorInfoDescription(info)));
    // The stage refuses a position outside its travel with E_INVALIDARG and says why.
    check.Equal("MoveTo(2.5)", static_cast<long>(E_INVALIDARG), static_cast<long>(hr));
    check.Equal("error object source", std::string("Qyr.DemoStage"), QyrHost::Narrow(Qyr::ErrorInfoSource(info)));
    check.Equal("error object description", refusal, QyrHost::Narrow(Qyr::ErrorInfoDescription(info)));

    // 2. The same call through the checker: the exception and its text.
    std::string direct;
    HRESULT directResult = S_OK;
    try {
        Qyr::HResultCheck(stage->MoveTo(2.5));
    } catch (const Qyr::HResultException& e) {
        direct = e.what();
        directResult = e.hresult;
        QyrHost::Line("HResultCheck threw HResultException, hresult " + Hex(e.hresult));
        Lines("  what(): ", direct);
    }
    check.Equal("the checker's exception hresult", static_cast<long>(E_INVALIDARG), static_cast<long>(directResult));
    check.That("the checker's text has the refusal and its source",
               direct.find(refusal) != std::string::npos && direct.find("Source: Qyr.DemoStage") != std::string::npos,
               QyrHost::Show(direct));

    // 3. Across a COM border of our own: the controller's exception becomes an HRESULT and an
    //    error object, and the client's checker makes the same exception of them again.
    auto controller = QyrCom::CreateObject<CDemoController>();
    std::string carried;
    try {
        Qyr::HResultCheck(controller->CentreSample(2.5));
    } catch (const Qyr::HResultException& e) {
        carried = e.what();
        QyrHost::Line("IDemoController::CentreSample(2.5) failed across the border, hresult " + Hex(e.hresult));
        Lines("  what(): ", carried);
    }
    QyrHost::Line(std::string("  same text as the direct call: ") + (carried == direct ? "yes" : "no"));
    check.Equal("the text carried across the border", direct, carried);

    // 4. Other exceptions at the border, as the translator chain maps them.
    // A range error is a bad argument, a Win32 error its HRESULT (none reported: E_FAIL), anything
    // else E_UNEXPECTED with no text.
    struct Thrown {
        const char* what;
        void (*thrower)();
        HRESULT expected;
        const char* description;
    } thrown[] = {
        {"std::out_of_range", [] { throw std::out_of_range("index 7 is past the end"); }, E_INVALIDARG,
         "index 7 is past the end"},
        {"Qyr::win32_error(5)", [] { throw Qyr::win32_error("Opening the calibration file", ERROR_ACCESS_DENIED); },
         E_ACCESSDENIED, "Opening the calibration file: Access is denied."},
        {"Qyr::win32_error(0)", [] { throw Qyr::win32_error("Nothing reported", 0); }, E_FAIL,
         "Nothing reported: The operation completed successfully."},
        {"an unknown type", [] { throw 3.5; }, E_UNEXPECTED, ""},
    };
    for (const auto& t : thrown) {
        HRESULT border = S_OK;
        try {
            t.thrower();
        } catch (...) {
            border = Qyr::ExceptionToErrorInfo();
        }
        CComPtr<IErrorInfo> object;
        GetErrorInfo(0, &object);
        const std::string description = QyrHost::Narrow(Qyr::ErrorInfoDescription(object));
        QyrHost::Line(std::string("thrown ") + t.what + " -> " + Hex(border) +
                      (description.empty() ? "" : " \"" + description + "\""));
        check.Equal(std::string("hresult of ") + t.what, static_cast<long>(t.expected), static_cast<long>(border));
        check.Equal(std::string("description of ") + t.what, std::string(t.description), description);
    }
    return check.Result();
}

const QyrHost::RegisterSection reg(10, "com", Run);

} // namespace SectionCom
