// The JSON text: the messages as written, escapes and numbers, and what the reader accepts.
#include "server/jsonrpc/Dispatcher.h"
#include "server/jsonrpc/Fault.h"
#include "server/jsonrpc/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using jsonrpc::Value;

// Pins the exact JSON text the writer produces and which texts the reader takes or refuses. The
// writer tests mostly go through the helpers here, which write a message into a fresh JsonWriter,
// take its buffer and compare the whole string, so member order and spacing count too. The reader
// tests build a JsonReader over a text and then ask it for a request, a response or a bare value.
// Broken syntax and too deep nesting already fail in the constructor, while bad UTF-8 and messages
// of the wrong shape fail in the Read call.
std::string Text(const std::shared_ptr<jsonrpc::FormattedData>& data)
{
    // The length is passed along, so a NUL byte in the output would show up in the comparison
    // instead of ending the text early.
    return std::string(data->Text(), data->Length());
}

std::string RequestText(const std::string& method, const jsonrpc::ParameterList& params, const Value& id)
{
    jsonrpc::JsonWriter writer;
    jsonrpc::Request::WriteTo(method, params, id, writer);
    return Text(writer.TakeData());
}

std::string ResponseText(const jsonrpc::Response& response)
{
    jsonrpc::JsonWriter writer;
    response.WriteTo(writer);
    return Text(writer.TakeData());
}

// Wraps the value as the result of a response with a null id, which is why the expected texts
// start with that fixed head. Being a complete response, the text can also go back through
// ReadResponse for a round trip.
std::string ValueText(const Value& value)
{
    return ResponseText(jsonrpc::Response(value, Value()));
}

// The order of members is part of the expectation: a request has its id before its params, a
// response its id before the result or the error. Empty parameters are still written, as [].
TEST(JsonRpcWriter, MessageTexts)
{
    jsonrpc::ParameterList params{Value(std::int32_t{1}), Value(2.5), Value("x")};
    EXPECT_EQ(RequestText("ping", params, Value(7)), R"({"jsonrpc":"2.0","method":"ping","id":7,"params":[1,2.5,"x"]})");
    EXPECT_EQ(RequestText("ping", {}, Value(0)), R"({"jsonrpc":"2.0","method":"ping","id":0,"params":[]})");
    // A Boolean false id leaves the member out and so makes a notification. It is also what the
    // reader stores for a missing id. The 0 of the case above is a real id and must be written.
    EXPECT_EQ(RequestText("ping", {}, Value(false)), R"({"jsonrpc":"2.0","method":"ping","params":[]})");
    // 2.0 is held as a Double, and the kind decides, not the whole-numbered value, so the id is
    // left out here as well.
    EXPECT_EQ(RequestText("ping", {}, Value(2.0)), R"({"jsonrpc":"2.0","method":"ping","params":[]})");
    EXPECT_EQ(ResponseText(jsonrpc::Response(Value(true), Value(7))), R"({"jsonrpc":"2.0","id":7,"result":true})");
    EXPECT_EQ(ResponseText(jsonrpc::Response(-32602, "Invalid parameters", Value(7))),
              R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid parameters"}})");
    // Unlike a request, a response keeps its id member when there is no id to answer to, and
    // writes null.
    EXPECT_EQ(ResponseText(jsonrpc::Response(-32600, "Invalid request", Value())),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})");
    // 3000000000 is above the 32-bit maximum of 2147483647, so this id goes through the 64-bit
    // kind.
    EXPECT_EQ(ResponseText(jsonrpc::Response(Value(1), Value(std::int64_t{3000000000}))),
              R"({"jsonrpc":"2.0","id":3000000000,"result":1})");
    EXPECT_EQ(ResponseText(jsonrpc::Response(Value(1), Value("a"))), R"({"jsonrpc":"2.0","id":"a","result":1})");
}

