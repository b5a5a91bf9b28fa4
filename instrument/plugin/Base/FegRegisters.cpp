// The FEG register store and the blocking call over the register component's events.
#include "Base/FegRegisters.h"
#include "Base/FegEventSink.h"

#include <FegRegistersLib/FegRegisters.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <win32text.h>

#include <atlbase.h>
#include <oleauto.h>

#include <cmath>
#include <filesystem>

namespace Qyr::Tem::Kelvo::Base {

using ::FegRegisters::IFegRegs;

// ---- the blocking call --------------------------------------------------------------------------

SynchroniousCall::SynchroniousCall(IUnknown* component) : m_sink(*this, component) {}

// The explicit Unadvise runs before member destruction starts, so a late event cannot lock a mutex
// or notify a condition that is already gone. The sink's own destructor then calls Unadvise a
// second time.
SynchroniousCall::~SynchroniousCall()
{
    // No handler runs once this begins: deliveries in progress finish first.
    m_sink.Unadvise();
}

void SynchroniousCall::Call(DISPID eventId, const std::function<void()>& action)
{
    // The handler's signature has to fit the event, so the type library decides: an event with one
    // parameter goes to OnSelectionEvent(LONG), one with another count to OnEvent(BSTR, LONG). A
    // failed lookup throws before the command is sent.
    const auto info = GetFuncInfoFromId<Sink>(eventId);
    if (info.parameterCount == 1)
        m_sink.RegisterHandler(eventId, &SynchroniousCall::OnSelectionEvent);
    else
        m_sink.RegisterHandler(eventId, &SynchroniousCall::OnEvent);
    // The command runs after the handler is registered and before m_mutex is taken. An event that
    // arrives while the action is still running can therefore take the lock in Signal and set the
    // flag, and the wait below then finds its condition met at once.
    action();
    std::unique_lock lock(m_mutex);
    // The limit counts from the return of the action: a command that itself takes 5 s still leaves
    // the full 130 s for its event.
    const auto deadline = Clock::SteadyNow() + std::chrono::seconds(130);
    if (!Clock::WaitUntil(m_condition, lock, deadline, [this] { return m_eventReceived; }))
        throw KelvoException("No event received from FegRegister COM component");
}

void SynchroniousCall::Signal()
{
    // The flag is set and the waiter notified under the lock. The waiter cannot return from its
    // wait, and so cannot destroy this object, until the lock is released after notify_one.
    std::lock_guard lock(m_mutex);
    m_eventReceived = true;
    m_condition.notify_one();
}

void SynchroniousCall::OnEvent(BSTR, LONG) { Signal(); }
void SynchroniousCall::OnSelectionEvent(LONG) { Signal(); }

void SynchroniousCall::OnEventSinkError(const std::string& text)
{
    // Logging does not set the flag, so a refused delivery does not end the wait: Call goes on
    // until an event is delivered or the deadline passes.
    Logging::Logger::GetInstance()->WriteError(std::wstring(L"Tem_Kelvo"), "FegRegister event refused: " + text);
}

// ---- array decoding -----------------------------------------------------------------------------

namespace FegDetail {

// The elements of a one-dimensional VARIANT array, each converted to `type`; anything else is
// CAtlException E_INVALIDARG. At least `minimum` elements.
std::vector<ATL::CComVariant> ReadVariantArray(const VARIANT& value, VARTYPE type, LONG minimum)
{
    // The type must match exactly: a typed array such as VT_ARRAY | VT_I2, or an array passed by
    // reference, is refused even if its elements could be converted.
    if (value.vt != (VT_ARRAY | VT_VARIANT) || !value.parray || SafeArrayGetDim(value.parray) != 1)
        ATL::AtlThrow(E_INVALIDARG);
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(value.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(value.parray, 1, &upper)))
        ATL::AtlThrow(E_INVALIDARG);
    // Bounds are inclusive: 0 to 11 and 1 to 12 both give 12 elements. The result is indexed from
    // 0 whatever the lower bound, and an empty array (0 to -1) passes when the minimum is 0.
    if (upper - lower + 1 < minimum)
        ATL::AtlThrow(E_INVALIDARG);
    std::vector<ATL::CComVariant> elements;
    for (LONG i = lower; i <= upper; ++i) {
        VARIANT element;
        VariantInit(&element);
        if (FAILED(SafeArrayGetElement(value.parray, &i, &element)))
            ATL::AtlThrow(E_INVALIDARG);
        ATL::CComVariant converted;
        // A null string skips the conversion and is rebuilt by hand below, so that it stays a null
        // BSTR for the caller to recognise. VT_VARIANT as the target means that the element is
        // copied with its own type.
        const bool nullText = type == VT_BSTR && element.vt == VT_BSTR && element.bstrVal == nullptr;
        const HRESULT hr = nullText ? S_OK : type == VT_VARIANT ? VariantCopy(&converted, &element) : VariantChangeType(&converted, &element, 0, type);
        // SafeArrayGetElement handed out a copy that this function owns. It is cleared before the
        // result is tested, so the failing path frees it too.
        VariantClear(&element);
        if (FAILED(hr))
            ATL::AtlThrow(E_INVALIDARG);
        if (nullText) {
            converted.vt = VT_BSTR;
            converted.bstrVal = nullptr;
        }
        elements.push_back(converted);
    }
    return elements;
}

ATL::CComVariant EncodeSelection(const FegRegisterSelection& selection)
{
    // The component is given a plain array of 16-bit integers, -1 for a set flag and 0 for a clear
    // one, whereas DecodeFegSelection reads an array of VARIANTs. A selection read from the
    // component is therefore decoded and encoded again before it is written back.
    SAFEARRAY* array = SafeArrayCreateVector(VT_I2, 0, 12);
    if (!array)
        ATL::AtlThrow(E_OUTOFMEMORY);
    for (LONG i = 0; i < 12; ++i) {
        SHORT flag = selection.flags[i] ? -1 : 0;
        SafeArrayPutElement(array, &i, &flag);
    }
    ATL::CComVariant value;
    // From here the CComVariant owns the array and destroys it with itself.
    value.vt = VT_ARRAY | VT_I2;
    value.parray = array;
    return value;
}

ATL::CComBSTR ToBstr(const std::string& text)
{
    // The length is passed along with the text, so the BSTR does not end at an embedded null
    // character. Callers use m_str of the temporary, which lives until the end of the full call
    // expression.
    const std::wstring wide = Win32Text::FromUtf8(text);
    return ATL::CComBSTR(static_cast<int>(wide.size()), wide.c_str());
}

// Reads UsageFlag and sets it for the body's time; the value read is written back on every exit.
class UsageFlagScope {
public:
    explicit UsageFlagScope(IFegRegs* component) : m_component(component)
    {
        // The old value must be read before it is overwritten. If either call fails, the
        // constructor throws and the destructor does not run.
        ThrowIfFailed(m_component->get_UsageFlag(&m_kept));
        ThrowIfFailed(m_component->put_UsageFlag(VARIANT_TRUE));
    }
    // The result is ignored because a destructor must not throw, least of all while an exception
    // from the body is on its way out.
    ~UsageFlagScope() { m_component->put_UsageFlag(m_kept); }
    UsageFlagScope(const UsageFlagScope&) = delete;
    UsageFlagScope& operator=(const UsageFlagScope&) = delete;

private:
    ATL::CComPtr<IFegRegs> m_component;
    VARIANT_BOOL m_kept = VARIANT_FALSE;
};

constexpr const char* kNotInList = "Register name is not in the list of registers. Note that FEG Registers is case sensitive.";

} // namespace FegDetail

