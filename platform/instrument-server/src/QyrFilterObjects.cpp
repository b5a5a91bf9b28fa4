// The simulated in-column filter service's devices and the post-column service's lenses (see
// QyrFilterObjects.h and the README). Every object reads and writes the one state model; the slit's
// moves and the normalizations run on the server's clock under this file's own lock, which is
// never held while Server::mutex is.
#include "QyrFilterObjects.h"
#include "EnergyFilterModel.h"
#include "TimedTransition.h"

#include "RaskGatanEnergyFilterServiceTypeLib/RaskGatanEnergyFilterService.h"
#include "RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h"

#include <QyrClock/Clock.h>
#include <win32text.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace Qyr::InstrumentServer::Detail::QyrFilter {

namespace QyrFilterObjectsDetail {

namespace QyrLib = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib;
namespace GatanLib = Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib;

// The typed readers below use std::get, which throws std::bad_variant_access when the stored
// alternative differs, so a setting must be written with the same type it is read with: an int32
// setting stored as a double would break Int().
Value ReadSetting(const std::string& name) { return Server::Instance().Get(name); }
double Real(const std::string& name) { return std::get<double>(ReadSetting(name)); }
std::int32_t Int(const std::string& name) { return std::get<std::int32_t>(ReadSetting(name)); }
std::wstring Text(const std::string& name) { return std::get<std::wstring>(ReadSetting(name)); }
void Write(const std::string& name, const Value& value) { Server::Instance().Set(name, value); }
// Takes Server::mutex itself, so callers must not hold it. GetProperty and SetProperty ask here
// first, because their key is built from a caller's text and may not exist.
bool Has(const std::string& name)
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    return server.settings.count(name) != 0;
}
// Builds the key "EnergyFilter.<list>.<index>.<field>", the same shape AddDefaults writes; an
// empty field gives the stem with its trailing dot.
std::string Item(const char* list, std::int32_t index, const char* field)
{
    return EnergyFilterModel::ItemSetting(list, index, field);
}
std::int32_t Count(const char* list) { return EnergyFilterModel::ItemCount(list); }

