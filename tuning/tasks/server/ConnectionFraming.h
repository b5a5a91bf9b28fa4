#pragma once
// How the request cycle reads what arrives from the algorithm server: a message of several
// ZeroMQ parts joined into one text under the size limit, and the shape of a JSON-RPC message
// the cycle must know before its handler sees it.

#include <cstddef>
#include <optional>
#include <string>

namespace zmq {
class socket_t;
}

namespace Qyr::Prismo::Infra::connectiondetail {

// One message within `timeoutMs`, or nothing. A message of several parts is joined; a message
// over ServerConnection::MaxMessageBytes is refused (std::runtime_error naming its size) once it
// has arrived, so the next message starts clean.
std::optional<std::string> ReceiveWithin(zmq::socket_t& socket, long timeoutMs);

struct MessageShape {
    bool response = false;    // a JSON object without "method"
    bool error = false;       // with an "error" member
    std::string id;           // the id in one comparable form ("7", "\"x\"", "null"), else empty
    bool batch = false;       // a JSON array (a batch, which the request cycle does not take)
    std::size_t batchSize = 0;
};

MessageShape ShapeOf(const std::string& text);
// The text refusing a batch that came in place of an acknowledgement or a final response: what
// came (its size and its first 200 bytes) and for which request.
std::string BatchRefusal(const MessageShape& shape, const std::string& text, const std::string& requestId, bool acknowledgement);
// The id of a request text, as MessageShape::id.
std::string RequestIdOf(const std::string& request);

} // namespace Qyr::Prismo::Infra::connectiondetail
