// The simulated server's aperture mechanisms: "Apertures.Count" mechanisms, mechanism i described
// by "Apertures.<i>.Id", ".Type", ".State", ".Name", ".Retractable", ".Blocked", ".Restrictions",
// ".Selected" (index of its selected aperture, -1 none) and ".ApertureCount"; aperture j of it by
// "Apertures.<i>.<j>.Name", ".Type", ".Diameter" (micrometres, negative: none), ".Offset" and
// ".Reference" (two numbers each). Moves take "Apertures.MoveSeconds" of the clock.
#include "BeamModel.h"
#include "ServerCore.h"
#include "TimedTransition.h"

#include "RaskApertureMechanismLib/RaskApertureMechanismLib.h"

#include <MetadataLib/ComTypes.h>
#include <QyrClock/Clock.h>

namespace Qyr::InstrumentServer::Detail {

namespace ApertureLib = Qyr::Tem::Rask4::Com::RaskApertureMechanismLib;

namespace ApertureObjectsDetail {

// For example MechanismSetting(1, "State") gives "Apertures.1.State".
std::string MechanismSetting(std::int32_t index, const char* field) { return "Apertures." + std::to_string(index) + "." + field; }
// For example ApertureSetting(1, 2, "Name") gives "Apertures.1.2.Name", which is "C2 50" in the
// defaults.
std::string ApertureSetting(std::int32_t mechanism, std::int32_t aperture, const char* field)
{
    return "Apertures." + std::to_string(mechanism) + "." + std::to_string(aperture) + "." + field;
}
// The setting must hold an int32; std::get throws std::bad_variant_access for any other type.
std::int32_t ApertureInt(const std::string& name) { return std::get<std::int32_t>(Server::Instance().Get(name)); }

// Records the error text and returns the code, so that a method can refuse in a single return
// statement.
HRESULT ApertureRefusal(const wchar_t* text, HRESULT hr = E_FAIL)
{
    SetServerError(text, L"InstrumentServer");
    return hr;
}

// Builds a point object from two stored numbers. On success the reference passes to the caller; on
// a failed creation `out` is not written. The object is a copy of the numbers, so changing it does
// not move the aperture.
HRESULT NewAperturePoint(IUnknown** out, const std::vector<double>& v)
{
    if (!out)
        return E_POINTER;
    ATL::CComPtr<QyrComTypesLib::IPoint2DFloat> point;
    const HRESULT hr = CoCreateInstance(QyrComTypesLib::CLSID_Point2DFloat, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::IPoint2DFloat),
                                        reinterpret_cast<void**>(&point));
    if (FAILED(hr))
        return hr;
    // at() throws for a vector with fewer than two numbers instead of reading past its end; the
    // smart pointer then releases the point.
    point->put_X(v.at(0));
    point->put_Y(v.at(1));
    *out = point.Detach();
    return S_OK;
}

// The mechanism's state moves over `seconds` of the clock: `moving` now, `final` afterwards
// (dropped when another move of the mechanism began meanwhile, or the server was reset). One
// timed transition per mechanism; the map's entries live as long as the process.
std::map<std::int32_t, TimedTransition>& MechanismMoves()
{
    // A std::map keeps the address of an entry when others are added, so Move and its delayed
    // callback can hold a pointer to one after the lock is gone. The map is never deleted, as a
    // callback may still be due late in the process.
    static auto* moves = new std::map<std::int32_t, TimedTransition>;   // guarded by the server's lock
    return *moves;
}

// Sets and announces a mechanism's state; the caller holds the server's lock.
void SetMechanismStateLocked(std::int32_t index, std::int32_t state)
{
    // The setting is written directly under the lock already held, and before the notification, so
    // whoever reads the state after being told finds the new one. The notification's value must be
    // an int32, because the watcher in MechanismEvents takes it out as one.
    auto& server = Server::Instance();
    Notification notification;
    notification.name = MechanismSetting(index, "State");
    notification.value = state;
    server.settings[notification.name] = state;
    server.Publish(notification);
    Beam::NoteChangeLocked();   // the C2 aperture shapes the beam
}

// Returns at once with the mechanism in its `moving` state; the `final` state follows later
// through a callback. With the default of 1.0 second, an insertion shows Inserting now and
// Inserted one clock second later.
void Move(std::int32_t index, std::int32_t moving, std::int32_t final)
{
    auto& server = Server::Instance();
    std::uint64_t generation = 0;
    Clock::Duration delay{};
    TimedTransition* transition = nullptr;
    {
        std::lock_guard lock(server.mutex);
        delay = ClockSeconds(std::get<double>(server.settings["Apertures.MoveSeconds"]));
        transition = &MechanismMoves()[index];
        // Starts a new generation, which outdates a move still under way. If a second move begins
        // 0.4 s into a one-second move, the first callback at 1.0 s finds its number stale and
        // does nothing, and the second sets its final state at 1.4 s.
        generation = transition->Begin();
        SetMechanismStateLocked(index, moving);
    }
    // Called after the lock above is released; the callback takes the lock itself.
    transition->After(generation, delay, [index, final, transition](std::uint64_t ours) {
        std::lock_guard lock(Server::Instance().mutex);
        // Test and change happen under one lock, so no new move can begin between them.
        if (transition->Current(ours))
            SetMechanismStateLocked(index, final);
    });
}

// A light handle that holds two indices and no aperture data: its getters read the settings on
// each call, so several objects for one aperture agree and show later changes. SelectAperture uses
// the indices to learn which aperture a client means.
class ApertureObject final : public ServerObject<ApertureLib::IAperture> {
public:
    using Aperture = ApertureLib::IAperture;
    ApertureObject(std::int32_t mechanism, std::int32_t aperture) : ServerObject("Aperture"), m_mechanism(mechanism), m_aperture(aperture) {}
    HRESULT GetType(ApertureLib::enApertureType* out) override
    {
        // The number is the method's position in its interface, 1 to 6 in this class; Getter and
        // Code take the same kind of number.
        QYR_SERVER_ENTER(Aperture, 1);
        if (!out)
            return E_POINTER;
        *out = static_cast<ApertureLib::enApertureType>(ApertureInt(Setting("Type")));
        return S_OK;
    }
    HRESULT GetName(BSTR* out) override
    {
        QYR_SERVER_ENTER(Aperture, 2);
        if (!out)
            return E_POINTER;
        // Copied by length and not up to a NUL. The string belongs to the caller, who frees it
        // with SysFreeString.
        const std::wstring name = std::get<std::wstring>(Server::Instance().Get(Setting("Name")));
        *out = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
        return S_OK;
    }
    HRESULT GetDiameter(double* out) override
    {
        QYR_SERVER_ENTER(Aperture, 3);
        if (!out)
            return E_POINTER;
        // A negative setting marks an aperture without a diameter and is answered with its own
        // error code, leaving `out` unwritten. In the defaults "C2 50" returns 50.0, in
        // micrometres, while "C2 Faraday cup", stored as -1.0, is refused.
        const double diameter = std::get<double>(Server::Instance().Get(Setting("Diameter")));
        if (diameter < 0)
            return ApertureRefusal(L"The aperture has no diameter.", ApertureLib::E_APERTURE_NO_DIAMETER);
        *out = diameter;
        return S_OK;
    }
    HRESULT GetOffset(IUnknown** out) override
    {
        return Getter<Aperture>(out, 4, [this](IUnknown** o) { return NewAperturePoint(o, Numbers("Offset")); });
    }
    HRESULT SetOffset(IUnknown* in) override
    {
        QYR_SERVER_ENTER(Aperture, 5);
        ATL::CComPtr<QyrComTypesLib::IPoint2DFloat> point;
        // Any object that offers the point interface will do. Null is tested first because the
        // next operand calls through the pointer, and the last operand catches a query that
        // succeeds without delivering one.
        if (!in || FAILED(in->QueryInterface(__uuidof(QyrComTypesLib::IPoint2DFloat), reinterpret_cast<void**>(&point))) || !point)
            return ApertureRefusal(L"The value is not a point object.", E_INVALIDARG);
        std::vector<double> v(2, 0.0);
        // Both coordinates must be read before anything is stored, so a point that fails halfway
        // leaves the old offset in place.
        if (FAILED(point->get_X(&v[0])) || FAILED(point->get_Y(&v[1])))
            return ApertureRefusal(L"The point object cannot be read.", E_INVALIDARG);
        // Checked before the store for the same reason: a refused coordinate changes nothing.
        if (const HRESULT hr = CheckTargets(v, L"A coordinate of the aperture offset"); FAILED(hr))
            return hr;
        // Keeps the numbers and not the object, so what the client does with its point afterwards
        // has no effect here.
        Server::Instance().Set(Setting("Offset"), v);
        return S_OK;
    }
    HRESULT GetReferencePosition(IUnknown** out) override
    {
        return Getter<Aperture>(out, 6, [this](IUnknown** o) { return NewAperturePoint(o, Numbers("Reference")); });
    }

