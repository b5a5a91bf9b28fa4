#pragma once
// The records the data-services library exchanges with its callers: identifiers, time stamps,
// activity versions and executions, instrument events with typed parameters, the result of a
// stored instrument configuration and session handles. All are plain value types.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Qyr::Recordia {

// Every failure of the library: a bad identifier text, a missing file or session, a store that
// cannot be opened or written, an unknown record, a failure injected by a test control.
class RecordiaException : public std::runtime_error {
public:
    explicit RecordiaException(const std::string& message) : std::runtime_error(message) {}
};

namespace Enums {

// The life of an activity execution. 4: running (a new execution); 14: completed.
enum ActivityExecStatus : std::int32_t {
    Unknown = 0,
    Created = 1,
    Queued = 2,
    Starting = 3,
    Running = 4,
    Pausing = 5,
    Paused = 6,
    Resuming = 7,
    Aborting = 8,
    Aborted = 9,
    Failing = 10,
    Failed = 11,
    Warning = 12,
    Completing = 13,
    Completed = 14,
};

} // namespace Enums

namespace Types {

// A record identifier: a GUID, held as its lower-case text without braces. Default: empty.
class Rdid {
public:
    Rdid() = default;
    // Accepts "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (hex digits of either case, optionally in
    // braces); anything else throws RecordiaException.
    explicit Rdid(const std::string& guid);

    // A fresh random (version-4) identifier.
    static Rdid NewGuid();

    // The GUID text, "" for an empty identifier.
    const std::string& GetGuid() const { return guid_; }
    bool IsEmpty() const { return guid_.empty(); }
    bool operator==(const Rdid&) const = default;

private:
    std::string guid_;
};

// A point in time with the offset from UTC at which it was taken. Held as 100-ns ticks since
// 0001-01-01T00:00:00 UTC; the default value is that instant with offset 0
// ("0001-01-01T00:00:00.0000000+00:00").
class DateTimeOffset {
public:
    DateTimeOffset() = default;
    DateTimeOffset(std::int64_t utcTicks, std::int32_t offsetMinutes) : ticks_(utcTicks), offsetMinutes_(offsetMinutes) {}

    // The current time, in UTC (offset 0).
    static DateTimeOffset Now();
    // Parses the text ToString writes; throws RecordiaException on anything else.
    static DateTimeOffset Parse(const std::string& text);

    std::int64_t UtcTicks() const { return ticks_; }
    std::int32_t OffsetMinutes() const { return offsetMinutes_; }
    // ISO 8601 in the local time of the offset, seven fraction digits: "2026-12-17T09:10:11.1234567+00:00".
    std::string ToString() const;
    bool operator==(const DateTimeOffset&) const = default;

private:
    std::int64_t ticks_ = 0;
    std::int32_t offsetMinutes_ = 0;
};

// A registered version of an activity.
struct ActivityVersion {
    std::string ActivityName;
    std::string Version;
    Rdid Id;
};

struct ActivityExecutionStatus {
    ActivityExecutionStatus() = default;
    ActivityExecutionStatus(Enums::ActivityExecStatus status, const DateTimeOffset& time) : Status(status), Time(time) {}

    Enums::ActivityExecStatus Status = Enums::Unknown;
    DateTimeOffset Time;
};

// What every stored element has: its identifier (empty until stored) and a description.
struct ElementBase {
    Rdid Id;
    std::string Description;
};

// One run of an activity.
struct ActivityExecution : ElementBase {
    std::string ExecutionText;
    ActivityExecutionStatus Status;
    ActivityVersion Version;
    // 5 marks an execution made without a parent; 0 otherwise.
    std::int32_t RootMarker = 0;
    // The parent, when the caller links one (borrowed; only read while the record is saved).
    const ActivityExecution* Parent = nullptr;
    // The stored parent link of a fetched record; saved again when Parent is not set.
    Rdid ParentId;
    // Filled when the record is fetched: the session it was last saved in.
    Rdid SessionId;
};

enum class ParameterKind : std::int32_t { String = 0, Int = 1, Double = 2, Boolean = 3 };

class InstrumentParameterBase {
public:
    explicit InstrumentParameterBase(std::string name) : Name(std::move(name)) {}
    virtual ~InstrumentParameterBase() = default;
    virtual ParameterKind Kind() const = 0;

    std::string Name;
};

class InstrumentParameterString : public InstrumentParameterBase {
public:
    InstrumentParameterString(std::string name, std::string value) : InstrumentParameterBase(std::move(name)), Value(std::move(value)) {}
    ParameterKind Kind() const override { return ParameterKind::String; }
    std::string Value;
};

class InstrumentParameterInt : public InstrumentParameterBase {
public:
    InstrumentParameterInt(std::string name, std::int32_t value) : InstrumentParameterBase(std::move(name)), Value(value) {}
    ParameterKind Kind() const override { return ParameterKind::Int; }
    std::int32_t Value;
};

class InstrumentParameterDouble : public InstrumentParameterBase {
public:
    InstrumentParameterDouble(std::string name, double value) : InstrumentParameterBase(std::move(name)), Value(value) {}
    ParameterKind Kind() const override { return ParameterKind::Double; }
    double Value;
};

class InstrumentParameterBoolean : public InstrumentParameterBase {
public:
    InstrumentParameterBoolean(std::string name, bool value) : InstrumentParameterBase(std::move(name)), Value(value) {}
    ParameterKind Kind() const override { return ParameterKind::Boolean; }
    bool Value;
};

// A named group of parameters, in the order added.
struct InstrumentEvent {
    std::string Name;
    DateTimeOffset TimeStamp;
    std::vector<std::shared_ptr<InstrumentParameterBase>> Parameters;
};

// What storing an instrument configuration gives back: a text, the stored configuration's
// identifier (which names it in later events), the session it was stored in, when, and the nine
// texts as stored (shared, never changed).
struct InstrumentEventConfigResult {
    std::string Message;
    Rdid ConfigurationId;
    Rdid SessionId;
    DateTimeOffset SavedAt;
    std::shared_ptr<const std::vector<std::string>> Texts;
};

// A session as BeginSession hands it out. Calls given the Empty handle act in the session the
// process began last.
struct SessionHandle {
    Rdid Id;
    bool IsEmpty() const { return Id.IsEmpty(); }
    static const SessionHandle Empty;
};

} // namespace Types
} // namespace Qyr::Recordia
