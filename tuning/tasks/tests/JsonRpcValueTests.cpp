// Values and faults: the accessor table, the numeric slots, ownership and the fault codes.
#include "server/jsonrpc/Fault.h"
#include "server/jsonrpc/Format.h"
#include "server/jsonrpc/Value.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using jsonrpc::Value;

// Checks how a Value holds and hands out its content and how faults carry their codes. One value
// of each kind is read through a list of accessors against a table of what is accepted; further
// tests cover number conversion, copying and moving. The fault tests look at the code a
// constructor stores and at the class RaiseIfFault throws for the code in a response. The time
// built here serves the date-time cases: 19 August 2021, a Thursday (4) and day 230 counted from
// 0, with the daylight flag set so that its loss can be seen.
std::tm SampleTime()
{
    std::tm t{};
    t.tm_year = 121;
    t.tm_mon = 7;
    t.tm_mday = 19;
    t.tm_hour = 12;
    t.tm_min = 34;
    t.tm_sec = 56;
    t.tm_wday = 4;
    t.tm_yday = 230;
    t.tm_isdst = 1;
    return t;
}

// One value to build and what may read it. In accepted, character i belongs to accessor i, so
// "000001110" lets GetDouble, GetInteger32 and GetInteger64 through.
struct KindRow {
    const char* name;
    std::function<Value()> make;
    Value::Kind kind;
    // Which of the accessors accept it, in the order of the accessor list below.
    std::string accepted;
};

// The value read is thrown away, as the table test only asks whether the call throws.
struct Accessor {
    const char* name;
    std::function<void(const Value&)> read;
};

// Conversion goes by kind and then by range. The 64-bit -5 can be read as 32-bit, but 5000000000
// cannot, being above 2147483647. The Double 2.0 is not readable as an integer although it is
// whole, and String and Binary are readable as each other.
TEST(JsonRpcValue, EachKindIsReadOnlyByItsAccessors)
{
    // The position in this list is the index into each row's accepted string, so a new accessor
    // needs a new column in the same place.
    const std::vector<Accessor> accessors = {
        {"GetArray", [](const Value& v) { v.GetArray(); }},
        {"GetBinary", [](const Value& v) { v.GetBinary(); }},
        {"GetString", [](const Value& v) { v.GetString(); }},
        {"GetBoolean", [](const Value& v) { v.GetBoolean(); }},
        {"GetDateTime", [](const Value& v) { v.GetDateTime(); }},
        {"GetDouble", [](const Value& v) { v.GetDouble(); }},
        {"GetInteger32", [](const Value& v) { v.GetInteger32(); }},
        {"GetInteger64", [](const Value& v) { v.GetInteger64(); }},
        {"GetObject", [](const Value& v) { v.GetObject(); }},
    };
    //                                                                  Arr Bin Str Boo DT  Dbl I32 I64 Obj
    const std::vector<KindRow> rows = {
        {"array", [] { return Value(jsonrpc::ValueList{Value(1)}); }, Value::Array, "100000000"},
        {"binary", [] { return Value(std::string("a\0b", 3), true); }, Value::Binary, "011000000"},
        {"string", [] { return Value("text"); }, Value::String, "011000000"},
        {"boolean", [] { return Value(true); }, Value::Boolean, "000100000"},
        {"date-time", [] { return Value(SampleTime()); }, Value::DateTime, "000010000"},
        {"double", [] { return Value(2.0); }, Value::Double, "000001000"},
        {"integer32", [] { return Value(std::int32_t{7}); }, Value::Integer32, "000001110"},
        {"small integer64", [] { return Value(std::int64_t{-5}); }, Value::Integer64, "000001110"},
        {"large integer64", [] { return Value(std::int64_t{5000000000}); }, Value::Integer64, "000001010"},
        {"null", [] { return Value(); }, Value::Null, "000000000"},
        {"object", [] { return Value(jsonrpc::MemberMap{{"a", Value(1)}}); }, Value::Object, "000000001"},
    };
    for (const KindRow& row : rows) {
        Value v = row.make();
        EXPECT_EQ(v.GetKind(), row.kind) << row.name;
        for (std::size_t i = 0; i < accessors.size(); ++i) {
            bool accepts = row.accepted[i] == '1';
            if (accepts) {
                EXPECT_NO_THROW(accessors[i].read(v)) << row.name << " " << accessors[i].name;
            } else {
                // A plain try is used so that the code and message can be checked as well as the
                // type.
                try {
                    accessors[i].read(v);
                    ADD_FAILURE() << row.name << " read by " << accessors[i].name;
                } catch (const jsonrpc::InvalidParametersFault& f) {
                    EXPECT_EQ(f.Code(), -32602);
                    EXPECT_STREQ(f.what(), "Invalid parameters");
                }
            }
        }
    }
}

TEST(JsonRpcValue, NumericSlots)
{
    EXPECT_EQ(Value(std::int64_t{-5}).GetInteger32(), -5);
    EXPECT_EQ(Value(std::int32_t{-7}).GetInteger64(), -7);
    EXPECT_DOUBLE_EQ(Value(std::int32_t{7}).GetDouble(), 7.0);
    EXPECT_DOUBLE_EQ(Value(std::int64_t{5000000000}).GetDouble(), 5e9);
    EXPECT_EQ(Value(std::int64_t{5000000000}).GetInteger64(), 5000000000);
    // A Binary read as a string keeps its full length; the NUL does not end it.
    EXPECT_EQ(Value(std::string("a\0b", 3), true).GetString(), std::string("a\0b", 3));
    EXPECT_EQ(Value("x").GetBinary(), "x");
}

