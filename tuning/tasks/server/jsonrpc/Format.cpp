/*
 * Turns requests and responses into a fixed sequence of Writer calls, so the text format stays the
 * writer's business. Both static Request::WriteTo overloads feed one template, and a Response
 * writes either its result or its fault, chosen by isFault. The open and close calls must stay
 * paired and in this order, since a writer may emit text at each of them.
 */
#include "server/jsonrpc/Format.h"

#include "server/jsonrpc/Fault.h"

namespace jsonrpc {

Request::Request(std::string method, ParameterList params, Value id)
    : method(std::move(method)), params(std::move(params)), id(std::move(id))
{
}

namespace formatdetail {

// The iterators may come from a ParameterList or be plain pointers, so an array of arguments is
// written without first being copied into a list. An empty range still yields a complete request.
template <typename Iterator>
void WriteRequest(const std::string& method, Iterator first, Iterator last, const Value& id, Writer& writer)
{
    writer.OpenDocument();
    writer.OpenRequest(method, id);
    for (; first != last; ++first) {
        writer.OpenParameter();
        first->WriteTo(writer);
        writer.CloseParameter();
    }
    writer.CloseRequest();
    writer.CloseDocument();
}

} // namespace formatdetail

void Request::WriteTo(const std::string& method, const ParameterList& params, const Value& id, Writer& writer)
{
    formatdetail::WriteRequest(method, params.begin(), params.end(), id, writer);
}

void Request::WriteTo(const std::string& method, const Value* params, std::size_t count, const Value& id, Writer& writer)
{
    formatdetail::WriteRequest(method, params, params + count, id, writer);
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
