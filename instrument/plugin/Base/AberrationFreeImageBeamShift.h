#pragma once
// The switch of the aberration-free image beam shift.

#include "Kelvo/Optics.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class AberrationFreeImageBeamShift final : public IAberrationFreeImageBeamShift {
public:
    explicit AberrationFreeImageBeamShift(IUnknown* server);
    void Enable() override;
    void Disable() override;
    bool IsEnabled() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
