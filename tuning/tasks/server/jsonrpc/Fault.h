#pragma once
// JSON-RPC errors as exceptions: a code and a message. The reserved codes (-32768 to -32000)
// belong to the predefined faults; a plain Fault given one stores 0.

#include <cstdint>
#include <exception>
#include <string>

namespace jsonrpc {

class Fault : public std::exception {
public:
    explicit Fault(std::string message, std::int32_t code = 0);
    ~Fault() override;
    const char* what() const noexcept override;

    std::int32_t Code() const { return code_; }
    const std::string& Message() const { return message_; }

protected:
    struct StoreAsGiven {};
    Fault(StoreAsGiven, std::int32_t code, std::string message);

private:
    std::string message_;
    std::int32_t code_;
};

class PreDefinedFault : public Fault {
public:
    PreDefinedFault(std::int32_t code, std::string message);
};

class ParseErrorFault : public PreDefinedFault {
public:
    static constexpr std::int32_t ErrorCode = -32700;
    explicit ParseErrorFault(std::string message);
};

class InvalidRequestFault : public PreDefinedFault {
public:
    static constexpr std::int32_t ErrorCode = -32600;
    explicit InvalidRequestFault(std::string message);
};

class MethodNotFoundFault : public PreDefinedFault {
public:
    static constexpr std::int32_t ErrorCode = -32601;
    explicit MethodNotFoundFault(std::string message);
};

class InvalidParametersFault : public PreDefinedFault {
public:
    static constexpr std::int32_t ErrorCode = -32602;
    explicit InvalidParametersFault(std::string message);
};

class InternalErrorFault : public PreDefinedFault {
public:
    static constexpr std::int32_t ErrorCode = -32603;
    explicit InternalErrorFault(std::string message);
};

class ServerErrorFault : public PreDefinedFault {
public:
    ServerErrorFault(std::int32_t code, std::string message);
};

// Raises the fault class a received error's code selects, keeping the code and the message.
[[noreturn]] void RaiseFault(std::int32_t code, const std::string& message);

} // namespace jsonrpc
