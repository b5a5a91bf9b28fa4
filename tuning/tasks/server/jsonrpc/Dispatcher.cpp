#include "server/jsonrpc/Dispatcher.h"

#include <stdexcept>

namespace jsonrpc {

MethodEntry& MethodRegistry::Register(const std::string& name, MethodEntry::Callable callable)
{
    auto [at, inserted] = methods_.try_emplace(name, nullptr);
    if (!inserted)
        throw std::invalid_argument(name + ": method already added");
    at->second = std::make_unique<MethodEntry>(std::move(callable));
    return *at->second;
}

Response MethodRegistry::Call(const std::string& name, const ParameterList& params, const Value& id) const
{
    Value idCopy;
    try {
        auto at = methods_.find(name);
        if (at == methods_.end())
            throw MethodNotFoundFault("Method not found: " + name);
        idCopy = id;
        Value result = at->second->Invoke(params);
        return Response(std::move(result), std::move(idCopy));
    } catch (const Fault& fault) {
        return Response(fault.Code(), fault.Message(), id);
    } catch (const std::out_of_range&) {
        return Response(InvalidParametersFault::ErrorCode, "Invalid parameters", id);
    } catch (const std::exception& e) {
        return Response(ServerErrorCode, e.what(), id);
    } catch (...) {
        return Response(ServerErrorCode, "unknown error", id);
    }
}

std::shared_ptr<FormattedData> Client::EncodeCall(const std::string& method, const ParameterList& params)
{
    std::unique_ptr<Writer> writer = handler_.MakeWriter();
    Value id(nextId_);
    ++nextId_;
    Request::WriteTo(method, params, id, *writer);
    return writer->TakeData();
}

// The arguments' form of EncodeCall: the same text, without building a ParameterList.
std::shared_ptr<FormattedData> Client::EncodeValues(const std::string& method, const Value* params, std::size_t count)
{
    std::unique_ptr<Writer> writer = handler_.MakeWriter();
    Value id(nextId_);
    ++nextId_;
    Request::WriteTo(method, params, count, id, *writer);
    return writer->TakeData();
}

Response Client::DecodeReply(const std::string& text)
{
    std::unique_ptr<Reader> reader = handler_.MakeReader(text);
    Response response = reader->ReadResponse();
    response.RaiseIfFault();
    return response;
}

std::shared_ptr<FormattedData> Server::Handle(const std::string& text, const std::string& contentType)
{
    FormatHandler* handler = nullptr;
    for (FormatHandler* h : handlers_)
        if (h->AcceptsContentType(contentType))
            handler = h;
    if (!handler)
        return nullptr;
    std::unique_ptr<Writer> writer = handler->MakeWriter();
    Value requestId;   // Null until the request has been read
    try {
        std::unique_ptr<Reader> reader = handler->MakeReader(text);
        Request request = reader->ReadRequest();
        reader.reset();
        requestId = request.id;
        Response response = methods_.Call(request.method, request.params, request.id);
        if (!(request.id.IsBoolean() && !request.id.GetBoolean()))
            response.WriteTo(*writer);
    } catch (const RequestParametersFault& fault) {
        // Parameters given by name: the request's id is known.
        writer = handler->MakeWriter();
        if (!(fault.Id().IsBoolean() && !fault.Id().GetBoolean()))
            Response(fault.Code(), fault.Message(), fault.Id()).WriteTo(*writer);
    } catch (const Fault& fault) {
        // A fault here comes from reading the request (id null), or from a result the writer
        // refused (a date-time out of range; the request's id). The error goes on a fresh
        // writer, so no half-written result comes before it.
        writer = handler->MakeWriter();
        Response(fault.Code(), fault.Message(), std::move(requestId)).WriteTo(*writer);
    }
    return writer->TakeData();
}

} // namespace jsonrpc