    // Read by SelectAperture: the mechanism to check that the aperture belongs to it, the index to
    // store as the selection.
    std::int32_t Mechanism() const { return m_mechanism; }
    std::int32_t Index() const { return m_aperture; }

private:
    std::string Setting(const char* field) const { return ApertureSetting(m_mechanism, m_aperture, field); }
    std::vector<double> Numbers(const char* field) const { return std::get<std::vector<double>>(Server::Instance().Get(Setting(field))); }
    std::int32_t m_mechanism;
    std::int32_t m_aperture;
};

// The apertures of one mechanism, addressed by position. The count comes from the settings on each
// call, so nothing here needs updating when they change.
class ApertureCollectionObject final : public ServerObject<ApertureLib::IApertureCollection> {
public:
    using Collection = ApertureLib::IApertureCollection;
    explicit ApertureCollectionObject(std::int32_t mechanism) : ServerObject("ApertureCollection"), m_mechanism(mechanism) {}
    HRESULT GetCount(std::uint32_t* out) override
    {
        QYR_SERVER_ENTER(Collection, 1);
        if (!out)
            return E_POINTER;
        *out = static_cast<std::uint32_t>(ApertureInt(MechanismSetting(m_mechanism, "ApertureCount")));
        return S_OK;
    }
    HRESULT GetItem(std::int32_t index, IUnknown** out) override
    {
        return Getter<Collection>(out, 2, [this, index](IUnknown** o) {
            // Positions start at 0. The default C2 mechanism has four apertures, so 0 to 3 are
            // valid while -1 and 4 give E_INVALIDARG.
            if (index < 0 || index >= ApertureInt(MechanismSetting(m_mechanism, "ApertureCount")))
                return E_INVALIDARG;
            return HandOut<ApertureObject>(o, m_mechanism, index);
        });
    }

private:
    std::int32_t m_mechanism;
};

using Events = ApertureLib::IApertureMechanismEvents;

// Mechanism i's one connection point (every object of mechanism i shares it): StateChanged on
// every change of its state, SelectedApertureChanged on every selection, and what a test fires.
EventPoint<Events>& MechanismEvents(std::int32_t index)
{
    static std::mutex mutex;
    static std::map<std::int32_t, EventPoint<Events>*> points;
    // Held until the new point is complete, so two simultaneous first callers cannot create two
    // points or register the watches twice. This mutex guards the map alone and is separate from
    // the server's.
    std::lock_guard lock(mutex);
    // A first access adds a null pointer under the index, which is how a mechanism without a point
    // is recognised. The reference lets the assignment below fill that same entry.
    EventPoint<Events>*& point = points[index];
    if (!point) {
        auto* created = new EventPoint<Events>;
        created->AddRef();   // the server's own reference, never released
        // The watches keep the bare pointer, which is why the point must never be freed. This one
        // passes on both halves of a move, the moving state and the final one.
        Server::Instance().Watch(MechanismSetting(index, "State"), [created](const Notification& n) {
            const auto state = static_cast<ApertureLib::enApertureMechanismState>(std::get<std::int32_t>(n.value));
            created->Fire([state](Events* sink) { sink->StateChanged(state); });
        });
        Server::Instance().Watch(MechanismSetting(index, "Selected"),
                                 [created](const Notification&) { created->Fire([](Events* sink) { sink->SelectedApertureChanged(); }); });
        // "Event" is a notification name without a stored setting; FireApertureMechanismEvent
        // publishes under it. Its content travels in `position` and `first`, not in `value`.
        Server::Instance().Watch(MechanismSetting(index, "Event"), [created](const Notification& n) {
            created->Fire([&n](Events* sink) {
                // The position selects the event method; an unknown one calls nothing. Two of the
                // four events carry no argument, so `first` is ignored for them, and for
                // RestrictionsChanged it is narrowed to 16 bits.
                switch (n.position) {
                case 1: sink->StateChanged(static_cast<ApertureLib::enApertureMechanismState>(n.first)); break;
                case 2: sink->SelectedApertureChanged(); break;
                case 3: sink->RestrictionsChanged(static_cast<std::int16_t>(n.first)); break;
                case 4: sink->DataUpdated(); break;
                default: break;
                }
            });
        });
        point = created;
    }
    return *point;
}

// One mechanism, addressed by its index. Queries read the settings; the operations check them,
// then hand over to Move and return while the motion is still running. A client learns of the end
// by reading the state again or through the StateChanged event, whose connection point is shared
// by all objects of the same mechanism.
class ApertureMechanismObject final : public ServerObject<ApertureLib::IApertureMechanism, IConnectionPointContainer> {
public:
    using Mechanism = ApertureLib::IApertureMechanism;
    explicit ApertureMechanismObject(std::int32_t index) : ServerObject("ApertureMechanism"), m_index(index) {}
    HRESULT GetId(ApertureLib::enApertureMechanism* out) override { return Code(out, 1, "Id"); }
    HRESULT GetName(BSTR* out) override
    {
        QYR_SERVER_ENTER(Mechanism, 2);
        if (!out)
            return E_POINTER;
        const std::wstring name = std::get<std::wstring>(Server::Instance().Get(MechanismSetting(m_index, "Name")));
        *out = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
        return S_OK;
    }
    HRESULT GetType(ApertureLib::enApertureMechanismType* out) override { return Code(out, 3, "Type"); }
    HRESULT GetState(ApertureLib::enApertureMechanismState* out) override { return Code(out, 4, "State"); }
    HRESULT GetApertures(IUnknown** out) override
    {
        return Getter<Mechanism>(out, 5, [this](IUnknown** o) { return HandOut<ApertureCollectionObject>(o, m_index); });
    }
    HRESULT GetSelectedAperture(IUnknown** out) override
    {
        return Getter<Mechanism>(out, 6, [this](IUnknown** o) {
            // A negative index means that no aperture is selected, which is a success without an
            // object and not an error.
            const std::int32_t selected = Int("Selected");
            return selected < 0 ? S_OK : HandOut<ApertureObject>(o, m_index, selected);
        });
    }
    // The stored number is cast as it is, so true has to be kept as -1 (VARIANT_TRUE), as the
    // defaults do, and not as 1.
    HRESULT GetIsRetractable(VARIANT_BOOL* out) override { return Code(out, 7, "Retractable"); }
    HRESULT GetRestrictions(std::int16_t* out) override { return Code(out, 8, "Restrictions"); }
    HRESULT SelectAperture(ApertureLib::IAperture* in) override
    {
        QYR_SERVER_ENTER(Mechanism, 9);
        // Another implementation of the interface has no indices to offer, so the object must be
        // this file's own class. Null also ends here, as dynamic_cast returns null for it.
        auto* aperture = dynamic_cast<ApertureObject*>(in);
        if (!aperture)
            return ApertureRefusal(L"The value is not an aperture of the simulated server.", E_INVALIDARG);
        // An index has a meaning within its own mechanism only: aperture 0 of C1 is not aperture 0
        // of C2.
        if (aperture->Mechanism() != m_index)
            return ApertureRefusal(L"The aperture belongs to another aperture mechanism.", E_INVALIDARG);
        // Blocking refuses a selection, but being disabled or retracted does not: the choice is
        // then stored for later.
        if (Int("Blocked") != 0)
            return ApertureRefusal(L"The aperture mechanism is blocked.");
        // Takes effect at once, so GetSelectedAperture already returns the new aperture while the
        // state is still Changing. A further selection during that change finds a state other than
        // Inserted, starts no second move and lets the running one finish.
        Server::Instance().Set(MechanismSetting(m_index, "Selected"), aperture->Index());
        // An inserted mechanism changes its aperture in the beam.
        if (Int("State") == ApertureLib::ApertureMechanismState_Inserted)
            Move(m_index, ApertureLib::ApertureMechanismState_Changing, ApertureLib::ApertureMechanismState_Inserted);
        return S_OK;
    }
    HRESULT Insert() override
    {
        QYR_SERVER_ENTER(Mechanism, 10);
        // Comes before the test for the final state, so a blocked mechanism is refused even if it
        // is already inserted.
        if (const HRESULT refused = Movable(); FAILED(refused))
            return refused;
        // Already there: success without a move or an event. A mechanism still in Inserting does
        // not stop here; its move starts again and the full delay counts from this call.
        if (Int("State") == ApertureLib::ApertureMechanismState_Inserted)
            return S_OK;
        Move(m_index, ApertureLib::ApertureMechanismState_Inserting, ApertureLib::ApertureMechanismState_Inserted);
        return S_OK;
    }
    HRESULT Retract() override
    {
        QYR_SERVER_ENTER(Mechanism, 11);
        if (const HRESULT refused = Movable(); FAILED(refused))
            return refused;
        // Tested before the state as well. The Objective mechanism of the defaults is not
        // retractable, so Retract fails for it with an error text.
        if (Int("Retractable") == 0)
            return ApertureRefusal(L"The aperture mechanism cannot be retracted.");
        if (Int("State") == ApertureLib::ApertureMechanismState_Retracted)
            return S_OK;
        Move(m_index, ApertureLib::ApertureMechanismState_Retracting, ApertureLib::ApertureMechanismState_Retracted);
        return S_OK;
    }
    HRESULT Enable() override
    {
        QYR_SERVER_ENTER(Mechanism, 12);
        // Acts on a disabled mechanism alone. Movable is not asked, since it would refuse exactly
        // that state.
        if (Int("State") != ApertureLib::ApertureMechanismState_Disabled)
            return S_OK;
        // Ends in Inserted whatever the state was before disabling, because the earlier state is
        // not kept.
        Move(m_index, ApertureLib::ApertureMechanismState_Inserting, ApertureLib::ApertureMechanismState_Inserted);
        return S_OK;
    }
    HRESULT Disable() override
    {
        QYR_SERVER_ENTER(Mechanism, 13);
        if (Int("State") == ApertureLib::ApertureMechanismState_Disabled)
            return S_OK;
        // Shows the same Retracting state as Retract but ends in Disabled. The Retractable setting
        // is not consulted, so a mechanism that Retract refuses can still be disabled.
        Move(m_index, ApertureLib::ApertureMechanismState_Retracting, ApertureLib::ApertureMechanismState_Disabled);
        return S_OK;
    }
    HRESULT GetIsBlocked(VARIANT_BOOL* out) override { return Code(out, 14, "Blocked"); }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        {
            // The inner block releases the server's lock before MechanismEvents runs, which takes
            // its own mutex and calls the server to register watches.
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            if (server.containersWithoutPoint.count(Kind()))
                return S_OK;   // a test control: success without a connection point
        }
        // The events interface is the single one with a connection point; the server can also
        // decline it for this kind of object, with the same code.
        if (iid != __uuidof(Events) || !Server::Instance().Answers(Kind(), iid))
            return CONNECT_E_NOCONNECTION;
        EventPoint<Events>& point = MechanismEvents(m_index);
        // This reference is the caller's to release. The server keeps its own, so the point
        // outlives its last client.
        point.AddRef();
        *out = &point;
        return S_OK;
    }

private:
    std::int32_t Int(const char* field) const { return ApertureInt(MechanismSetting(m_index, field)); }
    // Precondition of Insert and Retract, with the error text already set on refusal. Disabled is
    // reported before blocked when both hold. A move in progress is no obstacle: the newer one
    // replaces it.
    HRESULT Movable() const
    {
        if (Int("State") == ApertureLib::ApertureMechanismState_Disabled)
            return ApertureRefusal(L"The aperture mechanism is disabled.");
        if (Int("Blocked") != 0)
            return ApertureRefusal(L"The aperture mechanism is blocked.");
        return S_OK;
    }
    // Common body of the getters that return one stored integer as an enumeration, a flag or a
    // short. The entry check runs before the null test, so its failure is what the caller sees if
    // both apply.
    template <typename T>
    HRESULT Code(T* out, int position, const char* field)
    {
        if (const HRESULT entered = Enter(__uuidof(Mechanism), position); FAILED(entered))
            return entered;
        if (!out)
            return E_POINTER;
        *out = static_cast<T>(Int(field));
        return S_OK;
    }
    std::int32_t m_index;
};

