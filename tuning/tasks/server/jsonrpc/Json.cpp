/*
 * Converts between JSON text and the message records, with RapidJSON doing the parsing and the
 * punctuation. On the way in, JsonReader's constructor parses the whole text into a document under
 * a nesting limit and notes whether it is valid UTF-8; the Read methods then turn that document
 * into records or values, and those for requests and responses check the envelope first. On the
 * way out, JsonWriter's calls append to one buffer, shared with the object TakeData returns, so
 * they must come in document order.
 */
#include "server/jsonrpc/Json.h"

#include "server/jsonrpc/Fault.h"
#include "server/jsonrpc/JsonDocument.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <iomanip>
#include <locale>
#include <sstream>

namespace jsonrpc {

namespace jsondetail {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digit tests run first and stop at a terminating NUL, so a short text is not read past its
// end. With max 23, "23" passes and "24" fails.
bool TwoDigits(const char* p, int max)
{
    return IsDigit(p[0]) && IsDigit(p[1]) && (p[0] - '0') * 10 + (p[1] - '0') <= max;
}

// Nothing, or "Z", "+hh:mm", "-hh:mm", "+hhmm", "-hhmm".
bool IsZoneDesignator(const std::string& rest)
{
    if (rest.empty() || rest == "Z")
        return true;
    if (rest[0] != '+' && rest[0] != '-')
        return false;
    // The size is tested before fixed positions are read. For "+05:30" the size is 6 and p points
    // at "05:30", so the hours are at p, the colon at p[2] and the minutes at p + 3.
    const char* p = rest.c_str() + 1;
    if (rest.size() == 6)
        return TwoDigits(p, 23) && p[2] == ':' && TwoDigits(p + 3, 59);
    if (rest.size() == 5)
        return TwoDigits(p, 23) && TwoDigits(p + 2, 59);
    return false;
}

// Forwards RapidJSON's parse events to the document, refusing nesting deeper than the limit so
// that neither the parser nor the conversion recurses without bound.
struct DepthLimitedHandler {
    rapidjson::Document& document;
    unsigned depth = 0;

