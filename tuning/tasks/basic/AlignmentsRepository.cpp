// The alignments repository: alignment files in the instrument family's folder.
#include "Qyr/Prismo/Tasks/Basic/AlignmentsRepository.h"

#include "Qyr/Prismo/Tasks/LogCategories.h"
#include "basic/ScopedLog.h"

#include <Kelvo/Interfaces.h>
#include <Qyr/Prismo/Infra/KelvoAccess/Factory.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>
#include <win32paths.h>
#include <win32save.h>
#include <win32text.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace Qyr::Prismo::Tasks::Basic {

// The file routines (their log names carry the unnamed-namespace prefix they always had).
namespace AlignmentsRepositoryFiles {
namespace {

namespace fs = std::filesystem;

const std::string RepositoryPrefix = std::string(AnonymousNamespacePrefix) + "::";

// A Windows path of the repository, and the real path the drive mapping gives it.
fs::path Native(const std::wstring& windowsPath)
{
    return fs::path(Win32Paths::NativePath(std::wstring_view(windowsPath)));
}

std::string ForMessage(const std::wstring& windowsPath)
{
    return Win32Text::ToUtf8(windowsPath);
}

// A stream failure of the file routines, with the text the error line carries.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::wstring GetAlignmentPath()
{
    ScopedLog log(Categories::AlignmentsRepository, RepositoryPrefix + "GetAlignmentPath");
    auto factory = Qyr::Prismo::Infra::KelvoAccess::GetFactory();
    auto control = factory->GetInstrumentControl();
    factory.reset();
    const auto family = control->GetInstrument()->GetConfiguration().GetProductFamily();
    return family == Qyr::Tem::Kelvo::Colosk ? L"C:\\Colosk\\Alg\\" : L"C:\\Pyrrin\\Alg\\";
}

std::wstring GetAlignmentFilePath(const std::wstring& name)
{
    ScopedLog log(Categories::AlignmentsRepository, RepositoryPrefix + "GetAlignmentFilePath");
    CheckAlignmentName(name);
    return GetAlignmentPath() + name + L".alg";
}

std::wstring GetLastAlignmentFilePath()
{
    ScopedLog log(Categories::AlignmentsRepository, RepositoryPrefix + "GetLastAlignmentFilePath");
    return GetAlignmentPath() + L"last_alignment.txt";
}

bool doesFileExist(const std::wstring& path)
{
    ScopedLog log(Categories::AlignmentsRepository, RepositoryPrefix + "doesFileExist");
    std::error_code error;
    return fs::exists(Native(path), error);
}

// The file's bytes as characters of the same number, carriage return + line feed read as a line
// feed.
std::wstring ReadFromFile(const std::wstring& path)
{
    ScopedLog log(Categories::AlignmentsRepository, RepositoryPrefix + "ReadFromFile");
    log.WriteInfo("Reading from file " + ForMessage(path));
    try {
        // A colleague's save that wrote the file in place and was cut off: its earlier content
        // back first (said in the log), or the file is not read (it may be torn, or is being
        // saved now).
        std::string why;
        if (Win32Save::PrepareToRead(Native(path).string(), &why) != 0)
            throw FileError(why);
        if (!why.empty())
            log.WriteWarning(why);
        std::ifstream in;
        in.exceptions(std::ios::failbit | std::ios::badbit);
        in.open(Native(path), std::ios::binary);
        std::string bytes;
        in.exceptions(std::ios::badbit);
        // At most one byte over the limit is read: a larger file is refused whole.
        char chunk[65536];
        while (bytes.size() <= AlignmentsRepository::MaxFileBytes && in) {
            in.read(chunk, sizeof chunk);
            bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        }
        if (bytes.size() > AlignmentsRepository::MaxFileBytes)
            throw std::runtime_error("the file is larger than " + std::to_string(AlignmentsRepository::MaxFileBytes) + " bytes");
        std::wstring text;
        text.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                continue;
            text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])));
        }
        return text;
    } catch (const std::exception& error) {
        log.WriteError(error.what());
        throw std::runtime_error(ForMessage(path) +
                                 " could not be read or failed during reading. See log file for additional information.");
    }
}

