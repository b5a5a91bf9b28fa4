#pragma once
// Inside the data-services stand-in: the process state (Qwil path, current session, test
// controls), the configuration lookup and a thin SQLite layer whose every value is bound.

#include "Recordia/RecordiaTest.h"
#include "Recordia/RecordiaTypes.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace Qyr::Recordia::Detail {

// The installation record: this value under HKEY_LOCAL_MACHINE.
inline const wchar_t* const kInstallKey = L"SOFTWARE\\Qyr\\Recordia";
inline const wchar_t* const kInstallValue = L"InstallFolder";

// Throws RecordiaException "Injected failure: <operation>" when a test control asks for it.
void CheckInjected(Testing::Operation operation);
const char* OperationName(Testing::Operation operation);

std::string QwilPath();
void SetQwilPathValue(const std::string& folder);
bool ConnectionsRefused();
std::chrono::milliseconds BusyTimeout();

// The session a call acts in: the handle's when it names one, else the process's latest.
// Throws when there is none.
Types::Rdid SessionFor(const Types::SessionHandle* session);
void SetCurrentSession(const Types::Rdid& id);

// The folder where "Qwil.config" is looked for ("." for the current folder) and the config file.
std::string ConfigFolder();
// The store file that "Qwil.config" names; throws when the file is missing or malformed.
std::string ResolveStorePath();

// One connection to a store file, opened for reading and writing with the schema in place.
class Connection {
public:
    explicit Connection(const std::string& storeFile, bool create = true);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* Handle() const { return db_; }
    void Exec(const char* sql);
    // BEGIN IMMEDIATE ... COMMIT, rolled back when the scope ends without Commit.
    class Transaction {
    public:
        explicit Transaction(Connection& connection);
        ~Transaction();
        void Commit();

    private:
        Connection& connection_;
        bool done_ = false;
    };

    [[noreturn]] void Fail(const std::string& what) const;

private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

// A prepared statement; Bind* take 1-based positions, Column* 0-based.
class Statement {
public:
    Statement(Connection& connection, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int position, const std::string& text);
    Statement& Bind(int position, std::int64_t value);
    Statement& BindDouble(int position, double value);
    Statement& BindNull(int position);
    Statement& BindOptional(int position, const std::string& text);   // "" binds NULL
    // True while a row is available.
    bool Step();
    void Run();   // steps to the end
    std::string Text(int column) const;
    std::int64_t Int(int column) const;
    double Double(int column) const;
    bool IsNull(int column) const;

private:
    Connection& connection_;
    sqlite3_stmt* statement_ = nullptr;
};

std::string NowText();

} // namespace Qyr::Recordia::Detail
