// Prepared images chosen by the spot size.
#include "Simulator/DetectorModels.h"
#include "Simulator/SimulatorFactories.h"

#include "Kelvo/Optics.h"

#include <Keelson/Exceptions.h>
#include <Keelson/ImageHelper.h>
#include <pixelbank/Pixelbank.h>

namespace Qyr::Tem::Kelvo::Simulator {

// There is no default image here, since the configuration looks up the file by task name.
Qyr::MtaComPtr<Pixelbank::IRawImage2> CameraDetectorModelTest::GetSimulatedImage() { throw KelvoException("Not implemented"); }

Qyr::MtaComPtr<Pixelbank::IRawImage2> CameraDetectorModelTest::GetSimulatedImage(const std::wstring& taskName)
{
    // Read from the instrument on each call, so a changed spot size takes effect with the next
    // image.
    const std::int32_t spotSize = m_instrument->GetColumn().GetOptics().GetSpotSizeIndex();
    int index = 0;
    // Spot size 5 loads file index 4 and 6 loads index 3. The initial 0 never reaches the load,
    // because other spot sizes raise.
    if (spotSize == 5)
        index = 4;
    else if (spotSize == 6)
        index = 3;
    else
        throw KelvoException("Case not supported");
    return CreateImageHelper()->LoadRawImage(m_configuration->GetFilePath(taskName, index));
}

} // namespace Qyr::Tem::Kelvo::Simulator
