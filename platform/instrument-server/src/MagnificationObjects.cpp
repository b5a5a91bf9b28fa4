// The simulated server's magnification and camera-length steps, their collections and the full
// scan field-of-view range. Every table belongs to an objective mode (LM, HM, Lorentz) and lives
// in the one state model, so a test can change it; a step object keeps its table and position
// and reads its values from the state on every call.
#include "ServerCore.h"

#include "RaskOpticsLib/RaskColumnMode.h"
#include "RaskOpticsLib/RaskMagnifications.h"

#include <MetadataLib/ComTypes.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Qyr::InstrumentServer::Detail {

namespace MagnificationDetail {

namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

// The rules of the simulated column:
//   display value     = nominal x 1.25 (the viewing screen magnifies 1.25 times more than the
//                        camera plane; camera lengths alike)
//   calibrated value  = nominal x 0.97
//   image rotation    = 0.05 x index - 0.2 rad; diffraction pattern rotation = 0.01 x index rad
constexpr double kDisplayFactor = 1.25;
// With the default HM table, step 4 has the nominal value 29000, so it displays 29000 x 1.25 =
// 36250 and calibrates to 29000 x 0.97 = 28130.
constexpr double kCalibratedFactor = 0.97;

// The position in this array is the objective mode's number and the text is the end of a setting's
// name: mode 1 turns "Optics.Magnifications." into "Optics.Magnifications.HM". A change here has
// to go together with KnownMode and the default tables.
const char* const kModeNames[] = {"LM", "HM", "Lorentz"};

// Records the error text and hands the code back, so a failing branch can do both in one return
// statement.
HRESULT Fail(HRESULT hr, const wchar_t* text)
{
    SetServerError(text, L"InstrumentServer");
    return hr;
}

// Returns a copy of the list, so a caller can test its size and index it without seeing a later
// change. The mode indexes kModeNames unchecked and must have passed KnownMode; the setting must
// hold a list of doubles, or std::get throws.
std::vector<double> Table(const std::string& prefix, std::int32_t mode)
{
    return std::get<std::vector<double>>(Server::Instance().Get(prefix + kModeNames[mode]));
}

// Read from the state on each call and not range-checked here; PresentStep passes the result
// through KnownMode before it builds a table name from it.
std::int32_t PresentObjectiveMode() { return std::get<std::int32_t>(Server::Instance().Get("ColumnMode.ObjectiveMode")); }

// The bounds match the three entries of kModeNames.
bool KnownMode(std::int32_t mode) { return mode >= 0 && mode <= 2; }

// The objective mode a column-mode object describes (every column-mode object reads the state).
HRESULT ModeOf(IUnknown* columnMode, std::int32_t& mode)
{
    ATL::CComPtr<Lib::IColumnMode> typed;
    // The null test has to come before the query. The last test also refuses a query that reports
    // success but leaves no pointer.
    if (!columnMode || FAILED(columnMode->QueryInterface(__uuidof(Lib::IColumnMode), reinterpret_cast<void**>(&typed))) || !typed)
        return Fail(E_INVALIDARG, L"The column mode is not a column-mode object.");
    // A failure reported by the object itself goes back to the caller unchanged; only the two
    // argument checks set their own error text.
    if (const HRESULT hr = typed->GetObjectiveMode(&mode); FAILED(hr))
        return hr;
    // The number comes from an object the caller passed in, so it is checked before it can index
    // kModeNames.
    if (!KnownMode(mode))
        return Fail(E_INVALIDARG, L"The column mode's objective mode has no tables.");
    return S_OK;
}

// One step of a table ("Optics.Magnifications." or "Optics.CameraLengths." + mode name).
template <typename I>
class StepObject : public ServerObject<I> {
public:
    // Only stores the position. The table is not read here, so a step can be made, and outlive its
    // table entry, without failing until a value is asked for.
    StepObject(const char* kind, std::string prefix, std::int32_t mode, std::int32_t index)
        : ServerObject<I>(kind), m_prefix(std::move(prefix)), m_mode(mode), m_index(index)
    {
    }

protected:
    // The nominal value of this step, or a failure when the table no longer holds it.
    HRESULT Nominal(double& value) const
    {
        // The bounds test and the read use this one copy, so they agree even if the table is
        // replaced in between. Index 10 is valid in the default HM table of eleven entries; after
        // a test shortens that table to five, the same step answers E_FAIL.
        const auto table = Table(m_prefix, m_mode);
        if (m_index < 0 || static_cast<std::size_t>(m_index) >= table.size())
            return Fail(E_FAIL, L"The step no longer exists in its table.");
        value = table[static_cast<std::size_t>(m_index)];
        return S_OK;
    }
    // The common path of the getters that return a double: the entry check under the member's
    // position, the null test, the table lookup, then the rule applied to the nominal value. The
    // output stays untouched on failure.
    template <typename F>
    HRESULT Real(int position, double* out, F rule)
    {
        if (const HRESULT entered = this->Enter(__uuidof(I), position); FAILED(entered))
            return entered;
        if (!out)
            return E_POINTER;
        double nominal = 0;
        if (const HRESULT hr = Nominal(nominal); FAILED(hr))
            return hr;
        *out = rule(nominal);
        return S_OK;
    }
    // Does not look at the table, so a step still tells its index and mode after its entry has
    // gone. Select relies on this and makes the table check itself.
    HRESULT Number(int position, std::int32_t* out, std::int32_t value)
    {
        if (const HRESULT entered = this->Enter(__uuidof(I), position); FAILED(entered))
            return entered;
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }
    // One setting answers for every step and mode of its kind. VARIANT_TRUE is -1 and keeps that
    // value when the stored 32-bit number is narrowed to VARIANT_BOOL.
    HRESULT Flag(int position, VARIANT_BOOL* out, const char* setting)
    {
        if (const HRESULT entered = this->Enter(__uuidof(I), position); FAILED(entered))
            return entered;
        if (!out)
            return E_POINTER;
        // The value is not used; the lookup is there so that a step whose entry has gone fails
        // here as it does in the value getters.
        double nominal = 0;
        if (const HRESULT hr = Nominal(nominal); FAILED(hr))
            return hr;
        *out = static_cast<VARIANT_BOOL>(std::get<std::int32_t>(Server::Instance().Get(setting)));
        return S_OK;
    }

