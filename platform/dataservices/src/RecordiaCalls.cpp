// The library's calls: installation and connection checks, sessions, activity registration and
// executions, events and instrument configurations.
#include "Recordia/Recordia.h"
#include "RecordiaStore.h"
#include "XmlLimits/XmlLimits.h"

#include <winerror.h>
#include <winreg.h>

#include <sqlite3.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace Qyr::Recordia {

using Detail::CheckInjected;
using Detail::Connection;
using Detail::Statement;
using Testing::Operation;

namespace CallHelpers {

std::string KindText(Types::ParameterKind kind)
{
    switch (kind) {
    case Types::ParameterKind::String: return "String";
    case Types::ParameterKind::Int: return "Int";
    case Types::ParameterKind::Double: return "Double";
    case Types::ParameterKind::Boolean: return "Boolean";
    }
    return "String";
}

// Reads an activity file: <Activities><Activity Name="..." Version="..."/>...</Activities>.
std::vector<std::pair<std::string, std::string>> ReadActivityFile(const std::string& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in)
        throw RecordiaException("Cannot read the activity file \"" + path + "\".");
    std::string text;
    Qyr::XmlLimits::ReadAtMost(in, Qyr::XmlLimits::DefaultMaxBytes, text);
    if (const std::string refused = Qyr::XmlLimits::Violation(text); !refused.empty())
        throw RecordiaException("The activity file \"" + path + "\" is refused: " + refused + ".");
    std::istringstream document(text);
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::read_xml(document, tree);
    } catch (const boost::property_tree::xml_parser_error& e) {
        throw RecordiaException("The activity file \"" + path + "\" is not well-formed XML: " + e.message());
    }
    auto root = tree.get_child_optional("Activities");
    if (!root)
        throw RecordiaException("The activity file \"" + path + "\" has no <Activities> element.");
    std::vector<std::pair<std::string, std::string>> activities;
    for (const auto& [tag, node] : *root) {
        if (tag == "<xmlattr>" || tag == "<xmlcomment>")
            continue;
        if (tag != "Activity")
            throw RecordiaException("The activity file \"" + path + "\" has an unknown element <" + tag + ">.");
        auto name = node.get_optional<std::string>("<xmlattr>.Name");
        auto version = node.get_optional<std::string>("<xmlattr>.Version");
        if (!name || name->empty() || !version || version->empty())
            throw RecordiaException("The activity file \"" + path + "\" has an <Activity> without Name or Version.");
        activities.emplace_back(*name, *version);
    }
    return activities;
}

std::map<std::string, Types::ActivityVersion> Register(const std::string& activityFile, const Types::SessionHandle& session)
{
    Types::Rdid sessionId = Detail::SessionFor(&session);
    auto activities = ReadActivityFile(activityFile);
    Connection connection(Detail::ResolveStorePath());
    Connection::Transaction transaction(connection);
    std::map<std::string, Types::ActivityVersion> versions;
    for (const auto& [name, version] : activities) {
        Statement find(connection, "SELECT id FROM activities WHERE name = ?1 AND version = ?2");
        find.Bind(1, name).Bind(2, version);
        Types::Rdid id;
        if (find.Step()) {
            id = Types::Rdid(find.Text(0));
        } else {
            id = Types::Rdid::NewGuid();
            Statement insert(connection,
                             "INSERT INTO activities (id, name, version, registered_at, session_id) VALUES (?1, ?2, ?3, ?4, ?5)");
            insert.Bind(1, id.GetGuid()).Bind(2, name).Bind(3, version).Bind(4, Detail::NowText()).Bind(5, sessionId.GetGuid());
            insert.Run();
        }
        versions[name] = Types::ActivityVersion{name, version, id};
    }
    transaction.Commit();
    return versions;
}

Types::SessionHandle Begin(bool credentialsGiven)
{
    CheckInjected(Operation::BeginSession);
    Connection connection(Detail::ResolveStorePath());
    Types::Rdid id = Types::Rdid::NewGuid();
    Statement insert(connection, "INSERT INTO sessions (id, began_at, credentials_given, process_id) VALUES (?1, ?2, ?3, ?4)");
    insert.Bind(1, id.GetGuid()).Bind(2, Detail::NowText()).Bind(3, std::int64_t(credentialsGiven ? 1 : 0))
        .Bind(4, std::int64_t(getpid()));
    insert.Run();
    Detail::SetCurrentSession(id);
    return Types::SessionHandle{id};
}

} // namespace CallHelpers

// ---- RDInstance --------------------------------------------------------------------------------

namespace Types {

bool RDInstance::IsRdServicePresent()
{
    CheckInjected(Operation::IsRdServicePresent);
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, Detail::kInstallKey, Detail::kInstallValue, RRF_RT_REG_SZ,
                                  &type, nullptr, &size);
    return status == ERROR_SUCCESS;
}

