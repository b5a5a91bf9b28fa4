// The FEG register component: named registers (twelve values, the high tension in kV at element
// 11), a selection of twelve flags, UsageFlag, register files, and a thread of its own on which
// every awaited command completes and fires its event.
#include "FegRegisterFile.h"
#include "GunModel.h"
#include "ServerCore.h"

#include "FegRegistersLib/FegRegisters.h"

#include <QyrClock/Clock.h>
#include <comstandin.h>
#include <comtypelib.h>
#include <win32text.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace Qyr::InstrumentServer::Detail {

namespace {

using ::FegRegisters::FegRegistersLibrary;
using ::FegRegisters::FegRegsClass;
using ::FegRegisters::IFegRegEvents;
using ::FegRegisters::IFegRegs;

// std::get takes the setting only in exactly this type and throws std::bad_variant_access for
// another, so "FegRegs.EventMode" must be stored as a 32-bit integer and "Feg.GunLens" as a
// double.
std::int32_t FegRegsInt(const char* name) { return std::get<std::int32_t>(Server::Instance().Get(name)); }
double FegRegsReal(const char* name) { return std::get<double>(Server::Instance().Get(name)); }

// ---- the component's thread -------------------------------------------------------------------

struct FegRegsCore {
    // Guards the queue, both run states, the registers, the selection, the usage flag and the file
    // name. `created` and `events` are set before the worker starts and are read without it.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    // Commands queued or being carried out, not threads. Post raises it and Run lowers it after
    // the work has returned, so it covers the event as well.
    int running = 0;
    RegisterList registers;
    std::array<bool, kRegisterValueCount> selection{true, true, true, true, true, true, true, true, true, true, true, true};
    bool usageFlag = false;
    std::wstring fileName;
    Clock::SteadyTime created = Clock::SteadyNow();
    std::thread worker;
    // Holds one reference, taken by the object's constructor and given back by its destructor.
    EventPoint<IFegRegEvents>* events = nullptr;

    // The worker's loop: takes commands one at a time in the order they were posted. An empty
    // queue after the wait can only mean `stopping`, so commands queued before the stop are still
    // carried out.
    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty())
                return;
            auto work = std::move(queue.front());
            queue.pop_front();
            // The work locks this non-recursive mutex itself, and an event handler may call back
            // into the component, so it must run unlocked.
            lock.unlock();
            work();
            // Destroys the closure and what it captured while the mutex is still free.
            work = nullptr;
            lock.lock();
            // Lowered only now, so Busy is still true inside an event handler. With two commands
            // posted the count goes 2, 1, 0.
            --running;
            changed.notify_all();
        }
    }
    void Post(std::function<void()> work)
    {
        std::lock_guard lock(mutex);
        // Counted under the same lock as the push, so no reader sees a queued command while Busy
        // is false.
        ++running;
        queue.push_back(std::move(work));
        changed.notify_all();
    }
};

// The caller owns the new string. FireFegEvent and MakeVariantArray both free it by clearing the
// variants they are handed. The explicit length keeps embedded null characters.
VARIANT FegText(const std::wstring& text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

VARIANT FegLong(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Fires `id` with the arguments in declaration order, as "FegRegs.EventMode" says: 0 as declared,
// 1 dropped, 2 delayed by "FegRegs.EventDelaySeconds", 3 twice, 4 with one argument too many,
// 5 with a text that is no number for the last parameter, 6 with a negative named-argument id,
// 7 with an integer for the first (text) parameter.
void FireFegEvent(EventPoint<IFegRegEvents>* point, DISPID id, std::vector<VARIANT> arguments)
{
    // Read once for each event, at the moment of firing on the worker thread. The function owns
    // `arguments`, so every way out clears them.
    const std::int32_t mode = FegRegsInt("FegRegs.EventMode");
    if (mode == 1) {
        for (VARIANT& v : arguments)
            VariantClear(&v);
        return;
    }
    // Sleeps on the component's thread: later commands wait as well, and Busy stays true for the
    // delay.
    if (mode == 2)
        Clock::SleepFor(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(FegRegsReal("FegRegs.EventDelaySeconds"))));
    if (mode == 4)
        arguments.push_back(FegLong(1));
    // The last parameter is the result code, or the flag bits for SelectionChanged. The old value
    // is cleared before it is overwritten.
    if (mode == 5 && !arguments.empty()) {
        VariantClear(&arguments.back());
        arguments.back() = FegText(L"not a number");
    }
    // Only events of a text and a result qualify, so SelectionChanged, with its single integer,
    // goes out unchanged in this mode.
    if (mode == 7 && arguments.size() == 2 && arguments.front().vt == VT_BSTR) {
        VariantClear(&arguments.front());
        arguments.front() = FegLong(42);
    }
    // DISPPARAMS lists arguments last to first: RegisterSet(name, result) is sent as [result,
    // name]. The copies are shallow and share their strings with `arguments`, so only `arguments`
    // is cleared at the end.
    std::vector<VARIANT> lastFirst(arguments.rbegin(), arguments.rend());
    // Used in mode 6 alone, where the named count of 1 makes the first entry, the last declared
    // parameter, a named argument with id -1.
    DISPID named = -1;
    DISPPARAMS params{lastFirst.empty() ? nullptr : lastFirst.data(), mode == 6 ? &named : nullptr, static_cast<UINT>(lastFirst.size()),
                      mode == 6 && !lastFirst.empty() ? 1u : 0u};
    const int times = mode == 3 ? 2 : 1;
    // What a sink answers is ignored, so a sink that rejects a malformed event does not change the
    // command's outcome.
    for (int i = 0; i < times; ++i)
        point->Fire([&](IFegRegEvents* sink) { sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr); });
    for (VARIANT& v : arguments)
        VariantClear(&v);
}

