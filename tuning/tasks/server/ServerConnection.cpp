#include "server/ServerConnection.h"

#include "server/ConnectionFraming.h"

#include "server/jsonrpc/Fault.h"
#include "server/jsonrpc/JsonDocument.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <win32text.h>

#include <zmq.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

namespace Qyr::Prismo::Infra {

namespace connectiondetail {

// Process-wide: every connection of the process talks to the one server on this port, and
// every socket takes the next identity (atomic, as two proxies may make sockets at once).
std::atomic<std::int32_t> serverPort{0};
std::atomic<std::int32_t> identityCounter{0};
// Whether a message has come from the server started on the port last allocated.
std::atomic<bool> serverAnswered{false};

std::mutex portObserverLock;
std::function<void(std::int32_t)> portObserver;

// The port after the last ':' of an endpoint, with the texts the port search has always reported.
std::int32_t ParsePort(const std::string& endpoint)
{
    std::string digits = endpoint.substr(endpoint.rfind(':') + 1);
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(digits, &used);
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    } catch (const std::exception&) {
        throw std::invalid_argument("invalid stoi argument");
    }
    if (value < INT32_MIN || value > INT32_MAX)
        throw std::out_of_range("stoi argument out of range");
    return static_cast<std::int32_t>(value);
}

// The id of a JSON-RPC message in one comparable form ("7", "\"x\"", "null"); empty when the
// text is no object with an "id".
std::string IdOf(const rapidjson::Value& root)
{
    if (!root.IsObject())
        return std::string();
    auto id = root.FindMember("id");
    if (id == root.MemberEnd())
        return std::string();
    const rapidjson::Value& v = id->value;
    if (v.IsInt64())
        return std::to_string(v.GetInt64());
    if (v.IsUint64())
        return std::to_string(v.GetUint64());
    if (v.IsString())
        return "\"" + std::string(v.GetString(), v.GetStringLength()) + "\"";
    if (v.IsNull())
        return "null";
    return "?";
}

MessageShape ShapeOf(const std::string& text)
{
    MessageShape shape;
    jsonrpc::BufferedDocument parsed;
    rapidjson::Document& document = parsed.document;
    if (jsonrpc::ParseBounded(document, text.c_str()).IsError())
        return shape;
    if (document.IsArray()) {
        shape.batch = true;
        shape.batchSize = document.Size();
        return shape;
    }
    if (!document.IsObject())
        return shape;
    shape.response = !document.HasMember("method");
    shape.error = document.HasMember("error");
    shape.id = IdOf(document);
    return shape;
}

std::string BatchRefusal(const MessageShape& shape, const std::string& text, const std::string& requestId, bool acknowledgement)
{
    const std::string request = requestId.empty() ? std::string("the request") : "request " + requestId;
    std::string excerpt = text.substr(0, 200);
    if (text.size() > excerpt.size())
        excerpt += "...";
    return "Invalid request: the server " + std::string(acknowledgement ? "acknowledged " : "answered ") + request + " with a batch of " +
           std::to_string(shape.batchSize) + (shape.batchSize == 1 ? " message" : " messages") +
           " (a JSON array), not one response: " + excerpt;
}

std::string RequestIdOf(const std::string& request)
{
    jsonrpc::BufferedDocument parsed;
    rapidjson::Document& document = parsed.document;
    if (jsonrpc::ParseBounded(document, request.c_str()).IsError())
        return std::string();
    return IdOf(document);
}

} // namespace connectiondetail

struct ServerConnection::Part {
    zmq::context_t context;
    std::optional<zmq::socket_t> socket;
    std::set<std::string> sentIds;   // ids of the requests this connection has sent
    std::string currentId;
};

ServerConnection::ServerConnection(std::wstring name, LivenessCheck isServerRunning, MessageHandler handler)
    : handler_(std::move(handler)), isServerRunning_(std::move(isServerRunning)), part_(std::make_unique<Part>()),
      name_(std::move(name))
{
    void* context = part_->context.handle();
    if (zmq_ctx_set(context, ZMQ_IO_THREADS, 1) != 0 || zmq_ctx_set(context, ZMQ_MAX_SOCKETS, 1023) != 0)
        throw zmq::error_t();
}

ServerConnection::~ServerConnection()
{
    CloseSocket();
    part_->context.close();
}

void ServerConnection::CloseSocket()
{
    if (part_->socket) {
        part_->socket->set(zmq::sockopt::linger, 0);
        part_->socket->close();
        part_->socket.reset();
    }
}

