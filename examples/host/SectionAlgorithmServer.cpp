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

    // Declared before the endpoint because the on_info handler holds a reference to it and must
    // not outlive it.
    std::vector<std::string> messages;
    ServerEndpoint endpoint(L"PrismoServerProxy \"Host\"");
    endpoint.Server().Methods().Register("on_info", std::function<jsonrpc::Value(std::string)>([&](std::string text) {
                                              QyrHost::Line("  on_info: " + text);
                                              messages.push_back(text);
                                              return jsonrpc::Value();
                                          }));
    // Empty until a port is known. The connection's liveness callback captures this pointer by
    // reference, so it answers false now and follows the process once one is made.
    std::unique_ptr<AlgorithmServerStandIn::Process> server;
    ServerConnection connection(
        endpoint.Name(), [&] { return server && server->Running(); },
        [&](const std::string& text) { return endpoint.HandleServerMessage(text); });

    int result = 0;
    QyrHost::Checks check;
    try {
        // The port comes first because the process takes it as a constructor argument. std::stoi
        // throws on text that is not a number, which ends in the catch below.
        std::wstring port = connection.AllocatePort();
        QyrHost::Line("port: " + std::string(port.begin(), port.end()) + " on 127.0.0.1");
        server = std::make_unique<AlgorithmServerStandIn::Process>(std::stoi(port));

        std::string version = connection.ExecuteForString(endpoint.BuildRequest("pyserver.retrieve_prismo_version"));
        // Imported before the announce request, which addresses the module by the name Scripted.
        connection.Execute(endpoint.BuildRequest("pyserver.import_module", "qyr_common.testing.scripted", "Scripted"));
        QyrHost::Line("running Scripted.announce:");
        std::string answer = connection.ExecuteForString(endpoint.BuildRequest("Scripted.announce"));

        QyrHost::Line("messages received: " + std::to_string(messages.size()));
        QyrHost::Line("server version: " + version);
        QyrHost::Line("result: " + answer);
        // What the stand-in's version and its announcing module are known to send.
        check.Equal("server version", std::string("2.7.0.2272_DEV110(08-19-2021)"), version);
        check.Equal("messages received", std::size_t{3}, messages.size());
        // The literal is split after \xb0 because a hex escape takes every hex digit that follows:
        // "\xb0C" would read the C as part of the escape.
        const std::vector<std::string> expected = {"Zero-loss peak search started",
                                                   "Peak width 1.2 eV at 20 \xc2\xb0" "C \xe2\x80\x93 \xc3\x85ngstr\xc3\xb6m scale",
                                                   "20240501T09:30:15 scan started"};
        // Stops at the shorter list, so a missing or extra message shows up only in the count
        // check above.
        for (std::size_t i = 0; i < expected.size() && i < messages.size(); ++i)
            check.Equal("message " + std::to_string(i + 1) + " (UTF-8 as sent)", expected[i], messages[i]);
        check.Equal("result", std::string("Peak found at 0.25 eV"), answer);
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        // An exception skips the remaining checks, so the failure is kept apart from their result
        // and wins at the return.
        result = 1;
    }
    // Reached after success and failure alike. The connection still exists here, and its callback
    // sees a null pointer again.
    server.reset();
    QyrHost::Line("stand-in ended");
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection reg(50, "algorithm-server", Run);

} // namespace HostAlgorithmServer
