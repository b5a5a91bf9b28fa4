// The simulated energy filter's objects: the filter (main, earlier and high-tension-shift
// interfaces, the post-column and in-column service interfaces), its slit, range objects, lists
// and items, the zero-loss-peak calibration, and the in-column service's alignment, AC
// compensation, prism and measurement result. Every object reads and writes the one state model
// (EnergyFilterModel); every getter hands out a new object.
#include "EnergyFilterModel.h"
#include "QyrFilterObjects.h"
#include "RangeObject.h"
#include "ServerCore.h"
#include "TimedTransition.h"

#include "RaskEnergyFilterTypeLib/RaskEnergyFilter.h"
#include "RaskEnergyFilterTypeLib/RaskEnergyFilterItems.h"
#include "RaskEnergyFilterTypeLib/RaskEnergyFilterRange.h"
#include "RaskEnergyFilterTypeLib/RaskEnergyFilterSlit.h"
#include "RaskGatanEnergyFilterServiceTypeLib/RaskGatanEnergyFilterService.h"
#include "RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h"

#include <comstandin.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::InstrumentServer::Detail {

namespace EnergyFilterObjectsDetail {

namespace FilterLib = Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib;
namespace QyrLib = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib;
namespace GatanLib = Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib;
namespace Model = EnergyFilterModel;

// Each call is a separate lookup in the server's table, so two reads in one method are not one
// snapshot: another client may change a setting between them.
Value Read(const std::string& name) { return Server::Instance().Get(name); }
// The setting must hold a double exactly. std::get does not convert, so an entry stored as
// std::int32_t makes it throw std::bad_variant_access; the same holds for Int and Text with their
// own types.
double Real(const std::string& name) { return std::get<double>(Read(name)); }
// Serves counts, indices and enumerations, and also flags, which the table keeps as 32-bit
// integers.
std::int32_t Int(const std::string& name) { return std::get<std::int32_t>(Read(name)); }
std::wstring Text(const std::string& name) { return std::get<std::wstring>(Read(name)); }
// The type the value carries becomes the type of the table entry. Callers therefore write
// std::int32_t{...} for integers and flags, so that a later Int or Flag finds the type it asks
// for.
void Write(const std::string& name, const Value& value) { Server::Instance().Set(name, value); }

// T is deduced from both arguments, so pointer and value must agree exactly; a caller whose value
// has another type casts it or names T. The value is worked out before the null check, so a call
// with a null pointer still reads the settings, and only then gets E_POINTER.
template <typename T>
HRESULT PutOut(T* out, T value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// Empty text is handed out as a null BSTR, which COM treats as the empty string. The length is
// passed explicitly, so embedded null characters survive. The caller owns the string and frees it
// with SysFreeString.
HRESULT PutText(BSTR* out, const std::wstring& text)
{
    if (!out)
        return E_POINTER;
    *out = text.empty() ? nullptr : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return S_OK;
}

// Passes the stored number through unchanged: -1 comes out as VARIANT_TRUE and 0 as VARIANT_FALSE,
// but a stored 1 comes out as 1, which a comparison with VARIANT_TRUE does not match.
VARIANT_BOOL Flag(const std::string& name) { return static_cast<VARIANT_BOOL>(Int(name)); }

// A refused value: E_INVALIDARG with error information.
HRESULT Refuse(const std::wstring& what)
{
    // The text is set before the return so that it is in place when the caller sees the failure
    // and asks for the error information.
    SetServerError(what, L"InstrumentServer.EnergyFilter");
    return E_INVALIDARG;
}

// A value checked against the range its two settings give.
HRESULT SetInRange(const std::string& name, double value, const std::wstring& what)
{
    // Runs before the limits are read, and its failure code goes back to the caller unchanged.
    if (const HRESULT hr = CheckTarget(value, what); FAILED(hr))
        return hr;
    // The limits' names are the setting's name with "Min" and "Max" appended, for example
    // "EnergyFilter.Slit.WidthMin". Both limits are themselves allowed. The test is written as
    // "not inside" because every comparison with NaN is false: a NaN is refused here, where "below
    // or above" would let it pass.
    if (!(value >= Real(name + "Min") && value <= Real(name + "Max")))
        return Refuse(what + L" is outside its range.");
    // Reached only when both checks passed, so a refused value leaves the old setting in place.
    Write(name, value);
    return S_OK;
}

// ---- range objects ------------------------------------------------------------------------------
// Ranges of kind "EnergyFilterRange" read their limits from two settings at every call.
HRESULT HandOutFilterRange(IUnknown** out, const std::string& setting)
{
    // Passes on the setting's name, not its limits, so a client that keeps the range object sees
    // limits that are changed later.
    return HandOut<ServerRangeObject>(out, std::string("EnergyFilterRange"), setting);
}

// ---- list items -----------------------------------------------------------------------------------
// Items are entries of the filter's lists, named by list and index; they read the state at every call.
template <typename I>
class ItemObject : public ServerObject<I> {
public:
    // The index is not checked here. ListObject::GetItem and EnergyFilterObject::Current compare
    // it with the list's count before they create an item.
    ItemObject(const char* kind, const char* list, std::int32_t index) : ServerObject<I>(kind), m_list(list), m_index(index) {}
    // Lets IndexOf turn an item that a client hands back into its place in the list.
    std::int32_t Index() const { return m_index; }

protected:
    // For list "DriftTube", index 2 and field "Value" this gives "EnergyFilter.DriftTube.2.Value".
    std::string Field(const char* field) const { return Model::ItemSetting(m_list, m_index, field); }
    // The position is the member's number within interface I, and the derived class supplies it
    // because the same helper serves interfaces with different layouts.
    HRESULT Name(BSTR* out, int position)
    {
        // Enter comes first, so when it fails its code is returned and neither the settings nor
        // the output are touched. The this-> is required because the base class depends on I.
        if (const HRESULT entered = this->Enter(__uuidof(I), position); FAILED(entered))
            return entered;
        return PutText(out, Text(Field("Name")));
    }
    // The field name picks which number of the entry is read; the setting must hold a double, as
    // Real demands.
    HRESULT Number(double* out, int position, const char* field)
    {
        if (const HRESULT entered = this->Enter(__uuidof(I), position); FAILED(entered))
            return entered;
        return PutOut(out, Real(Field(field)));
    }

private:
    // Only the pointer is kept, not a copy of the text, so the list name must outlive the item.
    // The item classes pass string literals.
    const char* m_list;
    std::int32_t m_index;
};

// Unlike the dispersion, aperture and magnification items, this one can also be written. Its value
// belongs to the list entry, so every object made for the same index sees the change, and if the
// entry is the active one the filter's total energy shift follows.
class DriftTubeSettingObject final : public ItemObject<FilterLib::IDriftTubeSetting> {
public:
    using Item = FilterLib::IDriftTubeSetting;
    explicit DriftTubeSettingObject(std::int32_t index) : ItemObject("EnergyFilterDriftTubeSetting", "DriftTube", index) {}
    HRESULT GetName(BSTR* out) override { return Name(out, 1); }
    HRESULT GetValue(double* out) override { return Number(out, 2, "Value"); }
    HRESULT GetRange(IUnknown** out) override
    {
        return Getter<Item>(out, 3, [this](IUnknown** o) {
            // The empty field leaves a prefix that ends after the index, such as
            // "EnergyFilter.DriftTube.2.", so the range is named by the same prefix as the "Min"
            // and "Max" fields that SetValue checks.
            return HandOutFilterRange(o, Model::ItemSetting("DriftTube", Index(), ""));
        });
    }
    HRESULT SetValue(double volts) override
    {
        QYR_SERVER_ENTER(Item, 4);
        // SetInRange does not fit here: given the name of the "Value" field it would look for
        // limits called "ValueMin" and "ValueMax", while a drift-tube entry keeps them as "Min"
        // and "Max".
        if (const HRESULT hr = CheckTarget(volts, L"The drift-tube voltage"); FAILED(hr))
            return hr;
        // As in SetInRange, the limits are inclusive and the negated form also refuses NaN.
        if (!(volts >= Real(Field("Min")) && volts <= Real(Field("Max"))))
            return Refuse(L"The drift-tube voltage is outside its range.");
        Write(Field("Value"), volts);
        return S_OK;
    }
};

class DispersionObject final : public ItemObject<FilterLib::IDispersion> {
public:
    using Item = FilterLib::IDispersion;
    explicit DispersionObject(std::int32_t index) : ItemObject("EnergyFilterDispersion", "Dispersion", index) {}
    HRESULT GetName(BSTR* out) override { return Name(out, 1); }
    HRESULT GetDispersion(double* out) override { return Number(out, 2, "Value"); }
    HRESULT GetSlitInFocus(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Item, 3);
        return PutOut(out, Flag(Field("SlitInFocus")));
    }
};

class ApertureObject final : public ItemObject<FilterLib::IAperture> {
public:
    using Item = FilterLib::IAperture;
    explicit ApertureObject(std::int32_t index) : ItemObject("EnergyFilterAperture", "Aperture", index) {}
    HRESULT GetName(BSTR* out) override { return Name(out, 1); }
    HRESULT GetDiameter(double* out) override { return Number(out, 2, "Diameter"); }
    HRESULT GetType(GUID* out) override
    {
        QYR_SERVER_ENTER(Item, 3);
        // Type 0 is round and every other number is reported as a slot. The answer is a GUID, not
        // the stored number.
        return PutOut(out, Int(Field("Type")) == 0 ? FilterLib::ApertureTypeRound : FilterLib::ApertureTypeSlot);
    }
};

class MagnificationObject final : public ItemObject<FilterLib::IMagnification> {
public:
    explicit MagnificationObject(std::int32_t index) : ItemObject("EnergyFilterMagnification", "Magnification", index) {}
    HRESULT GetName(BSTR* out) override { return Name(out, 1); }
    HRESULT GetValue(double* out) override { return Number(out, 2, "Value"); }
};

// A list over "EnergyFilter.<list>.Count" entries (the count handed out raw, negative included).
template <typename List, typename Item>
class ListObject final : public ServerObject<List> {
public:
    // The list name is kept as a pointer, so it must be a literal or otherwise outlive the object.
    ListObject(const char* kind, const char* list) : ServerObject<List>(kind), m_list(list) {}
    HRESULT GetCount(std::int32_t* out) override
    {
        if (const HRESULT entered = this->Enter(__uuidof(List), 1); FAILED(entered))
            return entered;
        return PutOut(out, Model::ItemCount(m_list));
    }
    HRESULT GetItem(std::int32_t index, IUnknown** out) override
    {
        // The template keyword is needed because Getter is a member template of a base class that
        // depends on List.
        return this->template Getter<List>(out, 2, [this, index](IUnknown** o) {
            // The count is read again at each call, so an index that was good earlier may be
            // refused now. With a count of 3 the indices 0 to 2 pass; with a count of 0 or a
            // negative one no index does.
            if (index < 0 || index >= Model::ItemCount(m_list))
                return Refuse(L"The list has no entry at this index.");
            return HandOut<Item>(o, index);
        });
    }

private:
    const char* m_list;
};

// The list index of an item the caller hands back (one of this server's items), or -1.
template <typename Item, typename I>
std::int32_t IndexOf(IUnknown* given)
{
    ATL::CComPtr<I> typed;
    if (!given || FAILED(given->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&typed))) || !typed)
        return -1;
    auto* item = dynamic_cast<Item*>(typed.p);
    // This is the index the item was made with, not compared with the present count; Current makes
    // that comparison when the selection is read back.
    return item ? item->Index() : -1;
}

