#include "Metadata/ZKText.h"

#include "Metadata/Metadata.h"

#include <charconv>

namespace Qyr::Oskel {

namespace {

void AppendHeader(std::string& text, const char* name)
{
    text += "[";
    text += name;
    text += "]\r\n";
}

void AppendEntry(std::string& text, const char* name, const std::string& value)
{
    text += name;
    text += "=";
    text += value;
    text += "\r\n";
}

// "%8.6e" with "." as decimal point whatever the process locale is.
std::string FormatLength(double metres)
{
    char buffer[50];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, metres, std::chars_format::scientific, 6);
    std::string text(buffer, result.ptr);
    if (text.size() < 8)
        text.insert(0, 8 - text.size(), ' ');
    return text;
}

void AppendPixelLines(std::string& text, const MetadataLib::BinaryResultSection& result)
{
    if (!result.PixelSize)
        return;
    if (result.PixelSizeXUnit == "m")
        AppendEntry(text, "PixelWidth", FormatLength(result.PixelSize->first));
    if (result.PixelSizeYUnit == "m")
        AppendEntry(text, "PixelHeight", FormatLength(result.PixelSize->second));
}

} // namespace

std::string ConvertToZK(const MetadataLib::Metadata& metadata)
{
    std::string text;
    AppendHeader(text, "Beam");
    AppendEntry(text, "Beam", "EBeam");
    AppendEntry(text, "Scan", "EScan");
    AppendHeader(text, "Scan");
    AppendPixelLines(text, metadata.BinaryResult);
    AppendHeader(text, "EScan");
    AppendPixelLines(text, metadata.BinaryResult);
    return text;
}

} // namespace Qyr::Oskel
