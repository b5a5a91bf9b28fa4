#pragma once
// Parameter logs of facade operations: the value texts (ValueToString), one record per
// parameter (LogTypedParam) or one record for several (LogFuncParamValues), and the function
// text of an operation's body.

#include "Kelvo/ModeEnumerations.h"
#include "Kelvo/OpticsInterfaces.h"
#include "Kelvo/Types.h"

#include <Keelson/ScopedLog.h>

#include <string>
#include <type_traits>

namespace Qyr::Tem::Kelvo {

// Default stream formatting ("2.5", "1e-06"); "Vector2(" x "," y ")"; "{ xx=1, yx=2, xy=3, yy=4 }";
// "{ a11=" ... " }"; the mode enumerations by name (ModeEnumerations.h).
std::string ValueToString(double value);
std::string ValueToString(short value);
std::string ValueToString(int value);
std::string ValueToString(long value);
// A switch index in decimal; an AC deflector by its name ("UpperXLine" ... "LowerYFrame", "?"
// outside 0 to 7).
std::string ValueToString(std::uint32_t value);
std::string ValueToString(AcDeflector value);
std::string ValueToString(const Types::Vector2<double>& value);
std::string ValueToString(const Types::Matrix2x2& value);
std::string ValueToString(const Types::Matrix2x3& value);

// The function text of an operation's body: the qualified operation name, the body's own
// designation and "::operator ()".
std::string BodyName(const char* operation);

namespace FacadeLogDetail {
// Numbers other than bool take their own text: ToLogString(bool) would otherwise accept them
// through the implicit conversion and log "true" or "false".
template <typename T>
std::string ParamText(const T& value)
{
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
        return ValueToString(value);
    else if constexpr (requires { ::ToLogString(value); })
        return ::ToLogString(value);
    else
        return ValueToString(value);
}
} // namespace FacadeLogDetail

// One record: function(name=value);
template <typename T>
void LogTypedParam(const std::string& function, const char* name, const T& value)
{
    ::LogFuncParams(function.c_str(), name, {ValueToString(value)});
}

// One record of an AC deflector and a value ("acDeflector, value").
inline void LogTypedParam(const std::string& function, const char* names, AcDeflector acDeflector, double value)
{
    ::LogFuncParams(function.c_str(), names, {ValueToString(acDeflector), ValueToString(value)});
}

// One record holding every parameter: `names` comma-separated, the values in that order.
template <typename... T>
void LogFuncParamValues(const std::string& function, const char* names, const T&... values)
{
    ::LogFuncParams(function.c_str(), names, {FacadeLogDetail::ParamText(values)...});
}

} // namespace Qyr::Tem::Kelvo