// ---- zero-loss-peak calibration and slit ------------------------------------------------------------
class ZeroLossPeakCalibrationObject final : public ServerObject<FilterLib::IZeroLossPeakCalibration> {
public:
    using Calibration = FilterLib::IZeroLossPeakCalibration;
    ZeroLossPeakCalibrationObject() : ServerObject("EnergyFilterZeroLossPeakCalibration") {}
    HRESULT GetValue(double* out) override
    {
        QYR_SERVER_ENTER(Calibration, 1);
        // The value is a plain setting without a timer, so it reads back changed directly after
        // SetValue.
        return PutOut(out, Real("EnergyFilter.ZeroLossCalibration"));
    }
    HRESULT SetValue(double value) override
    {
        QYR_SERVER_ENTER(Calibration, 2);
        return SetInRange("EnergyFilter.ZeroLossCalibration", value, L"The zero-loss-peak calibration value");
    }
    HRESULT GetRange(IUnknown** out) override
    {
        return Getter<Calibration>(out, 3, [](IUnknown** o) { return HandOutFilterRange(o, "EnergyFilter.ZeroLossCalibration"); });
    }
};

// Holds no state of its own. Position and movement live in the model, so two slit objects obtained
// separately report the same movement.
class SlitObject final : public ServerObject<FilterLib::IEnergyFilterSlit> {
public:
    using Slit = FilterLib::IEnergyFilterSlit;
    SlitObject() : ServerObject("EnergyFilterSlit") {}
    HRESULT GetIsInserted(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Slit, 1);
        // Counts as one position check each time it runs, so it must be called exactly once per
        // read and before the position is looked up. A call with a null output pointer is counted
        // too.
        if (Model::SlitCheckFails()) {
            SetServerError(L"The slit position cannot be read.", L"InstrumentServer.EnergyFilter");
            return E_FAIL;
        }
        // While a movement is under way the model still reports the old position. After Insert a
        // client therefore reads VARIANT_FALSE until the movement ends and has to poll this
        // method.
        return PutOut<VARIANT_BOOL>(out, Model::SlitInserted() ? VARIANT_TRUE : VARIANT_FALSE);
    }
    HRESULT Insert() override
    {
        QYR_SERVER_ENTER(Slit, 2);
        // Only starts the movement and returns; S_OK does not mean that the slit has arrived.
        Model::StartSlitMovement(true);
        return S_OK;
    }
    HRESULT Retract() override
    {
        QYR_SERVER_ENTER(Slit, 3);
        Model::StartSlitMovement(false);
        return S_OK;
    }
    HRESULT GetWidthRange(IUnknown** out) override
    {
        return Getter<Slit>(out, 4, [](IUnknown** o) { return HandOutFilterRange(o, "EnergyFilter.Slit.Width"); });
    }
    HRESULT GetWidth(double* out) override
    {
        QYR_SERVER_ENTER(Slit, 5);
        return PutOut(out, Real("EnergyFilter.Slit.Width"));
    }
    HRESULT SetWidth(double value) override
    {
        QYR_SERVER_ENTER(Slit, 6);
        // Limits come from "EnergyFilter.Slit.WidthMin" and "EnergyFilter.Slit.WidthMax". The slit
        // need not be inserted for its width or centre to be set.
        return SetInRange("EnergyFilter.Slit.Width", value, L"The slit width");
    }
    HRESULT GetCenterRange(IUnknown** out) override
    {
        return Getter<Slit>(out, 7, [](IUnknown** o) { return HandOutFilterRange(o, "EnergyFilter.Slit.Center"); });
    }
    HRESULT GetCenter(double* out) override
    {
        QYR_SERVER_ENTER(Slit, 8);
        return PutOut(out, Real("EnergyFilter.Slit.Center"));
    }
    HRESULT SetCenter(double value) override
    {
        QYR_SERVER_ENTER(Slit, 9);
        return SetInRange("EnergyFilter.Slit.Center", value, L"The slit centre");
    }
};

// ---- in-column service objects -------------------------------------------------------------------
// AC compensation: version A and B over the same four values ("EnergyFilter.AcCompensation.*").
class AcCompensationObject final : public ServerObject<QyrLib::IAcCompensation, QyrLib::IAcCompensationValues> {
public:
    using A = QyrLib::IAcCompensation;
    using B = QyrLib::IAcCompensationValues;
    // Every object made here works on the same table entries, so a value set through one is read
    // through another.
    AcCompensationObject() : ServerObject("EnergyFilterAcCompensation") {}
    // Version A.
    HRESULT GetSinRange(IUnknown** out) override { return RangeOf(out, 1, "Sin"); }
    // The interface identifier and position tell Enter which member was called; the last argument
    // picks the component's setting, so all four components share the three private helpers.
    HRESULT GetSin(double* out) override { return ValueOf(__uuidof(A), 2, out, "Sin"); }
    HRESULT SetSin(double v) override { return SetTo(__uuidof(A), 3, v, "Sin"); }
    HRESULT GetCosRange(IUnknown** out) override { return RangeOf(out, 4, "Cos"); }
    HRESULT GetCos(double* out) override { return ValueOf(__uuidof(A), 5, out, "Cos"); }
    HRESULT SetCos(double v) override { return SetTo(__uuidof(A), 6, v, "Cos"); }
    HRESULT GetSin3rdHarmonicRange(IUnknown** out) override { return RangeOf(out, 7, "Sin3"); }
    HRESULT GetSin3rdHarmonic(double* out) override { return ValueOf(__uuidof(A), 8, out, "Sin3"); }
    HRESULT SetSin3rdHarmonic(double v) override { return SetTo(__uuidof(A), 9, v, "Sin3"); }
    HRESULT GetCos3rdHarmonicRange(IUnknown** out) override { return RangeOf(out, 10, "Cos3"); }
    HRESULT GetCos3rdHarmonic(double* out) override { return ValueOf(__uuidof(A), 11, out, "Cos3"); }
    HRESULT SetCos3rdHarmonic(double v) override { return SetTo(__uuidof(A), 12, v, "Cos3"); }

protected:
    bool AnswersNow(REFIID iid) override
    {
        // Two bits decide: 1 offers version A and 2 offers version B, so 3 offers both and 0
        // neither. With 2, a request for A is denied and one for B is granted. The setting is read
        // at each request, so the answer can change during an object's life.
        const std::int32_t versions = Int("EnergyFilter.AcCompensation.Versions");
        if (iid == __uuidof(A))
            return (versions & 1) != 0;
        if (iid == __uuidof(B))
            return (versions & 2) != 0;
        // Identifiers other than the two versions are not limited by the setting.
        return true;
    }

private:
    // Version B's members have the same names as A's: the two tables of the object share them, so
    // calls are recorded under version A's identifier whichever interface the caller used.
    HRESULT RangeOf(IUnknown** out, int position, const char* component)
    {
        // The component pointer is captured by value and refers to a string literal, so it stays
        // valid whenever the lambda runs.
        return Getter<A>(out, position, [component](IUnknown** o) {
            return HandOutFilterRange(o, std::string("EnergyFilter.AcCompensation.") + component);
        });
    }
    HRESULT ValueOf(const IID& iid, int position, double* out, const char* component)
    {
        if (const HRESULT entered = Enter(iid, position); FAILED(entered))
            return entered;
        return PutOut(out, Real(std::string("EnergyFilter.AcCompensation.") + component));
    }
    HRESULT SetTo(const IID& iid, int position, double value, const char* component)
    {
        if (const HRESULT entered = Enter(iid, position); FAILED(entered))
            return entered;
        // For component "Sin3" the value goes to "EnergyFilter.AcCompensation.Sin3", checked
        // against "Sin3Min" and "Sin3Max" under the same prefix.
        return SetInRange(std::string("EnergyFilter.AcCompensation.") + component, value, L"The AC compensation value");
    }
};

