// The method registry, the client and the server: registration, calls and the replies they give.
#include "server/jsonrpc/Dispatcher.h"
#include "server/jsonrpc/Json.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using jsonrpc::Value;

// Each test gets a new server with the same set of methods. The two vectors record the arguments
// that really reached a handler, so a test can tell a refused call from one that ran.
class JsonRpcServerTest : public testing::Test {
protected:
    JsonRpcServerTest()
    {
        server_.AddFormatHandler(handler_);
        auto& methods = server_.Methods();
        // The std::function type spells out the handler's signature. A request whose parameters
        // differ from it in number or type is answered as invalid, and the body never runs.
        methods.Register("on_info", std::function<Value(std::string)>([this](std::string text) {
                             infos_.push_back(text);
                             return Value();
                         }));
        methods.Register("on_progress", std::function<Value(double)>([this](double value) {
                             progress_.push_back(value);
                             return Value();
                         }));
        methods.Register("on_handle_interruption_request", std::function<bool()>([] { return true; }));
        // These four handlers cover the ways a call can fail. A Fault keeps its own code and text,
        // a runtime_error gives -32000 with its text, an out_of_range counts as invalid
        // parameters, and a thrown int gives "unknown error". The explicit return type is needed
        // because a lambda that only throws would otherwise return void.
        methods.Register("fault", std::function<Value()>([]() -> Value { throw jsonrpc::Fault("m", 5); }));
        methods.Register("runtime", std::function<Value()>([]() -> Value { throw std::runtime_error("t"); }));
        methods.Register("range", std::function<Value()>([]() -> Value { throw std::out_of_range("r"); }));
        methods.Register("other", std::function<Value()>([]() -> Value { throw 42; }));
        // Takes the parameter list as it came, so neither number nor types are checked and three
        // parameters give 3.
        methods.Register("raw", [](const jsonrpc::ParameterList& params) { return Value(std::int32_t(params.size())); });
        // There is no day 40, so this time cannot become a reply value; the caller gets the
        // invalid-parameters error instead.
        methods.Register("bad_time", std::function<Value()>([] {
                             std::tm t{};
                             t.tm_mday = 40;
                             return Value(t);
                         }));
    }

    std::string Handle(const std::string& text, const std::string& type = "application/json")
    {
        auto data = server_.Handle(text, type);
        return data ? std::string(data->Text(), data->Length()) : std::string("<none>");
    }

    // Members are destroyed in reverse order, so the handler, declared first, outlives the server
    // it was added to.
    jsonrpc::JsonFormatHandler handler_;
    jsonrpc::Server server_;
    std::vector<std::string> infos_;
    std::vector<double> progress_;
};

TEST_F(JsonRpcServerTest, Replies)
{
    struct Row {
        const char* request;
        const char* reply;
    };
    // The rows run in order on one server, and replies are compared byte for byte, key order
    // included. A request without an id gets an empty reply even when its method is missing or
    // throws. A string that is entirely a date and time is refused by the text handler, whereas
    // the same form followed by words is accepted. The rows with invalid bytes are ordinary
    // literals because raw ones do not process \x escapes.
    const std::vector<Row> rows = {
        {R"({"jsonrpc":"2.0","method":"m","id":4})",
         R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Method not found: m"}})"},
        {R"({"jsonrpc":"2.0","method":"m"})", ""},
        {R"({"jsonrpc":"2.0","method":"on_progress","params":[0.5],"id":1})", R"({"jsonrpc":"2.0","id":1,"result":null})"},
        {R"({"jsonrpc":"2.0","method":"on_progress","params":[1],"id":2})", R"({"jsonrpc":"2.0","id":2,"result":null})"},
        {R"({"jsonrpc":"2.0","method":"on_progress","params":["x"],"id":3})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid parameters"}})"},
        {R"({"jsonrpc":"2.0","method":"on_progress","params":[],"id":3})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid parameters"}})"},
        {R"({"jsonrpc":"2.0","method":"on_progress","params":[0.5,1],"id":3})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid parameters"}})"},
        {R"({"jsonrpc":"2.0","method":"on_info","params":["20210819T12:34:56"],"id":5})",
         R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"Invalid parameters"}})"},
        {R"({"jsonrpc":"2.0","method":"on_info","params":["20240501T09:30:15 scan started"],"id":6})",
         R"({"jsonrpc":"2.0","id":6,"result":null})"},
        {R"({"jsonrpc":"2.0","method":"on_handle_interruption_request","params":[],"id":9})",
         R"({"jsonrpc":"2.0","id":9,"result":true})"},
        {R"({"jsonrpc":"2.0","method":"on_handle_interruption_request","params":[1],"id":9})",
         R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"Invalid parameters"}})"},
        {R"({"jsonrpc":"2.0","method":"fault","id":"f"})", R"({"jsonrpc":"2.0","id":"f","error":{"code":5,"message":"m"}})"},
        {R"({"jsonrpc":"2.0","method":"runtime","id":1})", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"t"}})"},
        {R"({"jsonrpc":"2.0","method":"range","id":1})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid parameters"}})"},
        {R"({"jsonrpc":"2.0","method":"other","id":1})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"unknown error"}})"},
        {R"({"jsonrpc":"2.0","method":"raw","params":[1,2,3],"id":1})", R"({"jsonrpc":"2.0","id":1,"result":3})"},
        {R"({"jsonrpc":"2.0","method":"bad_time","id":8})",
         R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"Invalid parameters"}})"},
        {R"({"jsonrpc":"2.0","method":"runtime"})", ""},
        {"not json", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: 3 at offset 1: Invalid value."}})"},
        {R"({"jsonrpc":"2.0","id":1})", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"},
        // Parameters by name: refused as parameters, with the request's id.
        {R"({"jsonrpc":"2.0","method":"on_progress","params":{"value":0.5},"id":12})",
         R"({"jsonrpc":"2.0","id":12,"error":{"code":-32602,"message":"Invalid parameters: parameters are taken by position"}})"},
        {R"({"jsonrpc":"2.0","method":"on_progress","params":{"value":0.5}})", ""},
        // Text that is not UTF-8 (a stray continuation byte, an overlong slash, a surrogate) is unparsable.
        {"{\"jsonrpc\":\"2.0\",\"method\":\"on_info\",\"params\":[\"\x80\"],\"id\":13}",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: the text is not valid UTF-8"}})"},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"on_info\",\"params\":[\"\xC0\xAF\"],\"id\":14}",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: the text is not valid UTF-8"}})"},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"on_info\",\"params\":[\"\xED\xA0\x80\"],\"id\":15}",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: the text is not valid UTF-8"}})"},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"on_info\",\"params\":[\"gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x94\xAC\"],\"id\":16}",
         R"({"jsonrpc":"2.0","id":16,"result":null})"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Handle(row.request), row.reply) << row.request;
    // Only the calls with exactly one number got through, and the integer 1 arrived as 1.0. The
    // calls with text, no value, two values or a named value left no trace.
    EXPECT_EQ(progress_, (std::vector<double>{0.5, 1.0}));
    // The literal is split before the "e" because it is a hex digit and would otherwise be read as
    // part of the \x9F escape.
    EXPECT_EQ(infos_, (std::vector<std::string>{"20240501T09:30:15 scan started", "gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x94\xAC"}));
    // No handler was added for this content type, so a request that would succeed as JSON gets no
    // data object.
    EXPECT_EQ(Handle(R"({"jsonrpc":"2.0","method":"raw","id":1})", "text/plain"), "<none>");
}