// The top of the object tree: a client goes from here to a mechanism, then to its apertures, and
// each step passes on indices and no data.
class ApertureMechanismCollectionObject final : public ServerObject<ApertureLib::IApertureMechanismCollection> {
public:
    using Collection = ApertureLib::IApertureMechanismCollection;
    ApertureMechanismCollectionObject() : ServerObject("ApertureMechanismCollection") {}
    HRESULT GetCount(std::uint32_t* out) override
    {
        QYR_SERVER_ENTER(Collection, 1);
        if (!out)
            return E_POINTER;
        *out = static_cast<std::uint32_t>(ApertureInt("Apertures.Count"));
        return S_OK;
    }
    HRESULT GetItem(std::int32_t index, IUnknown** out) override
    {
        return Getter<Collection>(out, 2, [index](IUnknown** o) {
            // The index is the position in the settings, not the mechanism's id: in the defaults
            // position 2 is the Objective, whose id is 4.
            if (index < 0 || index >= ApertureInt("Apertures.Count"))
                return E_INVALIDARG;
            return HandOut<ApertureMechanismObject>(o, index);
        });
    }
};

} // namespace ApertureObjectsDetail

// Writes the starting values for all names the objects above read. The stored types matter as much
// as the values, because the readers use std::get and throw on a different one.
void AddApertureDefaults(std::map<std::string, Value>& settings)
{
    using ApertureObjectsDetail::ApertureSetting;
    using ApertureObjectsDetail::MechanismSetting;
    struct ApertureRow {
        const wchar_t* name;
        std::int32_t type;
        double diameter;   // micrometres; negative: none
    };
    struct Row {
        std::int32_t id, type, state, retractable;
        const wchar_t* name;
        std::vector<ApertureRow> apertures;
    };
    // The order of the rows gives the mechanism indices, and the order within each list the
    // aperture indices; C2 is mechanism 1 and its 50 micrometre aperture is number 2.
    const Row rows[] = {
        {1, 0, 1, -1, L"C1", {{L"C1 2000", 1, 2000.0}}},
        {2, 0, 1, -1, L"C2", {{L"C2 150", 1, 150.0}, {L"C2 100", 1, 100.0}, {L"C2 50", 1, 50.0}, {L"C2 Faraday cup", 5, -1.0}}},
        {4, 1, 1, 0, L"Objective", {{L"Objective 40", 1, 40.0}}},
    };
    std::int32_t index = 0;
    for (const Row& row : rows) {
        settings[MechanismSetting(index, "Id")] = row.id;
        settings[MechanismSetting(index, "Type")] = row.type;
        settings[MechanismSetting(index, "State")] = row.state;
        settings[MechanismSetting(index, "Name")] = std::wstring(row.name);
        settings[MechanismSetting(index, "Retractable")] = row.retractable;
        // Spelled as int32 so that the setting holds the type ApertureInt reads.
        settings[MechanismSetting(index, "Blocked")] = std::int32_t{0};
        settings[MechanismSetting(index, "Restrictions")] = std::int32_t{0};
        // Each mechanism starts with its first aperture selected, C2 for example with "C2 150".
        settings[MechanismSetting(index, "Selected")] = std::int32_t{0};
        // Taken from the list itself, so the bound that GetItem checks matches the apertures
        // written below.
        settings[MechanismSetting(index, "ApertureCount")] = static_cast<std::int32_t>(row.apertures.size());
        std::int32_t j = 0;
        for (const ApertureRow& aperture : row.apertures) {
            settings[ApertureSetting(index, j, "Name")] = std::wstring(aperture.name);
            settings[ApertureSetting(index, j, "Type")] = aperture.type;
            settings[ApertureSetting(index, j, "Diameter")] = aperture.diameter;
            settings[ApertureSetting(index, j, "Offset")] = std::vector<double>{0.0, 0.0};
            // Grows with the index, so the apertures of a mechanism have distinct positions:
            // number 1 gets (1e-6, -2e-6) and number 3 gets (3e-6, -6e-6).
            settings[ApertureSetting(index, j, "Reference")] = std::vector<double>{1e-6 * j, -2e-6 * j};
            ++j;
        }
        ++index;
    }
    // After the loop the index equals the number of rows, here 3.
    settings["Apertures.Count"] = index;
    // Must be a double, since Move reads it as one.
    settings["Apertures.MoveSeconds"] = 1.0;
    // A reset drops the moves in progress (called with the server's lock held).
    for (auto& [index, transition] : ApertureObjectsDetail::MechanismMoves())
        transition.Cancel();
}

HRESULT HandOutApertureMechanisms(IUnknown** out) { return HandOut<ApertureObjectsDetail::ApertureMechanismCollectionObject>(out); }

} // namespace Qyr::InstrumentServer::Detail

namespace Qyr::InstrumentServer {
// Sends an event without changing a setting, so a StateChanged fired this way leaves GetState as
// it was. It reaches clients once a connection point of that mechanism has been requested, because
// the watch is registered at that moment. For example (1, 3, 5) calls RestrictionsChanged(5) on
// the sinks of mechanism 1.
void FireApertureMechanismEvent(int mechanism, int position, std::int32_t value)
{
    Detail::Notification notification;
    notification.name = Detail::ApertureObjectsDetail::MechanismSetting(mechanism, "Event");
    notification.position = position;
    notification.first = value;
    Detail::Server::Instance().Publish(notification);
}
} // namespace Qyr::InstrumentServer