zmq::socket_t& ServerConnection::GetSocket()
{
    if (part_->socket)
        return *part_->socket;
    zmq::socket_t socket(part_->context, zmq::socket_type::dealer);
    std::int32_t identity = connectiondetail::identityCounter.fetch_add(1) + 1;
    unsigned char bytes[4] = {static_cast<unsigned char>(identity & 0xff), static_cast<unsigned char>((identity >> 8) & 0xff),
                              static_cast<unsigned char>((identity >> 16) & 0xff),
                              static_cast<unsigned char>((identity >> 24) & 0xff)};
    socket.set(zmq::sockopt::routing_id, zmq::const_buffer(bytes, sizeof bytes));
    socket.set(zmq::sockopt::rcvtimeo, ReceiveTimeoutMs);
    socket.set(zmq::sockopt::linger, 0);
    socket.connect("tcp://localhost:" + std::to_string(connectiondetail::serverPort.load()));
    part_->socket.emplace(std::move(socket));
    return *part_->socket;
}

std::int32_t ServerConnection::FindFreePort()
{
    try {
        // The probe's socket lives on a context of its own, ended before the port is handed on:
        // ZeroMQ closes a listener on its I/O thread after unbind and close return, and a process
        // forked meanwhile (a job's watcher as the server starts) would keep the port listening,
        // so that the server found its port held by this process. Ending the context waits for
        // its I/O thread to close every socket of it.
        zmq::context_t own(1);
        std::int32_t port = 0;
        {
            zmq::socket_t probe(own, zmq::socket_type::pair);
            probe.set(zmq::sockopt::linger, 0);
            probe.bind("tcp://127.0.0.1:0");
            std::string endpoint = probe.get(zmq::sockopt::last_endpoint, 256);
            port = connectiondetail::ParsePort(endpoint);
            probe.unbind("tcp://127.0.0.1:" + std::to_string(port));
            probe.close();
        }
        own.close();
        return port;
    } catch (const std::exception& e) {
        FailFatal(L"Error occured during finding TCP port for connection: " + Win32Text::FromUtf8(e.what()));
    }
}

std::wstring ServerConnection::AllocatePort()
{
    std::int32_t port = FindFreePort();
    connectiondetail::serverPort.exchange(port);
    connectiondetail::serverAnswered.store(false);
    std::function<void(std::int32_t)> observer;
    {
        std::lock_guard lock(connectiondetail::portObserverLock);
        observer = connectiondetail::portObserver;
    }
    if (observer)
        observer(port);
    return std::to_wstring(port);
}

std::int32_t ServerConnection::ServerPort()
{
    return connectiondetail::serverPort.load();
}

bool ServerConnection::ServerHasAnswered()
{
    return connectiondetail::serverAnswered.load();
}

void ServerConnection::SetPortAllocationObserver(std::function<void(std::int32_t)> observer)
{
    std::lock_guard lock(connectiondetail::portObserverLock);
    connectiondetail::portObserver = std::move(observer);
}

void ServerConnection::SetAbortWatch(std::function<bool()> isAbortRequested, std::function<void()> forceAbort)
{
    isAbortRequested_ = std::move(isAbortRequested);
    forceAbort_ = std::move(forceAbort);
}

bool ServerConnection::SendShutdownNotice(int connectMs, const std::function<bool()>& isServerRunning,
                                          const std::function<bool()>& awaitExit)
{
    auto logger = Logging::Logger::GetInstance();
    try {
        zmq::socket_t socket(part_->context, zmq::socket_type::dealer);
        // Queued only on a connection whose handshake the server has completed: a server that is
        // not bound yet gets the notice once it is, not a notice dropped before it listens.
        socket.set(zmq::sockopt::immediate, 1);
        socket.set(zmq::sockopt::linger, 0);
        socket.connect("tcp://localhost:" + std::to_string(connectiondetail::serverPort.load()));
        const auto notice = zmq::str_buffer(R"({"jsonrpc":"2.0","method":"pyserver.shutdown","params":[]})");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(connectMs, 0));
        for (;;) {
            if (socket.send(notice, zmq::send_flags::dontwait))
                break;
            if (!isServerRunning())
                return false;   // it has ended meanwhile
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                logger->WriteWarning(name_, std::string("The shutdown notice could not be sent: the server made no connection."));
                return false;
            }
            // Woken when the connection is made; the server's liveness is looked at between slices.
            zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLOUT, 0};
            try {
                zmq::poll(&item, 1, std::min(left, std::chrono::milliseconds(AckLivenessSliceMs)));
            } catch (const zmq::error_t& e) {
                if (e.num() != EINTR)
                    throw;
            }
        }
        // The socket stays open (the notice queued on it) until the wait has ended.
        const bool exited = awaitExit();
        socket.close();
        return exited;
    } catch (const zmq::error_t& e) {
        logger->WriteWarning(name_, std::string("Could not send the shutdown notice: ") + e.what());
        return false;
    }
}