// Both arguments must deduce the same T, which is why callers cast stored integers to the
// interface's enum first. The value is worked out before the null check, so a null `out` still
// costs the read.
template <typename T>
HRESULT PutOut(T* out, T value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// An empty text goes out as a null BSTR, which COM treats as an empty string. Otherwise the length
// is passed explicitly, so embedded nulls survive, and the caller owns the new string.
HRESULT PutText(BSTR* out, const std::wstring& text)
{
    if (!out)
        return E_POINTER;
    *out = text.empty() ? nullptr : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return S_OK;
}

// Sets the error information and returns the code in one step, so that a check can end with
// `return Refuse(...)`.
HRESULT Refuse(const std::wstring& what)
{
    SetServerError(what, L"InstrumentServer.EnergyFilter");
    return E_INVALIDARG;
}

// A BSTR's text (its whole stored length; null: empty).
std::wstring Wide(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The entries of a '\n'-separated name list setting.
std::vector<std::wstring> SplitNames(const std::wstring& joined)
{
    // An empty text gives no entries, not one empty entry. "ab\ncd" is cut at 2, giving "ab", then
    // start is 3 and the rest, "cd", is the last entry; a trailing newline would add an empty
    // name.
    std::vector<std::wstring> names;
    if (joined.empty())
        return names;
    std::wstring::size_type start = 0;
    for (;;) {
        const auto end = joined.find(L'\n', start);
        names.push_back(joined.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return names;
}

// ---- timed state: the slit's moves and the normalizations' runs --------------------------------
struct Move {
    // One running move. The speed is copied in at the start, so a later change of the speed
    // setting affects the next move and not this one.
    double from = 0, to = 0;
    Clock::SteadyTime start{};
    double speed = 1;
};

// The clock-driven state of one model generation. `moves` is indexed by slit element (empty:
// standing still) and `normalizationEnds` by subsystem 0 to 2, so both indices must be checked
// before they get here.
struct Timed {
    std::uint64_t generation = 0;
    std::array<std::optional<Move>, 2> moves;
    std::array<Clock::SteadyTime, 3> normalizationEnds{};
};

// Guards TheTimed. Settings are read and written while it is held, so the lock order is this one
// first and the settings table inside it; code holding Server::mutex must not call the functions
// below that take it.
std::mutex TimedMutex;
Timed TheTimed;

// Call with TimedMutex held, and don't keep the reference after releasing it. When the model's
// generation has changed, the old moves and normalization runs are dropped without writing their
// targets, so they can't leak into the new state.
Timed& CurrentTimed()
{
    const std::uint64_t generation = EnergyFilterModel::CurrentGeneration();
    if (TheTimed.generation != generation) {
        TheTimed = Timed{};
        TheTimed.generation = generation;
    }
    return TheTimed;
}

// The key of a slit element's field; with an empty field it is the stem that the range object
// completes with Min and Max.
std::string SlitField(std::int32_t element, const char* field) { return "EnergyFilter.QyrSlit." + std::to_string(element) + "." + field; }

// Where a move has got to now; an ended move is written to the table and forgotten (TimedMutex held).
double MovePosition(Timed& timed, std::int32_t element)
{
    // With no move the table's Position is the truth. During a move the table still holds the old
    // value and the position is computed from the clock: from 12.5 to -100 at 50 per second, one
    // second in, gives -37.5.
    auto& move = timed.moves[static_cast<std::size_t>(element)];
    if (!move)
        return Real(SlitField(element, "Position"));
    const double elapsed = std::chrono::duration<double>(Clock::SteadyNow() - move->start).count();
    const double distance = std::abs(move->to - move->from);
    // A clock reading before the start counts as no travel, so the element can't appear behind its
    // starting point.
    const double travelled = std::max(0.0, elapsed) * move->speed;
    // Nothing runs in the background: a move is settled by the first call that looks at it after
    // its arrival. The target is written before the move is dropped, and the result is read back
    // from the table.
    if (travelled >= distance) {
        Write(SlitField(element, "Position"), move->to);
        move.reset();
        return Real(SlitField(element, "Position"));
    }
    // `travelled` has no sign, so the direction comes from comparing the two ends.
    return move->from + (move->to > move->from ? travelled : -travelled);
}

// The moment a move ends: 112.5 units at 50 per second end 2.25 seconds after the start. The test
// on the speed avoids a division by zero.
Clock::SteadyTime Arrival(const Move& move)
{
    const double seconds = move.speed > 0 ? std::abs(move.to - move.from) / move.speed : 0.0;
    return move.start + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
}

// Reading a position can change state, since it settles a move that has arrived. Use this and not
// the Position setting wherever a move may be running.
double ElementPosition(std::int32_t element)
{
    std::lock_guard lock(TimedMutex);
    return MovePosition(CurrentTimed(), element);
}

// Returns at once; the element then travels as the clock advances. The target is taken as given,
// so callers check its range beforehand.
void StartElementMove(std::int32_t element, double target)
{
    std::lock_guard lock(TimedMutex);
    Timed& timed = CurrentTimed();
    // The new move starts from where the element is now, so a move given during another one
    // redirects the element without a jump. This has to be read before the old move is replaced.
    const double from = MovePosition(timed, element);
    const double speed = Real("EnergyFilter.QyrSlit.Speed");
    // A speed of zero or less means an immediate jump, and a move of no length needs no timing. An
    // older move must be cleared here, or it would later overwrite this target when it settles.
    if (speed <= 0 || from == target) {
        timed.moves[static_cast<std::size_t>(element)].reset();
        Write(SlitField(element, "Position"), target);
        return;
    }
    timed.moves[static_cast<std::size_t>(element)] = Move{from, target, Clock::SteadyNow(), speed};
}

// Blocks until the later of the moves running at the time of the call has arrived. After Close
// from the default positions element 0 needs 2.25 seconds and element 1 needs 2, so the wait is
// 2.25.
void WaitForMoves()
{
    // The default time point stands for "no move found" and skips the sleep.
    Clock::SteadyTime last{};
    {
        // The lock covers just the search for the latest arrival. Holding it through the sleep
        // would block position reads and AbortMoves for the whole move.
        std::lock_guard lock(TimedMutex);
        Timed& timed = CurrentTimed();
        for (const auto& move : timed.moves)
            if (move)
                last = std::max(last, Arrival(*move));
    }
    if (last != Clock::SteadyTime{})
        Clock::SleepFor(last - Clock::SteadyNow());
    // The state is fetched again, because the generation or the moves may have changed during the
    // sleep. The two calls are made for their side effect: they write arrived targets to the
    // table.
    std::lock_guard lock(TimedMutex);
    Timed& timed = CurrentTimed();
    MovePosition(timed, 0);
    MovePosition(timed, 1);
}

// Stops both elements where they are.
void AbortMoves()
{
    // One lock for both elements, so that no new move can slip in between stopping the first and
    // the second.
    std::lock_guard lock(TimedMutex);
    Timed& timed = CurrentTimed();
    for (std::int32_t element = 0; element < 2; ++element) {
        // The position must be taken while the move still exists; after the reset MovePosition
        // would return the table's old value. For a standing element this rewrites the value it
        // already has.
        const double now = MovePosition(timed, element);
        timed.moves[static_cast<std::size_t>(element)].reset();
        Write(SlitField(element, "Position"), now);
    }
}

// ---- the undo history ------------------------------------------------------------------------
using Snapshot = std::map<std::string, Value>;
// The kept settings at one moment, by their full names, with the description the caller gave.
struct RestorePoint {
    std::wstring description;
    Snapshot state;
};
// Both lists are stacks with the newest point at the back, and they belong to one model
// generation.
struct History {
    std::uint64_t generation = 0;
    std::vector<RestorePoint> undo, redo;
};
// Guards TheHistory. It is never held together with TimedMutex: snapshots are taken and applied
// outside it.
std::mutex HistoryMutex;
History TheHistory;

// Call with HistoryMutex held. A new generation starts with empty stacks, so a restore point can't
// bring settings of an earlier model into the present one.
History& CurrentHistory()
{
    const std::uint64_t generation = EnergyFilterModel::CurrentGeneration();
    if (TheHistory.generation != generation) {
        TheHistory = History{};
        TheHistory.generation = generation;
    }
    return TheHistory;
}

// The filter's settings a restore point keeps.
bool KeptSetting(const std::string& name)
{
    // Matching is by the start of the name. "EnergyFilter.CoarsePrism" has no dot, so it also
    // takes in CoarsePrismMin and CoarsePrismMax, while "HighTension.Current" leaves the staged
    // Pending index out. The lenses, the Last... records and the normalization counters match no
    // prefix and survive a revert.
    static const char* const prefixes[] = {"EnergyFilter.Multipole.", "EnergyFilter.VirtualMultipole.", "EnergyFilter.CoarsePrism",
                                           "EnergyFilter.QyrSlit.",   "EnergyFilter.HighTension.Current", "EnergyFilter.Property.",
                                           "EnergyFilter.PrismShift"};
    // rfind with position 0 can match nowhere but at the start of the name, which makes it a
    // starts-with test.
    for (const char* prefix : prefixes)
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Has a side effect: taking a snapshot stops a moving slit for good. The abort must come before
// Server::mutex is taken, since it takes TimedMutex and writes settings.
Snapshot TakeSnapshot()
{
    AbortMoves();   // a restore point keeps where the slit is
    Snapshot state;
    auto& server = Server::Instance();
    // Held for the whole walk, because a write from another thread could change the map under the
    // iteration.
    std::lock_guard lock(server.mutex);
    for (const auto& [name, value] : server.settings)
        if (KeptSetting(name))
            state.emplace(name, value);
    return state;
}

// Moves are ended first; a move still running would overwrite the restored Position when it
// settled. Settings absent from the snapshot keep their present values.
void ApplySnapshot(const Snapshot& state)
{
    AbortMoves();
    for (const auto& [name, value] : state)
        Write(name, value);
}

// ---- objects --------------------------------------------------------------------------------
class HighTensionObject final : public ServerObject<QyrLib::IHighTension> {
public:
    using I = QyrLib::IHighTension;
    // Holds just the index into the list. Name and value are read from the settings at each call,
    // so a changed setting shows through objects already handed out.
    explicit HighTensionObject(std::int32_t index) : ServerObject("EnergyFilterHighTension"), m_index(index) {}
    // For StageHighTension, which turns an object given back by a client into its list index.
    std::int32_t Index() const { return m_index; }
    HRESULT GetName(BSTR* out) override
    {
        QYR_SERVER_ENTER(I, 1);
        return PutText(out, Text(Item("HighTension", m_index, "Name")));
    }
    HRESULT GetValue(double* out) override
    {
        QYR_SERVER_ENTER(I, 2);
        return PutOut(out, Real(Item("HighTension", m_index, "Value")));
    }

private:
    std::int32_t m_index;
};

// A list of `Entry` objects over "EnergyFilter.<list>.Count" entries (the count handed out raw);
// the item and count methods at `itemPosition` and `itemPosition + 1`.
template <typename List, typename Entry, int ItemPosition>
class EntryList : public ServerObject<List> {
public:
    // The pointer is kept, not the text, so `list` must outlive the object; the lists here pass
    // string literals.
    EntryList(const char* kind, const char* list) : ServerObject<List>(kind), m_list(list) {}
    HRESULT GetItem(std::int32_t index, IUnknown** out) override
    {
        // `this->template` is needed because the base class depends on the template parameter, and
        // the compiler would otherwise not read Getter as a member template.
        return this->template Getter<List>(out, ItemPosition, [this, index](IUnknown** o) {
            // The count is read at each call, so changing the list's Count setting moves the limit
            // for lists already handed out.
            if (index < 0 || index >= Count(m_list))
                return Refuse(L"The index is outside the list.");
            return HandOut<Entry>(o, index);
        });
    }
    HRESULT GetCount(std::int32_t* out) override
    {
        // The entry check comes before `out` is looked at, so its failure wins over E_POINTER.
        if (const HRESULT entered = this->Enter(__uuidof(List), ItemPosition + 1); FAILED(entered))
            return entered;
        return PutOut(out, Count(m_list));
    }

private:
    const char* m_list;
};

// Unused methods take up positions too. The digits in their names count from the three IUnknown
// methods, so slot 3 is position 1: ListUnused3 to ListUnused7 fill positions 1 to 5, and the item
// method follows at 6.
#define QYR_UNUSED_SLOT(name) \
    HRESULT name() override { return ServerNotImplemented(); }

class HighTensionList final : public EntryList<QyrLib::IHighTensionList, HighTensionObject, 6> {
public:
    HighTensionList() : EntryList("EnergyFilterHighTensionList", "HighTension") {}
    QYR_UNUSED_SLOT(ListUnused3)
    QYR_UNUSED_SLOT(ListUnused4)
    QYR_UNUSED_SLOT(ListUnused5)
    QYR_UNUSED_SLOT(ListUnused6)
    QYR_UNUSED_SLOT(ListUnused7)
};

// The settings supported at one high tension: that high tension and the filter's magnification and
// dispersion lists.
class SupportedSettingsObject final : public ServerObject<QyrLib::ISupportedSettings> {
public:
    using I = QyrLib::ISupportedSettings;
    // The index is that of a high tension. The magnification and dispersion lists don't depend on
    // it, so they are the same for each entry.
    explicit SupportedSettingsObject(std::int32_t index) : ServerObject("EnergyFilterSupportedSettings"), m_index(index) {}
    HRESULT GetHighTension(IUnknown** out) override
    {
        return Getter<I>(out, 1, [this](IUnknown** o) { return HandOut<HighTensionObject>(o, m_index); });
    }
    HRESULT GetMagnifications(IUnknown** out) override
    {
        return Getter<I>(out, 2, [](IUnknown** o) { return HandOutEnergyFilterList(o, "Magnification"); });
    }
    HRESULT GetDispersions(IUnknown** out) override
    {
        return Getter<I>(out, 3, [](IUnknown** o) { return HandOutEnergyFilterList(o, "Dispersion"); });
    }

private:
    std::int32_t m_index;
};

class SupportedSettingsList final : public EntryList<QyrLib::ISupportedSettingsList, SupportedSettingsObject, 2> {
public:
    // Counts over the "HighTension" list, which gives one entry of supported settings per high
    // tension: three with the defaults.
    SupportedSettingsList() : EntryList("EnergyFilterSupportedSettingsList", "HighTension") {}
    QYR_UNUSED_SLOT(SettingsUnused3)
};

class MultipoleObject final : public ServerObject<QyrLib::IMultipole> {
public:
    using I = QyrLib::IMultipole;
    // Like the other entries it holds an index and no values, so two objects for the same
    // multipole see each other's writes.
    explicit MultipoleObject(std::int32_t index) : ServerObject("EnergyFilterMultipole"), m_index(index) {}
    QYR_UNUSED_SLOT(MultipoleUnused3)
    QYR_UNUSED_SLOT(MultipoleUnused4)
    QYR_UNUSED_SLOT(MultipoleUnused5)
    QYR_UNUSED_SLOT(MultipoleUnused6)
    HRESULT GetId(QyrLib::_tagEFMultipoleId* out) override
    {
        QYR_SERVER_ENTER(I, 5);
        // The setting is a plain integer and is cast unchecked, so a number outside the enum
        // reaches the client as it is.
        return PutOut(out, static_cast<QyrLib::_tagEFMultipoleId>(Int(Field("Id"))));
    }
    HRESULT GetPosition(QyrLib::_tagEFMultipolePosition* out) override
    {
        QYR_SERVER_ENTER(I, 6);
        return PutOut(out, static_cast<QyrLib::_tagEFMultipolePosition>(Int(Field("Position"))));
    }
    HRESULT GetType(QyrLib::_tagEFMultipoleType* out) override
    {
        QYR_SERVER_ENTER(I, 7);
        return PutOut(out, static_cast<QyrLib::_tagEFMultipoleType>(Int(Field("Type"))));
    }
    HRESULT GetRange(IUnknown** out) override
    {
        return Getter<I>(out, 8, [this](IUnknown** o) { return HandOutEnergyFilterRange(o, Field("")); });
    }
    HRESULT GetResolution(double* out) override
    {
        QYR_SERVER_ENTER(I, 9);
        return PutOut(out, Real(Field("Resolution")));
    }
    HRESULT GetValue(double* out) override
    {
        QYR_SERVER_ENTER(I, 10);
        return PutOut(out, Real(Field("Value")));
    }
    HRESULT SetValue(double value) override
    {
        QYR_SERVER_ENTER(I, 11);
        return SetChecked(value);
    }
    HRESULT GetOffset(double* out) override
    {
        QYR_SERVER_ENTER(I, 12);
        return PutOut(out, Real(Field("Offset")));
    }
    HRESULT SetOffset(double value) override
    {
        QYR_SERVER_ENTER(I, 13);
        // The offset passes the general value check but is not held to Min and Max, which bound
        // the value alone.
        if (const HRESULT hr = CheckTarget(value, L"The multipole offset"); FAILED(hr))
            return hr;
        Write(Field("Offset"), value);
        return S_OK;
    }
    HRESULT Learn(double delta, IUnknown* result) override
    {
        QYR_SERVER_ENTER(I, 14);
        // The change is relative and goes through the same checks as SetValue. Multipole 1 stands
        // at 1.5 with a maximum of 10, so a delta of 2 gives 3.5 and a delta of 9 is refused. A
        // refusal leaves both the value and the recorded result as they were.
        if (const HRESULT hr = SetChecked(Real(Field("Value")) + delta); FAILED(hr))
            return hr;
        Write(Field("LearnedResult"), MeasurementResultText(result));
        return S_OK;
    }

private:
    // Field("") is the range's stem "EnergyFilter.Multipole.<i>." (its Min and Max follow).
    std::string Field(const char* field) const { return Item("Multipole", m_index, field); }
    // Shared by SetValue and Learn. Nothing is written unless both checks pass.
    HRESULT SetChecked(double value)
    {
        if (const HRESULT hr = CheckTarget(value, L"The multipole value"); FAILED(hr))
            return hr;
        // Both bounds are allowed values. The negated form matters: comparisons with NaN are
        // false, so NaN is refused here, which `value < min || value > max` would let through.
        if (!(value >= Real(Field("Min")) && value <= Real(Field("Max"))))
            return Refuse(L"The multipole value is outside its range.");
        Write(Field("Value"), value);
        return S_OK;
    }
    std::int32_t m_index;
};

class MultipoleList final : public EntryList<QyrLib::IMultipoleList, MultipoleObject, 6> {
public:
    MultipoleList() : EntryList("EnergyFilterMultipoleList", "Multipole") {}
    QYR_UNUSED_SLOT(ListUnused3)
    QYR_UNUSED_SLOT(ListUnused4)
    QYR_UNUSED_SLOT(ListUnused5)
    QYR_UNUSED_SLOT(ListUnused6)
    QYR_UNUSED_SLOT(ListUnused7)
};

class VirtualMultipoleObject final : public ServerObject<QyrLib::IVirtualMultipole> {
public:
    using I = QyrLib::IVirtualMultipole;
    explicit VirtualMultipoleObject(std::int32_t index) : ServerObject("EnergyFilterVirtualMultipole"), m_index(index) {}
    HRESULT GetId(QyrLib::EFVirtualMultipoleId* out) override
    {
        QYR_SERVER_ENTER(I, 1);
        return PutOut(out, static_cast<QyrLib::EFVirtualMultipoleId>(Int(Item("VirtualMultipole", m_index, "Id"))));
    }
    HRESULT Learn(double delta, IUnknown* result) override
    {
        QYR_SERVER_ENTER(I, 2);
        // Here the delta itself is checked, not the sum, since Learned has no range.
        if (const HRESULT hr = CheckTarget(delta, L"The learned change"); FAILED(hr))
            return hr;
        const std::string learned = Item("VirtualMultipole", m_index, "Learned");
        // Changes add up over calls: learning 0.25 twice leaves 0.5. The result text, in contrast,
        // keeps just the latest one.
        Write(learned, Real(learned) + delta);
        Write(Item("VirtualMultipole", m_index, "LearnedResult"), MeasurementResultText(result));
        return S_OK;
    }

private:
    std::int32_t m_index;
};

class VirtualMultipoleList final : public EntryList<QyrLib::IVirtualMultipoleList, VirtualMultipoleObject, 2> {
public:
    VirtualMultipoleList() : EntryList("EnergyFilterVirtualMultipoleList", "VirtualMultipole") {}
    QYR_UNUSED_SLOT(SettingsUnused3)
};

class CoarsePrismAlignmentObject final : public ServerObject<QyrLib::ICoarsePrismAlignment> {
public:
    using I = QyrLib::ICoarsePrismAlignment;
    CoarsePrismAlignmentObject() : ServerObject("EnergyFilterCoarsePrismAlignment") {}
    QYR_UNUSED_SLOT(CoarseUnused3)
    QYR_UNUSED_SLOT(CoarseUnused4)
    QYR_UNUSED_SLOT(CoarseUnused5)
    QYR_UNUSED_SLOT(CoarseUnused6)
    HRESULT GetRange(IUnknown** out) override
    {
        // The stem has no trailing dot, because the bounds are named CoarsePrismMin and
        // CoarsePrismMax, unlike the multipoles' "<i>.Min" and "<i>.Max".
        return Getter<I>(out, 5, [](IUnknown** o) { return HandOutEnergyFilterRange(o, "EnergyFilter.CoarsePrism"); });
    }
    HRESULT GetValue(double* out) override
    {
        QYR_SERVER_ENTER(I, 6);
        return PutOut(out, Real("EnergyFilter.CoarsePrism"));
    }
    HRESULT SetValue(double value) override
    {
        QYR_SERVER_ENTER(I, 7);
        if (const HRESULT hr = CheckTarget(value, L"The coarse prism alignment"); FAILED(hr))
            return hr;
        // Inclusive bounds, read at each call; written negated so that NaN is refused too.
        if (!(value >= Real("EnergyFilter.CoarsePrismMin") && value <= Real("EnergyFilter.CoarsePrismMax")))
            return Refuse(L"The coarse prism alignment is outside its range.");
        Write("EnergyFilter.CoarsePrism", value);
        return S_OK;
    }
};

// The normalization of one server subsystem: a start runs it for "EnergyFilter.Normalization.Seconds"
// of the clock; a wait blocks until the run ends (at once when none runs).
class NormalizationObject final : public ServerObject<QyrLib::INormalization> {
public:
    using I = QyrLib::INormalization;
    // The subsystem is used unchecked as an index into three end times; HandOutNormalization
    // admits 0 to 2 only.
    explicit NormalizationObject(std::int32_t subsystem) : ServerObject("EnergyFilterNormalization"), m_subsystem(subsystem) {}
    HRESULT GetOpticalSubsystem(std::int32_t* out) override
    {
        QYR_SERVER_ENTER(I, 1);
        return PutOut(out, m_subsystem);
    }
    HRESULT Start() override
    {
        QYR_SERVER_ENTER(I, 2);
        // A negative duration setting counts as zero, so the run ends as soon as it starts.
        const double seconds = std::max(0.0, Real("EnergyFilter.Normalization.Seconds"));
        const std::string started = "EnergyFilter.Normalization." + std::to_string(m_subsystem) + ".Started";
        // Counts the starts per subsystem; Wait and the end of a run leave the number alone.
        Write(started, Int(started) + 1);
        std::lock_guard lock(TimedMutex);
        // A new start replaces the end time and does not add to it: with 2 seconds, starts at 0
        // and at 1 end at 3, not at 4.
        CurrentTimed().normalizationEnds[static_cast<std::size_t>(m_subsystem)] =
            Clock::SteadyNow() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
        return S_OK;
    }
    HRESULT Wait() override
    {
        QYR_SERVER_ENTER(I, 3);
        Clock::SteadyTime end;
        {
            // The end is copied and the lock released before sleeping, so other slit and
            // normalization calls go on. A restart during the sleep does not lengthen this wait.
            std::lock_guard lock(TimedMutex);
            end = CurrentTimed().normalizationEnds[static_cast<std::size_t>(m_subsystem)];
        }
        Clock::SleepFor(end - Clock::SteadyNow());
        return S_OK;
    }

private:
    std::int32_t m_subsystem;
};

// The slit service, on both interfaces. Element 0 for selector 0, element 1 for any other.
class SlitObject final : public ServerObject<QyrLib::IQyrSlit, QyrLib::IQyrSlitEarlier> {
public:
    using Current = QyrLib::IQyrSlit;
    using Earlier = QyrLib::IQyrSlitEarlier;
    // Both interfaces work on the same elements through the shared helpers at the end of the
    // class. The earlier one has no Close, so its positions from GetRange on are one lower than
    // the current one's.
    SlitObject() : ServerObject("EnergyFilterQyrSlit") {}

    HRESULT StartMove(std::int32_t element, double position) override
    {
        QYR_SERVER_ENTER(Current, 1);
        return Start(element, position);
    }
    HRESULT AbortMove() override
    {
        QYR_SERVER_ENTER(Current, 2);
        AbortMoves();
        return S_OK;
    }
    HRESULT WaitForMove() override
    {
        QYR_SERVER_ENTER(Current, 3);
        WaitForMoves();
        return S_OK;
    }
    HRESULT Close() override
    {
        QYR_SERVER_ENTER(Current, 4);
        // Starts both elements and returns before they arrive; WaitForMove waits for them. The
        // targets come from the settings and skip the range check that StartMove makes.
        StartElementMove(0, Real(SlitField(0, "Closed")));
        StartElementMove(1, Real(SlitField(1, "Closed")));
        return S_OK;
    }
    // The helpers get the interface id and position as arguments, because each serves two methods
    // and the entry check must know which one was called.
    HRESULT GetRange(std::int32_t element, IUnknown** out) override { return Range(out, element, __uuidof(Current), 5); }
    HRESULT GetPosition(std::int32_t element, double* out) override { return Position(out, element, __uuidof(Current), 6); }
    HRESULT GetPositionZeroEnergy(std::int32_t element, double* out) override
    {
        return Read(out, element, "ZeroEnergy", __uuidof(Current), 7);
    }
    HRESULT SetPositionZeroEnergy(std::int32_t element, double value) override
    {
        return Store(element, "ZeroEnergy", value, __uuidof(Current), 8);
    }
    HRESULT GetEnergyConversionFactor(std::int32_t element, double* out) override
    {
        return Read(out, element, "Factor", __uuidof(Current), 9);
    }
    HRESULT SetEnergyConversionFactor(std::int32_t element, double value) override
    {
        return Store(element, "Factor", value, __uuidof(Current), 10);
    }

    HRESULT EarlierStartMove(std::int32_t element, double position) override
    {
        QYR_SERVER_ENTER(Earlier, 1);
        return Start(element, position);
    }
    HRESULT EarlierAbortMove() override
    {
        QYR_SERVER_ENTER(Earlier, 2);
        AbortMoves();
        return S_OK;
    }
    HRESULT EarlierWaitForMove() override
    {
        QYR_SERVER_ENTER(Earlier, 3);
        WaitForMoves();
        return S_OK;
    }
    HRESULT EarlierGetRange(std::int32_t element, IUnknown** out) override { return Range(out, element, __uuidof(Earlier), 4); }
    HRESULT EarlierGetPosition(std::int32_t element, double* out) override { return Position(out, element, __uuidof(Earlier), 5); }
    HRESULT EarlierGetPositionZeroEnergy(std::int32_t element, double* out) override
    {
        return Read(out, element, "ZeroEnergy", __uuidof(Earlier), 6);
    }
    HRESULT EarlierSetPositionZeroEnergy(std::int32_t element, double value) override
    {
        return Store(element, "ZeroEnergy", value, __uuidof(Earlier), 7);
    }
    HRESULT EarlierGetEnergyConversionFactor(std::int32_t element, double* out) override
    {
        return Read(out, element, "Factor", __uuidof(Earlier), 8);
    }
    HRESULT EarlierSetEnergyConversionFactor(std::int32_t element, double value) override
    {
        return Store(element, "Factor", value, __uuidof(Earlier), 9);
    }

private:
    // Any selector but 0 and 1 is refused. The element later indexes the two-entry array of moves
    // and forms setting names, so this check must come before either.
    static HRESULT CheckElement(std::int32_t element)
    {
        return element == 0 || element == 1 ? S_OK : Refuse(L"The slit has elements 0 and 1 only.");
    }
    // The order is element, value, range: the range lookup needs a valid element to form its key.
    // A refused call leaves a running move untouched.
    static HRESULT Start(std::int32_t element, double position)
    {
        if (const HRESULT hr = CheckElement(element); FAILED(hr))
            return hr;
        if (const HRESULT hr = CheckTarget(position, L"The slit position"); FAILED(hr))
            return hr;
        if (!(position >= Real(SlitField(element, "Min")) && position <= Real(SlitField(element, "Max"))))
            return Refuse(L"The slit position is outside its range.");
        StartElementMove(element, position);
        return S_OK;
    }
    HRESULT Range(IUnknown** out, std::int32_t element, const IID& iid, int position)
    {
        if (const HRESULT entered = Enter(iid, position); FAILED(entered))
            return entered;
        // `*out` is cleared before the selector is checked, so a refused call leaves the caller a
        // null pointer and not a stale one.
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (const HRESULT hr = CheckElement(element); FAILED(hr))
            return hr;
        // When a null result is set for this method, the call succeeds with a null object.
        return NullResult(iid, position) ? S_OK : HandOutEnergyFilterRange(out, SlitField(element, ""));
    }
    HRESULT Position(double* out, std::int32_t element, const IID& iid, int position)
    {
        if (const HRESULT entered = Enter(iid, position); FAILED(entered))
            return entered;
        if (const HRESULT hr = CheckElement(element); FAILED(hr))
            return hr;
        // Goes through the timed state, since the Position setting lags behind while the element
        // moves.
        return PutOut(out, ElementPosition(element));
    }
    // For fields that no move changes, which can be read straight from the settings.
    HRESULT Read(double* out, std::int32_t element, const char* field, const IID& iid, int position)
    {
        if (const HRESULT entered = Enter(iid, position); FAILED(entered))
            return entered;
        if (const HRESULT hr = CheckElement(element); FAILED(hr))
            return hr;
        return PutOut(out, Real(SlitField(element, field)));
    }
    // Used for ZeroEnergy and Factor. They have no Min or Max of their own, so the general value
    // check is the only one, and they take effect at the next computation of the window.
    HRESULT Store(std::int32_t element, const char* field, double value, const IID& iid, int position)
    {
        if (const HRESULT entered = Enter(iid, position); FAILED(entered))
            return entered;
        if (const HRESULT hr = CheckElement(element); FAILED(hr))
            return hr;
        if (const HRESULT hr = CheckTarget(value, L"The slit element value"); FAILED(hr))
            return hr;
        Write(SlitField(element, field), value);
        return S_OK;
    }
};

class GatanLensObject final : public ServerObject<GatanLib::IGatanLens> {
public:
    using I = GatanLib::IGatanLens;
    explicit GatanLensObject(std::int32_t index) : ServerObject("GatanLens"), m_index(index) {}
    QYR_UNUSED_SLOT(LensUnused3)
    QYR_UNUSED_SLOT(LensUnused4)
    QYR_UNUSED_SLOT(LensUnused5)
    QYR_UNUSED_SLOT(LensUnused6)
    QYR_UNUSED_SLOT(LensUnused8)
    QYR_UNUSED_SLOT(LensUnused9)
    HRESULT GetType(GatanLib::_tagGatanEnergyFilterLensType* out) override
    {
        QYR_SERVER_ENTER(I, 5);
        return PutOut(out, static_cast<GatanLib::_tagGatanEnergyFilterLensType>(Int(Item("GatanLens", m_index, "Type"))));
    }
    HRESULT GetValue(double* out) override
    {
        QYR_SERVER_ENTER(I, 8);
        return PutOut(out, Real(Item("GatanLens", m_index, "Value")));
    }
    HRESULT SetValue(double value) override
    {
        QYR_SERVER_ENTER(I, 9);
        // No range is kept for lenses, so any value that passes the general check is stored.
        if (const HRESULT hr = CheckTarget(value, L"The lens value"); FAILED(hr))
            return hr;
        Write(Item("GatanLens", m_index, "Value"), value);
        return S_OK;
    }

private:
    std::int32_t m_index;
};

class GatanLensList final : public EntryList<GatanLib::IGatanLensList, GatanLensObject, 6> {
public:
    GatanLensList() : EntryList("GatanLensList", "GatanLens") {}
    QYR_UNUSED_SLOT(ListUnused3)
    QYR_UNUSED_SLOT(ListUnused4)
    QYR_UNUSED_SLOT(ListUnused5)
    QYR_UNUSED_SLOT(ListUnused6)
    QYR_UNUSED_SLOT(ListUnused7)
};

#undef QYR_UNUSED_SLOT

// The index of a tuning or correction name in its list; -1 when unknown.
std::int32_t NameIndex(const char* list, BSTR name)
{
    // The whole name must match, case included. The list is split at each call, so a changed list
    // setting counts at once. A null name is treated as empty and is normally not found.
    const auto names = SplitNames(Text(std::string("EnergyFilter.") + list));
    const auto it = std::find(names.begin(), names.end(), Wide(name));
    return it == names.end() ? -1 : static_cast<std::int32_t>(it - names.begin());
}

// Adds `delta` to the value of multipole `index` (modulo the list's length).
void ShiftMultipole(std::int32_t index, double delta)
{
    // An empty list is left alone, as the modulo below would divide by zero. The callers still
    // record the tuning or correction as done.
    const std::int32_t count = Count("Multipole");
    if (count <= 0)
        return;
    // The modulo lets a name list be longer than the multipole list: with seven multipoles,
    // correction index 7 lands on multipole 0.
    const std::string value = Item("Multipole", index % count, "Value");
    Write(value, Real(value) + delta);
}

} // namespace QyrFilterObjectsDetail

using namespace QyrFilterObjectsDetail;

// Sets the start values and, through them, each setting's type. Integers must be std::int32_t and
// texts std::wstring for the typed readers to find them; an entry already in the map is replaced.
void AddDefaults(std::map<std::string, Value>& settings)
{
    const auto put = [&](const std::string& name, Value value) { settings["EnergyFilter." + name] = std::move(value); };
    const struct {
        const wchar_t* name;
        double value;
    } highTensions[] = {{L"80 kV", 80000.0}, {L"200 kV", 200000.0}, {L"300 kV", 300000.0}};
    // Serves as the running index and, after the loop, as the count.
    std::int32_t n = 0;
    for (const auto& row : highTensions) {
        put("HighTension." + std::to_string(n) + ".Name", std::wstring(row.name));
        put("HighTension." + std::to_string(n) + ".Value", row.value);
        ++n;
    }
    put("HighTension.Count", n);
    // An index into the three rows above, so the default is 300 kV.
    put("HighTension.Current", std::int32_t{2});
    // -1 means that no high tension is staged.
    put("HighTension.Pending", std::int32_t{-1});

    // Server ids, positions (0 entrance, 1 exit side) and types; neither 54 nor 62 is present, so
    // the filter is of type 1.
    const struct {
        std::int32_t id, position, type;
        double value, minimum, maximum, resolution;
    } multipoles[] = {{0, 0, 0, 0.0, -10.0, 10.0, 0.001},   {7, 0, 1, 1.5, -10.0, 10.0, 0.001},  {8, 0, 2, -0.5, -5.0, 5.0, 0.0005},
                      {20, 1, 3, 0.25, -5.0, 5.0, 0.0005},  {33, 1, 4, 0.0, -2.0, 2.0, 0.0001},  {70, 1, 5, 0.0, -2.0, 2.0, 0.0001},
                      {94, 1, 6, 0.125, -1.0, 1.0, 0.0001}};
    n = 0;
    for (const auto& row : multipoles) {
        const std::string stem = "Multipole." + std::to_string(n) + ".";
        put(stem + "Id", row.id);
        put(stem + "Position", row.position);
        put(stem + "Type", row.type);
        put(stem + "Value", row.value);
        put(stem + "Offset", 0.0);
        put(stem + "Min", row.minimum);
        put(stem + "Max", row.maximum);
        put(stem + "Resolution", row.resolution);
        put(stem + "LearnedResult", std::wstring());
        ++n;
    }
    // Taken from the loop, so a row added to the table is counted by itself. The list objects and
    // ShiftMultipole rely on it.
    put("Multipole.Count", n);
    for (n = 0; n < 4; ++n) {
        put("VirtualMultipole." + std::to_string(n) + ".Id", n);
        put("VirtualMultipole." + std::to_string(n) + ".Learned", 0.0);
        put("VirtualMultipole." + std::to_string(n) + ".LearnedResult", std::wstring());
    }
    // Must equal the loop's limit above; a larger count would hand out entries that have no
    // settings.
    put("VirtualMultipole.Count", std::int32_t{4});

    put("CoarsePrism", 0.0);
    put("CoarsePrismMin", -100.0);
    put("CoarsePrismMax", 100.0);
    put("Normalization.Seconds", 2.0);
    // One counter for each subsystem; the number has to agree with the size of
    // Timed::normalizationEnds and the limit in HandOutNormalization.
    for (n = 0; n < 3; ++n)
        put("Normalization." + std::to_string(n) + ".Started", std::int32_t{0});

    // The order has a meaning: a name's place in its list picks the multipole that Tune or Correct
    // shifts. Reordering changes which one that is.
    put("Tunings", std::wstring(L"ZeroLossPeak\nIsochromaticity\nMagnification\nDispersion"));
    put("Corrections", std::wstring(L"AAT_ESI_Y03\nAAT_ESI_Y03_PreAlign\nAAT_ESI_Order1Distortions\nAAT_ESI_Order1Distortionz\n"
                                    L"AAT_ESI_Order2Distortions_intrinsic\nAAT_ESI_Order2Distortions_intrinsic_PreAlign\n"
                                    L"AAT_R_ESI_Y03_PreAlign\nAAT_R_ESI_Order1Distortions"));
    put("NamesArrayForm", std::int32_t{0});
    put("LastTune", std::wstring());
    put("LastTuneValue", 0.0);
    put("LastCorrection", std::wstring());
    put("LastCorrectionValue", 0.0);
    put("LastCorrectionResult", std::wstring());

    put("ApertureAirPressure", std::int32_t{0});
    // The names are a text setting among real-valued ones under the same prefix, so the property
    // methods have to exclude it.
    put("Property.Names", std::wstring(L"PrismTemperature\nLensCurrentLimit"));
    put("Property.PrismTemperature", 22.5);
    put("Property.LensCurrentLimit", 3.0);

    // The slit elements: element 0 shifts the window, element 1 is the far blade, standing at the
    // facade's window edge at its reference position (100), opened clear of the spectrum at 0.
    const struct {
        double position, minimum, maximum, zeroEnergy, factor, closed;
    } elements[] = {{12.5, -100.0, 100.0, 12.5, 1.0, -100.0}, {100.0, 0.0, 200.0, 0.0, 1.0, 200.0}};
    n = 0;
    for (const auto& row : elements) {
        const std::string stem = "QyrSlit." + std::to_string(n) + ".";
        put(stem + "Position", row.position);
        put(stem + "Min", row.minimum);
        put(stem + "Max", row.maximum);
        put(stem + "ZeroEnergy", row.zeroEnergy);
        put(stem + "Factor", row.factor);
        put(stem + "Closed", row.closed);
        ++n;
    }
    // Element 1 alone has a reference position; SlitFarBladeOpening measures from it.
    put("QyrSlit.1.Reference", 100.0);
    // In position units per second of the server's clock; zero would make moves immediate.
    put("QyrSlit.Speed", 50.0);

    const double lenses[] = {1.25, 0.5, -0.75, 2.0, 0.0, 0.1, 3.5, -1.0};
    for (n = 0; n < 8; ++n) {
        put("GatanLens." + std::to_string(n) + ".Type", n);
        put("GatanLens." + std::to_string(n) + ".Value", lenses[n]);
    }
    // Has to match the loop above and the number of values in `lenses`.
    put("GatanLens.Count", std::int32_t{8});
    put("GatanAutoNormalize", std::int32_t{0});
}

HRESULT HandOutHighTensionList(IUnknown** out) { return HandOut<HighTensionList>(out); }

HRESULT HandOutHighTension(IUnknown** out)
{
    const std::int32_t current = Int("EnergyFilter.HighTension.Current");
    // An index outside the list means that there is no current high tension: the call succeeds and
    // leaves `*out` as the caller prepared it.
    if (current < 0 || current >= Count("HighTension"))
        return S_OK;
    return HandOut<HighTensionObject>(out, current);
}

HRESULT StageHighTension(IUnknown* given)
{
    ATL::CComPtr<QyrLib::IHighTension> typed;
    // A null or foreign object leaves `typed` null, which the check below refuses. The smart
    // pointer releases the reference on return.
    if (given)
        given->QueryInterface(__uuidof(QyrLib::IHighTension), reinterpret_cast<void**>(&typed));
    // Supporting the interface is not enough, because the index is known only to this server's own
    // class.
    auto* object = typed ? dynamic_cast<HighTensionObject*>(typed.p) : nullptr;
    if (!object)
        return Refuse(L"The object is not a high tension of the filter.");
    // Just the index is kept, so the client may release the object. Nothing changes for readers
    // until ApplyHighTension, and staging again replaces the earlier choice.
    Write("EnergyFilter.HighTension.Pending", object->Index());
    return S_OK;
}

HRESULT ApplyHighTension()
{
    // Commits the staged index and clears it, so a second call changes nothing. With nothing
    // staged it succeeds as well.
    const std::int32_t pending = Int("EnergyFilter.HighTension.Pending");
    if (pending >= 0)
        Write("EnergyFilter.HighTension.Current", pending);
    Write("EnergyFilter.HighTension.Pending", std::int32_t{-1});
    return S_OK;
}

HRESULT HandOutSupportedSettings(IUnknown** out) { return HandOut<SupportedSettingsList>(out); }
HRESULT HandOutMultipoles(IUnknown** out) { return HandOut<MultipoleList>(out); }
HRESULT HandOutVirtualMultipoles(IUnknown** out) { return HandOut<VirtualMultipoleList>(out); }
HRESULT HandOutSlit(IUnknown** out) { return HandOut<SlitObject>(out); }
HRESULT HandOutCoarsePrismAlignment(IUnknown** out) { return HandOut<CoarsePrismAlignmentObject>(out); }

HRESULT HandOutNormalization(std::int32_t serverSubsystem, IUnknown** out)
{
    // Keeps the subsystem a valid index for the normalization's end times.
    if (serverSubsystem < 0 || serverSubsystem > 2)
        return Refuse(L"The filter has optical subsystems 0 to 2 only.");
    return HandOut<NormalizationObject>(out, serverSubsystem);
}

// Forms: 0 one-dimensional VT_BSTR, 1 two-dimensional, 2 of VT_I4 elements, 3 null.
HRESULT Names(SAFEARRAY** out, const char* list)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Lets a test choose the shape of the answer, so that clients can be tried against forms they
    // don't expect.
    const std::int32_t form = Int("EnergyFilter.NamesArrayForm");
    if (form == 3)
        return S_OK;
    const auto names = SplitNames(Text(std::string("EnergyFilter.") + list));
    // The second dimension has length 1 and counts in form 1 only; the one-dimensional forms use
    // just the first entry. An empty list gives an array of length zero.
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(names.size()), 0}, {1, 0}};
    SAFEARRAY* array = SafeArrayCreate(form == 2 ? VT_I4 : VT_BSTR, form == 1 ? 2 : 1, bounds);
    if (!array)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < names.size(); ++i) {
        LONG index[2] = {static_cast<LONG>(i), 0};
        if (form == 2) {
            // Form 2 keeps the length but fills in the names' indices 0, 1, 2 and so on.
            std::int32_t number = static_cast<std::int32_t>(i);
            SafeArrayPutElement(array, index, &number);
        } else {
            BSTR text = SysAllocStringLen(names[i].data(), static_cast<UINT>(names[i].size()));
            // A BSTR is passed as the pointer itself, whereas the integer above is passed by
            // address. The array stores its own copy of the string, so this one is freed here.
            SafeArrayPutElement(array, index, text);
            SysFreeString(text);
        }
    }
    *out = array;
    return S_OK;
}

