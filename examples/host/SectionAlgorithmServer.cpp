// The algorithm server: the stand-in started on a free port, its version asked through a
// connection, and a module of it run that sends messages back while it works.
#include "DemoSection.h"

#include "server/ServerConnection.h"
#include "server/ServerEndpoint.h"

#include <AlgorithmServerStandIn.h>

#include <memory>
#include <string>
#include <vector>

namespace HostAlgorithmServer {

using Qyr::Prismo::Infra::ServerConnection;
using Qyr::Prismo::Infra::ServerEndpoint;

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Algorithm server (JSON-RPC 2.0 over ZeroMQ, Python stand-in)");

    std::vector<std::string> messages;
    ServerEndpoint endpoint(L"PrismoServerProxy \"Host\"");
    endpoint.Server().Methods().Register("on_info", std::function<jsonrpc::Value(std::string)>([&](std::string text) {
                                              QyrHost::Line("  on_info: " + text);
                                              messages.push_back(text);
                                              return jsonrpc::Value();
                                          }));
    std::unique_ptr<AlgorithmServerStandIn::Process> server;
    ServerConnection connection(
        endpoint.Name(), [&] { return server && server->Running(); },
        [&](const std::string& text) { return endpoint.HandleServerMessage(text); });

    int result = 1;
    try {
        std::wstring port = connection.AllocatePort();
        QyrHost::Line("port: " + std::string(port.begin(), port.end()) + " on 127.0.0.1");
        server = std::make_unique<AlgorithmServerStandIn::Process>(std::stoi(port));

        std::string version = connection.ExecuteForString(endpoint.BuildRequest("pyserver.retrieve_prismo_version"));
        connection.Execute(endpoint.BuildRequest("pyserver.import_module", "qyr_common.testing.scripted", "Scripted"));
        QyrHost::Line("running Scripted.announce:");
        std::string answer = connection.ExecuteForString(endpoint.BuildRequest("Scripted.announce"));

        QyrHost::Line("messages received: " + std::to_string(messages.size()));
        QyrHost::Line("server version: " + version);
        QyrHost::Line("result: " + answer);
        result = messages.size() == 3 && !answer.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
    }
    server.reset();
    QyrHost::Line("stand-in ended");
    return result;
}

const QyrHost::RegisterSection reg(50, "algorithm-server", Run);

} // namespace HostAlgorithmServer
