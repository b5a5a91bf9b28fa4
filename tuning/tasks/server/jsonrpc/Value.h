#pragma once
// The tagged value of all JSON-RPC traffic: parameters, results and request ids.

#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace jsonrpc {

class Value;
class Writer;
using ValueList = std::vector<Value>;
// Ordered byte-wise by name; a name that is a prefix of another sorts first.
using MemberMap = std::map<std::string, Value>;
using ParameterList = std::deque<Value>;

class Value {
public:
    enum Kind : std::int32_t {
        Array = 0,
        Binary = 1,
        Boolean = 2,
        DateTime = 3,
        Double = 4,
        Integer32 = 5,
        Integer64 = 6,
        Null = 7,
        String = 8,
        Object = 9,
    };

    Value();
    Value(bool value);
    Value(std::int32_t value);
    Value(std::int64_t value);
    Value(double value);
    // Copies the first eight fields; the daylight-saving flag becomes -1 (unknown).
    Value(const std::tm& value);
    Value(const char* text);
    // `Binary` when `binary` is set, else `String`.
    Value(std::string bytes, bool binary = false);
    Value(ValueList values);
    Value(MemberMap members);
    ~Value();

    Value(const Value& other);
    Value(Value&& other) noexcept;   // leaves `other` Null
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;

    Kind GetKind() const { return kind_; }
    bool IsArray() const { return kind_ == Array; }
    bool IsBinary() const { return kind_ == Binary; }
    bool IsBoolean() const { return kind_ == Boolean; }
    bool IsDateTime() const { return kind_ == DateTime; }
    bool IsDouble() const { return kind_ == Double; }
    bool IsInteger32() const { return kind_ == Integer32; }
    bool IsInteger64() const { return kind_ == Integer64; }
    bool IsNull() const { return kind_ == Null; }
    bool IsObject() const { return kind_ == Object; }
    bool IsString() const { return kind_ == String; }

    // Each accessor raises InvalidParametersFault "Invalid parameters" for a kind it does not take.
    const ValueList& GetArray() const;
    ValueList& GetArray();
    const std::string& GetBinary() const;
    const std::string& GetString() const;
    bool GetBoolean() const;
    const std::tm& GetDateTime() const;
    double GetDouble() const;
    std::int32_t GetInteger32() const;
    std::int64_t GetInteger64() const;
    const MemberMap& GetObject() const;
    MemberMap& GetObject();

    void WriteTo(Writer& writer) const;

private:
    struct Payload;
    void Reset() noexcept;

    Kind kind_ = Null;
    bool boolean_ = false;
    // The numeric slots side by side: an integer fills all three, a double only the first.
    double double_ = 0.0;
    std::int32_t int32_ = 0;
    std::int64_t int64_ = 0;
    std::string bytes_;                  // String and Binary
    std::unique_ptr<Payload> payload_;   // time, list or members
};

} // namespace jsonrpc