FegRegisterSelection DecodeFegSelection(const VARIANT& selection)
{
    // Further elements beyond the first 12 are accepted and ignored.
    const auto elements = FegDetail::ReadVariantArray(selection, VT_BOOL, 12);
    FegRegisterSelection flags;
    for (int i = 0; i < 12; ++i)
        flags.flags[i] = elements[i].boolVal != 0;
    return flags;
}

std::vector<std::string> DecodeFegRegisterList(const VARIANT& list)
{
    std::vector<std::string> names;
    // With a minimum of 0, a component without registers yields an empty list and no error.
    // SysStringLen supplies the length, so names are taken in full.
    for (const auto& element : FegDetail::ReadVariantArray(list, VT_BSTR, 0))
        names.push_back(element.bstrVal ? Win32Text::ToUtf8(std::wstring(element.bstrVal, SysStringLen(element.bstrVal))) : std::string());
    return names;
}

// ---- the store ----------------------------------------------------------------------------------

#define QYR_FEGREG_NAME(Operation) L"Qyr::Tem::Kelvo::Base::FegRegisters::" #Operation

// The instrument must not be null and must outlive the store, which keeps a reference to it.
// Construction ends with the wait for the server, so a connection that fails makes the constructor
// throw.
FegRegisters::FegRegisters(IInstrument* instrument) : m_instrument(*instrument)
{
    MultiThreadedApartment::GetInstance()->Invoke([this] {
        ATL::CComPtr<IFegRegs> component;
        const CLSID clsid = __uuidof(::FegRegisters::FegRegsClass);
        ThrowIfFailed(CoCreateInstance(clsid, nullptr, 23, __uuidof(IFegRegs), reinterpret_cast<void**>(&component)),
                      "CoCreateInstance(FegRegisters)");
        m_component = MtaComPtr<IFegRegs>(component.p);
    });
    WaitForFegRegisterConnectionToServer();
}

