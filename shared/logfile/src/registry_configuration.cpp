// Registry configuration of log writers and the filtered writer.
#include "Qyr/Logging/FileLogWriter/FilteredTextLogWriter.h"
#include "Qyr/Logging/FileLogWriter/TextLogWriter.h"
#include "Qyr/Logging/FileLogWriter/TextLogWriterImpl.h"
#include "Qyr/Logging/FileLogWriter/TextLogWriterRegistryConfiguration.h"
#include "Qyr/WindowsSupport/Exception.h"

#include <errhandlingapi.h>
#include <winerror.h>
#include <handleapi.h>
#include <synchapi.h>
#include <winreg.h>

#include <fmt/format.h>

#include <cwctype>
#include <memory>
#include <stdexcept>
#include <string>

namespace Qyr::Logging::FileLogWriter {

namespace {

// Lets a registry key control a log writer. The output file, buffer size, rotation count and
// pattern are read once at construction, while the severity and category filter is read again
// after the key changes. FilteredTextLogWriterImpl first builds the configuration, then a
// TextLogWriter from its values, and each write asks the configuration before it reaches the
// writer. Registry notification and filter share one event: the change signals it, the next
// IsEnabled call consumes it, and ReadFilter arms it again.
constexpr std::uint32_t kAll = 0xff0fffff;
// "OutputFile" and "Pattern" take at most 259 characters and their terminator (518 bytes of
// UTF-16 on Windows; the stand-in's registry counts wchar_t).
constexpr DWORD kMaxPathCharacters = 259;

// The library's narrow texts of keys keep the low byte of each character, as stored log
// formats and messages did.
std::string LowBytes(const wchar_t* text)
{
    std::string out;
    // Characters above 0xff lose their high byte, so U+20AC becomes 0xAC. The result serves for
    // error texts; the registry itself is opened with the wide path.
    for (const wchar_t* p = text; p && *p; ++p)
        out += static_cast<char>(static_cast<unsigned char>(*p & 0xff));
    return out;
}

struct Root {
    const wchar_t* prefix;
    HKEY key;
};

// Each prefix includes its backslash, so a bare "HKLM" matches none. A path without a known prefix
// is taken as a subkey of HKEY_LOCAL_MACHINE.
const Root kRoots[] = {
    {L"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE}, {L"HKLM\\", HKEY_LOCAL_MACHINE},
    {L"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER},   {L"HKCU\\", HKEY_CURRENT_USER},
    {L"HKEY_CLASSES_ROOT\\", HKEY_CLASSES_ROOT},   {L"HKEY_CURRENT_CONFIG\\", HKEY_CURRENT_CONFIG},
    {L"HKEY_USERS\\", HKEY_USERS},                 {L"HKEY_PERFORMANCE_DATA\\", HKEY_PERFORMANCE_DATA},
};

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix)
{
    std::size_t n = std::wcslen(prefix);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::towupper(static_cast<wint_t>(text[i])) != std::towupper(static_cast<wint_t>(prefix[i])))
            return false;
    }
    return true;
}

} // namespace

// Owns the open registry key and the change event for its whole life, because the notification
// needs both. The strings are not altered after construction, so the pointers from GetOutputFile
// and GetPattern stay valid as long as the object does.
class TextLogWriterRegistryConfigurationImpl : public ITextLogWriterConfiguration {
public:
    explicit TextLogWriterRegistryConfigurationImpl(const wchar_t* keyPath)
    {
        if (!keyPath || !*keyPath)
            throw std::runtime_error("Registry key is nullptr or empty in TextLogWriterRegistryConfigurationImpl ctor");
        ResetFilter();
        // The destructor does not run for an object whose constructor throws, so the key and the
        // event must be closed here before the exception goes on.
        try {
            ReadConfiguration(keyPath);
            // An auto-reset event, so that a successful wait clears it. It has to exist before
            // ReadFilter, which passes it to the change notification.
            changeEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            if (!changeEvent_) {
                WindowsSupport::SystemErrorText error;
                throw std::runtime_error(fmt::format("Failed to create event in TextLogWriterRegistryConfigurationImpl: {0}",
                                                     LowBytes(error.Text().c_str())));
            }
            ReadFilter();
        } catch (...) {
            Close();
            throw;
        }
    }

    ~TextLogWriterRegistryConfigurationImpl() override { Close(); }

    const wchar_t* GetOutputFile() override { return outputFile_.c_str(); }
    std::size_t GetBufferSize() override { return static_cast<std::size_t>(bufferSize_); }
    std::size_t GetRotationCount() override { return static_cast<std::size_t>(rotationCount_); }
    const wchar_t* GetPattern() override { return pattern_.c_str(); }

