/*
 * Keeps the reserved JSON-RPC codes for the predefined faults and maps a received code back to an
 * exception class. The public Fault constructor replaces a reserved code with 0, while the
 * predefined classes go through a protected constructor that stores it unchanged. RaiseFault
 * relies on both paths to preserve the code it was given.
 */
#include "server/jsonrpc/Fault.h"

namespace jsonrpc {

namespace {

bool IsReservedCode(std::int32_t code)
{
    // Both ends are included: -32768 and -32000 are reserved, -31999 is not.
    return code >= -32768 && code <= -32000;
}

} // namespace

Fault::Fault(std::string message, std::int32_t code)
    : message_(std::move(message)), code_(IsReservedCode(code) ? 0 : code)
{
}

// The tag selects this overload, which skips the reserved-code check; PreDefinedFault depends on
// it.
Fault::Fault(StoreAsGiven, std::int32_t code, std::string message) : message_(std::move(message)), code_(code) {}

Fault::~Fault() = default;

const char* Fault::what() const noexcept
{
    return message_.c_str();
}

PreDefinedFault::PreDefinedFault(std::int32_t code, std::string message) : Fault(StoreAsGiven{}, code, std::move(message)) {}

ParseErrorFault::ParseErrorFault(std::string message) : PreDefinedFault(ErrorCode, std::move(message)) {}
InvalidRequestFault::InvalidRequestFault(std::string message) : PreDefinedFault(ErrorCode, std::move(message)) {}
MethodNotFoundFault::MethodNotFoundFault(std::string message) : PreDefinedFault(ErrorCode, std::move(message)) {}
InvalidParametersFault::InvalidParametersFault(std::string message) : PreDefinedFault(ErrorCode, std::move(message)) {}
InternalErrorFault::InternalErrorFault(std::string message) : PreDefinedFault(ErrorCode, std::move(message)) {}
ServerErrorFault::ServerErrorFault(std::int32_t code, std::string message) : PreDefinedFault(code, std::move(message)) {}

void RaiseFault(std::int32_t code, const std::string& message)
{
    // The five exact codes, then the server-error range, then the rest of the reserved range.
    switch (code) {
    case ParseErrorFault::ErrorCode:
        throw ParseErrorFault(message);
    case InternalErrorFault::ErrorCode:
        throw InternalErrorFault(message);
    case InvalidParametersFault::ErrorCode:
        throw InvalidParametersFault(message);
    case MethodNotFoundFault::ErrorCode:
        throw MethodNotFoundFault(message);
    case InvalidRequestFault::ErrorCode:
        throw InvalidRequestFault(message);
    default:
        break;
    }
    // Must precede the wider reserved test, which also covers this range: -32050 raises
    // ServerErrorFault, -32300 a PreDefinedFault.
    if (code >= -32099 && code <= -32000)
        throw ServerErrorFault(code, message);
    if (IsReservedCode(code))
        throw PreDefinedFault(code, message);
    // Only unreserved codes get here, so the constructor keeps them: 5 stays 5.
    throw Fault(message, code);
}

} // namespace jsonrpc