HRESULT Tune(BSTR name, double value)
{
    // The name and the value are both checked before anything is written. "Isochromaticity" has
    // index 1, so a value of 0.5 takes multipole 1 from its default 1.5 to 2.0.
    const std::int32_t index = NameIndex("Tunings", name);
    if (index < 0)
        return Refuse(L"Unknown tuning: " + Wide(name));
    if (const HRESULT hr = CheckTarget(value, L"The tuning value"); FAILED(hr))
        return hr;
    ShiftMultipole(index, value);
    Write("EnergyFilter.LastTune", Wide(name));
    Write("EnergyFilter.LastTuneValue", value);
    return S_OK;
}

HRESULT Correct(BSTR name, IUnknown* result, double value)
{
    const std::int32_t index = NameIndex("Corrections", name);
    if (index < 0)
        return Refuse(L"Unknown correction: " + Wide(name));
    if (const HRESULT hr = CheckTarget(value, L"The correction value"); FAILED(hr))
        return hr;
    // The value is a change added to the multipole, not a new setting. The eighth default name has
    // index 7 and wraps round to multipole 0.
    ShiftMultipole(index, value);
    Write("EnergyFilter.LastCorrection", Wide(name));
    Write("EnergyFilter.LastCorrectionValue", value);
    Write("EnergyFilter.LastCorrectionResult", MeasurementResultText(result));
    return S_OK;
}