    // Ends with a dot; Table appends the mode's name.
    std::string m_prefix;
    std::int32_t m_mode;
    std::int32_t m_index;
};

class MagnificationObject final : public StepObject<Lib::IMagnification> {
public:
    using I = Lib::IMagnification;
    // The prefix has to belong to the same family of tables as the index setting used by
    // SelectMagnification and HandOutPresentMagnification.
    MagnificationObject(std::int32_t mode, std::int32_t index) : StepObject("Magnification", "Optics.Magnifications.", mode, index) {}

    HRESULT GetNominalValue(double* out) override { return Real(1, out, [](double v) { return v; }); }
    HRESULT GetDisplayValue(double* out) override { return Real(2, out, [](double v) { return v * kDisplayFactor; }); }
    HRESULT GetIsCalibrated(VARIANT_BOOL* out) override { return Flag(3, out, "Optics.MagnificationsCalibrated"); }
    HRESULT GetIndex(std::int32_t* out) override { return Number(4, out, m_index); }
    HRESULT GetCalibratedValue(double* out) override { return Real(5, out, [](double v) { return v * kCalibratedFactor; }); }
    HRESULT GetObjectiveMode(std::int32_t* out) override { return Number(6, out, m_mode); }
    HRESULT GetImageRotation(double* out) override
    {
        const double index = m_index;
        // The rule ignores the nominal value, yet Real still fails for a step that is gone. Index
        // 0 gives -0.2 rad and index 4 gives 0.05 x 4 - 0.2 = 0.
        return Real(7, out, [index](double) { return 0.05 * index - 0.2; });
    }
    HRESULT GetTableSize(std::int32_t* out) override
    {
        // The present size of the table, not the one at the time the step was made. The argument
        // is evaluated first, so the table is read before Number makes its entry check and null
        // test.
        return Number(8, out, static_cast<std::int32_t>(Table(m_prefix, m_mode).size()));
    }
    HRESULT GetSubMode(Lib::enMagnificationSubMode* out) override
    {
        // Written out because the output is an enumeration, but it keeps the order of Real: entry,
        // null test, table lookup.
        if (const HRESULT entered = this->Enter(__uuidof(I), 9); FAILED(entered))
            return entered;
        if (!out)
            return E_POINTER;
        double nominal = 0;
        if (const HRESULT hr = Nominal(nominal); FAILED(hr))
            return hr;
        // Stored as numbers so that a test can put a code the enumeration lacks.
        const auto subModes = Table("Optics.MagnificationSubModes.", m_mode);
        // The sub-mode list is separate from the magnification table and may be shorter; a missing
        // entry reads as code 0. Nominal has already refused a negative index, so the cast keeps
        // its value. With the defaults, HM step 4 gives code 1 and step 5 gives code 2.
        const double code = static_cast<std::size_t>(m_index) < subModes.size() ? subModes[static_cast<std::size_t>(m_index)] : 0.0;
        *out = static_cast<Lib::enMagnificationSubMode>(static_cast<std::int32_t>(code));
        return S_OK;
    }
};

// Follows the same rules as the magnification step over the camera-length tables. Its seven
// members use positions 1 to 7, with the pattern rotation in the place of the image rotation.
class CameraLengthObject final : public StepObject<Lib::ICameraLength> {
public:
    CameraLengthObject(std::int32_t mode, std::int32_t index) : StepObject("CameraLength", "Optics.CameraLengths.", mode, index) {}

