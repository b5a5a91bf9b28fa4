/*
 * Holds one value of a kind chosen at construction and checks that kind whenever it is read.
 * Scalars live in the object itself, strings and binary data share bytes_, and date-times, arrays
 * and objects sit in a heap Payload, which exists exactly when the kind is one of those three. The
 * getters rely on that rule when they dereference payload_, so constructors, moves and Reset must
 * change kind and payload together. WriteTo walks the value recursively and issues the matching
 * Writer calls.
 */
#include "server/jsonrpc/Value.h"

#include "server/jsonrpc/Fault.h"
#include "server/jsonrpc/Format.h"

#include <cstring>

namespace jsonrpc {

// The kind tells which member is in use; the other two stay empty.
struct Value::Payload {
    std::tm time{};
    ValueList list;
    MemberMap members;
};

namespace {

[[noreturn]] void ThrowWrongKind()
{
    throw InvalidParametersFault("Invalid parameters");
}

} // namespace

Value::Value() = default;

Value::Value(bool value) : kind_(Boolean), boolean_(value) {}

Value::Value(std::int32_t value) : kind_(Integer32), double_(value), int32_(value), int64_(value) {}

// int32_ keeps only the low 32 bits here; GetInteger32 compares it with int64_ to see whether
// anything was lost.
Value::Value(std::int64_t value)
    : kind_(Integer64), double_(static_cast<double>(value)), int32_(static_cast<std::int32_t>(value)), int64_(value)
{
}

Value::Value(double value) : kind_(Double), double_(value) {}

Value::Value(const std::tm& value) : kind_(DateTime), payload_(std::make_unique<Payload>())
{
    // Copied field by field, so platform extras such as a zone pointer stay zero and no foreign
    // pointer is kept.
    std::tm& t = payload_->time;
    t.tm_sec = value.tm_sec;
    t.tm_min = value.tm_min;
    t.tm_hour = value.tm_hour;
    t.tm_mday = value.tm_mday;
    t.tm_mon = value.tm_mon;
    t.tm_year = value.tm_year;
    t.tm_wday = value.tm_wday;
    t.tm_yday = value.tm_yday;
    t.tm_isdst = -1;
}

// Without this overload a string literal would convert to bool and become a Boolean. A null
// pointer gives an empty String.
Value::Value(const char* text) : kind_(String), bytes_(text ? text : "") {}

Value::Value(std::string bytes, bool binary) : kind_(binary ? Binary : String), bytes_(std::move(bytes)) {}

Value::Value(ValueList values) : kind_(Array), payload_(std::make_unique<Payload>())
{
    payload_->list = std::move(values);
}

Value::Value(MemberMap members) : kind_(Object), payload_(std::make_unique<Payload>())
{
    payload_->members = std::move(members);
}

Value::~Value()
{
    Reset();
}

Value::Value(const Value& other)
    : kind_(other.kind_), boolean_(other.boolean_), double_(other.double_), int32_(other.int32_), int64_(other.int64_),
      bytes_(other.bytes_), payload_(other.payload_ ? std::make_unique<Payload>(*other.payload_) : nullptr)
{
}

Value::Value(Value&& other) noexcept
    : kind_(other.kind_), boolean_(other.boolean_), double_(other.double_), int32_(other.int32_), int64_(other.int64_),
      bytes_(std::move(other.bytes_)), payload_(std::move(other.payload_))
{
    // Makes `other` Null. Otherwise it would keep a kind such as Array with no payload behind it,
    // and GetArray would dereference null.
    other.Reset();
}

Value& Value::operator=(const Value& other)
{
    if (this != &other) {
        // Copying first covers an `other` that lives inside this value, and if the copy throws,
        // this value is unchanged.
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other) {
        // Take the payload first: `other` may live inside our own payload.
        std::unique_ptr<Payload> payload = std::move(other.payload_);
        std::string bytes = std::move(other.bytes_);
        Kind kind = other.kind_;
        bool boolean = other.boolean_;
        double d = other.double_;
        std::int32_t i32 = other.int32_;
        std::int64_t i64 = other.int64_;
        // In v = std::move(v.GetArray()[0]) our own Reset destroys the list that holds `other`, so
        // `other` is emptied first and not touched afterwards.
        other.Reset();
        Reset();
        kind_ = kind;
        boolean_ = boolean;
        double_ = d;
        int32_ = i32;
        int64_ = i64;
        bytes_ = std::move(bytes);
        payload_ = std::move(payload);
    }
    return *this;
}

void Value::Reset() noexcept
{
    payload_.reset();
    bytes_.clear();
    kind_ = Null;
    boolean_ = false;
    double_ = 0.0;
    int32_ = 0;
    int64_ = 0;
}

const ValueList& Value::GetArray() const
{
    if (kind_ != Array)
        ThrowWrongKind();
    return payload_->list;
}

ValueList& Value::GetArray()
{
    if (kind_ != Array)
        ThrowWrongKind();
    return payload_->list;
}

const std::string& Value::GetBinary() const
{
    // String and Binary are interchangeable on reading, and GetString goes through here too.
    if (kind_ != Binary && kind_ != String)
        ThrowWrongKind();
    return bytes_;
}

const std::string& Value::GetString() const
{
    return GetBinary();
}

bool Value::GetBoolean() const
{
    if (kind_ != Boolean)
        ThrowWrongKind();
    return boolean_;
}

const std::tm& Value::GetDateTime() const
{
    if (kind_ != DateTime)
        ThrowWrongKind();
    return payload_->time;
}

double Value::GetDouble() const
{
    if (kind_ != Double && kind_ != Integer32 && kind_ != Integer64)
        ThrowWrongKind();
    // Integers read as doubles as well; an Integer64 beyond 2^53 may be rounded, so
    // 9007199254740993 gives 9007199254740992.
    return double_;
}

std::int32_t Value::GetInteger32() const
{
    if (kind_ == Integer32)
        return int32_;
    // An Integer64 passes only if it fits: 7 is returned, while 5000000000 was cut to 705032704,
    // differs from int64_ and raises the fault.
    if (kind_ == Integer64 && int64_ == static_cast<std::int64_t>(int32_))
        return int32_;
    ThrowWrongKind();
}

std::int64_t Value::GetInteger64() const
{
    if (kind_ != Integer32 && kind_ != Integer64)
        ThrowWrongKind();
    return int64_;
}

const MemberMap& Value::GetObject() const
{
    if (kind_ != Object)
        ThrowWrongKind();
    return payload_->members;
}

MemberMap& Value::GetObject()
{
    if (kind_ != Object)
        ThrowWrongKind();
    return payload_->members;
}

void Value::WriteTo(Writer& writer) const
{
    switch (kind_) {
    case Array:
        writer.OpenArray();
        for (const Value& v : payload_->list)
            v.WriteTo(writer);
        writer.CloseArray();
        break;
    case Binary:
        writer.PutBinary(bytes_.data(), bytes_.size());
        break;
    case Boolean:
        writer.PutBoolean(boolean_);
        break;
    case DateTime:
        writer.PutDateTime(payload_->time);
        break;
    case Double:
        writer.PutDouble(double_);
        break;
    case Integer32:
        writer.PutInteger32(int32_);
        break;
    case Integer64:
        writer.PutInteger64(int64_);
        break;
    case Null:
        writer.PutNull();
        break;
    case String:
        writer.PutString(bytes_);
        break;
    case Object:
        writer.OpenObject();
        for (const auto& [name, v] : payload_->members) {
            writer.OpenMember(name);
            v.WriteTo(writer);
            writer.CloseMember();
        }
        writer.CloseObject();
        break;
    }
}

} // namespace jsonrpc