HRESULT CreateRestorePoint(BSTR description)
{
    // Taken before HistoryMutex, because it stops the slit and takes the other locks.
    Snapshot state = TakeSnapshot();
    std::lock_guard lock(HistoryMutex);
    History& history = CurrentHistory();
    history.undo.push_back({Wide(description), std::move(state)});
    // A new restore point starts a new line of history, so the states undone before it can no
    // longer be redone.
    history.redo.clear();
    return S_OK;
}

HRESULT Revert()
{
    RestorePoint point;
    {
        std::lock_guard lock(HistoryMutex);
        History& history = CurrentHistory();
        if (history.undo.empty())
            return Refuse(L"There is no restore point.");
        // The point is moved out and the lock released before any settings are touched. A second
        // Revert at the same time therefore gets the next older point, not this one.
        point = std::move(history.undo.back());
        history.undo.pop_back();
    }
    // The state being left must be captured before it is overwritten. With a value of 1 at the
    // point and 2 now, Revert restores 1 and keeps 2 for Redo under the same description.
    Snapshot present = TakeSnapshot();
    ApplySnapshot(point.state);
    std::lock_guard lock(HistoryMutex);
    // The history is fetched anew, as its generation may have changed since the lock was released.
    CurrentHistory().redo.push_back({point.description, std::move(present)});
    return S_OK;
}