    HRESULT GetNominalValue(double* out) override { return Real(1, out, [](double v) { return v; }); }
    HRESULT GetDisplayValue(double* out) override { return Real(2, out, [](double v) { return v * kDisplayFactor; }); }
    HRESULT GetIsCalibrated(VARIANT_BOOL* out) override { return Flag(3, out, "Optics.CameraLengthsCalibrated"); }
    HRESULT GetIndex(std::int32_t* out) override { return Number(4, out, m_index); }
    HRESULT GetCalibratedValue(double* out) override { return Real(5, out, [](double v) { return v * kCalibratedFactor; }); }
    HRESULT GetObjectiveMode(std::int32_t* out) override { return Number(6, out, m_mode); }
    HRESULT GetDiffractionPatternRotation(double* out) override
    {
        const double index = m_index;
        // Index 5 gives 0.05 rad; there is no constant part, so step 0 is not rotated.
        return Real(7, out, [index](double) { return 0.01 * index; });
    }
};

// A collection: the table's size when it was made, each item a new step object.
template <typename I, typename Count, typename Step>
class CollectionObject final : public ServerObject<I> {
public:
    // The size is fixed here, so the count and the index limits stay the same for the life of the
    // collection even when the table changes. The mode must be a known one, as the table is read
    // at once.
    CollectionObject(const char* kind, const char* prefix, std::int32_t mode)
        : ServerObject<I>(kind), m_mode(mode), m_size(static_cast<std::int32_t>(Table(prefix, mode).size()))
    {
    }
    HRESULT GetCount(Count* out) override
    {
        if (const HRESULT entered = this->Enter(__uuidof(I), 1); FAILED(entered))
            return entered;
        if (!out)
            return E_POINTER;
        *out = static_cast<Count>(m_size);
        return S_OK;
    }
    HRESULT GetItem(std::int32_t index, IUnknown** out) override
    {
        if (const HRESULT entered = this->Enter(__uuidof(I), 2); FAILED(entered))
            return entered;
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Checked against the stored size. An index inside it still yields a step after the table
        // has shrunk; that step then fails when its value is read.
        if (index < 0 || index >= m_size)
            return Fail(E_INVALIDARG, L"The index lies outside the collection.");
        // Success with a null item, which the output already holds at this point.
        if (this->NullResult(__uuidof(I), 2))
            return S_OK;
        return HandOut<Step>(out, m_mode, index);
    }

private:
    std::int32_t m_mode;
    std::int32_t m_size;
};

using MagnificationCollectionObject = CollectionObject<Lib::IMagnificationCollection, std::uint32_t, MagnificationObject>;
using CameraLengthCollectionObject = CollectionObject<Lib::ICameraLengthCollection, std::int32_t, CameraLengthObject>;

// The present step of a table: the index setting, kept inside the present mode's table.
template <typename Step>
HRESULT PresentStep(IUnknown** out, const char* prefix, const char* indexSetting, const wchar_t* emptyText)
{
    // Read once, so the size, the clamped index and the step handed out belong to the same mode
    // even if the mode changes meanwhile.
    const std::int32_t mode = PresentObjectiveMode();
    if (!KnownMode(mode))
        return Fail(E_FAIL, L"The present objective mode has no tables.");
    const auto size = static_cast<std::int32_t>(Table(prefix, mode).size());
    // This has to precede the clamp: with no entries the upper bound would be -1, below the lower
    // one, which std::clamp does not allow.
    if (size == 0)
        return Fail(E_FAIL, emptyText);
    std::int32_t index = std::get<std::int32_t>(Server::Instance().Get(indexSetting));
    // The modes share one index setting, and their tables differ in length. Index 7 chosen in HM
    // becomes 4 in the five-entry Lorentz table. The setting is not rewritten, so a return to HM
    // finds step 7 again.
    index = std::clamp(index, 0, size - 1);
    return HandOut<Step>(out, mode, index);
}

// Selects the step `in` (one of ours, of the present mode's table, still in it).
template <typename I>
HRESULT Select(IUnknown* in, const char* prefix, const char* indexSetting)
{
    ATL::CComPtr<I> step;
    if (!in || FAILED(in->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&step))) || !step)
        return Fail(E_INVALIDARG, L"The value is not a step object of this server.");
    std::int32_t mode = 0, index = 0;
    // Neither getter looks at the table, so both succeed for a step whose entry is gone; the size
    // test further down catches that case.
    if (FAILED(step->GetObjectiveMode(&mode)) || FAILED(step->GetIndex(&index)))
        return Fail(E_INVALIDARG, L"The step object cannot be read.");
    // Only the index is stored, so a step of another mode would select a different value: index 3
    // is 280 in the default LM table but 15000 in HM.
    if (mode != PresentObjectiveMode())
        return Fail(E_INVALIDARG, L"The step belongs to another objective mode's table.");
    if (index < 0 || static_cast<std::size_t>(index) >= Table(prefix, mode).size())
        return Fail(E_INVALIDARG, L"The step no longer exists in its table.");
    // PresentStep reads this setting on its next call; the step object itself is not kept.
    Server::Instance().Set(indexSetting, index);
    return S_OK;
}