    // Applies changes lazily: a changed key takes effect with the next record that is checked. One
    // shared bit is enough, so category 0x00000100 passes a mask of 0x00000101, while category 0
    // passes none. The severity must be exactly 1, 2, 4 or 8, and a combined value such as 3 is
    // refused. The source has no influence.
    bool IsEnabled(unsigned severity, unsigned category, const wchar_t*) override
    {
        // A zero-time wait takes in (and resets) a pending change.
        if (WaitForSingleObject(changeEvent_, 0) == WAIT_OBJECT_0)
            ReadFilter();
        if (!enabled_)
            return false;
        switch (severity) {
        case 1: return (category & infoCategories_) != 0;
        case 2: return (category & warningCategories_) != 0;
        case 4: return (category & errorCategories_) != 0;
        case 8: return (category & fatalCategories_) != 0;
        default: return false;
        }
    }

private:
    // The values that apply when the key names none: information and warnings are off, errors and
    // fatal records are on. enabled_ is not covered here; ReadFilter sets it.
    void ResetFilter()
    {
        infoCategories_ = 0;
        warningCategories_ = 0;
        errorCategories_ = kAll;
        fatalCategories_ = kAll;
    }

    // Both the failed constructor and the destructor use this, so it copes with handles that were
    // never opened. The key goes first, because closing it signals a pending notification's event,
    // which should still exist then.
    void Close()
    {
        if (key_) {
            RegCloseKey(key_);
            key_ = nullptr;
        }
        if (changeEvent_) {
            CloseHandle(changeEvent_);
            changeEvent_ = nullptr;
        }
    }

    // Leaves value untouched on failure and accepts nothing but a REG_DWORD of four bytes, so a
    // number stored as text counts as missing.
    bool QueryDword(const wchar_t* name, DWORD& value)
    {
        DWORD type = 0;
        DWORD data = 0;
        DWORD size = sizeof data;
        if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof data)
            return false;
        value = data;
        return true;
    }

    void ReadConfiguration(const wchar_t* keyPath)
    {
        const std::wstring path = keyPath;
        const std::string pathText = LowBytes(keyPath);
        HKEY root = HKEY_LOCAL_MACHINE;
        std::wstring subKey = path;
        for (const Root& r : kRoots) {
            if (StartsWithNoCase(path, r.prefix)) {
                root = r.key;
                subKey = path.substr(std::wcslen(r.prefix));
                break;
            }
        }
        // KEY_READ includes the right to be notified of changes, which ReadFilter relies on later.
        if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) {
            // Close must not be given a handle from a failed open.
            key_ = nullptr;
            throw std::runtime_error(
                fmt::format("Failed to open registry key '{0}' to read log writer configuration", pathText));
        }

        wchar_t text[kMaxPathCharacters];
        DWORD type = 0;
        DWORD size = sizeof text;
        LSTATUS status = RegQueryValueExW(key_, L"OutputFile", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
        // The registry does not guarantee a terminator, and the text is read up to its NUL below,
        // so one must be present. "C:\a.log" takes 18 bytes, and its NUL is at index 18 / 2 - 1 =
        // 8. A size of 0 passes here and is then rejected as an empty path.
        bool accepted = status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) &&
                        (size == 0 || (size % sizeof(wchar_t) == 0 && text[size / sizeof(wchar_t) - 1] == L'\0'));
        if (!accepted)
            throw std::runtime_error(fmt::format("OutputFile configuration key missing or longer then {0} characters at '{1}'",
                                                 kMaxPathCharacters + 1, pathText));
        // A REG_EXPAND_SZ value is stored with its variables unexpanded, since RegQueryValueExW
        // does not expand them.
        outputFile_ = size == 0 ? std::wstring() : std::wstring(text);
        if (outputFile_.empty()) {
            // An empty path would put log files into whatever the current folder is.
            throw std::runtime_error(fmt::format("OutputFile configuration key is empty at '{0}'", pathText));
        }

        DWORD value = 0;
        if (!QueryDword(L"BufferSize", value))
            throw std::runtime_error(fmt::format("BufferSize configuration key missing at '{0}'", pathText));
        if (value == 0) {
            // A maximum size of 0 would rotate the files at every record.
            throw std::runtime_error(fmt::format("BufferSize configuration key is 0 at '{0}'", pathText));
        }
        bufferSize_ = value;

        value = 0;
        // Unlike the file and the buffer size, this value is optional: when it is missing or has
        // another type, the count is 0.
        rotationCount_ = QueryDword(L"RotationCount", value) ? value : 0;
        if (rotationCount_ > kMaxRotationCount) {
            // Every rotation visits each index: billions of them would stall every writer.
            throw std::runtime_error(fmt::format("RotationCount configuration key is larger than {0} at '{1}'",
                                                 kMaxRotationCount, pathText));
        }

        // The earlier query replaced size with the byte count of OutputFile. Without the reset, a
        // pattern longer than that path would not fit and would be dropped.
        size = sizeof text;
        type = 0;
        pattern_.clear();
        if (RegQueryValueExW(key_, L"Pattern", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ)) {
            // The pattern is optional, and its terminator is not required as it is for OutputFile.
            // Copying by count keeps the read inside the returned data, and the second assignment
            // then drops a stored NUL and whatever follows it.
            std::size_t count = size / sizeof(wchar_t);
            pattern_.assign(text, count);
            pattern_ = pattern_.c_str();   // up to the first NUL
        }
    }

    // Starts from the defaults, so a value deleted from the key returns to its default instead of
    // keeping its last setting. A notification fires once per registration, which is why each read
    // has to register again.
    void ReadFilter()
    {
        ResetFilter();
        DWORD value = 0;
        if (QueryDword(L"Info", value))
            infoCategories_ = value;
        if (QueryDword(L"Warning", value))
            warningCategories_ = value;
        if (QueryDword(L"Error", value))
            errorCategories_ = value;
        if (QueryDword(L"Fatal", value))
            fatalCategories_ = value;
        enabled_ = true;
        if (QueryDword(L"Enabled", value))
            enabled_ = value != 0;
        // Re-armed at every read; when that fails the filter stays as read.
        RegNotifyChangeKeyValue(key_, TRUE,
                                REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET |
                                    REG_NOTIFY_CHANGE_SECURITY,
                                changeEvent_, TRUE);
    }

    std::uint32_t infoCategories_ = 0;
    std::uint32_t warningCategories_ = 0;
    std::uint32_t errorCategories_ = kAll;
    std::uint32_t fatalCategories_ = kAll;
    std::wstring outputFile_;
    std::uint64_t bufferSize_ = 0;
    std::uint64_t rotationCount_ = 0;
    std::wstring pattern_;
    bool enabled_ = true;
    HANDLE changeEvent_ = nullptr;
    HKEY key_ = nullptr;
};