std::int32_t ServerConnection::LastIdentity()
{
    return connectiondetail::identityCounter.load();
}

void ServerConnection::SetPendingException(std::exception_ptr pending)
{
    pending_ = std::move(pending);
}

void ServerConnection::ClearPendingException()
{
    pending_ = nullptr;
}

const std::string& ServerConnection::LastRequestId() const
{
    return part_->currentId;
}

void ServerConnection::FailFatal(const std::wstring& text)
{
    Logging::Logger::GetInstance()->WriteFatal(name_.c_str(), text.c_str());
    throw std::runtime_error(Win32Text::ToUtf8(text));
}

namespace connectiondetail {

std::optional<std::string> ReceiveWithin(zmq::socket_t& socket, long timeoutMs)
{
    zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
    // A signal that interrupts the wait (any handler of the process, a profiler's timer) ends
    // only that poll: the wait goes on for the time that is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        try {
            if (zmq::poll(&item, 1, std::max(left, std::chrono::milliseconds(0))) == 0)
                return std::nullopt;
            break;
        } catch (const zmq::error_t& e) {
            if (e.num() != EINTR)
                throw;
        }
    }
    std::string text;
    std::size_t total = 0;
    bool more = true;
    while (more) {
        zmq::message_t message;
        if (!socket.recv(message, zmq::recv_flags::dontwait))
            return std::nullopt;
        serverAnswered.store(true);
        total += message.size();
        if (total <= ServerConnection::MaxMessageBytes)
            text.append(static_cast<const char*>(message.data()), message.size());
        more = message.more();
    }
    if (total > ServerConnection::MaxMessageBytes)
        throw std::runtime_error("The server sent a message of " + std::to_string(total) +
                                 " bytes, more than the limit of " +
                                 std::to_string(ServerConnection::MaxMessageBytes) + " bytes.");
    return text;
}

} // namespace connectiondetail

std::string ServerConnection::RunRequest(const std::string& request, bool retried, bool wantString)
{
    auto logger = Logging::Logger::GetInstance();
    logger->WriteInfo(name_, "Executing request: " + request);
    zmq::socket_t& socket = GetSocket();
    // From the send on, the server may work on the request until its final response is read.
    lastEnd_ = RequestEnd::Abandoned;
    socket.send(zmq::buffer(request), zmq::send_flags::none);   // EAGAIN is ignored
    try {
        part_->currentId = connectiondetail::RequestIdOf(request);
        if (!part_->currentId.empty())
            part_->sentIds.insert(part_->currentId);

        // The acknowledgement: the first message that is not a late reply of an earlier request,
        // within the one deadline.
        // A server that has ended cannot answer: checked after every quarter second of silence,
        // so a server that could not start (its port taken) is known at once.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReceiveTimeoutMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            std::optional<std::string> frame =
                connectiondetail::ReceiveWithin(socket, std::min<long>(static_cast<long>(left.count()), AckLivenessSliceMs));
            if (!frame && std::chrono::steady_clock::now() < deadline) {
                if (!isServerRunning_())
                    FailFatal(L"PrismoServer process terminated unexpectedly while task was executing");
                continue;
            }
            if (!frame) {
                if (retried) {
                    lastEnd_ = RequestEnd::NotAcknowledged;
                    FailFatal(L"Error while communicating with the server. Check logs for details.");
                }
                CloseSocket();
                return RunRequest(request, true, wantString);
            }
            connectiondetail::MessageShape shape = connectiondetail::ShapeOf(*frame);
            if (shape.batch) {
                const std::string refusal = connectiondetail::BatchRefusal(shape, *frame, part_->currentId, true);
                logger->WriteError(name_, refusal);
                throw jsonrpc::InvalidRequestFault(refusal);
            }
            if (shape.response && shape.id != part_->currentId && part_->sentIds.count(shape.id)) {
                logger->WriteWarning(name_, "Dropping a late response of request " + shape.id + ": " + frame->substr(0, 1000));
                continue;
            }
            // An acknowledgement must carry this request's id. One without a readable id goes to
            // the handler, which raises its fault (an error with id null, a malformed text).
            if (shape.response && !shape.id.empty() && !part_->currentId.empty() && shape.id != part_->currentId &&
                !(shape.id == "null" && shape.error)) {
                throw std::runtime_error("The server acknowledged request " + part_->currentId + " with a response for request " +
                                         shape.id + ".");
            }
            logger->WriteInfo(name_, std::string("Connected to server"));
            handler_(*frame);
            break;
        }
        ClearPendingException();
        if (wantString)
            return WaitForStringResponse();
        WaitForResponse();
        return std::string();
    } catch (...) {
        // The server may still send for this request; a new socket keeps that from the next one.
        CloseSocket();
        throw;
    }
}

