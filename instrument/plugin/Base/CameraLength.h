#pragma once
// One camera length of the server (read on every call) and the list of a column mode's camera
// lengths, read once when it is made.

#include "Base/StepCollection.h"
#include "Kelvo/CameraLength.h"

#include <Keelson/MtaComPtr.h>
#include <RaskOpticsLib/RaskMagnifications.h>

namespace Qyr::Tem::Kelvo::Base {

class CameraLength final : public ICameraLength {
public:
    explicit CameraLength(IUnknown* server) : m_server(server) {}

    double GetDisplayValue() override;
    double GetNominalCameraLength() override;
    double GetCalibratedCameraLength() override;
    bool IsCalibrated() override;
    double GetDiffractionPatternRotation() override;

    // A new reference to the server object, for handing the camera length back to the server.
    MtaComPtr<IUnknown> GetServerObject() const { return MtaComPtr<IUnknown>(m_server.Get()); }

private:
    MtaComPtr<IUnknown> m_server;
};

class CameraLengthCollection final
    : public StepCollection<ICameraLengthCollection, ICameraLength, CameraLength,
                            Qyr::Tem::Rask4::Com::RaskOpticsLib::ICameraLengthCollection, std::int32_t> {
public:
    explicit CameraLengthCollection(IUnknown* list);
};

} // namespace Qyr::Tem::Kelvo::Base