// The values a register takes of the microscope now.
RegisterValues SnapshotRegister()
{
    // Elements 3 to 10 are not filled in below and stay 0.
    RegisterValues values{};
    values[0] = GunModel::ExtractorVoltage();
    values[1] = FegRegsReal("Feg.GunLens");
    values[2] = GunModel::EmissionCurrent();
    // Volts to whole kilovolts, halves rounded away from zero: 299600 V gives 299.6 and is stored
    // as 300.
    values[11] = std::round(FegRegsReal("Source.HighTension") / 1000.0);
    return values;
}

// Applies the selected values to the microscope: flag 0 the extractor voltage, flag 1 the gun lens
// (the other values have no counterpart on the simulated microscope).
void ApplyRegister(const RegisterValues& values, const std::array<bool, kRegisterValueCount>& selection)
{
    // Emission current (element 2) and high tension (element 11) are recorded by SnapshotRegister
    // but not written back here, even when their flags are set.
    if (selection[0])
        GunModel::SetExtractorVoltage(values[0]);
    if (selection[1])
        Server::Instance().Set("Feg.GunLens", values[1]);
}

// Builds the array and uses up `elements`: each variant is cleared before the return, also when
// the array could not be created. The caller owns the result, which is null on failure.
SAFEARRAY* MakeVariantArray(std::vector<VARIANT>& elements)
{
    // "FegRegs.ArrayForm": 1 hands out 32-bit integers instead of VARIANTs, 2 one element too few.
    const std::int32_t form = FegRegsInt("FegRegs.ArrayForm");
    // Twelve values become eleven; an empty list stays empty. The variant is cleared first because
    // pop_back would not free a string in it.
    if (form == 2 && !elements.empty()) {
        VariantClear(&elements.back());
        elements.pop_back();
    }
    SAFEARRAY* array = SafeArrayCreateVector(form == 1 ? VT_I4 : VT_VARIANT, 0, static_cast<ULONG>(elements.size()));
    for (LONG i = 0; array && i < static_cast<LONG>(elements.size()); ++i) {
        if (form == 1) {
            VARIANT number;
            VariantInit(&number);
            // An element that does not convert to an integer, such as a register name without a
            // number in it, becomes 0 instead of failing the call.
            LONG value = VariantChangeType(&number, &elements[i], 0, VT_I4) == S_OK ? number.lVal : 0;
            SafeArrayPutElement(array, &i, &value);
        } else {
            // SafeArrayPutElement stores its own copy of the variant, strings included, so the
            // originals still have to be cleared below.
            SafeArrayPutElement(array, &i, &elements[i]);
        }
    }
    for (VARIANT& v : elements)
        VariantClear(&v);
    return array;
}

