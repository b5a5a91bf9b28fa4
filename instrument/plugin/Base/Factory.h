#pragma once
// The device object factory: the creation forms once, as templates over a row per class (the
// server interfaces to ask for, newest first, and an optional sub-object getter). Each device
// issue adds the rows of its classes to FactoryRows.h, one table split by subsystem.
//
// Server objects travel as MtaComPtr by value: whatever happens, the argument's reference is
// given back on the worker apartment when the creation ends, also when a constructor throws.

#include "Core/CallPattern.h"

#include <memory>
#include <type_traits>

namespace Qyr::Tem::Kelvo {

template <typename... Interfaces>
struct InterfaceList {};

// The row of a checked creation: `Interfaces` (an InterfaceList), optionally `SubObject` (a
// getter called on the interface found, whose result is asked for `SubInterfaces`), and
// `Missing()` throwing what a failed search raises.
template <typename T>
struct FactoryRow;

struct NotSupportedWhenMissing {
    [[noreturn]] static void Missing() { throw KelvoNotSupportedException("Not Supported"); }
};

class Factory {
public:
    Factory() = delete;

    // Plain creation: builds T from the raw pointers of the server arguments (null accepted) and
    // the further arguments (back pointers), in that order.
    template <typename T, typename... Args>
    static std::shared_ptr<T> Create(Args... args)
    {
        return std::make_shared<T>(Raw(args)...);
    }

    // Checked creation: the first interface of T's row that the server object answers (through
    // the row's sub-object getter, where it has one) builds T; none: the row's failure.
    template <typename T, typename... Extra>
    static std::shared_ptr<T> MakeChecked(MtaComPtr<IUnknown> server, Extra... extra)
    {
        using Row = FactoryRow<T>;
        ATL::CComPtr<IUnknown> found = FirstOf(server.Get(), typename Row::Interfaces{});
        if constexpr (requires { Row::SubObject(found.p); }) {
            if (found) {
                ATL::CComPtr<IUnknown> sub = Row::SubObject(found.p);
                found = FirstOf(sub.p, typename Row::SubInterfaces{});
            }
        }
        if (!found)
            Row::Missing();
        return std::make_shared<T>(found.p, Raw(extra)...);
    }

private:
    template <typename I>
    static I* Raw(const MtaComPtr<I>& pointer) { return pointer.Get(); }
    template <typename X>
    static X Raw(X value) { return value; }

    template <typename... Interfaces>
    static ATL::CComPtr<IUnknown> FirstOf(IUnknown* object, InterfaceList<Interfaces...>)
    {
        ATL::CComPtr<IUnknown> found;
        if (!object)
            return found;
        ((found = AsUnknown(Base::QueryAs<Interfaces>(object))) || ...);
        return found;
    }
    template <typename I>
    static ATL::CComPtr<IUnknown> AsUnknown(const ATL::CComPtr<I>& typed)
    {
        return ATL::CComPtr<IUnknown>(static_cast<IUnknown*>(typed.p));
    }
};

} // namespace Qyr::Tem::Kelvo