HRESULT Redo()
{
    RestorePoint point;
    {
        std::lock_guard lock(HistoryMutex);
        History& history = CurrentHistory();
        if (history.redo.empty())
            return Refuse(L"There is no redo restore point.");
        point = std::move(history.redo.back());
        history.redo.pop_back();
    }
    // The mirror of Revert: the present state goes back to the undo stack, so the two can be
    // alternated without losing either state. Redo does not clear the remaining redo points.
    Snapshot present = TakeSnapshot();
    ApplySnapshot(point.state);
    std::lock_guard lock(HistoryMutex);
    CurrentHistory().undo.push_back({point.description, std::move(present)});
    return S_OK;
}

HRESULT ClearHistory()
{
    // Forgets the stored states only; the filter's present settings stay.
    std::lock_guard lock(HistoryMutex);
    History& history = CurrentHistory();
    history.undo.clear();
    history.redo.clear();
    return S_OK;
}

HRESULT RestorePointEnabled(VARIANT_BOOL* out, bool redo)
{
    std::lock_guard lock(HistoryMutex);
    History& history = CurrentHistory();
    // Tells whether Revert, or with `redo` Redo, would find a point to restore.
    return PutOut<VARIANT_BOOL>(out, (redo ? history.redo : history.undo).empty() ? VARIANT_FALSE : VARIANT_TRUE);
}

