#include "ImageIO/TiffFile.h"

#include "Strings/StringConversion.h"

#include <debugapi.h>
#include <win32save.h>

#include <tiffio.h>

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace Qyr::Oskel::ImageIO {

struct TiffFile::ErrorSink {
    std::string lastError;
    std::string readNotes;   // what the check before the read said
};

namespace {

// Keeps the message for the handle's owner; returning 1 stops libtiff's process-wide handler.
int KeepTiffFileError(TIFF*, void* userData, const char* module, const char* format, va_list arguments)
{
    char message[1024];
    std::vsnprintf(message, sizeof message, format, arguments);
    auto* sink = static_cast<TiffFile::ErrorSink*>(userData);
    sink->lastError = module && *module ? std::string(module) + ": " + message : std::string(message);
    return 1;
}

int IgnoreTiffFileWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

} // namespace

TiffFile::TiffFile(const std::wstring& path, const char* mode) : m_errors(std::make_unique<ErrorSink>())
{
    const std::string utf8Path = Conversion::String::ToUtf8(path);
    // A file a save wrote in place and that save was cut off: its earlier content back first, or
    // no handle and the reason (the file is torn, or being saved now).
    // What the check found beside a file it reads (the earlier content put back, a mark that is
    // not a save's own and was ignored) is kept for the reader and told to the debug output.
    if (mode && mode[0] == 'r') {
        std::string why;
        if (Win32Save::PrepareToRead(utf8Path, &why) != 0) {
            m_errors->lastError = why;
            return;
        }
        if (!why.empty()) {
            m_errors->readNotes = why;
            OutputDebugStringA(("TIFF file '" + utf8Path + "': " + why + "\n").c_str());
        }
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &KeepTiffFileError, m_errors.get());
    TIFFOpenOptionsSetWarningHandlerExtR(options, &IgnoreTiffFileWarning, nullptr);
    m_handle = TIFFOpenExt(utf8Path.c_str(), mode, options);
    TIFFOpenOptionsFree(options);
}

TiffFile::~TiffFile()
{
    if (m_handle)
        TIFFClose(m_handle);
}

int TiffFile::Close()
{
    if (!m_handle)
        return 0;
    const int fd = TIFFFileno(m_handle);
    TIFFCleanup(m_handle);   // frees the handle, leaves the descriptor open
    m_handle = nullptr;
    errno = 0;
    return fd < 0 || ::close(fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

tiff* TiffFile::GetHandle() const
{
    return m_handle;
}

std::string TiffFile::GetLastError() const
{
    return m_errors->lastError;
}

std::string TiffFile::GetReadNotes() const
{
    return m_errors->readNotes;
}

} // namespace Qyr::Oskel::ImageIO