TEST(JsonRpcWriter, StringEscapes)
{
    struct Row {
        std::string bytes;
        std::string json;
    };
    const std::vector<Row> rows = {
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"\x01\x1f", R"("\u0001\u001F")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\x80\xff\xc3\xa9", "\"\x80\xff\xc3\xa9\""},
        {"/\x7f", "\"/\x7f\""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ValueText(Value(row.bytes, true)), R"({"jsonrpc":"2.0","id":null,"result":)" + row.json + "}");
    // Each byte that needs an escape at every place of a text longer than two blocks of sixteen;
    // the space and DEL around the control range stay as they are.
    const Row escapes[] = {{"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {"\x1f", "\\u001F"}, {std::string(1, '\0'), "\\u0000"}};
    for (const Row& escape : escapes) {
        // The base text has 17 + 2 + 15 = 34 bytes, so the escaped byte goes in front of each of
        // them once, on both sides of the block ends at 16 and 32.
        for (std::size_t place = 0; place < 34; ++place) {
            SCOPED_TRACE(place);
            std::string bytes = std::string(17, 'a') + " \x7f" + std::string(15, 'b');
            // The expected text is taken from the bytes before the escape goes in, so this must
            // come ahead of the insert below.
            std::string json = "\"" + bytes + "\"";
            bytes.insert(place, escape.bytes);
            // One further than in the bytes, because the JSON text starts with its quote.
            json.insert(place + 1, escape.json);
            EXPECT_EQ(ValueText(Value(bytes, true)), R"({"jsonrpc":"2.0","id":null,"result":)" + json + "}");
        }
    }
}

TEST(JsonRpcWriter, Doubles)
{
    struct Row {
        double value;
        const char* json;
    };
    // Whole doubles keep their .0, so that they read back as Double and not as Integer32, and
    // negative zero keeps its sign. NaN and infinity have no JSON number and become null.
    const std::vector<Row> rows = {
        {1.0, "1.0"},  {0.1, "0.1"}, {1e21, "1e21"}, {1.5e-7, "1.5e-7"}, {0.0, "0.0"}, {-0.0, "-0.0"},
        {std::nan(""), "null"}, {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Row& row : rows) {
        // The 1 behind the value shows that the list goes on correctly, comma included, even after
        // a null written in place of a number.
        jsonrpc::ValueList list{Value(row.value), Value(std::int32_t{1})};
        EXPECT_EQ(ValueText(Value(std::move(list))), std::string(R"({"jsonrpc":"2.0","id":null,"result":[)") + row.json + ",1]}")
            << row.value;
    }
}

TEST(JsonRpcWriter, MembersInNameOrderAndDateTimes)
{
    // Members come out sorted by name, the empty name first and "a" before "ab". Of the two
    // members named "a" the first one wins, so the 2 stays and the 3 is dropped.
    jsonrpc::JsonReader reader(R"({"b":1,"a":2,"a":3,"ab":[],"":null})");
    EXPECT_EQ(ValueText(reader.ReadValue()), R"({"jsonrpc":"2.0","id":null,"result":{"":null,"a":2,"ab":[],"b":1}})");

    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 121 and 7 are written as 202108.
    t.tm_year = 121, t.tm_mon = 7, t.tm_mday = 19, t.tm_hour = 12, t.tm_min = 34, t.tm_sec = 56;
    EXPECT_EQ(ValueText(Value(t)), R"({"jsonrpc":"2.0","id":null,"result":"20210819T12:34:56"})");
    // A date-time the time formatting refuses is refused, not written half.
    t.tm_mon = 12;
    jsonrpc::JsonWriter writer;
    EXPECT_THROW(Value(t).WriteTo(writer), jsonrpc::InvalidParametersFault);
}

TEST(JsonRpcReader, RequestValidity)
{
    struct Row {
        const char* text;
        bool valid;
    };
    // An id may be missing, null, a string or an integer within 64 signed bits;
    // 18446744073709551615 is beyond that. An explicit false is refused although a missing id is
    // stored as false, so a sender cannot spell a notification that way. The version must be the
    // string "2.0", not the number, and unknown members are ignored.
    const std::vector<Row> rows = {
        {R"({"jsonrpc":"2.0","method":"m"})", true},
        {R"({"jsonrpc":"2.0","method":"m","id":5,"params":[1]})", true},
        {R"({"jsonrpc":"2.0","method":"m","id":"x","extra":{}})", true},
        {R"({"jsonrpc":"2.0","method":"m","id":null})", true},
        {R"({"jsonrpc":"2.0","method":"m","id":true})", false},
        {R"({"jsonrpc":"2.0","method":"m","id":false})", false},
        {R"({"jsonrpc":"2.0","method":"m","id":1.5})", false},
        {R"({"jsonrpc":"2.0","method":"m","id":18446744073709551615})", false},
        {R"({"jsonrpc":"2.0","method":5,"id":1})", false},
        {R"({"jsonrpc":"2.1","method":"m","id":1})", false},
        {R"({"jsonrpc":2.0,"method":"m","id":1})", false},
        {R"({"method":"m","id":1})", false},
        {R"(["jsonrpc","2.0"])", false},
        {R"("text")", false},
    };
    for (const Row& row : rows) {
        // Each row is well-formed JSON, so construction succeeds and a refusal has to come from
        // ReadRequest.
        jsonrpc::JsonReader reader(row.text);
        if (row.valid) {
            EXPECT_NO_THROW(reader.ReadRequest()) << row.text;
        } else {
            try {
                reader.ReadRequest();
                ADD_FAILURE() << row.text << " was read";
            } catch (const jsonrpc::InvalidRequestFault& f) {
                EXPECT_STREQ(f.what(), "Invalid request");
            }
        }
    }
    // Parameters by name are refused as parameters, keeping the request's id for the answer.
    try {
        jsonrpc::JsonReader(R"({"jsonrpc":"2.0","method":"m","id":5,"params":{"a":1}})").ReadRequest();
        ADD_FAILURE() << "parameters by name were read";
    } catch (const jsonrpc::RequestParametersFault& f) {
        EXPECT_EQ(f.Code(), jsonrpc::InvalidParametersFault::ErrorCode);
        // No request is returned when reading throws, so the fault itself has to carry the id for
        // the error response.
        EXPECT_TRUE(f.Id().IsInteger32() && f.Id().GetInteger32() == 5);
    }
    // The missing id reads as Boolean false, the value for which the writer omits the member.
    jsonrpc::Request notification = jsonrpc::JsonReader(R"({"jsonrpc":"2.0","method":"m"})").ReadRequest();
    EXPECT_EQ(notification.method, "m");
    EXPECT_TRUE(notification.params.empty());
    EXPECT_TRUE(notification.id.IsBoolean() && !notification.id.GetBoolean());
    // The size of the number picks the kind: 3000000000 does not fit 32 bits, while the -1 below
    // does.
    EXPECT_TRUE(jsonrpc::JsonReader(R"({"jsonrpc":"2.0","method":"m","id":3000000000})").ReadRequest().id.IsInteger64());
    EXPECT_TRUE(jsonrpc::JsonReader(R"({"jsonrpc":"2.0","method":"m","id":-1})").ReadRequest().id.IsInteger32());
}

TEST(JsonRpcReader, ResponseValidity)
{
    struct Row {
        const char* text;
        bool valid;
    };
    // A response needs an id, which may be null, and exactly one of result and error. Presence
    // counts, not the value, so a null result is a result. An error needs a message and a code
    // that is a 32-bit integer: 1.0 is a Double and 3000000000 is too large. Its data member is
    // accepted.
    const std::vector<Row> rows = {
        {R"({"jsonrpc":"2.0","id":1,"result":null})", true},
        {R"({"jsonrpc":"2.0","id":null,"result":1})", true},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":5,"message":"m","data":[]}})", true},
        {R"({"jsonrpc":"2.0","id":1,"result":1,"error":{"code":5,"message":"m"}})", false},
        {R"({"jsonrpc":"2.0","id":1})", false},
        {R"({"jsonrpc":"2.0","result":1})", false},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":1.0,"message":"m"}})", false},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":3000000000,"message":"m"}})", false},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":5}})", false},
        {R"({"jsonrpc":"2.0","id":1,"error":"text"})", false},
        {R"({"jsonrpc":"2.0","id":true,"result":1})", false},
        {R"({"id":1,"result":1})", false},
    };
    for (const Row& row : rows) {
        jsonrpc::JsonReader reader(row.text);
        if (row.valid)
            EXPECT_NO_THROW(reader.ReadResponse()) << row.text;
        else
            EXPECT_THROW(reader.ReadResponse(), jsonrpc::InvalidRequestFault) << row.text;
    }
    EXPECT_TRUE(jsonrpc::JsonReader(R"({"jsonrpc":"2.0","id":null,"result":1})").ReadResponse().id.IsNull());
}

