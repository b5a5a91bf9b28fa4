#include "Presenter/Traits.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace Qyr::Oskel::Traits::Internal {

std::string ReadableTypeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return (status == 0 && name) ? std::string(name.get()) : std::string(type.name());
}

id KeyOf(id qualifiedName)
{
    const auto colon = qualifiedName.rfind(':');
    return colon == id::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

} // namespace Qyr::Oskel::Traits::Internal
