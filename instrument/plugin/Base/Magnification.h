#pragma once
// One magnification step of the server (read on every call) and the list of a column mode's
// steps, read once when it is made.

#include "Base/StepCollection.h"
#include "Kelvo/Magnification.h"

#include <Keelson/MtaComPtr.h>
#include <RaskOpticsLib/RaskMagnifications.h>

namespace Qyr::Tem::Kelvo::Base {

class Magnification final : public IMagnification {
public:
    explicit Magnification(IUnknown* server) : m_server(server) {}

    double GetDisplayValue() override;
    double GetNominalMagnification() override;
    double GetCalibratedMagnification() override;
    bool IsCalibrated() override;
    MagnificationSubMode GetMagnificationSubMode() override;
    double GetImageRotation() override;

    // A new reference to the server object, for handing the step back to the server.
    MtaComPtr<IUnknown> GetComPtr() const { return MtaComPtr<IUnknown>(m_server.Get()); }

private:
    MtaComPtr<IUnknown> m_server;
};

class MagnificationCollection final
    : public StepCollection<IMagnificationCollection, IMagnification, Magnification,
                            Qyr::Tem::Rask4::Com::RaskOpticsLib::IMagnificationCollection, std::uint32_t> {
public:
    explicit MagnificationCollection(IUnknown* list);
};

} // namespace Qyr::Tem::Kelvo::Base
