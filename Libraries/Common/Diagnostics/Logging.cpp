#include "Diagnostics/Logging.h"

#include "Diagnostics/Logger.h"
#include "Diagnostics/TimeText.h"
#include "Files/FileSystem.h"
#include "Strings/StringConversion.h"
#include "SystemInfo/FileVersion.h"

#include "spectrum/FileSupport.h"

#include <Qyr/Logging/FileLogWriter/TextLogWriter.h>

#include <boost/locale/encoding.hpp>
#include <boost/locale/generator.hpp>
#include <boost/locale/util.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sinks/unlocked_frontend.hpp>
#include <boost/log/utility/formatting_ostream.hpp>
#include <boost/smart_ptr/make_shared_object.hpp>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace Qyr::Oskel::Logger {

namespace {

namespace sinks = boost::log::sinks;

constexpr std::uintmax_t kDebugFileRotationSize = 0x400000;   // 4 MiB

// Errors that mean "not found" for a status query (ENOENT, ENOTDIR).
bool IsNotFound(const std::error_code& error)
{
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// The log-file library's severities: 1 Info, 2 Warning, 4 Error, 8 Fatal.
unsigned WriterSeverity(SeverityLevel level)
{
    switch (level) {
    case trace: return 1;
    case debug: return 2;
    case info: return 1;
    case warning: return 2;
    case error: return 4;
    case fatal: return 8;
    }
    return 2;
}

void FormatDebugRecord(const boost::log::record_view& record, boost::log::formatting_ostream& stream)
{
    stream << Time::ToLocalTimeISOString(std::chrono::system_clock::now()) << ' ';
    if (auto level = record[severity])
        stream << SeverityLabel(*level);
    stream << ' ';
    if (auto name = record[originator])
        stream << *name;
    stream << ' ';
    if (auto text = record[message])
        stream << *text;
}

// A definition sink's filter: the record's severity in the set, and its originator among the
// accepted ones (any, when none are listed).
struct DefinitionFilter {
    LogDefinition definition;
    bool operator()(const boost::log::attribute_value_set& values) const
    {
        const auto level = values[severity];
        if (!level || definition.severities.count(*level) == 0)
            return false;
        if (definition.originators.empty())
            return true;
        const auto name = values[originator];
        return name && std::find(definition.originators.begin(), definition.originators.end(), *name) !=
                           definition.originators.end();
    }
};

} // namespace

// Feeds records to a log-file writer; several threads may consume at once (the writer
// serialises).
class QyrLoggingSinkBackend : public sinks::basic_sink_backend<sinks::concurrent_feeding> {
public:
    explicit QyrLoggingSinkBackend(std::unique_ptr<::Qyr::Logging::FileLogWriter::TextLogWriter> writer)
        : m_writer(std::move(writer))
    {
    }

    void consume(const boost::log::record_view& record)
    {
        const auto name = record[originator];
        const std::wstring source = name ? Conversion::String::FromUtf8(*name) : std::wstring();
        const auto text = record[message];
        const std::wstring decoded = text ? Decode(*text) : std::wstring();
        const auto level = record[severity];
        m_writer->Write(level ? WriterSeverity(*level) : 2u, 0, source.c_str(), decoded.c_str());
    }

private:
    // UTF-8 first; text that is not UTF-8 is read in the character set of the system locale.
    std::wstring Decode(const std::string& text)
    {
        try {
            return Conversion::String::FromUtf8(text);
        } catch (const std::range_error&) {
        }
        static boost::locale::generator generator;
        if (!m_locale) {
            const std::string name = boost::locale::util::get_system_locale();
            try {
                m_locale = std::make_unique<std::locale>(generator(name));
                return boost::locale::conv::to_utf<wchar_t>(text, *m_locale);
            } catch (const boost::locale::conv::invalid_charset_error&) {
                const std::string utf8 = name.substr(0, name.find('.')) + ".UTF-8";
                m_locale = std::make_unique<std::locale>(generator(utf8));
            }
        }
        return boost::locale::conv::to_utf<wchar_t>(text, *m_locale);
    }