void RDInstance::SetQwilPath(const std::string& folder)
{
    CheckInjected(Operation::SetQwilPath);
    Detail::SetQwilPathValue(folder);
}

bool RDInstance::IsConnectable()
{
    CheckInjected(Operation::IsConnectable);
    if (Detail::ConnectionsRefused())
        return false;
    try {
        Connection connection(Detail::ResolveStorePath());
        return true;
    } catch (const RecordiaException&) {
        return false;
    }
}

SessionHandle RDInstance::BeginSession()
{
    return CallHelpers::Begin(false);
}

SessionHandle RDInstance::BeginSession(const std::string& a, const std::string& b, const std::string& c)
{
    // The texts may be credentials: they only tell that some were given.
    return CallHelpers::Begin(!a.empty() || !b.empty() || !c.empty());
}

} // namespace Types

// ---- ActivityMethods ---------------------------------------------------------------------------

namespace Methods {

std::map<std::string, Types::ActivityVersion> ActivityMethods::RegisterAndGetActivityVersions(
    const std::string& activityFilePath, const Types::SessionHandle& session)
{
    CheckInjected(Operation::RegisterAndGetActivityVersions);
    return CallHelpers::Register(activityFilePath, session);
}

std::map<std::string, Types::ActivityVersion> ActivityMethods::RegisterAndGetActivityVersions(const Types::SessionHandle& session)
{
    CheckInjected(Operation::RegisterAndGetActivityVersions);
    return CallHelpers::Register((std::filesystem::path(Detail::ConfigFolder()) / "activities.xml").string(), session);
}

void ActivityMethods::SaveActivityExecution(Types::ActivityExecution& execution, const Types::SessionHandle& session)
{
    CheckInjected(Operation::SaveActivityExecution);
    Types::Rdid sessionId = Detail::SessionFor(&session);
    Types::Rdid id = execution.Id.IsEmpty() ? Types::Rdid::NewGuid() : execution.Id;
    Types::Rdid parent = execution.Parent ? execution.Parent->Id : execution.ParentId;
    std::string now = Detail::NowText();
    Connection connection(Detail::ResolveStorePath());
    Statement save(connection,
                   "INSERT INTO executions (id, session_id, description, execution_text, status, status_time, activity_name,"
                   " activity_version, activity_id, root_marker, parent_id, created_at, saved_at)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)"
                   " ON CONFLICT(id) DO UPDATE SET session_id = ?2, description = ?3, execution_text = ?4, status = ?5,"
                   " status_time = ?6, activity_name = ?7, activity_version = ?8, activity_id = ?9, root_marker = ?10,"
                   " parent_id = ?11, saved_at = ?12");
    save.Bind(1, id.GetGuid()).Bind(2, sessionId.GetGuid()).Bind(3, execution.Description).Bind(4, execution.ExecutionText)
        .Bind(5, std::int64_t(execution.Status.Status)).Bind(6, execution.Status.Time.ToString())
        .Bind(7, execution.Version.ActivityName).Bind(8, execution.Version.Version)
        .BindOptional(9, execution.Version.Id.GetGuid()).Bind(10, std::int64_t(execution.RootMarker))
        .BindOptional(11, parent.GetGuid()).Bind(12, now);
    save.Run();
    execution.Id = id;
    execution.ParentId = parent;
    execution.SessionId = sessionId;
}

Types::ActivityExecution ActivityMethods::GetActivityExecution(const Types::Rdid& id, bool flag, const Types::SessionHandle* session)
{
    CheckInjected(Operation::GetActivityExecution);
    Detail::SessionFor(session);
    Connection connection(Detail::ResolveStorePath());
    Connection::Transaction transaction(connection);
    Statement find(connection,
                   "SELECT session_id, description, execution_text, status, status_time, activity_name, activity_version,"
                   " activity_id, root_marker, parent_id FROM executions WHERE id = ?1");
    find.Bind(1, id.GetGuid());
    if (!find.Step())
        throw RecordiaException("No activity execution with the identifier \"" + id.GetGuid() + "\".");
    Types::ActivityExecution execution;
    execution.Id = id;
    execution.SessionId = Types::Rdid(find.Text(0));
    execution.Description = find.Text(1);
    execution.ExecutionText = find.Text(2);
    execution.Status = Types::ActivityExecutionStatus(static_cast<Enums::ActivityExecStatus>(find.Int(3)),
                                                      Types::DateTimeOffset::Parse(find.Text(4)));
    execution.Version.ActivityName = find.Text(5);
    execution.Version.Version = find.Text(6);
    if (!find.IsNull(7))
        execution.Version.Id = Types::Rdid(find.Text(7));
    execution.RootMarker = static_cast<std::int32_t>(find.Int(8));
    if (!find.IsNull(9))
        execution.ParentId = Types::Rdid(find.Text(9));
    Statement mark(connection, "UPDATE executions SET last_fetch_flag = ?1 WHERE id = ?2");
    mark.Bind(1, std::int64_t(flag ? 1 : 0)).Bind(2, id.GetGuid());
    mark.Run();
    transaction.Commit();
    return execution;
}

// ---- LoggingMethods ----------------------------------------------------------------------------

void LoggingMethods::SaveEvent(const Types::InstrumentEvent& event, const Types::Rdid& configurationId,
                               const Types::Rdid* executionId, bool flag, const Types::SessionHandle& session)
{
    CheckInjected(Operation::SaveEvent);
    Types::Rdid sessionId = Detail::SessionFor(&session);
    for (const auto& parameter : event.Parameters)
        if (!parameter)
            throw RecordiaException("The event \"" + event.Name + "\" holds an empty parameter.");
    Connection connection(Detail::ResolveStorePath());
    Connection::Transaction transaction(connection);
    Statement insert(connection,
                     "INSERT INTO events (session_id, name, time_stamp, configuration_id, execution_id, flag, saved_at)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insert.Bind(1, sessionId.GetGuid()).Bind(2, event.Name).Bind(3, event.TimeStamp.ToString())
        .BindOptional(4, configurationId.GetGuid()).BindOptional(5, executionId ? executionId->GetGuid() : std::string())
        .Bind(6, std::int64_t(flag ? 1 : 0)).Bind(7, Detail::NowText());
    insert.Run();
    std::int64_t eventId = sqlite3_last_insert_rowid(connection.Handle());
    std::int64_t position = 0;
    for (const auto& parameter : event.Parameters) {
        Statement add(connection, "INSERT INTO event_parameters (event_id, position, name, kind, value) VALUES (?1, ?2, ?3, ?4, ?5)");
        add.Bind(1, eventId).Bind(2, position++).Bind(3, parameter->Name).Bind(4, CallHelpers::KindText(parameter->Kind()));
        if (auto text = dynamic_cast<const Types::InstrumentParameterString*>(parameter.get()))
            add.Bind(5, text->Value);
        else if (auto number = dynamic_cast<const Types::InstrumentParameterInt*>(parameter.get()))
            add.Bind(5, std::int64_t(number->Value));
        else if (auto real = dynamic_cast<const Types::InstrumentParameterDouble*>(parameter.get()))
            add.BindDouble(5, real->Value);
        else if (auto flagValue = dynamic_cast<const Types::InstrumentParameterBoolean*>(parameter.get()))
            add.Bind(5, std::int64_t(flagValue->Value ? 1 : 0));
        else
            throw RecordiaException("The event parameter \"" + parameter->Name + "\" is of an unknown kind.");
        add.Run();
    }
    transaction.Commit();
}

// ---- SystemMethods -----------------------------------------------------------------------------

Types::InstrumentEventConfigResult SystemMethods::SaveInstrumentConfigWithResult(
    const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4, const std::string& t5,
    const std::string& t6, const std::string& t7, const std::string& t8, const std::string& t9)
{
    CheckInjected(Operation::SaveInstrumentConfigWithResult);
    Types::Rdid sessionId = Detail::SessionFor(nullptr);
    auto texts = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{t1, t2, t3, t4, t5, t6, t7, t8, t9});
    Types::InstrumentEventConfigResult result;
    result.ConfigurationId = Types::Rdid::NewGuid();
    result.SessionId = sessionId;
    result.SavedAt = Types::DateTimeOffset::Now();
    result.Texts = texts;
    Connection connection(Detail::ResolveStorePath());
    Statement insert(connection,
                     "INSERT INTO configurations (id, session_id, saved_at, document, text2, manufacturer, host_name,"
                     " product_id, instrument_kind, product_family, text8, text9)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    insert.Bind(1, result.ConfigurationId.GetGuid()).Bind(2, sessionId.GetGuid()).Bind(3, result.SavedAt.ToString());
    for (int i = 0; i < 9; ++i)
        insert.Bind(4 + i, (*texts)[static_cast<std::size_t>(i)]);
    insert.Run();
    result.Message = "Instrument configuration saved.";
    return result;
}

} // namespace Methods

// ---- TypeUtils ---------------------------------------------------------------------------------

namespace Utils {

std::string TypeUtils::ReadAllTextFromFile(const std::string& path)
{
    CheckInjected(Operation::ReadAllTextFromFile);
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in)
        throw RecordiaException("Cannot read the file \"" + path + "\".");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw RecordiaException("Cannot read the file \"" + path + "\".");
    return text.str();
}

} // namespace Utils
} // namespace Qyr::Recordia
