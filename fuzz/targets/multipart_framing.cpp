// A message from the algorithm server as the request cycle reads it: the input (after its first
// byte, which sets the number of parts, 1 to 8) is sent as a ZeroMQ message of that many parts,
// joined by the cycle's receive step, and its JSON-RPC shape and id are read as the cycle reads
// them before the handler. The joined text must be exactly the parts in order; reading the shape
// never fails.

#include "FuzzSupport.h"

#include "server/ConnectionFraming.h"

#include <zmq.hpp>

#include <cstdlib>

namespace MultipartFramingFuzz {

struct Pair {
    zmq::context_t context;
    zmq::socket_t receiver{context, zmq::socket_type::pair};
    zmq::socket_t sender{context, zmq::socket_type::pair};
    Pair()
    {
        receiver.bind("inproc://multipart-framing");
        sender.connect("inproc://multipart-framing");
    }
};

} // namespace MultipartFramingFuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Qyr::Prismo::Infra::connectiondetail;
    static MultipartFramingFuzz::Pair pair;
    if (size == 0)
        return 0;
    const std::size_t parts = data[0] % 8 + 1;
    const std::string payload = FuzzSupport::AsText(data + 1, size - 1);
    const std::size_t piece = payload.size() / parts;
    for (std::size_t i = 0; i < parts; ++i) {
        const std::size_t begin = i * piece;
        const std::size_t length = i + 1 == parts ? payload.size() - begin : piece;
        pair.sender.send(zmq::buffer(payload.data() + begin, length),
                         i + 1 == parts ? zmq::send_flags::none : zmq::send_flags::sndmore);
    }
    const std::optional<std::string> text = ReceiveWithin(pair.receiver, 1000);
    if (!text || *text != payload)
        std::abort();   // the parts were lost, reordered or cut
    (void)ShapeOf(*text);
    (void)RequestIdOf(*text);
    return 0;
}