// The implementation is owned through a plain pointer and deleted in the destructor. When the
// configuration cannot be read, its exception leaves this constructor and no object exists.
TextLogWriterRegistryConfiguration::TextLogWriterRegistryConfiguration(const wchar_t* keyPath)
    : d(new TextLogWriterRegistryConfigurationImpl(keyPath))
{
}

TextLogWriterRegistryConfiguration::~TextLogWriterRegistryConfiguration()
{
    delete d;
}

const wchar_t* TextLogWriterRegistryConfiguration::GetOutputFile()
{
    return d->GetOutputFile();
}

std::size_t TextLogWriterRegistryConfiguration::GetBufferSize()
{
    return d->GetBufferSize();
}

std::size_t TextLogWriterRegistryConfiguration::GetRotationCount()
{
    return d->GetRotationCount();
}

const wchar_t* TextLogWriterRegistryConfiguration::GetPattern()
{
    return d->GetPattern();
}

bool TextLogWriterRegistryConfiguration::IsEnabled(unsigned severity, unsigned category, const wchar_t* source)
{
    return d->IsEnabled(severity, category, source);
}

// ---- the filtered writer --------------------------------------------------------------------

class FilteredTextLogWriterImpl {
public:
    explicit FilteredTextLogWriterImpl(const wchar_t* keyPath)
        : configuration_(std::make_unique<TextLogWriterRegistryConfiguration>(keyPath))
    {
        // The configuration is complete by now, because the initializer list has already read the
        // key. An exception from either step leaves nothing behind, since both objects are held by
        // unique_ptr.
        writer_ = std::make_unique<TextLogWriter>(configuration_->GetOutputFile(), configuration_->GetBufferSize(),
                                                  configuration_->GetRotationCount(), configuration_->GetPattern());
        filter_ = configuration_.get();
    }
    ~FilteredTextLogWriterImpl() { writer_.reset(); }   // the writer goes first, then the configuration

    // Declared before writer_, so that members are also destroyed in the order the destructor asks
    // for.
    std::unique_ptr<TextLogWriterRegistryConfiguration> configuration_;
    std::unique_ptr<TextLogWriter> writer_;
    // Not owned: it points to the object in configuration_ and gives the write methods the filter
    // through its interface.
    ITextLogWriterConfiguration* filter_ = nullptr;
};

FilteredTextLogWriter::FilteredTextLogWriter(const wchar_t* keyPath)
    : d(new FilteredTextLogWriterImpl(keyPath))
{
}

FilteredTextLogWriter::~FilteredTextLogWriter()
{
    delete d;
}

void FilteredTextLogWriter::Write(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* message)
{
    // Only the low four bits count, for the filter and the writer alike: 0x12 is treated as 2, and
    // 0x10 becomes 0, which the filter refuses.
    severity &= 0xF;
    if (d->filter_->IsEnabled(severity, category, source))
        d->writer_->Write(severity, category, source, message);
}

void FilteredTextLogWriter::WriteFormatted(unsigned severity, unsigned category, const wchar_t* source,
                                           const wchar_t* format, ...)
{
    // The variable arguments are only collected here; the filter check happens once, in
    // WriteFormattedV.
    va_list arguments;
    va_start(arguments, format);
    WriteFormattedV(severity, category, source, format, arguments);
    va_end(arguments);
}

void FilteredTextLogWriter::WriteFormattedV(unsigned severity, unsigned category, const wchar_t* source,
                                            const wchar_t* format, va_list arguments)
{
    severity &= 0xF;
    // The check comes before the formatting, so a refused record does not touch its arguments and
    // costs no formatting.
    if (d->filter_->IsEnabled(severity, category, source))
        d->writer_->WriteFormattedV(severity, category, source, format, arguments);
}

const char* FilteredTextLogWriter::GetFile() const
{
    return d->writer_->GetFile();
}

} // namespace Qyr::Logging::FileLogWriter
