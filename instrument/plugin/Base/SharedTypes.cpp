// Shared value types and string conversions.
#include "Base/SharedTypes.h"

#include <Keelson/Exceptions.h>
#include <Keelson/Logging.h>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <oleauto.h>

#include <map>
#include <stdexcept>
#include <vector>

namespace Qyr::Tem::Kelvo {

namespace SharedTypesDetail {
// UTF-16 units of a wide text (characters beyond the basic plane as their two surrogates).
template <typename F>
void ForEachUnit(const wchar_t* text, std::size_t length, F&& f)
{
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        if (c > 0xFFFF) {
            const std::uint32_t v = c - 0x10000;
            f(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            f(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            f(static_cast<std::uint16_t>(c));
        }
    }
}

const std::map<std::string, CalibrationSource>& ShortTexts()
{
    static const std::map<std::string, CalibrationSource> texts = {{"External", External}, {"Regular", Regular}, {"Certified", Certified}};
    return texts;
}
} // namespace SharedTypesDetail

std::string ToQualifiedString(CalibrationSource value)
{
    switch (value) {
    case External: return "CalibrationSource::External";
    case Regular: return "CalibrationSource::Regular";
    case Certified: return "CalibrationSource::Certified";
    default: return "Unknown CalibrationSource";
    }
}

std::string EnumToString(CalibrationSource value)
{
    const std::string qualified = ToQualifiedString(value);
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, qualified, boost::algorithm::is_any_of(":"), boost::algorithm::token_compress_on);
    try {
        return pieces.at(1);
    } catch (const std::out_of_range& e) {
        const std::string message = "Badly formed string representation: " + qualified + ", for enum type: " +
                                    std::to_string(static_cast<std::int32_t>(value));
        auto logger = Logging::Logger::GetInstance();
        logger->WriteError(L"CalibrationsData", std::string(e.what()));
        logger->WriteError(L"CalibrationsData", message);
        throw KelvoException(message);
    }
}

CalibrationSource CalibrationSourceFromString(const std::string& text)
{
    const auto& texts = SharedTypesDetail::ShortTexts();
    const auto it = texts.find(text);
    if (it == texts.end())
        throw KelvoException("No CalibrationSource enum value for string: " + text);
    return it->second;
}

std::ostream& operator<<(std::ostream& stream, CalibrationSource value) { return stream << EnumToString(value); }

std::ostream& Types::operator<<(std::ostream& stream, const Matrix2x2& m)
{
    return stream << "{ xx=" << m.xx << ", yx=" << m.yx << ", xy=" << m.xy << ", yy=" << m.yy << " }";
}

std::string SizeText(int width, int height)
{
    return "size_2d<int>(" + std::to_string(width) + "," + std::to_string(height) + ")";
}

std::string ToNarrowString(const std::wstring& text)
{
    std::string result;
    SharedTypesDetail::ForEachUnit(text.data(), text.size(), [&](std::uint16_t unit) { result.push_back(static_cast<char>(unit & 0xFF)); });
    return result;
}

std::wstring ToWideString(const std::string& text)
{
    std::wstring result;
    for (const char c : text)
        result.push_back(static_cast<wchar_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<signed char>(c)))));
    return result;
}

std::string BstrToString(BSTR text)
{
    std::string result;
    if (text)
        SharedTypesDetail::ForEachUnit(text, SysStringLen(text), [&](std::uint16_t unit) { result.push_back(static_cast<char>(unit & 0xFF)); });
    return result;
}

std::wstring BstrToWideString(BSTR text) { return text ? std::wstring(text) : std::wstring(); }

} // namespace Qyr::Tem::Kelvo
