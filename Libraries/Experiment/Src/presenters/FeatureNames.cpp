/*
 * Turns enum values and detector indices into short texts and answers two yes-or-no questions
 * about detectors. An unknown value gives a fallback text or an empty string instead of an error.
 * The two functions with lookup tables keep them in function-local statics, built at the first
 * call.
 */
#include "presenters/FeatureNames.h"

#include "FeatureTitles.h"

#include <cwctype>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

namespace Qyr::Oskel::Types {

std::wstring QuantificationSettingsTypeName(QuantificationSettingsType type)
{
    switch (type)
    {
    case QuantificationSettingsType::SpectrumImage:
        return L"Spectrum Image";
    case QuantificationSettingsType::IntegratedSpectrum:
        return L"Integrated Spectrum";
    case QuantificationSettingsType::SpectrumProfile:
        return L"Spectrum Profile";
    }
    return L"Unknown";
}

std::wstring QuantificationModeName(QuantificationMode mode)
{
    std::wostringstream out;
    switch (static_cast<int>(mode))
    {
    case 0:
        out << L"Int";
        break;
    case 1:
        out << L"Net";
        break;
    case 2:
        out << L"At";
        break;
    case 3:
        out << L"Wt";
        break;
    default:
        out << L"unknown type";
        break;
    }
    // Lowercases the finished text, so the capitals above never reach a caller: mode 1 writes
    // "Net" and returns "net".
    std::wstring name = out.str();
    for (wchar_t& c : name)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return name;
}

std::string SegmentName(int index)
{
    // Built once, on first use; a key given twice keeps its first name.
    static const std::map<int, std::string> names = [] {
        std::map<int, std::string> table;
        const std::pair<int, const char*> pairs[] = {{1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}, {5, "A - C"}, {6, "B - D"}};
        for (const auto& [key, name] : pairs)
            table.emplace(key, name);
        return table;
    }();
    const auto it = names.find(index);
    // The table is const and searched with find, so an unknown index such as 7 adds no entry.
    return it == names.end() ? std::string() : it->second;
}

std::string DpcComponentName(DpcType component)
{
    static std::mutex mutex;
    static std::map<DpcType, std::string> names(DataModel::g_dpcTypeNames.begin(), DataModel::g_dpcTypeNames.end());
    // The operator[] below can insert, so even a lookup needs the lock; the returned copy is made
    // before the lock is released.
    std::lock_guard lock(mutex);
    return names[component];
}

bool IsSingleSegment(int index)
{
    // One comparison tests both ends: 1 to 4 become 0 to 3 and pass, 5 becomes 4 and fails, and 0
    // wraps round to the largest unsigned value and fails too.
    return static_cast<unsigned>(index) - 1u < 4u;
}

bool IsSegmentDetector(const DetectorType& detector)
{
    return DetectorType::ToId(detector) != 0;
}

} // namespace Qyr::Oskel::Types