jsonrpc::Value ServerConnection::WaitForFinal()
{
    auto logger = Logging::Logger::GetInstance();
    using Clock = std::chrono::steady_clock;
    // When an abort was first seen, and whether the server had been told of it then.
    std::optional<Clock::time_point> abortSeen;
    bool abortTold = false;
    for (;;) {
        if (!isServerRunning_())
            FailFatal(L"PrismoServer process terminated unexpectedly while task was executing");
        // With an abort watch, the wait is cut into slices so that an abort is seen when it comes.
        long timeoutMs = isAbortRequested_ ? AbortWatchSliceMs : ReceiveTimeoutMs;
        if (isAbortRequested_ && isAbortRequested_()) {
            // The grace period runs from the abort, and once more from the answer that told the
            // server to stop.
            const bool told = pending_ != nullptr;
            if (!abortSeen || (told && !abortTold))
                abortSeen = Clock::now();
            abortTold = told;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *abortSeen + std::chrono::milliseconds(AbortGracePeriodMs) - Clock::now());
            if (left.count() <= 0) {
                logger->WriteError(name_, std::string(told ? "The server did not end the aborted request within "
                                                           : "The server did not take up the abort within ") +
                                              std::to_string(AbortGracePeriodMs / 1000) + " s; stopping it.");
                CloseSocket();
                if (forceAbort_)
                    forceAbort_();
                throw std::runtime_error("The aborted request could not be ended.");
            }
            timeoutMs = std::min<long>(timeoutMs, static_cast<long>(left.count()));
        }
        zmq::socket_t& socket = GetSocket();
        std::optional<std::string> frame = connectiondetail::ReceiveWithin(socket, timeoutMs);
        if (!frame)
            continue;
        connectiondetail::MessageShape shape = connectiondetail::ShapeOf(*frame);
        if (shape.batch) {
            const std::string refusal = connectiondetail::BatchRefusal(shape, *frame, part_->currentId, false);
            logger->WriteError(name_, refusal);
            throw jsonrpc::InvalidRequestFault(refusal);
        }
        if (shape.response && !shape.id.empty() && shape.id != part_->currentId && !part_->currentId.empty()) {
            if (part_->sentIds.count(shape.id)) {
                logger->WriteWarning(name_, "Dropping a late response of request " + shape.id + ": " + frame->substr(0, 1000));
                continue;
            }
            // An error without an id of its own still carries the server's fault.
            if (!(shape.id == "null" && shape.error))
                throw std::runtime_error("The server answered request " + part_->currentId + " with a response for request " +
                                         shape.id + ".");
        }
        // The final response of this request: the server has finished with it, whatever the
        // response holds (an error's fault is raised by the handler).
        if (shape.response && shape.id == part_->currentId && !shape.id.empty())
            lastEnd_ = RequestEnd::Answered;
        auto [isRequest, value] = handler_(*frame);
        if (isRequest) {
            if (!value.IsString() && !value.IsBinary())
                throw jsonrpc::InvalidParametersFault("Invalid parameters");
            const std::string& answer = value.GetString();
            socket.send(zmq::buffer(answer), zmq::send_flags::none);
            continue;
        }
        if (pending_) {
            std::exception_ptr pending = pending_;
            CloseSocket();
            logger->WriteError(name_, std::string("Rethrowing unhandled exception during execution."));
            std::rethrow_exception(pending);
        }
        return std::move(value);
    }
}

void ServerConnection::WaitForResponse()
{
    WaitForFinal();
}

std::string ServerConnection::WaitForStringResponse()
{
    jsonrpc::Value result = WaitForFinal();
    if (!result.IsString() && !result.IsBinary())
        throw jsonrpc::InvalidParametersFault("Invalid parameters");
    return result.GetString();
}

void ServerConnection::Execute(const std::string& request, bool retried)
{
    RunRequest(request, retried, false);
}

std::string ServerConnection::ExecuteForString(const std::string& request, bool retried)
{
    return RunRequest(request, retried, true);
}

} // namespace Qyr::Prismo::Infra
