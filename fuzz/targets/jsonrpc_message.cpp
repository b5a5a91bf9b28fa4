// A JSON-RPC 2.0 message from the algorithm server, read both ways the bridge reads one: as the
// reply to a call (Client::DecodeReply, which may raise only jsonrpc faults) and as a request or
// notification the server sends back (Server::Handle, which answers every failure with an error
// response and never raises). The methods take each parameter type the accessors know and echo
// it, so the reply writer sees whatever the reader made of the text.

#include "FuzzSupport.h"

#include "server/jsonrpc/Dispatcher.h"
#include "server/jsonrpc/Json.h"

#include <ctime>
#include <functional>
#include <string>

namespace JsonRpcFuzz {

struct Peer {
    jsonrpc::JsonFormatHandler handler;
    jsonrpc::Server server;

    Peer()
    {
        using jsonrpc::Value;
        server.AddFormatHandler(handler);
        auto& methods = server.Methods();
        methods.Register("on_info", std::function<Value(std::string)>([](std::string text) { return Value(text); }));
        methods.Register("on_progress", std::function<Value(double)>([](double value) { return Value(value); }));
        methods.Register("on_handle_interruption_request", std::function<bool()>([] { return true; }));
        methods.Register("int32", std::function<std::int32_t(std::int32_t)>([](std::int32_t v) { return v; }));
        methods.Register("int64", std::function<std::int64_t(std::int64_t)>([](std::int64_t v) { return v; }));
        methods.Register("boolean", std::function<bool(bool)>([](bool v) { return v; }));
        methods.Register("time", std::function<Value(std::tm)>([](std::tm v) { return Value(v); }));
        methods.Register("array", std::function<Value(jsonrpc::ValueList)>([](jsonrpc::ValueList v) { return Value(v); }));
        methods.Register("object", std::function<Value(jsonrpc::MemberMap)>([](jsonrpc::MemberMap v) { return Value(v); }));
        methods.Register("echo", [](const jsonrpc::ParameterList& params) {
            return params.empty() ? Value() : Value(params.front());
        });
    }
};

} // namespace JsonRpcFuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static JsonRpcFuzz::Peer peer;
    const std::string text = FuzzSupport::AsText(data, size);

    jsonrpc::Client client(peer.handler);
    try {
        jsonrpc::Response response = client.DecodeReply(text);
        // A result must write again as a reply.
        auto writer = peer.handler.MakeWriter();
        response.WriteTo(*writer);
        writer->TakeData();
    } catch (const jsonrpc::Fault&) {
    }

    auto reply = peer.server.Handle(text, "application/json");
    if (reply)
        (void)reply->Text();
    return 0;
}
