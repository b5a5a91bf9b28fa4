#pragma once
// The message records and the interfaces that keep the client, the server and the method
// registry apart from the text format.

#include "server/jsonrpc/Fault.h"
#include "server/jsonrpc/Value.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

namespace jsonrpc {

class Writer;

// A request; a notification carries the id Boolean false.
struct Request {
    Request(std::string method, ParameterList params, Value id);

    static void WriteTo(const std::string& method, const ParameterList& params, const Value& id, Writer& writer);
    // The same with the parameters in an array of `count` values.
    static void WriteTo(const std::string& method, const Value* params, std::size_t count, const Value& id, Writer& writer);

    std::string method;
    ParameterList params;
    Value id;
};

struct Response {
    Response(Value result, Value id);
    Response(std::int32_t faultCode, std::string faultMessage, Value id);

    void WriteTo(Writer& writer) const;
    // Raises the fault an error response's code selects; returns for a result response.
    void RaiseIfFault() const;

    Value result;
    bool isFault = false;
    std::int32_t faultCode = 0;
    std::string faultMessage;
    Value id;
};

class FormattedData {
public:
    virtual ~FormattedData() = default;
    // NUL-terminated; valid while the object lives and nothing more is written.
    virtual const char* Text() = 0;
    virtual std::size_t Length() = 0;
};

class Writer {
public:
    virtual ~Writer() = default;
    virtual std::shared_ptr<FormattedData> TakeData() = 0;
    virtual void OpenDocument() = 0;
    virtual void CloseDocument() = 0;
    virtual void OpenRequest(const std::string& method, const Value& id) = 0;
    virtual void CloseRequest() = 0;
    virtual void OpenParameter() = 0;
    virtual void CloseParameter() = 0;
    virtual void OpenResponse(const Value& id) = 0;
    virtual void CloseResponse() = 0;
    virtual void OpenFaultResponse(const Value& id) = 0;
    virtual void CloseFaultResponse() = 0;
    virtual void PutFault(std::int32_t code, const std::string& message) = 0;
    virtual void OpenArray() = 0;
    virtual void CloseArray() = 0;
    virtual void OpenObject() = 0;
    virtual void CloseObject() = 0;
    virtual void OpenMember(const std::string& name) = 0;
    virtual void CloseMember() = 0;
    virtual void PutBinary(const void* data, std::size_t length) = 0;
    virtual void PutNull() = 0;
    virtual void PutDateTime(const std::tm& time) = 0;
    virtual void PutString(const std::string& text) = 0;
    virtual void PutInteger64(std::int64_t value) = 0;
    virtual void PutInteger32(std::int32_t value) = 0;
    virtual void PutDouble(double value) = 0;
    virtual void PutBoolean(bool value) = 0;
};

// A request read far enough to know its id, refused for its parameters (given by name): the
// error answer echoes the id.
class RequestParametersFault : public InvalidParametersFault {
public:
    RequestParametersFault(std::string message, Value id) : InvalidParametersFault(std::move(message)), id_(std::move(id)) {}
    const Value& Id() const { return id_; }

private:
    Value id_;
};

class Reader {
public:
    virtual ~Reader() = default;
    virtual Request ReadRequest() = 0;
    virtual Response ReadResponse() = 0;
    virtual Value ReadValue() = 0;
};

class FormatHandler {
public:
    virtual ~FormatHandler() = default;
    virtual bool AcceptsContentType(const std::string& contentType) const = 0;
    virtual std::string ContentType() const = 0;
    virtual bool QueryFlag() const = 0;
    // Parses the text at once; raises ParseErrorFault for text that does not parse.
    virtual std::unique_ptr<Reader> MakeReader(const std::string& text) = 0;
    virtual std::unique_ptr<Writer> MakeWriter() = 0;
};

} // namespace jsonrpc
