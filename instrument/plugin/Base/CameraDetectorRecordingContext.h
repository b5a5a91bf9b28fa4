#pragma once
// A camera's recording settings, over the server recording context the camera hands out (the
// camera acquisition interface's 42nd member): the label and the pre-recording length, read and
// written on the server on every call.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorRecordingContext : public ICameraDetectorRecordingContext {
public:
    // Takes its own reference to the server object on the apartment; no server call, no log.
    explicit CameraDetectorRecordingContext(IUnknown* server) : m_server(server) {}

    // The server's label up to its first NUL (empty when the server has none).
    std::wstring GetRecordingLabel() override;
    // Passes the label up to its first NUL.
    void SetRecordingLabel(std::wstring label) override;
    std::int32_t GetPreRecordingLength() override;
    // No range check: the server decides.
    void SetPreRecordingLength(std::int32_t frames) override;

    // A copy of the server context, taken on the apartment (for binding it to a recording task).
    MtaComPtr<IUnknown> GetServerContext() const;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