TEST(JsonRpcReader, ConvertedKinds)
{
    struct Row {
        const char* json;
        Value::Kind kind;
    };
    // Integers take the smallest signed kind that holds them: -2147483648 is the lowest 32-bit
    // value, 2147483648 is one too many, and 4294967295 is 64-bit although it would fit 32
    // unsigned bits. Past the 64-bit maximum a number becomes Double, as does one with a fraction
    // or exponent, even 1e2. A string turns into DateTime for the compact form and into Binary
    // when it holds a NUL.
    const std::vector<Row> rows = {
        {"1", Value::Integer32},
        {"-2147483648", Value::Integer32},
        {"2147483648", Value::Integer64},
        {"4294967295", Value::Integer64},
        {"-9223372036854775808", Value::Integer64},
        {"9223372036854775808", Value::Double},
        {"18446744073709551616", Value::Double},
        {"1.0", Value::Double},
        {"1e2", Value::Double},
        {R"("20210819T12:34:56")", Value::DateTime},
        {R"("20210819T12:34:56Z")", Value::DateTime},
        {R"("2021-08-19 12:34:56")", Value::String},
        {R"("a\u0000b")", Value::Binary},
        {"true", Value::Boolean},
        {"null", Value::Null},
    };
    for (const Row& row : rows)
        EXPECT_EQ(jsonrpc::JsonReader(row.json).ReadValue().GetKind(), row.kind) << row.json;
    // This is 2 to the 63rd, which a double holds exactly, so nothing is lost in this conversion.
    EXPECT_DOUBLE_EQ(jsonrpc::JsonReader("9223372036854775808").ReadValue().GetDouble(), 9223372036854775808.0);
    EXPECT_EQ(jsonrpc::JsonReader(R"("a\u0000b")").ReadValue().GetBinary(), std::string("a\0b", 3));
    // A Binary with a NUL survives the round trip; one without reads back as String.
    EXPECT_TRUE(jsonrpc::JsonReader(ValueText(Value(std::string("a\0b", 3), true))).ReadResponse().result.IsBinary());
    EXPECT_TRUE(jsonrpc::JsonReader(ValueText(Value("ab", true))).ReadResponse().result.IsString());
}