FegRegisters::~FegRegisters() = default;

void FegRegisters::WaitForFegRegisterConnectionToServer()
{
    RunFacade(QYR_FEGREG_NAME(WaitForFegRegisterConnectionToServer), [this] {
        Logging::Write(Logging::Info, static_cast<Logging::Category>(0x2000), L"Tem_Kelvo", L"Waiting for FegRegister to connect to ZIV server.");
        VARIANT_BOOL connected = VARIANT_FALSE;
        CallComMethod(m_component.Get(), &IFegRegs::get_Connected, &connected);
        // The state is read once before the loop, so an existing connection costs no delay. With
        // 100 polls 100 ms apart, the wait gives up after about 10 s and 101 reads.
        for (std::int32_t n = 0; !connected && n < connectPollCount; ++n) {
            if (connectPollIntervalMs > 0)
                Clock::SleepFor(std::chrono::milliseconds(connectPollIntervalMs));
            CallComMethod(m_component.Get(), &IFegRegs::get_Connected, &connected);
        }
        if (!connected)
            throw KelvoException("FegRegister is unable to connect to the ZIV Server.");
    });
}

void FegRegisters::AwaitedCommand(std::int32_t eventId, const std::function<void(IFegRegs*)>& send)
{
    // The order of these three locals matters. On exit they are undone in reverse: the event sink
    // is unadvised, then UsageFlag is written back, then the next command may start.
    std::lock_guard serial(m_commandMutex);
    FegDetail::UsageFlagScope scope(m_component.Get());
    SynchroniousCall call(m_component.Get());
    call.Call(eventId, [&] { send(m_component.Get()); });
}

void FegRegisters::AddRegister(const std::string& registerName)
{
    RunFacade(QYR_FEGREG_NAME(AddRegister), [&] {
        AwaitedCommand(addRegisterEventId, [&](IFegRegs* c) { CallComMethod(c, &IFegRegs::AddRegister, FegDetail::ToBstr(registerName).m_str); });
    });
}

void FegRegisters::UpdateRegister(const std::string& registerName)
{
    RunFacade(QYR_FEGREG_NAME(UpdateRegister), [&] {
        AwaitedCommand(updateRegisterEventId,
                       [&](IFegRegs* c) { CallComMethod(c, &IFegRegs::UpdateRegister, FegDetail::ToBstr(registerName).m_str); });
    });
}

void FegRegisters::SaveFile(const std::string& filePath)
{
    RunFacade(QYR_FEGREG_NAME(SaveFile), [&] {
        AwaitedCommand(saveFileEventId, [&](IFegRegs* c) { CallComMethod(c, &IFegRegs::SaveFile, FegDetail::ToBstr(filePath).m_str); });
    });
}

