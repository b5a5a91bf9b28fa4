#include "FileSupport.h"

#include <charconv>

namespace Qyr::Imaging::Spectrum {

std::string FormatG(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

} // namespace Qyr::Imaging::Spectrum
