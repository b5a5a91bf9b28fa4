#pragma once
// The request cycle with the algorithm server: one ZeroMQ DEALER socket to the server's port on
// the local host. A request is sent, acknowledged at once, and then answered by a final response;
// in between the server may send requests of its own, which are answered on the same socket.

#include "server/jsonrpc/Value.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace zmq {
class socket_t;
}

namespace Qyr::Prismo::Infra {

class ServerConnection {
public:
    // How the last request ended, as far as the server's work on it goes.
    enum class RequestEnd {
        // Its final response arrived (a result or an error; after an interruption answered false,
        // too), or no request has run: the server has finished with it.
        Answered,
        // Neither the request nor its resend was acknowledged in time: the server does not answer.
        NotAcknowledged,
        // It ended before its final response (a message refused, a callback that failed, a
        // transport error, the server's end): the server may still be working on it.
        Abandoned,
    };

    // True with the answer text (a string value) for a request from the server; false with the
    // result for the response to the running request.
    using MessageHandler = std::function<std::pair<bool, jsonrpc::Value>(const std::string&)>;
    using LivenessCheck = std::function<bool()>;

    // The largest message accepted from the server. A larger one ends the request with an error
    // naming its size (ZeroMQ's own limit would drop the connection without a word).
    static constexpr std::size_t MaxMessageBytes = 16u * 1024u * 1024u;
    // The acknowledgement deadline and the period of the liveness check.
    static constexpr int ReceiveTimeoutMs = 3000;
    // How long an abort may stay untaken by the server once a request has been acknowledged: the
    // server normally takes it up at its next interruption question; after this time without
    // that (a module that hangs, or only reports), the request is ended by force. The server is
    // given the same time again to end a request once it has been told to stop.
    static constexpr int AbortGracePeriodMs = 5000;
    // While an acknowledgement is awaited, the server's liveness is checked after every slice of
    // this length without a message.
    static constexpr int AckLivenessSliceMs = 250;
    // With an abort watch set, a request's wait for messages is cut into slices of this length.
    static constexpr int AbortWatchSliceMs = 100;

    // Throws zmq::error_t when the ZeroMQ context cannot be made. Opens no socket.
    ServerConnection(std::wstring name, LivenessCheck isServerRunning, MessageHandler handler);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // The connected socket, made on first use (the next process-wide identity).
    zmq::socket_t& GetSocket();

    // A free TCP port of 127.0.0.1; AllocatePort also stores it as the process-wide server port,
    // which new sockets connect to, and returns it as decimal text.
    std::int32_t FindFreePort();
    std::wstring AllocatePort();

    void Execute(const std::string& request, bool retried = false);
    // The final result, which must be a JSON string (else InvalidParametersFault).
    std::string ExecuteForString(const std::string& request, bool retried = false);

    // The abort watch of a running request: `isAbortRequested` is asked before every receive;
    // an abort the server has not ended the request for within AbortGracePeriodMs closes the
    // socket and calls `forceAbort`, which stops the server and throws (TaskAbortedException).
    void SetAbortWatch(std::function<bool()> isAbortRequested, std::function<void()> forceAbort);

    // Tells the server on the port to shut down (a notification on a socket of its own, so the
    // request cycle's socket and identities are untouched); the server ends what runs, lets its
    // modules put back what they changed, and exits. The notice waits for a connection that the
    // server has completed (it may still be starting, or be slow on a loaded machine) for at most
    // `connectMs` while `isServerRunning` holds, and stays queued while `awaitExit` waits for the
    // server to end. False when no connection was made in time (the notice has not left; a frozen
    // server completes none), else what `awaitExit` gave.
    bool SendShutdownNotice(int connectMs, const std::function<bool()>& isServerRunning, const std::function<bool()>& awaitExit);

    // The exception an interruption callback leaves; rethrown after the final response.
    void SetPendingException(std::exception_ptr pending);
    void ClearPendingException();

    // Logs Fatal under the connection's name and throws std::runtime_error with the text.
    [[noreturn]] void FailFatal(const std::wstring& text);

    // How the last request ended, and its id as sent ("7"; empty when it had none).
    RequestEnd LastRequestEnd() const { return lastEnd_; }
    const std::string& LastRequestId() const;

    // The process-wide port (0 until a port is allocated).
    static std::int32_t ServerPort();
    // Whether any message has come from the server since the last port was allocated (a server
    // that has sent nothing may still be starting).
    static bool ServerHasAnswered();
    // Called with every port AllocatePort hands out, before a server is started on it (a host's
    // diagnostics, or a test that takes the port to show the start survives it).
    static void SetPortAllocationObserver(std::function<void(std::int32_t)> observer);

    // The identity the last socket of the process took (0 before the first); the next socket
    // takes this value plus one.
    static std::int32_t LastIdentity();

private:
    struct Part;
    // Sends the request and takes its acknowledgement, then waits for the final response with
    // WaitForStringResponse (`wantString`) or WaitForResponse.
    std::string RunRequest(const std::string& request, bool retried, bool wantString);
    jsonrpc::Value WaitForFinal();
    void WaitForResponse();
    std::string WaitForStringResponse();
    void CloseSocket();

    std::exception_ptr pending_;
    MessageHandler handler_;
    std::function<bool()> isAbortRequested_;
    std::function<void()> forceAbort_;
    LivenessCheck isServerRunning_;
    std::unique_ptr<Part> part_;   // the context, the socket and the ids of the requests sent
    std::wstring name_;
    RequestEnd lastEnd_ = RequestEnd::Answered;
};

} // namespace Qyr::Prismo::Infra