// Creates the point through COM, so the calling thread must have COM initialised. The output is
// written only on success, and the caller then owns the reference.
HRESULT NewPoint(IUnknown** out, double x, double y)
{
    ATL::CComPtr<QyrComTypesLib::IPoint2DFloat> point;
    const HRESULT hr = CoCreateInstance(QyrComTypesLib::CLSID_Point2DFloat, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::IPoint2DFloat),
                                        reinterpret_cast<void**>(&point));
    if (FAILED(hr))
        return hr;
    point->put_X(x);
    point->put_Y(y);
    *out = point.Detach();
    return S_OK;
}

// Changes the coordinates of an object the caller already holds; its pointer and references stay
// as they are.
HRESULT WriteInPlace(IUnknown* in, double x, double y)
{
    ATL::CComPtr<QyrComTypesLib::IPoint2DFloat> point;
    if (!in || FAILED(in->QueryInterface(__uuidof(QyrComTypesLib::IPoint2DFloat), reinterpret_cast<void**>(&point))) || !point)
        return Fail(E_INVALIDARG, L"The range arguments must be point objects.");
    point->put_X(x);
    point->put_Y(y);
    return S_OK;
}

} // namespace MagnificationDetail



HRESULT HandOutPresentMagnification(IUnknown** out)
{
    return MagnificationDetail::PresentStep<MagnificationDetail::MagnificationObject>(out, "Optics.Magnifications.", "Optics.MagnificationIndex",
                                            L"The present objective mode has no magnifications.");
}

HRESULT HandOutPresentCameraLength(IUnknown** out)
{
    return MagnificationDetail::PresentStep<MagnificationDetail::CameraLengthObject>(out, "Optics.CameraLengths.", "Optics.CameraLengthIndex",
                                           L"The present objective mode has no camera lengths.");
}

HRESULT HandOutMagnifications(IUnknown* columnMode, IUnknown** out)
{
    std::int32_t mode = 0;
    // The mode is asked of the object and checked first, because the collection's constructor
    // reads the table right away.
    if (const HRESULT hr = MagnificationDetail::ModeOf(columnMode, mode); FAILED(hr))
        return hr;
    return HandOut<MagnificationDetail::MagnificationCollectionObject>(out, "MagnificationCollection", "Optics.Magnifications.", mode);
}

HRESULT HandOutCameraLengths(IUnknown* columnMode, IUnknown** out)
{
    std::int32_t mode = 0;
    if (const HRESULT hr = MagnificationDetail::ModeOf(columnMode, mode); FAILED(hr))
        return hr;
    return HandOut<MagnificationDetail::CameraLengthCollectionObject>(out, "CameraLengthCollection", "Optics.CameraLengths.", mode);
}

HRESULT SelectMagnification(IUnknown* in)
{
    // The interface type, the table prefix and the index setting have to name the same kind of
    // step; the template cannot check that they match.
    return MagnificationDetail::Select<MagnificationDetail::Lib::IMagnification>(in, "Optics.Magnifications.", "Optics.MagnificationIndex");
}

HRESULT SelectCameraLength(IUnknown* in)
{
    return MagnificationDetail::Select<MagnificationDetail::Lib::ICameraLength>(in, "Optics.CameraLengths.", "Optics.CameraLengthIndex");
}