// The section names of the alignment ("EnergyFilter.Alignment.Sections", separated by '\n').
std::vector<std::wstring> AlignmentSections()
{
    std::vector<std::wstring> names;
    const std::wstring all = Text("EnergyFilter.Alignment.Sections");
    std::size_t start = 0;
    // Empty text gives no names at all, not one empty name. Otherwise the loop ends through the
    // break after the last name. Text "A\n" gives two names: "A", then start is 2, equal to the
    // size, and the rest is an empty name.
    while (start <= all.size() && !all.empty()) {
        const std::size_t end = all.find(L'\n', start);
        // A start equal to the size is still valid for substr and yields an empty string, which is
        // how a trailing separator produces its empty last name.
        names.push_back(all.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return names;
}

// The section array in the form "EnergyFilter.Alignment.SectionsArrayForm" asks for: 0 as it
// should be, 1 null, 2 two-dimensional, 3 lower bound 1, 4 of VT_I4 elements.
HRESULT SectionArray(SAFEARRAY** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The output is already null at this point, so form 1 only has to return success, and a failed
    // allocation below leaves null behind as well.
    const std::int32_t form = Int("EnergyFilter.Alignment.SectionsArrayForm");
    if (form == 1)
        return S_OK;
    // An empty list still produces an array, with zero elements, which a client can tell from the
    // null pointer of form 1.
    const std::vector<std::wstring> names = AlignmentSections();
    const auto count = static_cast<ULONG>(names.size());
    // The first bound covers the names, starting at 1 for form 3 and at 0 otherwise. The second,
    // one element at 0, is used only when form 2 asks for two dimensions.
    SAFEARRAYBOUND bounds[2] = {{count, form == 3 ? 1 : 0}, {1, 0}};
    SAFEARRAY* array = SafeArrayCreate(form == 4 ? VT_I4 : VT_BSTR, form == 2 ? 2 : 1, bounds);
    if (!array)
        return E_OUTOFMEMORY;
    for (ULONG i = 0; i < count; ++i) {
        // The index has to follow the lower bound: with two names, form 3 fills places 1 and 2,
        // the other forms 0 and 1. The second index is read only for the two-dimensional form.
        LONG index[2] = {static_cast<LONG>(i) + (form == 3 ? 1 : 0), 0};
        if (form == 4) {
            // Form 4 stores the running numbers 0, 1, 2 in place of the names, so the element
            // count stays right while the element type differs.
            std::int32_t number = static_cast<std::int32_t>(i);
            SafeArrayPutElement(array, index, &number);
        } else {
            // For a BSTR array SafeArrayPutElement takes the string itself, not its address, and
            // stores a copy. The local string must therefore be freed right after, or it would
            // leak once per name.
            BSTR name = SysAllocStringLen(names[i].data(), static_cast<UINT>(names[i].size()));
            SafeArrayPutElement(array, index, name);
            SysFreeString(name);
        }
    }
    *out = array;
    // The array is handed over only after it was filled, and from then on the caller owns it and
    // must destroy it.
    return S_OK;
}

// The alignment's content interface and sections interface ("EnergyFilter.Alignment.Interfaces":
// 1 content, 2 sections). A write is staged until its follow-up call.
class AlignmentObject final : public ServerObject<QyrLib::IAlignmentContent, QyrLib::IAlignmentSections> {
public:
    using Content = QyrLib::IAlignmentContent;
    using Sections = QyrLib::IAlignmentSections;
    // Staged text belongs to this one object, and the filter's GetAlignment hands out a new object
    // each time. A client must therefore call SetContent and ApplyContent on the same object.
    AlignmentObject() : ServerObject("EnergyFilterAlignment") {}
    HRESULT GetContent(BSTR* out) override
    {
        QYR_SERVER_ENTER(Content, 1);
        // Reads the applied content, so text that is only staged does not show up here.
        return PutText(out, Text("EnergyFilter.Alignment.Content"));
    }
    HRESULT SetContent(BSTR content) override
    {
        QYR_SERVER_ENTER(Content, 2);
        // The null array marks a write without sections, and Apply then leaves the stored section
        // names as they are.
        Stage(content, nullptr);
        return S_OK;
    }
    HRESULT ApplyContent() override
    {
        QYR_SERVER_ENTER(Content, 3);
        return Apply();
    }
    HRESULT GetSections(SAFEARRAY** out) override
    {
        QYR_SERVER_ENTER(Sections, 1);
        return SectionArray(out);
    }
    HRESULT SetContent(BSTR content, SAFEARRAY* sections) override
    {
        QYR_SERVER_ENTER(Sections, 2);
        VARTYPE type = VT_EMPTY;
        // The order matters: the null test guards the calls after it, and the type is compared
        // only once it could be read. The lower bound is not restricted, since Stage reads it from
        // the array.
        if (!sections || SafeArrayGetDim(sections) != 1 || FAILED(SafeArrayGetVartype(sections, &type)) || type != VT_BSTR)
            return Refuse(L"The sections must be a one-dimensional array of strings.");
        Stage(content, sections);
        return S_OK;
    }

protected:
    bool AnswersNow(REFIID iid) override
    {
        // Bit 1 offers the content interface and bit 2 the sections interface; 3 offers both and 0
        // neither. Other identifiers are not limited by it.
        const std::int32_t interfaces = Int("EnergyFilter.Alignment.Interfaces");
        if (iid == __uuidof(Content))
            return (interfaces & 1) != 0;
        if (iid == __uuidof(Sections))
            return (interfaces & 2) != 0;
        return true;
    }

private:
    // Copies everything out of the caller's string and array, so neither needs to live until
    // ApplyContent. A second write before that call replaces the first one completely.
    void Stage(BSTR content, SAFEARRAY* sections)
    {
        std::lock_guard lock(m_mutex);
        // A null BSTR is staged as empty content, which is still a pending write. SysStringLen
        // accepts null too, and using it keeps embedded null characters.
        m_staged = content ? std::wstring(content, SysStringLen(content)) : std::wstring();
        // Drops the sections of an earlier write that was never applied; without this a later
        // content-only write would apply them along with its own text.
        m_stagedSections.reset();
        if (sections) {
            std::wstring names;
            // The starting values describe an empty range, so the loop below does not run if the
            // bounds are not filled in.
            LONG lower = 0, upper = -1;
            SafeArrayGetLBound(sections, 1, &lower);
            SafeArrayGetUBound(sections, 1, &upper);
            // Runs from the array's own lower bound: an array with bounds 1 to 2 holding "A" and
            // "B" becomes "A\nB", the form AlignmentSections splits again.
            for (LONG i = lower; i <= upper; ++i) {
                BSTR name = nullptr;
                // SafeArrayGetElement delivers a copy of the string that this loop owns, hence the
                // SysFreeString at its end, which also accepts null.
                SafeArrayGetElement(sections, &i, &name);
                // The first element is recognised by the lower bound, not by 0, so that an array
                // starting at 1 does not get a leading separator.
                if (i != lower)
                    names += L'\n';
                if (name)
                    names.append(name, SysStringLen(name));
                SysFreeString(name);
            }
            // Set even when the text is empty: an array without elements clears the stored
            // sections, while a write without an array leaves them alone.
            m_stagedSections = names;
        }
        m_pending = true;
    }
    HRESULT Apply()
    {
        // Held across the check, the writes and the clearing of the flag, so two simultaneous
        // calls cannot both apply the same staged text, nor can a new write slip in halfway.
        std::lock_guard lock(m_mutex);
        // Each write can be applied once. ApplyContent before any write, or a second time after
        // one, fails with E_FAIL and changes nothing.
        if (!m_pending) {
            SetServerError(L"No alignment content was written.", L"InstrumentServer.EnergyFilter");
            return E_FAIL;
        }
        Write("EnergyFilter.Alignment.Content", m_staged);
        if (m_stagedSections)
            Write("EnergyFilter.Alignment.Sections", *m_stagedSections);
        // Only the flag is cleared. The staged text stays in the object, but Apply does not use it
        // again until the next write replaces it.
        m_pending = false;
        return S_OK;
    }
    // Guards the three members below it, which must change together.
    std::mutex m_mutex;
    std::wstring m_staged;
    // No value means the write came without sections; an empty string means it came with an empty
    // list.
    std::optional<std::wstring> m_stagedSections;
    // Tells a staged empty text from no staged text, which m_staged alone cannot do.
    bool m_pending = false;
};

class PrismCalibrationObject final : public ServerObject<QyrLib::IPrismCalibration> {
public:
    using Calibration = QyrLib::IPrismCalibration;
    PrismCalibrationObject() : ServerObject("EnergyFilterPrismCalibration") {}
    HRESULT GetEvToAmpere(double* out) override
    {
        QYR_SERVER_ENTER(Calibration, 1);
        // Size and sign are separate settings: 0.002 with sign -1 reads as -0.002. Any sign
        // setting that is not negative, 0 included, counts as positive.
        return PutOut(out, Real("EnergyFilter.Prism.EvToAmpere") * (Int("EnergyFilter.Prism.Sign") < 0 ? -1.0 : 1.0));
    }
    HRESULT SetEvToAmpere(double value) override
    {
        QYR_SERVER_ENTER(Calibration, 2);
        if (const HRESULT hr = CheckTarget(value, L"The prism calibration"); FAILED(hr))
            return hr;
        // Splits the value so that GetEvToAmpere can join it again: -0.002 is stored as 0.002 with
        // sign -1. Storing the signed value here would turn it positive on reading, because the
        // negative sign would be applied twice.
        Write("EnergyFilter.Prism.EvToAmpere", std::fabs(value));
        // Zero is stored with sign 1. There are no range limits for this value; CheckTarget is the
        // only test it has to pass.
        Write("EnergyFilter.Prism.Sign", std::int32_t{value < 0 ? -1 : 1});
        return S_OK;
    }
};

class PrismObject final : public ServerObject<QyrLib::IPrism> {
public:
    using Prism = QyrLib::IPrism;
    PrismObject() : ServerObject("EnergyFilterPrism") {}
    HRESULT GetCalibration(IUnknown** out) override
    {
        return Getter<Prism>(out, 1, [](IUnknown** o) { return HandOut<PrismCalibrationObject>(o); });
    }
    // The current that shifts the spectrum by the calibration value plus the prism shift.
    HRESULT GetTotalCurrent(double* out) override
    {
        QYR_SERVER_ENTER(Prism, 2);
        // Joins size and sign in the same way as GetEvToAmpere; the two must stay alike or the
        // current would contradict the calibration that clients read.
        const double factor = Real("EnergyFilter.Prism.EvToAmpere") * (Int("EnergyFilter.Prism.Sign") < 0 ? -1.0 : 1.0);
        // With a factor of -0.002, a calibration of 3 and a prism shift of 10 the result is -0.002
        // * 13 = -0.026. The high-tension shift and the drift tube do not enter, because they do
        // not act through the prism's current.
        return PutOut(out, factor * (Real("EnergyFilter.ZeroLossCalibration") + Real("EnergyFilter.PrismShift")));
    }
};

// ---- measurement result ---------------------------------------------------------------------------
// Named values, in the order added; items refer to their value by name and read it at every call.
struct ResultValues {
    // Taken for each access to the values, by the result, its lists and its items alike, since all
    // of them share this one structure.
    std::mutex mutex;
    // A vector and not a map, because the order of adding is kept. Names are unique: Add
    // overwrites an entry whose name already exists.
    std::vector<std::pair<std::wstring, double>> values;
};

// Shares ownership of the values, so an item stays usable after the client has released the result
// and the list it came from.
class ResultItemObject final : public ServerObject<QyrLib::IMeasurementResultItem> {
public:
    using Item = QyrLib::IMeasurementResultItem;
    ResultItemObject(std::shared_ptr<ResultValues> values, std::wstring name)
        : ServerObject("EnergyFilterMeasurementResultItem"), m_values(std::move(values)), m_name(std::move(name))
    {
    }
    HRESULT GetName(BSTR* out) override
    {
        QYR_SERVER_ENTER(Item, 1);
        return PutText(out, m_name);
    }
    HRESULT GetValue(double* out) override
    {
        QYR_SERVER_ENTER(Item, 2);
        // Held while the loop runs, because an Add or Remove on another thread could move the
        // vector's elements.
        std::lock_guard lock(m_values->mutex);
        for (const auto& [name, value] : m_values->values)
            if (name == m_name)
                return PutOut(out, value);
        // Reached when the name was removed after the item was handed out. If the same name is
        // added again, the item works again, since it looks the name up each time.
        return Refuse(L"The measurement result no longer holds this value.");
    }
    HRESULT SetValue(double value) override
    {
        QYR_SERVER_ENTER(Item, 3);
        std::lock_guard lock(m_values->mutex);
        // Writes into the shared values, so the new number shows in the result's text and in other
        // items of the same name. A name that has gone is refused, not added again.
        for (auto& entry : m_values->values)
            if (entry.first == m_name) {
                entry.second = value;
                return S_OK;
            }
        return Refuse(L"The measurement result no longer holds this value.");
    }

private:
    std::shared_ptr<ResultValues> m_values;
    std::wstring m_name;
};

// A snapshot of the names at the time it was made, over live values. A name added later does not
// appear; a removed one keeps its place, and its item refuses to read or write.
class ResultItemListObject final : public ServerObject<QyrLib::IMeasurementResultItemList> {
public:
    using List = QyrLib::IMeasurementResultItemList;
    explicit ResultItemListObject(std::shared_ptr<ResultValues> values) : ServerObject("EnergyFilterMeasurementResultItemList")
    {
        // The lock covers the copying of the names. Moving the pointer afterwards does not disturb
        // it: m_values then keeps the structure, and with it the mutex, alive until the lock is
        // released at the end of the constructor.
        std::lock_guard lock(values->mutex);
        for (const auto& entry : values->values)
            m_names.push_back(entry.first);
        m_values = std::move(values);
    }
    HRESULT GetCount(std::int32_t* out) override
    {
        QYR_SERVER_ENTER(List, 1);
        // Counts the copied names, so the count stays fixed during the list's life and GetItem's
        // indices stay valid.
        return PutOut(out, static_cast<std::int32_t>(m_names.size()));
    }
    HRESULT GetItem(std::int32_t index, IUnknown** out) override
    {
        return Getter<List>(out, 2, [this, index](IUnknown** o) {
            if (index < 0 || static_cast<std::size_t>(index) >= m_names.size())
                return Refuse(L"The list has no entry at this index.");
            // The item receives the name, not the index, so removing other entries does not make
            // it point to a different value.
            return HandOut<ResultItemObject>(o, m_values, m_names[static_cast<std::size_t>(index)]);
        });
    }

private:
    std::shared_ptr<ResultValues> m_values;
    std::vector<std::wstring> m_names;
};

class MeasurementResultObject final : public ServerObject<QyrLib::IMeasurementResult> {
public:
    using Result = QyrLib::IMeasurementResult;
    MeasurementResultObject() : ServerObject("EnergyFilterMeasurementResult") {}
    HRESULT Add(BSTR name, double value) override
    {
        QYR_SERVER_ENTER(Result, 1);
        // A null name is treated as the empty name. Names are compared exactly, including case and
        // any embedded null characters.
        const std::wstring key = name ? std::wstring(name, SysStringLen(name)) : std::wstring();
        std::lock_guard lock(m_values->mutex);
        // An existing name keeps its place and gets the new value: adding A=1, B=2 and then A=3
        // leaves A=3 followed by B=2.
        for (auto& entry : m_values->values)
            if (entry.first == key) {
                entry.second = value;
                return S_OK;
            }
        m_values->values.emplace_back(key, value);
        return S_OK;
    }
    HRESULT Remove(BSTR name) override
    {
        QYR_SERVER_ENTER(Result, 2);
        const std::wstring key = name ? std::wstring(name, SysStringLen(name)) : std::wstring();
        std::lock_guard lock(m_values->mutex);
        // Removing a name that is not there changes nothing and still succeeds.
        std::erase_if(m_values->values, [&](const auto& entry) { return entry.first == key; });
        return S_OK;
    }
    HRESULT Clear() override
    {
        QYR_SERVER_ENTER(Result, 3);
        std::lock_guard lock(m_values->mutex);
        // Empties the shared vector and does not replace it, so lists and items already handed out
        // stay connected and see values added afterwards.
        m_values->values.clear();
        return S_OK;
    }
    HRESULT GetItems(IUnknown** out) override
    {
        // Passes the shared pointer, not a copy of the values, which is what lets an item's
        // SetValue reach this result.
        return Getter<Result>(out, 4, [this](IUnknown** o) { return HandOut<ResultItemListObject>(o, m_values); });
    }

    // The named values as "name=value;" pairs, in the order they were added.
    std::wstring Text() const
    {
        std::lock_guard lock(m_values->mutex);
        std::wstring text;
        for (const auto& [name, value] : m_values->values) {
            // A fresh stream per pair keeps its default number format, which has six significant
            // digits: 0.1234567 appears as 0.123457. Names are written as they are, so one that
            // contains '=' or ';' makes the text ambiguous to split.
            std::wostringstream pair;
            pair << name << L'=' << value << L';';
            text += pair.str();
        }
        return text;
    }

private:
    // Created together with the object and not replaced later, so the methods use it without a
    // null test.
    std::shared_ptr<ResultValues> m_values = std::make_shared<ResultValues>();
};

// Makes a result for clients that create one by its class identifier; the filter's own methods
// only accept such objects, they do not hand them out.
HRESULT CreateMeasurementResult(REFIID iid, void** ppv)
{
    auto* object = new MeasurementResultObject;
    // The temporary reference keeps the object alive during QueryInterface. After Release only the
    // caller's reference is left, or none when the interface was refused, and then the object is
    // destroyed.
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, ppv);
    object->Release();
    return hr;
}

ComStandIn::ClassInfo MeasurementResultClass()
{
    ComStandIn::ClassInfo info;
    info.clsid = QyrLib::CLSID_MeasurementResult;
    info.create = &CreateMeasurementResult;
    info.userTypeFull = L"Rask.EnergyFilterMeasurementResult";
    // All four contexts are accepted, the same set as CLSCTX_ALL, so a client's choice among them
    // does not decide whether the class is found.
    info.context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
    return info;
}

// Registers the class while static objects are initialised. No other code here refers to it by
// name, yet removing it would leave clients unable to create a measurement result.
const ComStandIn::ClassRegistration MeasurementResultRegistration(MeasurementResultClass());

// ---- the filter object -----------------------------------------------------------------------------
// The filter's rows of the version table: 6.x offers the earlier filter interface (with the
// further one for the settle wait) and the oldest in-column interface; 7.0 adds the main interface
// and the second in-column version; 7.6 the third; 7.7 the newest.
bool VersionOffers(REFIID iid)
{
    const ServerVersion version = GetServerVersion();
    // Both interfaces exist in every version but 6.x.
    if (iid == __uuidof(FilterLib::IEnergyFilter2) || iid == __uuidof(QyrLib::IQyrEnergyFilter2))
        return version != ServerVersion::V6x;
    // Written as a list of versions that lack the interface, so a version newly added to the
    // enumeration offers it without a change here.
    if (iid == __uuidof(QyrLib::IQyrEnergyFilter3))
        return version != ServerVersion::V6x && version != ServerVersion::V7_0 && version != ServerVersion::V7_3 &&
               version != ServerVersion::V7_4 && version != ServerVersion::V7_5;
    // Written the other way round, as a list of versions that have it: a newly added version must
    // be entered here, or it will not offer the newest interface and its undo history.
    if (iid == __uuidof(QyrLib::IQyrEnergyFilter) || iid == __uuidof(QyrLib::IQyrEnergyFilterUndo))
        return version == ServerVersion::V7_7 || version == ServerVersion::V7_8 || version == ServerVersion::V7_9 ||
               version == ServerVersion::V8_0;
    // Reached by the earlier filter interface, the high-tension wait, the oldest in-column
    // interface and the post-column service, none of which depends on the version.
    return true;
}

// Which service interfaces the filter answers ("EnergyFilter.Services").
bool ServiceAnswers(REFIID iid)
{
    // 0 gives the post-column service, 1 the in-column one, 2 both. 3 gives only the third
    // in-column interface, and any other number gives none of them.
    const std::int32_t services = Int("EnergyFilter.Services");
    const bool postColumn = services == 0 || services == 2;
    const bool inColumn = services == 1 || services == 2;
    if (iid == __uuidof(GatanLib::IGatanEnergyFilterService))
        return postColumn;
    if (iid == __uuidof(QyrLib::IQyrEnergyFilter) || iid == __uuidof(QyrLib::IQyrEnergyFilterUndo) ||
        iid == __uuidof(QyrLib::IQyrEnergyFilter1) || iid == __uuidof(QyrLib::IQyrEnergyFilter2))
        return inColumn;
    // With services at 3, inColumn is false, so the newest, first and second in-column interfaces
    // are denied while this one is still granted.
    if (iid == __uuidof(QyrLib::IQyrEnergyFilter3))
        return inColumn || services == 3;
    // The main, earlier and high-tension interfaces remain available whatever services are set.
    return true;
}

// Has no data members: all state is in the server's table, the model or the QyrFilter functions.
// Filter objects handed out separately therefore act as one filter, and a value staged through one
// can be applied through another.
class EnergyFilterObject final
    : public ServerObject<FilterLib::IEnergyFilter2, FilterLib::IEnergyFilter, FilterLib::IEnergyFilterHighTensionShift,
                          GatanLib::IGatanEnergyFilterService, QyrLib::IQyrEnergyFilter, QyrLib::IQyrEnergyFilterUndo, QyrLib::IQyrEnergyFilter3,
                          QyrLib::IQyrEnergyFilter2, QyrLib::IQyrEnergyFilter1> {
public:
    using Main = FilterLib::IEnergyFilter2;
    using Service = QyrLib::IQyrEnergyFilter;
    using Undo = QyrLib::IQyrEnergyFilterUndo;
    using Gatan = GatanLib::IGatanEnergyFilterService;
    EnergyFilterObject() : ServerObject("EnergyFilter") {}

    // Main interface.
    HRESULT GetIsAvailable(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Main, 1);
        return PutOut(out, Flag("EnergyFilter.Available"));
    }
    HRESULT GetOpticsState(FilterLib::enEnergyFilterOpticsState* out) override
    {
        QYR_SERVER_ENTER(Main, 2);
        // The stored number is cast without a check, so a number outside the enumeration reaches
        // the client as it is.
        return PutOut(out, static_cast<FilterLib::enEnergyFilterOpticsState>(Int("EnergyFilter.OpticsState")));
    }
    HRESULT GetDispersion(IUnknown** out) override { return Current<DispersionObject>(out, 3, "Dispersion"); }
    HRESULT GetSupportedDispersions(IUnknown** out) override
    {
        return Getter<Main>(out, 4, [](IUnknown** o) {
            return HandOut<ListObject<FilterLib::IDispersionList, DispersionObject>>(o, "EnergyFilterDispersionList", "Dispersion");
        });
    }
    HRESULT SetDispersion(IUnknown* dispersion) override
    {
        QYR_SERVER_ENTER(Main, 5);
        // Only records the choice; GetDispersion returns the former entry until DispersionChanged.
        // Dispersion, mode and magnification work in these two steps, while aperture and drift
        // tube are selected at once.
        return Stage<DispersionObject, FilterLib::IDispersion>(dispersion, "Dispersion");
    }
    HRESULT DispersionChanged() override
    {
        QYR_SERVER_ENTER(Main, 6);
        // Moves the index from "EnergyFilter.PendingDispersion" to
        // "EnergyFilter.Dispersion.Selected".
        return ApplyPending("Dispersion", "Selected");
    }
    HRESULT GetZeroLossPeakCalibration(IUnknown** out) override
    {
        return Getter<Main>(out, 7, [](IUnknown** o) { return HandOut<ZeroLossPeakCalibrationObject>(o); });
    }
    HRESULT GetPrismEnergyShiftSupported(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Main, 8);
        return PutOut(out, Flag("EnergyFilter.PrismShiftSupported"));
    }
    HRESULT GetPrismEnergyShiftRange(IUnknown** out) override
    {
        return Getter<Main>(out, 9, [](IUnknown** o) { return HandOutFilterRange(o, "EnergyFilter.PrismShift"); });
    }
    HRESULT GetPrismEnergyShift(double* out) override
    {
        QYR_SERVER_ENTER(Main, 10);
        return PutOut(out, Real("EnergyFilter.PrismShift"));
    }
    HRESULT SetPrismEnergyShift(double value) override
    {
        QYR_SERVER_ENTER(Main, 11);
        return SetInRange("EnergyFilter.PrismShift", value, L"The prism energy shift");
    }
    HRESULT GetName(BSTR* out) override
    {
        QYR_SERVER_ENTER(Main, 12);
        return PutText(out, Text("EnergyFilter.Name"));
    }
    HRESULT GetMode(FilterLib::enEnergyFilterMode* out) override
    {
        QYR_SERVER_ENTER(Main, 13);
        return PutOut(out, static_cast<FilterLib::enEnergyFilterMode>(Int("EnergyFilter.Mode")));
    }
    HRESULT GetSupportedModes(SAFEARRAY** out) override
    {
        QYR_SERVER_ENTER(Main, 14);
        return ModesArray(out);
    }
    HRESULT SetMode(FilterLib::enEnergyFilterMode mode) override
    {
        QYR_SERVER_ENTER(Main, 15);
        if (mode != FilterLib::efmImaging && mode != FilterLib::efmSpectroscopy)
            return Refuse(L"Unknown energy-filter mode.");
        // Until ModeChanged is called, GetMode keeps reporting the old mode. Either known mode is
        // staged regardless of what GetSupportedModes lists.
        Write("EnergyFilter.PendingMode", std::int32_t{mode});
        return S_OK;
    }
    HRESULT ModeChanged() override
    {
        QYR_SERVER_ENTER(Main, 16);
        // The null field makes the target "EnergyFilter.Mode" itself, since the mode is a single
        // value and not a list with a selected entry.
        return ApplyPending("Mode", nullptr);
    }
    HRESULT GetIlluminateDetectorUniformlySupported(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Main, 17);
        return PutOut(out, Flag("EnergyFilter.IlluminateSupported"));
    }
    HRESULT GetIlluminateDetectorUniformly(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Main, 18);
        return PutOut(out, Flag("EnergyFilter.IlluminateUniformly"));
    }
    HRESULT SetIlluminateDetectorUniformly(VARIANT_BOOL value) override
    {
        QYR_SERVER_ENTER(Main, 19);
        // The number is kept as given, so VARIANT_TRUE is stored as -1 and Flag hands the same -1
        // back.
        Write("EnergyFilter.IlluminateUniformly", std::int32_t{value});
        return S_OK;
    }
    HRESULT GetHighTensionEnergyShiftSupported(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Main, 20);
        return PutOut(out, Flag("EnergyFilter.HighTensionShiftSupported"));
    }
    HRESULT GetTotalEnergyShift(double* out) override
    {
        QYR_SERVER_ENTER(Main, 21);
        // Adds the three ways of shifting the energy: a prism shift of 5, a high-tension shift of
        // -10 and an active drift tube at 20 give 15. The zero-loss calibration is not part of it.
        return PutOut(out, Real("EnergyFilter.PrismShift") + Real("EnergyFilter.HighTensionShift") + Model::ActiveDriftTubeVoltage());
    }
    HRESULT GetSupportedApertures(IUnknown** out) override
    {
        return Getter<Main>(out, 22, [](IUnknown** o) {
            return HandOut<ListObject<FilterLib::IApertureList, ApertureObject>>(o, "EnergyFilterApertureList", "Aperture");
        });
    }
    HRESULT GetSelectedAperture(IUnknown** out) override { return Current<ApertureObject>(out, 23, "Aperture"); }
    HRESULT SetAperture(IUnknown* aperture) override
    {
        QYR_SERVER_ENTER(Main, 24);
        // Written straight to the selection, with no follow-up call and without regard to
        // "EnergyFilter.SetsTake".
        return Select<ApertureObject, FilterLib::IAperture>(aperture, "Aperture");
    }
    HRESULT GetSlit(IUnknown** out) override
    {
        return Getter<Main>(out, 25, [](IUnknown** o) {
            // Without a slit the call succeeds but hands out no object, so a client has to test
            // the pointer as well as the result.
            return Int("EnergyFilter.Slit.Present") ? HandOut<SlitObject>(o) : S_OK;
        });
    }
    HRESULT GetHighTensionEnergyShiftRange(IUnknown** out) override
    {
        return Getter<Main>(out, 26, [](IUnknown** o) { return HandOutFilterRange(o, "EnergyFilter.HighTensionShift"); });
    }
    HRESULT GetHighTensionEnergyShift(double* out) override
    {
        QYR_SERVER_ENTER(Main, 27);
        return PutOut(out, Real("EnergyFilter.HighTensionShift"));
    }
    HRESULT SetHighTensionEnergyShift(double value) override
    {
        QYR_SERVER_ENTER(Main, 28);
        // Repeats SetInRange's checks but cannot use it, because that function would write the
        // setting directly and the settling would never start.
        if (const HRESULT hr = CheckTarget(value, L"The high-tension energy shift"); FAILED(hr))
            return hr;
        if (!(value >= Real("EnergyFilter.HighTensionShiftMin") && value <= Real("EnergyFilter.HighTensionShiftMax")))
            return Refuse(L"The high-tension energy shift is outside its range.");
        // Returns while the shift is still settling; a client that needs the final energy calls
        // one of the two waits next.
        Model::SetHighTensionShift(value);
        return S_OK;
    }
    HRESULT WaitForHighTensionEnergyShiftSettled() override
    {
        QYR_SERVER_ENTER(Main, 29);
        // Blocks the calling thread until the model reports the shift as settled.
        Model::WaitHighTensionShiftSettled();
        return S_OK;
    }
    HRESULT GetSupportedDriftTubeSettings(IUnknown** out) override
    {
        return Getter<Main>(out, 30, [](IUnknown** o) {
            return HandOut<ListObject<FilterLib::IDriftTubeSettingList, DriftTubeSettingObject>>(o, "EnergyFilterDriftTubeSettingList", "DriftTube");
        });
    }
    HRESULT GetActiveDriftTubeSetting(IUnknown** out) override { return Current<DriftTubeSettingObject>(out, 31, "DriftTube", "Active"); }
    HRESULT SetActiveDriftTubeSetting(IUnknown* setting) override
    {
        QYR_SERVER_ENTER(Main, 32);
        // Uses the field "Active" where the other lists use "Selected"; GetActiveDriftTubeSetting
        // must name the same field to read the choice back.
        return Select<DriftTubeSettingObject, FilterLib::IDriftTubeSetting>(setting, "DriftTube", "Active");
    }
    HRESULT GetSupportedMagnifications(IUnknown** out) override
    {
        return Getter<Main>(out, 33, [](IUnknown** o) {
            return HandOut<ListObject<FilterLib::IMagnificationList, MagnificationObject>>(o, "EnergyFilterMagnificationList", "Magnification");
        });
    }
    HRESULT GetMagnification(IUnknown** out) override { return Current<MagnificationObject>(out, 34, "Magnification"); }
    HRESULT SetMagnification(IUnknown* magnification) override
    {
        QYR_SERVER_ENTER(Main, 35);
        return Stage<MagnificationObject, FilterLib::IMagnification>(magnification, "Magnification");
    }
    HRESULT MagnificationChanged() override
    {
        QYR_SERVER_ENTER(Main, 36);
        return ApplyPending("Magnification", "Selected");
    }

    // The further interface's wait (the same wait as the main interface's).
    HRESULT WaitForHighTensionShiftSettled() override
    {
        QYR_SERVER_ENTER(FilterLib::IEnergyFilterHighTensionShift, 1);
        Model::WaitHighTensionShiftSettled();
        return S_OK;
    }

    // In-column service (positions in the controls' numbering: slot - 2).
    HRESULT Reserved3() override { return ServerNotImplemented(); }
    HRESULT GetAlignment(IUnknown** out) override
    {
        // Slots 0 to 2 belong to IUnknown, so Reserved3 in slot 3 has position 1 and this member,
        // in slot 4, position 2. The number must match the slot, since it identifies the call.
        return Getter<Service>(out, 2, [](IUnknown** o) { return HandOut<AlignmentObject>(o); });
    }
    HRESULT GetAcCompensation(IUnknown** out) override
    {
        return Getter<Service>(out, 3, [](IUnknown** o) { return HandOut<AcCompensationObject>(o); });
    }
    // The function itself is passed where other members pass a lambda; it already has the form
    // Getter calls, taking only the output pointer.
    HRESULT GetSlitService(IUnknown** out) override { return Getter<Service>(out, 4, QyrFilter::HandOutSlit); }
    HRESULT GetSupportedHighTensions(IUnknown** out) override { return Getter<Service>(out, 5, QyrFilter::HandOutHighTensionList); }
    HRESULT GetHighTension(IUnknown** out) override { return Getter<Service>(out, 6, QyrFilter::HandOutHighTension); }
    HRESULT SetHighTension(IUnknown* highTension) override
    {
        QYR_SERVER_ENTER(Service, 7);
        // Another two-step setting: the choice is staged here and applied by HighTensionChanged.
        return QyrFilter::StageHighTension(highTension);
    }
    HRESULT HighTensionChanged() override
    {
        QYR_SERVER_ENTER(Service, 8);
        return QyrFilter::ApplyHighTension();
    }
    HRESULT GetSupportedSettings(IUnknown** out) override { return Getter<Service>(out, 9, QyrFilter::HandOutSupportedSettings); }
    HRESULT GetMultipoles(IUnknown** out) override { return Getter<Service>(out, 10, QyrFilter::HandOutMultipoles); }
    HRESULT GetTunings(SAFEARRAY** out) override
    {
        QYR_SERVER_ENTER(Service, 11);
        return QyrFilter::Names(out, "Tunings");
    }
    HRESULT Tune(BSTR name, double value) override
    {
        QYR_SERVER_ENTER(Service, 12);
        return QyrFilter::Tune(name, value);
    }
    HRESULT GetCorrections(SAFEARRAY** out) override
    {
        QYR_SERVER_ENTER(Service, 13);
        return QyrFilter::Names(out, "Corrections");
    }
    HRESULT Correct(BSTR name, IUnknown* result, double value) override
    {
        QYR_SERVER_ENTER(Service, 14);
        // The result is the client's measurement result object, whose values MeasurementResultText
        // can turn into text.
        return QyrFilter::Correct(name, result, value);
    }
    HRESULT RevertToLastRestorePoint() override
    {
        QYR_SERVER_ENTER(Service, 15);
        return QyrFilter::Revert();
    }
    HRESULT CreateRestorePoint(BSTR description) override
    {
        QYR_SERVER_ENTER(Service, 16);
        // The undo interface calls the same function, so both interfaces work on one common
        // history.
        return QyrFilter::CreateRestorePoint(description);
    }
    HRESULT GetRestorePointEnabled(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Service, 17);
        // The last argument chooses the direction: false asks about undo, true about redo, which
        // only the undo interface offers.
        return QyrFilter::RestorePointEnabled(out, false);
    }
    HRESULT GetLastRestorePointDescription(BSTR* out) override
    {
        QYR_SERVER_ENTER(Service, 18);
        return QyrFilter::LastDescription(out, false);
    }
    HRESULT GetApertureAirPressureEnabled(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Service, 19);
        return PutOut(out, Flag("EnergyFilter.ApertureAirPressure"));
    }
    HRESULT EnableApertureAirPressure() override
    {
        QYR_SERVER_ENTER(Service, 20);
        // Stores -1, the number of VARIANT_TRUE, so that Flag hands out a proper true.
        Write("EnergyFilter.ApertureAirPressure", std::int32_t{-1});
        return S_OK;
    }
    HRESULT DisableApertureAirPressure() override
    {
        QYR_SERVER_ENTER(Service, 21);
        Write("EnergyFilter.ApertureAirPressure", std::int32_t{0});
        return S_OK;
    }
    HRESULT GetPropertyValue(BSTR name, double* out) override
    {
        QYR_SERVER_ENTER(Service, 22);
        return QyrFilter::GetProperty(name, out);
    }
    HRESULT SetPropertyValue(BSTR name, double value) override
    {
        QYR_SERVER_ENTER(Service, 23);
        return QyrFilter::SetProperty(name, value);
    }
    HRESULT GetPrism(IUnknown** out) override
    {
        return Getter<Service>(out, 24, [](IUnknown** o) { return HandOut<PrismObject>(o); });
    }
    HRESULT GetCoarsePrismAlignment(IUnknown** out) override { return Getter<Service>(out, 25, QyrFilter::HandOutCoarsePrismAlignment); }
    // Takes position 26, which is why the numbering goes from 25 above to 27 below.
    HRESULT Reserved28() override { return ServerNotImplemented(); }
    HRESULT GetNormalization(std::int32_t subsystem, IUnknown** out) override
    {
        return Getter<Service>(out, 27, [subsystem](IUnknown** o) { return QyrFilter::HandOutNormalization(subsystem, o); });
    }
    HRESULT GetVirtualMultipoles(IUnknown** out) override { return Getter<Service>(out, 28, QyrFilter::HandOutVirtualMultipoles); }
    // Spectroscopy mode is the filter's mode 1 (imaging 0), the same setting the main interface reads.
    HRESULT EnableSpectroscopyMode() override
    {
        QYR_SERVER_ENTER(Service, 29);
        // Switches at once, unlike SetMode with ModeChanged. A mode that was staged earlier stays
        // pending and would still replace this one at the next ModeChanged.
        Write("EnergyFilter.Mode", std::int32_t{1});
        return S_OK;
    }
    HRESULT DisableSpectroscopyMode() override
    {
        QYR_SERVER_ENTER(Service, 30);
        Write("EnergyFilter.Mode", std::int32_t{0});
        return S_OK;
    }

    // The earlier in-column interface: only its virtual multipoles (slot 29).
    HRESULT EarlierUnused3() override { return ServerNotImplemented(); }
    // These members do nothing but fill the table: each holds one slot so that the one member in
    // use comes out at slot 29. Removing or reordering any of them in the interface would shift
    // it.
    HRESULT EarlierUnused4() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused5() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused6() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused7() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused8() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused9() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused10() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused11() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused12() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused13() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused14() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused15() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused16() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused17() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused18() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused19() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused20() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused21() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused22() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused23() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused24() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused25() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused26() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused27() override { return ServerNotImplemented(); }
    HRESULT EarlierUnused28() override { return ServerNotImplemented(); }
    HRESULT GetVirtualMultipolesEarlier(IUnknown** out) override
    {
        // Position 27 here and 28 in the newest interface for the same list: the member sits one
        // slot earlier in this table, and the recorded position has to follow the interface that
        // was called.
        return Getter<QyrLib::IQyrEnergyFilter2>(out, 27, QyrFilter::HandOutVirtualMultipoles);
    }

    // The undo history.
    HRESULT UndoUnused3() override { return ServerNotImplemented(); }
    // Placeholders for slots 3 to 16, so that the first working member, UndoCreateRestorePoint,
    // has slot 17 and therefore position 15.
    HRESULT UndoUnused4() override { return ServerNotImplemented(); }
    HRESULT UndoUnused5() override { return ServerNotImplemented(); }
    HRESULT UndoUnused6() override { return ServerNotImplemented(); }
    HRESULT UndoUnused7() override { return ServerNotImplemented(); }
    HRESULT UndoUnused8() override { return ServerNotImplemented(); }
    HRESULT UndoUnused9() override { return ServerNotImplemented(); }
    HRESULT UndoUnused10() override { return ServerNotImplemented(); }
    HRESULT UndoUnused11() override { return ServerNotImplemented(); }
    HRESULT UndoUnused12() override { return ServerNotImplemented(); }
    HRESULT UndoUnused13() override { return ServerNotImplemented(); }
    HRESULT UndoUnused14() override { return ServerNotImplemented(); }
    HRESULT UndoUnused15() override { return ServerNotImplemented(); }
    HRESULT UndoUnused16() override { return ServerNotImplemented(); }
    HRESULT UndoCreateRestorePoint(BSTR description) override
    {
        QYR_SERVER_ENTER(Undo, 15);
        return QyrFilter::CreateRestorePoint(description);
    }
    HRESULT UndoClearHistory() override
    {
        QYR_SERVER_ENTER(Undo, 16);
        return QyrFilter::ClearHistory();
    }
    HRESULT UndoRevertToLastRestorePoint() override
    {
        QYR_SERVER_ENTER(Undo, 17);
        return QyrFilter::Revert();
    }
    HRESULT UndoGetRestorePointEnabled(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Undo, 18);
        return QyrFilter::RestorePointEnabled(out, false);
    }
    HRESULT UndoGetLastRestorePointDescription(BSTR* out) override
    {
        QYR_SERVER_ENTER(Undo, 19);
        return QyrFilter::LastDescription(out, false);
    }
    HRESULT UndoRevertToLastRedoRestorePoint() override
    {
        QYR_SERVER_ENTER(Undo, 20);
        // The counterpart of UndoRevertToLastRestorePoint: it goes forward in the same history.
        return QyrFilter::Redo();
    }
    HRESULT UndoGetRedoRestorePointEnabled(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Undo, 21);
        // True selects the redo side; the otherwise identical call above passes false for undo.
        return QyrFilter::RestorePointEnabled(out, true);
    }
    HRESULT UndoGetLastRedoRestorePointDescription(BSTR* out) override
    {
        QYR_SERVER_ENTER(Undo, 22);
        return QyrFilter::LastDescription(out, true);
    }

    // The post-column service: the lens list and the auto-normalize flag.
    HRESULT ServiceUnused3() override { return ServerNotImplemented(); }
    // Position 2, because the unused member before it occupies position 1; the next unused member
    // likewise explains the step to position 4.
    HRESULT GetLenses(IUnknown** out) override { return Getter<Gatan>(out, 2, QyrFilter::HandOutGatanLenses); }
    HRESULT ServiceUnused5() override { return ServerNotImplemented(); }
    HRESULT GetAutoNormalizeLenses(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Gatan, 4);
        return PutOut(out, Flag("EnergyFilter.GatanAutoNormalize"));
    }
    HRESULT SetAutoNormalizeLenses(VARIANT_BOOL value) override
    {
        QYR_SERVER_ENTER(Gatan, 5);
        Write("EnergyFilter.GatanAutoNormalize", std::int32_t{value});
        return S_OK;
    }

