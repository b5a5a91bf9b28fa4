#pragma once
// The process's logging set-up, created once by the host executable: the debug sink (one boost.log
// text file "<name>_Dbg<ext>" of the records of severity debug) and one definition sink per
// LogDefinition, written through the log-file library. All files live in "<folder>/Log"; the
// extension is ".txtlog" when the instrument server is 7.7 or later (or absent), else ".log".

#include "CommonExport.h"
#include "Diagnostics/LoggerFwd.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace Qyr::Oskel::Logger {

struct LogDefinition {
    std::wstring name;                      // file name without folder and extension
    std::uint64_t maxFileSize = 0;          // bytes of one file before it rotates
    std::vector<std::string> originators;   // accepted "Originator" values; empty accepts all
    std::set<SeverityLevel> severities;     // accepted severities
};

class COMMON_EXPORT Logging {
public:
    // Touches nothing on disk.
    Logging(std::filesystem::path folder, std::wstring name);
    // Removes every sink of the logging core and ends the log-file library's loggers.
    ~Logging();
    Logging(const Logging&) = delete;
    Logging& operator=(const Logging&) = delete;

    // Creates the log folder and the debug sink, starts the once-a-second flush and routes the
    // spectrum files' failures at destruction (Imaging::Spectrum::ReportFinishFailure) to the log
    // at error severity, originator "<application>.SpectrumFiles", until destruction. Throws
    // std::runtime_error "The logging environment is already initialized" while any Logging of
    // the process is initialised. The debug file of the previous run is kept as "<name>_Dbg.1<ext>".
    void Initialize();
    // One sink per definition, in order; may be called more than once.
    void AddSinks(const std::vector<LogDefinition>& definitions);
    // Writes what the sinks hold buffered.
    static void Flush();

private:
    void AddDebugSink();
    void AddQyrSink(const LogDefinition& definition);
    void EnsureFolderExists() const;
    std::filesystem::path GetLogFolderPath() const;
    static std::wstring GetLogFileExtension();
    static bool ServerVersionIsEqualOrHigher(const std::tuple<unsigned, unsigned, unsigned>& version);

    std::filesystem::path m_folder;
    std::wstring m_name;
    bool m_ownsInitialization = false;
    static bool m_initialized;
};

// Makes an existing log file usable: clears its hidden and read-only attributes. Throws
// "Can not use file log <path> hidden on filesystem." (or "read only") when it cannot. A missing
// file passes.
COMMON_EXPORT void CheckLogFileAttribute(const char* path);

} // namespace Qyr::Oskel::Logger