void FegRegisters::OpenFile(const std::string& filePath)
{
    RunFacade(QYR_FEGREG_NAME(OpenFile), [&] {
        std::error_code error;
        // The check comes before the command, so a missing file is reported at once and not by way
        // of the component. A file system error counts as missing.
        if (!std::filesystem::exists(std::filesystem::path(filePath), error) || error)
            throw KelvoException("File does not exist");
        AwaitedCommand(openFileEventId, [&](IFegRegs* c) { CallComMethod(c, &IFegRegs::OpenFile, FegDetail::ToBstr(filePath).m_str); });
    });
}

std::int32_t FegRegisters::GetNumberOfRegisters()
{
    return RunFacade(QYR_FEGREG_NAME(GetNumberOfRegisters), [this] {
        std::lock_guard serial(m_commandMutex);
        FegDetail::UsageFlagScope scope(m_component.Get());
        LONG count = 0;
        CallComMethod(m_component.Get(), &IFegRegs::get_NumberOfRegisters, &count);
        return static_cast<std::int32_t>(count);
    });
}

std::vector<std::string> FegRegisters::GetRegisterList()
{
    return RunFacade(QYR_FEGREG_NAME(GetRegisterList), [this] {
        std::lock_guard serial(m_commandMutex);
        FegDetail::UsageFlagScope scope(m_component.Get());
        ATL::CComVariant list;
        CallComMethod(m_component.Get(), &IFegRegs::get_RegisterList, &list);
        return DecodeFegRegisterList(list);
    });
}

void FegRegisters::DeleteRegister(const std::string& registerName)
{
    RunFacade(QYR_FEGREG_NAME(DeleteRegister), [&] {
        // The lock covers both the check and the deletion, so no other command of this store can
        // change the list in between. GetRegisterList takes the same mutex again, which is why it
        // must be recursive. The deletion does not wait for an event.
        std::lock_guard serial(m_commandMutex);
        if (!IsRegisterInList(registerName))
            throw KelvoException(FegDetail::kNotInList);
        FegDetail::UsageFlagScope scope(m_component.Get());
        CallComMethod(m_component.Get(), &IFegRegs::DeleteRegister, FegDetail::ToBstr(registerName).m_str);
    });
}

bool FegRegisters::IsRegisterHighTensionTheCurrentHighTension(const std::string& registerName)
{
    return RunFacade(QYR_FEGREG_NAME(IsRegisterHighTensionTheCurrentHighTension), [&] {
        std::lock_guard serial(m_commandMutex);
        FegDetail::UsageFlagScope scope(m_component.Get());
        ATL::CComVariant values;
        CallComMethod(m_component.Get(), &IFegRegs::GetRegisterValues, FegDetail::ToBstr(registerName).m_str, &values);
        // Elements keep their own types here because just the last of the twelve is needed as a
        // number; the minimum of 12 makes index 11 valid.
        const auto elements = FegDetail::ReadVariantArray(values, VT_VARIANT, 12);
        ATL::CComVariant kilovolts;
        if (FAILED(VariantChangeType(&kilovolts, &elements[11], 0, VT_I4)))
            ATL::AtlThrow(E_INVALIDARG);
        const double volts = m_instrument.GetColumn().GetSource().GetHighVoltage();
        // The register holds whole kilovolts and the source reports volts; a difference of up to
        // 5000 V counts as equal. For a register at 200 kV, 196000 V matches (4000 V apart) and
        // 194000 V does not (6000 V apart).
        return std::abs(static_cast<double>(kilovolts.lVal) * 1000.0 - volts) <= 5000.0;
    });
}

