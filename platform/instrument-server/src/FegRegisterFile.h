#pragma once
// The FEG register component's register files. Text, UTF-8: the line "FegRegisters 1", then one
// line per register: its name with '%', tab, line breaks and other control characters written as
// %HH, a tab, and the twelve values separated by tabs (element 11 the whole kilovolts).

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::InstrumentServer::Detail {

constexpr int kRegisterValueCount = 12;
using RegisterValues = std::array<double, kRegisterValueCount>;
using RegisterList = std::vector<std::pair<std::wstring, RegisterValues>>;

std::string EscapeRegisterName(const std::string& name);
// False for a '%' not followed by two hexadecimal digits.
bool UnescapeRegisterName(const std::string& text, std::string& name);
// Reads a whole register file; false (and `registers` untouched) for a file that cannot be read
// or breaks the format: a missing header, an empty or badly escaped name, a missing or
// non-finite value. A file that a save wrote in place and that save was cut off gets its earlier
// content back before it is read, or is refused (it may be torn, or is being saved now); `why`,
// when given, says so (empty when there was nothing to say).
bool ReadRegisterFile(const std::filesystem::path& path, RegisterList& registers, std::string* why = nullptr);
// Writes through a temporary file renamed into place, so a failed write leaves the old file;
// `why`, when given, says what failed and its cause.
bool WriteRegisterFile(const std::filesystem::path& path, const RegisterList& registers, std::string* why = nullptr);

} // namespace Qyr::InstrumentServer::Detail
