// The simulator configuration file: simulated components and their task trees.
#include "Keelson/SimulatorConfiguration.h"
#include "Keelson/Exceptions.h"
#include "Keelson/FileSystemHelper.h"
#include "Keelson/Logging.h"
#include "Keelson/ScopedLog.h"
#include "WideText.h"
#include "XmlLimits/XmlLimits.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <locale>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace Qyr::Tem::Kelvo::Utilities {

using TaskList = std::vector<SimulatorConfiguration::TaskCompositeConfiguration>;

// Reads an XML file of simulated components and their nested tasks, and answers queries about
// them. Constructing a reader parses the file once, only to note which components are switched on.
// GetComponentConfiguration parses it again and turns one component's Task elements into a tree,
// which it hands to a SimulatorConfiguration. That object finds tasks by paths such as A::B and
// derives file paths, ranges, models and caches from them, with its mutex guarding the tree.
struct SimulatorConfigurationReader::Data {
    std::wstring file;
    std::vector<std::wstring> simulated;
    TaskList current;
};

namespace SimulatorDetail {

namespace pt = boost::property_tree;

constexpr const wchar_t* kDefaultFile = L"Kelvo.Simulator.Configuration.xml";

// The default file's name as SetDefaultFile left it; empty means kDefaultFile.
struct DefaultFileName {
    // Guards the name, which SetDefaultFile may change while another thread constructs a reader.
    std::mutex mutex;
    std::wstring name;
};

DefaultFileName& DefaultFileOverride()
{
    static DefaultFileName name;
    return name;
}

void ReaderInfo(const std::string& message)
{
    Logging::Logger::GetInstance()->WriteInfo(L"SimulatorConfigurationReader", message);
}

void ConfigurationInfo(const std::string& message)
{
    Logging::Logger::GetInstance()->WriteInfo(L"SimulatorConfiguration", message);
}

// A relative name lies beside the executable; the current directory is never used. The name
// and the file's texts are UTF-8.
pt::ptree ReadXmlFile(const std::wstring& file)
{
    try {
        std::filesystem::path path(Detail::Utf8(file));
        if (!path.is_absolute())
            path = std::filesystem::path(Detail::Utf8(FileSystemHelper::GetPathOfExecutable())) / path;
        std::ifstream stream(path, std::ios::binary);
        pt::ptree tree;
        if (!stream) {
            pt::read_xml(stream, tree);   // boost's own read error
            return tree;
        }
        // The parser recurses per element level: a deep or huge file is refused before parsing.
        std::string text;
        XmlLimits::ReadAtMost(stream, XmlLimits::DefaultMaxBytes, text);
        if (const std::string refused = XmlLimits::Violation(text); !refused.empty())
            throw std::runtime_error(path.string() + ": " + refused);
        // Parses the very text that was checked; the file stream has already been consumed.
        std::istringstream in(text);
        pt::read_xml(in, tree);
        return tree;
    } catch (const std::exception& e) {
        // Callers see one exception type with the original message, whichever library raised the
        // error.
        throw std::runtime_error(e.what());
    }
}

bool IsOn(const std::string& text)
{
    static const std::string on = "ON";
    if (text.size() != on.size())
        return false;
    // The global locale at the time of the call. Case is ignored but spaces are not trimmed: "on"
    // and "On" match, " ON" does not.
    const std::locale locale;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::toupper(text[i], locale) != std::toupper(on[i], locale))
            return false;
    return true;
}

// Elements that are absent leave their field empty, and a repeated element overwrites the earlier
// one.
SimulatorConfiguration::TaskConfiguration ParseTaskConfiguration(const pt::ptree& task, const std::string& name)
{
    SimulatorConfiguration::TaskConfiguration values;
    for (const auto& [child, node] : task) {
        // The property tree stores attributes as a child named <xmlattr>. Nested tasks are left to
        // HasSubtask, so neither is reported as unknown.
        if (child == "<xmlattr>" || child == "Task")
            continue;
        const std::wstring text = Detail::FromUtf8(node.data());
        if (child == "TaskModel")
            values.taskModel = text;
        else if (child == "TaskFilePath")
            values.taskFilePath = text;
        else if (child == "TaskFileName")
            values.taskFileName = text;
        else if (child == "TaskFileExtension")
            values.taskFileExtension = text;
        else
            ReaderInfo("'" + name + "' has an unknown element '" + child + "'");
    }
    return values;
}

// Declared ahead because HasSubtask and GetTasksElement call each other, once for each level of
// nesting.
TaskList GetTasksElement(const pt::ptree& element);

// Returns the parsed subtasks themselves, not a yes or no; a task without any gives an empty list.
TaskList HasSubtask(const pt::ptree& task, const std::string& name)
{
    const bool any = std::any_of(task.begin(), task.end(), [](const auto& child) { return child.first == "Task"; });
    if (!any) {
        ReaderInfo("'" + name + "' has no subtasks '");
        return {};
    }
    ReaderInfo("'" + name + "' has subtasks'");
    ReaderInfo("parsing subtask");
    return GetTasksElement(task);
}

