// The access point's request reader: texts that would exhaust a recursive parser, and numbers
// beyond every integer type, get the access point's own error answers.
#include <InstrumentServer/AccessPoint.h>

#include <gtest/gtest.h>

#include <rapidjson/document.h>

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

} // namespace