TEST_F(JsonRpcServerTest, SecondRegistrationIsRefusedAndTheFirstStays)
{
    try {
        // The second handler records nothing, so the entry in infos_ further down can only come
        // from the first one.
        server_.Methods().Register("on_info", [](const jsonrpc::ParameterList&) { return Value("second"); });
        ADD_FAILURE() << "registered twice";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "on_info: method already added");
    }
    // The reply is ignored; what counts is which handler ran.
    Handle(R"({"jsonrpc":"2.0","method":"on_info","params":["first"],"id":1})");
    EXPECT_EQ(infos_, (std::vector<std::string>{"first"}));
}

TEST(JsonRpcClient, IdsAndReplies)
{
    jsonrpc::JsonFormatHandler handler;
    jsonrpc::Client client(handler);
    // Ids start at 0 and grow by one with each call of the same client. C strings and std::string
    // can be mixed, and both become JSON strings.
    auto first = client.EncodeCall("pyserver.initialize_logging", "Prismo Server", std::string("file"), "log.txt");
    // A ParameterList is taken as the whole list, not as one nested argument; an empty one is
    // still written as "params":[].
    auto second = client.EncodeCall("pyserver.retrieve_prismo_version", jsonrpc::ParameterList());
    EXPECT_EQ(std::string(first->Text()),
              R"({"jsonrpc":"2.0","method":"pyserver.initialize_logging","id":0,"params":["Prismo Server","file","log.txt"]})");
    EXPECT_EQ(std::string(second->Text()), R"({"jsonrpc":"2.0","method":"pyserver.retrieve_prismo_version","id":1,"params":[]})");

    // The reply's id is not compared with the request's.
    EXPECT_EQ(client.DecodeReply(R"({"jsonrpc":"2.0","id":99,"result":"v"})").result.GetString(), "v");
    // The error code selects the exception type: -32601 means an unknown method, and -32050 lies
    // in the range that JSON-RPC reserves for server errors, -32099 to -32000.
    EXPECT_THROW(client.DecodeReply(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"m"}})"),
                 jsonrpc::MethodNotFoundFault);
    EXPECT_THROW(client.DecodeReply(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32050,"message":"m"}})"),
                 jsonrpc::ServerErrorFault);
    try {
        client.DecodeReply(R"({"jsonrpc":"2.0","id":1,"error":{"code":7,"message":"seven"}})");
        ADD_FAILURE();
    } catch (const jsonrpc::Fault& f) {
        // A handler for Fault would also accept derived types, so the exact type is compared. The
        // code 7 has no class of its own and has to arrive as a plain Fault.
        EXPECT_EQ(typeid(f), typeid(jsonrpc::Fault));
        EXPECT_EQ(f.Code(), 7);
    }
    // Text that is not complete JSON is a parse error, while valid JSON that lacks the id is an
    // invalid request.
    EXPECT_THROW(client.DecodeReply("{"), jsonrpc::ParseErrorFault);
    EXPECT_THROW(client.DecodeReply(R"({"jsonrpc":"2.0","result":1})"), jsonrpc::InvalidRequestFault);
}

} // namespace