    bool Null() { return document.Null(); }
    bool Bool(bool b) { return document.Bool(b); }
    bool Int(int i) { return document.Int(i); }
    bool Uint(unsigned i) { return document.Uint(i); }
    bool Int64(int64_t i) { return document.Int64(i); }
    bool Uint64(uint64_t i) { return document.Uint64(i); }
    bool Double(double d) { return document.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return document.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return document.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return document.Key(s, n, copy); }
    // Returning false makes RapidJSON stop with kParseErrorTermination. The 512th open level is
    // still accepted and the 513th refused; arrays and objects share the one counter, and their
    // End calls give the level back.
    bool StartObject() { return ++depth <= MaxJsonNesting && document.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { --depth; return document.EndObject(n); }
    bool StartArray() { return ++depth <= MaxJsonNesting && document.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { --depth; return document.EndArray(n); }
};

// Whether `text` (up to its NUL) is well-formed UTF-8: no stray or missing continuation bytes,
// no overlong forms, no surrogates, nothing above U+10FFFF. Runs of ASCII (most of a message)
// are passed sixteen bytes at a time.
bool IsValidUtf8(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* const end = p + std::strlen(text);
    while (p < end) {
#if defined(__SSE2__)
        // The mask gathers the top bit of each of the 16 bytes, so zero means they are all ASCII.
        // A block with any other byte, or a tail under 16 bytes, goes through the single-byte path
        // below.
        while (end - p >= 16 && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0)
            p += 16;
        if (p == end)
            break;
#endif
        const unsigned char c = *p;
        int more = 0;
        std::uint32_t code = 0, least = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // `least` is the smallest code point that needs this many bytes, which exposes
            // overlong forms later: C0 80 decodes to 0, below 0x80, and is refused.
            more = 1, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        ++p;
        // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as
        // 0x20AC. Stopping at the first byte that is no continuation keeps p from passing the
        // terminating NUL.
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;   // also the terminating NUL
            code = (code << 6) | (*p & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
    }
    return true;
}

[[noreturn]] void ThrowInvalidRequest()
{
    throw InvalidRequestFault("Invalid request");
}

// Recurses once per nesting level; the limit applied while parsing bounds that depth.
Value ConvertValue(const rapidjson::Value& json)
{
    switch (json.GetType()) {
    case rapidjson::kNullType:
        return Value();
    case rapidjson::kFalseType:
        return Value(false);
    case rapidjson::kTrueType:
        return Value(true);
    case rapidjson::kObjectType: {
        MemberMap members;
        for (auto m = json.MemberBegin(); m != json.MemberEnd(); ++m) {
            std::string name(m->name.GetString(), m->name.GetStringLength());
            if (members.find(name) == members.end())   // the first of repeated names is kept
                members.emplace(std::move(name), ConvertValue(m->value));
        }
        return Value(std::move(members));
    }
    case rapidjson::kArrayType: {
        ValueList list;
        list.reserve(json.Size());
        for (const auto& element : json.GetArray())
            list.push_back(ConvertValue(element));
        return Value(std::move(list));
    }
    case rapidjson::kStringType: {
        std::tm time;
        // JSON has no date-time type, so one is recognised by shape alone: "20240131T10:20:30"
        // becomes a DateTime, while "2024-01-31" stays a String.
        if (ParseDateTime(json.GetString(), time))
            return Value(time);
        std::string bytes(json.GetString(), json.GetStringLength());
        bool binary = bytes.find('\0') != std::string::npos;
        return Value(std::move(bytes), binary);
    }
    case rapidjson::kNumberType:
        // The order of the tests picks the kind: 7 becomes Integer32, 3000000000 fails IsInt but
        // passes IsUint and becomes Integer64, and 9223372036854775808 exceeds the int64 range and
        // becomes a Double, where larger values can lose low digits.
        if (json.IsInt())
            return Value(static_cast<std::int32_t>(json.GetInt()));
        if (json.IsUint())
            return Value(static_cast<std::int64_t>(json.GetUint()));
        if (json.IsInt64())
            return Value(static_cast<std::int64_t>(json.GetInt64()));
        if (json.IsUint64())
            return Value(static_cast<double>(json.GetUint64()));
        return Value(json.GetDouble());
    }
    throw InternalErrorFault("Internal error");
}

// Ids have a conversion of their own so that a string shaped like a date-time stays a String.
// Fractions, booleans, arrays, objects and integers above the int64 range are refused.
Value ConvertId(const rapidjson::Value& json)
{
    if (json.IsString())
        return Value(json.GetString());
    if (json.IsInt())
        return Value(static_cast<std::int32_t>(json.GetInt()));
    if (json.IsInt64())
        return Value(static_cast<std::int64_t>(json.GetInt64()));
    if (json.IsNull())
        return Value();
    ThrowInvalidRequest();
}

// Needs an object, as FindMember does. The version must be the string "2.0"; the number 2.0 is
// refused.
void CheckVersion(const rapidjson::Value& root)
{
    auto version = root.FindMember("jsonrpc");
    if (version == root.MemberEnd() || !version->value.IsString() || std::strcmp(version->value.GetString(), "2.0") != 0)
        ThrowInvalidRequest();
}

} // namespace jsondetail

bool ParseDateTime(const char* text, std::tm& time)
{
    // Cleared before any test, so a failing return leaves all fields zero; the parse below fills a
    // separate copy.
    time = std::tm{};
    if (!text)
        return false;
    // Every text the pattern matches holds a 'T' and a ':'; most strings are answered here.
    if (!std::strchr(text, 'T') || !std::strchr(text, ':'))
        return false;
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    std::tm parsed{};
    in >> std::get_time(&parsed, "%Y%m%dT%T");
    if (in.fail())
        return false;
    std::string rest;
    // The end of the stream must be tested before tellg, which reports -1 once it was reached. For
    // "20240131T10:20:30Z" tellg gives 17 and rest is "Z"; without the Z, rest stays empty.
    if (!in.eof()) {
        auto at = in.tellg();
        if (at < 0)
            return false;
        rest.assign(text + static_cast<std::size_t>(at));
    }
    if (!jsondetail::IsZoneDesignator(rest))
        return false;
    time = parsed;
    // The pattern carries neither weekday nor day of year, so both are fixed at 0 whatever the
    // library put there.
    time.tm_wday = 0;
    time.tm_yday = 0;
    time.tm_isdst = -1;
    return true;
}

std::string FormatDateTime(const std::tm& time)
{
    // The ranges the C library's formatting checks before it writes anything.
    bool valid = time.tm_sec >= 0 && time.tm_sec <= 60 && time.tm_min >= 0 && time.tm_min <= 59 && time.tm_hour >= 0 &&
                 time.tm_hour <= 23 && time.tm_mday >= 1 && time.tm_mday <= 31 && time.tm_mon >= 0 && time.tm_mon <= 11 &&
                 time.tm_year >= -1900 && time.tm_year <= 8099 && time.tm_wday >= 0 && time.tm_wday <= 6 &&
                 time.tm_yday >= 0 && time.tm_yday <= 365;
    // tm_year counts from 1900, so its bounds admit the years 0 to 9999. Weekday and day of year
    // are checked although the pattern does not print them.
    if (!valid)
        throw InvalidParametersFault("Invalid parameters");
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&time, "%Y%m%dT%T");
    std::string text = out.str();
    if (text.size() >= 128)
        throw InvalidParametersFault("Invalid parameters");
    return text;
}

namespace {

// Whether no byte of the text needs an escape (none below 0x20, no quote, no backslash); sixteen
// bytes are looked at a time.
bool NothingToEscape(const char* text, std::size_t length)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i control = _mm_set1_epi8(0x1F);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Whole blocks only; the byte loop below handles the remaining 0 to 15 bytes, or all of them
    // when SSE2 is absent.
    for (; i + 16 <= length; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // SSE2 has no unsigned less-than for bytes, so the unsigned maximum stands in: it equals
        // 0x1F only for bytes up to 0x1F. Bytes from 0x80 up, as in UTF-8 text, are thus not
        // mistaken for control characters.
        const __m128i below = _mm_cmpeq_epi8(_mm_max_epu8(v, control), control);   // bytes up to 0x1F
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
        if (_mm_movemask_epi8(_mm_or_si128(below, special)) != 0)
            return false;
    }
#endif
    for (; i < length; ++i) {
        // Where char is signed, a UTF-8 byte would be negative without this cast and would count
        // as below 0x20.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\')
            return false;
    }
    return true;
}

} // namespace

// The buffer and the writer bound to it, in one allocation.
class JsonWriter::Data final : public JsonFormattedData {
public:
    // One allocator object for both, so neither makes its own.
    Data() : buffer(&allocator, 256), writer(buffer, &allocator) {}
    // GetString puts a NUL after the content without counting it in the size; a later write may
    // overwrite that NUL or move the buffer.
    const char* Text() override { return buffer.GetString(); }
    std::size_t Length() override { return buffer.GetSize(); }

