#pragma once
// Readable names of C++ types from g++'s run-time type information: one demangler for every
// deliverable (header-only, so each keeps its own copy).

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

namespace Qyr::TypeNames {

// The demangled name ("Qyr::Tem::Kelvo::KelvoException", "int"); the raw name when g++'s
// demangler cannot read it.
inline std::string Demangled(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return (status == 0 && name) ? std::string(name.get()) : std::string(type.name());
}

// The demangled name with the class key the system's first compiler wrote in front: "class "
// for classes and structs, "enum " for enumerations, nothing for other types.
inline std::string DemangledWithClassKey(const std::type_info& type)
{
    if (dynamic_cast<const abi::__class_type_info*>(&type))
        return "class " + Demangled(type);
    if (dynamic_cast<const abi::__enum_type_info*>(&type))
        return "enum " + Demangled(type);
    return Demangled(type);
}

} // namespace Qyr::TypeNames
