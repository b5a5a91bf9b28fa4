#pragma once
// What kind of microscope the plug-in drives, from the server's commercial information.

#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class Configuration final : public IConfiguration {
public:
    Configuration(IUnknown* serverInstrument, IInstrument* instrument);
    ~Configuration() override;

    std::string GetBuildNumber() override;
    LensType GetLensType() override;
    std::string GetProductName() override;
    std::string GetProductId() override;
    ProductFamily GetProductFamily() override;
    std::string GetProductVersion() override;
    bool IsImageCorrectorAvailable() override;
    bool IsProbeCorrectorAvailable() override;
    bool IsMonochromatorAvailable() override;
    bool IsVistrelAvailable() override;
    bool IsImagingFilterAvailable() override;
    bool IsLorentzModeAvailable() override;
    bool IsPhasePlateAvailable() override;
    bool IsPneumaticBeamStopAvailable() override;
    CondenserLensSystem GetCondenserLensSystem() override;
    FieldEmissionSourceType GetFieldEmissionSourceType() override;
    std::string GetInstrumentSerial() override;

private:
    MtaComPtr<IUnknown> m_comercialInformation;
    // The objective lens's properties object; empty when the server does not offer it.
    MtaComPtr<IUnknown> m_lensProperties;
    IInstrument* m_instrument;
};

} // namespace Qyr::Tem::Kelvo::Base
