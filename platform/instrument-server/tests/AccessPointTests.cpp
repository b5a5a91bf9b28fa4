// The access point's request reader: texts that would exhaust a recursive parser, and numbers
// beyond every integer type, get the access point's own error answers.
#include <InstrumentServer/AccessPoint.h>

#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

namespace {

using Qyr::InstrumentServer::AccessPoint;

// The error text of a reply, or "" for an answer without error.
std::string ErrorOf(const std::string& reply)
{
    rapidjson::Document document;
    document.Parse(reply.c_str(), reply.size());
    EXPECT_FALSE(document.HasParseError()) << reply;
    if (!document.IsObject() || !document.HasMember("error") || !document["error"].IsString())
        return "";
    return document["error"].GetString();
}

TEST(AccessPointRequests, DeepOrHugeNumbersAreAnsweredWithTheirErrors)
{
    const std::string deep(300000, '[');
    std::string deepInObject = "{\"op\":\"state\",\"x\":";
    for (int i = 0; i < 17; ++i)
        deepInObject += "[";
    struct Row {
        const char* name;
        std::string request;
        std::string error;
    };
    const Row rows[] = {
        {"300,000 opening brackets", deep, "The request is nested deeper than 16 levels."},
        {"300,000 opening braces", std::string(300000, '{'), "The request is no JSON object."},   // a key is missing first
        {"a member nested 18 deep", deepInObject, "The request is nested deeper than 16 levels."},
        {"16 levels", "{\"op\":\"nothing\",\"x\":[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]}", "Unknown operation: nothing"},
        {"an index of 1e300", R"({"op":"set_multipole","index":1e300,"value":0})", "There is no multipole 1e+300."},
        {"an index of -1e300", R"({"op":"set_multipole","index":-1e300,"value":0})", "There is no multipole -1e+300."},
        {"an index of -2^63", R"({"op":"set_multipole","index":-9223372036854775808,"value":0})",
         "There is no multipole -9.223372036854776e+18."},
        {"an index of 2^53", R"({"op":"set_multipole","index":9007199254740992,"value":0})",
         "There is no multipole 9007199254740992."},
        {"an index of 1000", R"({"op":"set_multipole","index":1000,"value":0})", "There is no multipole 1000."},
        {"an index of -1", R"({"op":"set_multipole","index":-1,"value":0})", "There is no multipole -1."},
        {"a half index", R"({"op":"set_multipole","index":0.5,"value":0})", "The multipole index is missing or no whole number."},
        {"not JSON", "{\"op\":", "The request is no JSON object."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ErrorOf(AccessPoint::Handle(row.request)), row.error);
    }
}

// Whether `text` is valid UTF-8, by rapidjson's validating parser over it as a JSON string.
bool IsValidUtf8(const std::string& text)
{
    rapidjson::StringBuffer quoted;
    rapidjson::Writer<rapidjson::StringBuffer> writer(quoted);
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
    rapidjson::Document document;
    document.Parse<rapidjson::kParseValidateEncodingFlag>(quoted.GetString(), quoted.GetSize());
    return !document.HasParseError();
}

std::string Repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// An unknown operation's name is echoed as valid UTF-8: cut after 64 characters (never inside
// one), every malformed byte replaced by U+FFFD.
TEST(AccessPointRequests, ErrorTextsAreValidUtf8)
{
    const std::string replacement = "\xEF\xBF\xBD";
    struct Row {
        const char* name;
        std::string op;   // the bytes of "op" as the request carries them
        std::string echoed;
    };
    const Row rows[] = {
        {"ASCII, 70 characters", std::string(70, 'o'), std::string(64, 'o')},
        {"two-byte characters across the cut", Repeated("\xC3\xA9", 40), Repeated("\xC3\xA9", 40)},
        {"two-byte characters past 64", Repeated("\xC3\xA9", 70), Repeated("\xC3\xA9", 64)},
        {"a four-byte character at byte 63", std::string(62, 'o') + "\xF0\x9F\x98\x80" + "xyz",
         std::string(62, 'o') + "\xF0\x9F\x98\x80" + "x"},
        {"a lone continuation byte", "a\x80z", "a" + replacement + "z"},
        {"a byte no UTF-8 holds", "a\xFFz", "a" + replacement + "z"},
        {"a cut three-byte character", "a\xE4\xB8", "a" + replacement},
        {"an overlong slash", "a\xC0\xAFz", "a" + replacement + replacement + "z"},
        {"an encoded surrogate", "a\xED\xA0\x80z", "a" + replacement + "z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string reply = AccessPoint::Handle("{\"op\":\"" + row.op + "\"}");
        EXPECT_TRUE(IsValidUtf8(reply)) << reply;
        EXPECT_EQ(ErrorOf(reply), "Unknown operation: " + row.echoed);
    }
}

} // namespace
