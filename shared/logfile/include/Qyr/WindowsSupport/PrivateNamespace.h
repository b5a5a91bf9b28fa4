#pragma once
// The private object namespace that all processes of the system share for their named kernel
// objects ("Qyr.Objects"), under the boundary "Zantho".

#include "Qyr/WindowsSupport/Exception.h"

#include <memory>
#include <string>

namespace Qyr::WindowsSupport {

class QYR_LOGFILE_API PrivateNamespace {
public:
    class QYR_LOGFILE_API Exception : public ExceptionWithCode {
    public:
        Exception(std::uint32_t code, const std::wstring& description, unsigned level);
    };

    // With keepErrors, errors are recorded (LastError) instead of thrown; a failed security
    // descriptor is thrown (ExceptionWithCode) either way.
    PrivateNamespace(const std::wstring& aliasPrefix, bool keepErrors);
    ~PrivateNamespace();
    PrivateNamespace(const PrivateNamespace&) = delete;
    PrivateNamespace& operator=(const PrivateNamespace&) = delete;

    // The kernel-object name of `name` inside the namespace: prefix + "\" + name (a leading
    // backslash of the name is not doubled); the prefix alone for an empty name.
    std::wstring GetObjectName(const wchar_t* name) const;

    const Exception* LastError() const { return lastError_.get(); }
    std::uint32_t LastErrorCode() const { return lastErrorCode_; }
    bool IsOpen() const { return namespaceHandle_ != nullptr; }

    // The process-wide namespace of this library instance ("Qyr.Objects", errors kept).
    static PrivateNamespace& Instance();

private:
    void Report(std::uint32_t code, const wchar_t* text);

    std::wstring aliasPrefix_;
    bool keepErrors_;
    std::unique_ptr<Exception> lastError_;
    void* namespaceHandle_ = nullptr;
    void* boundary_ = nullptr;
    std::uint32_t closeFlags_ = 0;
    std::uint32_t lastErrorCode_ = 0;
};

} // namespace Qyr::WindowsSupport
