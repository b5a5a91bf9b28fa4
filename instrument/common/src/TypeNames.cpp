#include "Keelson/TypeNames.h"

#include <Qyr/Demangle.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo::Porting {

std::string TypeName(const std::type_info& type)
{
    return Qyr::TypeNames::DemangledWithClassKey(type);
}

void ThrowInvalidMapKey()
{
    throw std::out_of_range("invalid map<K, T> key");
}

void ThrowInvalidVectorSubscript()
{
    throw std::out_of_range("invalid vector<T> subscript");
}

void ThrowVectorTooLong()
{
    throw std::length_error("vector<T> too long");
}

double Stod(const std::string& text)
{
    try {
        return std::stod(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stod argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stod argument out of range");
    }
}

} // namespace Qyr::Tem::Kelvo::Porting
