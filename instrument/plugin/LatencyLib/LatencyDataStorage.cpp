// The settling-time configuration file and its lookups.
#include "LatencyLib/LatencyDataStorage.h"

#include <Keelson/Logging.h>
#include <Keelson/TypeNames.h>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <win32text.h>
#include "XmlLimits/XmlLimits.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace Qyr::Tem::Kelvo::LatencyLib {

namespace StorageDetail {

using boost::property_tree::ptree;
using Constants = std::map<std::string, double>;
const char* const kUndefined = "Duration undefined: no keywords value satisfies the given state.";

// A whole text as a finite number; anything else is the number conversion's error ("inf" and
// "nan" included: they cannot be slept or sorted).
double ToSeconds(const std::string& text)
{
    // The cast takes the whole text or throws: "0.5 s" and an empty text are both refused.
    // Surrounding blanks would be too, which is why the trimming done when the document is read
    // matters here.
    const double value = boost::lexical_cast<double>(text);
    if (!std::isfinite(value))
        throw boost::bad_lexical_cast();
    return value;
}

// A time is either a number or a reference to a named constant. With a constant Short of 0.25,
// "constant:Short" gives 0.25. An unknown name raises the map key error, which Reload does not
// catch.
double TimeOf(const std::string& text, const Constants& constants)
{
    static const std::string prefix = "constant:";
    if (text.compare(0, prefix.size(), prefix) == 0) {
        const auto it = constants.find(text.substr(prefix.size()));
        if (it == constants.end())
            Porting::ThrowInvalidMapKey();
        return it->second;
    }
    return ToSeconds(text);
}

// An element without a name attribute makes get throw, and that exception passes out of Reload.
std::wstring NameOf(const ptree& element) { return WidenKey(element.get<std::string>("<xmlattr>.name")); }

// The property tree keeps an element's attributes in a child of this name, so every walk over
// child elements has to skip it or it would be taken for a keyword.
bool IsAttributes(const std::string& name) { return name == "<xmlattr>"; }

// An element that carries only attributes and text still counts as a leaf.
bool HasChildElements(const ptree& element)
{
    for (const auto& child : element)
        if (!IsAttributes(child.first))
            return true;
    return false;
}

// The entry grammar: leaves give times to the keyword set of their path.
void ReadEntry(const ptree& element, const State& keys, const Constants& constants, std::map<State, double>& times)
{
    // For an entry named Blank, a leaf B inside A stores its time under {Blank, A, B}. If two
    // leaves of one entry give the same set, the later one replaces the earlier.
    if (!HasChildElements(element)) {
        times[keys] = TimeOf(element.data(), constants);
        return;
    }
    for (const auto& [name, child] : element) {
        if (IsAttributes(name))
            continue;
        // Each child extends its own copy, so a keyword of one sibling does not leak into the
        // next.
        State extended = keys;
        extended.insert(WidenKey(name));
        ReadEntry(child, extended, constants, times);
    }
}

// Unlike a time, a Subtask element may stand at any depth beside keyword elements. It belongs to
// the keywords of the elements around it, and several under the same keywords keep their file
// order.
void ReadSubTasks(const ptree& element, const State& keys, std::map<State, SubTaskList>& table)
{
    for (const auto& [name, child] : element) {
        if (IsAttributes(name))
            continue;
        if (name == "Subtask") {
            table[keys].push_back(std::shared_ptr<IOperationId>(CreateOperationId(NameOf(child))));
            continue;
        }
        State extended = keys;
        extended.insert(WidenKey(name));
        ReadSubTasks(child, extended, table);
    }
}

// An entry fits when all its keywords occur in the state or are "Default", and the fitting entry
// with the most keywords wins. For state {Blank, Fast}, {Blank, Default} and {Blank, Fast} both
// score 2, and the second wins because it does not lean on "Default".
double BestMatch(const std::map<State, double>& table, const State& state)
{
    static const std::wstring defaultKeyword = L"Default";
    State extended = state;
    extended.insert(defaultKeyword);
    const std::pair<const State, double>* best = nullptr;
    std::size_t bestScore = 0;
    for (const auto& entry : table) {
        bool matches = true;
        for (const auto& keyword : entry.first)
            if (!extended.count(keyword)) {
                matches = false;
                break;
            }
        if (!matches)
            continue;
        const std::size_t score = entry.first.size();
        const bool holdsDefault = entry.first.count(defaultKeyword) > 0;
        // On equal scores the later entry in key order takes over, unless it holds "Default" and
        // the current best does not. The test of best keeps an entry without keywords, whose score
        // equals the initial 0, from dereferencing null.
        if (score > bestScore || (score == bestScore && best && !(holdsDefault && !best->first.count(defaultKeyword)))) {
            best = &entry;
            bestScore = score;
        }
    }
    if (!best || bestScore == 0)
        throw LatencyLibException(kUndefined);
    std::ostringstream seconds;
    seconds << best->second;
    Logging::Logger::GetInstance()->WriteInfo(L"LatencyLib", "Latency duration(" + seconds.str() + ") seconds was loaded for state " +
                                                                 FormatState(extended));
    return best->second;
}

} // namespace StorageDetail

