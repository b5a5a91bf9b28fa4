#include "server/jsonrpc/Format.h"

#include "server/jsonrpc/Fault.h"

namespace jsonrpc {

Request::Request(std::string method, ParameterList params, Value id)
    : method(std::move(method)), params(std::move(params)), id(std::move(id))
{
}

void Request::WriteTo(const std::string& method, const ParameterList& params, const Value& id, Writer& writer)
{
    writer.OpenDocument();
    writer.OpenRequest(method, id);
    for (const Value& p : params) {
        writer.OpenParameter();
        p.WriteTo(writer);
        writer.CloseParameter();
    }
    writer.CloseRequest();
    writer.CloseDocument();
}

Response::Response(Value result, Value id) : result(std::move(result)), id(std::move(id)) {}

Response::Response(std::int32_t faultCode, std::string faultMessage, Value id)
    : isFault(true), faultCode(faultCode), faultMessage(std::move(faultMessage)), id(std::move(id))
{
}

void Response::WriteTo(Writer& writer) const
{
    writer.OpenDocument();
    if (isFault) {
        writer.OpenFaultResponse(id);
        writer.PutFault(faultCode, faultMessage);
        writer.CloseFaultResponse();
    } else {
        writer.OpenResponse(id);
        result.WriteTo(writer);
        writer.CloseResponse();
    }
    writer.CloseDocument();
}

void Response::RaiseIfFault() const
{
    if (isFault)
        RaiseFault(faultCode, faultMessage);
}

} // namespace jsonrpc
