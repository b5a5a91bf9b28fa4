// The diagnostics run folder: its creation, the CSV table, the text log writer registered with
// the logging library for the run's duration, and the folder's end (kept, deleted or "_Failed").
#include "Qyr/Prismo/Tasks/Basic/DiagnosticDataHandler.h"

#include "Qyr/Prismo/Infra/Logging/Logger.h"
#include "Qyr/Prismo/Tasks/LogCategories.h"
#include "Qyr/Prismo/Unmanaged/MicroscopeImage.h"

#include <QyrClock/Clock.h>
#include <win32paths.h>
#include <win32save.h>
#include <win32text.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace Qyr::Prismo::Tasks::Basic {

namespace diagnosticdata {

namespace fs = std::filesystem;
namespace Logging = Qyr::Prismo::Infra::Logging;

// Gives one task run its own folder, named by start time and task, and collects there a text log,
// a CSV table and images. The constructor picks a free folder name and starts the log; WriteData
// and SaveImage add to the folder until the run is stopped. Stop marks the run as completed, while
// a handler destroyed without it renames the folder with "_Failed". The state shared by these
// methods lives in State, and Off mode leaves the disk alone. File errors are mostly logged rather
// than thrown, so that diagnostics do not end the task.
std::string LocalTime(const char* pattern)
{
    const std::time_t now = std::chrono::system_clock::to_time_t(Qyr::Clock::SystemNow());
    std::tm local{};
    // Fills the caller's own struct, so threads asking for the time at once do not share a static
    // one.
    localtime_r(&now, &local);
    // The patterns used here give 18 and 19 characters, well within the 64 with the terminating
    // zero.
    char text[64] = {};
    std::strftime(text, sizeof text, pattern, &local);
    return text;
}

// File system calls here take their paths through this mapping, while messages and stored paths
// keep the unmapped form.
fs::path Native(const std::string& path)
{
    return fs::path(Win32Paths::NativePath(path));
}

void LogError(const std::wstring& category, const std::string& text)
{
    Logging::Logger::GetInstance()->WriteError(category, text);
}

// Puts separators only between cells: three cells get two, one cell none, and an empty list gives
// an empty string.
std::string Join(const std::vector<std::string>& cells, const std::string& separator)
{
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += separator;
        line += cells[i];
    }
    return line;
}

} // namespace diagnosticdata

// ---- CsvFileWriter ------------------------------------------------------------------------------

CsvFileWriter::CsvFileWriter(std::string folder, std::string baseName, std::vector<std::string> columnNames)
    : m_columnNames(std::move(columnNames)), m_folder(std::move(folder)), m_baseName(std::move(baseName))
{
}

// Appends one line to the table. Failures are logged and not reported to the caller, who cannot
// tell from the call whether the row was stored.
void CsvFileWriter::WriteRow(const std::vector<std::string>& values)
{
    if (m_baseName.empty()) {
        diagnosticdata::LogError(Qyr::Prismo::Tasks::Categories::CsvFileWriter,
                                 "No diagnostics data created, path is not set (directory + filename too long?)");
        return;
    }
    const std::string path = m_folder + "/" + m_baseName + ".csv";
    // The table so far and the new row are written beside the file and take its name together: a
    // failed append (a full disk) leaves the rows written before, never a row cut short. Appends
    // of the file from other threads or processes wait for this one, and the header goes into a
    // file that holds nothing yet, so every row stays and the header comes once, first.
    Win32Save::SafeSave save(diagnosticdata::Native(path).string(), {.startWithTheEarlierContent = true});
    // One error code runs through opening, writing and committing. Each step runs only while it is
    // 0, so a failed write is never committed and the first failure is the one logged.
    int error = save.Error();
    if (error == 0) {
        std::string text;
        if (save.EarlierSize() == 0)
            text += "Date/time" + m_separator + diagnosticdata::Join(m_columnNames, m_separator) + '\n';
        if (m_dateTimeColumn)
            text += diagnosticdata::LocalTime("%Y-%m-%d %H:%M:%S") + m_separator;
        text += diagnosticdata::Join(values, m_separator) + '\n';
        error = save.Write(text);
    }
    if (error == 0)
        error = save.Commit();
    if (error)
        diagnosticdata::LogError(Qyr::Prismo::Tasks::Categories::CsvFileWriter,
                                 "Diagnostics data not written to " + path + ": " + save.Failure(error));
}

// ---- DiagnosticDataHandler ----------------------------------------------------------------------

struct DiagnosticDataHandler::State {
    // Members are initialised in the order of their declaration, not of this list. FolderPath
    // reads the settings member, and the CSV and image writers need the finished folder path, so
    // the fields below must keep their order.
    State(const std::string& taskName, const DiagnosticDataSettings& settings, const std::vector<std::string>& columnNames,
          bool normalizeImages, std::string stamp)
        : settings(settings),
          taskName(taskName),
          runFolderPath(FolderPath(settings.DataDirectory, stamp, taskName)),
          runFolderName(runFolderPath.substr(settings.DataDirectory.size() + 1)),
          csv(runFolderPath, runFolderName, columnNames),
          images(runFolderPath, settings.ImageFormat, normalizeImages)
    {
    }

