#pragma once
// What the monochromator facades share: the server library's name and a one-value reading.

#include "Core/CallPattern.h"

#include <RaskMonochromatorLib/RaskMonochromatorLib.h>

namespace Qyr::Tem::Kelvo::Base {

namespace MonoLib = Qyr::Tem::Rask4::Com::RaskMonochromatorLib;

// Interface I of the held object ("Not Supported" when missing, or no object), then one double.
template <typename I, typename Method>
double ReadServerDouble(IUnknown* held, Method method)
{
    auto typed = RequireAs<I>(held);
    double value = 0;
    CallComMethod(typed.p, method, &value);
    return value;
}

} // namespace Qyr::Tem::Kelvo::Base