// Awaited commands are checked on the caller's thread, then posted to the worker, which does the
// work and fires the event with the result. S_OK from such a call therefore means accepted, not
// done. Properties, DeleteRegister and GetRegisterValues answer at once under the core's mutex.
// Posted work captures the shared core and never the object, so it does not keep the object alive.
class FegRegsObject final : public ServerObject<IFegRegs, IConnectionPointContainer> {
public:
    FegRegsObject() : ServerObject("FegRegs"), m_core(std::make_shared<FegRegsCore>())
    {
        m_core->events = new EventPoint<IFegRegEvents>;
        m_core->events->AddRef();
        // Started last, when `events` is in place, because the worker reads that pointer without a
        // lock. The thread holds its own share of the core.
        m_core->worker = std::thread([core = m_core] { core->Run(); });
    }
    ~FegRegsObject() override
    {
        {
            std::lock_guard lock(m_core->mutex);
            // Set under the mutex: otherwise the worker could test its condition, miss this
            // notification and sleep on while the join below waits for it.
            m_core->stopping = true;
            m_core->changed.notify_all();
        }
        // The last reference can be released inside an event handler, which runs on the worker
        // itself. A thread cannot join itself, so it is detached then; otherwise the join waits
        // for the queued commands and their events.
        if (m_core->worker.get_id() == std::this_thread::get_id())
            m_core->worker.detach();
        else
            m_core->worker.join();
        // Comes after the join so that events of commands still queued at the stop reach their
        // sinks.
        m_core->events->DropAll();
        m_core->events->Release();
    }

