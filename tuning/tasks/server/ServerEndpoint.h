#pragma once
// The JSON-RPC side of the algorithm-server proxy: the client that encodes requests and reads the
// server's replies, and the server that runs the requests the algorithm server sends back.

#include "server/jsonrpc/Dispatcher.h"
#include "server/jsonrpc/Json.h"

#include <string>
#include <utility>

namespace Qyr::Prismo::Infra {

class ServerEndpoint {
public:
    explicit ServerEndpoint(std::wstring name);
    // The server and the client refer to the endpoint's own format handler.
    ServerEndpoint(const ServerEndpoint&) = delete;
    ServerEndpoint& operator=(const ServerEndpoint&) = delete;

    const std::wstring& Name() const { return name_; }
    jsonrpc::Server& Server() { return server_; }
    jsonrpc::Client& Client() { return client_; }

    // Request texts with the client's next id.
    std::string BuildRequest(const std::string& method);
    std::string BuildRequest(const std::string& method, const std::string& a, const std::string& b);
    std::string BuildRequest(const std::string& method, const std::string& a, const std::string& b,
                             const std::string& c);

    // The connection's message handler: a request from the server is run and answered (true and
    // the answer text); anything else is read as the response to the running request (false and
    // its result), raising the fault of an error response.
    std::pair<bool, jsonrpc::Value> HandleServerMessage(const std::string& text);
    // Runs a request from the server; an error answer ends the running request with
    // std::runtime_error carrying the error's message (the server's request stays unanswered).
    std::string HandleServerRequest(const std::string& text);

private:
    jsonrpc::JsonFormatHandler format_;
    std::wstring name_;
    jsonrpc::Server server_;
    jsonrpc::Client client_;
};

} // namespace Qyr::Prismo::Infra
