#pragma once
// The objective lens's aberration coefficients: from the instrument server from version 7.7 on,
// else from the plug-in's built-in tables at the present high tension.

#include "Base/ConstantTables.h"
#include "Kelvo/Interfaces.h"
#include "Kelvo/LensInterfaces.h"
#include "Kelvo/ModeEnumerations.h"

#include <Keelson/MtaComPtr.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class ObjectiveLensProperties final : public IObjectiveLensProperties {
public:
    // `lensProperties`: the server's lens-properties object of the objective lens.
    ObjectiveLensProperties(MtaComPtr<IUnknown> lensProperties, IInstrument* instrument);
    ~ObjectiveLensProperties() override;

    double GetChromaticAberrationCoefficient() override;
    double GetSphericalAberrationCoefficient() override;

private:
    double GetChromaticAberrationCoefficientFromTemServer();
    double GetSphericalAberrationCoefficientFromTemServer();
    // Cs and Cc from the built-in tables for the instrument's present state.
    LensCoefficients GetBuiltInLensCoefficients();
    ColumnOperatingMode ReadColumnOperatingMode();

    IInstrument* m_instrument;
    MtaComPtr<IUnknown> m_lensProperties;
    bool m_serverProvidesCoefficients;
};

// The high-tension class of a microscope with these fixed high tensions (volts): the largest
// (0 when there is none above 0) snapped to 120 kV, 200 kV or 300 kV when within 5, 10 or 10 kV
// of it, otherwise rounded down to a multiple of 5 kV.
std::int32_t HighTensionClass(const std::vector<double>& fixedValues);

// Volts truncated toward zero; KelvoException for a value the 32-bit volts cannot hold.
std::int32_t WholeVolts(double volts);

// The built-in coefficients for the configuration's product family and lens type, the source's
// high-tension class and present high tension and the column's operating mode (read in this
// order, the mode by `columnOperatingMode`); Cs is 0 when the configuration has the corrector of
// that mode. KelvoException when the tables have no entry.
LensCoefficients BuiltInLensCoefficients(IConfiguration& configuration, ISource& source,
                                         const std::function<ColumnOperatingMode()>& columnOperatingMode);

} // namespace Qyr::Tem::Kelvo::Base
