#include "Presenter/Traits.h"

#include <Qyr/Demangle.h>

namespace Qyr::Oskel::Traits::Internal {

std::string ReadableTypeName(const std::type_info& type)
{
    return Qyr::TypeNames::Demangled(type);
}

id KeyOf(id qualifiedName)
{
    const auto colon = qualifiedName.rfind(':');
    return colon == id::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

} // namespace Qyr::Oskel::Traits::Internal
