/*
 * Throws standard exception types with fixed texts, so handlers that catch the standard classes
 * still match while what() gives the expected wording.
 */
#include "Diagnostics/LibraryTexts.h"

#include <string>

namespace Qyr::Oskel::Exception {

const char* BadOptionalAccess::what() const noexcept
{
    return "Bad optional access";
}

void ThrowBadOptionalAccess()
{
    throw BadOptionalAccess();
}

const char* StoFunctionName(StoFunction function)
{
    switch (function) {
    case StoFunction::Stoi: return "stoi";
    case StoFunction::Stoul: return "stoul";
    case StoFunction::Stol: return "stol";
    case StoFunction::Stoll: return "stoll";
    case StoFunction::Stoull: return "stoull";
    case StoFunction::Stof: return "stof";
    case StoFunction::Stod: return "stod";
    }
    // Only a value outside the enumeration gets here.
    return "sto";
}

void ThrowStoOutOfRange(StoFunction function)
{
    // Stoi gives "stoi argument out of range"; the std::string is needed because two C strings
    // cannot be joined with +.
    throw std::out_of_range(std::string(StoFunctionName(function)) + " argument out of range");
}

void ThrowStoInvalidArgument(StoFunction function)
{
    throw std::invalid_argument(std::string("invalid ") + StoFunctionName(function) + " argument");
}

void ThrowInvalidMapKey()
{
    throw std::out_of_range("invalid map<K, T> key");
}

} // namespace Qyr::Oskel::Exception