    // A string, a member name or binary data as the RapidJSON writer writes it (quote and
    // backslash escaped; \b \t \n \f \r; other bytes below 0x20 as \u00XX in uppercase hex;
    // everything else unchanged), copied into the buffer in one piece. The writer still places
    // the separator before it and keeps count of the members.
    void String(const char* text, std::size_t length)
    {
        static const char hex[] = "0123456789ABCDEF";
        // An empty raw value of string type makes the writer emit the pending comma or colon and
        // count one item, while adding no text of its own. The bytes pushed next then stand where
        // the writer believes its string is.
        writer.RawValue("", 0, rapidjson::kStringType);
        // Most texts need no escape: then they are copied as they are.
        if (NothingToEscape(text, length)) {
            char* p = buffer.Push(length + 2);
            *p++ = '"';
            std::memcpy(p, text, length);
            p[length] = '"';
            return;
        }
        std::size_t size = length + 2;
        for (std::size_t i = 0; i < length; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 0x20)
                size += (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') ? 1 : 5;
            else if (c == '"' || c == '\\')
                size += 1;
        }
        char* p = buffer.Push(size);
        *p++ = '"';
        for (std::size_t i = 0; i < length; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\') {
                *p++ = static_cast<char>(c);
                continue;
            }
            *p++ = '\\';
            switch (c) {
            case '"': *p++ = '"'; break;
            case '\\': *p++ = '\\'; break;
            case '\b': *p++ = 'b'; break;
            case '\t': *p++ = 't'; break;
            case '\n': *p++ = 'n'; break;
            case '\f': *p++ = 'f'; break;
            case '\r': *p++ = 'r'; break;
            default:
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = hex[c >> 4];
                *p++ = hex[c & 0xF];
            }
        }
        *p = '"';
    }
    void String(const std::string& text) { String(text.data(), text.size()); }