protected:
    // Both tables must agree. With version 6.x and in-column services the oldest in-column
    // interface is granted, but the second is denied by its version; with services at 3, version
    // 7.0 still denies the third.
    bool AnswersNow(REFIID iid) override { return VersionOffers(iid) && ServiceAnswers(iid); }

private:
    // The current entry of a list ("EnergyFilter.<list>.<field>", default "Selected"); none when
    // the index lies outside the list.
    template <typename Item>
    HRESULT Current(IUnknown** out, int position, const char* list, const char* field = "Selected")
    {
        return Getter<Main>(out, position, [list, field](IUnknown** o) {
            // For list "Aperture" and the default field this reads
            // "EnergyFilter.Aperture.Selected". It is read inside the lambda, so each call
            // reflects the latest selection.
            const std::int32_t index = Int(std::string("EnergyFilter.") + list + "." + field);
            // An index such as -1, or one left over from a longer list, gives success without an
            // object and not an error; clients must test the pointer.
            if (index < 0 || index >= Model::ItemCount(list))
                return S_OK;
            return HandOut<Item>(o, index);
        });
    }
    template <typename Item, typename I>
    HRESULT Select(IUnknown* given, const char* list, const char* field = "Selected")
    {
        // Null, an object of another server and an item of another list type all give -1 here and
        // are refused, leaving the selection as it was.
        const std::int32_t index = IndexOf<Item, I>(given);
        if (index < 0)
            return Refuse(L"The object is not an entry of the filter's list.");
        // Stores the index only, so the client may release the item afterwards.
        Write(std::string("EnergyFilter.") + list + "." + field, index);
        return S_OK;
    }
    // A set dispersion or magnification waits for its follow-up call.
    template <typename Item, typename I>
    HRESULT Stage(IUnknown* given, const char* list)
    {
        const std::int32_t index = IndexOf<Item, I>(given);
        if (index < 0)
            return Refuse(L"The object is not an entry of the filter's list.");
        // For "Dispersion" the name is "EnergyFilter.PendingDispersion", the one ApplyPending
        // builds from the same word. Staging again before the follow-up call replaces the earlier
        // choice.
        Write(std::string("EnergyFilter.Pending") + list, index);
        return S_OK;
    }
    // The follow-up call: the pending value takes effect unless sets do not take
    // ("EnergyFilter.SetsTake" 0).
    static HRESULT ApplyPending(const char* what, const char* field)
    {
        const std::string pending = std::string("EnergyFilter.Pending") + what;
        const std::int32_t value = Int(pending);
        // -1 stands for nothing pending; real indices and modes start at 0. A follow-up call
        // without a staged value therefore writes no selection and still succeeds.
        if (value >= 0 && Int("EnergyFilter.SetsTake") != 0)
            Write(field ? std::string("EnergyFilter.") + what + "." + field : std::string("EnergyFilter.") + what, value);
        // Cleared in every case, also when sets do not take. The staged value is then lost, and a
        // client notices only by reading the selection back.
        Write(pending, std::int32_t{-1});
        return S_OK;
    }
    // The supported modes in the form "EnergyFilter.ModesArrayForm" asks for: 0 as it should be,
    // 1 null, 2 two-dimensional, 3 lower bound 1, 4 of VT_R8 elements.
    static HRESULT ModesArray(SAFEARRAY** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // The output was cleared just before, so form 1 returns null with success.
        const std::int32_t form = Int("EnergyFilter.ModesArrayForm");
        if (form == 1)
            return S_OK;
        // The modes are kept as a list of doubles in the table, which is why the normal form
        // converts each one to a 32-bit integer below.
        const std::vector<double> modes = std::get<std::vector<double>>(Read("EnergyFilter.SupportedModes"));
        const auto count = static_cast<ULONG>(modes.size());
        SAFEARRAYBOUND bounds[2] = {{count, form == 3 ? 1 : 0}, {1, 0}};
        // An empty mode list gives an array with no elements, not a null pointer.
        SAFEARRAY* array = SafeArrayCreate(form == 4 ? VT_R8 : VT_I4, form == 2 ? 2 : 1, bounds);
        if (!array)
            return E_OUTOFMEMORY;
        for (ULONG i = 0; i < count; ++i) {
            // Follows the lower bound: for form 3 the first mode goes to place 1, otherwise to
            // place 0.
            LONG index[2] = {static_cast<LONG>(i) + (form == 3 ? 1 : 0), 0};
            if (form == 4) {
                // A local copy is needed because SafeArrayPutElement takes a pointer to non-const
                // data and the list is const; its type must match the array's element type.
                double mode = modes[i];
                SafeArrayPutElement(array, index, &mode);
            } else {
                auto mode = static_cast<std::int32_t>(modes[i]);
                SafeArrayPutElement(array, index, &mode);
            }
        }
        *out = array;
        return S_OK;
    }
};

} // namespace EnergyFilterObjectsDetail

