/*
 * Turns method calls into JSON-RPC request texts and sorts each incoming message into a server
 * request or a reply. Requests are run through the registered methods and their answer text is
 * handed back; replies are decoded by the client, whose faults pass to the caller. One format
 * handler serves both roles, so it has to outlive them.
 */
#include "server/ServerEndpoint.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>

#include "server/jsonrpc/JsonDocument.h"

#include <stdexcept>

namespace Qyr::Prismo::Infra {

namespace endpointdetail {

// Server messages are logged to their first 1000 bytes.
std::string LogExcerpt(const std::string& text)
{
    return text.substr(0, 1000);
}

std::string ToText(const std::shared_ptr<jsonrpc::FormattedData>& data)
{
    // An empty handle, which the server gives when no handler takes the content type, becomes an
    // empty string. The explicit length keeps embedded NUL bytes.
    return data ? std::string(data->Text(), data->Length()) : std::string();
}

} // namespace endpointdetail

// The client keeps a reference to `format_`, so `format_` must stay declared before `client_`:
// members are built in declaration order and destroyed in reverse.
ServerEndpoint::ServerEndpoint(std::wstring name) : name_(std::move(name)), client_(format_)
{
    server_.AddFormatHandler(format_);
}

std::string ServerEndpoint::BuildRequest(const std::string& method)
{
    return endpointdetail::ToText(client_.EncodeCall(method, jsonrpc::ParameterList()));
}

std::string ServerEndpoint::BuildRequest(const std::string& method, const std::string& a, const std::string& b)
{
    return endpointdetail::ToText(client_.EncodeCall(method, a, b));
}

std::string ServerEndpoint::BuildRequest(const std::string& method, const std::string& a, const std::string& b,
                                         const std::string& c)
{
    return endpointdetail::ToText(client_.EncodeCall(method, a, b, c));
}

std::pair<bool, jsonrpc::Value> ServerEndpoint::HandleServerMessage(const std::string& text)
{
    jsonrpc::BufferedDocument parsed;
    rapidjson::Document& document = parsed.document;
    // Only an object with a "method" member counts as a request. Unparsable text therefore goes to
    // DecodeReply, which raises the fault for it.
    bool isRequest = !jsonrpc::ParseBounded(document, text.c_str()).IsError() && document.IsObject() && document.HasMember("method");
    if (isRequest)
        return {true, jsonrpc::Value(HandleServerRequest(text))};
    Logging::Logger::GetInstance()->WriteInfo(name_, "Response from server: " + endpointdetail::LogExcerpt(text));
    jsonrpc::Response response = client_.DecodeReply(text);
    return {false, std::move(response.result)};
}

std::string ServerEndpoint::HandleServerRequest(const std::string& text)
{
    Logging::Logger::GetInstance()->WriteInfo(name_, "Request from server: " + endpointdetail::LogExcerpt(text));
    std::string answer = endpointdetail::ToText(server_.Handle(text, "application/json"));
    jsonrpc::BufferedDocument parsed;
    rapidjson::Document& document = parsed.document;
    // Text that does not parse to an object skips the error check and is returned unchanged.
    if (!jsonrpc::ParseBounded(document, answer.c_str()).IsError() && document.IsObject()) {
        auto error = document.FindMember("error");
        if (error != document.MemberEnd()) {
            std::string message = "Unknown error while handling server request";
            if (error->value.IsObject()) {
                auto m = error->value.FindMember("message");
                if (m != error->value.MemberEnd() && m->value.IsString())
                    message.assign(m->value.GetString(), m->value.GetStringLength());
            }
            Logging::Logger::GetInstance()->WriteError(name_, message);
            // Throwing here means the error answer is never returned for sending.
            throw std::runtime_error(message);
        }
    }
    return answer;
}

} // namespace Qyr::Prismo::Infra