    // "<data directory>/<stamp><task name>"; when that folder exists already (another run of the
    // task started in the same second), "<stamp><task name>_2", "_3", ... so that no two runs
    // share a folder. Outside Off mode only: Off never looks at the disk.
    std::string FolderPath(const std::string& directory, const std::string& stamp, const std::string& task) const
    {
        // For the directory "D:/Diag" the folder name starts at index 8, after seven characters
        // and the slash; the constructor cuts it out that way, suffix included.
        const std::string base = directory + "/" + stamp + task;
        if (settings.Mode == DiagnosticDataMode::Off)
            return base;
        std::error_code ec;
        std::string candidate = base;
        // The first pass tests the plain name and suffix 2 is used only if that is taken; the
        // second pass then tests "_2".
        for (int suffix = 2; suffix < 10000; ++suffix) {
            // The "_Failed" name counts as taken too, since MarkFailed would later rename this
            // run's folder to it. With an error code argument exists does not throw; an error
            // counts as not taken and ends the search.
            const bool taken = diagnosticdata::fs::exists(diagnosticdata::Native(candidate), ec) ||
                               diagnosticdata::fs::exists(diagnosticdata::Native(candidate + "_Failed"), ec);
            if (!taken)
                break;
            candidate = base + "_" + std::to_string(suffix);
        }
        return candidate;
    }

    DiagnosticDataSettings settings;
    std::string taskName;
    std::string runFolderPath;
    std::string runFolderName;
    // Once true, WriteData and SaveImage throw. Both Stop and MarkFailed set it.
    bool stopped = false;
    // Set by Stop alone; the destructor treats a run without it as failed.
    bool completed = false;
    CsvFileWriter csv;
    DiagnosticImageWriter images;
    // Null when no text log is open: in Off mode, after a failed start and after RemoveLogWriter.
    std::shared_ptr<Qyr::Prismo::Infra::Logging::TextLogWriter> textLog;

};

namespace diagnosticdata {
const std::wstring& Category()
{
    return Qyr::Prismo::Tasks::Categories::DiagnosticDataHandler;
}
} // namespace diagnosticdata

DiagnosticDataHandler::DiagnosticDataHandler(const std::string& taskName, const DiagnosticDataSettings& settings,
                                             const std::vector<std::string>& columnNames, bool normalizeImages)
    : m_state(std::make_unique<State>(taskName, settings, columnNames, normalizeImages,
                                      diagnosticdata::LocalTime("%Y-%m-%d_%H%M%S_")))
{
    Start();
}

// Covers runs that end by an exception or an early return, where Stop was never reached.
DiagnosticDataHandler::~DiagnosticDataHandler()
{
    try {
        // Needed for completed runs as well: outside KeepOnFailure mode Stop returns early and
        // leaves the writer registered until here.
        RemoveLogWriter();
        if (!m_state->completed)
            MarkFailed();
    } catch (...) {
        // Nothing leaves the destructor.
    }
}

void DiagnosticDataHandler::Start()
{
    if (m_state->settings.Mode == DiagnosticDataMode::Off)
        return;
    // The folder must exist before the log writer opens its file inside it.
    CreateDataDirectory();
    // The writer gets the mapped path: it opens the file itself.
    const std::string logPath = m_state->runFolderPath + "/" + m_state->runFolderName + ".txtlog";
    RemoveLogWriter();
    // The log-file library refuses a file it cannot open: the run goes on without its text log
    // (as it goes on without its folder), the failure logged like the folder's.
    try {
        m_state->textLog =
            std::make_shared<Qyr::Prismo::Infra::Logging::TextLogWriter>(Win32Text::FromUtf8(Win32Paths::NativePath(logPath)));
    } catch (const std::exception& error) {
        diagnosticdata::LogError(diagnosticdata::Category(), "Failed to create DiagnosticDataHandler with data directory: " +
                                                                 m_state->runFolderPath + ", " + error.what());
        return;
    }
    // The logging library gets a pointer to the same object that State holds, which lets
    // RemoveLogWriter find it again.
    Qyr::Prismo::Infra::Logging::AddAdditionalLogWriter(m_state->textLog);
}

// Called at the start and again before each write, so a folder deleted during the run is made
// anew. An existing folder is no error for create_directories.
void DiagnosticDataHandler::CreateDataDirectory()
{
    if (m_state->settings.Mode == DiagnosticDataMode::Off)
        return;
    const std::string& path = m_state->runFolderPath;
    if (path.size() > 248) {
        diagnosticdata::LogError(diagnosticdata::Category(), "Pathname too long: " + path);
        return;
    }
    try {
        diagnosticdata::fs::create_directories(diagnosticdata::Native(path));
    } catch (const std::exception& error) {
        diagnosticdata::LogError(diagnosticdata::Category(),
                                 "Failed to create DiagnosticDataHandler with data directory: " + path + ", " + error.what());
    } catch (...) {
        diagnosticdata::LogError(diagnosticdata::Category(), "Unknown exception raised in DiagnosticDataHandler creation");
    }
}