    // The dual interface answers as IDispatch too (unless a test took IFegRegs away).
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        return ServerObject::QueryInterface(iid == IID_IDispatch ? __uuidof(IFegRegs) : iid, ppv);
    }

    // IDispatch over the type information of the registered library.
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        ATL::CComPtr<ITypeLib> library;
        // Version 1.0 has to match the description that RegisterFegRegisters registers. Until that
        // has run, this load and the late-bound calls built on it fail.
        if (const HRESULT hr = LoadRegTypeLib(__uuidof(FegRegistersLibrary), 1, 0, 0, &library); FAILED(hr))
            return hr;
        return library->GetTypeInfoOfGuid(__uuidof(IFegRegs), info);
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        ATL::CComPtr<ITypeInfo> info;
        if (const HRESULT hr = GetTypeInfo(0, locale, &info); FAILED(hr))
            return hr;
        return info->GetIDsOfNames(names, count, ids);
    }
    // Late-bound calls: the DISPIDs are the positions above; the type information converts the
    // arguments to the declared types and calls the vtable, so a late-bound call runs (and is
    // recorded) as the early-bound one does. A failed call answers DISP_E_EXCEPTION with the
    // EXCEPINFO of its error information.
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argumentError) override
    {
        if (iid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        ATL::CComPtr<ITypeInfo> info;
        if (const HRESULT hr = GetTypeInfo(0, locale, &info); FAILED(hr))
            return hr;
        // The type information calls through the vtable of the pointer it gets, so this must be
        // the IFegRegs pointer and not that of another base.
        return info->Invoke(static_cast<IFegRegs*>(this), id, flags, params, result, exception, argumentError);
    }

    HRESULT get_Connected(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(IFegRegs, 1);
        if (!out)
            return E_POINTER;
        // Read at each call, so a changed setting takes effect at once. A negative value means
        // never connected, 0 connected from the start, and 2.5 connected two and a half seconds
        // after creation.
        const double after = FegRegsReal("FegRegs.ConnectSeconds");
        const bool connected = after >= 0 && Clock::SteadyNow() - m_core->created >= std::chrono::duration<double>(after);
        *out = connected ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_FileName(BSTR* out) override
    {
        QYR_SERVER_ENTER(IFegRegs, 2);
        if (!out)
            return E_POINTER;
        // The path of the last open or save that succeeded, empty before the first. A failed one
        // leaves it as it was.
        std::lock_guard lock(m_core->mutex);
        *out = SysAllocStringLen(m_core->fileName.data(), static_cast<UINT>(m_core->fileName.size()));
        return S_OK;
    }
    HRESULT get_Busy(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(IFegRegs, 3);
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_core->mutex);
        *out = m_core->running > 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // The reserved methods keep the vtable slots of those after them in place. Removing one would
    // shift every later position away from the type library's numbers.
    HRESULT Reserved4() override { return Reserved(); }
    HRESULT Reserved8() override { return Reserved(); }
    HRESULT Reserved12() override { return Reserved(); }
    HRESULT Reserved15() override { return Reserved(); }
    HRESULT Reserved19() override { return Reserved(); }
    HRESULT Reserved20() override { return Reserved(); }
    HRESULT Reserved21() override { return Reserved(); }
    HRESULT Reserved22() override { return Reserved(); }
    HRESULT Reserved23() override { return Reserved(); }
    HRESULT Reserved24() override { return Reserved(); }
    HRESULT Reserved25() override { return Reserved(); }

    HRESULT SetRegister(BSTR name) override
    {
        QYR_SERVER_ENTER(IFegRegs, 5);
        const std::wstring wanted = Text(name);
        // Refuses an unknown name at once, without an event. The posted work looks again, because
        // the register can be deleted or the list replaced before its turn comes.
        if (!Find(wanted))
            return FegRegsFailure(E_INVALIDARG, L"No register of that name.");
        auto core = m_core;
        core->Post([core, wanted] {
            RegisterValues values{};
            std::array<bool, kRegisterValueCount> selection{};
            bool found = false;
            {
                // Values and selection are copied under one lock; the microscope is set and the
                // event fired after it is released.
                std::lock_guard lock(core->mutex);
                for (const auto& [n, v] : core->registers)
                    if (n == wanted) {
                        values = v;
                        found = true;
                    }
                selection = core->selection;
            }
            if (found)
                ApplyRegister(values, selection);
            // A register that disappeared while the command waited is reported here as
            // E_INVALIDARG, although the call itself answered S_OK.
            FireFegEvent(core->events, 2, {FegText(wanted), FegLong(found ? S_OK : E_INVALIDARG)});
        });
        return S_OK;
    }
    // The numbers are the method's position and the id of the event to fire: 6 and RegisterUpdated
    // (3) here, 9 and RegisterAdded (4) for AddRegister.
    HRESULT UpdateRegister(BSTR name) override { return Store(name, 6, 3, false); }
    HRESULT AddRegister(BSTR name) override { return Store(name, 9, 4, true); }
    HRESULT DeleteRegister(BSTR name) override
    {
        QYR_SERVER_ENTER(IFegRegs, 7);
        const std::wstring wanted = Text(name);
        // Deletes at once, ahead of commands still in the queue, and fires no event.
        std::lock_guard lock(m_core->mutex);
        for (auto it = m_core->registers.begin(); it != m_core->registers.end(); ++it)
            if (it->first == wanted) {
                m_core->registers.erase(it);
                return S_OK;
            }
        return FegRegsFailure(E_INVALIDARG, L"No register of that name.");
    }
    HRESULT get_Selection(VARIANT* out) override
    {
        QYR_SERVER_ENTER(IFegRegs, 10);
        if (!out)
            return E_POINTER;
        VariantInit(out);
        std::vector<VARIANT> elements;
        {
            // Shows the selection the worker has applied. A put_Selection still in the queue is
            // not visible yet.
            std::lock_guard lock(m_core->mutex);
            for (const bool flag : m_core->selection) {
                VARIANT v;
                VariantInit(&v);
                v.vt = VT_BOOL;
                v.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
                elements.push_back(v);
            }
        }
        return ArrayOut(out, elements);
    }
    HRESULT put_Selection(VARIANT selection) override
    {
        // Positions count the getter and the setter apart, so this is 11, while both share DISPID
        // 10 in the type library. UsageFlag does the same with 26 and 27.
        QYR_SERVER_ENTER(IFegRegs, 11);
        if (selection.vt != (VT_ARRAY | VT_I2) || !selection.parray || SafeArrayGetDim(selection.parray) != 1)
            return FegRegsFailure(E_INVALIDARG, L"The selection is an array of twelve 16-bit flags.");
        // These starting values describe an empty array, so if the bounds cannot be read the
        // length comes out as 0 and the check below refuses it.
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(selection.parray, 1, &lower);
        SafeArrayGetUBound(selection.parray, 1, &upper);
        if (upper - lower + 1 != kRegisterValueCount)
            return FegRegsFailure(E_INVALIDARG, L"The selection is an array of twelve 16-bit flags.");
        // Copied out before posting, since the caller's array need only last for the duration of
        // this call.
        std::array<bool, kRegisterValueCount> flags{};
        for (LONG i = 0; i < kRegisterValueCount; ++i) {
            // The array need not start at 0: with bounds 1 to 12, flag 0 is read from index 1.
            LONG index = lower + i;
            SHORT value = 0;
            SafeArrayGetElement(selection.parray, &index, &value);
            flags[i] = value != 0;
        }
        auto core = m_core;
        core->Post([core, flags] {
            LONG bits = 0;
            {
                std::lock_guard lock(core->mutex);
                core->selection = flags;
            }
            // Flag i becomes bit i: flags 0 and 1 alone give 3, flag 11 alone 2048, all twelve
            // 4095.
            for (int i = 0; i < kRegisterValueCount; ++i)
                bits |= flags[i] ? (1 << i) : 0;
            FireFegEvent(core->events, 6, {FegLong(bits)});
        });
        return S_OK;
    }
    HRESULT OpenFile(BSTR path) override
    {
        QYR_SERVER_ENTER(IFegRegs, 13);
        const std::wstring file = Text(path);
        auto core = m_core;
        core->Post([core, file] {
            RegisterList read;
            // Reads into a local list without the lock, so the component keeps answering during
            // file access and a bad file leaves the current registers alone. A good one replaces
            // the whole list; nothing is merged.
            const bool ok = ReadRegisterFile(Win32Text::ToUtf8(file), read);
            if (ok) {
                // List and file name change under one lock, so the name is never seen with the
                // registers of another file.
                std::lock_guard lock(core->mutex);
                core->registers = std::move(read);
                core->fileName = file;
            }
            // Every cause of failure gives the same code; ReadRegisterFile sends the details it
            // has about an interrupted save to the debug output.
            FireFegEvent(core->events, 7, {FegText(file), FegLong(ok ? S_OK : STG_E_READFAULT)});
        });
        return S_OK;
    }
    HRESULT SaveFile(BSTR path) override
    {
        QYR_SERVER_ENTER(IFegRegs, 14);
        const std::wstring file = Text(path);
        auto core = m_core;
        core->Post([core, file] {
            RegisterList registers;
            {
                // Copied when the command's turn comes, so adds and updates queued before the save
                // are in the file. The write itself runs without the lock.
                std::lock_guard lock(core->mutex);
                registers = core->registers;
            }
            const bool ok = WriteRegisterFile(Win32Text::ToUtf8(file), registers);
            if (ok) {
                std::lock_guard lock(core->mutex);
                core->fileName = file;
            }
            FireFegEvent(core->events, 8, {FegText(file), FegLong(ok ? S_OK : STG_E_WRITEFAULT)});
        });
        return S_OK;
    }
    HRESULT get_NumberOfRegisters(LONG* out) override
    {
        QYR_SERVER_ENTER(IFegRegs, 16);
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_core->mutex);
        *out = static_cast<LONG>(m_core->registers.size());
        return S_OK;
    }
    HRESULT get_RegisterList(VARIANT* out) override
    {
        QYR_SERVER_ENTER(IFegRegs, 17);
        if (!out)
            return E_POINTER;
        VariantInit(out);
        std::vector<VARIANT> names;
        {
            std::lock_guard lock(m_core->mutex);
            // Names come in stored order: that of the file, then registers in the order they were
            // added.
            for (const auto& entry : m_core->registers)
                names.push_back(FegText(entry.first));
        }
        return ArrayOut(out, names);
    }
    HRESULT GetRegisterValues(BSTR name, VARIANT* out) override
    {
        QYR_SERVER_ENTER(IFegRegs, 18);
        if (!out)
            return E_POINTER;
        VariantInit(out);
        const auto values = Find(Text(name));
        if (!values)
            return FegRegsFailure(E_INVALIDARG, L"No register of that name.");
        std::vector<VARIANT> elements;
        for (int i = 0; i < kRegisterValueCount; ++i) {
            VARIANT v;
            VariantInit(&v);
            // The kilovolts go out as an integer and the other eleven values as doubles. The cast
            // drops any fraction, which a value from SnapshotRegister does not have but one read
            // from a file may.
            if (i == 11) {
                v = FegLong(static_cast<LONG>((*values)[i]));
            } else {
                v.vt = VT_R8;
                v.dblVal = (*values)[i];
            }
            elements.push_back(v);
        }
        return ArrayOut(out, elements);
    }
    HRESULT get_UsageFlag(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(IFegRegs, 26);
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_core->mutex);
        *out = m_core->usageFlag ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_UsageFlag(VARIANT_BOOL flag) override
    {
        QYR_SERVER_ENTER(IFegRegs, 27);
        {
            std::lock_guard lock(m_core->mutex);
            // Any nonzero value counts as true and reads back as VARIANT_TRUE, while the server
            // setting below keeps the number as it was passed.
            m_core->usageFlag = flag != 0;
        }
        // The last value written by any component, for tests to read.
        Server::Instance().Set("FegRegs.UsageFlag", std::int32_t{flag});
        return S_OK;
    }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != __uuidof(IFegRegEvents))
            return CONNECT_E_NOCONNECTION;
        // This reference belongs to the caller, who may keep the connection point longer than the
        // object lives; the destructor then drops its sinks.
        m_core->events->AddRef();
        *out = m_core->events;
        return S_OK;
    }

