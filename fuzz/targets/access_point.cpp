// A request to the instrument access point (the JSON messages the algorithm-server stand-in sends
// to the simulated energy filter), served by AccessPoint::Handle as the access point's thread
// serves a message. Every request gets a JSON answer, an error answer for what it cannot serve,
// in valid UTF-8 whatever bytes the request held; Handle raises nothing.

#include "FuzzSupport.h"

#include <InstrumentServer/AccessPoint.h>
#include <win32text.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string reply = Qyr::InstrumentServer::AccessPoint::Handle(FuzzSupport::AsText(data, size));
    if (reply.empty() || reply.front() != '{' || reply.back() != '}')
        std::abort();   // every answer is a JSON object
    if (Win32Text::ToUtf8(Win32Text::FromUtf8(reply)) != reply)
        std::abort();   // a malformed sequence would have become U+FFFD: the answer is not valid UTF-8
    return 0;
}