TEST(JsonRpcReader, ParseErrorCodes)
{
    struct Row {
        std::string text;
        std::string message;
    };
    // The message is made of the parser's error number, the byte offset and the parser's text.
    // Blanks count in the offset: two spaces and a line feed put the end at 3. In the last row the
    // bracket one past the limit is what stops the parse.
    const std::vector<Row> rows = {
        {"", "Parse error: 1 at offset 0: The document is empty."},
        {"  \n", "Parse error: 1 at offset 3: The document is empty."},
        {"[1] x", "Parse error: 2 at offset 4: The document root must not be followed by other values."},
        {"[1", "Parse error: 7 at offset 2: Missing a comma or ']' after an array element."},
        {"[NaN]", "Parse error: 3 at offset 1: Invalid value."},
        {R"({"a" 1})", "Parse error: 5 at offset 5: Missing a colon after a name of object member."},
        {std::string(jsonrpc::MaxJsonNesting + 1, '['),
         "Parse error: 16 at offset " + std::to_string(jsonrpc::MaxJsonNesting + 1) + ": Terminate parsing due to Handler error."},
    };
    for (const Row& row : rows) {
        try {
            // The constructor parses, so the fault is due here, before a Read call.
            jsonrpc::JsonReader reader(row.text);
            ADD_FAILURE() << row.text << " parsed";
        } catch (const jsonrpc::ParseErrorFault& f) {
            EXPECT_EQ(std::string(f.what()), row.message) << row.text;
            EXPECT_EQ(f.Code(), -32700);
        }
    }
    // Nesting up to the limit reads.
    std::string deep = std::string(jsonrpc::MaxJsonNesting, '[') + std::string(jsonrpc::MaxJsonNesting, ']');
    EXPECT_TRUE(jsonrpc::JsonReader(deep).ReadValue().IsArray());
}