private:
    // Records the error text before returning the code, so that a late-bound caller finds it in
    // the EXCEPINFO.
    static HRESULT FegRegsFailure(HRESULT hr, const wchar_t* text)
    {
        SetServerError(text, L"FegRegisters");
        return hr;
    }
    static HRESULT Reserved() { return FegRegsFailure(E_NOTIMPL, L"Not offered by the simulated FEG register component."); }
    // A null BSTR is a valid empty string and is treated as such here.
    static std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }
    // Takes the mutex itself, so it must not be called with the mutex held. It returns a copy,
    // which stays valid when the list changes.
    std::optional<RegisterValues> Find(const std::wstring& name)
    {
        std::lock_guard lock(m_core->mutex);
        for (const auto& [n, values] : m_core->registers)
            if (n == name)
                return values;
        return std::nullopt;
    }
    // Add (a new name) or update (a known name) a register with the microscope's values now.
    HRESULT Store(BSTR name, int position, DISPID event, bool adding)
    {
        if (const HRESULT entered = Enter(__uuidof(IFegRegs), position); FAILED(entered))
            return entered;
        const std::wstring wanted = Text(name);
        // ReadRegisterFile rejects a whole file for one empty name, so such a register must not
        // get into the list.
        if (wanted.empty())
            return FegRegsFailure(E_INVALIDARG, L"A register needs a name.");
        // One test for both cases: adding fails if the name is found, updating fails if it is not.
        if (Find(wanted).has_value() == adding)
            return FegRegsFailure(E_INVALIDARG, adding ? L"A register of that name exists." : L"No register of that name.");
        auto core = m_core;
        core->Post([core, wanted, event] {
            // The values are those of the moment the worker gets here, not of the call, so a
            // SetRegister queued earlier has already taken effect.
            const RegisterValues values = SnapshotRegister();
            {
                std::lock_guard lock(core->mutex);
                bool stored = false;
                for (auto& [n, v] : core->registers)
                    if (n == wanted) {
                        v = values;
                        stored = true;
                    }
                // The name is looked up again because two adds of it can both be accepted before
                // the first has run. The second then overwrites the values instead of creating a
                // duplicate.
                if (!stored)
                    core->registers.emplace_back(wanted, values);
            }
            FireFegEvent(core->events, event, {FegText(wanted), FegLong(S_OK)});
        });
        return S_OK;
    }
    static HRESULT ArrayOut(VARIANT* out, std::vector<VARIANT>& elements)
    {
        // Must agree with the form MakeVariantArray uses, since the variant's type has to name the
        // array's real element type.
        const bool integers = FegRegsInt("FegRegs.ArrayForm") == 1;
        SAFEARRAY* array = MakeVariantArray(elements);
        if (!array)
            return E_OUTOFMEMORY;
        // Set only once the array exists; on failure the result stays the empty variant its
        // callers initialised.
        out->vt = VT_ARRAY | (integers ? VT_I4 : VT_VARIANT);
        out->parray = array;
        return S_OK;
    }

    std::shared_ptr<FegRegsCore> m_core;
};

