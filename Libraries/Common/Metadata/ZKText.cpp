#include "Metadata/ZKText.h"

#include "Metadata/Metadata.h"

#include <charconv>

namespace Qyr::Oskel {

namespace {

// "%8.6e" with "." as decimal point whatever the process locale is.
std::string FormatZKLength(double metres)
{
    char buffer[50];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, metres, std::chars_format::scientific, 6);
    std::string text(buffer, result.ptr);
    if (text.size() < 8)
        text.insert(0, 8 - text.size(), ' ');
    return text;
}

} // namespace

std::string FormatZKSectionHeader(const std::string& name)
{
    return "[" + name + "]\r\n";
}

std::string FormatZKKeyValueLine(const std::string& key, const std::string& value)
{
    return key + "=" + value + "\r\n";
}

void AppendZKPixelSize(const MetadataLib::Metadata& metadata, std::string& text)
{
    const MetadataLib::BinaryResultSection& result = metadata.BinaryResult;
    if (!result.PixelSize)
        return;
    if (result.PixelSizeXUnit.value_or(std::string()) == "m")
        text += FormatZKKeyValueLine("PixelWidth", FormatZKLength(result.PixelSize->first));
    if (result.PixelSizeYUnit.value_or(std::string()) == "m")
        text += FormatZKKeyValueLine("PixelHeight", FormatZKLength(result.PixelSize->second));
}

std::string ConvertToZK(const MetadataLib::Metadata& metadata)
{
    std::string text;
    text += FormatZKSectionHeader("Beam");
    text += FormatZKKeyValueLine("Beam", "EBeam");
    text += FormatZKKeyValueLine("Scan", "EScan");
    text += FormatZKSectionHeader("Scan");
    AppendZKPixelSize(metadata, text);
    text += FormatZKSectionHeader("EScan");
    AppendZKPixelSize(metadata, text);
    return text;
}

} // namespace Qyr::Oskel
