#pragma once
// The factories through which the simulated devices make their models, the configuration reader
// and the image helper; each object is made with its reference count in one allocation.

#include "Kelvo/Interfaces.h"
#include "Simulator/SimulatorConfigurationReader.h"
#include "Simulator/SimulatorManager.h"

#include <Keelson/SimulatorConfiguration.h>

#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo::Utilities {
class ImageHelper;
}

namespace Qyr::Tem::Kelvo::Simulator {

class IDetectorModel;
class IScreenCurrentModel;

// "CameraDetectorModel" or "CameraDetectorModelTest" (exactly); else KelvoException "Model unknown".
std::shared_ptr<IDetectorModel> CreateDetectorModel(const std::wstring& modelName, IInstrument* instrument,
                                                    std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);
// "ScreenCurrentModel", "ScreenCurrentModelForMono" or "ScreenCurrentModelTest" (exactly); else
// KelvoException "Model unknown".
std::shared_ptr<IScreenCurrentModel> CreateScreenCurrentModel(const std::wstring& modelName, IInstrument* instrument,
                                                              std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);
std::shared_ptr<Utilities::ImageHelper> CreateImageHelper();

} // namespace Qyr::Tem::Kelvo::Simulator