TaskList GetTasksElement(const pt::ptree& element)
{
    TaskList tasks;
    // Looks at direct children only and keeps their order in the file; deeper tasks are reached
    // through HasSubtask.
    for (const auto& [child, node] : element) {
        if (child != "Task")
            continue;
        // Throws when the attribute is absent, so a single Task without a name ends the parsing of
        // the whole tree.
        const std::string name = node.get<std::string>("<xmlattr>.name");
        SimulatorConfiguration::TaskCompositeConfiguration task;
        task.name = Detail::FromUtf8(name);
        task.configuration = ParseTaskConfiguration(node, name);
        ReaderInfo("parsing '" + name + "'");
        ReaderInfo("parsing '" + Detail::Utf8(task.configuration.taskFilePath) + "'");
        task.subtasks = HasSubtask(node, name);
        ReaderInfo("pushing '" + name + "'");
        tasks.push_back(std::move(task));
    }
    return tasks;
}

// The task at `path` ("A::B::C") in `tasks`, or null.
SimulatorConfiguration::TaskCompositeConfiguration* FindTask(const std::wstring& path, TaskList& tasks)
{
    const std::string logPath = Detail::Utf8(path);
    ConfigurationInfo("Qyr::Tem::Kelvo::Utilities::SimulatorConfiguration::GetTaskConfigurationIterator. Getting files path "
                      "according to the task '" + logPath + "'");
    // For A::B::C the head is A and the rest passed down is B::C; the next level splits that into
    // B and C, and at C path and head are equal, which ends the search.
    const std::wstring head = SimulatorConfiguration::GetSubTask(path);
    for (auto& task : tasks) {
        ConfigurationInfo("Qyr::Tem::Kelvo::Utilities::SimulatorConfiguration::GetTaskConfigurationIterator. Getting files "
                          "path according to task '" + Detail::Utf8(head) + "'");
        if (task.name != head)
            continue;
        // The returned pointer refers into the caller's list, so it is valid only while that list
        // lives and is not changed.
        if (path == head)
            return &task;
        // The 2 is the length of the "::" separator. It is surely present here, because the path
        // differs from its head.
        const std::wstring rest = path.substr(head.size() + 2);
        ConfigurationInfo("Qyr::Tem::Kelvo::Utilities::SimulatorConfiguration::GetTaskConfigurationIterator. Getting files "
                          "path according to sub task '" + Detail::Utf8(rest) + "'");
        // The first task with a matching name decides: if the rest is not found below it, later
        // siblings of the same name are not tried.
        return FindTask(rest, task.subtasks);
    }
    return nullptr;
}

} // namespace SimulatorDetail

// The default name is read now, so a later SetDefaultFile affects only readers constructed after
// it.
SimulatorConfigurationReader::SimulatorConfigurationReader() : SimulatorConfigurationReader(DefaultFile()) {}

// An empty name brings back kDefaultFile.
void SimulatorConfigurationReader::SetDefaultFile(const std::wstring& file)
{
    auto& name = SimulatorDetail::DefaultFileOverride();
    std::lock_guard lock(name.mutex);
    name.name = file;
}

// Returns a copy made under the lock, so the caller never reads the shared string unguarded.
std::wstring SimulatorConfigurationReader::DefaultFile()
{
    auto& name = SimulatorDetail::DefaultFileOverride();
    std::lock_guard lock(name.mutex);
    return name.name.empty() ? std::wstring(SimulatorDetail::kDefaultFile) : name.name;
}

SimulatorConfigurationReader::SimulatorConfigurationReader(const std::wstring& file) : m_data(std::make_shared<Data>())
{
    m_data->file = file;
    try {
        const auto tree = SimulatorDetail::ReadXmlFile(file);
        // The dot separates element levels. A missing element throws, and the handler below logs
        // it. The reference points into tree, which must therefore outlive the loop.
        const auto& components = tree.get_child("KelvoSimulator.SimulatorComponents");
        for (const auto& [child, node] : components) {
            if (child != "Component")
                continue;
            const std::wstring name = Detail::FromUtf8(node.get<std::string>("<xmlattr>.name"));
            // A component with several Simulation elements that are on is stored more than once,
            // which does no harm because the list is only searched for presence.
            for (const auto& [setting, value] : node)
                if (setting == "Simulation" && SimulatorDetail::IsOn(value.data()))
                    m_data->simulated.push_back(name);
        }
    } catch (const std::exception& e) {
        // The constructor does not fail on a missing or malformed file: it logs the error and
        // keeps the components collected so far, so those not reached count as not simulated.
        SimulatorDetail::ReaderInfo("An error occurred while parsing " + Detail::Utf8(file) + ". Details: " + e.what());
    }
}

SimulatorConfigurationReader::~SimulatorConfigurationReader() = default;

// Answers from the list made at construction, not from the file; the name must match exactly,
// including case.
bool SimulatorConfigurationReader::IsComponentSimulated(const std::wstring& component) const
{
    return std::find(m_data->simulated.begin(), m_data->simulated.end(), component) != m_data->simulated.end();
}

