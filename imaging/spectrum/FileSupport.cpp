#include "FileSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <ios>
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

} // namespace Qyr::Imaging::Spectrum
