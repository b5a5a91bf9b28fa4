/*
 * Describes what was done on the instrument and when: an identifier names an operation, and a
 * record ties it to a time stamp in seconds and a State of keywords. A caller composes a key with
 * MakeOperationKey, widens it with WidenKey, wraps it in an identifier and passes that to a record
 * factory. The record's GetState result is then what the duration lookups take. The factories
 * return the interfaces, so the concrete classes stay out of sight and equality goes through
 * Equals.
 */
#pragma once
// The settling-time library's vocabulary: operation identifiers and records, performance modes,
// operation keys, the time stamps and the log forms of durations and states.

#include "Kelvo/LatencyLib/ITimeManager.h"
#include "Kelvo/LatencyLib/PerformanceMode.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo::LatencyLib {

// "Disabled", "FastPerformance", "HighPrecision" or "?".
std::string PerformanceModeName(std::int32_t mode);

// TimeManager catches this type around its duration lookups and carries on as if no duration were
// known; it is also thrown when the module's path cannot be determined.
class LatencyLibException : public std::exception {
public:
    explicit LatencyLibException(std::string message) : m_message(std::move(message)) {}
    // The pointer refers to text inside the exception object, so it must not be kept after the
    // object is gone.
    const char* what() const noexcept override { return m_message.empty() ? "Unknown exception" : m_message.c_str(); }

private:
    std::string m_message;
};

class IOperationId {
public:
    virtual ~IOperationId() = default;
    virtual std::wstring GetName() const = 0;
    virtual bool Equals(const IOperationId& other) const = 0;
    virtual bool NotEquals(const IOperationId& other) const = 0;
};

class IAcquisitionOperationId : public IOperationId {
public:
    virtual std::wstring GetDetectorName() const = 0;
};

class ILatencyRecord {
public:
    virtual ~ILatencyRecord() = default;
    virtual double GetTimeStamp() const = 0;
    // Includes keywords contributed by the identifier, so the result can hold more than the state
    // passed to the factory.
    virtual State GetState() const = 0;
    virtual bool Equals(const ILatencyRecord& other) const = 0;
    virtual bool NotEquals(const ILatencyRecord& other) const = 0;
};

class IMicroscopeOperationRecord : public ILatencyRecord {
public:
    // The reference is to the record's own pointer: it may be null, and it is valid only while the
    // record lives.
    virtual const std::shared_ptr<IOperationId>& GetOperationId() const = 0;
};

class IAcquisitionOperationRecord : public ILatencyRecord {
public:
    virtual const std::shared_ptr<IAcquisitionOperationId>& GetOperationId() const = 0;
    virtual std::int32_t GetPerformanceMode() const = 0;
    virtual State GetSubTaskState(const std::shared_ptr<IOperationId>& subTask) const = 0;
};

// Seconds since 1970-01-01 UTC from the clock's system time (platform/clock), by explicit
// duration casts to 100-nanosecond ticks.
double Now();
// The caller owns the result. Record factories take a shared pointer, so it is converted before
// being passed on.
std::unique_ptr<IOperationId> CreateOperationId(const std::wstring& key);
std::unique_ptr<IMicroscopeOperationRecord> CreateMicroscopeOperationRecord(double timeStamp, const std::shared_ptr<IOperationId>& id,
                                                                            const State& state);
std::unique_ptr<IAcquisitionOperationId> CreateAcquisitionOperationId(const std::wstring& name, const std::wstring& detectorName);
std::unique_ptr<IAcquisitionOperationRecord> CreateAcquisitionOperationRecord(double timeStamp, std::int32_t performanceMode,
                                                                              const std::shared_ptr<IAcquisitionOperationId>& id);
std::unique_ptr<IAcquisitionOperationRecord> CreateAcquisitionOperationRecord(double timeStamp, std::int32_t performanceMode,
                                                                              const std::shared_ptr<IAcquisitionOperationId>& id,
                                                                              const State& state);
std::string MakeOperationKey(std::string component, std::string operation);
std::wstring WidenKey(const std::string& key);

// "duration(0.25)" and "{a, b, }".
std::string FormatDuration(double seconds);
std::string FormatState(const State& state);

} // namespace Qyr::Tem::Kelvo::LatencyLib
