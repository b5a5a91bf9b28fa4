#include "FileSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <ios>
#include <stdexcept>
#include <system_error>

namespace Qyr::Imaging::Spectrum {

std::string FormatG(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

std::string ErrorReason(int error)
{
    return std::generic_category().message(error != 0 ? error : EIO);
}

void ThrowWriteFailure(const std::string& text, int error)
{
    throw std::ios_base::failure(text, std::error_code(error != 0 ? error : EIO, std::generic_category()));
}

namespace FileSupportDetail {

bool SameFile(const struct stat& st, unsigned long long device, unsigned long long inode)
{
    return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

} // namespace FileSupportDetail

void WrittenFile::Capture(int descriptor)
{
    struct stat st {};
    m_regular = descriptor >= 0 && ::fstat(descriptor, &st) == 0 && S_ISREG(st.st_mode);
    m_device = st.st_dev;
    m_inode = st.st_ino;
}

void WrittenFile::Capture(const std::string& name)
{
    struct stat st {};
    m_regular = ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    m_device = st.st_dev;
    m_inode = st.st_ino;
}

bool WrittenFile::StillNamed(const std::string& name) const
{
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && FileSupportDetail::SameFile(st, m_device, m_inode);
}

void WrittenFile::Remove(const std::string& name) const noexcept
{
    struct stat st {};
    // The name itself must be the file (lstat): a link is left alone, with what it leads to.
    if (m_regular && ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        FileSupportDetail::SameFile(st, m_device, m_inode))
        ::unlink(name.c_str());
}

CheckedOutputFile::CheckedOutputFile(std::string fileName, std::string kind, const std::string& openFailure, Unkept unkept)
    : m_fileName(std::move(fileName)), m_kind(std::move(kind)), m_unkept(unkept)
{
    errno = 0;
    m_out.open(std::filesystem::path(m_fileName), std::ios::binary | std::ios::trunc);
    if (!m_out.is_open())
        throw std::runtime_error(openFailure + " '" + m_fileName + "': " + ErrorReason(errno));
    m_file.Capture(m_fileName);
}

CheckedOutputFile::~CheckedOutputFile()
{
    if (m_kept)
        return;
    bool written = true;
    if (m_out.is_open()) {
        m_out.flush();
        written = static_cast<bool>(m_out);
        m_out.close();
    }
    if (!written || m_unkept == Unkept::RemoveUnlessKept)
        m_file.Remove(m_fileName);
}

void CheckedOutputFile::Write(const void* data, std::size_t n)
{
    errno = 0;
    m_out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    if (!m_out)
        Fail("write", errno);
}

void CheckedOutputFile::Finish()
{
    errno = 0;
    m_out.flush();
    if (!m_out)
        Fail("write", errno);
    m_out.close();
    if (!m_out)
        Fail("close", errno);
}

void CheckedOutputFile::Fail(const char* step, int error)
{
    m_kept = true;   // what is left of the file goes here
    m_out.close();
    m_file.Remove(m_fileName);
    ThrowWriteFailure(m_kind + ": could not " + step + " '" + m_fileName + "'", error);
}

} // namespace Qyr::Imaging::Spectrum