    // Declared first because buffer and writer keep pointers to it: it is built before them and
    // destroyed after them.
    rapidjson::CrtAllocator allocator;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer;
};

std::shared_ptr<JsonFormattedData> JsonFormattedData::Create()
{
    return std::make_shared<JsonWriter::Data>();
}

// The downcast holds because Create builds a Data. impl_ does not own it; data_ keeps it alive and
// must be initialised first.
JsonWriter::JsonWriter() : data_(JsonFormattedData::Create()), impl_(static_cast<Data*>(data_.get())) {}

JsonWriter::~JsonWriter() = default;

std::shared_ptr<FormattedData> JsonWriter::TakeData()
{
    // The buffer is shared, not handed over: the result can outlive the writer, and further writes
    // through the writer would still change it.
    return data_;
}

void JsonWriter::OpenDocument() {}
void JsonWriter::CloseDocument() {}

void JsonWriter::WriteId(const Value& id)
{
    auto& w = impl_->writer;
    switch (id.GetKind()) {
    case Value::Integer32:
        impl_->String("id", 2);
        w.Int(id.GetInteger32());
        break;
    case Value::Integer64:
        impl_->String("id", 2);
        w.Int64(id.GetInteger64());
        break;
    case Value::Null:
        impl_->String("id", 2);
        w.Null();
        break;
    case Value::String:
        impl_->String("id", 2);
        impl_->String(id.GetString());
        break;
    default:
        break;   // a notification, or an id of no JSON-RPC kind: no "id" member
    }
}

// Stops inside the open params array, so a parameter's own value call adds the element and
// OpenParameter has nothing to write. Method "add" with id 1 and parameters 2 and 3 gives
// {"jsonrpc":"2.0","method":"add","id":1,"params":[2,3]} after CloseRequest.
void JsonWriter::OpenRequest(const std::string& method, const Value& id)
{
    auto& w = impl_->writer;
    w.StartObject();
    impl_->String("jsonrpc", 7);
    impl_->String("2.0", 3);
    impl_->String("method", 6);
    impl_->String(method);
    WriteId(id);
    impl_->String("params", 6);
    w.StartArray();
}

void JsonWriter::CloseRequest()
{
    impl_->writer.EndArray();
    impl_->writer.EndObject();
}

void JsonWriter::OpenParameter() {}
void JsonWriter::CloseParameter() {}

// Ends right after the "result" name, so exactly one value must be written before CloseResponse,
// or the object would have a name without a value.
void JsonWriter::OpenResponse(const Value& id)
{
    auto& w = impl_->writer;
    w.StartObject();
    impl_->String("jsonrpc", 7);
    impl_->String("2.0", 3);
    WriteId(id);
    impl_->String("result", 6);
}

void JsonWriter::CloseResponse()
{
    impl_->writer.EndObject();
}

void JsonWriter::OpenFaultResponse(const Value& id)
{
    auto& w = impl_->writer;
    w.StartObject();
    impl_->String("jsonrpc", 7);
    impl_->String("2.0", 3);
    WriteId(id);
}

void JsonWriter::CloseFaultResponse()
{
    impl_->writer.EndObject();
}

// Writes the whole "error" member. It belongs between OpenFaultResponse and CloseFaultResponse,
// which do not write one themselves.
void JsonWriter::PutFault(std::int32_t code, const std::string& message)
{
    auto& w = impl_->writer;
    impl_->String("error", 5);
    w.StartObject();
    impl_->String("code", 4);
    w.Int(code);
    impl_->String("message", 7);
    impl_->String(message);
    w.EndObject();
}

void JsonWriter::OpenArray()
{
    impl_->writer.StartArray();
}

void JsonWriter::CloseArray()
{
    impl_->writer.EndArray();
}

void JsonWriter::OpenObject()
{
    impl_->writer.StartObject();
}

void JsonWriter::CloseObject()
{
    impl_->writer.EndObject();
}

// One value must follow each name; the RapidJSON writer then places the colon itself, which is why
// CloseMember has nothing to do.
void JsonWriter::OpenMember(const std::string& name)
{
    impl_->String(name);
}

void JsonWriter::CloseMember() {}

void JsonWriter::PutBinary(const void* data, std::size_t length)
{
    // Binary goes out as a string with only the needed escapes, so the output need not be valid
    // UTF-8. The kind is not recorded: ConvertValue makes it Binary again only if it holds a NUL
    // byte.
    impl_->String(static_cast<const char*>(data), length);
}

void JsonWriter::PutNull()
{
    impl_->writer.Null();
}

void JsonWriter::PutDateTime(const std::tm& time)
{
    // Formatting may throw, so it runs before anything of this value reaches the buffer.
    std::string text = FormatDateTime(time);
    impl_->String(text);
}

void JsonWriter::PutString(const std::string& text)
{
    impl_->String(text);
}

void JsonWriter::PutInteger64(std::int64_t value)
{
    impl_->writer.Int64(value);
}

void JsonWriter::PutInteger32(std::int32_t value)
{
    impl_->writer.Int(value);
}

void JsonWriter::PutDouble(double value)
{
    // By default RapidJSON's writer emits no text for a non-finite number, which would leave a
    // name or comma with no value after it.
    if (std::isfinite(value))
        impl_->writer.Double(value);
    else
        impl_->writer.Null();
}

void JsonWriter::PutBoolean(bool value)
{
    impl_->writer.Bool(value);
}

struct JsonReader::Part {
    BufferedDocument parsed;
    // Refers into `parsed`, so a Part has to stay where it was built; the reader holds it through
    // a unique_ptr.
    rapidjson::Document& document = parsed.document;
    bool validUtf8 = true;
};

JsonReader::JsonReader(const std::string& text) : JsonReader(text.c_str()) {}

std::string ParseErrorText(const rapidjson::ParseResult& result)
{
    // An empty text gives "Parse error: 1 at offset 0: The document is empty."
    return "Parse error: " + std::to_string(static_cast<int>(result.Code())) + " at offset " + std::to_string(result.Offset()) +
           ": " + rapidjson::GetParseError_En(result.Code());
}

rapidjson::ParseResult ParseBounded(rapidjson::Document& document, const char* text)
{
    rapidjson::ParseResult result;
    // The result is captured because Populate returns the document, not the parser's verdict.
    // Populate takes over the built value only when this returns true. A null text is parsed as an
    // empty one and so ends in a parse error.
    auto parse = [&](rapidjson::Document& target) {
        rapidjson::Reader reader;
        rapidjson::StringStream stream(text ? text : "");
        jsondetail::DepthLimitedHandler handler{target};
        result = reader.Parse(stream, handler);
        return !result.IsError();
    };
    document.Populate(parse);
    return result;
}

JsonReader::JsonReader(const char* text) : part_(std::make_unique<Part>())
{
    rapidjson::ParseResult result = ParseBounded(part_->document, text);
    if (result.IsError())
        throw ParseErrorFault(ParseErrorText(result));
    // RapidJSON's default flags do not check the encoding, so it is checked here but only noted:
    // ReadRequest refuses bad text, while ReadResponse and ReadValue accept it.
    part_->validUtf8 = jsondetail::IsValidUtf8(text ? text : "");
}

JsonReader::~JsonReader() = default;

Request JsonReader::ReadRequest()
{
    using namespace jsondetail;
    // A request's texts reach the methods as UTF-8 (results may carry binary data, requests not).
    if (!part_->validUtf8)
        throw ParseErrorFault("Parse error: the text is not valid UTF-8");
    const rapidjson::Value& root = part_->document;
    if (!root.IsObject())
        ThrowInvalidRequest();
    CheckVersion(root);
    auto method = root.FindMember("method");
    if (method == root.MemberEnd() || !method->value.IsString())
        ThrowInvalidRequest();
    auto id = root.FindMember("id");
    // A missing id marks a notification and becomes Boolean false, while an explicit null becomes
    // a Null value. The id is converted before params are looked at because the fault for named
    // parameters carries it.
    Value idValue = id == root.MemberEnd() ? Value(false) : ConvertId(id->value);
    ParameterList params;
    auto p = root.FindMember("params");
    // Absent params mean an empty list, but an explicit null is refused.
    if (p != root.MemberEnd()) {
        if (p->value.IsObject())   // by name: the methods take their parameters by position
            throw RequestParametersFault("Invalid parameters: parameters are taken by position", std::move(idValue));
        if (!p->value.IsArray())
            ThrowInvalidRequest();
        for (const auto& element : p->value.GetArray())
            params.push_back(ConvertValue(element));
    }
    return Request(method->value.GetString(), std::move(params), std::move(idValue));
}

Response JsonReader::ReadResponse()
{
    using namespace jsondetail;
    const rapidjson::Value& root = part_->document;
    if (!root.IsObject())
        ThrowInvalidRequest();
    CheckVersion(root);
    auto id = root.FindMember("id");
    if (id == root.MemberEnd())
        ThrowInvalidRequest();
    // Exactly one of the two must be present. Presence alone counts, so a result beside "error":
    // null is refused.
    auto result = root.FindMember("result");
    auto error = root.FindMember("error");
    if (result == root.MemberEnd()) {
        if (error == root.MemberEnd() || !error->value.IsObject())
            ThrowInvalidRequest();
        const rapidjson::Value& e = error->value;
        auto code = e.FindMember("code");
        if (code == e.MemberEnd() || !code->value.IsInt())
            ThrowInvalidRequest();
        auto message = e.FindMember("message");
        if (message == e.MemberEnd() || !message->value.IsString())
            ThrowInvalidRequest();
        Value idValue = ConvertId(id->value);
        return Response(code->value.GetInt(), message->value.GetString(), std::move(idValue));
    }
    if (error != root.MemberEnd())
        ThrowInvalidRequest();
    Value idValue = ConvertId(id->value);
    return Response(ConvertValue(result->value), std::move(idValue));
}

Value JsonReader::ReadValue()
{
    // No envelope is checked, so the root may be of any JSON type.
    return jsondetail::ConvertValue(part_->document);
}

bool JsonFormatHandler::AcceptsContentType(const std::string& contentType) const
{
    // The match is exact: "application/json; charset=utf-8" yields false.
    return contentType == "application/json";
}

std::string JsonFormatHandler::ContentType() const
{
    return "application/json";
}

bool JsonFormatHandler::QueryFlag() const
{
    return true;
}

std::unique_ptr<Reader> JsonFormatHandler::MakeReader(const std::string& text)
{
    return std::make_unique<JsonReader>(text);
}

std::unique_ptr<Writer> JsonFormatHandler::MakeWriter()
{
    // A new writer per document, as nothing in JsonWriter clears the buffer.
    return std::make_unique<JsonWriter>();
}

} // namespace jsonrpc