// The text as bytes: one byte per character, a line feed as carriage return + line feed. A
// character above U+00FF cannot be stored and is refused.
std::string EncodeForFile(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        if (c > 0xFF)
            throw FileError("the character U+" + [c] {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%04X", c);
                return std::string(hex);
            }() + " at position " + std::to_string(i) + " does not fit into one byte");
        if (c == L'\n')
            bytes.push_back('\r');
        bytes.push_back(static_cast<char>(c));
    }
    return bytes;
}

void WriteBytes(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

// A Windows path of the repository beside `path` with the file name of `native` (a temporary
// beside it), for the log lines.
std::wstring BesideInMessages(const std::wstring& path, const std::string& native)
{
    const auto separator = path.find_last_of(L"\\/");
    const std::wstring folder = separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
    return folder + Win32Text::FromUtf8(fs::path(native).filename().string());
}

// Writes the bytes under the save's temporary name and closes it, both checked.
void WriteSaved(const Win32Save::SafeSave& save, const std::string& bytes)
{
    if (const int error = save.Error())
        throw FileError(save.Why(error));   // the cause and what to do, where the helper knows them
    const int fd = ::open(save.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        throw FileError(std::strerror(errno));
    try {
        WriteBytes(fd, bytes);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw FileError(std::strerror(errno));
}

// The file is written beside its place and then takes it whole, so a failure keeps what the file
// held before (the last alignment's name stays readable while it is replaced).
void WriteToFile(const std::wstring& path, const std::wstring& text)
{
    ScopedLog log(Categories::AlignmentsRepository, RepositoryPrefix + "WriteToFile");
    log.WriteInfo("Writing to file " + ForMessage(path));
    try {
        const std::string bytes = EncodeForFile(text);
        Win32Save::SafeSave save(Native(path).string());
        WriteSaved(save, bytes);
        if (const int error = save.Commit())
            throw FileError(save.Why(error));
    } catch (const std::exception& error) {
        log.WriteError(error.what());
        throw std::runtime_error(ForMessage(path) + " writing failed. See log file for additional information.");
    }
}

// Writes the text into a new file beside the alignment file (made exclusively, removed again on
// every failure) and returns the save that puts it in place; `temporary` is its path in the
// log's form.
Win32Save::SafeSave WriteToTemporaryFile(const std::wstring& target, const std::wstring& text, std::wstring& temporary)
{
    ScopedLog log(Categories::AlignmentsRepository, RepositoryPrefix + "WriteToTemporaryFile");
    Win32Save::SafeSave save(Native(target).string());
    temporary = save.Error() ? target : BesideInMessages(target, save.Path());
    log.WriteInfo("Creating temporary file at " + ForMessage(temporary));
    try {
        WriteSaved(save, EncodeForFile(text));
    } catch (const std::exception& error) {
        log.WriteError(error.what());
        throw std::runtime_error(ForMessage(temporary) + " writing failed. See log file for additional information.");
    }
    return save;
}

// Puts the temporary file in the destination's place, durably. A rename within the folder:
// readers see either the old file or the new one, never a part of either; an alignment file that
// may not be written (read-only) is refused and stays.
void CopyFileBetweenPaths(Win32Save::SafeSave& save, const std::wstring& source, const std::wstring& destination)
{
    ScopedLog log(Categories::AlignmentsRepository, RepositoryPrefix + "CopyFileBetweenPaths");
    log.WriteInfo("Copying temporary file at " + ForMessage(source) + " to " + ForMessage(destination));
    if (const int error = save.Commit()) {
        log.WriteError(save.Why(error));
        throw std::runtime_error("Copying of " + ForMessage(source) + " to " + ForMessage(destination) +
                                 " failed. See log file for additional information.");
    }
}

void SaveLastAlignmentName(const std::wstring& name)
{
    ScopedLog log(Categories::AlignmentsRepository, RepositoryPrefix + "SaveLastAlignmentName");
    WriteToFile(GetLastAlignmentFilePath(), name);
}

} // namespace
} // namespace AlignmentsRepositoryFiles

std::string NarrowText(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text)
        narrow.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
    return narrow;
}