// Makes a new object at each call, which costs nothing in consistency because the filter object
// has no state of its own.
HRESULT HandOutEnergyFilter(IUnknown** out) { return HandOut<EnergyFilterObjectsDetail::EnergyFilterObject>(out); }

HRESULT HandOutEnergyFilterRange(IUnknown** out, const std::string& setting)
{
    // Makes the range kind available outside this namespace; the setting is a name without "Min"
    // or "Max".
    return EnergyFilterObjectsDetail::HandOutFilterRange(out, setting);
}

HRESULT HandOutEnergyFilterList(IUnknown** out, const char* list)
{
    namespace Objects = EnergyFilterObjectsDetail;
    // Comparing as std::string compares the characters, not the pointers, so the name must not be
    // null. Every name other than "Dispersion" yields the magnification list.
    if (std::string(list) == "Dispersion")
        return HandOut<Objects::ListObject<Objects::FilterLib::IDispersionList, Objects::DispersionObject>>(out, "EnergyFilterDispersionList", "Dispersion");
    return HandOut<Objects::ListObject<Objects::FilterLib::IMagnificationList, Objects::MagnificationObject>>(out, "EnergyFilterMagnificationList",
                                                                                                           "Magnification");
}

std::wstring MeasurementResultText(IUnknown* result)
{
    namespace Objects = EnergyFilterObjectsDetail;
    ATL::CComPtr<Objects::QyrLib::IMeasurementResult> typed;
    // The return code is not needed: if the interface is refused, the smart pointer stays null and
    // the next line handles it.
    if (result)
        result->QueryInterface(__uuidof(Objects::QyrLib::IMeasurementResult), reinterpret_cast<void**>(&typed));
    // Text is a member of the class and not of the interface, so the object must be this server's
    // own. A null pointer, another implementation and an empty result all give empty text, and the
    // caller cannot tell them apart.
    auto* object = typed ? dynamic_cast<Objects::MeasurementResultObject*>(typed.p) : nullptr;
    return object ? object->Text() : std::wstring();
}

} // namespace Qyr::InstrumentServer::Detail

namespace Qyr::InstrumentServer {
// This and the next two functions only forward, so that code outside the Detail namespace reaches
// the model's results without including its header.
double EnergyFilterTransmission() { return Detail::EnergyFilterModel::Transmission(); }
double EnergyFilterLossAtSlitPosition(double x) { return Detail::EnergyFilterModel::LossAtSlitPosition(x); }
double EnergyFilterSlitEdge(std::int32_t element) { return Detail::EnergyFilterModel::SlitBladeEdge(element); }
} // namespace Qyr::InstrumentServer
