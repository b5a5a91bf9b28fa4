#pragma once
// Narrow texts of the facade are UTF-8.

#include <string>

namespace Qyr::Prismo::Infra::Logging::Internal {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const wchar_t* text);

} // namespace Qyr::Prismo::Infra::Logging::Internal
