#pragma once
// The diagnostic output of one tuning run: a run folder "<time stamp><task name>" under the data
// directory holding a text log of everything logged while the run lasted, a CSV table of the
// task's rows and the images it saved. The mode decides whether anything is written and whether a
// completed run's folder stays; a run that does not complete leaves its folder renamed "_Failed".
//
// The data directory is a Windows-style path text; every file-system call goes through the drive
// mapping (Win32Paths::NativePath). Length limits are measured on the path text before mapping.

#include "Qyr/Prismo/Tasks/Basic/DiagnosticImageWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Prismo::Unmanaged {
class MicroscopeImage;
}

namespace Qyr::Prismo::Tasks::Basic {

struct DiagnosticDataSettings {
    std::int32_t ImageFormat = DiagnosticImageFormat::Jpg;
    std::int32_t Mode = DiagnosticDataMode::Off;
    std::string DataDirectory = "C:\\ProgramData\\QYR\\DevLog\\Prismo";
};

// One CSV file "<base name>.csv" in the folder: a header line "Date/time,<columns>" before the
// first row, then one line per row stamped with the local time. Cells are written as given (no
// quoting); each row opens, appends to and closes the file. The header goes into a file that
// holds nothing yet (whichever writer of the file writes first); rows appended at once from other
// threads or processes all stay.
class CsvFileWriter {
public:
    CsvFileWriter(std::string folder, std::string baseName, std::vector<std::string> columnNames);
    void WriteRow(const std::vector<std::string>& values);

private:
    std::vector<std::string> m_columnNames;
    std::string m_separator = ",";
    std::string m_folder;
    std::string m_baseName;
    bool m_dateTimeColumn = true;
};

class DiagnosticDataHandler {
public:
    DiagnosticDataHandler(const std::string& taskName, const DiagnosticDataSettings& settings,
                          const std::vector<std::string>& columnNames, bool normalizeImages);
    // Ends the text log and renames an incomplete run's folder "_Failed"; raises nothing.
    ~DiagnosticDataHandler();
    DiagnosticDataHandler(const DiagnosticDataHandler&) = delete;
    DiagnosticDataHandler& operator=(const DiagnosticDataHandler&) = delete;

    // Appends one row to the run's CSV file. After Stop: std::runtime_error "Diagnostic data
    // handler already stopped. Data cannot be written to csv file.".
    void WriteData(const std::vector<std::string>& values);
    // Saves the image as "<task name>_<name>" in the run folder; failures are logged. After Stop:
    // std::runtime_error "Diagnostic data handler already stopped. Image cannot be saved.".
    void SaveImage(const Qyr::Prismo::Unmanaged::MicroscopeImage& image, const std::string& name);
    // Completes the run; in KeepOnFailure the run folder is deleted.
    void Stop();

private:
    struct State;
    void Start();
    void CreateDataDirectory();
    void MarkFailed();
    void RemoveLogWriter();

    std::unique_ptr<State> m_state;
};

} // namespace Qyr::Prismo::Tasks::Basic
