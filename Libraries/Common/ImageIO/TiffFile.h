#pragma once
// One open libtiff handle. libtiff's error messages for the handle are kept (not printed), so
// that failures can say what libtiff reported.

#include "CommonExport.h"

#include <memory>
#include <string>

struct tiff;

namespace Qyr::Oskel::ImageIO {

class COMMON_EXPORT TiffFile {
public:
    // Opens the file with mode "w" (write) or "r" (read); the path is given to libtiff as UTF-8.
    // The handle is null when opening failed.
    TiffFile(const std::wstring& path, const char* mode);
    ~TiffFile();   // closes the handle
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    tiff* GetHandle() const;
    // Frees the handle and closes the file, the close checked (TIFFClose reports nothing): 0, or
    // the error number of the failed close. Write the directory (TIFFFlush) first.
    int Close();
    // libtiff's last error message for this handle (also for a failed open); empty when none.
    std::string GetLastError() const;
    // What the save helper's check before a read found beside the file, for an open that went
    // ahead (mode "r", "r+"): a save written in place that was cut off and whose earlier content
    // was put back, or a mark that is not a save's own and was ignored (and who may remove it).
    // Empty when there was nothing; also told to the debug output.
    std::string GetReadNotes() const;

    struct ErrorSink;

private:
    std::unique_ptr<ErrorSink> m_errors;
    tiff* m_handle = nullptr;
};

} // namespace Qyr::Oskel::ImageIO