bool IsValidAlignmentName(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..")
        return false;
    return name.find_first_of(std::wstring(L"/\\:\0", 4)) == std::wstring::npos;
}

void CheckAlignmentName(const std::wstring& name)
{
    if (!IsValidAlignmentName(name))
        throw std::invalid_argument("Alignment name '" + Win32Text::ToUtf8(name) +
                                    "' is not valid: an alignment name must not be empty, \".\" or \"..\", nor hold "
                                    "'/', '\\', ':' or a NUL character");
}

AlignmentsRepository::~AlignmentsRepository() = default;

std::vector<std::wstring> AlignmentsRepository::GetAvailableAlignments()
{
    using namespace AlignmentsRepositoryFiles;
    ScopedLog log(Categories::AlignmentsRepository, "Qyr::Prismo::Tasks::Basic::AlignmentsRepository::GetAvailableAlignments");
    std::vector<std::wstring> names;
    std::error_code error;
    fs::directory_iterator entries(Native(GetAlignmentPath()), error);
    if (error)
        return names;   // no folder, no alignments
    for (const auto& entry : entries) {
        const fs::path file = entry.path().filename();
        if (file.extension() == ".alg")
            names.push_back(Win32Text::FromUtf8(file.stem().string()));
    }
    return names;
}

std::wstring AlignmentsRepository::GetAbsolutePathToAlignmentFile(const std::wstring& name)
{
    using namespace AlignmentsRepositoryFiles;
    ScopedLog log(Categories::AlignmentsRepository,
                  "Qyr::Prismo::Tasks::Basic::AlignmentsRepository::GetAbsolutePathToAlignmentFile");
    return GetAlignmentFilePath(name);
}

void AlignmentsRepository::VerifyIsExistingAlignmentFile(const std::wstring& name)
{
    ScopedLog log(Categories::AlignmentsRepository,
                  "Qyr::Prismo::Tasks::Basic::AlignmentsRepository::VerifyIsExistingAlignmentFile");
    for (const auto& stored : GetAvailableAlignments()) {
        if (stored == name)
            return;
    }
    throw std::runtime_error("Alignment " + NarrowText(name) + " does not exist");
}

std::wstring AlignmentsRepository::ReadContent(const std::wstring& name)
{
    using namespace AlignmentsRepositoryFiles;
    ScopedLog log(Categories::AlignmentsRepository, "Qyr::Prismo::Tasks::Basic::AlignmentsRepository::ReadContent");
    VerifyIsExistingAlignmentFile(name);   // only listed names pass; the path check follows
    return ReadFromFile(GetAlignmentFilePath(name));
}

void AlignmentsRepository::WriteContent(const std::wstring& name, const std::wstring& content)
{
    using namespace AlignmentsRepositoryFiles;
    ScopedLog log(Categories::AlignmentsRepository, "Qyr::Prismo::Tasks::Basic::AlignmentsRepository::WriteContent");
    const std::wstring target = GetAlignmentFilePath(name);
    std::wstring temporary;
    Win32Save::SafeSave save = WriteToTemporaryFile(target, content, temporary);
    try {
        CopyFileBetweenPaths(save, temporary, target);
    } catch (...) {
        log.WriteInfo("Removing temporary file at " + ForMessage(temporary));
        save.Discard();
        throw;
    }
}

void AlignmentsRepository::PersistAlignmentFileWithName(const std::wstring& name)
{
    using namespace AlignmentsRepositoryFiles;
    ScopedLog log(Categories::AlignmentsRepository,
                  "Qyr::Prismo::Tasks::Basic::AlignmentsRepository::PersistAlignmentFileWithName");
    VerifyIsExistingAlignmentFile(name);
    CheckAlignmentName(name);
    SaveLastAlignmentName(name);
}

std::wstring AlignmentsRepository::GetLastAlignmentName()
{
    using namespace AlignmentsRepositoryFiles;
    std::wstring name;
    const std::wstring path = GetLastAlignmentFilePath();
    if (doesFileExist(path))
        name = ReadFromFile(path);
    return name;
}

} // namespace Qyr::Prismo::Tasks::Basic