// Both point arguments go in and out: in the in-place case they must already hold points,
// otherwise they may be null or hold references that are replaced.
HRESULT FullScanFieldOfViewRange(IUnknown* columnMode, IUnknown** minimum, IUnknown** maximum, VARIANT_BOOL* available)
{
    if (!minimum || !maximum || !available)
        return E_POINTER;
    std::int32_t mode = 0;
    if (const HRESULT hr = MagnificationDetail::ModeOf(columnMode, mode); FAILED(hr))
        return hr;
    const auto range = MagnificationDetail::Table("Optics.FullScanFieldOfViewRange.", mode);
    // Exactly four numbers make a range. With any other count both points are still delivered,
    // filled with zeros, and the call succeeds with VARIANT_FALSE, so a caller has to look at the
    // flag and not at the result code.
    const bool known = range.size() == 4;
    const std::vector<double> values = known ? range : std::vector<double>(4, 0.0);
    if (std::get<std::int32_t>(Server::Instance().Get("Optics.FullScanFieldOfViewRangeInPlace")) != 0) {
        // A test control: fill the caller's objects instead of handing back new ones.
        if (const HRESULT hr = MagnificationDetail::WriteInPlace(*minimum, values[0], values[1]); FAILED(hr))
            return hr;
        if (const HRESULT hr = MagnificationDetail::WriteInPlace(*maximum, values[2], values[3]); FAILED(hr))
            return hr;
    } else {
        // Both points are made before the caller's pointers are touched. If the second cannot be
        // made, the first is released here and the caller keeps what it had.
        ATL::CComPtr<IUnknown> low, high;
        if (const HRESULT hr = MagnificationDetail::NewPoint(&low, values[0], values[1]); FAILED(hr))
            return hr;
        if (const HRESULT hr = MagnificationDetail::NewPoint(&high, values[2], values[3]); FAILED(hr))
            return hr;
        // The caller's references are taken over and replaced.
        if (*minimum)
            (*minimum)->Release();
        if (*maximum)
            (*maximum)->Release();
        *minimum = low.Detach();
        *maximum = high.Detach();
    }
    *available = known ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

void AddMagnificationDefaults(std::map<std::string, Value>& settings)
{
    settings["Optics.Magnifications.LM"] = std::vector<double>{46, 84, 155, 280, 510, 940, 1700, 2300};
    // Eleven entries; the HM sub-mode list runs parallel to it, so a change of length concerns
    // both.
    settings["Optics.Magnifications.HM"] =
        std::vector<double>{2600, 4800, 8700, 15000, 29000, 53000, 97000, 175000, 320000, 580000, 1050000};
    settings["Optics.Magnifications.Lorentz"] = std::vector<double>{2300, 4600, 9200, 18500, 37000};
    settings["Optics.MagnificationSubModes.LM"] = std::vector<double>(8, 0.0);
    settings["Optics.MagnificationSubModes.HM"] = std::vector<double>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2};
    settings["Optics.MagnificationSubModes.Lorentz"] = std::vector<double>(5, 3.0);
    // Shared by the modes: 4 stands for 510 in LM, 29000 in HM and 37000 in Lorentz.
    settings["Optics.MagnificationIndex"] = std::int32_t{4};
    settings["Optics.MagnificationsCalibrated"] = std::int32_t{VARIANT_TRUE};
    settings["Optics.CameraLengths.LM"] = std::vector<double>{4.6, 8.3, 15.0, 27.0};
    settings["Optics.CameraLengths.HM"] =
        std::vector<double>{0.018, 0.025, 0.034, 0.047, 0.066, 0.091, 0.125, 0.175, 0.245, 0.34, 0.48, 0.67};
    settings["Optics.CameraLengths.Lorentz"] = std::vector<double>{1.2, 2.3, 4.6};
    // Stands for 0.091 in HM. The shorter tables clamp it: step 3 (27.0) in LM and step 2 (4.6) in
    // Lorentz.
    settings["Optics.CameraLengthIndex"] = std::int32_t{5};
    settings["Optics.CameraLengthsCalibrated"] = std::int32_t{VARIANT_FALSE};
    // minimum x, y, then maximum x, y (metres); an empty list: the mode has no range.
    settings["Optics.FullScanFieldOfViewRange.LM"] = std::vector<double>{1e-5, 1e-5, 2e-3, 2e-3};
    settings["Optics.FullScanFieldOfViewRange.HM"] = std::vector<double>{5e-9, 5e-9, 1e-4, 1e-4};
    settings["Optics.FullScanFieldOfViewRange.Lorentz"] = std::vector<double>{1e-7, 1e-7, 5e-4, 5e-4};
    settings["Optics.FullScanFieldOfViewRangeInPlace"] = std::int32_t{0};
}

} // namespace Qyr::InstrumentServer::Detail
