#pragma once
// The beam AC deflector and its alignments (the scan rotation correction); read-only facades.

#include "Core/CallPattern.h"
#include "Kelvo/OpticsInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class BeamAcDeflectorAlignments final : public IBeamAcDeflectorAlignments {
public:
    explicit BeamAcDeflectorAlignments(IUnknown* server);
    double GetScanRotationCorrection() override;

private:
    MtaComPtr<IUnknown> m_server;
};

class BeamAcDeflector final : public IBeamAcDeflector {
public:
    explicit BeamAcDeflector(IUnknown* server);
    // A new alignments facade on every call.
    std::shared_ptr<IBeamAcDeflectorAlignments> GetAlignments() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
