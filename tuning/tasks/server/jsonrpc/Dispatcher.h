#pragma once
// Both JSON-RPC roles: the method registry, the client that encodes requests and decodes
// replies, and the server that answers the requests the algorithm server sends back.

#include "server/jsonrpc/Fault.h"
#include "server/jsonrpc/Format.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace jsonrpc {

class MethodEntry {
public:
    using Callable = std::function<Value(const ParameterList&)>;
    explicit MethodEntry(Callable callable) : callable_(std::move(callable)) {}
    Value Invoke(const ParameterList& params) const { return callable_(params); }

private:
    Callable callable_;
};

namespace detail {

// The accessor of each declared parameter type.
template <typename T>
T ReadParameter(const Value& value)
{
    using U = std::remove_cv_t<std::remove_reference_t<T>>;
    if constexpr (std::is_same_v<U, std::string>)
        return value.GetString();
    else if constexpr (std::is_same_v<U, bool>)
        return value.GetBoolean();
    else if constexpr (std::is_same_v<U, double> || std::is_same_v<U, float>)
        return static_cast<U>(value.GetDouble());
    else if constexpr (std::is_same_v<U, std::int32_t>)
        return value.GetInteger32();
    else if constexpr (std::is_same_v<U, std::int64_t>)
        return value.GetInteger64();
    else if constexpr (std::is_same_v<U, std::tm>)
        return value.GetDateTime();
    else if constexpr (std::is_same_v<U, ValueList>)
        return value.GetArray();
    else if constexpr (std::is_same_v<U, MemberMap>)
        return value.GetObject();
    else if constexpr (std::is_same_v<U, Value>)
        return value;
    else
        static_assert(sizeof(U) == 0, "no JSON-RPC accessor for this parameter type");
}

template <typename R, typename... Args, std::size_t... I>
Value InvokeTyped(const std::function<R(Args...)>& f, const ParameterList& params, std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>) {
        f(ReadParameter<Args>(params[I])...);
        return Value();
    } else {
        return Value(f(ReadParameter<Args>(params[I])...));
    }
}

} // namespace detail

class MethodRegistry {
public:
    // The code a method's failure other than a Fault answers with: the first of JSON-RPC's
    // server-error range (-32000 to -32099).
    static constexpr std::int32_t ServerErrorCode = -32000;

    // Refuses a name already registered with std::invalid_argument "<name>: method already
    // added"; the earlier entry stays.
    MethodEntry& Register(const std::string& name, MethodEntry::Callable callable);

    // Typed registration: the params must be exactly as many as the declared parameters, each
    // read with its type's accessor, or the call is answered with "Invalid parameters".
    template <typename R, typename... Args>
    MethodEntry& Register(const std::string& name, std::function<R(Args...)> callable)
    {
        return Register(name, MethodEntry::Callable([f = std::move(callable)](const ParameterList& params) {
            if (params.size() != sizeof...(Args))
                throw InvalidParametersFault("Invalid parameters");
            return detail::InvokeTyped(f, params, std::index_sequence_for<Args...>{});
        }));
    }

    // Runs the method; every failure becomes an error response. Never raises.
    Response Call(const std::string& name, const ParameterList& params, const Value& id) const;

private:
    std::map<std::string, std::unique_ptr<MethodEntry>> methods_;
};

class Client {
public:
    explicit Client(FormatHandler& handler) : handler_(handler) {}

    // The request text with the next id (0 for the first request of a client).
    std::shared_ptr<FormattedData> EncodeCall(const std::string& method, const ParameterList& params);

    template <typename... Args>
        requires(!(sizeof...(Args) == 1 && (std::is_same_v<std::remove_cvref_t<Args>, ParameterList> && ...)))
    std::shared_ptr<FormattedData> EncodeCall(const std::string& method, Args&&... args)
    {
        if constexpr (sizeof...(Args) == 0) {
            return EncodeCall(method, ParameterList());
        } else {
            const Value params[] = {Value(std::forward<Args>(args))...};
            return EncodeValues(method, params, sizeof...(Args));
        }
    }

    // The response of a result reply; raises the fault of an error reply, ParseErrorFault or
    // InvalidRequestFault for an unreadable one. The id is not compared.
    Response DecodeReply(const std::string& text);

private:
    std::shared_ptr<FormattedData> EncodeValues(const std::string& method, const Value* params, std::size_t count);

    FormatHandler& handler_;
    std::int32_t nextId_ = 0;
};

class Server {
public:
    void AddFormatHandler(FormatHandler& handler) { handlers_.push_back(&handler); }
    MethodRegistry& Methods() { return methods_; }

    // The reply text (empty for a notification), or an empty handle when no handler takes the
    // content type.
    std::shared_ptr<FormattedData> Handle(const std::string& text, const std::string& contentType);

private:
    MethodRegistry methods_;
    std::vector<FormatHandler*> handlers_;
};

} // namespace jsonrpc