std::shared_ptr<ISimulatorConfiguration> SimulatorConfigurationReader::GetComponentConfiguration(const std::wstring& component)
{
    // Reads the file afresh, so edits since construction show up here but not in
    // IsComponentSimulated. Errors reach the caller, unlike in the constructor.
    const auto tree = SimulatorDetail::ReadXmlFile(m_data->file);
    const auto& components = tree.get_child("KelvoSimulator.SimulatorComponents");
    for (const auto& [child, node] : components) {
        if (child != "Component")
            continue;
        // If two components carry the requested name, the later one replaces the earlier.
        if (Detail::FromUtf8(node.get<std::string>("<xmlattr>.name")) == component)
            m_data->current = SimulatorDetail::GetTasksElement(node);
    }
    // The constructor takes its list by value, so a later SetCache changes that object's tree and
    // not the one kept here.
    return std::make_shared<SimulatorConfiguration>(m_data->current);
}

SimulatorConfiguration::SimulatorConfiguration(std::vector<TaskCompositeConfiguration> tasks) : m_tasks(std::move(tasks)) {}

// Copies the task's values under the lock, so callers can go on working without holding it. An
// unknown task gives default values: empty texts and no cache.
SimulatorConfiguration::TaskConfiguration SimulatorConfiguration::Snapshot(const std::wstring& task)
{
    std::lock_guard lock(*m_mutex);
    const auto* found = SimulatorDetail::FindTask(task, m_tasks);
    return found ? found->configuration : TaskConfiguration{};
}

// A::B::C gives A, and a name without a separator is returned whole.
std::wstring SimulatorConfiguration::GetSubTask(const std::wstring& task)
{
    const auto separator = task.find(L"::");
    return separator == std::wstring::npos ? task : task.substr(0, separator);
}

// Searches its own copy of the list and so needs no lock; the result is copied out before that
// list is destroyed.
SimulatorConfiguration::TaskConfiguration SimulatorConfiguration::GetTaskConfiguration(const std::wstring& task,
                                                                                       std::vector<TaskCompositeConfiguration> tasks)
{
    const auto* found = SimulatorDetail::FindTask(task, tasks);
    return found ? found->configuration : TaskConfiguration{};
}

std::wstring SimulatorConfiguration::GetFilePath(const std::wstring& task, int index)
{
    try {
        ScopedLog log(L"Qyr::Tem::Kelvo::Utilities::SimulatorConfiguration::GetFilePath");
        const auto values = Snapshot(task);
        // With path C:\sim\, name img, extension tif and index 3 the result is C:\sim\img3.tif. No
        // separator is inserted, so the configured path has to end with one, and the extension is
        // configured without its dot.
        return values.taskFilePath + values.taskFileName + std::to_wstring(index) + L"." + values.taskFileExtension;
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::Utilities::SimulatorConfiguration::GetFilePath", true);
        throw;
    }
}

int SimulatorConfiguration::GetRange(const std::wstring& task)
{
    try {
        ScopedLog log(L"Qyr::Tem::Kelvo::Utilities::SimulatorConfiguration::GetRange");
        const auto values = Snapshot(task);
        auto helper = std::make_shared<FileSystemHelper>();
        // The dot is added here, as in GetFilePath. The helper works from the copied values, so
        // the mutex is not held meanwhile.
        return static_cast<int>(helper->GetRange(values.taskFilePath, values.taskFileName, L"." + values.taskFileExtension));
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::Utilities::SimulatorConfiguration::GetRange", true);
        throw;
    }
}

// An unknown task gives an empty model name, not an exception.
std::wstring SimulatorConfiguration::GetModel(const std::wstring& task)
{
    try {
        ScopedLog log(L"Qyr::Tem::Kelvo::Utilities::SimulatorConfiguration::GetModel");
        return Snapshot(task).taskModel;
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::Utilities::SimulatorConfiguration::GetModel", true);
        throw;
    }
}

std::shared_ptr<ISimulatorCache> SimulatorConfiguration::GetCache(const std::wstring& task)
{
    try {
        ScopedLog log(L"Qyr::Tem::Kelvo::Utilities::SimulatorConfiguration::GetCache");
        // Only the pointer is copied: callers share one cache object, and the mutex here does not
        // guard what they do with it.
        return Snapshot(task).cache;
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::Utilities::SimulatorConfiguration::GetCache", true);
        throw;
    }
}

void SimulatorConfiguration::SetCache(const std::wstring& task, std::shared_ptr<ISimulatorCache> cache)
{
    try {
        ScopedLog log(L"Qyr::Tem::Kelvo::Utilities::SimulatorConfiguration::SetCache");
        // Searches the live tree instead of using Snapshot, since a change to a copy would be
        // lost. The lock has to cover the assignment too, because the found pointer refers into
        // m_tasks.
        std::lock_guard lock(*m_mutex);
        // For an unknown task nothing is stored and no error is raised. Passing null removes a
        // cache set earlier.
        if (auto* found = SimulatorDetail::FindTask(task, m_tasks))
            found->configuration.cache = std::move(cache);
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::Utilities::SimulatorConfiguration::SetCache", true);
        throw;
    }
}

} // namespace Qyr::Tem::Kelvo::Utilities
