// The spectral library's COM objects: root, quantifier, background windows, families, lines.
#include "BrixLibCom/BrixLibCom.h"

#include "ComErrors/ExceptionTranslator.h"
#include "ComEvents/CComObjectEx.h"

#include <atlcom.h>
#include <comstandin.h>
#include <objbase.h>
#include <oleauto.h>

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace BrixLibStandIn::detail {

using Qyr::Imaging::Brix::EdxQuantifier;
using Qyr::Imaging::Brix::KfactorDb;

// Stores the text as COM error information, naming no interface, and returns hr unchanged, so a
// refusal can be written as one return statement. The E_POINTER returns below do not come through
// here and set no text.
HRESULT brixError(HRESULT hr, const std::wstring& text)
{
    Qyr::SetComErrorInfo(GUID_NULL, L"BrixLib", text.c_str(), nullptr, 0);
    return hr;
}

// A new object of class T, prepared by setup, handed out as Interface.
template <class T, class Interface, class Setup>
HRESULT makeBrixObject(Interface** out, Setup setup)
{
    // No C++ exception may leave a COM method. Whatever creating the object or running setup
    // throws, of any type, is reported as E_OUTOFMEMORY.
    try {
        auto object = Qyr::CreateComObjectEx<T>();
        setup(*object);
        // QueryInterface takes the reference that the caller will own. Setup has finished by then,
        // so nobody else sees the object half prepared.
        return object->QueryInterface(__uuidof(Interface), reinterpret_cast<void**>(out));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// Reads or writes one value of an object under its lock. A written value must pass `valid`,
// otherwise the call fails with `refusal` and the value stays.
template <class T>
HRESULT lockedGet(std::mutex& mutex, const T& field, T* value)
{
    if (!value)
        return E_POINTER;
    std::lock_guard lock(mutex);
    *value = field;
    return S_OK;
}

template <class T, class Valid>
HRESULT lockedPut(std::mutex& mutex, T& field, T value, Valid valid, const wchar_t* refusal)
{
    // The check reads only the argument, so it needs no lock, and a refused value never touches
    // the field.
    if (!valid(value))
        return brixError(E_INVALIDARG, refusal);
    std::lock_guard lock(mutex);
    field = value;
    return S_OK;
}

// A window starts as 0 to 0, and each end is set on its own; the two are not compared here, so
// begin and end may be written in either order.
class CBackgroundWindow : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public BrixLib::IBackgroundWindow {
public:
    BEGIN_COM_MAP(CBackgroundWindow)
        COM_INTERFACE_ENTRY(BrixLib::IBackgroundWindow)
    END_COM_MAP()

    HRESULT get_Begin(double* energy) override { return get(m_begin, energy); }
    HRESULT put_Begin(double energy) override { return put(m_begin, energy); }
    HRESULT get_End(double* energy) override { return get(m_end, energy); }
    HRESULT put_End(double energy) override { return put(m_end, energy); }

private:
    HRESULT get(const double& field, double* value) { return lockedGet(m_mutex, field, value); }
    HRESULT put(double& field, double value)
    {
        // NaN and the infinities are refused. Negative energies pass, unlike those of CLineEnergy.
        return lockedPut(m_mutex, field, value, [](double v) { return std::isfinite(v); },
                         L"A window energy must be a finite number.");
    }

    std::mutex m_mutex;
    double m_begin = 0;
    double m_end = 0;
};

// A thread-safe list of COM objects of one interface.
template <class Interface>
class ObjectList {
public:
    HRESULT Add(Interface* item)
    {
        if (!item)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        // The CComPtr built in place takes a reference, so the list keeps the object alive until
        // the list itself goes. Adding the same object twice gives two entries.
        m_items.emplace_back(item);
        return S_OK;
    }
    HRESULT Count(LONG* count)
    {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *count = static_cast<LONG>(m_items.size());
        return S_OK;
    }
    HRESULT Item(LONG index, Interface** item)
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        std::lock_guard lock(m_mutex);
        // Indices start at 0: with three items 0 to 2 pass, while -1 and 3 are refused. The sign
        // is tested before the cast, because a negative index would become a huge unsigned number.
        // The out pointer is already null, so a refused call leaves no stale pointer behind.
        if (index < 0 || static_cast<std::size_t>(index) >= m_items.size())
            return brixError(E_INVALIDARG, L"Index " + std::to_wstring(index) + L" is outside the collection.");
        // CopyTo adds the reference that the caller must release.
        return m_items[static_cast<std::size_t>(index)].CopyTo(item);
    }
private:
    std::mutex m_mutex;
    std::vector<ATL::CComPtr<Interface>> m_items;
};

class CBackgroundWindows : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public BrixLib::IBackgroundWindows {
public:
    BEGIN_COM_MAP(CBackgroundWindows)
        COM_INTERFACE_ENTRY(BrixLib::IBackgroundWindows)
    END_COM_MAP()

    HRESULT Add(BrixLib::IBackgroundWindow* window) override { return m_list.Add(window); }
    HRESULT get_Count(LONG* count) override { return m_list.Count(count); }
    HRESULT get_Item(LONG index, BrixLib::IBackgroundWindow** window) override { return m_list.Item(index, window); }

    // The list brings its own mutex, so the forwarding methods above take no lock.
    ObjectList<BrixLib::IBackgroundWindow> m_list;
};

// Holds plain number pairs, not objects, so an entry cannot change once added. Order is kept and
// duplicates are not filtered.
class CFamilies : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public BrixLib::IFamilies {
public:
    BEGIN_COM_MAP(CFamilies)
        COM_INTERFACE_ENTRY(BrixLib::IFamilies)
    END_COM_MAP()

    HRESULT Add(LONG atomicNumber, LONG family) override
    {
        // Both arguments are checked before the lock and before the cast to the enumeration, so
        // only values from the two ranges are ever stored.
        if (atomicNumber < 1 || atomicNumber > 98)
            return brixError(E_INVALIDARG, L"Atomic number " + std::to_wstring(atomicNumber) + L" is outside 1-98.");
        if (family < 0 || family > 2)
            return brixError(E_INVALIDARG, L"Family " + std::to_wstring(family) + L" is none of K (0), L (1), M (2).");
        std::lock_guard lock(m_mutex);
        m_families.push_back({atomicNumber, static_cast<Qyr::Imaging::Brix::AtomicShellFamily>(family), true});
        return S_OK;
    }
    HRESULT get_Count(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *count = static_cast<LONG>(m_families.size());
        return S_OK;
    }
    HRESULT GetItem(LONG index, LONG* atomicNumber, LONG* family) override
    {
        // Both pointers are tested before either is written, so a call with one null pointer
        // leaves the other target untouched.
        if (!atomicNumber || !family)
            return E_POINTER;
        // One lock covers the index check and both reads, so the number and the family come from
        // the same entry.
        std::lock_guard lock(m_mutex);
        if (index < 0 || static_cast<std::size_t>(index) >= m_families.size())
            return brixError(E_INVALIDARG, L"Index " + std::to_wstring(index) + L" is outside the collection.");
        *atomicNumber = m_families[static_cast<std::size_t>(index)].atomicNumber;
        *family = m_families[static_cast<std::size_t>(index)].family;
        return S_OK;
    }
private:
    std::mutex m_mutex;
    std::vector<Qyr::Imaging::Brix::EnabledFamily> m_families;
};

// The element number starts at 0, which put_AtomicNumber itself refuses. A 0 read back therefore
// means that no element was set, and CEdxQuantifier::put_Lines relies on this to reject such a
// line.
class CLineEnergy : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public BrixLib::ILineEnergy {
public:
    BEGIN_COM_MAP(CLineEnergy)
        COM_INTERFACE_ENTRY(BrixLib::ILineEnergy)
    END_COM_MAP()

    HRESULT get_AtomicNumber(LONG* z) override { return lockedGet(m_mutex, m_z, z); }
    HRESULT put_AtomicNumber(LONG z) override
    {
        if (z < 1 || z > 98)
            return brixError(E_INVALIDARG, L"Atomic number " + std::to_wstring(z) + L" is outside 1-98.");
        std::lock_guard lock(m_mutex);
        m_z = z;
        return S_OK;
    }
    HRESULT get_Energy(double* value) override { return get(m_peak.energy, value); }
    HRESULT put_Energy(double value) override { return put(m_peak.energy, value); }
    HRESULT get_Height(double* value) override { return get(m_peak.height, value); }
    HRESULT put_Height(double value) override { return put(m_peak.height, value); }
    HRESULT get_Width(double* value) override { return get(m_peak.width, value); }
    HRESULT put_Width(double value) override { return put(m_peak.width, value); }

private:
    HRESULT get(const double& field, double* value) { return lockedGet(m_mutex, field, value); }
    HRESULT put(double& field, double value)
    {
        // Zero has to pass, because a width of 0 asks for the detector's own width at that energy.
        // NaN fails at isfinite.
        return lockedPut(m_mutex, field, value, [](double v) { return std::isfinite(v) && v >= 0; },
                         L"Line energies, heights and widths are finite numbers of at least 0.");
    }

    // Guards the element number and the peak. Each property call locks separately, so reading
    // several properties in a row is not one atomic step.
    std::mutex m_mutex;
    LONG m_z = 0;
    Qyr::Imaging::Brix::PeakParameters m_peak;
};

// The line code is written once, by the setup step in CBrix::GetLine before the object is handed
// out, and is read without a lock from then on. Only the energy object can change later, and that
// is what the mutex guards. Code that changes m_lineId afterwards would need the lock too.
class CLine : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public BrixLib::ILine {
public:
    BEGIN_COM_MAP(CLine)
        COM_INTERFACE_ENTRY(BrixLib::ILine)
    END_COM_MAP()

    LONG m_lineId = 0;

    HRESULT get_LineId(LONG* line) override
    {
        if (!line)
            return E_POINTER;
        *line = m_lineId;
        return S_OK;
    }
    HRESULT get_Family(LONG* family) override
    {
        if (!family)
            return E_POINTER;
        *family = Qyr::Imaging::Brix::toFamily(m_lineId);
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        // The name is widened character by character, which is right for plain ASCII text. The
        // caller owns the resulting BSTR and frees it with SysFreeString.
        const std::string text = Qyr::Imaging::Brix::LineStr(m_lineId);
        *name = SysAllocString(std::wstring(text.begin(), text.end()).c_str());
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT get_Energy(BrixLib::ILineEnergy** energy) override
    {
        if (!energy)
            return E_POINTER;
        *energy = nullptr;
        std::lock_guard lock(m_mutex);
        // A line without energy data succeeds with a null pointer, so callers must test the
        // pointer as well as the result code.
        return m_energy ? m_energy.CopyTo(energy) : S_OK;
    }
    HRESULT put_Energy(BrixLib::ILineEnergy* energy) override
    {
        std::lock_guard lock(m_mutex);
        // The assignment takes a reference to the new object and releases the old one; null clears
        // it. The object is shared, not copied, so later changes to it are seen through the line.
        m_energy = energy;
        return S_OK;
    }
private:
    std::mutex m_mutex;
    ATL::CComPtr<BrixLib::ILineEnergy> m_energy;
};

class CLines : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public BrixLib::ILines {
public:
    BEGIN_COM_MAP(CLines)
        COM_INTERFACE_ENTRY(BrixLib::ILines)
    END_COM_MAP()

    HRESULT Add(BrixLib::ILine* line) override { return m_list.Add(line); }
    HRESULT get_Count(LONG* count) override { return m_list.Count(count); }
    HRESULT get_Item(LONG index, BrixLib::ILine** line) override { return m_list.Item(index, line); }

    ObjectList<BrixLib::ILine> m_list;
};

// The library's own view of a quantifier object.
struct IQuantifierSettingsAccess : IUnknown {
    // Settings returns a C++ structure by value instead of an HRESULT, so this interface suits
    // only callers in the same process built with the same definitions. It is declared here and
    // not in the public header; GetQuantifierSettings uses it to recognise the library's own
    // quantifiers.
    QYR_COM_UUID(IQuantifierSettingsAccess, "94CB9061-51C8-41D9-945A-E391CE74270B");
    virtual EdxQuantifier::Settings Settings() = 0;
};

// Collects settings and does no quantifying itself. Each setter first checks or reads its whole
// input, then changes m_settings through set under the lock, so a failed call leaves the earlier
// setting in force. CreateEdxQuantifier later turns a copy of the settings into the working
// quantifier.
class CEdxQuantifier : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                       public BrixLib::IEdxQuantifier,
                       public IQuantifierSettingsAccess {
public:
    BEGIN_COM_MAP(CEdxQuantifier)
        COM_INTERFACE_ENTRY(BrixLib::IEdxQuantifier)
        COM_INTERFACE_ENTRY(IQuantifierSettingsAccess)
    END_COM_MAP()

    void UseDatabase(const KfactorDb& database)
    {
        std::lock_guard lock(m_mutex);
        // Both settings come from the same database, so the k-factors and the atomic data belong
        // together. CBrix::CreateQuantifier calls this during setup; a quantifier created through
        // its class ID does not pass here and keeps the defaults of Settings.
        m_settings.kfactorDb = database;
        m_settings.atomicInfo = database.Atomic();
    }

    HRESULT put_BackgroundMethod(LONG method) override
    {
        if (method < 0 || method > 2)
            return brixError(E_INVALIDARG, L"Background method " + std::to_wstring(method) + L" is outside 0-2.");
        return set([&] { m_settings.backgroundMethod = method; });
    }
    HRESULT put_BackgroundWindows(BrixLib::IBackgroundWindows* windows) override
    {
        // The windows are gathered in a local vector without holding the lock. An error half way
        // through then leaves the old windows in place, and no method of a caller's object runs
        // while this object is locked. A null collection empties the setting.
        std::vector<Qyr::Imaging::Brix::EnergyWindow> values;
        if (windows) {
            LONG count = 0;
            HRESULT hr = windows->get_Count(&count);
            if (FAILED(hr))
                return hr;
            for (LONG i = 0; i < count; ++i) {
                ATL::CComPtr<BrixLib::IBackgroundWindow> window;
                Qyr::Imaging::Brix::EnergyWindow value;
                // The chain stops at the first failure, so window is used only after get_Item has
                // succeeded, and hr holds the code of the call that failed.
                if (FAILED(hr = windows->get_Item(i, &window)) || FAILED(hr = window->get_Begin(&value.begin)) ||
                    FAILED(hr = window->get_End(&value.end)))
                    return hr;
                values.push_back(value);
            }
        }
        return set([&] { m_settings.backgroundWindows = std::move(values); });
    }
    HRESULT put_BackgroundParameter(LONG parameter) override
    {
        if (parameter < 0 || parameter > 10)
            return brixError(E_INVALIDARG, L"Background parameter " + std::to_wstring(parameter) + L" is outside 0-10.");
        return set([&] {
            // One number feeds both background methods. The polynomial order may be 0, but the
            // modelled continuum keeps at least one term: 0 gives order 0 and one term, 4 gives
            // order 4 and four terms.
            m_settings.multiPolyOrder = parameter;
            m_settings.modeledBackgroundTerms = parameter < 1 ? 1 : parameter;
        });
    }
    HRESULT put_Weighting(LONG weighting) override
    {
        if (weighting != 0 && weighting != 1)
            return brixError(E_INVALIDARG, L"Weighting " + std::to_wstring(weighting) + L" is neither 0 nor 1.");
        return set([&] { m_settings.multiPolyParameter = weighting; });
    }
    // The field is passed by reference without the lock. That only binds its address; the write
    // happens in setSearch, under the lock.
    HRESULT put_OffsetSearchRange(double value) override { return setSearch(m_settings.remeasureOffsetRange, value); }
    HRESULT put_DispersionSearchRange(double value) override
    {
        return setSearch(m_settings.remeasureDispersionRange, value);
    }
    HRESULT put_MinimumSignificance(double value) override { return setSearch(m_settings.remeasureSignificance, value); }
    HRESULT put_CrossSectionMethod(LONG method) override
    {
        if (method < 0 || method > 5)
            return brixError(E_INVALIDARG, L"Cross-section method " + std::to_wstring(method) + L" is outside 0-5.");
        return set([&] { m_settings.crossSectionMethod = method; });
    }
    HRESULT put_AbsorptionMode(LONG mode) override
    {
        if (mode != 1 && mode != 2)
            return brixError(E_INVALIDARG, L"Absorption mode " + std::to_wstring(mode) + L" is neither 1 nor 2.");
        // The mode is cast straight to the enumeration, so 1 and 2 must stay the numeric values of
        // its thin-film and absorption entries.
        return set([&] { m_settings.matrixCorrection = static_cast<Qyr::Imaging::Brix::MatrixCorrection::type>(mode); });
    }
    HRESULT put_Families(BrixLib::IFamilies* families) override
    {
        // Same pattern as for the windows: read everything first without the lock, then swap it
        // in. Null switches to an empty list of families.
        std::vector<Qyr::Imaging::Brix::EnabledFamily> values;
        if (families) {
            LONG count = 0;
            HRESULT hr = families->get_Count(&count);
            if (FAILED(hr))
                return hr;
            for (LONG i = 0; i < count; ++i) {
                LONG z = 0, family = 0;
                if (FAILED(hr = families->GetItem(i, &z, &family)))
                    return hr;
                values.push_back({z, static_cast<Qyr::Imaging::Brix::AtomicShellFamily>(family), true});
            }
        }
        return set([&] { m_settings.enabledFamilies = std::move(values); });
    }
    HRESULT put_Lines(BrixLib::ILines* lines) override
    {
        // Flattens three levels of objects, the collection, its lines and their energy data, into
        // plain identifiers. After this call, changes to any of those objects have no effect until
        // the collection is set again.
        std::vector<Qyr::Imaging::Brix::LineIdentifier> values;
        if (lines) {
            LONG count = 0;
            HRESULT hr = lines->get_Count(&count);
            if (FAILED(hr))
                return hr;
            for (LONG i = 0; i < count; ++i) {
                ATL::CComPtr<BrixLib::ILine> line;
                ATL::CComPtr<BrixLib::ILineEnergy> energy;
                LONG lineId = 0, z = 0;
                if (FAILED(hr = lines->get_Item(i, &line)) || FAILED(hr = line->get_LineId(&lineId)) ||
                    FAILED(hr = line->get_Energy(&energy)))
                    return hr;
                // get_Energy reports success for a line whose energy was never set, so the chain
                // above does not catch this case. The index in the message counts from 0.
                if (!energy)
                    return brixError(E_INVALIDARG, L"Line " + std::to_wstring(i) + L" of the collection has no energy data.");
                Qyr::Imaging::Brix::PeakParameters peak;
                if (FAILED(hr = energy->get_AtomicNumber(&z)) || FAILED(hr = energy->get_Energy(&peak.energy)) ||
                    FAILED(hr = energy->get_Height(&peak.height)) || FAILED(hr = energy->get_Width(&peak.width)))
                    return hr;
                // An energy object whose element was never set still reports 0 here.
                if (z < 1)
                    return brixError(E_INVALIDARG, L"Line " + std::to_wstring(i) + L" of the collection has no element.");
                Qyr::Imaging::Brix::LineIdentifier identifier(z, lineId, peak.energy, peak.height);
                // The constructor is given only energy and height, so the width is assigned
                // separately. Without this line a width set by the user would be lost.
                identifier.peak.width = peak.width;
                values.push_back(identifier);
            }
        }
        return set([&] { m_settings.lineIdentifiers = std::move(values); });
    }
    HRESULT put_BeginEnergy(double value) override
    {
        // The isfinite test is needed beside the comparison, because NaN < 0 is false and NaN
        // would otherwise be stored.
        if (!std::isfinite(value) || value < 0)
            return brixError(E_INVALIDARG, L"The begin energy must be a finite number of at least 0.");
        return set([&] { m_settings.beginEnergy = value; });
    }

    EdxQuantifier::Settings Settings() override
    {
        // Returns a copy made under the lock, so the caller gets one consistent state that later
        // setter calls do not alter.
        std::lock_guard lock(m_mutex);
        return m_settings;
    }

private:
    // The one place where the setters write. The mutex is not recursive, so the change passed in
    // must not call set, Settings or anything else that locks this object.
    template <class Change>
    HRESULT set(Change change)
    {
        std::lock_guard lock(m_mutex);
        change();
        return S_OK;
    }
    HRESULT setSearch(double& field, double value)
    {
        if (!std::isfinite(value) || value < 0)
            return brixError(E_INVALIDARG, L"Search ranges and the significance are finite numbers of at least 0.");
        return set([&] { field = value; });
    }

    std::mutex m_mutex;
    EdxQuantifier::Settings m_settings;
};

// m_database starts on the model k-factors, and CreateBrix may replace it before the object is
// handed out. It is not written after that, which is why CreateQuantifier reads it without a lock.
class CBrix : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public BrixLib::IBrix {
public:
    BEGIN_COM_MAP(CBrix)
        COM_INTERFACE_ENTRY(BrixLib::IBrix)
    END_COM_MAP()

    KfactorDb m_database{Qyr::Imaging::Brix::AtomicInfo()};

    HRESULT CreateQuantifier(BrixLib::IEdxQuantifier** quantifier) override
    {
        if (!quantifier)
            return E_POINTER;
        *quantifier = nullptr;
        return makeBrixObject<CEdxQuantifier>(quantifier, [&](CEdxQuantifier& object) { object.UseDatabase(m_database); });
    }
    HRESULT GetLine(LONG lineId, BrixLib::ILine** line) override
    {
        if (!line)
            return E_POINTER;
        *line = nullptr;
        // The range is checked here because CLine takes its code unchecked and passes it on to the
        // family and name lookups.
        if (lineId < 0 || lineId > 75)
            return brixError(E_INVALIDARG, L"Line " + std::to_wstring(lineId) + L" is outside 0-75.");
        return makeBrixObject<CLine>(line, [&](CLine& object) { object.m_lineId = lineId; });
    }
};

// Creates an object for a class ID, with the interface chosen at run time by iid. There is no
// setup step, so the object keeps its default state: a root uses the model k-factors and a
// collection is empty. Exceptions become E_OUTOFMEMORY, as in makeBrixObject.
template <typename T>
HRESULT createBrixForRegistry(REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    try {
        return Qyr::CreateComObjectEx<T>()->QueryInterface(iid, ppv);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

ComStandIn::ClassInfo brixClass(const CLSID& clsid, ComStandIn::CreateFunction create)
{
    ComStandIn::ClassInfo info;
    info.clsid = clsid;
    info.create = std::move(create);
    return info;
}

// These namespace-scope objects are constructed during static initialisation, one for each class
// ID in the header. CLine has none, since a line needs its code and is obtained from
// IBrix::GetLine.
ComStandIn::ClassRegistration brixRootClass(brixClass(BrixLib::CLSID_Brix, &createBrixForRegistry<CBrix>));
ComStandIn::ClassRegistration brixQuantifierClass(brixClass(BrixLib::CLSID_EdxQuantifier, &createBrixForRegistry<CEdxQuantifier>));
ComStandIn::ClassRegistration brixWindowsClass(brixClass(BrixLib::CLSID_BackgroundWindows, &createBrixForRegistry<CBackgroundWindows>));
ComStandIn::ClassRegistration brixWindowClass(brixClass(BrixLib::CLSID_BackgroundWindow, &createBrixForRegistry<CBackgroundWindow>));
ComStandIn::ClassRegistration brixFamiliesClass(brixClass(BrixLib::CLSID_Families, &createBrixForRegistry<CFamilies>));
ComStandIn::ClassRegistration brixLinesClass(brixClass(BrixLib::CLSID_Lines, &createBrixForRegistry<CLines>));
ComStandIn::ClassRegistration brixLineEnergyClass(brixClass(BrixLib::CLSID_LineEnergy, &createBrixForRegistry<CLineEnergy>));

} // namespace BrixLibStandIn::detail

namespace BrixLibStandIn {

HRESULT CreateBrix(const Qyr::Imaging::Brix::KfactorDb& database, BrixLib::IBrix** root)
{
    if (!root)
        return E_POINTER;
    *root = nullptr;
    // The given database replaces the model one before the caller receives the root, so every
    // quantifier created from this root starts with it.
    return detail::makeBrixObject<detail::CBrix>(root, [&](detail::CBrix& object) { object.m_database = database; });
}

HRESULT GetQuantifierSettings(IUnknown* quantifier, Qyr::Imaging::Brix::EdxQuantifier::Settings& settings)
{
    if (!quantifier)
        return E_POINTER;
    // The query leaves access null when the object does not offer the internal interface, which is
    // how a foreign object is told apart. On either failure the caller's settings stay untouched.
    ATL::CComQIPtr<detail::IQuantifierSettingsAccess> access(quantifier);
    if (!access)
        return detail::brixError(E_INVALIDARG, L"The object is not a quantifier of this library.");
    settings = access->Settings();
    return S_OK;
}

std::unique_ptr<Qyr::Imaging::Brix::EdxQuantifier> CreateEdxQuantifier(
    IUnknown* quantifier, const Qyr::Imaging::Brix::EdxQuantifier::SpectrumSettings& spectrum)
{
    Qyr::Imaging::Brix::EdxQuantifier::Settings settings;
    // Null and foreign objects both end in this exception; the result code that distinguishes them
    // is dropped.
    if (FAILED(GetQuantifierSettings(quantifier, settings)))
        throw std::invalid_argument("CreateEdxQuantifier: the object is not a quantifier of the spectral library.");
    // The quantifier is built from the copied settings, so later changes to the COM object do not
    // reach it. The caller owns the result.
    return std::make_unique<Qyr::Imaging::Brix::EdxQuantifier>(settings, spectrum);
}

} // namespace BrixLibStandIn
