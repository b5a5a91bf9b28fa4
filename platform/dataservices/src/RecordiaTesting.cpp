// Read-back of a store and the installation controls of the data-services stand-in.
#include "Recordia/RecordiaTest.h"
#include "RecordiaStore.h"

#include <win32text.h>
#include <winerror.h>
#include <winreg.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Qyr::Recordia::Testing {

using Detail::Connection;
using Detail::Statement;

namespace TestingHelpers {

std::string XmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The folder of this library's file, where the lock helper program lies beside it.
std::filesystem::path OwnFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname)
        throw RecordiaException("Cannot find the data-services library's own file.");
    return std::filesystem::absolute(info.dli_fname).parent_path();
}

} // namespace TestingHelpers

void Install(const std::string& folder)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Detail::kInstallKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw RecordiaException("Cannot create the installation record.");
    std::wstring value = Win32Text::FromUtf8(folder);
    LSTATUS status = RegSetValueExW(key, Detail::kInstallValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        throw RecordiaException("Cannot write the installation record.");
}

void Uninstall()
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, Detail::kInstallKey);
}

std::string WriteQwilConfig(const std::string& folder, const std::string& storeFile)
{
    auto path = std::filesystem::path(folder) / "Qwil.config";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "# Data-services client configuration\nStore = " << storeFile << "\n";
    if (!out)
        throw RecordiaException("Cannot write \"" + path.string() + "\".");
    return path.string();
}

void WriteActivityFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& activities)
{
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Activities>\n";
    for (const auto& [name, version] : activities)
        out << "  <Activity Name=\"" << TestingHelpers::XmlEscape(name) << "\" Version=\"" << TestingHelpers::XmlEscape(version) << "\"/>\n";
    out << "</Activities>\n";
    if (!out)
        throw RecordiaException("Cannot write \"" + path + "\".");
}

// ---- StoreReader -------------------------------------------------------------------------------

struct StoreReader::Part {
    explicit Part(const std::string& file) : connection(file, false) {}
    mutable Connection connection;
};

StoreReader::StoreReader(const std::string& storeFile) : d(new Part(storeFile)) {}

StoreReader::~StoreReader()
{
    delete d;
}

std::vector<SessionRecord> StoreReader::Sessions() const
{
    Statement s(d->connection, "SELECT id, began_at, credentials_given, process_id FROM sessions ORDER BY rowid");
    std::vector<SessionRecord> out;
    while (s.Step())
        out.push_back({s.Text(0), s.Text(1), s.Int(2) != 0, s.Int(3)});
    return out;
}

std::vector<ActivityRecord> StoreReader::Activities() const
{
    Statement s(d->connection, "SELECT id, name, version FROM activities ORDER BY rowid");
    std::vector<ActivityRecord> out;
    while (s.Step())
        out.push_back({s.Text(0), s.Text(1), s.Text(2)});
    return out;
}

std::vector<ConfigurationRecord> StoreReader::Configurations() const
{
    Statement s(d->connection,
                "SELECT id, session_id, saved_at, document, text2, manufacturer, host_name, product_id, instrument_kind,"
                " product_family, text8, text9 FROM configurations ORDER BY rowid");
    std::vector<ConfigurationRecord> out;
    while (s.Step()) {
        ConfigurationRecord r{s.Text(0), s.Text(1), s.Text(2), {}};
        for (int i = 3; i < 12; ++i)
            r.Texts.push_back(s.Text(i));
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<ExecutionRecord> StoreReader::Executions() const
{
    Statement s(d->connection,
                "SELECT id, session_id, description, execution_text, status, status_time, activity_name, activity_version,"
                " root_marker, parent_id, created_at, saved_at, last_fetch_flag FROM executions ORDER BY seq");
    std::vector<ExecutionRecord> out;
    while (s.Step()) {
        ExecutionRecord r;
        r.Id = s.Text(0);
        r.SessionId = s.Text(1);
        r.Description = s.Text(2);
        r.ExecutionText = s.Text(3);
        r.Status = static_cast<std::int32_t>(s.Int(4));
        r.StatusTime = s.Text(5);
        r.ActivityName = s.Text(6);
        r.ActivityVersion = s.Text(7);
        r.RootMarker = static_cast<std::int32_t>(s.Int(8));
        r.ParentId = s.Text(9);
        r.CreatedAt = s.Text(10);
        r.SavedAt = s.Text(11);
        if (!s.IsNull(12))
            r.LastFetchFlag = s.Int(12) != 0;
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<EventRecord> StoreReader::Events() const
{
    Statement s(d->connection,
                "SELECT id, session_id, name, time_stamp, configuration_id, execution_id, flag FROM events ORDER BY id");
    std::vector<EventRecord> out;
    while (s.Step())
        out.push_back({s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5), s.Int(6) != 0, {}});
    for (auto& event : out) {
        Statement p(d->connection, "SELECT name, kind, value FROM event_parameters WHERE event_id = ?1 ORDER BY position");
        p.Bind(1, event.Id);
        while (p.Step()) {
            ParameterRecord r;
            r.Name = p.Text(0);
            std::string kind = p.Text(1);
            r.Kind = kind == "Int" ? Types::ParameterKind::Int
                   : kind == "Double" ? Types::ParameterKind::Double
                   : kind == "Boolean" ? Types::ParameterKind::Boolean
                                       : Types::ParameterKind::String;
            r.Number = p.Double(2);
            if (r.Kind == Types::ParameterKind::Boolean)
                r.Text = r.Number != 0 ? "true" : "false";
            else
                r.Text = p.Text(2);
            event.Parameters.push_back(std::move(r));
        }
    }
    return out;
}

// ---- ExternalStoreLock -------------------------------------------------------------------------

ExternalStoreLock::ExternalStoreLock(const std::string& storeFile, std::chrono::milliseconds duration)
{
    std::string program = (TestingHelpers::OwnFolder() / "recordia_storelock").string();
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw RecordiaException("Cannot make a pipe for the store lock helper.");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::string ms = std::to_string(duration.count());
    char* argv[] = {program.data(), const_cast<char*>(storeFile.c_str()), ms.data(), nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        throw RecordiaException("Cannot start \"" + program + "\".");
    }
    pid_ = pid;
    // The helper writes one line once it holds the lock (or ends without one when it cannot).
    char c = 0;
    std::string line;
    while (read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(pipeEnds[0]);
    if (line != "locked") {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        throw RecordiaException("The store lock helper could not lock \"" + storeFile + "\": " + line);
    }
}

ExternalStoreLock::~ExternalStoreLock()
{
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

} // namespace Qyr::Recordia::Testing