// Throws LatencyLibException when no entry fits, which includes every call while the table is
// empty, as after a Reload that failed.
double LatencyDataStorage::GetAcquisitionLatency(const State& state) const { return StorageDetail::BestMatch(m_acquisitions, state); }

double LatencyDataStorage::GetOperationLatency(const State& state) const { return StorageDetail::BestMatch(m_operations, state); }

// Every entry whose keywords all occur in the state contributes, not just the most specific one,
// and "Default" is not added here. Lists are joined in the table's key order, repeated subtasks
// stay, and no match gives an empty list rather than an exception.
SubTaskList LatencyDataStorage::GetSubTasks(const State& state) const
{
    SubTaskList result;
    for (const auto& [keys, list] : m_subTasks) {
        bool matches = true;
        for (const auto& keyword : keys)
            matches = matches && state.count(keyword) > 0;
        if (matches)
            result.insert(result.end(), list.begin(), list.end());
    }
    return result;
}

// The tables are emptied first and filled only at the very end, so any failure leaves them empty,
// not stale or half read. An unopenable file or malformed XML is logged and the call returns
// normally; a missing section or a bad number leaves as an exception.
void LatencyDataStorage::Reload(std::wstring path)
{
    using namespace StorageDetail;
    m_operations.clear();
    m_acquisitions.clear();
    m_subTasks.clear();
    const std::string utf8 = Win32Text::ToUtf8(path);
    ptree document;
    try {
        std::ifstream file(utf8, std::ios::binary);
        if (!file)
            throw LatencyLibException("Invalid configuration file path! Path: " + utf8 + "\n");
        std::string text;
        Qyr::XmlLimits::ReadAtMost(file, Qyr::XmlLimits::DefaultMaxBytes, text);
        // The text is checked before the parser sees it, and a refusal is raised as the parser's
        // own error type so that the handler below logs it like malformed XML.
        if (const std::string refused = Qyr::XmlLimits::Violation(text); !refused.empty())
            throw boost::property_tree::xml_parser_error(refused, utf8, 0);
        std::istringstream in(text);
        // Without no_comments, a comment would show up as a child element and turn a leaf into a
        // keyword level.
        boost::property_tree::read_xml(in, document,
                                       boost::property_tree::xml_parser::no_comments | boost::property_tree::xml_parser::trim_whitespace);
    } catch (const LatencyLibException& e) {
        Logging::Logger::GetInstance()->WriteWarning(L"LatencyLib", std::string("LatencyDataStorage error: ") + e.what());
        return;
    } catch (const boost::property_tree::xml_parser_error& e) {
        Logging::Logger::GetInstance()->WriteWarning(
            L"LatencyLib", std::string("LatencyDataStorage error: invalid latency configuration file! Details: ") + e.what());
        return;
    }
    // The constants are read before the sleep times because those may refer to them. A constant
    // must itself be a number; it cannot name another constant.
    const ptree& root = document.get_child("LatencyData");
    Constants constants;
    for (const auto& [name, element] : root.get_child("Constants"))
        if (!IsAttributes(name))
            constants[name] = ToSeconds(element.data());
    const ptree& sleepTimes = root.get_child("SleepTimes");

    std::map<State, double> operations;
    for (const auto& [name, entry] : sleepTimes.get_child("MicroscopeOperations")) {
        if (IsAttributes(name))
            continue;
        std::map<State, double> times;
        // The starting keyword is the entry's name attribute; its tag plays no part in the key.
        ReadEntry(entry, State{NameOf(entry)}, constants, times);
        for (const auto& time : times)
            operations.emplace(time);   // the earlier entry in the file wins
    }
    std::map<State, double> acquisitions;
    for (const auto& [detectorTag, detector] : sleepTimes.get_child("AcqusitionOperations")) {
        if (IsAttributes(detectorTag))
            continue;
        const std::wstring detectorName = NameOf(detector);
        for (const auto& [name, entry] : detector) {
            if (IsAttributes(name))
                continue;
            std::map<State, double> times;
            // Each acquisition key starts with both the entry's name and the detector's, so a time
            // given for one detector does not match a state that lacks that detector's name.
            ReadEntry(entry, State{NameOf(entry), detectorName}, constants, times);
            for (const auto& [keys, seconds] : times)
                acquisitions[keys] = seconds;   // the later entry replaces the earlier one
        }
    }
    std::map<State, SubTaskList> subTasks;
    for (const auto& [taskTag, task] : root.get_child("SubTasks")) {
        if (IsAttributes(taskTag))
            continue;
        const std::wstring taskName = NameOf(task);
        for (const auto& [name, entry] : task) {
            if (IsAttributes(name))
                continue;
            // All entries write into the same table, so two with the same keywords have their
            // subtasks appended rather than replaced.
            ReadSubTasks(entry, State{taskName, NameOf(entry)}, subTasks);
        }
    }
    // The swaps come after every section has been read, so an exception above cannot leave one
    // table new and another empty.
    m_operations.swap(operations);
    m_acquisitions.swap(acquisitions);
    m_subTasks.swap(subTasks);
    Logging::Logger::GetInstance()->WriteInfo(L"LatencyLib", "LatencyDataStorage data were reloaded from file " + utf8);
}

} // namespace Qyr::Tem::Kelvo::LatencyLib
