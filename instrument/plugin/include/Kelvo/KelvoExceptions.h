#pragma once
// The plug-in's exceptions beyond Keelson's KelvoException: missing server features and missing
// calibrations.

#include <Keelson/Exceptions.h>

namespace Qyr::Tem::Kelvo {

class KELVO_SHARED_TYPE KelvoNotSupportedException : public KelvoException {
public:
    explicit KelvoNotSupportedException(const std::string& message = "Not Supported") : KelvoException(message) {}
};

class KELVO_SHARED_TYPE KelvoNotSupportedByServerVersion : public KelvoNotSupportedException {
public:
    KelvoNotSupportedByServerVersion() : KelvoNotSupportedException("This function is not supported by the ZIV server version") {}
    explicit KelvoNotSupportedByServerVersion(const std::string& message) : KelvoNotSupportedException(message) {}
};

// A camera task the server refused to start; the message is the server's description.
class KELVO_SHARED_TYPE KelvoCameraNotStartedException : public KelvoException {
public:
    explicit KelvoCameraNotStartedException(const std::string& message) : KelvoException(message, 2004) {}
};

// A scan or EDS task the server refused to start; the message is the task's error text.
class KELVO_SHARED_TYPE KelvoScanNotStartedException : public KelvoException {
public:
    explicit KelvoScanNotStartedException(const std::string& message) : KelvoException(message, 2004) {}
};

// A calibration an operation needs does not exist for the present state.
class KELVO_SHARED_TYPE CalibrationNotAvailableException : public KelvoException {
public:
    explicit CalibrationNotAvailableException(const std::string& message) : KelvoException(message) {}
};

} // namespace Qyr::Tem::Kelvo