void DiagnosticDataHandler::WriteData(const std::vector<std::string>& values)
{
    // Tested before the mode, so a write after Stop throws even in Off mode and the wrong order of
    // calls shows up in every configuration.
    if (m_state->stopped)
        throw std::runtime_error("Diagnostic data handler already stopped. Data cannot be written to csv file.");
    if (m_state->settings.Mode == DiagnosticDataMode::Off)
        return;
    CreateDataDirectory();
    // Path and name together may have at most 226 characters: 226 + 27 = 253 passes, 227 is
    // refused. The name counts twice, since the folder path already ends with it.
    if (m_state->runFolderPath.size() + m_state->runFolderName.size() + 27 > 253) {
        diagnosticdata::LogError(diagnosticdata::Category(),
                                 "Path and file name exceed maximum length. Cannot write write data to csv file.");
        return;
    }
    m_state->csv.WriteRow(values);
}

void DiagnosticDataHandler::SaveImage(const Qyr::Prismo::Unmanaged::MicroscopeImage& image, const std::string& name)
{
    const Qyr::Prismo::Unmanaged::MicroscopeImage copy(image);
    if (m_state->stopped)
        throw std::runtime_error("Diagnostic data handler already stopped. Image cannot be saved.");
    if (m_state->settings.Mode == DiagnosticDataMode::Off)
        return;
    // A failed save costs only this image: it is logged and the task goes on. The exception for a
    // stopped handler is thrown outside this block and does reach the caller.
    try {
        CreateDataDirectory();
        const std::string path = m_state->images.BuildPath(m_state->taskName + "_" + name);
        m_state->images.Save(copy, path);
    } catch (const std::exception& error) {
        diagnosticdata::LogError(diagnosticdata::Category(), "Failed while saving image: " + name + ", " + error.what());
    } catch (...) {
        diagnosticdata::LogError(diagnosticdata::Category(), "Unknown exception raised in DiagnosticDataHandler");
    }
}

// Ends a successful run. KeepOnFailure deletes the folder, as there is no failure to look into;
// other modes leave it under its name.
void DiagnosticDataHandler::Stop()
{
    // Set before the deletion, so a folder that cannot be removed is logged but not renamed as
    // failed by the destructor.
    m_state->completed = true;
    m_state->stopped = true;
    if (m_state->settings.Mode != DiagnosticDataMode::KeepOnFailure)
        return;
    try {
        // The log writer has its file in this folder, so it is released before the folder is
        // deleted; MarkFailed does the same before renaming.
        RemoveLogWriter();
        diagnosticdata::fs::remove_all(diagnosticdata::Native(m_state->runFolderPath));
    } catch (const std::exception& error) {
        diagnosticdata::LogError(diagnosticdata::Category(), "Failed while deleting: " + m_state->runFolderPath + ", " + error.what());
    } catch (...) {
        diagnosticdata::LogError(diagnosticdata::Category(), "Unknown exception raised in DiagnosticDataHandler");
    }
}

void DiagnosticDataHandler::MarkFailed()
{
    // Set first, so data arriving after the rename is refused instead of recreating the folder
    // under its old name.
    m_state->stopped = true;
    if (m_state->settings.Mode == DiagnosticDataMode::Off)
        return;
    try {
        RemoveLogWriter();
        diagnosticdata::fs::rename(diagnosticdata::Native(m_state->runFolderPath),
                                   diagnosticdata::Native(m_state->runFolderPath + "_Failed"));
    } catch (const std::exception& error) {
        diagnosticdata::LogError(diagnosticdata::Category(), "Failed while renaming: " + m_state->runFolderPath + ", " + error.what());
    } catch (...) {
        diagnosticdata::LogError(diagnosticdata::Category(), "Unknown exception raised in DiagnosticDataHandler");
    }
}

// May be called repeatedly: after the first call the pointer is null and nothing is left to
// unregister.
void DiagnosticDataHandler::RemoveLogWriter()
{
    if (m_state->textLog) {
        const Qyr::Prismo::Infra::Logging::ILogWriter* held = m_state->textLog.get();
        // Compares addresses, so only this handler's writer is removed and those of other running
        // handlers stay registered.
        Qyr::Prismo::Infra::Logging::RemoveAdditionalLogWriter(
            [held](std::shared_ptr<Qyr::Prismo::Infra::Logging::ILogWriter> writer) { return writer.get() == held; });
    }
    // Comes after the removal, because the pointer compared above must still belong to a living
    // object.
    m_state->textLog.reset();
}

} // namespace Qyr::Prismo::Tasks::Basic
