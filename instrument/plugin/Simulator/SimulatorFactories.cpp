// The model factories.
#include "Simulator/SimulatorFactories.h"
#include "Simulator/DetectorModels.h"
#include "Simulator/ScreenCurrentModels.h"

#include <Keelson/Exceptions.h>
#include <Keelson/ImageHelper.h>

namespace Qyr::Tem::Kelvo::Simulator {

std::shared_ptr<IDetectorModel> CreateDetectorModel(const std::wstring& modelName, IInstrument* instrument,
                                                    std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
{
    if (modelName == L"CameraDetectorModel")
        return std::make_shared<CameraDetectorModel>(instrument, std::move(configuration));
    if (modelName == L"CameraDetectorModelTest")
        return std::make_shared<CameraDetectorModelTest>(instrument, std::move(configuration));
    throw KelvoException("Model unknown");
}

std::shared_ptr<IScreenCurrentModel> CreateScreenCurrentModel(const std::wstring& modelName, IInstrument* instrument,
                                                              std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
{
    if (modelName == L"ScreenCurrentModel")
        return std::make_shared<ScreenCurrentModel>(instrument, std::move(configuration));
    if (modelName == L"ScreenCurrentModelForMono")
        return std::make_shared<ScreenCurrentModelForMono>(instrument);
    if (modelName == L"ScreenCurrentModelTest")
        return std::make_shared<ScreenCurrentModelTest>();
    throw KelvoException("Model unknown");
}

std::shared_ptr<Utilities::ImageHelper> CreateImageHelper() { return std::make_shared<Utilities::ImageHelper>(); }

} // namespace Qyr::Tem::Kelvo::Simulator
