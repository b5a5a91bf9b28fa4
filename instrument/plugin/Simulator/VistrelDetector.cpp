// The simulated viewing-screen camera.
#include "Simulator/VistrelDetector.h"

#include "Base/CameraDetectorTask.h"
#include "Core/CallPattern.h"
#include "Simulator/VistrelDetectorContext.h"
#include "Simulator/VistrelDetectorTask.h"

#include <Keelson/MultiThreadedApartment.h>

namespace Qyr::Tem::Kelvo::Simulator {

using Base::RunTraced;

VistrelDetector::VistrelDetector(std::shared_ptr<IVistrelDetector> real, IInstrument* instrument,
                                 std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
    : m_real(std::move(real)), m_instrument(instrument), m_configuration(std::move(configuration))
{
}

#define QYR_SIMULATED_VISTREL_DETECTOR_FORWARD(Result, Name, Parameters, Arguments, Samples) \
    QYR_SIMULATED_FORWARD(VistrelDetector, Result, Name, Parameters, Arguments)
QYR_SIMULATED_DETECTOR_OPERATIONS(QYR_SIMULATED_VISTREL_DETECTOR_FORWARD)
#undef QYR_SIMULATED_VISTREL_DETECTOR_FORWARD

std::shared_ptr<ICameraDetectorContext> VistrelDetector::CreateContext()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::VistrelDetector::CreateContext",
                     [&]() -> std::shared_ptr<ICameraDetectorContext> { return CreateVistrelContext(); });
}

std::shared_ptr<ICameraDetectorTask> VistrelDetector::CreateTask()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::VistrelDetector::CreateTask",
                     [&]() -> std::shared_ptr<ICameraDetectorTask> { return CreateVistrelTask(); });
}

std::shared_ptr<ICameraDetectorRecordingTask> VistrelDetector::CreateCameraRecordingTask(std::shared_ptr<ICameraDetectorTask> task)
{
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::VistrelDetector::CreateCameraRecordingTask", [&] {
        if (std::dynamic_pointer_cast<Base::CameraDetectorTask>(task))
            return m_real->CreateCameraRecordingTask(std::move(task));
        task.reset();
        return m_real->CreateCameraRecordingTask(m_real->CreateTask());
    });
}

std::shared_ptr<IVistrelDetectorContext> VistrelDetector::CreateVistrelContext()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::VistrelDetector::CreateVistrelContext", [&]() -> std::shared_ptr<IVistrelDetectorContext> {
        return CreateSimulatedVistrelDetectorContext(m_real->CreateVistrelContext(), m_instrument, m_configuration);
    });
}

std::shared_ptr<IVistrelDetectorTask> VistrelDetector::CreateVistrelTask()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::VistrelDetector::CreateVistrelTask", [&]() -> std::shared_ptr<IVistrelDetectorTask> {
        return CreateSimulatedVistrelDetectorTask(m_real->CreateVistrelTask(), m_instrument, m_configuration);
    });
}

bool VistrelDetector::IsRaskImageDewarped()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::VistrelDetector::IsRaskImageDewarped",
                     [&] { return ::MultiThreadedApartment::GetInstance()->Invoke([&] { return m_real->IsRaskImageDewarped(); }); });
}

} // namespace Qyr::Tem::Kelvo::Simulator
