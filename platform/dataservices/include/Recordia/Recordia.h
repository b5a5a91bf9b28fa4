#pragma once
// The data-services library: finding its installation and configuration, sessions, activity
// registration and executions, instrument events and configurations. Every failure is a
// RecordiaException. Safe to call from several threads and several processes at once.

#include "Recordia/RecordiaTypes.h"

#include <map>
#include <string>

namespace Qyr::Recordia {

namespace Types {

class RDInstance {
public:
    // True when the installation record exists (see README).
    static bool IsRdServicePresent();
    // The folder where "Qwil.config" lies for the following calls; "" means the current folder.
    static void SetQwilPath(const std::string& folder);
    // True when "Qwil.config" is found and its store opens for writing.
    static bool IsConnectable();
    // Begins a session, which every later call of the process acts in. The three texts may be
    // credentials: they are never stored nor logged; the session only records that they were given.
    static SessionHandle BeginSession();
    static SessionHandle BeginSession(const std::string& a, const std::string& b, const std::string& c);
};

} // namespace Types

namespace Methods {

class ActivityMethods {
public:
    // Stores the definitions of the activity file at `activityFilePath` (or, without a path, of
    // "activities.xml" beside "Qwil.config") and returns each activity's version by name.
    static std::map<std::string, Types::ActivityVersion> RegisterAndGetActivityVersions(
        const std::string& activityFilePath, const Types::SessionHandle& session);
    static std::map<std::string, Types::ActivityVersion> RegisterAndGetActivityVersions(const Types::SessionHandle& session);
    // A record without identifier gets a fresh one (written back into `execution`); a record
    // with one is stored as that record's new state.
    static void SaveActivityExecution(Types::ActivityExecution& execution, const Types::SessionHandle& session);
    // The stored record; an unknown identifier throws. The flag is recorded with the record.
    static Types::ActivityExecution GetActivityExecution(const Types::Rdid& id, bool flag, const Types::SessionHandle* session);
};

class LoggingMethods {
public:
    // Stores the event with its parameters in order, linked to the configuration `configurationId`
    // and, when given, to the execution `executionId`.
    static void SaveEvent(const Types::InstrumentEvent& event, const Types::Rdid& configurationId,
                          const Types::Rdid* executionId, bool flag, const Types::SessionHandle& session);
};

class SystemMethods {
public:
    // Stores nine texts as one instrument configuration; the result's ConfigurationId names it.
    static Types::InstrumentEventConfigResult SaveInstrumentConfigWithResult(
        const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4,
        const std::string& t5, const std::string& t6, const std::string& t7, const std::string& t8,
        const std::string& t9);
};

} // namespace Methods

namespace Utils {

class TypeUtils {
public:
    // The whole content of the file (UTF-8 path); throws when it cannot be read.
    static std::string ReadAllTextFromFile(const std::string& path);
};

} // namespace Utils
} // namespace Qyr::Recordia
