// Operation identifiers, records, keys and the log forms.
#include "LatencyLib/Records.h"

#include <QyrClock/Clock.h>
#include <win32text.h>

#include <chrono>
#include <sstream>

namespace Qyr::Tem::Kelvo::LatencyLib {

// Turns microscope operations and acquisitions into time-stamped records whose state is the
// keyword set used for duration lookups. The Create functions build the concrete identifiers and
// records, which compare by class and content. A microscope record adds its operation name to the
// state once, when built; an acquisition record keeps the given state and adds detector, task and
// mode names in GetState, so that GetSubTaskState can still start from the plain state.
// MakeOperationKey composes an operation's keyword and WidenKey converts it to the wide form that
// states hold.
std::string PerformanceModeName(std::int32_t mode)
{
    switch (mode) {
    case Disabled: return "Disabled";
    case FastPerformance: return "FastPerformance";
    case HighPrecision: return "HighPrecision";
    default: return "?";
    }
}

namespace RecordsDetail {

class OperationId final : public IOperationId {
public:
    explicit OperationId(std::wstring name) : m_name(std::move(name)) {}
    std::wstring GetName() const override { return m_name; }
    bool Equals(const IOperationId& other) const override
    {
        // The cast makes identifiers of different classes unequal even when their names match: an
        // acquisition identifier named "X" does not equal a plain one named "X".
        const auto* same = dynamic_cast<const OperationId*>(&other);
        return same && same->m_name == m_name;
    }
    bool NotEquals(const IOperationId& other) const override { return !Equals(other); }

private:
    std::wstring m_name;
};

class AcquisitionOperationId final : public IAcquisitionOperationId {
public:
    AcquisitionOperationId(std::wstring name, std::wstring detector) : m_name(std::move(name)), m_detectorName(std::move(detector)) {}
    std::wstring GetName() const override { return m_name; }
    std::wstring GetDetectorName() const override { return m_detectorName; }
    bool Equals(const IOperationId& other) const override
    {
        const auto* same = dynamic_cast<const AcquisitionOperationId*>(&other);
        return same && same->m_name == m_name && same->m_detectorName == m_detectorName;
    }
    bool NotEquals(const IOperationId& other) const override { return !Equals(other); }

private:
    std::wstring m_name;
    std::wstring m_detectorName;
};

// Compares identifiers by content, not by address. A null on either side gives false, and that
// includes two nulls.
template <typename Id>
bool SameIds(const std::shared_ptr<Id>& a, const std::shared_ptr<Id>& b)
{
    return a && b && a->Equals(*b);
}

class MicroscopeOperationRecord final : public IMicroscopeOperationRecord {
public:
    MicroscopeOperationRecord(double timeStamp, std::shared_ptr<IOperationId> id, State state)
        : m_timeStamp(timeStamp), m_operationId(std::move(id)), m_state(std::move(state))
    {
        // The operation name joins the state here, so GetState is a plain copy: state {"A"} with
        // the identifier "SetTilt" becomes {"A", "SetTilt"}. The test reads the member because the
        // parameter has been moved from. A null identifier leaves the state as given, which
        // ComputeProbeTime uses when the state already holds the name.
        if (m_operationId)
            m_state.insert(m_operationId->GetName());
    }
    double GetTimeStamp() const override { return m_timeStamp; }
    State GetState() const override { return m_state; }
    bool Equals(const ILatencyRecord& other) const override
    {
        const auto* same = dynamic_cast<const MicroscopeOperationRecord*>(&other);
        return same && same->m_timeStamp == m_timeStamp && SameIds(same->m_operationId, m_operationId) && same->m_state == m_state;
    }
    bool NotEquals(const ILatencyRecord& other) const override { return !Equals(other); }
    const std::shared_ptr<IOperationId>& GetOperationId() const override { return m_operationId; }

private:
    double m_timeStamp;
    std::shared_ptr<IOperationId> m_operationId;
    State m_state;
};

// Holds the given state unchanged and derives the two keyword sets from it on request: GetState
// for the acquisition itself and GetSubTaskState for the operations it triggers.
class AcquisitionOperationRecord final : public IAcquisitionOperationRecord {
public:
    AcquisitionOperationRecord(double timeStamp, std::int32_t mode, std::shared_ptr<IAcquisitionOperationId> id, State state)
        : m_timeStamp(timeStamp), m_performanceMode(mode), m_operationId(std::move(id)), m_state(std::move(state))
    {
    }
    double GetTimeStamp() const override { return m_timeStamp; }
    State GetState() const override
    {
        // Works on a copy, so repeated calls do not pile keywords into the member. State {"A"},
        // detector "D", task "T" and mode HighPrecision give A, D, T and HighPrecision.
        State state = m_state;
        if (m_operationId) {
            state.insert(m_operationId->GetDetectorName());
            state.insert(m_operationId->GetName());
        }
        // The mode name is a lookup keyword here, not just log text, so changing a spelling in
        // PerformanceModeName changes which state is looked up. It is added without an identifier
        // too, and an unlisted mode adds "?".
        state.insert(WidenKey(PerformanceModeName(m_performanceMode)));
        return state;
    }
    bool Equals(const ILatencyRecord& other) const override
    {
        const auto* same = dynamic_cast<const AcquisitionOperationRecord*>(&other);
        return same && same->m_timeStamp == m_timeStamp && SameIds(same->m_operationId, m_operationId) &&
               same->m_performanceMode == m_performanceMode && same->m_state == m_state;
    }
    bool NotEquals(const ILatencyRecord& other) const override { return !Equals(other); }
    const std::shared_ptr<IAcquisitionOperationId>& GetOperationId() const override { return m_operationId; }
    std::int32_t GetPerformanceMode() const override { return m_performanceMode; }
    State GetSubTaskState(const std::shared_ptr<IOperationId>& subTask) const override
    {
        // Starts from the plain state: detector, task and mode stay out of a sub-task's keywords.
        // A null sub-task returns that state alone.
        State state = m_state;
        if (subTask)
            state.insert(subTask->GetName());
        return state;
    }

private:
    double m_timeStamp;
    std::int32_t m_performanceMode;
    std::shared_ptr<IAcquisitionOperationId> m_operationId;
    State m_state;
};

} // namespace RecordsDetail

double Now()
{
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    // Casting to a whole number of ticks drops anything below 100 ns before the division;
    // 25,000,000 ticks become 2.5.
    const auto ticks = std::chrono::duration_cast<Ticks>(Clock::SystemNow().time_since_epoch());
    return static_cast<double>(ticks.count()) / 10000000.0;
}

std::unique_ptr<IOperationId> CreateOperationId(const std::wstring& key) { return std::make_unique<RecordsDetail::OperationId>(key); }

std::unique_ptr<IMicroscopeOperationRecord> CreateMicroscopeOperationRecord(double timeStamp, const std::shared_ptr<IOperationId>& id,
                                                                            const State& state)
{
    return std::make_unique<RecordsDetail::MicroscopeOperationRecord>(timeStamp, id, state);
}

std::unique_ptr<IAcquisitionOperationId> CreateAcquisitionOperationId(const std::wstring& name, const std::wstring& detectorName)
{
    return std::make_unique<RecordsDetail::AcquisitionOperationId>(name, detectorName);
}

std::unique_ptr<IAcquisitionOperationRecord> CreateAcquisitionOperationRecord(double timeStamp, std::int32_t performanceMode,
                                                                              const std::shared_ptr<IAcquisitionOperationId>& id)
{
    // With an empty state, GetState holds just the identifier's names and the mode.
    return CreateAcquisitionOperationRecord(timeStamp, performanceMode, id, State{});
}

std::unique_ptr<IAcquisitionOperationRecord> CreateAcquisitionOperationRecord(double timeStamp, std::int32_t performanceMode,
                                                                              const std::shared_ptr<IAcquisitionOperationId>& id,
                                                                              const State& state)
{
    return std::make_unique<RecordsDetail::AcquisitionOperationRecord>(timeStamp, performanceMode, id, state);
}

// Composes the key as "Set", infix, part name, operation, leaving out what does not apply.
// "BeamDeflector" with "SetShift" gives prefix "Set", infix "User" and name "Beam", so the key is
// "SetUserBeamShift".
std::string MakeOperationKey(std::string component, std::string operation)
{
    std::string prefix;
    if (const auto at = operation.find("Set"); at != std::string::npos) {
        prefix = "Set";
        // Text before the first "Set" is dropped along with it, so "PreSetTilt" leaves "Tilt" and
        // the prefix moves to the front of the key.
        operation = operation.substr(at + 3);
    }
    std::string infix;
    // The order of these tests sets the priority. A correction gets no infix whatever the
    // component, so "BeamDeflector" with "SetShiftCorrection" gives "SetBeamShiftCorrection"; a
    // component containing both "Align" and "Deflector" gets "Align".
    if (operation.find("Correction") != std::string::npos)
        infix.clear();
    else if (component.find("Align") != std::string::npos)
        infix = "Align";
    else if (component.find("Deflector") != std::string::npos)
        infix = "User";
    std::string name;
    // The first candidate found in the component but not yet in the operation wins, so a name is
    // not doubled: "BeamDeflector" with "SetBeamShift" also gives "SetUserBeamShift". A skipped
    // candidate does not end the search: "CondenserStigmator" with "SetCondenserX" goes on to
    // "Stigmator" and gives "SetStigmatorCondenserX".
    for (const char* candidate : {"Beam", "Condenser", "Gun", "Image", "Stigmator"})
        if (component.find(candidate) != std::string::npos && operation.find(candidate) == std::string::npos) {
            name = candidate;
            break;
        }
    return prefix + infix + name + operation;
}

std::wstring WidenKey(const std::string& key)
{
    std::wstring wide;
    wide.reserve(key.size());
    // Each byte becomes one wide character, with no code page or UTF-8 decoding. The step through
    // unsigned char prevents sign extension where char is signed: byte 0xE9 becomes 0x00E9, not
    // 0xFFE9.
    for (const char c : key)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

std::string FormatDuration(double seconds)
{
    std::ostringstream text;
    // The stream's default precision keeps six significant digits, so 0.1234567 is logged as
    // duration(0.123457).
    text << "duration(" << seconds << ")";
    return text.str();
}

std::string FormatState(const State& state)
{
    // The separator follows each keyword, the last one included; an empty state gives "{}".
    std::string text = "{";
    for (const auto& keyword : state)
        text += Win32Text::ToUtf8(keyword) + ", ";
    return text + "}";
}

} // namespace Qyr::Tem::Kelvo::LatencyLib
