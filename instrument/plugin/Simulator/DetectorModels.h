#pragma once
// The camera image models: the drawn viewing-screen camera image, and prepared images chosen by
// the spot size.

#include "Kelvo/Interfaces.h"
#include "Simulator/ModelBase.h"
#include "Simulator/Models/SimulatorImage.h"

#include <Keelson/MtaComPtr.h>
#include <Keelson/SimulatorConfiguration.h>

#include <atlbase.h>

#include <memory>
#include <string>

namespace Pixelbank {
struct IRawImage2;
}

namespace Qyr::Tem::Kelvo::Simulator {

class IDetectorModel {
public:
    virtual ~IDetectorModel() = default;
    virtual Qyr::MtaComPtr<Pixelbank::IRawImage2> GetSimulatedImage() = 0;
    virtual Qyr::MtaComPtr<Pixelbank::IRawImage2> GetSimulatedImage(const std::wstring& taskName) = 0;
};

class CameraDetectorModel : public IDetectorModel, public MicroscopeModel::ModelBase {
public:
    CameraDetectorModel(IInstrument* instrument, std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);
    Qyr::MtaComPtr<Pixelbank::IRawImage2> GetSimulatedImage() override;
    // Empty when no image could be made.
    Qyr::MtaComPtr<Pixelbank::IRawImage2> GetSimulatedImage(const std::wstring& taskName) override;
    // Binning of a fresh screen-camera context; the settings' image size.
    MicroscopeState SetDetectorProperties(const SimulatorSettings& settings, MicroscopeState state) override;
    Qyr::MtaComPtr<Pixelbank::IRawImage2> DrawImage(const BeamModel& model);
};

class CameraDetectorModelTest : public IDetectorModel {
public:
    CameraDetectorModelTest(IInstrument* instrument, std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
        : m_instrument(instrument), m_configuration(std::move(configuration))
    {
    }
    // Raises KelvoException "Not implemented".
    Qyr::MtaComPtr<Pixelbank::IRawImage2> GetSimulatedImage() override;
    // Image 4 at spot size 5, image 3 at spot size 6; else KelvoException "Case not supported".
    Qyr::MtaComPtr<Pixelbank::IRawImage2> GetSimulatedImage(const std::wstring& taskName) override;

private:
    IInstrument* m_instrument;
    std::shared_ptr<Utilities::ISimulatorConfiguration> m_configuration;
};

// A new 16-bit raw image (pixel type 1) holding the view's pixels.
ATL::CComPtr<Pixelbank::IRawImage2> ToRawImage(const ImageView& view);

} // namespace Qyr::Tem::Kelvo::Simulator
