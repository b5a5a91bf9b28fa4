// The facade's writers over the log-file library.
#include "Qyr/Prismo/Infra/Logging/Logger.h"

#include "Text.h"

#include <Qyr/Logging/FileLogWriter/FilteredTextLogWriter.h>
#include <Qyr/Logging/FileLogWriter/TextLogWriter.h>
#include <Qyr/Logging/LoggingExceptionBase.h>

#include <exception>
#include <iostream>

namespace Qyr::Prismo::Infra::Logging {

// Reads none of its arguments, so null texts are fine here.
void DummyLogWriter::Write(Severity, Category, const wchar_t*, const wchar_t*)
{
}

// Keeps the log-file library's types out of the public header. If the library writer's constructor
// throws, neither this part nor the facade writer comes into being.
struct FilteredTextLogWriter::Part {
    explicit Part(const std::wstring& registryKey)
        : writer(registryKey.c_str())
        , key(registryKey)
    {
    }
    // The library class shares its short name with the facade class, hence the full qualification.
    Qyr::Logging::FileLogWriter::FilteredTextLogWriter writer;
    std::wstring key;
};

FilteredTextLogWriter::FilteredTextLogWriter(const std::wstring& registryKey)
    : d(std::make_unique<Part>(registryKey))
{
}

// Defaulted here because unique_ptr needs the complete Part to delete it; in the header Part is
// only declared.
FilteredTextLogWriter::~FilteredTextLogWriter() = default;

void FilteredTextLogWriter::Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message)
{
    // The enum values reach the library unchanged, so renumbering them in the header changes what
    // it receives.
    d->writer.Write(severity, category, source, message);
}

std::wstring FilteredTextLogWriter::GetConfigurationRegistryKey() const
{
    return d->key;
}

struct TextLogWriter::Part {
    // 0x100000 is 1,048,576 bytes, the 1 MiB limit per file.
    explicit Part(const std::wstring& path)
        : writer(path.c_str(), 0x100000, 3, nullptr)
        , file(path)
    {
    }
    Qyr::Logging::FileLogWriter::NonShareableTextLogWriter writer;
    std::wstring file;
};

TextLogWriter::TextLogWriter(const std::wstring& file)
    : d(std::make_unique<Part>(file))
{
}

TextLogWriter::~TextLogWriter() = default;

void TextLogWriter::Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message)
{
    d->writer.Write(severity, category, source, message);
}

std::wstring TextLogWriter::GetDestinationFile() const
{
    // Returns the path as requested, even if the library writes under an alternative name.
    return d->file;
}

const wchar_t* const DefaultLogWriter::DefaultRegistryKeyLoggerConfiguration =
    L"HKEY_LOCAL_MACHINE\\Software\\Qyr\\Prismo\\Diagnostics\\TextDataRecorder";

DefaultLogWriter::DefaultLogWriter(const std::wstring& registryKey)
{
    std::wstring message;
    try {
        // writer_ is assigned only on success, so a caught failure leaves it null, which the check
        // below relies on.
        writer_ = std::make_shared<FilteredTextLogWriter>(registryKey);
    } catch (const Qyr::Logging::LoggingExceptionBase& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = Internal::Widen(e.what());
    }
    if (!writer_) {
        // The console takes UTF-8 here: one stream, whatever else the process prints.
        std::cout << "Unable to use default logging configuration: " << Internal::Narrow(message.c_str())
                  << "\nCheck registry entry: " << Internal::Narrow(registryKey.c_str()) << "\n\nContinuing without logging."
                  << std::endl;
        // With this fallback writer_ is non-null once the constructor finishes, so Write can call
        // it unchecked.
        writer_ = std::make_shared<DummyLogWriter>();
    }
}

DefaultLogWriter::~DefaultLogWriter() = default;

void DefaultLogWriter::Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message)
{
    writer_->Write(severity, category, source, message);
}

} // namespace Qyr::Prismo::Infra::Logging
