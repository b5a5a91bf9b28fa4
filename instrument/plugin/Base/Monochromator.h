#pragma once
// The monochromator facade: state, activation, smart degauss and the sub-objects (excitation,
// potential, alignments, low energy spread), each made once. Operations ask the extended revision
// first and fall back to the base revision; the low energy spread exists only in the extended one.

#include "Core/CallPattern.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>
#include <RaskMonochromatorLib/RaskMonochromatorLib.h>
#include <Qyr/EnumCast.h>

namespace Qyr {
// The server's state codes: 0 to 4 keep their number, 5 (a fault) is the last value (12), 6 to 12
// are one less; any other code raises enum_cast_exception.
template <>
Tem::Kelvo::MonochromatorState enum_cast<Tem::Kelvo::MonochromatorState, Tem::Rask4::Com::RaskMonochromatorLib::enMonochromatorState>(
    Tem::Rask4::Com::RaskMonochromatorLib::enMonochromatorState value);
} // namespace Qyr

namespace Qyr::Tem::Kelvo::Base {

class MonochromatorAlignments;
class MonochromatorExcitation;
class MonochromatorLowEnergySpread;
class MonochromatorPotential;

class Monochromator final : public IMonochromator {
public:
    // `server` may be null: every operation then raises "Not Supported".
    explicit Monochromator(IUnknown* server);
    ~Monochromator() override;

    MonochromatorState GetState() override;
    void Activate() override;
    void Deactivate() override;
    IMonochromatorExcitation& GetExcitation() override;
    IMonochromatorPotential& GetPotential() override;
    IMonochromatorAlignments& GetAlignments() override;
    void SmartDegauss() override;
    // Asks the server every time; a failure is logged and answers false.
    bool IsLowEnergySpreadSupported() override;
    IMonochromatorLowEnergySpread& GetLowEnergySpread() override;

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<MonochromatorAlignments> m_alignments;
    OnceCache<MonochromatorExcitation> m_excitation;
    OnceCache<MonochromatorPotential> m_potential;
    OnceCache<MonochromatorLowEnergySpread> m_lowEnergySpread;
};

} // namespace Qyr::Tem::Kelvo::Base