TEST(JsonRpcValue, MoveLeavesNullAndCopyIsDeep)
{
    Value list(jsonrpc::ValueList{Value("a"), Value(jsonrpc::MemberMap{{"k", Value(1)}})});
    Value copy = list;
    // Writes into the copy's own array. If the two values shared it, the original would change as
    // well.
    copy.GetArray()[0] = Value("changed");
    EXPECT_EQ(list.GetArray()[0].GetString(), "a");

    Value moved = std::move(list);
    // A moved-from value is Null by rule, not merely unspecified, so the accessor below refuses it
    // like any other Null.
    EXPECT_TRUE(list.IsNull());
    EXPECT_THROW(list.GetArray(), jsonrpc::InvalidParametersFault);
    EXPECT_EQ(moved.GetArray().size(), 2u);

    // Assigning an element of a value to the value itself keeps the element.
    moved = std::move(moved.GetArray()[1]);
    // The element lived inside the array that the assignment replaced. It has to be taken out
    // before the old content is released, or it would be destroyed along with it.
    EXPECT_EQ(moved.GetObject().at("k").GetInteger32(), 1);
}

TEST(JsonRpcValue, DateTimeDropsTheDaylightFlagAndCopiesAllFields)
{
    Value v(SampleTime());
    const std::tm& t = v.GetDateTime();
    // The sample sets the flag to 1, yet the value holds -1, which the C time functions take as
    // unknown.
    EXPECT_EQ(t.tm_isdst, -1);
    Value copy = v;
    const std::tm& c = copy.GetDateTime();
    EXPECT_EQ((std::vector<int>{c.tm_sec, c.tm_min, c.tm_hour, c.tm_mday, c.tm_mon, c.tm_year, c.tm_wday, c.tm_yday, c.tm_isdst}),
              (std::vector<int>{56, 34, 12, 19, 7, 121, 4, 230, -1}));
}

TEST(JsonRpcFault, CodesOfConstruction)
{
    struct Row {
        std::int32_t given, stored;
    };
    // A plain Fault stores 0 for a code from -32768 to -32000, the reserved range; both ends are
    // tested, as are their outer neighbours -32769 and -31999, which are kept.
    for (Row row : {Row{-32601, 0}, Row{-32000, 0}, Row{-32768, 0}, Row{-31999, -31999}, Row{-32769, -32769}, Row{5, 5}}) {
        jsonrpc::Fault f("m", row.given);
        EXPECT_EQ(f.Code(), row.stored) << row.given;
        EXPECT_EQ(f.Message(), "m");
    }
    EXPECT_EQ(jsonrpc::Fault("m").Code(), 0);
    EXPECT_EQ(jsonrpc::ServerErrorFault(-31000, "s").Code(), -31000);
    // The derived class holds a reserved code that the plain constructor would have turned into 0,
    // and a copy must keep both code and text.
    jsonrpc::MethodNotFoundFault original("Method not found: x");
    jsonrpc::MethodNotFoundFault copy = original;
    EXPECT_EQ(copy.Code(), -32601);
    EXPECT_STREQ(copy.what(), "Method not found: x");
}

TEST(JsonRpcFault, RaiseIfFaultPicksTheClassByCode)
{
    struct Row {
        std::int32_t code;
        const std::type_info& type;
    };
    // Five codes have a class of their own. -32050 gives the server error class, -32200 is
    // reserved but has no class of its own and gives PreDefinedFault, and 0 and 17 lie outside the
    // range and give a plain Fault.
    const std::vector<Row> rows = {
        {-32700, typeid(jsonrpc::ParseErrorFault)},      {-32603, typeid(jsonrpc::InternalErrorFault)},
        {-32602, typeid(jsonrpc::InvalidParametersFault)}, {-32601, typeid(jsonrpc::MethodNotFoundFault)},
        {-32600, typeid(jsonrpc::InvalidRequestFault)},  {-32050, typeid(jsonrpc::ServerErrorFault)},
        {-32200, typeid(jsonrpc::PreDefinedFault)},      {0, typeid(jsonrpc::Fault)},
        {17, typeid(jsonrpc::Fault)},
    };
    for (const Row& row : rows) {
        jsonrpc::Response response(row.code, "message", Value(1));
        try {
            response.RaiseIfFault();
            ADD_FAILURE() << row.code << " raised nothing";
        } catch (const jsonrpc::Fault& f) {
            // Caught by reference, the fault keeps its dynamic type, so typeid tells the exact
            // class where a catch clause would also accept a derived one.
            EXPECT_EQ(typeid(f), row.type) << row.code;
            // The code arrives unchanged even for -32050 and -32200, which a plain Fault built
            // with them would not keep.
            EXPECT_EQ(f.Code(), row.code);
            EXPECT_EQ(f.Message(), "message");
        }
    }
    EXPECT_NO_THROW(jsonrpc::Response(Value(1), Value(1)).RaiseIfFault());
}

} // namespace