HRESULT CreateFegRegs(REFIID iid, void** ppv)
{
    auto* object = new FegRegsObject;
    // Holds the object during QueryInterface. If the interface is refused, the Release below is
    // the last one and destroys the object; otherwise the caller's reference remains.
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, ppv);
    object->Release();
    return hr;
}

const ComStandIn::TypeLibDescription& FegRegistersTypeLibrary()
{
    using namespace ComStandIn;
    // Built on the first call and kept for the rest of the program. Method ids must match the
    // interface's positions, and event ids and parameter order must match what the commands pass
    // to FireFegEvent.
    static const TypeLibDescription library{
        __uuidof(FegRegistersLibrary), 1, 0, L"FegRegisters",
        {
            DualInterface(__uuidof(IFegRegs), L"IFegRegs",
                          {
                              PropGet(1, L"Connected", VT_BOOL), PropGet(2, L"FileName", VT_BSTR), PropGet(3, L"Busy", VT_BOOL),
                              ComStandIn::Method(4, L"Reserved4"), ComStandIn::Method(5, L"SetRegister", {In(L"name", VT_BSTR)}),
                              ComStandIn::Method(6, L"UpdateRegister", {In(L"name", VT_BSTR)}), ComStandIn::Method(7, L"DeleteRegister", {In(L"name", VT_BSTR)}),
                              ComStandIn::Method(8, L"Reserved8"), ComStandIn::Method(9, L"AddRegister", {In(L"name", VT_BSTR)}),
                              PropGet(10, L"Selection", VT_VARIANT), PropPut(10, L"Selection", VT_VARIANT), ComStandIn::Method(12, L"Reserved12"),
                              ComStandIn::Method(13, L"OpenFile", {In(L"path", VT_BSTR)}), ComStandIn::Method(14, L"SaveFile", {In(L"path", VT_BSTR)}),
                              ComStandIn::Method(15, L"Reserved15"), PropGet(16, L"NumberOfRegisters", VT_I4), PropGet(17, L"RegisterList", VT_VARIANT),
                              ComStandIn::Method(18, L"GetRegisterValues", {In(L"name", VT_BSTR), RetVal(L"values", VT_VARIANT)}),
                              ComStandIn::Method(19, L"Reserved19"), ComStandIn::Method(20, L"Reserved20"), ComStandIn::Method(21, L"Reserved21"), ComStandIn::Method(22, L"Reserved22"),
                              ComStandIn::Method(23, L"Reserved23"), ComStandIn::Method(24, L"Reserved24"), ComStandIn::Method(25, L"Reserved25"),
                              PropGet(26, L"UsageFlag", VT_BOOL), PropPut(26, L"UsageFlag", VT_BOOL),
                          }),
            DispInterface(__uuidof(IFegRegEvents), L"IFegRegEvents",
                          {
                              Event(2, L"RegisterSet", {In(L"name", VT_BSTR), In(L"result", VT_I4)}),
                              Event(3, L"RegisterUpdated", {In(L"name", VT_BSTR), In(L"result", VT_I4)}),
                              Event(4, L"RegisterAdded", {In(L"name", VT_BSTR), In(L"result", VT_I4)}),
                              Event(6, L"SelectionChanged", {In(L"flags", VT_I4)}),
                              Event(7, L"FileOpened", {In(L"path", VT_BSTR), In(L"result", VT_I4)}),
                              Event(8, L"FileSaved", {In(L"path", VT_BSTR), In(L"result", VT_I4)}),
                          }),
        }};
    return library;
}

