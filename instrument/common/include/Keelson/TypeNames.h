#pragma once
// Porting helpers of the instrument deliverables (which do not link Common): readable type names
// as the system's first compiler wrote them, and the exception texts of its standard library.

#include "Keelson/KeelsonExport.h"

#include <string>
#include <typeinfo>

namespace Qyr::Tem::Kelvo::Porting {

// "class Qyr::Tem::Kelvo::KelvoException", "enum Qyr::X", "struct Qyr::Y" or a plain name for
// built-in types.
KEELSON_EXPORT std::string TypeName(const std::type_info& type);

// std::out_of_range "invalid map<K, T> key".
[[noreturn]] KEELSON_EXPORT void ThrowInvalidMapKey();
// std::out_of_range "invalid vector<T> subscript".
[[noreturn]] KEELSON_EXPORT void ThrowInvalidVectorSubscript();
// std::length_error "vector<T> too long".
[[noreturn]] KEELSON_EXPORT void ThrowVectorTooLong();

// std::stod with the texts of the system's first library: std::invalid_argument "invalid stod
// argument" when no number starts the text, std::out_of_range "stod argument out of range".
KEELSON_EXPORT double Stod(const std::string& text);

} // namespace Qyr::Tem::Kelvo::Porting