HRESULT LastDescription(BSTR* out, bool redo)
{
    // Copied under the lock, so the string can be allocated after it is released. An empty stack
    // gives an empty text, hence a null BSTR and S_OK, not an error.
    std::wstring text;
    {
        std::lock_guard lock(HistoryMutex);
        History& history = CurrentHistory();
        const auto& points = redo ? history.redo : history.undo;
        if (!points.empty())
            text = points.back().description;
    }
    return PutText(out, text);
}

HRESULT GetProperty(BSTR name, double* out)
{
    const std::string setting = "EnergyFilter.Property." + Win32Text::ToUtf8(Wide(name));
    // "Names" exists under the prefix but holds text, so reading it as a real would throw. Has()
    // then stops names that were never defined; the match is case-sensitive.
    if (Wide(name).empty() || Wide(name) == L"Names" || !Has(setting))
        return Refuse(L"Unknown filter property: " + Wide(name));
    return PutOut(out, Real(setting));
}

HRESULT SetProperty(BSTR name, double value)
{
    const std::string setting = "EnergyFilter.Property." + Win32Text::ToUtf8(Wide(name));
    // The same test as for reading: a property must already exist, so a misspelt name is refused
    // and does not create a new setting.
    if (Wide(name).empty() || Wide(name) == L"Names" || !Has(setting))
        return Refuse(L"Unknown filter property: " + Wide(name));
    if (const HRESULT hr = CheckTarget(value, L"The property value"); FAILED(hr))
        return hr;
    Write(setting, value);
    return S_OK;
}

HRESULT HandOutGatanLenses(IUnknown** out) { return HandOut<GatanLensList>(out); }

double SlitWindowShift()
{
    // How far element 0 stands from its zero-energy position, scaled by its factor. It follows a
    // running move: with the defaults 12.5 gives 0 and 20 gives 7.5.
    return (ElementPosition(0) - Real(SlitField(0, "ZeroEnergy"))) * Real(SlitField(0, "Factor"));
}

double SlitFarBladeOpening()
{
    // Measured from the reference down, so a lower position means a wider opening: with the
    // defaults 100 gives 0, position 0 gives 100, and the closed position 200 gives -100.
    return (Real(SlitField(1, "Reference")) - ElementPosition(1)) * Real(SlitField(1, "Factor"));
}

} // namespace Qyr::InstrumentServer::Detail::QyrFilter