    std::unique_ptr<std::locale> m_locale;
    std::unique_ptr<::Qyr::Logging::FileLogWriter::TextLogWriter> m_writer;
};

bool Logging::m_initialized = false;

Logging::Logging(std::filesystem::path folder, std::wstring name) : m_folder(std::move(folder)), m_name(std::move(name))
{
}

namespace {
// A spectrum file that a destructor could not finish: one record at error severity naming the file.
void LogFinishFailure(const std::string& fileName, const std::string& what)
{
    static LoggerType logger = CreateLogger("SpectrumFiles");
    BOOST_LOG_SEV(logger, error) << "could not finish the spectrum file '" << fileName << "': " << what;
}
} // namespace

Logging::~Logging()
{
    if (m_ownsInitialization)
        ::Qyr::Imaging::Spectrum::SetFinishFailureHandler({});
    boost::log::core::get()->remove_all_sinks();
    Internal::DropRecordsWithoutSinks();   // later records are dropped, not printed
    m_initialized = false;
    spdlog::shutdown();
}

void Logging::Initialize()
{
    if (m_initialized)
        throw std::runtime_error("The logging environment is already initialized");
    EnsureFolderExists();
    AddDebugSink();
    ::Qyr::Imaging::Spectrum::SetFinishFailureHandler(&LogFinishFailure);
    m_initialized = true;
    m_ownsInitialization = true;
    spdlog::flush_every(std::chrono::seconds(1));
}

void Logging::AddSinks(const std::vector<LogDefinition>& definitions)
{
    for (const LogDefinition& definition : definitions)
        AddQyrSink(definition);
}

void Logging::Flush()
{
    boost::log::core::get()->flush();
}

std::filesystem::path Logging::GetLogFolderPath() const
{
    return m_folder / "Log";
}

void Logging::EnsureFolderExists() const
{
    const std::filesystem::path folder = GetLogFolderPath();
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (error && !IsNotFound(error))
        throw std::filesystem::filesystem_error("exists", folder, error);
    if (std::filesystem::exists(status))
        return;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::filesystem::filesystem_error("create_directories", folder, error);
}

std::wstring Logging::GetLogFileExtension()
{
    return ServerVersionIsEqualOrHigher({7, 7, 0}) ? L".txtlog" : L".log";
}

bool Logging::ServerVersionIsEqualOrHigher(const std::tuple<unsigned, unsigned, unsigned>& version)
{
    try {
        // The instrument server's library below the installation folder ("Exe" then "rask.dll").
        const std::filesystem::path server = GetInstallationPath() / "Exe" / "rask.dll";
        std::error_code error;
        const auto status = std::filesystem::status(server, error);
        if (error && !IsNotFound(error))
            return false;
        if (!std::filesystem::exists(status))
            return true;   // a machine without the instrument server counts as new
        return GetFileVersion(server).AsTuple() >= version;
    } catch (...) {
        return false;
    }
}

void Logging::AddDebugSink()
{
    const std::wstring extension = GetLogFileExtension();
    const std::filesystem::path path = GetLogFolderPath() / (m_name + L"_Dbg" + extension);
    CheckLogFileAttribute(path.string().c_str());

    // The file is emptied when its first record arrives. Keep the previous run's log aside
    // first: after a crash it is the one that tells what happened.
    std::error_code error;
    if (std::filesystem::exists(path, error) && std::filesystem::file_size(path, error) > 0 && !error) {
        const std::filesystem::path previous = GetLogFolderPath() / (m_name + L"_Dbg.1" + extension);
        std::filesystem::rename(path, previous, error);   // best effort: a failure loses only the old log
    }

    auto backend = boost::make_shared<sinks::text_file_backend>(
        boost::log::keywords::file_name = path.string(),
        boost::log::keywords::open_mode = std::ios_base::out | std::ios_base::trunc,
        boost::log::keywords::rotation_size = kDebugFileRotationSize,
        boost::log::keywords::auto_newline_mode = sinks::insert_if_missing,
        boost::log::keywords::auto_flush = false,
        boost::log::keywords::enable_final_rotation = true);
    auto sink = boost::make_shared<sinks::synchronous_sink<sinks::text_file_backend>>(backend);
    sink->set_formatter(&FormatDebugRecord);
    sink->set_filter([](const boost::log::attribute_value_set& values) {
        const auto level = values[severity];
        return level && *level == debug;
    });
    boost::log::core::get()->add_sink(sink);
}

void Logging::AddQyrSink(const LogDefinition& definition)
{
    const std::filesystem::path path = GetLogFolderPath() / (definition.name + GetLogFileExtension());
    CheckLogFileAttribute(path.string().c_str());
    auto writer = std::make_unique<::Qyr::Logging::FileLogWriter::TextLogWriter>(path.wstring().c_str(),
                                                                          definition.maxFileSize, 3, nullptr);
    auto backend = boost::make_shared<QyrLoggingSinkBackend>(std::move(writer));
    auto sink = boost::make_shared<sinks::unlocked_sink<QyrLoggingSinkBackend>>(backend);
    sink->set_filter(DefinitionFilter{definition});
    boost::log::core::get()->add_sink(sink);
}

void CheckLogFileAttribute(const char* path)
{
    // A hidden or read-only log file is made usable; only when that is refused the file cannot
    // be used (on Linux a hidden name, starting with ".", cannot lose its hidden attribute).
    if (FileSystem::IsHidden(path)) {
        try {
            FileSystem::RemoveHiddenAttribute(path);
        } catch (const std::exception&) {
            throw std::runtime_error(std::string("Can not use file log ") + path + " hidden on filesystem.");
        }
    }
    if (FileSystem::IsReadOnly(path)) {
        try {
            FileSystem::RemoveReadOnlyAttribute(path);
        } catch (const std::exception&) {
            throw std::runtime_error(std::string("Can not use file log ") + path + " read only on filesystem.");
        }
    }
}

} // namespace Qyr::Oskel::Logger
