// Process state, configuration lookup and the SQLite layer of the data-services stand-in.
#include "RecordiaStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace Qyr::Recordia::Detail {

namespace StoreState {

enum class FailMode { Once, Always };

struct ProcessState {
    std::mutex mutex;
    std::string qwilPath;
    Types::Rdid session;
    std::map<Testing::Operation, FailMode> failures;
    bool refuse = false;
    std::chrono::milliseconds busyTimeout{10000};
};

ProcessState& State()
{
    static ProcessState* state = new ProcessState;   // lives to the end: calls may come from exit handlers
    return *state;
}

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS sessions ("
    " id TEXT PRIMARY KEY, began_at TEXT NOT NULL, credentials_given INTEGER NOT NULL, process_id INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS activities ("
    " id TEXT PRIMARY KEY, name TEXT NOT NULL, version TEXT NOT NULL, registered_at TEXT NOT NULL,"
    " session_id TEXT NOT NULL, UNIQUE(name, version));"
    "CREATE TABLE IF NOT EXISTS configurations ("
    " id TEXT PRIMARY KEY, session_id TEXT NOT NULL, saved_at TEXT NOT NULL,"
    " document TEXT, text2 TEXT, manufacturer TEXT, host_name TEXT, product_id TEXT, instrument_kind TEXT,"
    " product_family TEXT, text8 TEXT, text9 TEXT);"
    "CREATE TABLE IF NOT EXISTS executions ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE, session_id TEXT NOT NULL,"
    " description TEXT, execution_text TEXT, status INTEGER NOT NULL, status_time TEXT NOT NULL,"
    " activity_name TEXT, activity_version TEXT, activity_id TEXT, root_marker INTEGER NOT NULL,"
    " parent_id TEXT, created_at TEXT NOT NULL, saved_at TEXT NOT NULL, last_fetch_flag INTEGER);"
    "CREATE TABLE IF NOT EXISTS events ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL, name TEXT, time_stamp TEXT NOT NULL,"
    " configuration_id TEXT, execution_id TEXT, flag INTEGER NOT NULL, saved_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS event_parameters ("
    " event_id INTEGER NOT NULL REFERENCES events(id), position INTEGER NOT NULL, name TEXT, kind TEXT NOT NULL,"
    " value, PRIMARY KEY(event_id, position));";

std::string Trim(const std::string& text)
{
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

} // namespace StoreState

using StoreState::State;

const char* OperationName(Testing::Operation operation)
{
    switch (operation) {
    case Testing::Operation::IsRdServicePresent: return "IsRdServicePresent";
    case Testing::Operation::SetQwilPath: return "SetQwilPath";
    case Testing::Operation::IsConnectable: return "IsConnectable";
    case Testing::Operation::BeginSession: return "BeginSession";
    case Testing::Operation::RegisterAndGetActivityVersions: return "RegisterAndGetActivityVersions";
    case Testing::Operation::SaveActivityExecution: return "SaveActivityExecution";
    case Testing::Operation::GetActivityExecution: return "GetActivityExecution";
    case Testing::Operation::SaveEvent: return "SaveEvent";
    case Testing::Operation::SaveInstrumentConfigWithResult: return "SaveInstrumentConfigWithResult";
    case Testing::Operation::ReadAllTextFromFile: return "ReadAllTextFromFile";
    }
    return "?";
}

void CheckInjected(Testing::Operation operation)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto found = state.failures.find(operation);
    if (found == state.failures.end())
        return;
    if (found->second == StoreState::FailMode::Once)
        state.failures.erase(found);
    throw RecordiaException(std::string("Injected failure: ") + Detail::OperationName(operation));
}

std::string QwilPath()
{
    std::lock_guard lock(State().mutex);
    return State().qwilPath;
}

void SetQwilPathValue(const std::string& folder)
{
    std::lock_guard lock(State().mutex);
    State().qwilPath = folder;
}

bool ConnectionsRefused()
{
    std::lock_guard lock(State().mutex);
    return State().refuse;
}

std::chrono::milliseconds BusyTimeout()
{
    std::lock_guard lock(State().mutex);
    return State().busyTimeout;
}

Types::Rdid SessionFor(const Types::SessionHandle* session)
{
    if (session && !session->IsEmpty())
        return session->Id;
    std::lock_guard lock(State().mutex);
    if (State().session.IsEmpty())
        throw RecordiaException("No data-services session has been begun in this process.");
    return State().session;
}

void SetCurrentSession(const Types::Rdid& id)
{
    std::lock_guard lock(State().mutex);
    State().session = id;
}

std::string ConfigFolder()
{
    std::string folder = QwilPath();
    return folder.empty() ? std::string(".") : folder;
}

std::string ResolveStorePath()
{
    namespace fs = std::filesystem;
    fs::path folder(ConfigFolder());
    fs::path config = folder / "Qwil.config";
    std::ifstream in(config, std::ios::binary);
    if (!in)
        throw RecordiaException("Cannot find Qwil.config in \"" + folder.string() + "\".");
    std::string line, store;
    while (std::getline(in, line)) {
        line = StoreState::Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        auto equals = line.find('=');
        if (equals == std::string::npos)
            throw RecordiaException("Malformed line in \"" + config.string() + "\": " + line);
        std::string key = StoreState::Trim(line.substr(0, equals));
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (key == "store")
            store = StoreState::Trim(line.substr(equals + 1));
    }
    if (store.empty())
        throw RecordiaException("\"" + config.string() + "\" names no store (a line \"Store = <file>\").");
    fs::path storePath(store);
    return fs::absolute(storePath.is_absolute() ? storePath : folder / storePath).lexically_normal().string();
}

std::string NowText()
{
    return Types::DateTimeOffset::Now().ToString();
}

// ---- Connection --------------------------------------------------------------------------------

Connection::Connection(const std::string& storeFile, bool create) : path_(storeFile)
{
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(storeFile.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw RecordiaException("Cannot open the store \"" + storeFile + "\": " + message);
    }
    sqlite3_busy_timeout(db_, static_cast<int>(BusyTimeout().count()));
    bool ready = false;
    try {
        Statement probe(*this, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'event_parameters'");
        ready = probe.Step() && probe.Int(0) == 1;
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
    if (!ready) {
        try {
            Transaction transaction(*this);
            Exec(StoreState::kSchema);
            transaction.Commit();
        } catch (...) {
            sqlite3_close(db_);
            db_ = nullptr;
            throw;
        }
    }
}

Connection::~Connection()
{
    sqlite3_close(db_);
}

void Connection::Fail(const std::string& what) const
{
    throw RecordiaException("Store \"" + path_ + "\": " + what + ": " + sqlite3_errmsg(db_));
}

void Connection::Exec(const char* sql)
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail("cannot run a statement");
}

Connection::Transaction::Transaction(Connection& connection) : connection_(connection)
{
    connection_.Exec("BEGIN IMMEDIATE");
}

Connection::Transaction::~Transaction()
{
    if (!done_)
        sqlite3_exec(connection_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Connection::Transaction::Commit()
{
    connection_.Exec("COMMIT");
    done_ = true;
}

// ---- Statement ---------------------------------------------------------------------------------

Statement::Statement(Connection& connection, const char* sql) : connection_(connection)
{
    if (sqlite3_prepare_v2(connection.Handle(), sql, -1, &statement_, nullptr) != SQLITE_OK)
        connection.Fail("cannot prepare a statement");
}

Statement::~Statement()
{
    sqlite3_finalize(statement_);
}

Statement& Statement::Bind(int position, const std::string& text)
{
    if (sqlite3_bind_text(statement_, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        connection_.Fail("cannot bind a value");
    return *this;
}

Statement& Statement::Bind(int position, std::int64_t value)
{
    if (sqlite3_bind_int64(statement_, position, value) != SQLITE_OK)
        connection_.Fail("cannot bind a value");
    return *this;
}

Statement& Statement::BindDouble(int position, double value)
{
    if (sqlite3_bind_double(statement_, position, value) != SQLITE_OK)
        connection_.Fail("cannot bind a value");
    return *this;
}

Statement& Statement::BindNull(int position)
{
    if (sqlite3_bind_null(statement_, position) != SQLITE_OK)
        connection_.Fail("cannot bind a value");
    return *this;
}

Statement& Statement::BindOptional(int position, const std::string& text)
{
    return text.empty() ? BindNull(position) : Bind(position, text);
}

bool Statement::Step()
{
    int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    connection_.Fail("cannot run a statement");
}

void Statement::Run()
{
    while (Step()) {
    }
}

std::string Statement::Text(int column) const
{
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
}

std::int64_t Statement::Int(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

double Statement::Double(int column) const
{
    return sqlite3_column_double(statement_, column);
}

bool Statement::IsNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

} // namespace Qyr::Recordia::Detail

// ---- test controls of the process state ----------------------------------------------------------

namespace Qyr::Recordia::Testing {

void FailOnce(Operation operation)
{
    std::lock_guard lock(Detail::State().mutex);
    Detail::State().failures[operation] = Detail::StoreState::FailMode::Once;
}

void FailAlways(Operation operation)
{
    std::lock_guard lock(Detail::State().mutex);
    Detail::State().failures[operation] = Detail::StoreState::FailMode::Always;
}

void RefuseConnections(bool refuse)
{
    std::lock_guard lock(Detail::State().mutex);
    Detail::State().refuse = refuse;
}

void SetBusyTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(Detail::State().mutex);
    Detail::State().busyTimeout = timeout;
}

void ResetProcessState()
{
    auto& state = Detail::State();
    std::lock_guard lock(state.mutex);
    state.qwilPath.clear();
    state.session = {};
    state.failures.clear();
    state.refuse = false;
    state.busyTimeout = std::chrono::milliseconds(10000);
}

const char* OperationName(Operation operation)
{
    return Detail::OperationName(operation);
}

std::string CurrentSessionId()
{
    std::lock_guard lock(Detail::State().mutex);
    return Detail::State().session.GetGuid();
}

std::string CurrentStorePath()
{
    try {
        return Detail::ResolveStorePath();
    } catch (const RecordiaException&) {
        return {};
    }
}

} // namespace Qyr::Recordia::Testing