void FegRegisters::SetRegister(const std::string& registerName, const FegRegisterSelection& selection)
{
    RunFacade(QYR_FEGREG_NAME(SetRegister), [&] {
        std::lock_guard serial(m_commandMutex);
        FegDetail::UsageFlagScope scope(m_component.Get());
        ATL::CComVariant kept;
        CallComMethod(m_component.Get(), &IFegRegs::get_Selection, &kept);
        // The component applies a register under its current selection, so the wanted selection is
        // put in place first and the former one put back last. When both are equal, the two
        // selection steps and their waits are skipped.
        const bool changed = !(DecodeFegSelection(kept) == selection);
        if (changed) {
            SynchroniousCall call(m_component.Get());
            call.Call(selectionEventId,
                      [&] { CallComMethod(m_component.Get(), &IFegRegs::put_Selection, FegDetail::EncodeSelection(selection)); });
        }
        {
            // Each step needs a new SynchroniousCall, because the received flag is not reset: a
            // reused object would return at once on the event of the step before.
            SynchroniousCall call(m_component.Get());
            call.Call(setRegisterEventId,
                      [&] { CallComMethod(m_component.Get(), &IFegRegs::SetRegister, FegDetail::ToBstr(registerName).m_str); });
        }
        if (changed) {
            ATL::CComVariant copy(kept);
            const FegRegisterSelection old = DecodeFegSelection(copy);
            SynchroniousCall call(m_component.Get());
            call.Call(selectionEventId, [&] { CallComMethod(m_component.Get(), &IFegRegs::put_Selection, FegDetail::EncodeSelection(old)); });
        }
    });
}

bool FegRegisters::IsRegisterInList(const std::string& registerName)
{
    // The comparison is exact, so "Gun1" does not find "gun1". The list is fetched from the
    // component on each call.
    for (const auto& name : GetRegisterList())
        if (name == registerName)
            return true;
    return false;
}

void FegRegisters::CheckPreconditions()
{
    IColumn& column = m_instrument.GetColumn();
    IApertureMechanismCollection& mechanisms = column.GetApertureMechanismCollection();
    bool c2Enabled = false;
    for (auto i = mechanisms.begin(); i != mechanisms.end() && !c2Enabled; ++i) {
        IApertureMechanism& mechanism = *i;
        // The search stops at the first mechanism with id 2 whose type is not 1 and whose state is
        // not 0. An empty collection leaves the flag false and is refused.
        c2Enabled = mechanism.GetType() != 1 && mechanism.GetId() == 2 && mechanism.GetState() != 0;
    }
    if (!c2Enabled)
        throw KelvoException("Pre-conditions not met. The C2 aperture is not enabled.");
    ISource& source = column.GetSource();
    if (source.GetHighVoltageState() == Off || source.GetFieldEmissionSourceAlignments().GetAlignmentsState() != Operate)
        throw KelvoException("Pre-conditions not met. Is HT on, is the FEG in operate state?");
}

void FegRegisters::SetRegisterFromFile(const std::string& filePath, const std::string& registerName, const FegRegisterSelection& selection)
{
    // The order matters: the file has to be loaded before its registers can be looked up, and the
    // high tension is compared for a name known to exist. The comparison is made for the Colosk
    // family alone.
    CheckPreconditions();
    OpenFile(filePath);
    if (!IsRegisterInList(registerName))
        throw KelvoException(FegDetail::kNotInList);
    if (m_instrument.GetConfiguration().GetProductFamily() == Colosk && !IsRegisterHighTensionTheCurrentHighTension(registerName))
        throw KelvoException("High Voltage of the register is different than the current high voltage.");
    SetRegister(registerName, selection);
}

void FegRegisters::SaveRegisterToFile(const std::string& filePath, const std::string& registerName)
{
    CheckPreconditions();
    const std::filesystem::path path(filePath);
    const std::string fileName = path.filename().string();
    // The path needs a root and a dot in its file name: "C:\data\gun.reg" passes, while "gun.reg"
    // and "C:\data\gun" are refused. "." and ".." contain a dot and so are excluded by name. The
    // check precedes the add or update, so a refused path leaves the register set unchanged.
    const bool valid = !path.empty() && path.has_root_path() && fileName != "." && fileName != ".." &&
                       fileName.find('.') != std::string::npos;
    if (!valid)
        throw KelvoException("Not a valid path and/or filename are given");
    if (IsRegisterInList(registerName))
        UpdateRegister(registerName);
    else
        AddRegister(registerName);
    SaveFile(path.string());
}

#undef QYR_FEGREG_NAME

} // namespace Qyr::Tem::Kelvo::Base
