#pragma once
// The exception texts of the standard library the system was first built with. Callers and stored
// logs know these texts, so code that throws one of them throws it through these helpers, never
// with a text of its own or with the texts of the library it is built with here.

#include "CommonExport.h"

#include <optional>
#include <stdexcept>

namespace Qyr::Oskel::Exception {

// std::bad_optional_access with the text "Bad optional access".
class COMMON_EXPORT BadOptionalAccess : public std::bad_optional_access {
public:
    const char* what() const noexcept override;
};

[[noreturn]] COMMON_EXPORT void ThrowBadOptionalAccess();

// optional::value() with the text above.
template <class T>
const T& CheckedValue(const std::optional<T>& value)
{
    if (!value)
        ThrowBadOptionalAccess();
    return *value;
}

// The number conversions of <string> whose out-of-range text names them.
enum class StoFunction { Stoi, Stoul, Stol, Stoll, Stoull, Stof, Stod };

// "stoi" ... "stod".
COMMON_EXPORT const char* StoFunctionName(StoFunction function);
// std::out_of_range "<function> argument out of range".
[[noreturn]] COMMON_EXPORT void ThrowStoOutOfRange(StoFunction function);
// std::invalid_argument "invalid <function> argument".
[[noreturn]] COMMON_EXPORT void ThrowStoInvalidArgument(StoFunction function);

// std::out_of_range "invalid map<K, T> key": map::at of a key the map does not hold.
[[noreturn]] COMMON_EXPORT void ThrowInvalidMapKey();

} // namespace Qyr::Oskel::Exception