TEST(JsonRpcReader, ARequestsUtf8IsCheckedWhereverItsBytesFall)
{
    // Each byte sequence after 0..39 ASCII letters in the text, so that it starts at every place
    // of a 16-byte block and across block ends: the valid ones read back as written, the others
    // refuse the request.
    struct Sequence {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // C0 AF spells a slash in two bytes where one is enough, ED A0 80 is U+D800, half of a UTF-16
    // pair, and E2 82 lacks its third byte.
    const Sequence sequences[] = {
        {"two-byte", "\xC3\xBC", true},
        {"four-byte", "\xF0\x9F\x94\xAC", true},
        {"stray continuation", "\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"cut three-byte", "\xE2\x82", false},
    };
    const std::string head = R"({"jsonrpc":"2.0","method":"on_info","params":[")";
    const std::string tail = R"("],"id":1})";
    for (const Sequence& sequence : sequences) {
        // The head has 47 bytes, so the sequence starts at bytes 47 to 86 of the text, which
        // covers each position within sixteen at least twice.
        for (std::size_t before = 0; before < 40; ++before) {
            SCOPED_TRACE(std::string(sequence.name) + " after " + std::to_string(before));
            // The closing z puts an ordinary letter straight after the sequence, so the cut one is
            // followed by a byte that cannot complete it.
            const std::string text = std::string(before, 'a') + sequence.bytes + "z";
            // Construction must succeed for the bad sequences too. It stands outside EXPECT_THROW,
            // so a fault from here would fail the test.
            jsonrpc::JsonReader reader(head + text + tail);
            if (sequence.valid) {
                const jsonrpc::Request request = reader.ReadRequest();
                ASSERT_EQ(request.params.size(), 1u);
                EXPECT_EQ(request.params[0].GetString(), text);
            } else {
                EXPECT_THROW(reader.ReadRequest(), jsonrpc::ParseErrorFault);
            }
        }
    }
}

TEST(JsonRpcReader, AMessageLargerThanTheDocumentsOwnBufferReadsWhole)
{
    // 300 texts of 40 bytes: several times what the document keeps in its own buffer.
    std::string text = R"({"jsonrpc":"2.0","method":"on_info","params":[)";
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        // The number and the changing letter make each text different, so a swapped or overwritten
        // one is noticed.
        expected.push_back("text " + std::to_string(i) + std::string(40, static_cast<char>('a' + i % 26)));
        text += (i ? ",\"" : "\"") + expected.back() + "\"";
    }
    text += R"(],"id":7})";
    jsonrpc::JsonReader reader(text);
    const jsonrpc::Request request = reader.ReadRequest();
    // Stops the test on a wrong count, since the loop below indexes by the expected size.
    ASSERT_EQ(request.params.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(request.params[i].GetString(), expected[i]) << i;
    EXPECT_EQ(request.id.GetInteger32(), 7);
}

TEST(JsonRpcReader, DateTimeTexts)
{
    struct Row {
        const char* text;
        bool dateTime;
    };
    // The whole text has to match: the compact form, then nothing, Z, or an offset such as +02:00
    // or -0530. Accepting a mere prefix would turn an ordinary message that starts with a time
    // into a date-time. Month 13 and an offset of 25 hours are out of range.
    const std::vector<Row> rows = {
        {"20210819T12:34:56", true},
        {"20210819T12:34:56Z", true},
        {"20210819T12:34:56+02:00", true},
        {"20210819T12:34:56-0530", true},
        {"20240501T09:30:15 scan started", false},
        {"20210819T12:34:56Zulu", false},
        {"20210819T12:34:56+2", false},
        {"20210819T12:34:56+25:00", false},
        {"2021-08-19 12:34:56", false},
        {"20211319T12:34:56", false},
        {"T:", false},
        {"", false},
    };
    for (const Row& row : rows) {
        std::tm t;
        EXPECT_EQ(jsonrpc::ParseDateTime(row.text, t), row.dateTime) << row.text;
    }
    std::tm t;
    ASSERT_TRUE(jsonrpc::ParseDateTime("20210819T12:34:56Z", t));
    // The struct starts uninitialised, so the parser has to fill these fields itself. Weekday and
    // day of the year are set to 0 and not worked out, and the daylight flag is -1, for unknown.
    EXPECT_EQ((std::vector<int>{t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday, t.tm_isdst}),
              (std::vector<int>{121, 7, 19, 12, 34, 56, 0, 0, -1}));
    EXPECT_FALSE(jsonrpc::ParseDateTime(nullptr, t));
}

TEST(JsonRpcFormatHandler, ContentType)
{
    jsonrpc::JsonFormatHandler handler;
    // The comparison is exact: a charset parameter or other letter case is refused.
    EXPECT_TRUE(handler.AcceptsContentType("application/json"));
    EXPECT_FALSE(handler.AcceptsContentType("application/json; charset=utf-8"));
    EXPECT_FALSE(handler.AcceptsContentType("Application/JSON"));
    EXPECT_EQ(handler.ContentType(), "application/json");
    EXPECT_TRUE(handler.QueryFlag());
}

} // namespace