std::vector<DWORD>& FegRegsCookies()
{
    static std::vector<DWORD> cookies;   // [class, type library]; guarded by Server::mutex
    return cookies;
}

} // namespace

void RegisterFegRegisters()
{
    // Removes an earlier registration first, so calling this twice does not leave a pair whose
    // cookies are lost. It locks the server's mutex itself, so the lock below is taken only
    // afterwards.
    UnregisterFegRegisters();
    ComStandIn::ClassInfo info;
    info.clsid = __uuidof(FegRegsClass);
    info.create = &CreateFegRegs;
    info.userTypeFull = L"FegRegisters";
    info.context = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;
    const DWORD classCookie = ComStandIn::RegisterComClass(std::move(info));
    const DWORD libraryCookie = ComStandIn::RegisterTypeLibrary(FegRegistersTypeLibrary());
    std::lock_guard lock(Server::Instance().mutex);
    // The order matters: UnregisterFegRegisters takes the first as the class and the second as the
    // type library.
    FegRegsCookies() = {classCookie, libraryCookie};
}

void UnregisterFegRegisters()
{
    std::vector<DWORD> cookies;
    {
        std::lock_guard lock(Server::Instance().mutex);
        // Taking the cookies out under the lock means each pair is unregistered once, even by
        // concurrent calls, and the unregistering runs without the mutex.
        cookies.swap(FegRegsCookies());
    }
    // Empty when nothing is registered, which makes a repeated call do nothing.
    if (cookies.size() == 2) {
        ComStandIn::UnregisterComClass(cookies[0]);
        ComStandIn::UnregisterTypeLibrary(cookies[1]);
    }
}

} // namespace Qyr::InstrumentServer::Detail
